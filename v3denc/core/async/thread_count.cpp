#include "v3denc/core/async/thread_count.h"

#include <algorithm>
#include <thread>

namespace vimo::v3denc::v1::encoder::util {

uint64_t hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested, uint64_t hardware) {
  if (requested != 0) return std::min(hardware, requested);
  uint64_t n = 0;
  if (zu_encoder == 1) {
    // Each Zu encode is run by a whole Zu encoder: one worker per encode.
    n = counts.zu + counts.vimo_codec + counts.headphones;
  } else {
    n = counts.zu > 0 ? hardware : counts.vimo_codec + counts.headphones;
  }
  if (n == 0) n = hardware;
  return std::min(hardware, n);
}

uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested) {
  return optimal_thread_count(counts, zu_encoder, requested, hardware_threads());
}

EncodeCounts count_encodes(vpm::BlockView view) {
  EncodeCounts counts;
  const auto* config = view.config();
  if (config == nullptr) return counts;
  vpm::for_each_zu_v1_encode(*config, {}, [&](const auto&) { return ++counts.zu, true; });
  vpm::for_each_vimo_codec_v3_encode(*config, {}, [&](const auto&) { return ++counts.vimo_codec, true; });
  vpm::for_each_vimo_headphones_v2_encode(*config, {}, [&](const auto&) { return ++counts.headphones, true; });
  return counts;
}

uint64_t optimal_thread_count(vpm::BlockView view, uint32_t zu_encoder, uint64_t requested) {
  return optimal_thread_count(count_encodes(view), zu_encoder, requested);
}

}  // namespace vimo::v3denc::v1::encoder::util
