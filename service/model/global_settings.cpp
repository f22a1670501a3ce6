#include "service/model/global_settings.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

std::string Global_settings::toJsonString() const {
  json_tree::Tree t;
  json_tree::putInt(t, "CalcLoudnessEnabled", CalcLoudnessEnabled_);
  json_tree::putInt(t, "FillMetadataFromSource", FillMetadataFromSource_);
  json_tree::putInt(t, "ScanVCsrc4DmixGains", ScanVCsrc4DmixGains_);
  return json_tree::write(t);
}

void Global_settings::fromJsonString(const std::string& json) {
  typed_reader r(json);
  Global_settings s;
  s.CalcLoudnessEnabled_ = r.integer("CalcLoudnessEnabled", 1);
  s.FillMetadataFromSource_ = r.integer("FillMetadataFromSource", 1);
  s.ScanVCsrc4DmixGains_ = r.integer("ScanVCsrc4DmixGains", 0);
  *this = s;
}

}  // namespace io::swagger::server::model
