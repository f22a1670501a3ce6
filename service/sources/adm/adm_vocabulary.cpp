/*
 * Maps ADM codes and labels to service values through lookup tables. Zone exclusion resolves each
 * label to an index, then clears that bit in the caller's mask.
 */
#include "service/sources/adm/adm_vocabulary.h"

#include <algorithm>

#include "service/tables/adm_speaker_names.h"
#include "service/tables/content_lists.h"

content_kind_id admContentKind(const AdmContentKindCodes& codes) {
  if (codes.dialogue) {
    auto it = dialogueKindToContentKind.find(*codes.dialogue);
    return it != dialogueKindToContentKind.end() ? content_kind_id{it->second} : contentKindDialogue;
  }
  if (codes.nonDialogue) return contentKindMusic;
  if (codes.mixed) return contentKindMixed;
  return contentKindNotDefined;
}

std::optional<int32_t> admZoneIndexOfLabel(std::string_view label) {
  // The table is searched by name, so this walks it entry by entry and the first match wins.
  for (const auto& [zone, name] : *speakerZoneNames)
    if (name == label) return zone;
  return std::nullopt;
}

void applyAdmZoneExclusions(std::span<const std::string> labels, uint32_t& allowedZones, bool& hasExclusions) {
  const size_t count = std::min(labels.size(), kAdmZoneExclusionLabelLimit);
  for (size_t i = 0; i < count; ++i) {
    const std::optional<int32_t> zone = admZoneIndexOfLabel(labels[i]);
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such indices
    // are skipped.
    if (!zone || *zone < 0 || *zone > 31) continue;
    // Zone 3 clears 0x8. Both outputs only accumulate, so the caller sets their starting values.
    allowedZones &= ~(uint32_t{1} << *zone);
    hasExclusions = true;
  }
}
