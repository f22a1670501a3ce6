// bench-deps: comp_zu core_std
// One agent round of every model slot for a 7.1.4 bed per 1024-sample block
// at 48 kHz, with a waveform coder that codes nothing: the cost the composite
// model, the solution set and the per-block upkeep add to every block. The
// aim is well under 1 % of the block's 21.3 ms, and no allocation per block
// once the encode runs (reported as allocs_per_block).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/model.h"
#include "comp/zu/encoder/model/testing/fake_waveform_coding.h"
#include "comp/zu/encoder/planner/extension_schedule.h"
#include "comp/zu/schema/composer.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vimo::zu::encoder;

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 12;

struct Encode {
  std::vector<std::vector<int32_t>> samples;
  vimo_Frames_const_int32_t frames{};
  planner::EncodePlan plan;
  view::View view;
  vimo_zu_schema_Config_t config{};
  planner::ExtensionSchedule extensions;
  Context context;
  std::unique_ptr<model::Model> model;

  Encode() : samples(kChannels, std::vector<int32_t>(kBlock, 1 << 20)) {
    frames.frame_size = kBlock;
    frames.sample_rate = kRate;
    frames.bit_depth = 24;
    frames.channel_count = kChannels;
    for (uint32_t c = 0; c < kChannels; ++c) frames.channels[c] = samples[c].data();
    plan.performance_kind = 1;
    plan.bit_rate_kind = 0;
    plan.total_bit_rate = 768;
    plan.total_valid = true;
    auto& unit = plan.units.emplace_back();
    unit.waveform_coding = {2, kRate, 0, true};
    unit.bit_rate_share = 1.0;
    unit.stream_share = 1.0;
    unit.stream_groups.resize(1);
    for (uint64_t s = 0; s < kChannels; ++s) {
      if (s == 3) {
        unit.lfe_streams.push_back(s);
        continue;
      }
      unit.streams.push_back(s);
      unit.stream_groups[0].streams.push_back(s);
    }
    model = std::make_unique<model::Model>(view, plan, model::testing::make_fake);
    config.header.sample_rate = kRate;
    config.header.block_size = kBlock;
    (void)extensions.configure(config, true, planner::ExtensionSettings{});
    context.config = &config;
    context.block_size = kBlock;
    context.sample_rate = kRate;
    context.input.block_size = kBlock;
    context.input.sample_rate = kRate;
    context.input.channel_count = kChannels;
    context.input.bit_depth = 24;
  }

  bool block() {
    extensions.advance(config);
    context.input.reset(&frames);
    vimo::zu::schema::Composer composer(&config);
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
  if (encode.model->status() != 0 || !encode.block()) {
    state.SkipWithError("the model could not run a block");
    return;
  }
  const long before = allocations.load();
  for (auto _ : state) {
    if (!encode.block()) {
      state.SkipWithError("block failed");
      break;
    }
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["allocs_per_block"] = static_cast<double>(allocations.load() - before) / blocks;
}
BENCHMARK(BM_ModelSlotsPerBlock);

}  // namespace
