#pragma once
// Decoder profiles: per profile the highest sample rate rendered, the
// decoding budget, the output layouts each kind of device may produce and a
// few capability flags.

#include <cstdint>
#include <optional>

#include "comp/zu/decoder/static_parameters.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1::planner {

using LayoutRule = bool (*)(uint32_t mask);

struct ProfileRecord {
  uint32_t profile = 0;
  LayoutRule layout_rule = nullptr;  // the output-layout rule for the target device
  uint32_t max_sample_rate = 0;
  uint32_t stream_budget = 0;  // cost units of the decoding budget
  uint8_t flag_a = 0;
  uint8_t binaural_admitted = 0;
  uint8_t flag_c = 0;
  uint8_t objects_admitted = 0;
  uint8_t has_extra = 0;
  uint32_t extra[2] = {0, 0};
};

// The profile of the settings (the requested one, else the supported one)
// with the layout rule of the target device. 1 without a supported profile
// or for a profile beyond the table, 108 above the supported profile, 91 for
// an unknown device; `out` is unchanged on failure.
vimo_ReturnCode_t lookup_profile(const StaticParameters& settings, ProfileRecord& out);
vimo_ReturnCode_t lookup_profile(const StaticParameters& settings, std::optional<uint32_t> supported,
                                 ProfileRecord& out);

// The decoding budget of a profile (4, 32, 48, 96); none beyond the table.
std::optional<uint32_t> stream_budget(uint32_t profile);

}  // namespace vimo::zu::decoder::v1::planner
