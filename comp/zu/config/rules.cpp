/*
 * Computes encode sizing values by table lookup, thresholds and one float formula. The sample-rate
 * factor is the shared base: block splitting uses it as an integer, the bit-rate estimate as a
 * float multiplier. The functions keep no state, and unusable input comes back as an empty
 * optional, a zero or a return code, depending on the function.
 */
#include "comp/zu/config/rules.h"

#include <array>

namespace vimo::zu {

// The range is checked before the cast because the enum has a fixed underlying type and would hold
// an unknown number without complaint. A new enumerator needs the bound 3 raised.
std::optional<WaveformCodingType> waveform_coding_type_of(vimo_vpm_v1_ZuV1WaveformCodingType_t type) {
  const auto value = static_cast<int32_t>(type);
  if (value < 0 || value > 3) return std::nullopt;
  return static_cast<WaveformCodingType>(value);
}

// The flag decides, not the number: an engaged 0 is returned as 0, not replaced by the fallback.
uint32_t optional_or(const vimo::Optional<uint32_t>& value, uint32_t fallback) {
  return value.has_value() ? value.value : fallback;
}

std::optional<float> sample_rate_factor(uint32_t sample_rate) {
  switch (sample_rate) {
    case 16000:
    case 22050:
    case 24000:
      return 0.5F;
    case 32000:
    case 44100:
    case 48000:
      return 1.0F;
    case 88200:
    case 96000:
      return 2.0F;
    case 176400:
    case 192000:
      return 4.0F;
    case 352800:
    case 384000:
      return 8.0F;
    default:
      return std::nullopt;
  }
}

uint32_t sasc_factor(std::optional<uint64_t> block_length, uint32_t sample_rate) {
  const auto factor = sample_rate_factor(sample_rate);
  // Factor 0.5 must leave here, since it would truncate to 0 below and make the modulus a division
  // by zero.
  if (!block_length || !factor || *factor < 1.0F) return 0;
  const auto f = static_cast<uint32_t>(*factor);
  if (f > 4) return 0;
  // 2048 at 96 kHz has f = 2 and modulus 2048, giving 2; 1024 at 88.2 kHz leaves a remainder,
  // giving 0. A block length of 0 divides evenly and gives f.
  return *block_length % (uint64_t{1024} * f) == 0 ? f : 0;
}

ValueOrCode standard_bit_rate(uint32_t kbps) {
  // The first match wins, so the rates must stay in ascending order.
  static constexpr std::array<uint32_t, 57> kRates = {
      48,   64,    80,    96,    128,   160,   192,   256,   320,   384,   448,   512,  576,  640,  704,
      768,  832,   896,   960,   1024,  1152,  1280,  1408,  1536,  1664,  1792,  1920, 2048, 2176, 2304,
      2560, 2816,  3072,  3328,  3584,  3840,  4096,  4352,  4608,  4864,  5120,  5632, 6144, 7168, 8192,
      9216, 10240, 11264, 12288, 13312, 14336, 15360, 16384, 18432, 20480, 22528, 24576};
  const auto requested = static_cast<float>(kbps);
  for (uint32_t rate : kRates) {
    // The result may lie slightly below the request: 1024 × 1.01 = 1034.24 accepts 1034, while
    // 1035 moves on to 1152.
    if (static_cast<float>(rate) * 1.01F >= requested) return ValueOrCode::of_value(rate);
  }
  return ValueOrCode::of_code(VIMO_RC_ERROR);
}

ValueOrCode estimate_bit_rate(uint32_t channels, uint32_t sample_rate, WaveformCodingType type,
                              vimo_vpm_v1_ZuV1QualityLevel_t quality) {
  const auto factor = sample_rate_factor(sample_rate);
  if (!factor) return ValueOrCode::of_code(VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  const auto n = static_cast<float>(channels);
  float channel_factor = (93.0F - n) / 92.0F;
  // The floor is reached at 24 channels (69 / 92). Without it the factor would turn negative above
  // 93 channels and the final unsigned cast would be undefined.
  if (channel_factor < 0.75F) channel_factor = 0.75F;
  float per_channel = 0.0F;
  const bool transparent = type == WaveformCodingType::Transparent;
  const bool lossy = type == WaveformCodingType::Lossy;
  if (transparent || lossy) {
    switch (quality) {
      case VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW:
        per_channel = transparent ? 180.0F : 64.0F;
        break;
      case VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM:
        per_channel = transparent ? 256.0F : 96.0F;
        break;
      case VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_HIGH:
        per_channel = transparent ? 320.0F : 128.0F;
        break;
      default:
        break;
    }
  }
  const float kbps = n * channel_factor * *factor * per_channel;
  // The fraction is cut, not rounded: 2 × 91/92 × 1 × 96 = 189.9 becomes 189.
  return ValueOrCode::of_value(static_cast<uint32_t>(kbps));
}

// Upper bounds are inclusive, so 32 is level 1 and 32.5 level 2. With no_level0 set, small counts
// fall through to level 1.
ValueOrCode profile_level(float weighted_channels, bool no_level0) {
  const float x = weighted_channels;
  if (x <= 4.0F && !no_level0) return ValueOrCode::of_value(0);
  if (x <= 32.0F) return ValueOrCode::of_value(1);
  if (x <= 48.0F) return ValueOrCode::of_value(2);
  if (x <= 96.0F) return ValueOrCode::of_value(3);
  return ValueOrCode::of_code(VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_INVALID);
}

}  // namespace vimo::zu
