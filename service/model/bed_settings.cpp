#include "service/model/bed_settings.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"
#include "service/tables/enc_param_descriptors.h"

namespace io::swagger::server::model {

namespace {

// Ids of the bed-parameter descriptors whose defaults a new bed starts from.
constexpr std::int32_t kBacksModeId = 0;
constexpr std::int32_t kTopMidDmixModeId = 1;
constexpr std::int32_t kWideDmixFrontAmountId = 2;

std::optional<backs_mode> backsModeOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (text == "Discard Backs") return backsModeDiscardBacks;
  if (text == "downmix") return backsModeDownmix;
  if (text == "Discard Surrounds") return backsModeDiscardSurrounds;
  return backsModeKeepAll;
}

}  // namespace

void BedSettings::setBacks_Mode(std::string v) {
  Backs_Mode_ = std::move(v);
  BacksMode_ = backsModeOf(Backs_Mode_);
}

void BedSettings::setTopMidDmixMode(std::string v) {
  TopMidDmixMode_ = std::move(v);
  TopRouting_ = TopMidDmixMode_ == "to Center Top" ? topMidDmixToCenterTop : topMidDmixToHeights;
}

BedSettings::BedSettings() {
  const auto& table = encParamDescrTable.get();
  if (auto it = table.find(kBacksModeId); it != table.end()) setBacks_Mode(it->second.getValDefault());
  if (auto it = table.find(kTopMidDmixModeId); it != table.end()) setTopMidDmixMode(it->second.getValDefault());
  if (auto it = table.find(kWideDmixFrontAmountId); it != table.end()) {
    WideDmixFrontAmount_ = it->second.getValNumberDefault();
  }
}

std::vector<Enc_param_descr> BedSettings::getParamDescriptors() {
  std::vector<Enc_param_descr> out;
  for (const auto& [id, descr] : encParamDescrTable.get()) out.push_back(descr);
  return out;
}

std::string BedSettings::toJsonString() const {
  return json_tree::flat_text()
      .text("Backs_Mode", Backs_Mode_)
      .text("TopMidDmixMode", TopMidDmixMode_)
      .real("WideDmixFrontAmount", WideDmixFrontAmount_)
      .integer("RenderingLayout", layoutNumber(RenderingLayout_))
      .real("DmixGainL", DmixGainL_)
      .real("DmixGainH", DmixGainH_)
      .real("DmixGainT", DmixGainT_)
      .onOff("AutoGainOn", AutoGainOn_)
      .real("AutoGainLimiterMaxval", AutoGainLimiterMaxval_)
      .real("AutoGainRelease", AutoGainRelease_)
      .real("AutoGainDistribution", AutoGainDistribution_)
      .text("DownmixGains", DownmixGains_)
      .single("DmixScanProgress", DmixScanProgress_)
      .str();
}

void BedSettings::fromJsonString(const std::string& json) {
  typed_reader r(json);
  BedSettings b(*this);
  b.setBacks_Mode(r.text("Backs_Mode", ""));
  b.setTopMidDmixMode(r.text("TopMidDmixMode", ""));
  b.WideDmixFrontAmount_ = r.real("WideDmixFrontAmount", 0.0);
  b.RenderingLayout_ = LayoutId{r.integer("RenderingLayout", 0)};
  b.DmixGainL_ = r.real("DmixGainL", 0.0);
  b.DmixGainH_ = r.real("DmixGainH", 0.0);
  b.DmixGainT_ = r.real("DmixGainT", 0.0);
  b.AutoGainOn_ = r.onOff("AutoGainOn", "off");
  b.AutoGainLimiterMaxval_ = r.real("AutoGainLimiterMaxval", -1.0);
  b.AutoGainRelease_ = r.real("AutoGainRelease", 1.0);
  b.AutoGainDistribution_ = r.real("AutoGainDistribution", 50.0);
  b.DownmixGains_ = r.text("DownmixGains", "Standard");
  // The scan progress travels as a whole number; a fraction reads as "no scan".
  b.DmixScanProgress_ = static_cast<float>(r.integer("DmixScanProgress", -1));
  // A body holding none of the bed's members would put every default in.
  r.requireAnyPresent();
  *this = std::move(b);
}

}  // namespace io::swagger::server::model
