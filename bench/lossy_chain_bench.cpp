// bench-deps: comp_zu_format comp_zu_encoder v3denc
// One pass of the perceptual waveform chain over a stereo pair at 48 kHz,
// block after block of 2048 samples: transform switching, power spectra and
// masking thresholds, scale factors at a fixed quality, MDCT, quantiser, the
// LDC coding of spectra and scale factors and the pwc PDU, with the tasks
// wired as the plan wires them (v3denc/task/pwc/chain_wiring.h, which the
// task tests share). Items are samples per channel, so
// items/s divided by 48000 is channel-seconds per second; compare with
// lossless_chain_bench on the same machine. The counter `kbps` is the PDU
// rate at the chosen quality, `pdu_hash` a checksum of the PDUs.
// BM_LossyModelUnit codes the same audio through the core encoder's lossy
// model instead: per block one unit with every slot
// (analysis with transient detection and pair rotation, one signal step,
// the encode) and the PDU's size and bits, without and with the bandwidth
// extension; its counter `pdu_hash` (FNV-1a over the written payloads, 32
// bits) shows whether a speed change left every PDU as it was, its counter
// `allocs_per_block` how many heap allocations a block's unit makes.
// BM_LossyTransientDetection times the detection alone.
// BM_LossyChainPassExtended runs the chain with the bandwidth extension,
// its differences and the pair rotation switched on.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/allocation_counter.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/stores.h"
#include "comp/zu/encoder/model/waveform_coding/lossy/model.h"
#include "comp/zu/encoder/model/waveform_coding/lossy/transients.h"
#include "comp/zu/encoder/view.h"
#include "comp/zu/keyed_store.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/task/awc/testing/test_inverse.h"
#include "v3denc/task/pwc/chain_wiring.h"

namespace {

namespace v1 = vimo::v3denc::v1;
namespace task = v1::task;
namespace wiring = task::zu::pwc::testing;

constexpr uint64_t kRate = 48000;
constexpr uint64_t kSeconds = 2;
constexpr uint64_t kBlock = 2048;
constexpr uint64_t kBlocks = kRate * kSeconds / kBlock;

// The chain's tasks as chain_wiring.h wires them for the tests: the
// analysis of one stage, then its coding (with `extended` the bandwidth
// extension, its differences and the rotation of the pair as well).
struct Chain {
  v1::audio::BlockFloat audio;
  v1::transient::Decision flags;
  ::vimo::zu::schema::ManagedConfig config;
  wiring::AnalysisTasks analysis;
  wiring::CodingTasks coding;
  bool ok = true;

  explicit Chain(bool extended = false) {
    const int64_t length = static_cast<int64_t>(kBlocks * kBlock + 4096);
    ok &= audio.set_streams({0, 1}) && audio.set_range({0, length, kRate});
    flags.set_range({0, length, kRate});
    // Decaying notes with partials over noise, an attack every half second.
    uint32_t seed = 7;
    for (int64_t n = 0; n < length; ++n) {
      seed = seed * 1664525U + 1013904223U;
      const double t = static_cast<double>(n) / kRate;
      const double age = std::fmod(t, 0.5);
      double s = 0;
      for (int h = 1; h <= 5; ++h) s += std::sin(2 * M_PI * 330.0 * h * t) / (h * h);
      s *= 0.4 * std::exp(-4 * age);
      const double noise = static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0 * 0.01;
      audio.table[0].samples[static_cast<uint64_t>(n)] = static_cast<float>(s + noise);
      audio.table[1].samples[static_cast<uint64_t>(n)] = static_cast<float>(0.7 * s - noise);
      if (age * kRate < 1.0) flags.flags[static_cast<uint64_t>(n)] = 1.0F;
    }
    ok &= task::testing::set_stream_count(config, 2);
    const wiring::Settings settings{kRate, kBlock, 0, {0, 1}};
    ok = ok && analysis.wire(audio, flags, settings, nullptr) && coding.wire(analysis, settings, &config, extended);
  }

  // Codes block b; the PDU's bits, 0 on failure.
  uint64_t code(uint64_t b) {
    const bool done = analysis.analyse(static_cast<int64_t>(b * kBlock), kBlock, kRate) && coding.code();
    return done ? coding.serialize.bits().total_bits() : 0;
  }
};

// FNV-1a (32 bits) over the used bits of the PDU's chunks.
uint32_t fnv1a(uint32_t hash, const ::vimo::binary::BitWriter& bits) {
  for (const auto& chunk : bits.chunks()) {
    const uint64_t word = chunk.used >= 64 ? chunk.word : chunk.word & ((uint64_t{1} << chunk.used) - 1);
    for (int k = 0; k < 8; ++k) hash = (hash ^ static_cast<uint8_t>(word >> (8 * k))) * 16777619U;
    hash = (hash ^ static_cast<uint8_t>(chunk.used)) * 16777619U;
  }
  return hash;
}

// One pass of the chain per iteration, at the quality of the argument.
void run_chain(benchmark::State& state, bool extended) {
  Chain chain(extended);
  chain.coding.quality.quality = static_cast<float>(state.range(0));
  if (!chain.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  uint64_t bits = 0;
  uint32_t hash = 0;
  for (auto _ : state) {
    bits = 0;
    hash = 2166136261U;
    for (uint64_t b = 0; b < kBlocks; ++b) {
      const uint64_t n = chain.code(b);
      if (n == 0) {
        state.SkipWithError("a block failed");
        return;
      }
      bits += n;
      hash = fnv1a(hash, chain.coding.serialize.bits());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks * kBlock));
  state.counters["kbps"] = static_cast<double>(bits) / static_cast<double>(kSeconds) / 1000.0;
  state.counters["pdu_hash"] = static_cast<double>(hash);
}

void BM_LossyChainPass(benchmark::State& state) { run_chain(state, false); }
BENCHMARK(BM_LossyChainPass)->Arg(-20)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

// The extended chain; compare with BM_LossyChainPass at the same quality.
void BM_LossyChainPassExtended(benchmark::State& state) { run_chain(state, true); }
BENCHMARK(BM_LossyChainPassExtended)->Arg(-20)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_LossyModelUnit(benchmark::State& state) {
  namespace enc = ::vimo::zu::encoder;
  namespace lossy = enc::model::waveform_coding::lossy;
  Chain chain;
  if (!chain.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  // The chain's audio as 24-bit input blocks.
  std::vector<std::vector<int32_t>> samples(2, std::vector<int32_t>(kBlocks * kBlock));
  for (uint64_t c = 0; c < 2; ++c)
    for (uint64_t n = 0; n < kBlocks * kBlock; ++n)
      samples[c][n] = static_cast<int32_t>(std::lround(chain.audio.table[c].samples[n] * 8388607.0));
  enc::view::View view;
  view.header.sample_rate = kRate;
  view.header.block_size = kBlock;
  lossy::Model<kRate, 0> model(&view.waveform_coding);
  enc::Context context;
  context.block_size = kBlock;
  context.sample_rate = kRate;
  context.input.block_size = kBlock;
  context.input.sample_rate = kRate;
  context.input.channel_count = 2;
  context.input.bit_depth = 24;
  enc::planner::UnitPlan unit;
  unit.waveform_coding = {2, static_cast<uint32_t>(kRate), 0, true};
  unit.latency_samples = 2048;
  unit.streams = unit.stream_order = {0, 1};
  unit.stream_groups = {{{0, 1}, {{0, 1}}}};
  // The second argument switches the bandwidth extension on (both window
  // kinds, the planner's default steps).
  unit.bwe.enabled_long = unit.bwe.enabled_short = state.range(1) != 0;
  vimo_Frames_const_int32_t frames{};
  frames.channel_count = 2;
  frames.frame_size = kBlock;
  frames.bit_depth = 24;
  frames.sample_rate = kRate;
  ::vimo::zu::schema::BitWriter w;
  uint64_t bits = 0;
  uint32_t hash = 0;
  const uint64_t before = bench::heap_allocations();
  for (auto _ : state) {
    bits = 0;
    hash = 2166136261U;
    for (uint64_t b = 0; b < kBlocks; ++b) {
      for (uint64_t c = 0; c < 2; ++c) frames.channels[c] = samples[c].data() + b * kBlock;
      context.input.reset(&frames);
      // The previous unit's state starts over in place, as the encoder's
      // accounting does it.
      if (!context.solution_set.reset(context.input, model.renew_state(context.solution_set.current().take_state()),
                                      &unit) ||
          !model.begin_search(context) || !model.set_signal(context, static_cast<double>(state.range(0))) ||
          !model.encode_unit(context)) {
        state.SkipWithError("a unit failed");
        return;
      }
      auto& pdu = *context.solution_set.current().waveform_coding_pdu;
      const auto size = pdu.payload_bit_size(view, {});
      w.clear();
      if (!size.has_value() || !pdu.write_payload(w, view, {})) {
        state.SkipWithError("a PDU failed");
        return;
      }
      bits += *size;
      for (uint64_t k = 0; k < w.byte_size(); ++k) hash = (hash ^ w.data()[k]) * 16777619U;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks * kBlock));
  state.counters["kbps"] = static_cast<double>(bits) / static_cast<double>(kSeconds) / 1000.0;
  state.counters["pdu_hash"] = static_cast<double>(hash);
  // Every heap allocation of the timed units (the model, the unit's state,
  // the PDU and its size and write), per block.
  state.counters["allocs_per_block"] =
      static_cast<double>(bench::heap_allocations() - before) / static_cast<double>(state.iterations() * kBlocks);
}
BENCHMARK(BM_LossyModelUnit)
    ->ArgsProduct({{-20, 0, 20}, {0, 1}})
    ->ArgNames({"signal", "bwe"})
    ->Unit(benchmark::kMillisecond);

// The lossy model's transient detection alone: one stream's frames through
// the streaming detector, per sample.
void BM_LossyTransientDetection(benchmark::State& state) {
  namespace lossy = ::vimo::zu::encoder::model::waveform_coding::lossy;
  Chain chain;
  vimo::zu::KeyedStore store;
  auto* detector = vimo::zu::pwc::transient_detector_of({&store, 0}, kRate);
  std::vector<uint8_t> scratch(1024);
  if (!chain.ok || detector == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<uint8_t> flags(1024);
  const float* x = chain.audio.table[0].samples.data();
  uint64_t set = 0;
  for (auto _ : state) {
    for (uint64_t f = 0; f < kBlocks * kBlock / 1024; ++f) {
      std::fill(flags.begin(), flags.end(), uint8_t{0});
      if (!lossy::detect_attacks(*detector, {x + f * 1024, 1024}, flags, scratch)) {
        state.SkipWithError("a frame failed");
        return;
      }
      for (const uint8_t v : flags) set += v;
    }
  }
  benchmark::DoNotOptimize(set);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks * kBlock));
}
BENCHMARK(BM_LossyTransientDetection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
