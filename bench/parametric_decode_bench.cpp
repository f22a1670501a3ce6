// bench-deps: comp_zu_format comp_zu_decoder
// Parametric decoding and object rendering: pcc decoding of a 7.1.4 bed
// from its 5.1 carrier and poc decoding of 16 objects out of a 7.1.4 bed,
// each over one second at 48 kHz and reported as seconds of audio per
// second of one core (`x_realtime`); and 16 object renderers panning into
// 7.1.4 against a constant-gain mix of the same samples into the same
// channels.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "comp/zu/decoder/pcc/decoder.h"
#include "comp/zu/decoder/poc/decoder.h"
#include "comp/zu/decoder/render/object_renderer.h"
#include "comp/zu/testing/channel_bed.h"

namespace {

using namespace vimo::zu;

// Times two parametric decoders and an object renderer on synthetic data from fixed seeds, so runs
// are repeatable. The decoder benchmarks push kUnits blocks through one decoder per iteration and
// report audio time over processor time. The render benchmarks handle a single block per iteration
// and are read against each other. ObjectScene builds the linked records that describe the
// objects; RenderScene adds a stream of samples for each of them. Both decoders share the table
// built on first use.
constexpr uint64_t kBlock = 1024;
constexpr uint64_t kUnits = 47;             // about one second at 48 kHz
// Bits 0, 1, 2, 4, 5, 7, 8, 9, 10, 13 and 14 are set, eleven channels, the same ids that
// ObjectScene adds to its bed. The two must change together.
constexpr uint32_t kSevenOneFour = 0x67B7;  // without LFE
constexpr uint64_t kObjects = 16;

std::vector<float> noise(uint64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.5F, 0.5F);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

const pxc::Table& table() {
  // Built by the first caller and kept until the program ends, so decoders can be handed a
  // reference to it. Both callers reach it during setup, before their timed loops.
  static const pxc::Table t = [] {
    pxc::Table x;
    (void)x.initialize(vimo::memory::Manager::heap());
    return x;
  }();
  return t;
}

void BM_PccDecode714From51(benchmark::State& state) {
  vimo::zu::testing::ChannelBed bed;
  // The six ids added with 3 are the ones given input buffers in the loop below; the six added
  // with 1 appear only on the output side.
  for (int32_t id : {0, 1, 2, 3, 4, 5}) bed.add(id, 3);
  for (int32_t id : {7, 8, 9, 10, 13, 14}) bed.add(id, 1);
  pcc::Settings s;
  s.block_length = kBlock;
  s.sample_rate = 48000;
  s.bed = bed.as_bed();
  s.carrier_variant_ix = 1;
  pcc::Decoder decoder;
  if (decoder.initialize(s, vimo::memory::Manager::heap(), table(), 0, 1) != VIMO_RC_OK) state.SkipWithError("init");
  pcc::Parameters p;
  p.is_frequency_resolution_high = 1;
  (void)decoder.configure(p);
  // The row count comes from the configured decoder and sizes both arrays. The shapes set further
  // down must multiply out to those sizes: rows * 1 * 21 gain indices and rows * 1 flags.
  const uint64_t rows = decoder.core().parametric_count();
  pcc::Result r;
  // The managers are set before the resizes that allocate.
  r.gain_indices.set_manager(vimo::memory::Manager::heap());
  r.flags.set_manager(vimo::memory::Manager::heap());
  (void)r.gain_indices.resize(rows * 21);
  (void)r.flags.resize(rows);
  std::mt19937 rng(3);
  for (uint32_t& v : r.gain_indices) v = rng() % 12;
  for (uint32_t& f : r.flags) f = rng() % 2;
  r.gain_shape = {rows, 1, 21};
  r.flag_shape = {rows, 1};
  const std::vector<float> carrier = noise(kBlock * kUnits, 1);
  std::array<std::vector<float>, 31> out;
  pcc::Decoder::Buffers outs{};
  for (uint32_t c = 0; c < 31; ++c) {
    out[c].assign(kBlock, 0.0F);
    outs[c] = out[c].data();
  }
  for (auto _ : state) {
    for (uint64_t u = 0; u < kUnits; ++u) {
      pcc::Decoder::Inputs ins{};
      // All six carrier channels read the same slice of noise, which moves on by one block per
      // unit. The other entries stay null from the value initialisation.
      for (uint32_t c = 0; c < 6; ++c) ins[c] = carrier.data() + u * kBlock;
      benchmark::DoNotOptimize(decoder.run(outs, ins, kBlock, r, bed.as_bed()));
    }
    benchmark::ClobberMemory();
  }
  // The counter is multiplied by the iterations and divided by the processor time. One iteration
  // covers 48128 / 48000, about 1.003 seconds of audio, so an iteration taking 10 ms shows as
  // about 100.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kUnits * kBlock) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PccDecode714From51)->Unit(benchmark::kMillisecond);

// 16 objects at spread-out positions of a 7.1.4 room, every gain 0 dB.
struct ObjectScene {
  vimo::zu::testing::ChannelBed bed;
  // The records point at elements of these vectors, so each is made at full size and must not grow
  // afterwards. A copied scene would still point into the one it came from.
  std::vector<vimo_zu_schema_ExtGain_t> gains = std::vector<vimo_zu_schema_ExtGain_t>(kObjects);
  std::vector<vimo_zu_schema_ExtPosition_t> positions = std::vector<vimo_zu_schema_ExtPosition_t>(kObjects);
  std::vector<vimo_zu_schema_ExtSpread_t> spreads = std::vector<vimo_zu_schema_ExtSpread_t>(kObjects);
  std::vector<vimo_zu_schema_Object_t> objects = std::vector<vimo_zu_schema_Object_t>(kObjects);
  vimo_zu_schema_ObjectGroup_t group{};
  vimo_zu_schema_Bed_t bed_record{};
  vimo_zu_schema_Config_t config{};

  ObjectScene() {
    for (int32_t id : {0, 1, 2, 4, 5, 7, 8, 9, 10, 13, 14}) bed.add(id, 1);
    // This is a plain struct copy, so any pointers in it still lead into the storage of bed, which
    // has to live as long as the scene.
    bed_record = *bed.as_bed();
    for (uint64_t j = 0; j < kObjects; ++j) {
      const float t = static_cast<float>(j) / kObjects;
      // The objects stand on a circle of radius 0.45 around (0.5, 0.5), which keeps both
      // coordinates between 0.05 and 0.95. Every third one is raised to 1: j = 0 is at (0.95, 0.5,
      // 1) and j = 4 at (0.5, 0.95, 0).
      positions[j].value = {0.5F + 0.45F * std::cos(6.2831855F * t), 0.5F + 0.45F * std::sin(6.2831855F * t),
                            j % 3 == 0 ? 1.0F : 0.0F};
      // The index matches the key under which RenderScene claims the object's stream.
      objects[j].audio_stream_idx = j;
      objects[j].gains = {1, &gains[j]};
      objects[j].positions = {1, &positions[j]};
      objects[j].spreads = {1, &spreads[j]};
    }
    group.objects = {kObjects, objects.data()};
    config.data.beds = {1, &bed_record};
    config.data.object_groups = {1, &group};
  }
};

void BM_PocDecode16Objects(benchmark::State& state) {
  // Declared before the decoder, so the config that c points to is destroyed after it.
  ObjectScene scene;
  poc::Configuration c;
  c.block_length = kBlock;
  c.sample_rate = 48000;
  c.full_rate = 48000;
  c.config = &scene.config;
  for (uint64_t j = 0; j < kObjects; ++j) c.objects.push_back({0, j, 1.0F});
  poc::Decoder decoder;
  if (decoder.initialize(c, table()) != VIMO_RC_OK || !decoder.configure(1, 0, 0)) state.SkipWithError("init");
  poc::Payload p;
  // The band count is known from the configured decoder, and the loop below must push exactly the
  // product of this shape, one value per object and band, each from 10 to 29.
  p.shape = {kObjects, 1, decoder.band_count()};
  std::mt19937 rng(4);
  for (uint64_t i = 0; i < kObjects * decoder.band_count(); ++i) p.values.push_back(10 + rng() % 20);
  const std::vector<float> source = noise(kBlock * kUnits, 2);
  std::array<std::vector<float>, 31> bed;
  poc::Decoder::Buffers buffers{};
  for (uint32_t m = 0; m < 31; ++m) {
    // Channels outside the mask keep a null pointer, which the refill in the timed loop tests for.
    if (((kSevenOneFour >> m) & 1U) == 0) continue;
    bed[m].assign(kBlock, 0.0F);
    buffers[m] = bed[m].data();
  }
  std::vector<std::vector<float>> objects(kObjects, std::vector<float>(kBlock));
  std::vector<float*> pointers;
  for (auto& o : objects) pointers.push_back(o.data());
  for (auto _ : state) {
    for (uint64_t u = 0; u < kUnits; ++u) {
      // The decoder gets writable bed pointers, so each unit starts from freshly copied samples.
      // These eleven block copies are part of the measured time.
      for (uint32_t m = 0; m < 31; ++m)
        if (buffers[m] != nullptr) std::copy_n(source.begin() + static_cast<int64_t>(u * kBlock), kBlock, buffers[m]);
      benchmark::DoNotOptimize(decoder.run(pointers, buffers, kBlock, p));
    }
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kUnits * kBlock) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PocDecode16Objects)->Unit(benchmark::kMillisecond);

// The unit's streams: one float stream per object.
struct RenderScene {
  ObjectScene objects;
  decoder::v1::render::Config config;
  decoder::StreamPool pool;
  RenderScene() {
    config.sample_rate = 48000;
    config.introduction_steps = 1;
    decoder::v1::render::ObjectGroupEntry e;
    // Points into this same scene, as do the pointers that unit() returns, so the scene must stay
    // in place while renderers use it.
    e.group = &objects.group;
    config.object_groups.push_back(e);
    (void)pool.configure(vimo::memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, 24, 32);
    pool.reset(kBlock);
    for (uint64_t j = 0; j < kObjects; ++j) {
      // Streams are claimed only after the pool has been configured and reset. The seed differs
      // per object, so no two streams carry the same noise.
      decoder::AudioStream* s = pool.claim(j, kBlock, {}, 24, 0, decoder::AudioStream::kFloat);
      const std::vector<float> x = noise(kBlock, static_cast<uint32_t>(10 + j));
      if (s != nullptr) std::copy(x.begin(), x.end(), s->floats());
    }
  }
  decoder::v1::render::RenderUnit unit() { return {&config, &pool, kBlock}; }
};

void BM_ObjectRenderer16Into714(benchmark::State& state) {
  using namespace decoder::v1::render;
  using decoder::BedWriter;
  using decoder::RenderBuffers;
  RenderScene scene;
  std::vector<std::unique_ptr<operation::ObjectRenderer>> ops;
  for (uint64_t j = 0; j < kObjects; ++j) {
    description::ObjectRenderer d;
    d.bed = 0;
    d.channel_mask = kSevenOneFour;
    d.object = j;
    ops.push_back(std::make_unique<operation::ObjectRenderer>(d));
    // The update runs once here, so the loop times process alone, on positions that do not change.
    if (ops.back()->initialize() != VIMO_RC_OK || ops.back()->update(scene.unit()) != VIMO_RC_OK)
      state.SkipWithError("object");
  }
  RenderBuffers slots;
  for (auto _ : state) {
    (void)slots.reserve(kBlock);
    // All sixteen renderers write through the same slots into bed 0.
    for (auto& op : ops) benchmark::DoNotOptimize(op->process(slots, scene.unit()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ObjectRenderer16Into714);

// The floor: every object's samples times a fixed gain added into every
// channel of the layout.
void BM_ConstantGainMix16Into714(benchmark::State& state) {
  using namespace decoder::v1::render;
  using decoder::BedWriter;
  using decoder::RenderBuffers;
  RenderScene scene;
  RenderBuffers slots;
  // Indexed by channel bit rather than by position in the layout, hence 31 entries for eleven used
  // channels.
  std::vector<float> gains(31, 0.3F);
  for (auto _ : state) {
    (void)slots.reserve(kBlock);
    decoder::BedSlot& slot = *slots.at(0);
    // The slot is opened with the layout's mask before any of its channels is fetched for mixing.
    BedWriter(slots, slot).open(kSevenOneFour);
    BedWriter(slots, slot).finish();
    for (uint64_t j = 0; j < kObjects; ++j) {
      const float* x = scene.pool.find_used(j)->floats();
      for (uint32_t c = 0; c < 31; ++c) {
        if (((kSevenOneFour >> c) & 1U) == 0) continue;
        float* out = slot.channel(c).data();
        const float g = gains[c];
        // One iteration makes 16 * 11 * 1024 = 180224 multiply-adds. The gain sits in a local
        // because a store through out could otherwise alias the vector and force a reload.
        for (uint64_t i = 0; i < kBlock; ++i) out[i] += g * x[i];
      }
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConstantGainMix16Into714);

}  // namespace
