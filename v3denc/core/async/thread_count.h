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
// The same with `allowed` = `hardware` (a machine without a CPU set).
uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested, uint64_t hardware);
// With this platform's hardware concurrency and the calling thread's CPU set
// (vimo::thread::allowed_cpu_count).
uint64_t optimal_thread_count(const EncodeCounts& counts, uint32_t zu_encoder, uint64_t requested);

// The encodes of a metadata block counted by kind (none for an empty view).
EncodeCounts count_encodes(vpm::BlockView view);
// The same for the encodes of a metadata block.
uint64_t optimal_thread_count(vpm::BlockView view, uint32_t zu_encoder, uint64_t requested);

}  // namespace vimo::v3denc::v1::encoder::util
