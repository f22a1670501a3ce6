#include "service/model/loudness_standard.h"

#include "service/json/answer_text.h"
#include "service/json/json_tree.h"
#include "service/tables/loudness_standards.h"

namespace io::swagger::server::model {

std::string LoudnessStandard::toJsonString() const {
  json_tree::Tree t;
  json_tree::putInt(t, "Id", Id_);
  json_tree::putText(t, "Name", Name_);
  json_tree::putDouble(t, "MaxIntegrated", MaxIntegrated_);
  json_tree::putDouble(t, "MinIntegrated", MinIntegrated_);
  json_tree::putDouble(t, "MaxIntegratedDialog", MaxIntegratedDialog_);
  json_tree::putDouble(t, "MaxShortTerm", MaxShortTerm_);
  json_tree::putDouble(t, "MaxTruePeak", MaxTruePeak_);
  return json_tree::write(t);
}

LoudnessStandard LoudnessStandard::of(std::int32_t id, const LoudnessStandardDef& def) {
  LoudnessStandard s;
  s.setId(id);
  s.setName(def.Name);
  s.setMaxIntegrated(def.MaxIntegrated);
  s.setMinIntegrated(def.MinIntegrated);
  s.setMaxIntegratedDialog(def.MaxIntegratedDialog);
  s.setMaxShortTerm(def.MaxShortTerm);
  s.setMaxTruePeak(def.MaxTruePeak);
  return s;
}

LoudnessStandardsList::LoudnessStandardsList() {
  for (const auto& [id, def] : loudnessStandards.get()) List_.push_back(LoudnessStandard::of(id, def));
}

std::string LoudnessStandardsList::toJsonString() const {
  return answer_text().integer("SelectedID", SelectedID_).rawArray("List", modelTexts(List_)).str();
}

}  // namespace io::swagger::server::model
