#pragma once
// In which programme of a Zu configuration a bed is presented together with
// a set of object groups: directly, or as one element of a switch group.
// The default programme is asked first, then every programme in order.

#include <cstdint>
#include <optional>
#include <span>

#include "comp/base/zu/schema_types.h"

namespace vimo::v3denc::v1::encode::zu {

struct PresentingProgram {
  uint64_t program = 0;
  bool via_switch_group = false;
  uint64_t switch_group = 0;  // both 0 unless via_switch_group
  uint64_t element = 0;

  friend bool operator==(const PresentingProgram&, const PresentingProgram&) = default;
};

enum class ProgramSearch { kHit, kMiss, kInvalid };

// Searches programme `program` (which must exist); `hit` is written on a
// hit. kInvalid for a switch-group index outside the configuration.
ProgramSearch search_program(uint64_t program, uint64_t bed, std::span<const uint64_t> object_groups,
                             const vimo_zu_schema_Config_t& config, PresentingProgram& hit);

// None when no programme presents them, and none for a default programme
// or a switch-group index outside the configuration. An empty object-group
// list asks for the bed alone.
std::optional<PresentingProgram> find_presenting_program(uint64_t bed, std::span<const uint64_t> object_groups,
                                                         const vimo_zu_schema_Config_t& config);

}  // namespace vimo::v3denc::v1::encode::zu
