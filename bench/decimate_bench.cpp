// bench-deps: v3denc
// The half-rate decimation task (95-tap half-band FIR, 8 streams, blocks of
// 4096 input samples: gathering the input around the block, then one job
// per stream) against a plain 95-tap FIR loop computing the same outputs
// from the same samples (target: the task within 3x of the loop). Items are
// input samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "v3denc/task/audio/decimate_task.h"
#include "v3denc/task/port_table.h"

namespace {

namespace task = vimo::v3denc::v1::task;
namespace audio = vimo::v3denc::v1::audio;
namespace time_ = vimo::v3denc::v1::time;

constexpr int64_t kBlock = 4096;
constexpr uint64_t kStreams = 8;
constexpr int kTaps = 95;

float sample(uint64_t stream, int64_t p) {
  return std::sin(0.001F * static_cast<float>(p) * static_cast<float>(stream + 1)) * 0.5F;
}

// Three consecutive input blocks at 48 kHz, the middle one decimated.
struct Inputs {
  audio::BlockFloat blocks[3];
  Inputs() {
    std::vector<uint64_t> streams;
    for (uint64_t s = 0; s < kStreams; ++s) streams.push_back(s);
    for (int64_t b = 0; b < 3; ++b) {
      auto& block = blocks[b];
      (void)block.set_streams(streams);
      (void)block.set_range({b * kBlock, (b + 1) * kBlock, 48000});
      for (uint64_t s = 0; s < kStreams; ++s)
        for (int64_t i = 0; i < kBlock; ++i) block.table[s].samples[static_cast<size_t>(i)] = sample(s, b * kBlock + i);
    }
  }
};

void BM_DecimateTask(benchmark::State& state) {
  Inputs inputs;
  time_::Range range{kBlock / 2, kBlock, 24000};
  task::PortSet ports(task::ports_of(15));
  (void)ports.find(task::DataType::TimeRange)->bind(&range);
  for (auto& b : inputs.blocks) (void)ports.find(task::DataType::AudioBlockFloat)->bind(&b);
  task::audio::Decimate decimate;
  task::spec::audio::Decimate config;
  config.output_sample_rate = 24000;
  for (uint64_t s = 0; s < kStreams; ++s) config.stream_ixs.push_back(s);
  if (decimate.configure(config, ports) != VIMO_RC_OK) {
    state.SkipWithError("configure");
    return;
  }
  std::vector<vimo::v3denc::v1::async::Job> jobs;
  for (auto _ : state) {
    jobs.clear();
    if (decimate.append_jobs(jobs, ports) != VIMO_RC_OK) {
      state.SkipWithError("append_jobs");
      return;
    }
    for (auto& job : jobs) (void)job.execute();
    benchmark::DoNotOptimize(decimate.block().table[0].samples.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock * static_cast<int64_t>(kStreams));
}
BENCHMARK(BM_DecimateTask);

// Every tap of a 95-tap filter at every second position of the block, read
// from one contiguous buffer per stream.
void BM_PlainFir95(benchmark::State& state) {
  std::vector<float> h(kTaps);
  for (int k = 0; k < kTaps; ++k) h[static_cast<size_t>(k)] = 1.0F / static_cast<float>(k + 2);
  std::vector<std::vector<float>> x(kStreams, std::vector<float>(kBlock + kTaps));
  for (uint64_t s = 0; s < kStreams; ++s)
    for (size_t i = 0; i < x[s].size(); ++i) x[s][i] = sample(s, static_cast<int64_t>(i));
  std::vector<float> y(kBlock / 2);
  for (auto _ : state) {
    for (uint64_t s = 0; s < kStreams; ++s) {
      const float* in = x[s].data();
      for (int64_t c = 0; c < kBlock; c += 2) {
        float acc = 0.0F;
        for (int k = 0; k < kTaps; ++k) acc += h[static_cast<size_t>(k)] * in[c + k];
        y[static_cast<size_t>(c / 2)] = acc;
      }
      benchmark::DoNotOptimize(y.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlock * static_cast<int64_t>(kStreams));
}
BENCHMARK(BM_PlainFir95);

}  // namespace
