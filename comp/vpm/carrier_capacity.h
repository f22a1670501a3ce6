#pragma once
// Which layouts the VimoCodec carrier can take at a given rate and quality.

#include <cstdint>

#include "comp/vpm/encode.h"

namespace vimo::codec::v3 {

// True when the VimoCodec encoder does not take `layout` (a channel mask;
// bit 31 is never counted) at `sample_rate` and `quality`: above 48000 Hz with
// more than 3 channels, or at quality "Low" or "Minimal" whatever the layout.
// Such content is downmixed to a smaller layout first.
[[nodiscard]] bool exceeds_carrier_capacity(uint32_t sample_rate, uint32_t layout,
                                            vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality);

}  // namespace vimo::codec::v3
