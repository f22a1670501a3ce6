#pragma once
// Sizing rules of a Zu encode that hold before any audio is seen: the rate
// factor of a sample rate, the standard bit rates, the bit-rate estimate of
// a number of channels at a quality level, and the profile level of a
// weighted channel count. Results that can fail come as a value or a code.

#include <cstdint>
#include <optional>

#include "comp/vpm/encode.h"
#include "core/std/records.h"
#include "core/std/return_code.h"

namespace vimo::zu {

// The encoder's waveform-coding types; the metadata uses the same values.
enum class WaveformCodingType : uint32_t {
  Lossless = 0,
  Transparent = 1,
  Lossy = 2,
  VimoCodec = 3,
};

// None for a value outside the four types (an unsupported encode group).
std::optional<WaveformCodingType> waveform_coding_type_of(vimo_vpm_v1_ZuV1WaveformCodingType_t type);

// Exactly one of the two parts is engaged. value() and code() throw
// std::bad_optional_access for the part that is not (callers test first).
struct ValueOrCode {
  std::optional<uint32_t> value_;
  std::optional<vimo_ReturnCode_t> code_;

  static ValueOrCode of_value(uint32_t v) { return {v, std::nullopt}; }
  static ValueOrCode of_code(vimo_ReturnCode_t c) { return {std::nullopt, c}; }
  bool has_value() const { return value_.has_value(); }
  uint32_t value() const { return value_.value(); }
  vimo_ReturnCode_t code() const { return code_.value(); }
};

uint32_t optional_or(const vimo::Optional<uint32_t>& value, uint32_t fallback);

// 0.5 for 16000, 22050 and 24000 Hz; 1 for 32000 to 48000 Hz; 2, 4 and 8 for
// the double, fourfold and eightfold rates; none for any other rate.
std::optional<float> sample_rate_factor(uint32_t sample_rate);

// The rate factor at which sample-rate scalable coding can split a block:
// 1, 2 or 4 when the block length is a multiple of 1024 at the base rates,
// of 2048 at the double or of 4096 at the quadruple rates; 0 otherwise
// (also without a block length).
uint32_t sasc_factor(std::optional<uint64_t> block_length, uint32_t sample_rate);

// The first of the 57 standard rates (kbit/s) that, with 1 % tolerance, is
// at least the request; VIMO_RC_ERROR above 24576 × 1.01.
ValueOrCode standard_bit_rate(uint32_t kbps);

// kbit/s that `channels` channels need at a quality level: 0 for the levels
// and types without a per-channel rate; 146 for a rate without a factor.
ValueOrCode estimate_bit_rate(uint32_t channels, uint32_t sample_rate, WaveformCodingType type,
                              vimo_vpm_v1_ZuV1QualityLevel_t quality);

// The profile level 0..3 of a weighted channel count; 57 above 96. Level 0
// (at most 4) only when `no_level0` is off.
ValueOrCode profile_level(float weighted_channels, bool no_level0);

}  // namespace vimo::zu
