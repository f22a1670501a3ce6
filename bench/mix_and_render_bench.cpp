// bench-deps: v3denc comp_zu_format comp_lyrpan
// The mix-and-render task rendering 16 moving objects into 7.1.4 at 48 kHz,
// blocks of 1024 samples with 4 metadata subblocks: every object's speaker
// gains ramp from subblock to subblock (and the same objects standing still).
// Against it, the same objects mixed
// with constant gains in a plain loop (what a render without ramps costs).
// Items are samples per channel, so items/s is real-time samples per second
// on one core; allocs_per_block counts the heap allocations of a block after
// the first (steady state: 0).

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/signal.h"
#include "v3denc/task/audio/mix_and_render_task.h"

namespace {

namespace schema = ::vimo::zu::schema;
using vimo::v3denc::v1::task::DataType;
using vimo::v3denc::v1::task::ports_of;
using vimo::v3denc::v1::task::PortSet;
using vimo::v3denc::v1::task::audio::MixAndRender;

constexpr int64_t kBlock = 1024;
constexpr uint64_t kObjects = 16;
constexpr uint8_t kSubblocks = 4;
constexpr uint64_t k714 = 0x663F;  // L R C LFE Ls Rs Lb Rb Ltf Rtf Ltb Rtb
constexpr uint32_t kSpeakers = 12;

struct Scene {
  schema::ManagedConfig zu;
  vimo::v3denc::v1::audio::BlockFloat input;
  PortSet ports{ports_of(21)};
  MixAndRender task;
  bool ok = true;

  // Moving objects change place with every subblock; still ones keep one
  // place (the panner then runs once per object).
  explicit Scene(bool moving = true) {
    zu.config.header.nr_subblocks = kSubblocks;
    auto* group = zu.object_group_at(0);
    auto* program = zu.program_at(0);
    ok = group != nullptr && program != nullptr && schema::resize_elements296(group->objects, kObjects, zu.manager()) &&
         schema::resize_elements16(program->object_groups, 1, zu.manager());
    if (!ok) return;
    program->object_groups.data[0] = {0, {0, 0}, 0};
    std::vector<uint64_t> streams;
    for (uint64_t j = 0; j < kObjects; ++j) {
      auto& o = group->objects.data[j];
      o.audio_stream_idx = j;
      streams.push_back(j);
      ok = ok && schema::resize_array(o.positions, kSubblocks, zu.manager()) &&
           schema::resize_array(o.spreads, kSubblocks, zu.manager()) &&
           schema::resize_array(o.gains, kSubblocks, zu.manager());
      if (!ok) return;
      for (uint64_t k = 0; k < kSubblocks; ++k) {
        // Objects move across the room from subblock to subblock.
        const float x = static_cast<float>((j + (moving ? k : 0)) % 5) / 4.0F;
        o.positions.data[k] = {{x, static_cast<float>(j % 3) / 2.0F, static_cast<float>(j % 2) * 0.5F}, 0};
        o.spreads.data[k] = {{0.1F, 0.1F, 0.0F}, 0};
        o.gains.data[k] = {{0, -static_cast<int32_t>(j)}, 0};
      }
    }
    ok = input.set_range({0, kBlock, 48000}) && input.set_streams(streams);
    if (!ok) return;
    input.bit_depth = 24;
    for (uint64_t j = 0; j < kObjects; ++j) input.table[j].samples = bench::signal(kBlock, 7 + j);
    ok = ports.find(DataType::AudioBlockFloat)->bind(&input) && ports.find(DataType::ZuConfig)->bind(&zu);
    MixAndRender::Config c;
    c.layout = k714;
    c.object_groups = {0};
    c.object_count = kObjects;
    task.state = std::make_shared<MixAndRender::State>();
    ok = ok && task.configure(c, ports) == VIMO_RC_OK;
  }
};

void BM_MixAndRender(benchmark::State& state, bool moving) {
  Scene s(moving);
  if (!s.ok) return state.SkipWithError("set-up");
  std::vector<vimo::v3denc::v1::async::Job> jobs;
  const auto block = [&] {
    jobs.clear();
    if (s.task.append_jobs(jobs, s.ports) != VIMO_RC_OK) return false;
    for (auto& j : jobs)
      if (j.execute() != VIMO_RC_OK) return false;
    benchmark::DoNotOptimize(s.task.block().table.data());
    // The same samples again as the next block.
    return s.input.set_range(s.input.range.following(kBlock));
  };
  if (!block()) return state.SkipWithError("block");
  const uint64_t before = bench::heap_allocations();
  for (auto _ : state)
    if (!block()) return state.SkipWithError("block");
  state.counters["allocs_per_block"] =
      static_cast<double>(bench::heap_allocations() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK_CAPTURE(BM_MixAndRender, MovingObjects, true);
BENCHMARK_CAPTURE(BM_MixAndRender, StillObjects, false);

// The reference: every object into every speaker with one fixed gain.
void BM_ConstantGainMix(benchmark::State& state) {
  std::vector<std::vector<float>> objects;
  for (uint64_t j = 0; j < kObjects; ++j) objects.push_back(bench::signal(kBlock, 7 + j));
  std::array<std::array<float, kSpeakers>, kObjects> gains{};
  for (uint64_t j = 0; j < kObjects; ++j)
    for (uint32_t m = 0; m < kSpeakers; ++m) gains[j][m] = 0.01F * static_cast<float>((j + m) % 7);
  std::vector<std::vector<float>> out(kSpeakers, std::vector<float>(kBlock));
  for (auto _ : state) {
    for (auto& o : out) std::fill(o.begin(), o.end(), 0.0F);
    for (uint64_t j = 0; j < kObjects; ++j)
      for (uint32_t m = 0; m < kSpeakers; ++m) {
        const float g = gains[j][m];
        const float* x = objects[j].data();
        float* y = out[m].data();
        for (int64_t i = 0; i < kBlock; ++i) y[i] += g * x[i];
      }
    benchmark::DoNotOptimize(out[0].data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConstantGainMix);

}  // namespace
