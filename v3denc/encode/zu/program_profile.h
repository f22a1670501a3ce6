#pragma once
// The decoder profile of a programme, estimated from what its beds and
// object groups cost to decode: each coded stream counts with the rate
// factor of the rate it is coded at; free streams and LFE channels coded by
// an LFE entry count nothing.

#include <cstdint>
#include <unordered_map>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/config/rules.h"
#include "core/std/return_code.h"

namespace vimo::v3denc::v1::encode::zu {

// Rebuilt for each programme estimated, keyed by audio stream index.
struct StreamTables {
  std::unordered_map<uint64_t, uint32_t> coded_rate;  // Hz
  std::unordered_map<uint64_t, bool> free;
  std::unordered_map<uint64_t, bool> lfe_coded;

  void clear() {
    coded_rate.clear();
    free.clear();
    lfe_coded.clear();
  }
};

// A cost in channels at the base rate, or the code that stops the estimate.
struct Cost {
  float value = 0.0F;
  vimo_ReturnCode_t code = VIMO_RC_OK;

  bool ok() const { return code == VIMO_RC_OK; }
};

// The cheapest counted variant of the bed (the binauralised variant left
// out when there are others); 5 for an ambisonic bed; 1 for a stream the
// tables do not cover and for a bed without a counted variant.
Cost bed_cost(uint64_t bed, const vimo_zu_schema_Config_t& config, const StreamTables& tables);
// 1 for an index outside the object groups or an uncovered stream.
Cost object_group_cost(uint64_t group, const vimo_zu_schema_Config_t& config, const StreamTables& tables);
// Profile 0..3; 3 for a programme with an ambisonic bed or a switch group;
// 57 above 96 base-rate channels; 1 for anything uncovered.
vimo::zu::ValueOrCode program_profile(uint64_t program, const vimo_zu_schema_Config_t& config,
                                      const StreamTables& tables);

}  // namespace vimo::v3denc::v1::encode::zu
