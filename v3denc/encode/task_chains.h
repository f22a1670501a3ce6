#pragma once
// The waveform coding chains of one Zu encode group: each appends the tasks
// of the group to a plan, connects them and hands back the entry whose
// output carries the group's coded data for the block.

#include <cstdint>

#include "core/std/return_code.h"
#include "v3denc/encode/stream_sources.h"
#include "v3denc/encode/zu/entries.h"
#include "v3denc/task/plan.h"

namespace vimo::v3denc::v1::encode::zu {

// The prediction order at a coding rate: 6 + ceil((r - 48000) * 6 / 48000),
// at most 16: 4 at 32 kHz, 6 at 44.1/48 kHz, 12 at 88.2/96 kHz, 16 above.
uint32_t rate_step_count(double sample_rate);

// What every chain is connected to besides its audio input.
struct ChainLinks {
  EntryPtr input = nullptr;            // the group's audio, in the chain's sample format
  EntryPtr time_range = nullptr;       // at the group's rate
  EntryPtr full_time_range = nullptr;  // the encode's rate; null when the group runs at it
  EntryPtr config = nullptr;           // the plan's configuration producer
  EntryPtr rate_control = nullptr;     // the chains with a bit-rate search only
};

// Integer samples: subblocks, inter-channel prediction, LPC, LDC, collation
// and the waveform PDU. 1 (nothing added) for a rate of 0 or a missing link.
vimo_ReturnCode_t append_lossless_tasks(task::Plan& plan, const algo::zu::Lossless& settings, uint64_t sample_rate,
                                        const ChainLinks& links, EntryPtr& out);

}  // namespace vimo::v3denc::v1::encode::zu
