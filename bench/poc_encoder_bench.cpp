// bench-deps: comp_zu_format comp_zu_tools comp_lyrpan
// Parametric object coding of 12 objects over a 5.1 bed at 48 kHz, blocks of
// 1024 samples with 4 metadata subblocks: the panning of the objects into the
// carrier and the band analysis, each per block. Items are samples per
// channel, so items/s is real-time samples per second on one core;
// allocs_per_block counts the heap allocations of a block after the first
// (steady state: 0).

#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/signal.h"
#include "comp/zu/poc/encoder.h"
#include "comp/zu/testing/channel_bed.h"

namespace {

using namespace vimo::zu;

// Times the two per-block stages of the object encoder separately, each on a Fixture of its own. A
// Scene supplies the metadata, and the Fixture adds the signals, the views over them and an
// encoder configured from that same Scene. Both benchmarks follow one order: check that configure
// succeeded, make one untimed call, read the heap counter, then loop, so set-up and first-call
// allocations stay out of the reported count.
constexpr uint64_t kBlock = 1024;
constexpr uint64_t kObjects = 12;
constexpr uint8_t kSubblocks = 4;

// The config is a tree of count-and-pointer views into this struct's own vectors. Nothing may
// resize those vectors after construction, and a copied Scene would still point into the original.
struct Scene {
  testing::ChannelBed bed = testing::ChannelBed::of({0, 1, 2, 3, 4, 5});
  std::vector<vimo_zu_schema_Bed_t> beds;
  // One inner vector per object. A deque leaves its elements in place as it grows, so the data
  // pointers stored in earlier objects stay valid while later ones are added.
  std::deque<std::vector<vimo_zu_schema_ExtPosition_t>> positions;
  std::deque<std::vector<vimo_zu_schema_ExtSpread_t>> spreads;
  std::deque<std::vector<vimo_zu_schema_ExtGain_t>> gains;
  std::vector<vimo_zu_schema_Object_t> objects;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  std::vector<uint32_t> coded{0};
  vimo_zu_schema_Config_t config{};

  Scene() {
    for (uint64_t j = 0; j < kObjects; ++j) {
      auto& p = positions.emplace_back();
      auto& s = spreads.emplace_back();
      auto& g = gains.emplace_back();
      for (uint64_t k = 0; k < kSubblocks; ++k) {
        // Objects move across the room from subblock to subblock.
        const float x = static_cast<float>((j + k) % 5) / 4.0F;
        // The x coordinate moves in quarters and wraps: object 3 takes 0.75, 1, 0 and 0.25 over
        // the four subblocks. The y coordinate stays at 0, 0.5 or 1 for the whole block.
        p.push_back({{x, static_cast<float>(j % 3) / 2.0F, 0.0F}, 0});
        s.push_back({{0.1F, 0.1F, 0.0F}, 0});
        g.push_back({{0, -static_cast<int32_t>(j)}, 0});
      }
      vimo_zu_schema_Object_t o{};
      // Streams 0 to 5 belong to the bed, so the objects take 6 to 17, matching the slots the
      // Fixture fills in `pointers`.
      o.audio_stream_idx = 6 + j;
      o.positions = {p.size(), p.data()};
      o.spreads = {s.size(), s.data()};
      o.gains = {g.size(), g.data()};
      objects.push_back(o);
    }
    beds = {*bed.as_bed()};
    vimo_zu_schema_ObjectGroup_t group{};
    // Taken only after the loop, because push_back may move the array while it grows.
    group.objects = {objects.size(), objects.data()};
    groups = {group};
    config.header.nr_subblocks = kSubblocks;
    config.data.beds = {beds.size(), beds.data()};
    config.data.object_groups = {groups.size(), groups.data()};
  }
};

// The encoder is handed the address of `scene.config`, and the views point into the sample
// vectors, so a Fixture has to stay where it was built. Declaring `scene` before `encoder` also
// makes it outlive the encoder on destruction.
struct Fixture {
  Scene scene;
  poc::Encoder encoder;
  std::vector<std::vector<float>> carrier;
  std::vector<std::vector<float>> object_samples;
  std::vector<const float*> pointers;
  WritableChannelBlockView bed{kBlock, 48000, 24, {}};
  StreamBlockView objects;
  poc::Result result;
  bool ok = false;

  Fixture() {
    ok = encoder.configure({kBlock, 48000, 0, 0, scene.coded, &scene.config}, {1, 1, 1});
    for (uint32_t c = 0; c < 6; ++c) carrier.push_back(bench::signal(kBlock, c + 1));
    for (uint32_t c = 0; c < 6; ++c) bed.channels[c] = carrier[c].data();
    // The six bed entries stay null; the bed's samples are passed through `bed` instead.
    pointers.assign(6 + kObjects, nullptr);
    for (uint64_t j = 0; j < kObjects; ++j) object_samples.push_back(bench::signal(kBlock, 100 + j));
    for (uint64_t j = 0; j < kObjects; ++j) pointers[6 + j] = object_samples[j].data();
    objects = {kBlock, 48000, 24, static_cast<uint32_t>(pointers.size()), pointers.data()};
  }
};

void BM_PocRenderObjects(benchmark::State& state) {
  Fixture f;
  if (!f.ok) return state.SkipWithError("configure");
  if (!f.encoder.render_objects(f.bed, f.objects, f.scene.config)) return state.SkipWithError("render");
  const uint64_t before = bench::heap_allocations();
  for (auto _ : state) {
    if (!f.encoder.render_objects(f.bed, f.objects, f.scene.config)) return state.SkipWithError("render");
    benchmark::DoNotOptimize(f.carrier[0].data());
  }
  state.counters["allocs_per_block"] =
      static_cast<double>(bench::heap_allocations() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(BM_PocRenderObjects);

void BM_PocAnalyze(benchmark::State& state) {
  Fixture f;
  if (!f.ok) return state.SkipWithError("configure");
  const auto manager = vimo::memory::Manager::heap();
  // This fixture never calls render_objects, so the analysis sees the bed signals without the
  // objects panned in.
  if (!f.encoder.analyze(f.result, f.bed, f.objects, f.scene.config, manager)) return state.SkipWithError("analyze");
  const uint64_t before = bench::heap_allocations();
  for (auto _ : state) {
    if (!f.encoder.analyze(f.result, f.bed, f.objects, f.scene.config, manager)) return state.SkipWithError("analyze");
    benchmark::DoNotOptimize(f.result.gain_indices.data());
  }
  state.counters["allocs_per_block"] =
      static_cast<double>(bench::heap_allocations() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(BM_PocAnalyze);

}  // namespace
