/*
 * Writes and reads three integer switches as flat JSON. Reading starts from a new object, so a
 * missing key takes its default of 1, 1 or 0 and not the value held before.
 */
#include "service/model/global_settings.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

std::string Global_settings::toJsonString() const {
  return json_tree::flat_text()
      .integer("CalcLoudnessEnabled", CalcLoudnessEnabled_)
      .integer("FillMetadataFromSource", FillMetadataFromSource_)
      .integer("ScanVCsrc4DmixGains", ScanVCsrc4DmixGains_)
      .str();
}

void Global_settings::fromJsonString(const std::string& json) {
  typed_reader r(json);
  Global_settings s;
  // The integer is stored as read and not reduced to 0 or 1.
  s.CalcLoudnessEnabled_ = r.integer("CalcLoudnessEnabled", 1);
  s.FillMetadataFromSource_ = r.integer("FillMetadataFromSource", 1);
  s.ScanVCsrc4DmixGains_ = r.integer("ScanVCsrc4DmixGains", 0);
  *this = s;
}

}  // namespace io::swagger::server::model
