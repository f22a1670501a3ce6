/*
 * Turns centibel gains into linear factors and finds the gain with which a program, or one element
 * of a switch group, refers to a bed or an object group. Both public lookups share one template,
 * which checks the indices of the location on the way to a reference list and then searches that
 * list. The gains found for a group and its bed can then be combined into one relative factor. A
 * separate helper derives a delay in samples from the sample rate and the length of its highpass
 * kernel.
 */
#include "comp/zu/poc/program_gains.h"

#include <cmath>

#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/schema/gain_forms.h"
#include "comp/zu/transient/highpass_coefficients.h"

namespace vimo::zu {

namespace {

uint64_t linear(int32_t is_mute, int32_t centibels) {
  const vimo_IntegralGain_t gain{static_cast<vimo_bool_t>(is_mute), centibels};
  const int64_t q23 = gain_to_linear_q23(gain);
  // A negative result becomes 0, because the cast to unsigned would turn it into a huge gain.
  return q23 < 0 ? 0 : static_cast<uint64_t>(q23);
}

template <typename Reference>
std::optional<vimo_IntegralGain_t> find_gain(const vimo::Vector<Reference>& list, uint64_t index) {
  // If an index is listed twice, the first entry wins.
  for (const Reference& r : list) {
    if (r.ref_idx == index) return r.gain;
  }
  return std::nullopt;
}

template <bool kBeds>
std::optional<vimo_IntegralGain_t> reference_gain(const ProgramLocation& location, uint64_t index,
                                                  const vimo_zu_schema_Config_t& config) {
  if (!location.found) return vimo_IntegralGain_t{0, 0};
  // An element has its own reference lists; a miss there does not fall back to the lists of a
  // program.
  if (location.is_element) {
    if (location.switch_group >= config.data.switch_groups.count) return std::nullopt;
    const auto& elements = config.data.switch_groups.data[location.switch_group].elements;
    if (location.element >= elements.count) return std::nullopt;
    const auto& element = elements.data[location.element];
    if constexpr (kBeds) {
      return find_gain(element.beds, index);
    } else {
      return find_gain(element.object_groups, index);
    }
  }
  if (location.program >= config.data.programs.count) return std::nullopt;
  const auto& program = config.data.programs.data[location.program];
  if constexpr (kBeds) {
    return find_gain(program.beds, index);
  } else {
    return find_gain(program.object_groups, index);
  }
}

}  // namespace

const uint64_t& static_gain_m3dB() {
  // Converted on the first call and then kept, so the returned reference stays valid; -30 cB is -3
  // dB.
  static const uint64_t value = linear(0, -30);
  return value;
}
const uint64_t& static_gain_m4_5dB() {
  static const uint64_t value = linear(0, -45);
  return value;
}
const uint64_t& static_gain_m6dB() {
  static const uint64_t value = linear(0, -60);
  return value;
}
const uint64_t& static_gain_mute() {
  static const uint64_t value = linear(1, 0);
  return value;
}
const uint64_t& static_gain_0dB() {
  static const uint64_t value = linear(0, 0);
  return value;
}

std::optional<vimo_IntegralGain_t> reference_gain_of_bed(const ProgramLocation& location, uint64_t bed,
                                                         const vimo_zu_schema_Config_t& config) {
  return reference_gain<true>(location, bed, config);
}

std::optional<vimo_IntegralGain_t> reference_gain_of_object_group(const ProgramLocation& location, uint64_t group,
                                                                  const vimo_zu_schema_Config_t& config) {
  return reference_gain<false>(location, group, config);
}

float group_gain_relative_to_bed(const vimo_IntegralGain_t& group, const vimo_IntegralGain_t& bed) {
  vimo_IntegralGain_t relative{0, 0};
  if (group.is_mute != 0 || bed.is_mute != 0) {
    relative.is_mute = 1;
  } else {
    // A difference in centibels is a ratio of linear gains: -50 cB for the group and -20 cB for
    // the bed leave -30 cB, a factor of about 0.708.
    relative.value_in_cB = group.value_in_cB - bed.value_in_cB;
  }
  return gain_to_linear_float(relative);
}

namespace pcc {

std::optional<uint64_t> processing_delay(uint32_t sample_rate) {
  const auto taps = transient::detector::highpass_coefficients.find(sample_rate);
  if (!taps) return std::nullopt;
  // At 44100 Hz the product is 352.8 and rounds to 353; at 48000 Hz it is exactly 384.
  const double lead = std::round(static_cast<double>(sample_rate) * 384.0 / 48000.0);
  return static_cast<uint64_t>(lead) + taps->size() / 2 + 1;
}

}  // namespace pcc

}  // namespace vimo::zu
