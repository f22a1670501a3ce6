/*
 * Fills one task configuration per adder and appends it with Plan::add, which assigns the id. The
 * returned entry lives in the plan's list and stays valid while more are added, so the caller can
 * connect inputs later. The object and bed renders share render_config and differ in the mode and
 * in whether objects are kept.
 */
#include "v3denc/task/plan_adders.h"

#include "v3denc/task/list_util.h"

namespace vimo::v3denc::v1::task {

Plan::Entry& add_compressor(Plan& plan, uint64_t sample_rate, const IxPairs& pairs) {
  spec::audio::Compressor config;
  config.sample_rate = sample_rate;
  // Keeps the stream of each pair and drops the channel: {7, 0}, {8, 1} becomes 7, 8.
  config.stream_ixs = util::first_of_pairs(pairs);
  config.attack = 0.0F;
  config.release = 0.15F;
  config.ratio = 50.0F;
  config.makeup_gain_db = 0.0F;
  config.threshold_db = -0.5F;
  return plan.add(DataType::AudioBlockFloat, std::move(config));
}

Plan::Entry& add_lfe_decimation(Plan& plan, const LfeStreams& source) {
  spec::lfe::Decimate config;
  assign_stream_ixs(config, source);
  return plan.add(DataType::AudioSamples, std::move(config));
}

Plan::Entry& add_blocker(Plan& plan, uint64_t sample_rate, const vimo_vpm_v1_Block_t* document,
                         v1::vpm::UpdateContext* store) {
  // The entry stores both pointers and not copies, so the document and the store must outlive the
  // use of the plan's configuration.
  return plan.add(DataType::Any, spec::vpm::Blocker{sample_rate, document, store});
}

Plan::Entry& add_parameter_extraction(Plan& plan, spec::zu::ExtractGPS config) {
  return plan.add(DataType::ZuConfig, std::move(config));
}

namespace {

spec::audio::MixAndRender render_config(uint32_t render_mode, const RenderTargets& targets) {
  spec::audio::MixAndRender config;
  config.layout = targets.layout;
  config.program = targets.program;
  config.beds = targets.beds;
  config.object_groups = targets.object_groups;
  config.object_count = targets.object_count;
  // An empty list leaves the optional unset, so a reader of the configuration sees no value
  // instead of an empty channel list.
  if (!targets.output_channels.empty()) config.output_channels = targets.output_channels;
  config.render_mode = render_mode;
  return config;
}

}  // namespace

Plan::Entry& add_object_render(Plan& plan, uint32_t render_mode, const RenderTargets& targets) {
  return plan.add(DataType::AudioBlockFloat, render_config(render_mode, targets));
}

Plan::Entry& add_bed_render(Plan& plan, const RenderTargets& targets) {
  constexpr uint32_t kBedsOnly = 3;
  // Works on a copy, because the caller may use the same targets for an object render as well.
  RenderTargets beds = targets;
  beds.object_groups.clear();
  beds.object_count = 0;
  return plan.add(DataType::AudioBlockFloat, render_config(kBedsOnly, beds));
}

Plan::Entry& add_headphone_render(Plan& plan, uint64_t sample_rate, uint64_t block_size, uint32_t layout,
                                  const spec::hp::Settings& settings, const IxPairs& targets) {
  spec::hp::Render config;
  config.sample_rate = sample_rate;
  config.block_size = block_size;
  config.layout = layout;
  config.settings = settings;
  // Pairs keep their {stream, channel} order, and the list keeps the caller's sequence.
  config.output_map.assign(targets.begin(), targets.end());
  return plan.add(DataType::AudioBlockFloat, std::move(config));
}

}  // namespace vimo::v3denc::v1::task
