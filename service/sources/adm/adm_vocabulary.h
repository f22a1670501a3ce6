#pragma once

// How the ADM reader turns the vocabulary of an ADM file into the service's:
// the content kind of an audio content and the zones that a block format's
// zone-exclusion labels remove.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "service/tables/content_lists.h"

// The ADM content-kind codes an audio content carries (each may be absent).
struct AdmContentKindCodes {
  std::optional<int32_t> dialogue;     // dialogueContentKind
  std::optional<int32_t> nonDialogue;  // nonDialogueContentKind
  std::optional<int32_t> mixed;        // mixedContentKind
};

// The service's content kind of an audio content.
// A dialogue code decides alone: its mapped kind, or 1 "Dialogue" for a code
// the table lacks. Otherwise any non-dialogue code gives 2 "Music" (effects
// too: the service has no kind of its own for them), any mixed code 5
// "Mixed", and no code 0 "Not defined".
content_kind_id admContentKind(const AdmContentKindCodes& codes);

// The zone index (0 to 15, the bit of the zone in an allowed-zone mask) of a
// zone label; exact, case-sensitive match. Nothing for an unknown label.
std::optional<int32_t> admZoneIndexOfLabel(std::string_view label);

// Only this many zone-exclusion labels of one block format are looked at.
inline constexpr size_t kAdmZoneExclusionLabelLimit = 100;

// Clears the bit of each known label among the first 100 in allowedZones and
// sets hasExclusions when at least one label was known; unknown labels change
// nothing.
void applyAdmZoneExclusions(std::span<const std::string> labels, uint32_t& allowedZones, bool& hasExclusions);
