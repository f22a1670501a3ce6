#pragma once
// Gains in the codec's integral form (centibels) made from document gains.

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/gain.h"

namespace vimo::vpm::v1::model {

// Object, LFE, channel and programme reference gains: muted at or below
// -102.5 dB, otherwise limited to +-102.4 dB, in cB rounded half away from
// zero (1.25 dB gives 13 cB).
vimo_IntegralGain_t to_integral_gain(const vimo_Gain_t& gain);

// Top, primary, secondary and intra-layer downmix gains: limited to +-25.6 dB
// (-30 dB gives -256 cB); muted only when the gain is.
vimo_IntegralGain_t to_integral_downmix_gain(const vimo_Gain_t& gain);

}  // namespace vimo::vpm::v1::model
