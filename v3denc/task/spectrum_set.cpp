/*
 * Fills a slot for each set mask bit up to 30 with a pooled, zeroed buffer, and records the mask
 * only once those steps succeed.
 */
#include "v3denc/task/spectrum_set.h"

#include <bit>

namespace vimo::v3denc::v1::task {

vimo_ReturnCode_t SpectrumSet::set_up(uint32_t channel_mask, const memory::Manager& manager) {
  slots_.set_manager(manager);
  if (pool_.create(manager, 0) != 0) return VIMO_RC_ERROR;
  // Mask 0b1010 has bit width 4, giving slots 0 to 3.
  if (!slots_.resize(static_cast<uint64_t>(std::bit_width(channel_mask)))) return VIMO_RC_ERROR;
  for (uint32_t bit = 0; bit <= 30; ++bit) {
    if ((channel_mask & (1U << bit)) == 0) continue;
    if (!slots_.get_or_create(bit, pool_, Spectrum{}).valid) return VIMO_RC_ERROR;
  }
  mask_ = channel_mask;
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::task
