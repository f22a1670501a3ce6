#pragma once
// Typed adders of the input preparation: each appends one entry of its task
// type with the next id and the type's data type, fills the configuration and
// returns the entry for the caller to connect.

#include <cstdint>
#include <vector>

#include "v3denc/task/plan.h"

namespace vimo::v3denc::v1::task {

// Copies the source's stream list (unless both are the same object) and its
// factor into a configuration.
template <class Config, class Source>
void assign_stream_ixs(Config& config, const Source& source) {
  if (static_cast<const void*>(&config.stream_ixs) != static_cast<const void*>(&source.stream_ixs))
    config.stream_ixs = source.stream_ixs;
  config.factor = source.factor;
}

// A peak limiter over the first streams of the pairs: attack 0, release
// 0.15, ratio 50, make-up gain 0 dB, threshold -0.5 dB.
Plan::Entry& add_compressor(Plan& plan, uint64_t sample_rate, const IxPairs& pairs);

struct LfeStreams {
  StreamIxs stream_ixs;
  uint64_t factor = 0;
};
Plan::Entry& add_lfe_decimation(Plan& plan, const LfeStreams& source);

// The blocker of the metadata updates: the input rate, the document
// (configuration and initial updates) and the store it feeds.
Plan::Entry& add_blocker(Plan& plan, uint64_t sample_rate, const vimo_vpm_v1_Block_t* document,
                         v1::vpm::UpdateContext* store);

}  // namespace vimo::v3denc::v1::task
