/*
 * Turns the table of loudness standards into JSON answers. The list constructor copies each table
 * entry through LoudnessStandard::of(), so later changes to a list do not reach the table. Writing
 * the list then nests the text of each standard in one outer object.
 */
#include "service/model/loudness_standard.h"

#include "service/json/answer_text.h"
#include "service/json/json_tree.h"
#include "service/tables/loudness_standards.h"

namespace io::swagger::server::model {

std::string LoudnessStandard::toJsonString() const {
  return json_tree::flat_text()
      .integer("Id", Id_)
      .text("Name", Name_)
      .real("MaxIntegrated", MaxIntegrated_)
      .real("MinIntegrated", MinIntegrated_)
      .real("MaxIntegratedDialog", MaxIntegratedDialog_)
      .real("MaxShortTerm", MaxShortTerm_)
      .real("MaxTruePeak", MaxTruePeak_)
      .str();
}

// The id is passed separately because it is the key of the table entry, not taken from the
// definition.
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
  // The list takes over the iteration order of the table; nothing is sorted here.
  for (const auto& [id, def] : loudnessStandards.get()) List_.push_back(LoudnessStandard::of(id, def));
}

std::string LoudnessStandardsList::toJsonString() const {
  return answer_text().integer("SelectedID", SelectedID_).rawArray("List", modelTexts(List_)).str();
}

}  // namespace io::swagger::server::model
