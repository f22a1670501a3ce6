/*
 * Turns floating-point positions and spreads into integers and back, and holds the small
 * arithmetic and validity rules that go with them. Both position directions share the scale 127 or
 * 32767, picked by the same resolution flag, so they must be changed together. The functions keep
 * no state.
 */
#include "comp/base/zu/quantize.h"

#include <algorithm>
#include <cmath>

namespace vimo::zu::schema {

int32_t quantize_symmetric(float value, float range, uint32_t bits) {
  // Has to come before the shift below, where bits - 1 would wrap around for 0.
  if (bits == 0) return 0;
  // 8 bits give 127 and 32 bits give 2147483647. Wider requests are cut to 32, so the result fits
  // the int32_t that is returned.
  const int64_t d = (int64_t{1} << (std::min(bits, 32u) - 1)) - 1;
  double x = static_cast<double>(value) / static_cast<double>(range);
  // 0 / 0 gives NaN, which std::clamp would let through and which has no defined conversion to an
  // integer.
  if (std::isnan(x)) x = 0.0;
  x = std::clamp(x, -1.0, 1.0);
  // std::round rounds halves away from zero.
  const int64_t q = static_cast<int64_t>(std::round(static_cast<double>(d) * x));
  return static_cast<int32_t>(std::clamp(q, -d, d));
}

QuantizedPosition quantize_position(const vimo_zu_schema_Position_t& position, uint32_t high_resolution) {
  const uint32_t bits = 8 + 8 * (high_resolution ? 1 : 0);
  return {quantize_symmetric(position.x, 1.0f, bits), quantize_symmetric(position.y, 1.0f, bits),
          quantize_symmetric(position.z, 1.0f, bits)};
}

vimo_zu_schema_Position_t dequantize_position(const QuantizedPosition& position, uint32_t high_resolution) {
  // Must equal D of quantize_symmetric for 16 and 8 bits, so that 127 maps back to exactly 1.0.
  const double d = high_resolution ? 32767.0 : 127.0;
  return {static_cast<float>(position.x / d), static_cast<float>(position.y / d), static_cast<float>(position.z / d)};
}

uint32_t quantize_spread_axis(float value) {
  double v = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
  return static_cast<uint32_t>(std::round(v * 255.0));
}

std::optional<int32_t> gain_delta(const vimo_IntegralGain_t& a, const vimo_IntegralGain_t& b) {
  const bool a_mute = a.is_mute != 0;
  const bool b_mute = b.is_mute != 0;
  if (a_mute != b_mute) return std::nullopt;
  if (a_mute) return 0;
  return a.value_in_cB - b.value_in_cB;
}

vimo_IntegralGain_t gain_add_delta(const vimo_IntegralGain_t& gain, int32_t delta) {
  // A muted gain keeps its stored value, and the delta is dropped.
  if (gain.is_mute) return gain;
  return {gain.is_mute, gain.value_in_cB + delta};
}

QuantizedPosition position_delta(const QuantizedPosition& a, const QuantizedPosition& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

QuantizedPosition position_sum(const QuantizedPosition& position, const QuantizedPosition& delta) {
  return {position.x + delta.x, position.y + delta.y, position.z + delta.z};
}

bool positions_equal(const QuantizedPosition& a, const QuantizedPosition& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool positions_differ(const QuantizedPosition& a, const QuantizedPosition& b) { return !positions_equal(a, b); }

bool position_less(const QuantizedPosition& a, const QuantizedPosition& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

int64_t signed_max(uint32_t n) {
  if (n == 0) return 0;
  // A shift by 63 would not fit int64_t, so the full width is answered apart.
  if (n >= 64) return INT64_MAX;
  return (int64_t{1} << (n - 1)) - 1;
}

int64_t signed_min(uint32_t n) {
  if (n == 0) return 0;
  if (n >= 64) return INT64_MIN;
  return -(int64_t{1} << (n - 1));
}

bool optional_index_equals(const vimo::Optional<uint64_t>& a, const vimo::Optional<uint32_t>& b) {
  // Two absent indexes are equal whatever their value fields hold; one absent and one present are
  // not.
  if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
  // The 32-bit side is widened, so 2^32 + 3 does not equal 3.
  return a.value == b.value;
}

uint32_t intra_layer_gain_count(vimo_channel_Id_t id) {
  switch (static_cast<int>(id)) {
    case 4:
    case 5:
    case 26:
    case 27:
      return 2;
    case 6:
    case 7:
    case 8:
    case 15:
    case 16:
    case 17:
      return 1;
    default:
      return 0;
  }
}

bool is_downmix_level_kind(uint32_t kind) { return kind == 0 || kind == 4 || kind == 5 || kind == 6 || kind == 8; }

bool is_valid_downmix_data_set(const vimo_zu_user_LoudnessDataSet_t& set) {
  // These are the kinds below 9 that is_downmix_level_kind rejects; the two lists must stay
  // complementary. A set without levels is valid.
  for (uint32_t kind : {1u, 2u, 3u, 7u}) {
    if (set.levels[kind].has_value()) return false;
  }
  return true;
}

}  // namespace vimo::zu::schema
