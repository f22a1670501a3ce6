/*
 * Quantises gains, vets a caller's metadata and primes the repeat schedules. A gain in dB passes
 * through gain_to_divisor, which turns attenuation into a factor of 1 or more, and
 * gain_factor_to_code then searches the shared table for its code. check_metadata stops at the
 * first failing check, so their order decides which return code is seen.
 */
#include "comp/codec/side_information.h"
#include "core/std/debug_check.h"

#include <cmath>
#include <limits>

namespace vimo::codec::v3 {
namespace {

struct CodeTable {
  double g[241];
  CodeTable() {
    for (uint32_t k = 0; k <= 240; ++k) {
      const double v = std::pow(10.0, k / 200.0);
      // The scale keeps nine decimals for values from 1 up to 10 and eight from 10 on, so k = 1
      // becomes 1.011579454.
      const double scale = std::pow(10.0, 9 - std::floor(std::log10(v)));
      g[k] = std::round(v * scale) / scale;
    }
    // The computed value here is about 1.9953. The four replacements leave the table ascending,
    // which the binary search needs: entry 61 is about 2.018.
    g[60] = 2.0;
    g[120] = 4.0;
    g[180] = 8.0;
    g[240] = 16.0;
  }
};

const CodeTable& table() {
  static const CodeTable t;
  return t;
}

struct Range {
  float low, high;
};
// Indexed by loudness kind, both ends included: kind 3 accepts -1 to 4.
constexpr Range kLoudnessRange[6] = {{-35, -2}, {0, 30}, {-35, -2}, {-1, 4}, {-100, 0}, {-100, 0}};

bool gain_ok(const vimo_codec_v3_metadata_Gain_t& g, Range r) {
  return !g.minus_infinity && std::isfinite(g.value_in_dB) && g.value_in_dB >= r.low && g.value_in_dB <= r.high;
}

}  // namespace

double gain_code_factor(uint32_t code) { return table().g[code <= 240 ? code : 240]; }

std::optional<QuantisedGain> gain_factor_to_code(double factor) {
  // Written as a negated test so that a NaN is refused too.
  if (!(factor >= 1.0 && factor <= 16.0)) return std::nullopt;
  uint32_t low = 0, high = 240;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    // Entries are compared as floats because the factor handed back is a float; feeding that
    // factor in again finds the same code. A factor of 1.0127 exceeds entry 1 (about 1.0116) and
    // gets code 2.
    if (static_cast<float>(table().g[mid]) < factor) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return QuantisedGain{low, static_cast<float>(table().g[low])};
}

float gain_to_divisor(const vimo_codec_v3_metadata_Gain_t& g) {
  // Infinity and the 0 returned at the end both lie outside 1 to 16, so gain_factor_to_code gives
  // no code for them.
  if (g.minus_infinity) return std::numeric_limits<float>::infinity();
  if (g.value_in_dB < 144.0f) return std::pow(10.0f, -g.value_in_dB / 20.0f);
  return 0.0f;
}

vimo_ReturnCode_t check_metadata(const vimo_codec_v3_Metadata_t& m, uint32_t original, uint32_t carrier) {
  for (uint32_t ch = 0; ch < 31; ++ch) {
    const auto& g = m.primary_downmix_gains[ch];
    if (!g.present) continue;
    if (!((original >> ch) & 1u) || !gain_ok(g.gain, {-24, 0})) return VIMO_CODEC_V3_RC_INVALID_PRIMARY_DOWNMIX_GAIN;
  }
  for (uint32_t ch = 0; ch < 31; ++ch) {
    const auto& g = m.secondary_downmix_gains[ch];
    if (!g.present) continue;
    if (!((carrier >> ch) & 1u) || !gain_ok(g.gain, {-24, 0})) return VIMO_CODEC_V3_RC_INVALID_SECONDARY_DOWNMIX_GAIN;
  }
  if (m.room_type.has_value() && static_cast<uint32_t>(m.room_type.value) >= 4)
    return VIMO_FAIL(VIMO_RC_ERROR, "a room type above 3");
  if (m.preset_strength.has_value() && (m.preset_strength.value.preset > 15 || m.preset_strength.value.strength > 15)) {
    return VIMO_FAIL(VIMO_RC_ERROR, "a preset or strength above 15");
  }
  // The block holds six loudness instructions; a larger count is refused.
  if (m.loudness_instruction_count > 6) return VIMO_FAIL(VIMO_RC_ERROR, "more than 6 loudness instructions");
  for (uint64_t i = 0; i < m.loudness_instruction_count; ++i) {
    const auto& l = m.loudness_instructions[i];
    // Must come before the lookup below, which uses the kind as an index.
    if (l.kind < 0 || l.kind > 5) return VIMO_FAIL(VIMO_RC_ERROR, "a loudness kind outside 0 to 5");
    const Range r = kLoudnessRange[l.kind];
    if (!gain_ok(l.value, r)) return VIMO_FAIL(VIMO_RC_ERROR, "a loudness value outside its range");
    if (l.value2.present && !gain_ok(l.value2.gain, r))
      return VIMO_FAIL(VIMO_RC_ERROR, "a second loudness value outside its range");
    if (l.value3.present && !gain_ok(l.value3.gain, r))
      return VIMO_FAIL(VIMO_RC_ERROR, "a third loudness value outside its range");
  }
  return VIMO_RC_OK;
}

void setup_side_information(SideInformation* s, uint32_t rate, uint32_t build_identifier) {
  if (s == nullptr) return;
  // A repeated call with an unchanged version leaves its due position alone, while a change
  // restarts it at -1. The build identifier below follows the same pattern.
  if (!s->encoder_version.has_value || s->version[0] != 3 || s->version[1] != 3 || s->version[2] != 6) {
    s->version[0] = 3, s->version[1] = 3, s->version[2] = 6;
    s->encoder_version = {true, -1, 0};
  }
  if (!s->build_identifier.has_value || s->build != build_identifier) {
    s->build = build_identifier;
    s->build_identifier = {true, -2, 0};
  }
  const int32_t slow = static_cast<int32_t>(rate * 0.9583);
  const int32_t kinds[6] = {5, 4, 0, 1, 2, 3};
  for (int i = 0; i < 6; ++i) {
    LoudnessSlot& slot = s->loudness[i];
    slot = LoudnessSlot{};
    slot.kind = kinds[i];
    slot.interval = kinds[i] == 5 ? static_cast<int32_t>(rate * 0.0833)
                                  : (kinds[i] == 4 ? static_cast<int32_t>(rate * 0.3125) : slow);
  }
  s->loudness_count = 6;
  // Runs after the resets above, which leave an interval of 0, and an item with interval 0 is not
  // sent.
  for (ScheduledItem* item :
       {&s->encoder_version, &s->build_identifier, &s->secondary_gains, &s->room_type, &s->preset_strength}) {
    item->interval = slow;
  }
}

}  // namespace vimo::codec::v3
