// JSON bodies of the REST models. The first byte picks the model, the rest is
// the body. A model reads any body without crashing and throws nothing but
// its parse error; the text it writes is JSON; and for the models that
// answer what they read, reading that text back writes the same text again.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

#include "fuzz/fuzz_support.h"
#include "service/json/json_tree.h"
#include "service/model/album_info.h"
#include "service/model/album_track.h"
#include "service/model/bed_settings.h"
#include "service/model/conf_group_settings.h"
#include "service/model/conf_settings.h"
#include "service/model/config_only_settings.h"
#include "service/model/enc_hp_settings.h"
#include "service/model/enc_input_settings.h"
#include "service/model/enc_settings.h"
#include "service/model/enc_zu_settings.h"
#include "service/model/global_settings.h"
#include "service/model/group_edit.h"
#include "service/model/group_settings.h"
#include "service/model/loudness_values.h"
#include "service/model/metadata_kv.h"
#include "service/model/object_info.h"
#include "service/model/output_settings.h"
#include "service/model/program_info.h"
#include "service/model/user.h"
#include "service/tables/metatag.h"

namespace {

using namespace io::swagger::server::model;
using vimo::fuzz::check;
using vimo::fuzz::fail;

// Reads `body` into a fresh model; false for text that is not JSON.
template <class Model>
bool read(Model& model, const std::string& body) {
  try {
    if constexpr (requires { model.fromJsonString(body); })
      model.fromJsonString(body);
    else
      model.fromJson(body);
    return true;
  } catch (const json_tree::parse_error&) {
    return false;
  } catch (const std::exception& e) {
    fail("a model threw something other than its parse error");
  }
}

template <class Model>
std::string written(const Model& model) {
  if constexpr (requires { model.toJsonString(); })
    return model.toJsonString();
  else
    return model.toJson();
}

bool isJson(const std::string& text) {
  try {
    json_tree::parse(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A model with a reader only.
template <class Model>
void readOnly(const std::string& body) {
  Model model;
  read(model, body);
}

// A model whose answer is JSON but not the form it reads.
template <class Model>
void readAndWrite(const std::string& body) {
  Model model;
  if (!read(model, body)) return;
  check(isJson(written(model)), "a model wrote text that is not JSON");
}

// A model that reads back what it writes.
template <class Model>
void roundTrip(const std::string& body) {
  Model first;
  if (!read(first, body)) return;
  // A room preset with no name is written without one, and a missing name
  // reads as the first preset: such settings do not come back as they were.
  if constexpr (std::is_same_v<Model, Enc_hp_settings>)
    if (first.getRoomPreset() < 0) return readAndWrite<Model>(body);
  const std::string text = written(first);
  if (!isJson(text)) vimo::fuzz::checkEqual("JSON", text, "a model wrote text that is not JSON");
  Model second;
  check(read(second, text), "a model does not read the text it wrote");
  vimo::fuzz::checkEqual(text, written(second), "a model read back writes different text");
  // The values the session takes from the Zu settings survive the round trip.
  if constexpr (std::is_same_v<Model, Enc_zu_settings>)
    check(first.codingMode() == second.codingMode() && first.quality() == second.quality() &&
              first.outFileType() == second.outFileType(),
          "a Zu setting reads back as another value");
}

using Check = void (*)(const std::string&);
constexpr Check kModels[] = {
    &readAndWrite<Album_info>,   &roundTrip<album_track>,
    &roundTrip<BedSettings>,     &roundTrip<Conf_group_settings>,
    &roundTrip<Conf_settings>,   &roundTrip<Config_only_settings>,
    &roundTrip<Enc_hp_settings>, &roundTrip<Enc_input_settings>,
    &roundTrip<Enc_settings>,    &roundTrip<Enc_zu_settings>,
    &roundTrip<Global_settings>, &readOnly<Group_edit>,
    &readOnly<GroupSettings>,    &roundTrip<LoudnessValues>,
    &roundTrip<Metadata_kv>,     &roundTrip<Metatag>,
    &roundTrip<Object_info>,     &roundTrip<Output_settings>,
    &roundTrip<Program_info>,    &readOnly<User>,
};
constexpr std::size_t kModelCount = sizeof kModels / sizeof kModels[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kModels[data[0] % kModelCount](std::string(vimo::fuzz::text(data + 1, size - 1)));
  return 0;
}
