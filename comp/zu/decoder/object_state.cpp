#include "comp/zu/decoder/object_state.h"

#include <cmath>
#include <optional>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

namespace {

// Gains interpolate in dB; a mute end repeats the start. Results are rounded
// to 0.1 dB; below -3000 dB they are mute.
struct GainRule {
  using Entry = vimo_zu_schema_ExtGain_t;
  using Value = vimo_IntegralGain_t;
  static Value step_value(const Value& start, const Value& end, int64_t k, int64_t span) {
    if (start.is_mute != 0 || end.is_mute != 0) return start;
    const double a = start.value_in_cB / 10.0;
    const double b = end.value_in_cB / 10.0;
    const double db = a + (b - a) * static_cast<double>(k) / static_cast<double>(span);
    if (db < -3000.0) return {1, 0};
    return {0, static_cast<int32_t>(std::lround(db * 10.0))};
  }
};

template <typename T>
struct TripleRule {
  using Value = T;
  static Value step_value(const Value& start, const Value& end, int64_t k, int64_t span) {
    const float f = static_cast<float>(k) / static_cast<float>(span);
    return {start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f, start.z + (end.z - start.z) * f};
  }
};

// Fills the interpolated runs of one list; `last` is the state's value
// before and after.
template <typename Rule, typename Entry, typename Value>
bool fill(vimo::Vector<Entry>& list, Value& last, bool& has_last) {
  const int64_t n = static_cast<int64_t>(list.count);
  int64_t i = 0;
  while (i < n) {
    if (list.data[i].is_interpolated == 0) {
      ++i;
      continue;
    }
    int64_t e = i;
    while (e < n && list.data[e].is_interpolated != 0) ++e;
    if (e == n) return false;  // no explicit end
    const int64_t s = i - 1;
    Value start{};
    if (s >= 0) {
      start = list.data[s].value;
    } else if (has_last) {
      start = last;
    } else {
      // The first explicit entry of the list, which here is the run's end.
      start = list.data[e].value;
    }
    const Value end = list.data[e].value;
    for (int64_t k = i; k < e; ++k) list.data[k].value = Rule::step_value(start, end, k - s, e - s);
    i = e + 1;
  }
  if (n > 0) {
    last = list.data[n - 1].value;
    has_last = true;
  }
  return true;
}

}  // namespace

vimo_ReturnCode_t ObjectStates::update(vimo_zu_schema_Config_t& config) {
  uint64_t total = 0;
  for (uint64_t g = 0; g < config.data.object_groups.count; ++g)
    total += config.data.object_groups.data[g].objects.count;
  if (total != states_.size()) states_.assign(total, ObjectState{});
  uint64_t i = 0;
  for (uint64_t g = 0; g < config.data.object_groups.count; ++g) {
    vimo_zu_schema_ObjectGroup_t& group = config.data.object_groups.data[g];
    for (uint64_t o = 0; o < group.objects.count; ++o, ++i) {
      vimo_zu_schema_Object_t& object = group.objects.data[o];
      ObjectState& state = states_[i];
      if (!fill<GainRule>(object.gains, state.gain, state.has_gain) ||
          !fill<TripleRule<vimo_zu_schema_Position_t>>(object.positions, state.position, state.has_position) ||
          !fill<TripleRule<vimo_zu_schema_Spread_t>>(object.spreads, state.spread, state.has_spread))
        return VIMO_FAIL(VIMO_RC_ERROR, "interpolated object gain, position or spread without an explicit end");
    }
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder
