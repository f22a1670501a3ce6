#pragma once
// Value rules shared by every writer and reader of the Zu configuration:
// position and spread quantisation, gain and position differences, field
// limits, and the downmix rules of channels and loudness data sets.

#include <cstdint>
#include <optional>

#include "comp/base/zu/schema_types.h"

namespace vimo::zu::schema {

struct QuantizedPosition {
  int32_t x;
  int32_t y;
  int32_t z;
};

// Saturating symmetric quantiser: D = 2^(bits-1) - 1, value/range limited to
// [-1, 1], scaled by D, rounded half away from zero. `bits` is 1..32.
int32_t quantize_symmetric(float value, float range, uint32_t bits);

// 8 bits per axis at resolution 0, 16 at resolution 1.
QuantizedPosition quantize_position(const vimo_zu_schema_Position_t& position, uint32_t high_resolution);
vimo_zu_schema_Position_t dequantize_position(const QuantizedPosition& position, uint32_t high_resolution);

// Spread axis limited to [0, 1], times 255, rounded half away from zero.
uint32_t quantize_spread_axis(float value);

// Empty when exactly one of the two is muted; 0 when both are.
[[nodiscard]] std::optional<int32_t> gain_delta(const vimo_IntegralGain_t& a, const vimo_IntegralGain_t& b);
vimo_IntegralGain_t gain_add_delta(const vimo_IntegralGain_t& gain, int32_t delta);

QuantizedPosition position_delta(const QuantizedPosition& a, const QuantizedPosition& b);
QuantizedPosition position_sum(const QuantizedPosition& position, const QuantizedPosition& delta);
[[nodiscard]] bool positions_equal(const QuantizedPosition& a, const QuantizedPosition& b);
bool positions_differ(const QuantizedPosition& a, const QuantizedPosition& b);
[[nodiscard]] bool position_less(const QuantizedPosition& a, const QuantizedPosition& b);

// Limits of an n-bit signed field, n = 1..64; both 0 for n = 0.
int64_t signed_max(uint32_t n);
int64_t signed_min(uint32_t n);

[[nodiscard]] bool optional_index_equals(const vimo::Optional<uint64_t>& a, const vimo::Optional<uint32_t>& b);

// How many intra-layer gains a channel's downmix holds (0, 1 or 2).
uint32_t intra_layer_gain_count(vimo_channel_Id_t id);

// Loudness level kinds a downmix data set may carry: 0, 4, 5, 6 and 8.
[[nodiscard]] bool is_downmix_level_kind(uint32_t kind);
bool is_valid_downmix_data_set(const vimo_zu_user_LoudnessDataSet_t& set);

}  // namespace vimo::zu::schema
