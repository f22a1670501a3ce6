/*
 * Decides the folders and names of an encode's outputs, lists the files in the session, and
 * finishes them after the frames: MP4 tags, cover, video and streaming package, FLAC copy, post
 * script and session log. At the set-up, makeFolder and namingInputs feed outputBaseName, and the
 * reserving methods enter the paths in maps keyed by track or output index and in the session's
 * mFiles. runPostActions later works from those maps, so they have to be filled before it. Status
 * answers walk mFiles too, which is why the steps after the run change it under mLock. The
 * cleaning, checking and flushing methods at the end go through mFiles and the recorded folders.
 */
#include "service/session/session_outputs.h"

#include "service/core/allowed_folders.h"
#include "service/core/durable_files.h"
#include "service/core/log_text.h"
#include "service/core/process_runner.h"
#include "service/core/service_vocabulary.h"
#include "service/core/timestamp.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/file_types.h"
#include "service/tables/layout_channels.h"
#include "service/tables/layout_names.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using io::swagger::server::model::Metadata_kv;

namespace {

// An empty path counts as absent, and the error_code overload turns an unreadable parent folder
// into false instead of an exception.
bool exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(path, error);
}

// The speaker configuration of a name component when no source gives one.
constexpr LayoutId kNoLayout = layoutUnset;

// A name component as one path element: separators and ".." go.
std::string safeComponent(std::string text) {
  // Separators have to go before the dots are looked at: "./." holds no ".." until its '/' is
  // removed, and would otherwise come out as "..".
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; }),
             text.end());
  // The search restarts after each cut because a run of dots can hold several pairs: "...." loses
  // two and then two more, while "..." leaves a single ".". safeRelativePath drops such a lone "."
  // itself.
  for (std::size_t at = text.find(".."); at != std::string::npos; at = text.find("..")) text.erase(at, 2);
  return text;
}

// A relative sub-path: its elements made safe, empty ones dropped.
std::string safeRelativePath(const std::string& path) {
  // The result has neither a leading nor a trailing '/', so the caller can append it to a folder
  // that ends in one. "/a//../b\c" splits into "", "a", "", "..", "b" and "c" and comes out as
  // "a/b/c"; ".." is dropped, not resolved, so it does not take "a" with it.
  std::string result;
  std::size_t start = 0;
  // start may equal the size after a trailing separator; substr then gives an empty part, which is
  // dropped, and the search finds no further separator, which ends the loop.
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string part =
        safeComponent(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!part.empty() && part != ".") {
      if (!result.empty()) result += '/';
      result += part;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

std::string withoutChars(std::string text, const std::string& chars) {
  text.erase(std::remove_if(text.begin(), text.end(), [&chars](char c) { return chars.find(c) != std::string::npos; }),
             text.end());
  return text;
}

// 44100 has a spelling of its own; other rates are cut to whole thousands, so 48000 gives "48k"
// and 88200 gives "88k".
std::string sampleRateText(long rate) {
  if (rate == 44100) return "44k1";
  return std::to_string(rate / 1000) + "k";
}

// Pads to at least two digits, so that names sort by track: 3 gives "03", 12 stays "12" and 100
// keeps its three digits.
std::string trackNumberText(std::int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2d", number);
  return text;
}

// Cuts at the last dot: "a.b.wav" gives "a.b", and a name without a dot comes back whole.
std::string withoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The input file name component of a source's file list.
std::string inputName(const enc_source& source) {
  // Works on a copy of the list, so a change to the source's files during the search does not
  // disturb it.
  const auto files = source.filesCopy();
  if (files.empty()) return {};
  if (files.size() == 1) return withoutExtension(files[0]->fileName);
  const auto toc = std::find_if(files.begin(), files.end(),
                                [](const std::shared_ptr<enc_file>& f) { return f->type == fileTypeToc; });
  // A table of contents does not lend its name; a file beside it does. The list holds at least two
  // files here, so index 1 exists when the table of contents comes first.
  if (toc != files.end()) return withoutExtension(files[files[0]->type == fileTypeToc ? 1 : 0]->fileName);
  if (files[0]->type == fileTypeMonoWav && files[1]->type == fileTypeMonoWav) {
    // Mono files of one recording differ in their channel label, so the part both names begin with
    // becomes the name: "Song_L.wav" and "Song_R.wav" give "Song_". Names with nothing in common
    // fall through to the first WAV file's own name below.
    const std::string& a = files[0]->fileName;
    const std::string& b = files[1]->fileName;
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    const std::string prefix = withoutExtension(a.substr(0, common));
    if (!prefix.empty()) return prefix;
  }
  for (const auto& file : files)
    if (file->type == fileTypeMonoWav || file->type == fileTypeMultiWav || file->type == fileTypeDualMultiWav)
      return withoutExtension(file->fileName);
  return {};
}

// Appends one component's text and, when its mask bit is set, the
// separator; a component that found nothing adds neither unless `always`.
void appendComponent(std::string& name, std::string text, bool always, std::size_t index, std::uint32_t mask,
                     const std::string& separator) {
  // The text is cleaned before the emptiness test, so a component made of separators alone, such
  // as "/", counts as one that found nothing.
  text = safeComponent(text);
  if (text.empty() && !always) return;
  name += text;
  // Bit i of the mask belongs to component i of the settings' list, not to the i-th one that gave
  // text: mask 5 puts a separator after components 0 and 2. The index wraps at 32, as a shift by
  // the full width of the mask would be undefined; component 32 therefore follows bit 0.
  if ((mask >> (index % 32)) & 1u) name += separator;
}

// Output names are built from names clients give (each up to 1,024 bytes),
// and the file system takes 255 bytes per path element. A base name keeps
// this many bytes, which leaves room for what an output adds to it (a
// number that keeps it unique, a channel label, "_session_log.json").
constexpr std::size_t kLongestBaseName = 160;

// `name` cut to kLongestBaseName bytes at a character boundary. A cut name
// ends in a digest of the whole one, so that names which differ only past
// the cut still give different files.
std::string boundedName(const std::string& name) {
  // The limit counts bytes, not characters, and a name of exactly 160 bytes is still kept as it
  // is.
  if (name.size() <= kLongestBaseName) return name;
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
  // The cast keeps bytes above 0x7F from being sign-extended, which would flip the upper bits of
  // the digest and make it depend on whether char is signed.
  for (const char c : name) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char tail[24];
  std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(digest));
  // The tail is '~' and 16 hex digits, 17 bytes, so at most 143 bytes of the name stay. The loop
  // then steps back while the first byte to be cut is a UTF-8 continuation byte (10xxxxxx), so
  // that a character is dropped whole and not split. The index is in range because the name is
  // longer than 160 bytes here.
  std::size_t keep = kLongestBaseName - std::char_traits<char>::length(tail);
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0u) == 0x80u) --keep;
  return name.substr(0, keep) + tail;
}

// The finished name: a trailing separator dropped, made one path element.
std::string finishName(std::string name, const std::string& separator) {
  // The mask may have put a separator after the last component: "Song_" with the separator "_"
  // becomes "Song".
  if (!name.empty() && !separator.empty() && name.back() == separator.front()) name.pop_back();
  // The joined name is cleaned again because the separator comes from the settings as well, and
  // because harmless parts can join into "..": "a." and ".b" give "a..b", which becomes "ab". The
  // length limit comes last, so that it counts the bytes that are really used.
  return boundedName(safeComponent(name));
}

// The components folder and file names share; false for any other.
bool commonComponent(const std::string& c, const enc_source* source, const album* albumRecord, std::int32_t trackNumber,
                     const std::string& timeText, std::string& text, bool& always) {
  // The return value says whether the component's name is known here, not whether it found a text:
  // "SrcName" without a source returns true with an empty text. The callers test their own
  // component names only after a false. `always` is raised but not lowered, so the caller starts
  // it at false.
  if (c == "SrcName") {
    text = source != nullptr ? source->name : std::string();
  } else if (c == "TrackNumber") {
    text = trackNumberText(trackNumber);
    always = true;
  } else if (c == "AlbumName") {
    text = albumRecord != nullptr ? albumRecord->getName() : std::string();
  } else if (c == "Time") {
    text = timeText;
    always = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// The height alone picks the name, except at 2160 lines, where a width of 4096 tells DCI from UHD.
// A height outside the list is written out, so 1920 by 1088 gives "1920*1088".
std::string videoResolutionName(std::int32_t width, std::int32_t height) {
  switch (height) {
    case 240:
      return "240p";
    case 360:
      return "360p";
    case 480:
      return "480p SD";
    case 720:
      return "720p HD";
    case 1080:
      return "1080p FHD";
    case 1440:
      return "1440p QHD";
    case 2160:
      return width == 4096 ? "4K DCI" : "4K UHD";
    case 2880:
      return "5K";
    case 4320:
      return "8K UHD";
    default:
      return std::to_string(width) + "*" + std::to_string(height);
  }
}

// Builds the folder in stages: the default path, a relative or absolute folder that replaces it,
// the source's own sub-path, then a sub-folder named from components. The second value tells
// whether a configured folder took the place of the default. On the way it records outBaseFolder
// and outRelFolder, which clean() later uses to remove the folders it may have left empty. A
// negative trackIndex means the session's own source and track.
std::pair<std::string, bool> session_outputs::makeFolder(const std::shared_ptr<enc_source>& sessionSource,
                                                         const std::shared_ptr<configGroup>& group,
                                                         const std::string& time, std::int32_t trackIndex) {
  const enc_session& session = session_;
  const std::string timeText = time.empty() ? timestampNow() : time;
  // A session with a parent exports into the parent's folder: session 14 under parent 12 gets
  // "Q_12_" and the time, so the outputs of one queue entry stay together.
  const std::int32_t queueId = session.mParentSessionId >= 1 ? session.mParentSessionId : session.mSessionId;
  const std::string defaultPath = userFolder(session.mServer->paths, session.mUserId) + "/Exports/Q_" +
                                  std::to_string(queueId) + "_" + safeComponent(timeText);
  const auto& out = session.mOutputSettings;
  if (out.getUseDefaultFolder() != 0) return {defaultPath, false};

  std::shared_ptr<enc_source> source = sessionSource;
  std::shared_ptr<album> albumRecord =
      session.mAlbumId > 0 ? session.mServer->albums.getAlbum(session.mAlbumId, 0) : nullptr;
  if (trackIndex >= 0 && albumRecord) {
    const auto tracks = albumRecord->getTracks();
    // An index beyond the album's tracks, or a track whose source is not found, keeps the
    // session's source.
    if (static_cast<std::size_t>(trackIndex) < tracks.size())
      if (auto trackSource = session.findSource(tracks[static_cast<std::size_t>(trackIndex)].SourceId))
        source = std::move(trackSource);
  }
  // Captures `source` by reference after the track's source has been chosen, so it gives the
  // folder of that source's first file, with its trailing '/'. No source, no files or a path
  // without '/' gives an empty text.
  const auto mediaFolder = [&source]() -> std::string {
    if (!source) return {};
    const auto files = source->filesCopy();
    if (files.empty()) return {};
    const std::string& path = files.front()->path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  };
  const std::string baseFolder = source ? source->getBaseFolder() : std::string();

  std::string result = defaultPath;
  bool replaced = false;
  if (out.getOutFldrIsRelative() != 0) {
    // A relative folder starts at the source's base folder, or at the folder of its first file
    // when it has none. With the base "/media/show" and the setting "../out/./x" the result is
    // "/media/show/out/x/": the elements that would leave the base are gone.
    result = baseFolder.empty() ? mediaFolder() : baseFolder;
    if (!result.empty() && result.back() != '/') result += '/';
    const std::string relative = safeRelativePath(out.getOutRelativePath());
    if (!relative.empty()) result += relative + "/";
    outBaseFolder = result;
    replaced = true;
  } else if (!out.getOutSubFolder().empty()) {
    const std::string sub = out.getOutSubFolder();
    // Only an absolute folder; anything else is ignored as a whole.
    if (sub.front() != '/') return {defaultPath, false};
    // Naming the public folder itself keeps the default path made above, and `replaced` stays
    // false. clean() compares with the same folder when it decides whether an empty parent may be
    // removed.
    if (sub != session.mServer->paths.publicDir) {
      result = sub + "/";
      replaced = true;
    }
    outBaseFolder = result;
  }

  // Mirrors the source's place below its base folder in the output: with the base "/media/show"
  // and a file in "/media/show/s1/e2/", "s1/e2" is appended to the result. Media outside the base
  // folder adds nothing. When the option is off the recorded folder is cleared, so that clean()
  // does not climb through one from an earlier call.
  if (out.getOutFldrAddRelPath() == 0) {
    outRelFolder.clear();
  } else if (!baseFolder.empty()) {
    const std::string media = mediaFolder();
    if (media.compare(0, baseFolder.size(), baseFolder) == 0) {
      std::string rest = safeRelativePath(media.substr(baseFolder.size()));
      if (!rest.empty()) {
        if (!result.empty() && result.back() != '/') result += '/';
        result += rest;
      }
      if (!result.empty() && result.back() != '/') result += '/';
      outRelFolder = result;
    }
  }

  if (out.getAddSubFolder() != 0) {
    const std::string separator = out.getFolderNameCompSeparator();
    const auto mask = static_cast<std::uint32_t>(out.getFolderNameSeparatorMask());
    std::string name;
    // Track indexes start at 0 and the numbers in names at 1. Without a track both values are -1,
    // and the name shows "00".
    const std::int32_t trackNumber = (trackIndex >= 0 ? trackIndex : session.mAlbum.trackNr) + 1;
    const auto& components = out.getFolderNameComponents();
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::string& c = components[i];
      std::string text;
      bool always = false;
      if (commonComponent(c, source.get(), albumRecord.get(), trackNumber, timeText, text, always)) {
      } else if (c == "ConfigName") {
        text = group ? session.mServer->configStore.groupFields(*group).name : std::string();
      } else if (c == "Codec") {
        text = encTypeShortName(session.mEncoderType);
        always = true;
      } else if (c == "SpkrConfig") {
        LayoutId layout = source ? source->getSourceLayout(false) : kNoLayout;
        // The source's layout comes first, then that of its media element 0. Without either the
        // unset layout is handed on, and speakerConfigFolderName decides what it gives.
        if (!hasLayout(layout) && source) {
          if (const auto media = source->getMediaElement(0)) layout = media->layout;
        }
        text = speakerConfigFolderName(layout);
      } else if (c == "Samplerate") {
        text = sampleRateText(static_cast<long>(source ? source->sampleRate : plan_.sampleRate));
        always = true;
      } else if (c == "Custom1") {
        // '/' is left to safeComponent; this drops '#' and '$' as well, which the custom parts of
        // file names keep.
        text = withoutChars(out.getFolderNamePrefix(), "#$\\");
      } else if (c == "Custom2") {
        text = withoutChars(out.getFolderNamePostfix(), "#$\\");
      }
      appendComponent(name, text, always, i, mask, separator);
    }
    name = finishName(name, separator);
    // A name that comes out empty adds no folder level, and the files go straight into the folder
    // built so far.
    if (!name.empty()) {
      if (!result.empty() && result.back() != '/') result += '/';
      result += name;
    }
  }
  // Callers append "/" and a file name, so the folder is returned without a trailing '/'. The
  // permission check below then sees the path in the form in which it is used.
  if (!result.empty() && result.back() == '/') result.pop_back();
  // A folder outside the user's own and the configured folders is never written.
  if (!isAllowedPath(session.mServer->paths, session.mUserId, result)) {
    std::printf("\nvse_server : output folder outside the allowed folders, using the default folder");
    return {defaultPath, false};
  }
  return {result, replaced};
}

// Collects in one record what outputBaseName needs, so that naming itself does not touch the
// session. In a group, a configId of 0 or more names one config, and a negative one names the
// group as a whole. Returns nothing when the group is gone or has no config to offer.
std::optional<naming_inputs> session_outputs::namingInputs(std::int32_t configId, const std::string& time,
                                                           std::int32_t trackIndex) const {
  enc_session& session = session_;
  naming_inputs in;
  std::shared_ptr<configGroup> group;
  std::shared_ptr<enc_config> config;
  if (session.mConfigGroupId < 1) {
    // A session without a group goes on even when its config is not found; outputBaseName tests
    // for the null config where it reads one.
    config = session.mServer->configStore.configSnapshot(session.mConfigId);
  } else {
    group = session.mServer->configs.getConfigGroup(session.mConfigGroupId, 0);
    if (!group) return std::nullopt;
    if (configId >= 0)
      config = group->configSnapshot(configId);
    else
      config = session.mGroupConfigIds.empty() ? group->getFirstConfig()
                                               : group->configSnapshot(*session.mGroupConfigIds.begin());
    // An id that is no longer in the group falls back to the group's first config instead of
    // failing the name. A whole group loads a config as well, since the encoder type is planned
    // from it.
    if (!config) config = group->getFirstConfig();
    if (!config) return std::nullopt;
    const config_store::group_fields fields = session.mServer->configStore.groupFields(*group);
    in.inGroup = true;
    in.groupName = fields.name;
    // The group's layout replaces the source's in the name just for the "Custom" mode; in other
    // modes groupLayout stays empty and the name shows what the source has.
    if (fields.shared.getRenderLayoutMode() == "Custom") in.groupLayout = fields.shared.getRenderingLayout();
    in.wholeGroup = configId < 0;
  }
  in.encoderType = planOutputEncoderType(session.mEncoderType, config.get(), in.inGroup);
  in.settings = session.mOutputSettings;
  in.config = config;
  in.timeText = time.empty() ? timestampNow() : time;
  in.trackNumber = (trackIndex >= 0 ? trackIndex : session.mAlbum.trackNr) + 1;
  in.sampleRate = plan_.sampleRate;
  in.frameSize = plan_.frameSize;
  // Only named components read the source and the album.
  if (in.settings.getNameComponents().empty()) return in;
  std::shared_ptr<enc_source> source = session.findSource(session.mSourceId);
  const auto albumRecord = session.mAlbumId > 0 ? session.mServer->albums.getAlbum(session.mAlbumId, 0) : nullptr;
  if (trackIndex >= 0 && albumRecord) {
    const auto tracks = albumRecord->getTracks();
    if (static_cast<std::size_t>(trackIndex) < tracks.size())
      if (auto trackSource = session.findSource(tracks[static_cast<std::size_t>(trackIndex)].SourceId))
        source = std::move(trackSource);
  }
  in.source = std::move(source);
  in.albumRecord = albumRecord;
  return in;
}

std::optional<std::string> session_outputs::baseName(std::int32_t configId, const std::string& timeText,
                                                     std::int32_t trackIndex) const {
  const auto in = namingInputs(configId, timeText, trackIndex);
  if (!in) return std::nullopt;
  return outputBaseName(*in);
}

// Three cases, in this order: a custom name, the fixed "enc_out" when no components are set, and a
// name joined from the components. The custom name is tested after cleaning, so "../", which
// cleans to nothing, falls through to the components. Equal inputs, the time text among them, give
// the same name; making it unique is left to the reserving methods.
std::string outputBaseName(const naming_inputs& in) {
  const auto& out = in.settings;
  if (out.getUseCustomBaseName() != 0 && !safeComponent(out.getCustomBaseName()).empty())
    return boundedName(safeComponent(out.getCustomBaseName()));
  if (out.getNameComponents().empty()) return "enc_out";
  std::string name;
  const enc_source* source = in.source.get();
  const enc_config* config = in.config.get();
  const std::string separator = out.getNameCompSeparator();
  const auto mask = static_cast<std::uint32_t>(out.getFileNameSeparatorMask());
  const auto& components = out.getNameComponents();
  const bool wholeGroup = in.inGroup && in.wholeGroup;
  // Looked up before the loop because "TypeQual" may stand before "Codec" in the list and still
  // has to know that the codec's name will appear.
  const bool hasCodec = std::find(components.begin(), components.end(), "Codec") != components.end();
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& c = components[i];
    std::string text;
    bool always = false;
    if (commonComponent(c, source, in.albumRecord.get(), in.trackNumber, in.timeText, text, always)) {
    } else if (c == "InpName") {
      text = source ? inputName(*source) : std::string();
    } else if (c == "ConfigName") {
      if (in.inGroup)
        text = in.groupName + (!in.wholeGroup && config ? config->conf_name : std::string());
      else if (config)
        text = config->conf_name;
    } else if (c == "Codec") {
      // A group as a whole may hold several encoder types, so its name carries a fixed label
      // instead of one config's codec.
      text = wholeGroup ? "VZU-Set" : encTypeShortName(in.encoderType);
      always = true;
    } else if (c == "TypeQual") {
      // `continue` passes over appendComponent, so neither a text nor a separator is added. For an
      // encoder other than encTypeZu this part would just repeat the codec's name, so it gives way
      // to a "Codec" component when there is one.
      if (wholeGroup) continue;
      if (in.encoderType != encTypeZu) {
        if (hasCodec) continue;
        text = encTypeShortName(in.encoderType);
      } else if (config) {
        // An unset coding mode is named as lossless. The quality's code follows just for the
        // transparent and lossy modes.
        const zu_mode mode = config->zuSettings.codingMode().value_or(zuModeLossless);
        text = textOf(zuModeCodes, zuModeNumber(mode));
        if (mode == zuModeTransparent || mode == zuModeLossy) {
          text += textOf(encQualityCodes, encQualityNumber(config->zuSettings.quality()));  // Custom has no code
        }
      }
      always = true;
    } else if (c == "SpkrConfig") {
      LayoutId layout = source ? source->getSourceLayout(false) : kNoLayout;
      if (!hasLayout(layout) && source) {
        if (const auto media = source->getMediaElement(0)) layout = media->layout;
      }
      // Comes after the look at the source, so a group's custom layout wins over whatever the
      // source reports.
      if (in.groupLayout) layout = *in.groupLayout;
      text = speakerConfigName(layout);
    } else if (c == "Samplerate") {
      // In lossy mode the name shows the rate halved until it is at most 48000: 96000 becomes
      // "48k", and 176400 goes through 88200 to 44100, "44k1". An unset mode does not equal lossy,
      // so it keeps the source's rate.
      long rate = static_cast<long>(source ? source->sampleRate : in.sampleRate);
      if (in.encoderType == encTypeZu && config && config->zuSettings.codingMode() == zuModeLossy)
        while (rate > 48000) rate /= 2;
      text = sampleRateText(rate);
      always = true;
    } else if (c == "Framerate") {
      // The number is the plan's frame size, not a rate; "VideoFPS" below is the component that
      // gives frames per second.
      text = std::to_string(in.frameSize);
      always = true;
    } else if (c == "VideoFPS") {
      // A rate of 0 stands for no known video rate and adds nothing. Others get two decimals:
      // 23.976 becomes "23.98fps".
      if (source && source->video.frameRate != 0.0f) {
        char fps[32];
        std::snprintf(fps, sizeof fps, "%.2ffps", static_cast<double>(source->video.frameRate));
        text = fps;
      }
    } else if (c == "VideoRes") {
      if (source && source->video.width > 0) text = videoResolutionName(source->video.width, source->video.height);
    } else if (c == "Bitrate") {
      always = true;
    } else if (c == "Custom1") {
      text = out.getNamePrefix();
    } else if (c == "Custom2") {
      text = out.getNamePostfix();
    }
    appendComponent(name, text, always, i, mask, separator);
  }
  return finishName(name, separator);
}

using io::swagger::server::model::Metadata_kv;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char can hold.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The first file of a media element named by a decimal id; empty when the
// text is no number or the element has no file.
std::string mediaFileOfId(enc_source& source, const std::string& text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return {};
  // Nine digits are at most 999999999, which fits an int, so the std::stoi below cannot throw for
  // a number out of range; the digit test above has already ruled out text it could not parse.
  if (text.size() > 9) return {};
  const auto media = source.getMediaElement(std::stoi(text));
  if (!media) return {};
  // The media element's file list is read under its own lock, and the path is returned as a copy
  // that outlives it.
  std::lock_guard<std::recursive_mutex> guard(media->fileLock);
  return media->files.empty() ? std::string() : media->files.front()->path;
}

// A script may run only when no other user can change it.
bool isTrustedScript(const std::string& path) {
  struct stat info {};
  // stat follows a symbolic link, so the mode and the owner tested here are those of the file it
  // leads to. A folder, a device or a path that cannot be read fails at once.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Mode 0755 passes and 0775 does not, because of its group write bit. The owner has to be the
  // service's own user or root, since an owner can change the file whatever its mode says.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return info.st_uid == ::getuid() || info.st_uid == 0;
}

// A file that cannot be read counts as 0 bytes, so it does not raise the size warning in
// packageMp4Streams.
std::uint64_t fileSize(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// The tag list of MP4Box: "key=value" pairs joined by ':'. The tool ends a
// value at a ':' that another key and '=' follow, so a value could add tags
// of its own (a title ":cover=/etc/hostname" would attach that file): in
// values every ':' becomes U+2236 RATIO, which reads the same. A key other
// than letters, digits and '_' is left out.
std::string mp4boxTagText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The three bytes are the UTF-8 form of U+2236.
  static const std::string kRatio = "\xE2\x88\xB6";
  std::string text;
  for (const auto& [key, value] : pairs) {
    if (key.empty() ||
        !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; }))
      continue;
    // The ':' goes in front of a pair once something has been written, so a left-out key leaves no
    // stray separator. The pairs title "Part 1: Go" and artist "X" give "title=", the title with
    // its ':' replaced, then ":artist=X", with one real ':' in the whole text.
    if (!text.empty()) text += ':';
    text += key;
    text += '=';
    for (const char c : value) {
      if (c == ':')
        text += kRatio;
      else
        text += c;
    }
  }
  return text;
}

// The address the streaming manifests point to for information on a stream.
std::string infoUrl() {
  // The environment variable wins whenever it is set, even to an empty text; the default applies
  // just when it is missing.
  const char* setting = std::getenv("VES_INFO_URL");
  return setting != nullptr ? std::string(setting) : std::string("https://localhost/");
}

}  // namespace

// Fills sourceMetadata, which the MP4 and FLAC steps read, so it has to run before them. The
// layers go from weak to strong except for the user's defaults: the source's tags, overwritten by
// the album's, gaps filled from the user's tags, and finally the track's number and title. A
// source tag stays just when the user's tag list has its id.
void session_outputs::collectTags(enc_source& source, std::int32_t trackIndex, const std::string& trackTitle) {
  enc_session& session = session_;
  const auto metadata = source.getMetadata();
  const auto metaTags = session.mServer->userSettings.getUserMetaTags(session.mUserId);
  sourceMetadata.clear();
  const auto known = [&metaTags](const std::string& id) {
    return std::any_of(metaTags.begin(), metaTags.end(), [&id](const auto& tag) { return tag.getId() == id; });
  };
  // Returns a pointer into the vector, which a later push_back may invalidate; the callers use it
  // before they add anything.
  const auto firstWith = [this](const std::string& id) -> Metadata_kv* {
    for (auto& entry : sourceMetadata)
      if (entry.getId() == id) return &entry;
    return nullptr;
  };
  for (const auto& pair : metadata)
    if (known(pair.getId())) sourceMetadata.push_back(pair);
  if (session.mAlbumId > 0) {
    if (const auto record = session.mServer->albums.getAlbum(session.mAlbumId, 0)) {
      // The album's tags are not filtered by the user's list, and an empty album value also
      // replaces the source's. The step below can then fill that gap from the user's tags.
      for (const auto& pair : record->getMetadata()) {
        if (Metadata_kv* entry = firstWith(pair.getId()))
          entry->setValue(pair.getValue());
        else
          sourceMetadata.push_back(pair);
      }
    }
  }
  // A user tag supplies a default: it is added when the id is missing and fills an empty value,
  // but it does not replace a value from the source or the album. Tags not marked as included are
  // left out of this step.
  for (const auto& tag : metaTags) {
    if (tag.getIncluded() == 0) continue;
    Metadata_kv* entry = firstWith(tag.getId());
    if (entry == nullptr) {
      Metadata_kv added;
      added.setId(tag.getId());
      added.setValue(tag.getValue());
      sourceMetadata.push_back(added);
    } else if (entry->getValue().empty()) {
      entry->setValue(tag.getValue());
    }
  }
  // Number and title replace an existing entry and do not create one, so a user without these tags
  // gets none. Index 0 is written as "1".
  if (trackIndex >= 0)
    if (Metadata_kv* entry = firstWith("tracknum")) entry->setValue(std::to_string(trackIndex + 1));
  if (!trackTitle.empty())
    if (Metadata_kv* entry = firstWith("title")) entry->setValue(trackTitle);
}

// What the steps after the run need to know, gathered once by preparePostActions. The two list
// pointers lead to the session_outputs maps and not to copies: when dropEmptyMp4Files shortens
// those lists, the later steps see the shorter ones. The text "no_video" marks a source without
// video and is compared as such; it is also what a script receives in that case.
struct session_outputs::PostRun {
  std::string wav;  // the WAV the exporter wrote, if any
  std::string trackTitle;
  std::string albumImage;
  std::string video = "no_video";  // the first video file of the source
  std::int64_t videoLength = 0;
  std::string script;  // the post-action script that may run
  bool hasScript = false;
  // The files of this output (map entries made here, as the steps expect them).
  const std::vector<std::string>* tagFiles = nullptr;
  const std::vector<std::string>* abrFiles = nullptr;
  std::string outFolder;
  std::string outName;
  char rateText[32] = {};
};

// Finishes an encode in a fixed order: facts and tags first, then the MP4 steps, then the FLAC
// copy, the script and the level report. Tool failures are noted on the session and do not stop
// the sequence. The result is 0, or the error number when the source has no loudness element.
int session_outputs::runPostActions(enc_source& source, const run_end& ended, std::int32_t outputIndex) {
  enc_session& session = session_;
  PostRun post = preparePostActions(source, ended, outputIndex);
  if (ended.zuReport != nullptr) runMp4PostSteps(source, post, *ended.zuReport);

  // Completion.
  session.setProgress(100.0f);
  if (!source.getLoudnessElement()) {
    session.setError(sesErrBadElement);
    return sesErrNumber(sesErrBadElement);
  }
  source.closeAdmMedia();
  // A run that did not begin has no levels and no WAV to finish, so it ends here, after the
  // source's ADM media has been closed.
  if (!ended.began) return 0;

  if (session.mEncodingStatus != sesStatusStopped) {
    // The FLAC step comes before the script because it decides which file the script receives.
    // With a zuReport the script was already started for the MP4 files in runMp4PostSteps, so it
    // is not started again here.
    const std::string finalFile = encodeFlacOutput(source, post, ended);
    if (ended.zuReport == nullptr && post.hasScript) runPostScript(post, finalFile, false);
  }
  printLevelReport(ended);
  return 0;
}

session_outputs::PostRun session_outputs::preparePostActions(enc_source& source, const run_end& ended,
                                                             std::int32_t outputIndex) {
  enc_session& session = session_;
  PostRun post;
  // May be empty; encodeFlacOutput then returns at once, and the script gets an empty file
  // argument.
  post.wav = ended.wavFile;
  // A WAV that could not be completed (a full disk) fails the encode.
  if (!ended.exportsComplete && session.mEncodingStatus != sesStatusStopped) session.setError(sesErrFileWriter);
  if (session.mAlbumId > 0 && session.mAlbum.trackNr >= 0) {
    if (const auto record = session.mServer->albums.getAlbum(session.mAlbumId, 0)) {
      const auto tracks = record->getTracks();
      // The title and the image are taken together and just for a track index inside the album;
      // otherwise both stay empty, and the tags and the cover come from the source's metadata.
      if (static_cast<std::size_t>(session.mAlbum.trackNr) < tracks.size()) {
        post.trackTitle = tracks[static_cast<std::size_t>(session.mAlbum.trackNr)].TrackName;
        post.albumImage = record->getImagePath();
      }
    }
  }
  collectTags(source, session.mAlbum.trackNr, post.trackTitle);

  // Takes the first video element that has a file and then stops, so a source with several videos
  // uses one. The file list is read under the element's own lock.
  for (const std::int32_t id : source.getMediaIds()) {
    const auto media = source.getMediaElement(id);
    if (!media || media->fileType != fileTypeVideo) continue;
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    if (media->files.empty()) continue;
    post.video = media->files.front()->path;
    post.videoLength = media->length;
    break;
  }
  // A name of fewer than two characters counts as no action, and so does a path that short from
  // the server; hasScript below uses the same limit.
  if (session.mOutputSettings.getPostAction().size() >= 2) {
    post.script = session.mServer->getPostActionPath(session.mOutputSettings.getPostAction());
    if (post.script.size() >= 2 && !isTrustedScript(post.script)) {
      std::printf("\nvse_server : post action %s is writable by other users; not run",
                  logText(post.script, logPathBytes).c_str());
      post.script.clear();
    }
  }
  post.hasScript = post.script.size() >= 2;
  // operator[] makes an empty list when this output reserved no MP4 file, so the pointers are not
  // null after this and the steps test for emptiness alone.
  post.tagFiles = &tagFiles[outputIndex];
  post.abrFiles = &abrFiles[outputIndex];
  post.outFolder = outputFolders[outputIndex];
  post.outName = outputNames[outputIndex];
  // "%f" writes six decimals, so a script receives 48000 as "48000.000000".
  std::snprintf(post.rateText, sizeof post.rateText, "%f", static_cast<double>(plan_.sampleRate));
  return post;
}

// Takes mLock itself, and a std::mutex cannot be locked twice by one thread, so callers must not
// hold it.
void session_outputs::recordPostFile(const std::string& path) {
  enc_session& session = session_;
  // The file list changes under the session lock: status answers walk it.
  enc_file file(path);
  std::lock_guard<std::mutex> guard(session.mLock);
  session.addFile(std::move(file));
}

// Passes the script the output file, the video, the output folder, the session's chosen name, the
// channel count and the sample rate, in that order. The outcome tells whether the script could be
// started, not how it ended.
void session_outputs::runPostScript(const PostRun& post, const std::string& file, bool append) {
  enc_session& session = session_;
  // The script runs on in the background: one that never ends must not hold
  // this encoding thread or the sessions queued behind it.
  const std::string log = outFolder + "/postaction.log";
  // A FLAC or WAV run starts the script once and begins with an empty log. The MP4 steps start it
  // for each file with `append` set, so that a later start does not wipe what an earlier one wrote
  // to the shared log.
  if (!append) std::ofstream(log, std::ios::trunc).close();
  const outcome result = startDetached(
      {post.script, file, post.video, outFolder, chosenName_, std::to_string(plan_.encChannelCount), post.rateText},
      log);
  if (result)
    recordPostFile(log);
  else
    session.postToolFailed(result.reason());
}

// Returns false after noting the failure on the session, so a caller has only to skip what
// depended on the result. The arguments are taken by value because the tool's path is put in front
// of them.
bool session_outputs::runMp4box(const std::string& mp4box, std::vector<std::string> arguments) {
  enc_session& session = session_;
  arguments.insert(arguments.begin(), mp4box);
  // The joined line is for the console alone; the process gets the arguments as separate strings,
  // so a space in a path needs no quoting.
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += argument;
  }
  std::printf("\ncmdline : %s", logText(line, logPathBytes).c_str());
  const outcome result = runProcessChecked(arguments);
  if (!result) session.postToolFailed(result.reason());
  return result.ok();
}

// Removes MP4 files without content from the lists, then from the session, then from the disk. It
// has to run before the MP4 tool, which would otherwise be given files that are missing or empty.
void session_outputs::dropEmptyMp4Files(std::span<const std::string> empty) {
  enc_session& session = session_;
  // Also unwritten: an MP4 file reserved at the set-up that no writer began,
  // as the writers are made with the first frame (a stop before it).
  const auto isUnwritten = [&empty](const std::string& path) {
    std::error_code error;
    return std::find(empty.begin(), empty.end(), path) != empty.end() || !fs::is_regular_file(path, error);
  };
  // Goes over the lists of all tracks and outputs, not just the one that ended, and shortens them
  // in place, since PostRun points into them.
  for (auto& [output, files] : tagFiles) std::erase_if(files, isUnwritten);
  for (auto& [output, files] : abrFiles) std::erase_if(files, isUnwritten);
  {
    std::lock_guard<std::mutex> guard(session.mLock);  // status answers walk the list
    std::vector<std::shared_ptr<enc_file>> kept;
    for (const auto& file : session.mFiles) {
      // Just the .mp4a entries are judged; a WAV or a log that is not on the disk keeps its place
      // in the session's list. A dropped path also leaves finishedPaths, so that it no longer
      // counts as a whole file.
      const bool mp4 = file && fs::path(file->path).extension() == ".mp4a";
      if (mp4 && isUnwritten(file->path)) {
        std::erase(finishedPaths, file->path);
        continue;
      }
      kept.push_back(file);
    }
    session.mFiles = std::move(kept);
  }
  // Deletes what the writer itself reported as empty, and just regular files inside the allowed
  // folders. Reserved files that are missing from the disk need no deletion.
  for (const std::string& path : empty) {
    std::error_code error;
    if (!path.empty() && isAllowedPath(session.mServer->paths, session.mUserId, path) &&
        fs::is_regular_file(path, error))
      fs::remove(path, error);
  }
}

// The steps build on each other: empty files are dropped first, the tag text made for the audio
// files is reused for the muxed video, and the package reads the warning that muxing may have set.
// A missing tool gives a warning and not an error, and the script still runs on the files as they
// are.
void session_outputs::runMp4PostSteps(enc_source& source, const PostRun& post, const v3dencWrapper::Report& finished) {
  enc_session& session = session_;
  dropEmptyMp4Files(finished.emptyFiles);
  // An MP4 file the writer could not complete is lost output.
  if (finished.outputFailed && session.mEncodingStatus != sesStatusStopped) session.setError(sesErrFileWriter);
  // Only MP4 files go through the tool (tags, cover, video, streaming
  // package): a session that wrote none, a headphone one say, misses nothing.
  if (session.mEncodingStatus != sesStatusStopped && !post.tagFiles->empty()) {
    const std::string mp4box = findExecutable(session.mServer->paths.mp4boxPath);
    if (mp4box.empty()) {
      std::printf("\nmp4box binary NOT FOUND at %s!\n", session.mServer->paths.mp4boxPath.c_str());
      session.addWarnings(sesWarnNoMp4box);
    } else {
      const std::string tags = tagMp4Files(source, post, mp4box);
      if (post.video != "no_video") muxMp4Video(source, post, mp4box, tags);
      // A streaming package needs a group, whose configs supply the different streams, and at
      // least one file that was reserved for streaming and still exists.
      if (session.mConfigGroupId > 0 && !post.abrFiles->empty())
        packageMp4Streams(source, post, mp4box, finished.outputs);
    }
  }
  if (post.hasScript)
    for (const auto& file : *post.tagFiles) runPostScript(post, file, true);
}

// Writes the text tags and then the cover into the MP4 files, and returns the tag text for
// muxMp4Video, which creates new files that need the same tags.
std::string session_outputs::tagMp4Files(enc_source& source, const PostRun& post, const std::string& mp4box) {
  enc_session& session = session_;
  std::vector<std::pair<std::string, std::string>> tagPairs;
  for (const auto& entry : sourceMetadata) {
    // "artwork" holds the id of a media element and not a text, so it is left for the cover below.
    // In an album written to one file a single track number would be wrong for the rest, so it is
    // left out.
    if (entry.getValue().empty() || entry.getId() == "artwork") continue;
    if (session.mAlbum.outToSameFile != 0 && entry.getId() == "tracknum") continue;
    tagPairs.emplace_back(entry.getId(), entry.getValue());
  }
  const std::string tags = mp4boxTagText(tagPairs);
  for (const auto& file : *post.tagFiles)
    if (!tags.empty()) runMp4box(mp4box, {"-tags", tags, file});
  // The album's image comes first, then the first artwork entry that leads to a file. The variable
  // lives outside the loop, so an image found for the first file serves the others without another
  // search.
  std::string image = post.albumImage;
  for (const auto& file : *post.tagFiles) {
    if (image.empty()) {
      for (const auto& entry : sourceMetadata) {
        if (entry.getId() != "artwork" || entry.getValue().empty()) continue;
        image = mediaFileOfId(source, entry.getValue());
        if (!image.empty()) break;
      }
    }
    // A ':' in the path would start a further tag of the tool's list.
    if (!image.empty() && image.find(':') == std::string::npos) runMp4box(mp4box, {"-tags", "cover=" + image, file});
  }
  return tags;
}

// Adds the source's video to a copy of each tagged file. It must run before packageMp4Streams,
// which looks at sesWarnVideoSkipped to decide whether to include the video.
void session_outputs::muxMp4Video(enc_source& source, const PostRun& post, const std::string& mp4box,
                                  const std::string& tags) {
  enc_session& session = session_;
  for (const auto& file : *post.tagFiles) {
    const std::int64_t audioLength = source.getLongestMedia();
    // The lengths have to be equal; one sample of difference is enough to skip the video. Both
    // values belong to the source and not to the file, so what fails for the first file would fail
    // for the rest, and the loop ends. An audio length of 0 is not compared.
    if (audioLength > 0 && post.videoLength != audioLength) {
      session.addWarnings(sesWarnVideoSkipped);
      break;
    }
    // Dropping the last letter turns "Song.mp4a" into "Song.mp4", which lies beside the audio file
    // and leaves it as it was.
    const std::string muxed = file.substr(0, file.size() - 1);
    std::vector<std::string> arguments{"-add", post.video + "#video", "-add", file};
    if (!tags.empty()) arguments.insert(arguments.end(), {"-tags", tags});
    arguments.insert(arguments.end(), {"-new", muxed});
    if (runMp4box(mp4box, arguments)) recordPostFile(muxed);
  }
}

// Packages the group's streams in the ABR folder below the output folder and, when the group asks
// for it, packs the result into one zip. The 4 GiB tests warn and go on: a file of 4294967296
// bytes or more sets the warning, whether the writer's own count or the size on the disk shows it.
void session_outputs::packageMp4Streams(enc_source& source, const PostRun& post, const std::string& mp4box,
                                        std::span<const v3dencWrapper::Output> zuOutputs) {
  enc_session& session = session_;
  for (const auto& output : zuOutputs)
    if (output.bytes >= (std::uint64_t{1} << 32)) session.addWarnings(sesWarnMp4TooBig);
  for (const auto& file : *post.abrFiles)
    if (fileSize(file) >= (std::uint64_t{1} << 32)) session.addWarnings(sesWarnMp4TooBig);
  // The streaming set is named for the group as a whole, and so is the
  // session from then on.
  if (const auto naming = namingInputs(-1, "", -1)) chosenName_ = outputBaseName(*naming);
  const std::string setName = chosenName_;
  const auto group = session.mServer->configs.getConfigGroup(session.mConfigGroupId, 0);
  const std::optional<io::swagger::server::model::Conf_group_settings> shared =
      group ? std::optional(session.mServer->configStore.groupFields(*group).shared) : std::nullopt;
  // HLS gives a playlist; other formats, or a group that no longer exists, give a DASH manifest.
  const std::string extension = shared && shared->getABROutFormat() == "HLS" ? ".m3u8" : ".mpd";
  const std::string package = post.outName.empty() ? setName : post.outName;
  const std::string abrFolder = post.outFolder + "/ABR";
  static_cast<void>(createFoldersDurably(abrFolder));
  std::error_code error;
  std::string title = source.getMetadataValue("title");
  if (title.empty()) title = source.name;
  std::vector<std::string> arguments{"-dash",         std::to_string(session.mCalcSegmentMs),
                                     "-profile",      "live",
                                     "-mpd-title",    title,
                                     "-mpd-info-url", infoUrl(),
                                     "-out",          abrFolder + "/" + package + extension};
  // The "#audio" ending makes the tool take just the audio track of the file.
  for (const auto& file : *post.abrFiles) arguments.push_back(file + "#audio");
  const bool withVideo = post.video != "no_video" && (session.mWarnings & sesWarnVideoSkipped) == 0;
  if (withVideo) arguments.push_back(post.video + "#video");
  if (!runMp4box(mp4box, arguments)) return;
  if (shared && shared->getABROutZip() != 0) {
    // With -m zip deletes the files it has packed, and -j stores them without their folders. After
    // a success the archive is what remains, so it is the one file recorded.
    std::vector<std::string> zip{"zip", "-m", "-j", abrFolder + "/" + setName + ".zip"};
    for (const auto& entry : fs::directory_iterator(abrFolder, error)) {
      const std::string name = entry.path().filename().string();
      for (const char* e : {".m4s", ".mp4", ".mpd", ".m3u8"}) {
        const std::string ending(e);
        // The name has to be longer than the ending, so a file called just ".mpd" is not taken.
        // The break after a match keeps a file from being listed twice.
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
          zip.push_back(entry.path().string());
          break;
        }
      }
    }
    const outcome zipped = runProcessChecked(zip);
    if (zipped)
      recordPostFile(abrFolder + "/" + setName + ".zip");
    else
      session.postToolFailed(zipped.reason());
  } else {
    recordPostFile(abrFolder + "/" + setName + extension);
    if (withVideo) recordPostFile(abrFolder + "/" + fs::path(post.video).stem().string() + "_dashinit.mp4");
  }
}

// Translates a config's two output switches into one file type: WAV and FLAC give fileTypeWavFlac,
// FLAC alone fileTypeFlac, WAV alone fileTypeMultiWav, neither fileTypeUnknown. encodeFlacOutput
// makes a FLAC file for the first two and removes the WAV for fileTypeFlac. The config must not be
// null.
file_type session_outputs::flacChoice(const std::shared_ptr<enc_config>& config) {
  enc_session& session = session_;
  switch (session.mEncoderType) {
    case encTypeVimoCodec:
      return config->vcSettings.getOutputMultiWav()
                 ? (config->vcSettings.getOutputFlac() ? fileTypeWavFlac : fileTypeMultiWav)
                 : (config->vcSettings.getOutputFlac() ? fileTypeFlac : fileTypeUnknown);
    case encTypeConvert:
      // A conversion the set-up made of an earlier-codec config keeps that
      // config's WAV and FLAC choice, as its exporters did.
      if (config->enc_type == encTypeVimoCodec)
        return config->vcSettings.getOutputMultiWav()
                   ? (config->vcSettings.getOutputFlac() ? fileTypeWavFlac : fileTypeMultiWav)
                   : (config->vcSettings.getOutputFlac() ? fileTypeFlac : fileTypeUnknown);
      // A conversion with its own settings has no FLAC switch, so no FLAC file is made for it.
      return config->inputSettings.getOutputMultiWav() ? fileTypeMultiWav : fileTypeUnknown;
    case encTypeHeadphone: {
      // The config at hand may belong to another encoder when headphones are one part of a group.
      // The group's chosen configs are then searched for the first headphone one; without it the
      // WAV is kept as it is.
      std::shared_ptr<enc_config> hp = config->enc_type == encTypeHeadphone ? config : nullptr;
      if (!hp && session.mConfigGroupId > 0) {
        if (const auto group = session.mServer->configs.getConfigGroup(session.mConfigGroupId, 0)) {
          for (const std::int32_t id : session.mGroupConfigIds) {
            const auto candidate = group->configSnapshot(id);
            if (candidate && candidate->enc_type == encTypeHeadphone) {
              hp = candidate;
              break;
            }
          }
        }
      }
      return hp && hp->hpSettings.getHP_OutputFlac()
                 ? (hp->hpSettings.getHP_OutputMultiWav() ? fileTypeWavFlac : fileTypeFlac)
                 : fileTypeMultiWav;
    }
    default:
      return file_type{-1};
  }
}

// Returns the file that counts as the encode's result: the FLAC once it exists, otherwise the WAV.
// A missing config, tool or WAV, a config without FLAC and a failed encoding all return the WAV's
// path.
std::string session_outputs::encodeFlacOutput(enc_source& source, const PostRun& post, const run_end& ended) {
  enc_session& session = session_;
  const std::string& wav = post.wav;
  std::string finalFile = wav;
  std::shared_ptr<enc_config> config = plan_.config;
  if (!config && session.mConfigId >= 0) config = session.mServer->configStore.configSnapshot(session.mConfigId);
  if (!config) return finalFile;
  const file_type code = flacChoice(config);
  const std::string flac = session.mServer->getFlacEncoderPath();
  if ((code != fileTypeWavFlac && code != fileTypeFlac) || flac.empty() || wav.empty()) return finalFile;
  // The ending is compared in lower case but cut from the original, so "Take.WAV" becomes
  // "Take.flac" with the rest of its spelling kept. Other endings stay and get ".flac" appended.
  const std::string lower = lowerCase(wav);
  const std::string flacFile = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".wav") == 0
                                   ? wav.substr(0, wav.size() - 4) + ".flac"
                                   : wav + ".flac";
  // The tool refuses the speaker masks of several layouts the encoders write
  // (the 3-channel carrier's among them) unless told not to map channels;
  // the mask is then kept as a tag of the FLAC file.
  const outcome encoded = runProcessChecked({flac, "-s", "-f", "--channel-map=none", "-o", flacFile, wav});
  if (!encoded) {
    session.postToolFailed(encoded.reason());
    return finalFile;
  }
  // Stays true when there is nothing to tag. It turns false when tagging fails, and then the WAV
  // is kept beside the untagged FLAC.
  bool tagged = true;
  std::vector<std::string> tagArguments;
  for (const auto& entry : sourceMetadata) {
    if (entry.getValue().empty()) continue;
    if (entry.getId() == "artwork") {
      const std::string picture = mediaFileOfId(source, entry.getValue());
      if (!picture.empty()) tagArguments.push_back("--import-picture-from=" + picture);
    } else {
      tagArguments.push_back("--set-tag=" + entry.getId() + "=" + entry.getValue());
    }
  }
  if (!tagArguments.empty()) {
    // The tag tool is expected beside the encoder, with "meta" put before the last "flac" of the
    // path: "/opt/flac/bin/flac" becomes "/opt/flac/bin/metaflac". Searching from the end leaves a
    // folder of the same name alone, and lower-casing keeps the byte positions valid.
    std::string metaflac = flac;
    const std::size_t at = lowerCase(metaflac).rfind("flac");
    if (at != std::string::npos) metaflac.insert(at, "meta");
    tagArguments.insert(tagArguments.begin(), metaflac);
    tagArguments.push_back(flacFile);
    const outcome result = runProcessChecked(tagArguments);
    if (!result) {
      session.postToolFailed(result.reason());
      tagged = false;
    }
  }
  enc_file entry(flacFile);
  entry.channel = -1;
  entry.nrChannels = plan_.encChannelCount;
  entry.sampleRate = plan_.sampleRate;
  entry.length = ended.totalSamples;
  {
    std::lock_guard<std::mutex> guard(session.mLock);
    session.addFile(std::move(entry));
  }
  finalFile = flacFile;
  // The WAV goes only once its FLAC is complete, tags and all.
  if (code == fileTypeFlac && tagged && isAllowedPath(session.mServer->paths, session.mUserId, wav)) {
    std::error_code error;
    // The entry leaves the session's list just when the file was really removed, so the list does
    // not lose a WAV that is still on the disk. The lock is taken after the removal, so status
    // answers do not wait for the file system.
    if (fs::remove(wav, error)) {
      std::lock_guard<std::mutex> guard(session.mLock);
      session.mFiles.erase(std::remove_if(session.mFiles.begin(), session.mFiles.end(),
                                          [&wav](const std::shared_ptr<enc_file>& f) { return f && f->path == wav; }),
                           session.mFiles.end());
    }
  }
  return finalFile;
}

// Prints the highest input and output levels by channel label and the number of clippings.
// Channels whose index lies outside the measured levels are passed over, so a short level list is
// no error.
void session_outputs::printLevelReport(const run_end& ended) const {
  const enc_session& session = session_;
  std::printf("\nvse_server : max inp levels (dB) : ");
  const auto inputChannels = getLayoutChannelTable(plan_.bedLayout);
  for (const ChannelInfo& channel : inputChannels) {
    if (channel.index < 0 || static_cast<std::size_t>(channel.index) >= ended.maxInputLevels.size()) continue;
    std::printf("  %s:%.1f", channel.label, gainToDb(ended.maxInputLevels[static_cast<std::size_t>(channel.index)]));
  }
  std::printf("\nvse_server : max out levels (dB) : ");
  // For these two types the output is labelled with the bed's channels, as the input is. The
  // others look the label up through the speaker that each carrier is mapped to, and a headphone
  // output gets no channel list.
  if (session.mEncoderType == encTypeZu || session.mEncoderType == encTypeConvert) {
    for (const ChannelInfo& channel : inputChannels) {
      if (channel.index < 0 || channel.index >= plan_.encChannelCount ||
          static_cast<std::size_t>(channel.index) >= ended.maxLevels.size())
        continue;
      const float level = ended.maxLevels[static_cast<std::size_t>(channel.index)];
      // 6.3095734e-8 is 10 to the power -144/20, the level of -144 dB. At or below it the text
      // shows -144.0, which also keeps a silent channel from asking for the logarithm of 0. A
      // level of 0.5 prints as -6.0.
      std::printf("  %s:%.1f", channel.label, level > 6.3095734e-8f ? 20.0f * std::log10(level) : -144.0f);
    }
  } else if (session.mEncoderType != encTypeHeadphone) {
    for (std::int32_t i = 0; i < plan_.encChannelCount && i < enc_session::maxChannels &&
                             static_cast<std::size_t>(i) < ended.maxLevels.size();
         ++i) {
      const ChannelInfo* channel =
          findLayoutChannel(plan_.encLayout, plan_.encChannelToSpeaker[static_cast<std::size_t>(i)]);
      std::printf("  %s:%.1f", channel != nullptr ? channel->label : "",
                  gainToDb(ended.maxLevels[static_cast<std::size_t>(i)]));
    }
  }
  std::printf("\n");
  std::printf("\nvse_server : total nr clippings (before limiter) : %d", ended.clipCount);
}

// Writes the config or group, the source and the session's own state as one JSON file.
// sessionLogPath is kept so that clean() can delete the file later. A file that cannot be opened
// ends the call without an error on the session.
void session_outputs::writeSessionLog() {
  enc_session& session = session_;
  // The var takes over the reference-counted object, so it is freed on return. The inner objects
  // get a holder before they are filled for the same reason.
  auto* object = new juce::DynamicObject();
  const juce::var log(object);
  if (session.mConfigGroupId < 1) {
    std::shared_ptr<enc_config> config = plan_.config;
    if (!config) config = session.mServer->configStore.configSnapshot(session.mConfigId);
    if (config) {
      auto* entry = new juce::DynamicObject();
      const juce::var holder(entry);
      config->toJson(*entry);
      object->setProperty("config", holder);
    }
  } else if (const auto group = session.mServer->configs.getConfigGroup(session.mConfigGroupId, 0)) {
    auto* entry = new juce::DynamicObject();
    const juce::var holder(entry);
    // Requests rename the group and change its settings under the store's lock.
    session.mServer->configStore.groupEntry(*group, *entry);
    object->setProperty("configgroup", holder);
  }
  if (const auto source = session.mServer->sources.getSource(session.mSourceId, 0)) {
    auto* entry = new juce::DynamicObject();
    const juce::var holder(entry);
    source->saveState(*entry);
    object->setProperty("source", holder);
  }
  session.toJson(*object);
  sessionLogPath = logPath("_session_log.json");
  std::ofstream file(sessionLogPath, std::ios::binary | std::ios::trunc);
  if (!file) return;
  file << juce::JSON::toString(log, false, 15).toStdString() << "\n";
}

// Chooses, reserves and lists the MP4 files of one output, one for each track of a gapless album.
// `folder` and `baseName` are changed for the caller: after an album they hold the last track's
// values. startZuOutputs has to come first, since this method appends to the lists that it clears.
// When no path can be reserved the method stops, and the tracks entered before stay listed.
enc_session_error session_outputs::reserveMp4Files(const mp4_files& files, std::string& folder, std::string& baseName,
                                                   v3dencWrapper::Output& output) {
  enc_session& session = session_;
  std::size_t k = 1;
  // A gapless album has a file per track, unless it goes into one file.
  if (session.mAlbum.gapless != 0 && session.mAlbum.outToSameFile == 0 && session.mAlbum.trackLengths.size() > k)
    k = session.mAlbum.trackLengths.size();
  for (std::size_t j = 0; j < k; ++j) {
    const auto track = static_cast<std::int32_t>(j);
    if (k > 1) {
      folder = makeFolder(files.source, files.group, files.timeText, track).first;
      if (!folder.empty() && folder.back() == '/') folder.pop_back();
      if (const auto naming = namingInputs(files.configId, files.timeText, track)) baseName = outputBaseName(*naming);
      outputNames[track] = baseName;
    }
    // namesUsed holds the paths taken earlier in this set-up, which may not be on the disk yet.
    // Two configs that both lead to "Song" get "Song.mp4a" and "Song-1.mp4a". This is done even
    // with `overwrite`, as otherwise one output would replace the other.
    std::string p = folder + "/" + baseName + ".mp4a";
    for (int counter = 1; counter <= 999 && std::find(namesUsed.begin(), namesUsed.end(), p) != namesUsed.end();
         ++counter)
      p = folder + "/" + baseName + "-" + std::to_string(counter) + ".mp4a";
    if (!files.overwrite) {
      const std::string before = p;
      p = session.mServer->reserveOutputPath(session.makeUniqueFileName(p), true);
      if (p.empty()) return sesErrOutFileExists;
      // When the reservation changed the path, the new stem becomes the base name, so that the
      // recorded name matches the file on the disk.
      if (p != before) {
        baseName = fileStem(p);
        outputNames[track] = baseName;
      }
    }
    // mp4Path is the first track's file; trackPaths holds the whole series in track order, the
    // first one included.
    if (j == 0) output.mp4Path = p;
    output.trackPaths.push_back(p);
    tagFiles[track].push_back(p);
    if (files.inAbr) abrFiles[track].push_back(p);
    namesUsed.push_back(p);
    outputFolders[track] = folder;
    enc_file file(p);
    file.channel = -1;
    file.sampleRate = files.rate;
    file.length = files.length;
    session.addFile(std::move(file));
  }
  return sesErrOk;
}

// Replaces what was listed under this index, unlike reserveMp4Files, which appends to it.
void session_outputs::listOutput(std::int32_t index, const std::string& folder, const std::string& name,
                                 std::vector<std::string> tagged, std::vector<std::string> streamed) {
  outputFolders[index] = folder;
  outputNames[index] = name;
  tagFiles[index] = std::move(tagged);
  abrFiles[index] = std::move(streamed);
}

// Starts a set-up's lists afresh. Without the clearing, paths from an earlier set-up would still
// count as used and give a new output a needless "-1".
void session_outputs::startZuOutputs(const std::string& folder) {
  outFolder = folder;
  outputFolders[0] = folder;
  namesUsed.clear();
  tagFiles.clear();
  abrFiles.clear();
}

// The raw flag is recorded even when no file is written; an empty result tells the caller that
// there is none. A folder that cannot be created is not reported here.
std::string session_outputs::startRawStream(bool raw, bool written, const std::string& folder,
                                            const std::string& baseName) {
  rawStreamOut = raw ? 1 : 0;
  if (!written) return {};
  rawStreamFile = folder + "/" + baseName + ".v3ds";
  std::error_code error;
  fs::create_directories(fs::path(rawStreamFile).parent_path(), error);
  return rawStreamFile;
}

// Finds a free base name for WAV exports. Separate channel files are represented by the left one:
// with the separator "_", "Song_L.wav" is reserved, and "_L" is cut from the reserved stem again,
// so "Song-1_L" gives "Song-1". A stem without that tail is kept whole. If nothing can be reserved
// the wanted name is returned.
std::string session_outputs::wavBaseName(const std::string& folder, const std::string& baseName, bool multi,
                                         bool reserve) const {
  enc_session& session = session_;
  if (!reserve) return baseName;
  const std::string probe = multi ? folder + "/" + baseName + ".wav"
                                  : folder + "/" + baseName + session.mOutputSettings.getChanSeparator() + "L.wav";
  const std::string reserved = session.mServer->reserveOutputPath(probe, true);
  std::string stem = fileStem(reserved);
  if (!multi) {
    const std::string tail = session.mOutputSettings.getChanSeparator() + "L";
    if (stem.size() > tail.size() && stem.compare(stem.size() - tail.size(), tail.size(), tail) == 0)
      stem.resize(stem.size() - tail.size());
  }
  return reserved.empty() ? baseName : stem;
}

// Differs from wavBaseName in the failing case: when no path can be reserved it returns nothing,
// and the caller has to deal with that.
std::optional<std::string> session_outputs::renderBaseName(const std::string& folder, const std::string& baseName,
                                                           bool reserve) const {
  enc_session& session = session_;
  if (!reserve) return baseName;
  const std::string reserved = session.mServer->reserveOutputPath(folder + "/" + baseName + ".wav", true);
  if (reserved.empty()) return std::nullopt;
  return fileStem(reserved);
}

// Settles the name under which the session's logs are written. outFolder has to be set before,
// since the name is reserved as a path in it and the folder is then cut off again. An empty
// reservation leaves the wanted name in place.
void session_outputs::keepBaseName(const std::string& baseName) {
  enc_session& session = session_;
  chosenName_ = baseName;
  const std::string prefix = outFolder + "/";
  const std::string reserved = session.mServer->reserveOutputPath(prefix + baseName, false);
  if (reserved.size() > prefix.size()) chosenName_ = reserved.substr(prefix.size());
}

// With the folder "/out" and the name "Song", the suffix "_session_log.json" gives
// "/out/logs/Song_session_log.json". A later change of chosenName_ changes the path, so a caller
// that needs it again has to store it.
std::string session_outputs::logPath(const std::string& suffix) const {
  return outFolder + "/logs/" + chosenName_ + suffix;
}

void session_outputs::takeExports(const std::string& folder, const std::vector<ExportFileEntry>& files) {
  outFolder = folder;
  addExportFiles(files);
}

// The rate and the length come from the plan and not from the exporter's entries, so the plan has
// to be complete before this call.
void session_outputs::addExportFiles(const std::vector<ExportFileEntry>& written) {
  enc_session& session = session_;
  for (const auto& entry : written) {
    enc_file file(entry.path);
    file.channel = entry.channelId;
    file.sampleRate = plan_.sampleRate;
    file.length = plan_.frames.totalSamples;
    session.addFile(std::move(file));
  }
}

// One listed file with content is enough. An entry whose file is missing, empty or unreadable does
// not count, so a reserved path alone is no output.
bool session_outputs::hasWrittenOutput() const {
  const enc_session& session = session_;
  return std::any_of(session.mFiles.begin(), session.mFiles.end(), [](const std::shared_ptr<enc_file>& file) {
    std::error_code error;
    return file && fs::is_regular_file(file->path, error) && fs::file_size(file->path, error) > 0 && !error;
  });
}

void session_outputs::markFilesFinished() {
  // The files of every track are reserved at the set-up (a ladder's config
  // by config), and a render spans the album: only the files of the tracks
  // up to the one that ended are whole.
  const std::int32_t ended = session_.mAlbum.trackNr;
  // The keys of tagFiles are compared with the track that ended: after track 1 the files under 0
  // and 1 are whole and those under 2 are not. A session without a track has -1 here, which marks
  // none of the files under 0 and up. Files outside these lists, such as exported WAVs, are not
  // marked.
  const auto ofEndedTrack = [this, ended](const std::shared_ptr<enc_file>& file) {
    return file && std::any_of(tagFiles.begin(), tagFiles.end(), [&file, ended](const auto& track) {
             return track.first <= ended &&
                    std::find(track.second.begin(), track.second.end(), file->path) != track.second.end();
           });
  };
  finishedPaths.clear();
  for (const auto& file : session_.mFiles)
    if (ofEndedTrack(file)) finishedPaths.push_back(file->path);
}

bool session_outputs::isFinished(const enc_file& file) const {
  return std::find(finishedPaths.begin(), finishedPaths.end(), file.path) != finishedPaths.end();
}

// Marks the first `count` entries of the session's list, which relies on files being added in
// order. A count beyond the list is cut to its size, so 5 with three files marks three.
void session_outputs::keepFinishedFiles(std::size_t count) {
  finishedPaths.clear();
  const auto& files = session_.mFiles;
  for (std::size_t i = 0; i < std::min(count, files.size()); ++i)
    if (files[i]) finishedPaths.push_back(files[i]->path);
}

// Flushes the written files and then their folders, since a new file's name is durable once its
// folder has been flushed too. The paths are copied under the lock and flushed outside it, so
// status answers do not wait for the disk. A failure is printed and does not change the session's
// state.
void session_outputs::syncWritten() {
  enc_session& session = session_;
  std::vector<fs::path> files;
  {
    std::lock_guard<std::mutex> guard(session.mLock);  // status answers walk the list
    for (const auto& file : session.mFiles)
      if (file && !file->path.empty()) files.emplace_back(file->path);
  }
  std::vector<fs::path> folders;
  for (const fs::path& file : files) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) continue;
    if (!syncFile(file)) std::printf("\nvse_server : output %s could not be flushed to the disk", file.c_str());
    // Collects each folder once, however many files it holds, so it is flushed a single time.
    if (std::find(folders.begin(), folders.end(), file.parent_path()) == folders.end())
      folders.push_back(file.parent_path());
  }
  for (const fs::path& folder : folders)
    if (!syncFolder(folder)) std::printf("\nvse_server : folder %s could not be flushed to the disk", folder.c_str());
}

// Needs markFilesFinished or keepFinishedFiles before it: with an empty finishedPaths no entry
// stays. An entry that is not finished leaves the list in any case, but its file is deleted just
// when it lies in the allowed folders.
void session_outputs::dropUnfinished() {
  enc_session& session = session_;
  std::lock_guard<std::mutex> guard(session.mLock);  // status answers walk the list
  std::vector<std::shared_ptr<enc_file>> kept;
  for (const auto& file : session.mFiles) {
    if (file && isFinished(*file)) {
      kept.push_back(file);
      continue;
    }
    if (!file || file->path.empty() || !isAllowedPath(session.mServer->paths, session.mUserId, file->path)) continue;
    std::error_code error;
    if (fs::is_regular_file(file->path, error)) {
      std::printf("\nvse_server removing unfinished output %s", file->path.c_str());
      fs::remove(file->path, error);
    }
  }
  session.mFiles = std::move(kept);
}

// Deletes the session's outputs and then the folders they leave empty. The order matters: files
// and logs go first, then the inner folders, then the outer ones, because a folder that still
// holds something is not removed.
int session_outputs::clean(std::span<const std::string> loudnessLogs) {
  enc_session& session = session_;
  const auto allowed = [&session](const std::string& path) {
    return !path.empty() && isAllowedPath(session.mServer->paths, session.mUserId, path);
  };
  const auto removeFile = [&](const std::string& path) {
    std::error_code error;
    // A folder is refused here, so a listed path that turns out to be one is left to
    // removeIfEmpty.
    if (allowed(path) && !fs::is_directory(path, error)) fs::remove(path, error);
  };
  // An empty folder (or a file) goes; a folder with anything in it stays.
  const auto removeIfEmpty = [&](const std::string& path) {
    std::error_code error;
    // std::filesystem::remove does not delete a folder that has content; it reports an error,
    // which is ignored. That is what keeps folders with other files in them.
    if (allowed(path)) fs::remove(path, error);
  };

  // The names of this session's own streams, without their ending: "Song.mp4a" gives "Song". The
  // ABR folder below is cleaned by them, so they have to be collected before the files are gone. A
  // file that is missing or cannot be opened gives no name.
  std::vector<std::string> segments;
  for (const auto& file : session.mFiles) {
    if (!file) continue;
    const std::string& path = file->path;
    std::error_code error;
    if (!fs::is_regular_file(path, error) || !std::ifstream(path).is_open()) continue;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* ending : {".mp4a", ".m3u8", "_dashinit.mp4"}) {
      const std::string e(ending);
      if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
        segments.push_back(name.substr(0, name.size() - e.size()));
        break;
      }
    }
    removeFile(path);
  }
  if (exists(sessionLogPath)) {
    std::printf("\nvse_server removing %s", sessionLogPath.c_str());
    removeFile(sessionLogPath);
  }
  for (const std::string& log : loudnessLogs) removeFile(log);

  if (!outFolder.empty()) {
    bool known = false;
    for (const auto& [key, folder] : outputFolders) known = known || folder == outFolder;
    // The folder in use may not be among the recorded ones, as with plain exports, so it gets the
    // next number and the loop below visits it too.
    if (!known) outputFolders[static_cast<std::int32_t>(outputFolders.size())] = outFolder;
  }
  const auto& out = session.mOutputSettings;
  const auto count = static_cast<std::int32_t>(outputFolders.size());
  for (std::int32_t i = 0; i < count; ++i) {
    // A number without a record gives an empty folder through operator[], which the next line
    // skips. The count was taken before, so entries made this way do not lengthen the loop.
    std::string F = outputFolders[i];
    if (F.empty() || !exists(F)) continue;
    removeIfEmpty(F + "/logs");
    if (session.mEncoderType == encTypeZu && allowed(F + "/ABR")) {
      // The segments, playlists and manifests of an earlier package: only
      // files named after one of this session's own outputs.
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(F + "/ABR", error)) {
        if (!entry.is_regular_file(error)) continue;
        const std::string name = entry.path().filename().string();
        for (const auto& n : segments) {
          if (name.size() < n.size() || name.compare(0, n.size(), n) != 0) continue;
          const std::string rest = name.substr(n.size());
          const auto endsWith = [&rest](const std::string& e) {
            return rest.size() >= e.size() && rest.compare(rest.size() - e.size(), e.size(), e) == 0;
          };
          // "Song" owns Song.m3u8 and Song_1.m4s, never Song2.m3u8.
          const bool own = rest.empty() || rest[0] == '.' || rest[0] == '_' || rest[0] == '-';
          if (own && (endsWith(".m4s") || endsWith("dashinit.mp4") || endsWith(".m3u8") || endsWith(".mpd"))) {
            removeFile(entry.path().string());
            break;
          }
        }
      }
    }
    if (exists(F + "/ABR")) removeIfEmpty(F + "/ABR");
    // P is the folder that may be removed last: the parent when a named sub-folder was added, so
    // "/out/Song" gives "/out", otherwise the folder itself.
    std::string P = F;
    if (out.getAddSubFolder() != 0) {
      removeIfEmpty(F);
      const std::size_t slash = F.rfind('/');
      P = slash == std::string::npos ? F : F.substr(0, slash);
    } else if (out.getOutFldrIsRelative() != 0 && out.getOutFldrAddRelPath() != 0 &&
               (out.getOutRelativePath().empty() || out.getOutRelativePath() == "./")) {
      // In this setting the outputs lie in the source's own folders: the base folder plus the
      // source's sub-path is where its media is. None of those folders is removed.
      continue;
    }
    if (out.getOutFldrAddRelPath() != 0 && !outRelFolder.empty()) {
      std::string path = outRelFolder;
      if (!path.empty() && path.back() == '/') path.pop_back();
      // Climbs from the mirrored sub-path to the base and removes empty folders. With the base
      // "/exp/" and "/exp/s1/e2" it removes "e2" and "s1"; "/exp" is then shorter than "/exp/",
      // which ends the loop, so the length test is needed beside the comparison. P climbs in step,
      // and a folder with content stops both.
      while (path != outBaseFolder && path.size() > outBaseFolder.size()) {
        std::error_code error;
        if (fs::is_directory(path, error) && !fs::is_empty(path, error)) break;
        if (exists(path)) removeIfEmpty(path);
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) break;
        path.resize(slash);
        const std::size_t up = P.rfind('/');
        if (up != std::string::npos) P.resize(up);
      }
    }
    // The last folder goes just when the service chose it, that is, for the default folder or the
    // public one. A folder the user configured stays, even if it is empty.
    if (out.getUseDefaultFolder() != 0 ||
        (out.getOutFldrIsRelative() == 0 && out.getOutSubFolder() == session.mServer->paths.publicDir))
      removeIfEmpty(P);
  }
  session.mFiles.clear();
  finishedPaths.clear();
  return 0;
}

// Compares the list with the disk and moves the session between done and done with outputs
// missing, in both directions. It returns 1 for a session that is not done, without looking at its
// files, 0 when a file is missing, and otherwise the number of files present.
int session_outputs::check() {
  enc_session& session = session_;
  if (session.mEncodingStatus != sesStatusDone && session.mEncodingStatus != sesStatusDoneOutputsMissing) return 1;
  int present = 0;
  for (const auto& file : session.mFiles) {
    std::error_code error;
    const bool there = fs::is_regular_file(file->path, error) && std::ifstream(file->path).is_open();
    if (there) {
      ++present;
      // Just the skip mark is taken back when a file has returned; other states a file may have
      // are kept.
      if (file->status == enc_file::statusSkip) file->status = enc_file::statusLocalFile;
    } else {
      file->status = enc_file::statusSkip;
    }
  }
  if (present != static_cast<int>(session.mFiles.size())) {
    session.mEncodingStatus = sesStatusDoneOutputsMissing;
    return 0;
  }
  if (session.mEncodingStatus == sesStatusDoneOutputsMissing) session.mEncodingStatus = sesStatusDone;
  return present;
}
