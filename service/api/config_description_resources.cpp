/*
 * Builds the answers of three small config endpoints. The description answer starts from a table
 * of rows, one per setting, and turns each row that applies into a JSON text. On a request, the
 * handler looks up the FLAC encoder and the initial account's loudness standards, passes both to
 * configDescriptorTexts, and joins the resulting texts into one array. The other two handlers
 * answer with fixed text, and the vpm one first asks for a logged-in caller. Each resource passes
 * its path to the base class and registers its handler in publish.
 */
#include "service/api/config_description_resources.h"

#include "service/api/handler_frame.h"
#include "service/core/service_vocabulary.h"
#include "service/core/users.h"
#include "service/core/vse_server.h"
#include "service/json/answer_text.h"
#include "service/tables/content_lists.h"
#include "service/tables/enc_param_descr.h"

namespace io::swagger::server::api {

namespace {

using model::Enc_param_descr;

// Bits of UsedByEncoder: which settings hold a parameter.
constexpr int codecConfig = 1;
// The values are distinct powers of two, so a row can name several kinds of settings by or-ing
// them together.
constexpr int zuConfig = 2;
constexpr int convertConfig = 4;
constexpr int groupSettings = 8;
constexpr int headphoneConfig = 16;
constexpr int streamingSettings = 32;
// Comes to 1 + 2 + 4 + 16 = 23. Despite the name, group settings (8) and streaming settings (32)
// are left out, so a row for those must name their bit itself.
constexpr int everyConfig = codecConfig | zuConfig | convertConfig | headphoneConfig;

// The table fills this struct by position, so the field order is part of the table's format. For
// "PreRollTime" the tail 300, 5000, 300, 1, 1, codecConfig means min 300, max 5000, default 300,
// step 1, group 1, used by bit 1. Neighbouring fields of the same type, such as group and usedBy,
// can be swapped without a compile error.
struct descriptor_row {
  const char* key;
  const char* label;
  const char* widget;
  const char* valueType;
  const char* unit;
  // Written separately from numberDefault; neither is computed from the other. "PreRollTime"
  // leaves this text empty and gives only the number 300.
  const char* defaultText;
  std::vector<std::string> items;
  double min, max, numberDefault, step;
  int group;
  int usedBy;
  // Comes last and has a default, so only the rows that depend on the FLAC encoder need to spell
  // it out.
  bool flacOnly = false;
};

// Shared by the checkbox rows. Like roomPresets, it is built during start-up, so the table must
// not be requested from another file's static initializer.
const std::vector<std::string> offOn = {"false", "true"};
// Used by both "RoomPreset" (headphone configs) and "HeadphonePreset" (group settings), so a
// change here shows up in both forms.
const std::vector<std::string> roomPresets = {"Home Cinema", "Movie Theatre", "Lounge", "Concert Hall"};

// Returns a copy of the name, so the rows hold their own strings. The codec row offers id 1 only,
// the convert row ids 1 and 2.
std::string channelOrder(int id) { return channelOrderNames.get().at(id); }

// The rows before "LdsStandard", whose options depend on the service.
std::vector<descriptor_row> rows(const std::vector<std::string>& standardNames) {
  // Holds the whole table, including the rows after "LdsStandard"; standardNames goes into that
  // one row only. The row order is the order of the answer. A key alone does not identify a row:
  // "OutputMonoWavs", "OutputMultiWav" and "ChannelOrder" appear for codec and convert configs,
  // and "HeadphoneLFElevel" for headphone configs and group settings. Key and usedBy together are
  // unique.
  return {
      {"Enc_type",
       "Encoder type",
       "dropdown",
       "string",
       "",
       "Vimo-Codec",
       {encTypeName(encTypeZu), encTypeName(encTypeVimoCodec), encTypeName(encTypeConvert),
        encTypeName(encTypeHeadphone)},
       0,
       2,
       0,
       1,
       0,
       everyConfig},

      {"OutputMonoWavs", "Mono WAVs", "checkbox", "bool", "", "false", offOn, 0, 1, 0, 1, 11, codecConfig},
      {"OutputMultiWav", "Multichannel WAV", "checkbox", "bool", "", "true", offOn, 0, 1, 0, 1, 11, codecConfig},
      {"OutputFlac", "FLAC", "checkbox", "bool", "", "false", offOn, 0, 1, 0, 1, 11, codecConfig, true},
      {"ChannelOrder",
       "Channel Order",
       "dropdown",
       "string",
       "",
       "ITU",
       {channelOrder(1)},
       0,
       2,
       0,
       1,
       11,
       codecConfig},
      {"LPF", "Low Pass", "dropdown", "string", "kHz", "-", {"-", "18", "19", "20"}, 0, 20, 0, 1, 1, codecConfig},
      {"PreRollActivate", "Pre-roll", "checkbox", "bool", "", "false", offOn, 0, 1, 0, 1, 1, codecConfig},
      {"PreRollTime", "Pre-roll Time", "slider", "number", "ms", "", {}, 300, 5000, 300, 1, 1, codecConfig},

      {"EncType",
       "Encoder Mode",
       "dropdown",
       "string",
       "",
       "Lossless",
       {"Lossless", "VCC", "Transparent", "Lossy"},
       0,
       1,
       0,
       1,
       2,
       zuConfig},
      {"EncQuality", "Quality", "dropdown", "string", "", "High", {"High", "Medium", "Low"}, 0, 1, 0, 1, 2, zuConfig},

      {"OutputMonoWavs", "Mono WAVs", "checkbox", "bool", "", "false", offOn, 0, 1, 0, 1, 11, convertConfig},
      {"OutputMultiWav", "Multichannel WAV", "checkbox", "bool", "", "true", offOn, 0, 1, 0, 1, 11, convertConfig},
      {"ChannelOrder",
       "Channel Order",
       "dropdown",
       "string",
       "",
       "ITU",
       {channelOrder(1), channelOrder(2)},
       0,
       2,
       0,
       1,
       11,
       convertConfig},

      {"HeadSize", "Head Size", "slider", "number", "", "1.0", {}, 0.5, 2, 0.5, 0.01, 6, headphoneConfig},
      {"RoomPreset", "Room Preset", "dropdown", "string", "", "Home Cinema", roomPresets, 0, 4, 0, 1, 7,
       headphoneConfig},
      {"RoomSize", "Room Size", "knob", "number", "", "1.0", {}, 0, 1, 0.5, 0.01, 8, headphoneConfig},
      {"SpeakerDistance", "Speaker Distance", "knob", "number", "", "1.0", {}, 0, 1, 0.5, 0.01, 8, headphoneConfig},
      {"HeadphoneLFElevel", "LFE Level", "knob", "number", "dB", "-20.0", {}, -51, 0, -20, 1, 8, headphoneConfig},
      {"EarlyRevLevel", "ER Level", "knob", "number", "dB", "0.0", {}, -60, 12, 0, 1, 9, headphoneConfig},
      {"ReverbLevel", "Reverb Level", "knob", "number", "dB", "0.0", {}, -60, 12, 0, 1, 9, headphoneConfig},
      {"ReverbDamping", "Damping", "knob", "number", "dB", "0.0", {}, 0, 1, 0, 0.01, 9, headphoneConfig},
      {"HP_OutputMultiWav", "WAV", "checkbox", "bool", "", "true", offOn, 0, 1, 0, 1, 11, headphoneConfig},
      {"HP_OutputFlac", "FLAC", "checkbox", "bool", "", "false", offOn, 0, 1, 0, 1, 11, headphoneConfig, true},

      {"ABRSegmentTime_s", "Segment Duration", "slider", "number", "s", "", {}, 1, 20, 3, 0.1, 0, streamingSettings},
      {"ABROutFormat", "Format", "dropdown", "string", "", "HLS", {"Dash", "HLS"}, 0, 4, 0, 1, 0, streamingSettings},
      {"ABROutZip", "Create ZIP", "checkbox", "bool", "", "false", offOn, 0, 1, 0, 1, 0, streamingSettings},
      {"MP4forceSR", "Force Common Sample Rate ID", "checkbox", "bool", "", "false", offOn, 0, 1, 0, 1, 0,
       streamingSettings},

      {"Profile", "Profile", "dropdown", "string", "", "Music", {"Music", "Movie"}, 0, 1, 0, 1, 0, groupSettings},
      {"Framerate",
       "Frame Rate",
       "dropdown",
       "string",
       "fps",
       "24",
       {"23.976", "24", "25", "29.97", "30", "48", "60", "72"},
       16,
       72,
       24,
       1,
       0,
       groupSettings},
      {"UseFPSfromVideo", "Use FPS from Video", "checkbox", "bool", "", "true", offOn, 0, 1, 0, 1, 0, groupSettings},
      {"RenderLayoutMode",
       "Rendering Layout Mode",
       "dropdown",
       "string",
       "",
       "From Source",
       {"From Source", "Custom"},
       0,
       1,
       0,
       1,
       0,
       groupSettings},
      {"RenderingLayout",
       "Rendering Layout",
       "dropdown",
       "layout",
       "",
       "",
       {"14", "15", "16", "17", "18", "23", "21", "22"},
       0,
       22,
       17,
       1,
       0,
       groupSettings},
      {"VimomaticSetting",
       "Setting",
       "dropdown",
       "string",
       "",
       "Default",
       {"Default", "Custom"},
       0,
       4,
       0,
       1,
       3,
       groupSettings},
      {"VimomaticStrength", "Strength", "slider", "number", "", "7", {}, 0, 15, 0, 1, 3, groupSettings},
      {"VimomaticPreset",
       "Preset",
       "dropdown",
       "string",
       "",
       "Medium",
       {"Small", "Medium", "Large", "Movie", "Speech"},
       0,
       4,
       0,
       1,
       3,
       groupSettings},
      {"HeadphoneSetting",
       "Setting",
       "dropdown",
       "string",
       "",
       "Default",
       {"Default", "Custom"},
       0,
       4,
       0,
       1,
       4,
       groupSettings},
      {"HeadphoneSettingConfig",
       "Setting",
       "dropdown",
       "string",
       "",
       "Default",
       {"Default", "Custom", "Copy VHP config"},
       0,
       4,
       0,
       1,
       4,
       groupSettings},
      {"HeadphonePreset", "Preset", "dropdown", "string", "", "Home Cinema", roomPresets, 0, 4, 0, 1, 4, groupSettings},
      {"HeadphoneLFElevel", "LFE Level", "knob", "number", "dB", "-20.0", {}, -51, 0, -20, 1, 4, groupSettings},
      {"LdsMeasureOutp", "Measure Output", "checkbox", "bool", "", "false", offOn, 0, 1, 0, 1, 5, groupSettings},
      {"LdsStandard", "Standard", "dropdown", "string", "", "EBU R128", standardNames, 0, 14, 0, 1, 5, groupSettings},
      {"LdsMaxILmode",
       "Normalize",
       "dropdown",
       "string",
       "",
       "Off",
       {"Off", "Track", "Album"},
       0,
       2,
       0,
       1,
       5,
       groupSettings},
      {"DownmixGains",
       "Downmix Gains",
       "dropdown",
       "string",
       "",
       "From Source",
       {"From Source", "Custom"},
       0,
       1,
       0,
       1,
       10,
       groupSettings},
      {"DmixGainL", "Lower Gain", "slider", "number", "dB", "0", {}, -12, 0, 0, 1, 10, groupSettings},
      {"DmixGainH", "Height Gain", "slider", "number", "dB", "0", {}, -24, 0, 0, 1, 10, groupSettings},
      {"DmixGainT", "Top Gain", "slider", "number", "dB", "0", {}, -24, 0, 0, 1, 10, groupSettings},
  };
}

}  // namespace

// Completes the list of standards first, because the table copies it while being built, then
// filters the rows and serializes them. With the encoder and no custom names the result has 46
// texts, without the encoder 44.
std::vector<std::string> configDescriptorTexts(bool withFlac, const std::vector<std::string>& customStandardNames) {
  // The form's own order of the built-in standards (not their id order).
  std::vector<std::string> standardNames = {
      "EBU R128",       "EBU R128 S1",   "ATSC A/85", "OP 59",   "ARIB TR-B32",        "AGCOM 219/09/CSP",
      "ASWG-R001 Home", "VES Streaming", "Spotify",   "Youtube", "Apple Music Stereo", "Apple Music Spatial",
      "Tidal",          "Amazon Music",  "Deezer",    "Netflix"};
  // Custom names go behind the 16 built-in ones, so the first of them has index 16. They are added
  // as they come, without a check for duplicates.
  standardNames.insert(standardNames.end(), customStandardNames.begin(), customStandardNames.end());

  std::vector<std::string> texts;
  for (const descriptor_row& row : rows(standardNames)) {
    if (row.flacOnly && !withFlac) continue;
    // The argument order differs from the field order of descriptor_row: valueType and unit come
    // before widget, items before the default text, and usedBy before widget and group. A new
    // field has to be placed in both orders. The layout list has the single entry layoutEvery, so
    // no row is tied to particular layouts.
    texts.push_back(Enc_param_descr(row.key, row.label, row.valueType, row.unit, row.items, row.defaultText, row.min,
                                    row.max, row.numberDefault, row.step, row.usedBy, row.widget, row.group, {},
                                    {layoutEvery}, "", "")
                        .toJsonString());
  }
  return texts;
}

DefaultApiConfigDescriptionResource::DefaultApiConfigDescriptionResource(vse_server& server)
    : service_resource("/config/description/", server) {}

// The route is handed this object's pointer, so the resource has to live as long as requests can
// arrive.
void DefaultApiConfigDescriptionResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiConfigDescriptionResource::handleGet));
}

// Looks up the encoder and the custom names anew on each request, so a change in either shows in
// the next answer. Since no caller is identified, the names come from the initial account, whoever
// asks.
void DefaultApiConfigDescriptionResource::handleGet(const httplib::Request&, httplib::Response& response) {
  // The lookup records the path under the service's tools lock.
  const bool withFlac = server_.findFlacEncoder().ok();
  std::vector<std::string> custom;
  for (const auto& [id, standard] : server_.userSettings.getCustomLoudnessStandards(users::initialAccountId))
    custom.push_back(standard.Name);
  // The elements are already JSON objects in text form, so they are joined as they are and must
  // not be quoted again.
  answer(response, 200, model::answer_text::array(configDescriptorTexts(withFlac, custom)));
}

DefaultApiConfigVpmResource::DefaultApiConfigVpmResource(vse_server& server)
    : service_resource("/config/vpm/", server) {}

void DefaultApiConfigVpmResource::publish(route_list& http, const std::string& root) {
  http.Post(pattern(root), methodHandler(this, &DefaultApiConfigVpmResource::handlePost));
}

// Reads nothing from the request beyond what the login check needs, so the answer does not depend
// on the body.
void DefaultApiConfigVpmResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  // A result of 0 means that loggedInCaller has already written the refusal, for example a 401, so
  // the handler must return without answering again.
  if (loggedInCaller(server_, request, response, line_end::crlf) == 0) return;
  answer(response, 200, "OK");
}

DefaultApiConfigActionsResource::DefaultApiConfigActionsResource(vse_server& server)
    : service_resource("/config/actions/", server) {}

void DefaultApiConfigActionsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiConfigActionsResource::handleGet));
}

void DefaultApiConfigActionsResource::handleGet(const httplib::Request&, httplib::Response& response) {
  // array joins its elements unchanged, so plain strings need quotedJsonText first; without it the
  // answer would not be valid JSON.
  answer(response, 200,
         model::answer_text::array({model::quotedJsonText("move to server"), model::quotedJsonText("notify user")}));
}

}  // namespace io::swagger::server::api
