/*
 * Holds spectra by channel id and mixes one set into another by the entries of a Downmix, after
 * set_up has created the buffers.
 */
#include "comp/zu/pcc/spectrum_set.h"

#include <bit>

#include "comp/zu/pcc/downmix.h"
#include "core/std/debug_check.h"

namespace vimo::zu::pcc {

vimo_ReturnCode_t SpectrumSet::set_up(uint32_t channel_mask, const memory::Manager& manager) {
  slots_.set_manager(manager);
  // The mask stays 0 until every buffer exists, so a set whose setup failed does not claim
  // channels it may lack.
  mask_ = 0;
  if (pool_.create(manager, 0) != 0) return VIMO_FAIL(VIMO_RC_ERROR, "no memory pool");
  // Slots are indexed by channel id, so the highest set bit decides the size: 0b1010 needs 4
  // slots, of which 0 and 2 stay empty.
  if (!slots_.resize(static_cast<uint64_t>(std::bit_width(channel_mask))))
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the slots");
  for (uint32_t bit = 0; bit <= 30; ++bit) {
    if ((channel_mask & (1U << bit)) == 0) continue;
    if (!slots_.get_or_create(bit, pool_, Spectrum{}).valid)
      return VIMO_FAIL(VIMO_RC_ERROR, "no memory for a spectrum");
  }
  mask_ = channel_mask;
  return VIMO_RC_OK;
}

void SpectrumSet::clear() {
  for (uint64_t i = 0; i < slots_.size(); ++i) {
    if (Spectrum* s = slots_.at(i)) s->fill({0.0F, 0.0F});
  }
}

bool SpectrumSet::mix_from(const SpectrumSet& source, const Downmix& mix, uint64_t first, uint64_t end) {
  if (end < first || end > kBins) return false;
  if (mix.target_mask != mask_ || mix.source_mask != source.mask_) return false;
  // All entries are checked before the first is mixed, so a refusal cannot leave a half-mixed
  // target.
  for (uint64_t i = 0; i < mix.count; ++i) {
    if (source.find(mix.entries[i].source) == nullptr || find(mix.entries[i].target) == nullptr) return false;
  }
  for (uint64_t i = 0; i < mix.count; ++i) {
    const auto& e = mix.entries[i];
    // Real and imaginary parts are scaled alike: treat the bins as 2n floats
    // so the loop vectorises.
    const float* in = reinterpret_cast<const float*>(source.find(e.source)->data() + first);
    float* out = reinterpret_cast<float*>(find(e.target)->data() + first);
    const uint64_t n = 2 * (end - first);
    const float g = e.gain;
    // Adds to what is there, so sources sharing a target sum up; clear the set first when a fresh
    // mix is wanted.
    for (uint64_t j = 0; j < n; ++j) out[j] += g * in[j];
  }
  return true;
}

}  // namespace vimo::zu::pcc
