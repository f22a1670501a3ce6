#pragma once
// The waveform coding chains of one Zu encode group: each appends the tasks
// of the group to a plan, connects them and hands back the entry whose
// output carries the group's coded data for the block.

#include <cstdint>
#include <memory>

#include "comp/vpm/encode.h"
#include "core/std/return_code.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/encode/stream_sources.h"
#include "v3denc/task/plan.h"
#include "v3denc/task/zu/entries.h"

namespace vimo::zu::encoder::trace {
struct Store;
}

namespace vimo::v3denc::v1::task {
class Interface;
}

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

// What the bit-rate search of a chain reports to: the trace store of the
// profiler (null when profiling is off), the encoder's messages and the
// encode's id.
struct SearchLinks {
  ::vimo::zu::encoder::trace::Store* trace = nullptr;
  std::shared_ptr<msg::Receiver::Connection> receiver;
  uint64_t encode_id = 0;
};

// Integer samples: subblocks, inter-channel prediction, LPC, LDC, collation
// and the waveform PDU. 1 (nothing added) for a rate of 0 or a missing link.
vimo_ReturnCode_t append_lossless_tasks(task::Plan& plan, const algo::zu::Lossless& settings, uint64_t sample_rate,
                                        const ChainLinks& links, EntryPtr& out);

// Float samples coded to a quality the bit-rate search sets per block:
// subblocks, pair rotation, LPC, scale factors at `bit_depth` (16 or 24),
// noise-shaped residuals, LDC, collation, the waveform PDU, and the search
// around them. 1 (nothing added) for a rate of 0 or a missing link.
vimo_ReturnCode_t append_transparent_tasks(task::Plan& plan, const algo::zu::Transparent& settings,
                                           uint64_t sample_rate, uint32_t bit_depth, const ChainLinks& links,
                                           const SearchLinks& search, EntryPtr& out);

// The coding tools of a lossy group: bandwidth extension in long and in
// short frames with its search settings, and band-wise rotation of the
// group's stream pairs.
struct LossyTools {
  bool bwe_long = false;
  bool bwe_short = false;
  uint64_t bwe_resolution = 0;
  bool rotate_pairs = true;
};

// The tools of a group at its share of the encode's `total_kbps`: bandwidth
// extension below 64 kbit/s for one stream, below 96 kbit/s for two, and
// below 64 kbit/s per stream for more, in long and short frames alike; the
// encode's own bandwidth-extension switch decides when set, its resolution
// setting (0, 1, 2) maps to the search resolution 1, 0, 2. Pairs are not
// rotated when the encode forces rotation off. 1 for another resolution.
vimo_ReturnCode_t lossy_tools_of(const algo::zu::Lossy& settings, uint64_t total_kbps,
                                 const vimo_vpm_v1_ZuV1InternalParameters_t& internal, LossyTools& out);

// Perceptual coding of float samples at 32, 44.1 or 48 kHz after the
// group's rate divisor, in blocks of a multiple of 1024 samples at that
// rate: window decisions, spectra, masking thresholds and MDCT, then per
// pass of the bit-rate search scale factors, quantisation, LDC and the PDU.
// 1 (nothing added) for another rate, block size or a missing link.
vimo_ReturnCode_t append_lossy_tasks(task::Plan& plan, const algo::zu::Lossy& settings, uint64_t sample_rate,
                                     uint64_t block_size, const ChainLinks& links, const SearchLinks& search,
                                     EntryPtr& out, const LossyTools& tools = {});

// The windows of transient detection at a group's rate: the detectors'
// look-ahead and the high-pass follower's reach on either side (1 and 0 at
// rates without band tables).
struct TransientWindows {
  uint64_t look_ahead = 1;
  uint64_t high_pass = 0;
};
TransientWindows transient_windows(uint64_t group_rate);

// The two transient detectors of a group's streams: one on the signal's
// envelope and one on its high band's, each looking one release ahead, both
// fed with `signal` at the group's rate divisor.
struct TransientDetectors {
  EntryPtr plain = nullptr;
  EntryPtr high_band = nullptr;
};
TransientDetectors append_transient_detectors(task::Plan& plan, const task::StreamIxs& streams, uint64_t divisor,
                                              uint64_t group_rate, uint64_t group_block_size,
                                              const task::Plan::Entry& signal, const task::Plan::Entry& time_range);

// The producer of the transient decision a lossy group's window choice
// reads, fed with the group's delayed input.
EntryPtr append_transient_detection(task::Plan& plan, const algo::zu::Lossy& settings, uint64_t group_rate,
                                    uint64_t group_block_size, const task::Plan::Entry& delayed,
                                    const task::Plan::Entry& time_range);

// The jump-back hooks of the bit-rate search, both attached with the
// chain's root finder as target. After the best-solution task: another pass
// (0) with the measured size and quality handed to the root finder while
// the search goes on, else VIMO_RC_STOP. After the flat-state task: when the
// pass's scale factors equal the previous pass's, the pass cannot code
// anything new: its quality replaces the feedback's and the pass starts
// again (0), 1 without feedback; VIMO_RC_STOP otherwise. 1 for a task of
// another type.
vimo_ReturnCode_t jump_back_from_best_solution(task::Interface& root_finder, task::Interface& best_solution);
vimo_ReturnCode_t jump_back_from_flat_state(task::Interface& root_finder, task::Interface& flat_state);

}  // namespace vimo::v3denc::v1::encode::zu
