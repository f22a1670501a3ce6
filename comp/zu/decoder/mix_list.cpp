#include "comp/zu/decoder/mix_list.h"

#include "comp/zu/decoder/stream_helpers.h"
#include "comp/zu/mix/sample_gain.h"

namespace vimo::zu {

bool MixList::apply(const MixList& list, streams::details::FloatStreams& a, streams::details::FloatStreams& b) {
  for (const MixEntry& entry : list.entries) {
    if (entry.source == entry.destination) continue;
    auto* source = a.get(entry.source);
    if (source == nullptr) continue;
    auto* destination = a.get(entry.destination);
    if (destination == nullptr) destination = b.get(entry.destination);
    if (destination == nullptr) return false;
    const uint64_t n = source->size();
    if (n != destination->size()) return false;
    const uint64_t bs = source->bit_depth();
    const uint64_t bd = destination->bit_depth();
    if (bs < 1 || bs > 32 || bd < 1 || bd > 32) return false;
    if (n == 0) continue;
    if (source->allocator()->size() < n || destination->allocator()->size() < n) return false;
    const int64_t g = align_gain_q23(entry.gain, static_cast<int32_t>(bd), static_cast<int32_t>(bs));
    mix_in_float_q23(destination->data(), source->data(), n, g);
  }
  return true;
}

}  // namespace vimo::zu
