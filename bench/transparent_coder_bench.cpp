// bench-deps: comp_zu_encoder core_std
// The transparent waveform coder on a unit of six 16-bit streams, 1024
// samples at 48 kHz: the analysis before the search (subblocks, pair
// rotation, LPC analysis and the prediction-gain measure) and one encoding
// at a signal (scale factors and the noise-shaped records). Each record is
// coded again with wider noise shaping while its gain stays more than 1 dB
// short of the target, up to four runs; the counters give the share of
// records that took 1, 2, 3 and 4 runs and the mean runs per record.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/signal.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/waveform_coding/transparent/model.h"

namespace {

using namespace vimo::zu::encoder;
using model::waveform_coding::transparent::Model;

constexpr uint64_t kBlock = 1024;
constexpr uint64_t kStreams = 6;

struct Unit {
  view::WaveformCodingFields fields;
  Model coder{&fields};
  planner::UnitPlan plan;
  Context context;
  std::vector<std::vector<float>> input;

  explicit Unit(bool noisy) {
    for (uint64_t s = 0; s < kStreams; ++s) {
      plan.streams.push_back(s);
      plan.stream_order.push_back(s);
    }
    plan.pca_pairs = {{0, 1}};
    context.block_size = kBlock;
    context.sample_rate = 48000;
    context.input.block_size = kBlock;
    context.input.sample_rate = 48000;
    context.input.channel_count = kStreams;
    context.input.bit_depth = 16;
    context.input.silent_input_allowed = true;
    context.unit = &plan;
    context.solution_set = SolutionSet(context.input, coder.create_state(), &plan);
    for (uint64_t s = 0; s < kStreams; ++s) {
      std::vector<float> x = bench::signal(kBlock, static_cast<uint32_t>(s + 1));
      for (uint64_t i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const double tone =
            0.4 * std::sin(2 * M_PI * (110.0 * static_cast<double>(s + 1)) * t) + 0.1 * std::sin(2 * M_PI * 1250.0 * t);
        x[i] = static_cast<float>(noisy ? 0.3 * x[i] : tone + 0.002 * x[i]);
      }
      input.push_back(std::move(x));
    }
    load();
  }
  void load() {
    for (uint64_t s = 0; s < kStreams; ++s) {
      float* out = context.solution_set.float_signal().streams.get(s)->data();
      std::copy(input[s].begin(), input[s].end(), out);
    }
  }
};

void BM_TransparentAnalysis(benchmark::State& state) {
  Unit unit(state.range(0) != 0);
  for (auto _ : state) {
    unit.load();
    unit.context.solution_set.clear_cache();
    if (!unit.coder.begin_search(unit.context)) state.SkipWithError("analysis failed");
  }
  state.counters["channel_seconds_per_s"] = benchmark::Counter(static_cast<double>(kStreams * kBlock) / 48000.0,
                                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TransparentAnalysis)->ArgName("noise")->Arg(0)->Arg(1);

void BM_TransparentEncoding(benchmark::State& state) {
  Unit unit(state.range(1) != 0);
  if (!unit.coder.begin_search(unit.context)) state.SkipWithError("analysis failed");
  const double signal = static_cast<double>(state.range(0));
  const auto before = unit.coder.records_by_passes();
  for (auto _ : state) {
    if (!unit.coder.set_signal(unit.context, signal) || !unit.coder.encode_unit(unit.context))
      state.SkipWithError("encoding failed");
  }
  const auto after = unit.coder.records_by_passes();
  double records = 0.0;
  double runs = 0.0;
  for (size_t k = 1; k < after.size(); ++k) {
    const auto n = static_cast<double>(after[k] - before[k]);
    records += n;
    runs += n * static_cast<double>(k);
  }
  if (records > 0.0) {
    for (size_t k = 1; k < after.size(); ++k)
      state.counters["runs_" + std::to_string(k)] = static_cast<double>(after[k] - before[k]) / records;
    state.counters["runs_per_record"] = runs / records;
  }
  state.counters["channel_seconds_per_s"] = benchmark::Counter(static_cast<double>(kStreams * kBlock) / 48000.0,
                                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TransparentEncoding)
    ->ArgNames({"signal_db", "noise"})
    ->Args({20, 0})
    ->Args({30, 0})
    ->Args({60, 0})
    ->Args({30, 1})
    ->Args({90, 1});

}  // namespace
