/*
 * Holds the settings of a bed and converts them to and from JSON. A new object takes three of its
 * values from the shared descriptor table. Reading JSON does not consult that table: a key that is
 * absent gets the fallback written beside it, whatever value the object had before.
 */
#include "service/rest/model/bed_settings.h"

#include "service/json/json_tree.h"
#include "service/tables/enc_param_descriptors.h"

namespace io::swagger::server::model {

namespace {

// Ids of the bed-parameter descriptors whose defaults a new bed starts from.
constexpr std::int32_t kBacksModeId = 0;
constexpr std::int32_t kTopMidDmixModeId = 1;
constexpr std::int32_t kWideDmixFrontAmountId = 2;

}  // namespace

BedSettings::BedSettings() {
  // An id missing from the table is skipped, and its member keeps the value it was initialized
  // with.
  const auto& table = encParamDescrTable.get();
  if (auto it = table.find(kBacksModeId); it != table.end()) Backs_Mode_ = it->second.getValDefault();
  if (auto it = table.find(kTopMidDmixModeId); it != table.end()) TopMidDmixMode_ = it->second.getValDefault();
  if (auto it = table.find(kWideDmixFrontAmountId); it != table.end()) {
    // This descriptor supplies a number, so its numeric default is read, where the two modes above
    // take the text default.
    WideDmixFrontAmount_ = it->second.getValNumberDefault();
  }
}

// Returns copies of the whole table in its iteration order, not just the three descriptors the
// constructor uses.
std::vector<Enc_param_descr> BedSettings::getParamDescriptors() {
  std::vector<Enc_param_descr> out;
  for (const auto& [id, descr] : encParamDescrTable.get()) out.push_back(descr);
  return out;
}

std::string BedSettings::toJsonString() const {
  json_tree::Tree t;
  json_tree::putText(t, "Backs_Mode", Backs_Mode_);
  json_tree::putText(t, "TopMidDmixMode", TopMidDmixMode_);
  json_tree::putDouble(t, "WideDmixFrontAmount", WideDmixFrontAmount_);
  json_tree::putInt(t, "RenderingLayout", RenderingLayout_);
  json_tree::putDouble(t, "DmixGainL", DmixGainL_);
  json_tree::putDouble(t, "DmixGainH", DmixGainH_);
  json_tree::putDouble(t, "DmixGainT", DmixGainT_);
  json_tree::putOnOff(t, "AutoGainOn", AutoGainOn_);
  json_tree::putDouble(t, "AutoGainLimiterMaxval", AutoGainLimiterMaxval_);
  json_tree::putDouble(t, "AutoGainRelease", AutoGainRelease_);
  json_tree::putDouble(t, "AutoGainDistribution", AutoGainDistribution_);
  json_tree::putText(t, "DownmixGains", DownmixGains_);
  // Written as a float but read back as a whole number: 42 survives the round trip, while 42.5
  // comes back as -1.
  json_tree::putFloat(t, "DmixScanProgress", DmixScanProgress_);
  return json_tree::write(t);
}

void BedSettings::fromJsonString(const std::string& json) {
  const json_tree::Tree t = json_tree::parse(json);
  // Works on a copy that replaces the object only at the end, so an exception on the way leaves
  // the object as it was. Members not read below keep their present values.
  BedSettings b(*this);
  // An absent mode becomes an empty string here, not the table default that a new object starts
  // with.
  b.Backs_Mode_ = json_tree::readText(t, "Backs_Mode", "");
  b.TopMidDmixMode_ = json_tree::readText(t, "TopMidDmixMode", "");
  b.WideDmixFrontAmount_ = json_tree::readDouble(t, "WideDmixFrontAmount", 0.0);
  b.RenderingLayout_ = json_tree::readInt(t, "RenderingLayout", 0);
  b.DmixGainL_ = json_tree::readDouble(t, "DmixGainL", 0.0);
  b.DmixGainH_ = json_tree::readDouble(t, "DmixGainH", 0.0);
  b.DmixGainT_ = json_tree::readDouble(t, "DmixGainT", 0.0);
  // The fallback is given as the text that would stand in the JSON, although the member itself is
  // a switch.
  b.AutoGainOn_ = json_tree::readOnOff(t, "AutoGainOn", "off");
  b.AutoGainLimiterMaxval_ = json_tree::readDouble(t, "AutoGainLimiterMaxval", -1.0);
  b.AutoGainRelease_ = json_tree::readDouble(t, "AutoGainRelease", 1.0);
  b.AutoGainDistribution_ = json_tree::readDouble(t, "AutoGainDistribution", 50.0);
  b.DownmixGains_ = json_tree::readText(t, "DownmixGains", "Standard");
  // The scan progress travels as a whole number; a fraction reads as "no scan".
  b.DmixScanProgress_ = static_cast<float>(json_tree::readInt(t, "DmixScanProgress", -1));
  *this = std::move(b);
}

}  // namespace io::swagger::server::model
