#include "comp/zu/decoder/sample_gain.h"

#include <algorithm>

#include "comp/zu/schema/gain_q23.h"

namespace vimo::zu::decoder {

void scale_int_q23(int32_t* samples, uint32_t count, int64_t gain) {
  if (gain == kQ23Unity || samples == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    const __int128 p = static_cast<__int128>(samples[i]) * gain / kQ23Unity;
    samples[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p)));
  }
}

void scale_float_q23(float* samples, uint32_t count, int64_t gain) {
  if (samples == nullptr) return;
  const float f = static_cast<float>(gain) * (1.0F / 8388608.0F);
  // A plain loop: the compiler vectorises it.
  for (uint32_t i = 0; i < count; ++i) samples[i] *= f;
}

void offset_position(vimo_zu_schema_Position_t& position, const vimo_zu_schema_Position_t& offset) {
  position.x = std::max(-1.0F, std::min(1.0F, position.x + offset.x));
  position.y = std::max(-1.0F, std::min(1.0F, position.y + offset.y));
  position.z = std::max(-1.0F, std::min(1.0F, position.z + offset.z));
}

}  // namespace vimo::zu::decoder
