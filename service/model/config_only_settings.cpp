#include "service/model/config_only_settings.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

std::string Config_only_settings::toJsonString() const {
  json_tree::Tree t;
  json_tree::putText(t, "Name", Name_);
  json_tree::putTrueFalse(t, "UserPreset", UserPreset_);
  json_tree::putText(t, "Enc_type", Enc_type_);
  json_tree::putInt(t, "ObjectMode", ObjectMode_);
  json_tree::putText(t, "ADM_Program", ADM_Program_);
  json_tree::putInt(t, "RenderingLayout", layoutNumber(RenderingLayout_));
  json_tree::putTrueFalse(t, "MetaConfig", MetaConfig_);
  return json_tree::write(t);
}

void Config_only_settings::fromJsonString(const std::string& json) {
  typed_reader r(json);
  Config_only_settings s;
  s.Name_ = r.text("Name", "");
  s.UserPreset_ = r.trueFalse("UserPreset", false);
  s.Enc_type_ = r.text("Enc_type", "");
  s.ObjectMode_ = r.integer("ObjectMode", 0);
  s.ADM_Program_ = r.text("ADM_Program", "");
  s.RenderingLayout_ = LayoutId{r.integer("RenderingLayout", 0)};
  s.MetaConfig_ = r.trueFalse("MetaConfig", false);
  *this = std::move(s);
}

}  // namespace io::swagger::server::model
