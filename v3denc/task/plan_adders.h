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

// The extraction of the coding parameters of each block for a render: the
// Zu configuration built for the rendering, its index tables, the metadata
// configuration and the store of the blocked updates.
Plan::Entry& add_parameter_extraction(Plan& plan, spec::zu::ExtractGPS config);

// What a render of objects and beds into a layout names, as indices of the
// Zu configuration built for it.
struct RenderTargets {
  uint64_t layout = 0;
  uint64_t program = 0;
  std::vector<spec::audio::MixAndRender::BedVariant> beds;
  std::vector<uint64_t> object_groups;
  uint64_t object_count = 0;
  std::vector<spec::audio::MixAndRender::OutputChannel> output_channels;
};

// Renders the request's objects and beds with its render mode.
Plan::Entry& add_object_render(Plan& plan, uint32_t render_mode, const RenderTargets& targets);
// Renders beds on their own (mode 3) into the request's target channels.
Plan::Entry& add_bed_render(Plan& plan, const RenderTargets& targets);

// Renders a bed for headphones at `sample_rate` in blocks of `block_size`;
// the target pairs {stream, channel} name the left (0) and right (1) ears.
Plan::Entry& add_headphone_render(Plan& plan, uint64_t sample_rate, uint64_t block_size, uint32_t layout,
                                  const spec::hp::Settings& settings, const IxPairs& targets);

}  // namespace vimo::v3denc::v1::task
