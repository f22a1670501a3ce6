/*
 * Chooses a worker count from the number of configured encodes, the CPUs and an optional request.
 * The overload taking workers_pay beside explicit CPU counts holds the rules; the others end up
 * there after filling in what their caller left out, from the machine or by counting the encodes
 * of a block's config.
 */
#include "v3denc/core/async/thread_count.h"

#include <algorithm>
#include <thread>

#include "core/thread/cpu_set.h"

namespace vimo::v3denc::v1::encoder::util {

uint64_t hardware_threads() {
  // The standard lets this return 0 when the count is unknown; 1 keeps the minimum taken later
  // from dropping to 0 on that account.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested, uint64_t hardware,
                              uint64_t allowed) {
  return optimal_thread_count(counts, zu_encoder, requested, hardware, allowed, true);
}

uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested, uint64_t hardware,
                              uint64_t allowed, bool workers_pay) {
  // A request is capped by hardware alone, not by allowed: 6 requested with 8 hardware threads and
  // 4 allowed gives 6.
  if (requested != 0) return std::min(hardware, requested);
  if (!workers_pay && zu_encoder == 0 && counts.zu > 0 && hardware != 0 && allowed != 0) return 1;
  const uint64_t cpus = std::min(hardware, allowed);
  uint64_t n = 0;
  if (zu_encoder == 1) {
    // Each Zu encode is run by a whole Zu encoder: one worker per encode.
    n = counts.zu + counts.vimo_codec + counts.headphones;
  } else {
    // Without Zu encodes, 2 codec and 1 headphones encodes ask for 3 workers, which 8 CPUs grant
    // and 2 CPUs cut to 2.
    n = counts.zu > 0 ? cpus : counts.vimo_codec + counts.headphones;
  }
  // Nothing was counted, as for a view without a config: use all the CPUs rather than no worker.
  if (n == 0) n = cpus;
  return std::min(cpus, n);
}

// Passing hardware as allowed too means that no separate CPU limit applies.
uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested, uint64_t hardware) {
  return optimal_thread_count(counts, zu_encoder, requested, hardware, hardware);
}

uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested) {
  return optimal_thread_count(counts, zu_encoder, requested, hardware_threads(), ::vimo::thread::allowed_cpu_count());
}

namespace {

uint64_t this_machines_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested, bool workers_pay) {
  return optimal_thread_count(counts, zu_encoder, requested, hardware_threads(), ::vimo::thread::allowed_cpu_count(),
                              workers_pay);
}

}  // namespace

EncodeCounts count_encodes(vpm::BlockView view) {
  EncodeCounts counts;
  const auto* config = view.config();
  if (config == nullptr) return counts;
  vpm::for_each_zu_v1_encode(*config, {}, [&](const auto&) { return ++counts.zu, true; });
  vpm::for_each_vimo_codec_v3_encode(*config, {}, [&](const auto&) { return ++counts.vimo_codec, true; });
  vpm::for_each_vimo_headphones_v2_encode(*config, {}, [&](const auto&) { return ++counts.headphones, true; });
  return counts;
}

uint64_t optimal_thread_count(vpm::BlockView view, uint32_t zu_encoder, uint64_t requested, bool workers_pay) {
  return this_machines_count(count_encodes(view), zu_encoder, requested, workers_pay);
}

}  // namespace vimo::v3denc::v1::encoder::util
