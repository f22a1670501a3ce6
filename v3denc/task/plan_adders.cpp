#include "v3denc/task/plan_adders.h"

#include "v3denc/task/list_util.h"

namespace vimo::v3denc::v1::task {

Plan::Entry& add_compressor(Plan& plan, uint64_t sample_rate, const IxPairs& pairs) {
  spec::audio::Compressor config;
  config.sample_rate = sample_rate;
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
  return plan.add(DataType::Any, spec::vpm::Blocker{sample_rate, document, store});
}

}  // namespace vimo::v3denc::v1::task
