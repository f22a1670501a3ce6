#pragma once
// How many workers an encoder starts.

#include <cstdint>

#include "v3denc/core/vpm/access.h"

namespace vimo::v3denc::v1::encoder::util {

// Encodes of a metadata configuration, counted by kind.
struct EncodeCounts {
  uint64_t zu = 0;          // Zu v1
  uint64_t vimo_codec = 0;  // VimoCodec v3
  uint64_t headphones = 0;  // VimoHeadphones v2
};

// The platform's hardware concurrency; a platform that cannot tell (0)
// counts as one hardware thread, so an encoder still starts one worker.
uint64_t hardware_threads();

// A requested count wins (capped at the hardware); otherwise one worker per
// encode, or one per CPU the process may run on (`allowed`) when Zu encodes
// run as task plans (zu_encoder 0) and there is any; a chosen count is
// never more than `allowed` (more workers than CPUs only take turns, and
// each turn costs a switch and a cold cache), a requested one never more
// than `hardware`; never 0 for a non-zero `hardware` and `allowed`.
uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested, uint64_t hardware,
                              uint64_t allowed);
// The same, for an encode whose latency may leave more workers nothing to
// gain (`workers_pay` false: below four times the least latency, where the
// caller only waits for the workers): the default count of task-plan Zu
// encodes is then one, run on the caller's thread. There a block's jobs
// are short and few run side by side, and handing them to other cores cost
// more than it gave: on two CPUs every count above one encoded slower than
// one (a 30-s stereo excerpt 0.86 times as fast, 7.1.4 0.95 times), and
// on four CPUs a lossless stereo or 7.1.4 bed too (0.6 to 0.8 times). A
// requested count is kept.
uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested, uint64_t hardware,
                              uint64_t allowed, bool workers_pay);
// The same with `allowed` = `hardware` (a machine without a CPU set).
uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested, uint64_t hardware);
// With this platform's hardware concurrency and the calling thread's CPU set
// (vimo::thread::allowed_cpu_count).
uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested);

// The encodes of a metadata block counted by kind (none for an empty view).
EncodeCounts count_encodes(vpm::BlockView view);
// The same for the encodes of a metadata block.
uint64_t optimal_thread_count(vpm::BlockView view, uint32_t zu_encoder, uint64_t requested, bool workers_pay = true);

}  // namespace vimo::v3denc::v1::encoder::util
