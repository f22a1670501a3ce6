#include "service/model/config_only_settings.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

std::string Config_only_settings::toJsonString() const {
  return json_tree::flat_text()
      .text("Name", Name_)
      .trueFalse("UserPreset", UserPreset_)
      .text("Enc_type", Enc_type_)
      .integer("ObjectMode", ObjectMode_)
      .text("ADM_Program", ADM_Program_)
      .integer("RenderingLayout", layoutNumber(RenderingLayout_))
      .trueFalse("MetaConfig", MetaConfig_)
      .str();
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
