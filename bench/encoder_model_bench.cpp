// bench-deps: comp_zu_format comp_zu_encoder comp_vpm core_std
// The planner's per-block update and one agent round of every model slot
// for a 7.1.4 bed per 1024-sample block at 48 kHz, with a waveform coder
// that codes nothing: the cost the planner's upkeep, the composite model and
// the solution set add to every block. The aim is well under 1 % of the
// block's 21.3 ms, and no allocation per block once the encode runs
// (reported as allocs_per_block).

#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/model.h"
#include "comp/zu/encoder/model/testing/fake_waveform_coding.h"
#include "comp/zu/encoder/planner/planner.h"
#include "comp/zu/schema/composer.h"

namespace {

using namespace vimo::zu::encoder;

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 12;

// A document of one 7.1.4 bed (L R C LFE Ls Rs Lb Rb HL HR HLb HRb on
// streams 0 to 11) in one lossy group at 768 kbit/s, constant rate.
struct Document {
  vimo::vpm::v1::testing::DocumentBuilder b;
  vimo_vpm_v1_Config_t config{};

  Document() {
    std::vector<vimo_vpm_v1_Source_t> sources;
    std::vector<vimo_vpm_v1_Channel_t> channels;
    const int32_t ids[kChannels] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 16, 17};
    for (uint32_t c = 0; c < kChannels; ++c) {
      vimo_vpm_v1_Source_t source{};
      source.id = c + 1;
      source.audio_stream_idx = c;
      sources.push_back(source);
      channels.push_back(vimo::vpm::v1::testing::DocumentBuilder::channel(ids[c], c + 1));
    }
    config.sources = b.list(sources);
    vimo_vpm_v1_Bed_t bed{};
    bed.id = 1;
    bed.variants = b.list({b.plain_variant(1, {})});
    bed.variants.data[0].channels.plain.channels = b.list(channels);
    config.beds = b.list({bed});
    const auto reference = vimo::vpm::v1::testing::DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1);
    vimo_vpm_v1_Program_t program{};
    program.id = 1;
    program.references = b.list({reference});
    config.programs = b.list({program});
    vimo_vpm_v1_ZuV1EncodeGroup_t group{};
    group.references = b.list({reference});
    group.waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
    group.bit_rate = vimo::vpm::v1::testing::DocumentBuilder::some<uint32_t>(768);
    vimo_vpm_v1_Encode_t encode{};
    encode.id = 1;
    encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
    encode.parameters.vzuv1.block_size = vimo::vpm::v1::testing::DocumentBuilder::some(kBlock);
    encode.parameters.vzuv1.bit_rate_type = VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CBR;
    encode.parameters.vzuv1.performance_type = VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_MAXIMUM_EFFICIENCY;
    encode.parameters.vzuv1.encode_groups = b.list({group});
    config.encodes = b.list({encode});
    config.update_time_scale = kRate;
  }
};

struct Encode {
  std::vector<std::vector<int32_t>> samples;
  vimo_Frames_const_int32_t frames{};
  Document document;
  planner::Planner planner;
  vimo_ReturnCode_t planned = VIMO_RC_ERROR;
  view::View view;
  Context context;
  std::unique_ptr<model::Model> model;

  Encode() : samples(kChannels, std::vector<int32_t>(kBlock, 1 << 20)) {
    frames.frame_size = kBlock;
    frames.sample_rate = kRate;
    frames.bit_depth = 24;
    frames.channel_count = kChannels;
    for (uint32_t c = 0; c < kChannels; ++c) frames.channels[c] = samples[c].data();
    vimo_vpm_v1_Block_t block{};
    block.config = document.config;
    planned = planner.initialize(block, frames, 1);
    if (planned != VIMO_RC_OK) return;
    model = std::make_unique<model::Model>(view, planner.plan(), model::testing::make_fake);
    context.config = &planner.config();
    context.block_size = kBlock;
    context.sample_rate = kRate;
    context.input.block_size = kBlock;
    context.input.sample_rate = kRate;
    context.input.channel_count = kChannels;
    context.input.bit_depth = 24;
  }

  bool block() {
    if (planner.update({}, planner.plan().metadata_subblocks) != VIMO_RC_OK) return false;
    context.input.reset(&frames);
    vimo::zu::schema::Composer composer(&planner.config());
    const auto& plan = planner.plan();
    for (const auto& unit : plan.units) {
      if (model->plan_unit(context, composer, unit) != VIMO_RC_OK) return false;
    }
    context.set_metadata_bits(2000);
    context.block_bits = 2000;
    if (!model->begin_block(context)) return false;
    for (const auto& unit : plan.units) {
      context.unit = &unit;
      if (!model->begin_unit(context)) return false;
      // The unit's state restarts in place of a new one.
      auto state = model->waveform_coding()->renew_state(context.solution_set.current().take_state());
      if (!context.solution_set.reset(context.input, std::move(state), &unit)) return false;
      if (!model->begin_search(context) || !model->search_prepared(context)) return false;
      if (!model->set_signal(context, view.waveform_coding.signal_default)) return false;
      if (!model->waveform_coding()->encode_unit(context)) return false;
      AccountList accounts;
      context.solution_set.current().set_bits(4000, accounts);
      if (!model->evaluate_encoding(context)) return false;
      if (view.current_is_better) {
        context.solution_set.keep_best();
        if (!model->new_best(context)) return false;
      }
      if (!model->end_unit(context)) return false;
      context.block_bits += context.solution_set.best()->bit_size();
      context.solution_set.clear_cache();
    }
    return model->end_block(context);
  }
};

void BM_ModelSlotsPerBlock(benchmark::State& state) {
  Encode encode;
  if (encode.planned != VIMO_RC_OK || encode.model->status() != 0 || !encode.block()) {
    state.SkipWithError("the model could not run a block");
    return;
  }
  const long before = bench::heap_allocations();
  for (auto _ : state) {
    if (!encode.block()) {
      state.SkipWithError("block failed");
      break;
    }
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["allocs_per_block"] = static_cast<double>(bench::heap_allocations() - before) / blocks;
  // The block's share of its own duration, in percent.
  state.counters["block_share_pct"] = benchmark::Counter(blocks * kBlock / static_cast<double>(kRate) / 100.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelSlotsPerBlock);

}  // namespace
