/*
 * Decides by quality first, then by sample rate and channel count together.
 */
#include "comp/vpm/carrier_capacity.h"

#include <bit>

namespace vimo::codec::v3 {

bool exceeds_carrier_capacity(uint32_t sample_rate, uint32_t layout,
                              vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality) {
  if (quality == VIMO_CODEC_ENCODER_V3_QUALITY_LOW || quality == VIMO_CODEC_ENCODER_V3_QUALITY_MINIMAL) return true;
  // Each set bit is one channel, so 0x3F counts as six.
  const int channel_count = std::popcount(layout & 0x7FFFFFFFu);
  return sample_rate > 48000 && channel_count > 3;
}

}  // namespace vimo::codec::v3
