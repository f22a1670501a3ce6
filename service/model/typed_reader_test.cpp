#include "service/model/typed_reader.h"

#include "service/model/bed_settings.h"
#include "service/model/conf_group_settings.h"
#include "service/model/config_only_settings.h"
#include "service/model/enc_hp_settings.h"
#include "service/model/enc_input_settings.h"
#include "service/model/enc_settings.h"
#include "service/model/enc_zu_settings.h"
#include "service/model/global_settings.h"
#include "service/model/loudness_values.h"
#include "service/model/metadata_kv.h"
#include "service/model/object_info.h"
#include "service/model/output_settings.h"
#include "service/model/program_info.h"
#include "service/model/user.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace io::swagger::server::model {
namespace service_model_typed_reader_test {

struct read_result {
  bool refused = false;
  bool unchanged = false;
};

// What a model holds, as text.
template <typename Model>
std::string stateOf(const Model& model) {
  return model.toJsonString();
}
template <>
std::string stateOf(const User& user) {
  return user.getUsername() + "|" + user.getPassword() + "|" + std::to_string(user.getUserStatus());
}

// A model holding values of its own.
template <typename Model>
Model filled() {
  Model model;
  model.fromJsonString(model.toJsonString());
  return model;
}
template <>
User filled() {
  User user;
  user.fromJsonString(R"({"Username":"old","Password":"old-pw","UserStatus":"3"})");
  return user;
}

// Reads `body` into a model that already holds values of its own; whether the
// read was refused and whether the model still holds what it held.
template <typename Model>
read_result readInto(const std::string& body) {
  Model model = filled<Model>();
  const std::string before = stateOf(model);
  read_result result;
  try {
    model.fromJsonString(body);
  } catch (const json_tree::parse_error&) {
    result.refused = true;
  }
  result.unchanged = stateOf(model) == before;
  return result;
}

const std::map<std::string, std::function<read_result(const std::string&)>> kFamilies = {
    {"user", readInto<User>},
    {"bed", readInto<BedSettings>},
    {"object", readInto<Object_info>},
    {"loudness", readInto<LoudnessValues>},
    {"metadata", readInto<Metadata_kv>},
    {"global", readInto<Global_settings>},
    {"config", readInto<Config_only_settings>},
    {"vimocodec", readInto<Enc_settings>},
    {"zu", readInto<Enc_zu_settings>},
    {"convert", readInto<Enc_input_settings>},
    {"headphones", readInto<Enc_hp_settings>},
    {"group", readInto<Conf_group_settings>},
    {"output", readInto<Output_settings>},
    {"programme", readInto<Program_info>},
};

TEST(TypedReader, EachModelFamilyRefusesValuesOfAnotherTypeAndKeepsWhatItHeld) {
  struct Case {
    const char* family;
    const char* body;
    bool refused;
  };
  const Case cases[] = {
      // Texts take strings only.
      {"user", R"({"Username":"anna","Password":null})", true},
      {"user", R"({"Username":"anna","Password":1234})", true},
      {"user", R"({"Username":["anna"],"Password":"pw"})", true},
      {"user", R"({"Username":{"n":"anna"},"Password":"pw"})", true},
      {"user", R"({"Username":"anna","Password":true})", true},
      {"user", R"({"Username":"anna","Password":"null","UserStatus":"2"})", false},
      // Numbers take numbers and the service's own number texts.
      {"user", R"({"Username":"anna","UserStatus":null})", true},
      {"user", R"({"Username":"anna","UserStatus":false})", true},
      {"loudness", R"({"LoudnessIntegrated":[-23]})", true},
      {"loudness", R"({"LoudnessIntegrated":-23.5,"LoudnessValid":"1"})", false},
      {"object", R"({"ObjX":null})", true},
      {"object", R"({"Name":false})", true},
      {"object", R"({"ObjX":0.25,"ObjSnap":"on"})", false},
      {"metadata", R"({"Id":"title","Value":null})", true},
      {"metadata", R"({"Id":"title","Value":7})", true},
      {"metadata", R"({"Id":"title","Value":"7"})", false},
      {"global", R"({"CalcLoudnessEnabled":{}})", true},
      {"global", R"({"CalcLoudnessEnabled":1})", false},
      // Flags take strings, numbers and booleans.
      {"config", R"({"Name":"C","UserPreset":null})", true},
      {"config", R"({"Name":"C","UserPreset":true})", false},
      {"vimocodec", R"({"PreRollActivate":null})", true},
      {"vimocodec", R"({"PreRollActivate":[true]})", true},
      {"vimocodec", R"({"PreRollActivate":true})", false},
      {"zu", R"({"EncType":null})", true},
      {"zu", R"({"Framesize":"1024","DiscardTOC":"on"})", false},
      {"convert", R"({"OutputMultiWav":{"on":1}})", true},
      {"headphones", R"({"HeadSize":"big"})", false},  // a text that is no number keeps the default
      {"headphones", R"({"HeadSize":null})", true},
      {"group", R"({"LdsTargetRange":null})", true},
      {"group", R"({"LdsStandard":["EBU"]})", true},
      // The typed readers of the nested bodies take numbers and texts
      // leniently, but no null, object or array for a scalar.
      {"output", R"({"PostAction":null})", true},
      {"output", R"({"UseDefaultFolder":{}})", true},
      {"output", R"({"CustomBaseName":["x"]})", true},
      {"output", R"({"UseDefaultFolder":"0","CustomBaseName":"x"})", false},
      {"programme", R"({"Name":null})", true},
      {"programme", R"({"Groups":[{"GroupId":null,"Gain":0}]})", true},
      {"programme", R"({"Name":"Main","Groups":[{"GroupId":1,"Gain":-3}]})", false},
      // A bed body must hold a member of the bed; then absent ones take
      // their reading defaults.
      {"bed", R"({})", true},
      {"bed", R"({"Name":"not a bed member"})", true},
      {"bed", R"({"WideDmixFrontAmount":null})", true},
      {"bed", R"({"Backs_Mode":3})", true},
      {"bed", R"({"WideDmixFrontAmount":"40"})", false},
  };
  for (const Case& c : cases) {
    const read_result result = kFamilies.at(c.family)(c.body);
    EXPECT_EQ(result.refused, c.refused) << c.family << " " << c.body;
    if (c.refused) EXPECT_TRUE(result.unchanged) << c.family << " " << c.body;
  }
}

TEST(TypedReader, RefusalsNameTheMemberAndTheTypeItTakes) {
  User user;
  try {
    user.fromJsonString(R"({"Username":"anna","Password":null})");
    FAIL() << "a null password was taken";
  } catch (const json_tree::parse_error& error) {
    EXPECT_NE(std::string(error.what()).find("member \"Password\" must be a text"), std::string::npos) << error.what();
  }
  EXPECT_EQ(user.getPassword(), "");
  // The text "null" is a password like any other.
  user.fromJsonString(R"({"Username":"anna","Password":"null"})");
  EXPECT_EQ(user.getPassword(), "null");
}

}  // namespace service_model_typed_reader_test
}  // namespace io::swagger::server::model
