// bench-deps: comp_zu_format comp_vpm v3denc
// Heap allocations per block of a Zu encode in steady state (target: none):
// the same encode of 80 and of 160 blocks through the encoder object and the
// concurrent back-end (one worker, blobs counted, not kept), or through the
// whole Zu encoder's back-end, the difference divided by 80. A short encode
// runs first, unmeasured, for what a process does once (statics). The
// lengths leave the warm-up behind: the lists of the LDC search pass between
// its decisions and reach their largest size only after some 60 blocks of
// the lossy encode. Reported as the
// counter "allocations_per_block" for a lossless stereo + 5.1 encode and a
// lossy stereo encode (first argument), each way (second argument: 1 the
// whole Zu encoder).

#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "v3denc/encoder/testing/zu_encoding.h"

namespace {

namespace enc = vimo::v3denc::v1::encode;

constexpr uint64_t kBlock = 2048;

std::vector<std::vector<int32_t>> material(size_t channels, int64_t samples) {
  std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(static_cast<size_t>(samples)));
  for (size_t c = 0; c < channels; ++c)
    for (int64_t i = 0; i < samples; ++i)
      out[c][static_cast<size_t>(i)] = static_cast<int32_t>(
          2.0e6 * std::sin(0.01 * static_cast<double>(i) * static_cast<double>(c + 1)) + 1000.0 * std::sin(0.7 * i));
  return out;
}

uint64_t allocations_of(bool lossy, bool whole, int64_t blocks) {
  enc::testing::ZuDocument doc;
  doc.block_size = kBlock;
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  if (lossy) {
    doc.add_bed({0, 1}, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
    // The whole Zu encoder splits an explicit rate among its units.
    doc.groups.back().bit_rate = vimo::vpm::v1::testing::DocumentBuilder::some(256u);
  } else {
    doc.add_bed({0, 1}, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
    doc.add_bed({0, 1, 2, 3, 4, 5}, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  }
  const auto input = material(lossy ? 2 : 8, blocks * static_cast<int64_t>(kBlock));
  enc::testing::ZuEncoding run;
  run.keep_blobs = false;
  run.zu_encoder = whole ? 1 : 0;
  const uint64_t before = bench::heap_allocations();
  if (enc::testing::encode_zu(run, doc, input, 24, 1) != VIMO_RC_OK) return UINT64_MAX;
  return bench::heap_allocations() - before;
}

void BM_AllocationsPerBlock(benchmark::State& state) {
  const bool lossy = state.range(0) != 0;
  const bool whole = state.range(1) != 0;
  double per_block = 0;
  for (auto _ : state) {
    const uint64_t warm_up = allocations_of(lossy, whole, 8);
    const uint64_t short_run = allocations_of(lossy, whole, 80);
    const uint64_t long_run = allocations_of(lossy, whole, 160);
    if (warm_up == UINT64_MAX || short_run == UINT64_MAX || long_run == UINT64_MAX) {
      state.SkipWithError("encode failed");
      return;
    }
    per_block = (static_cast<double>(long_run) - static_cast<double>(short_run)) / 80.0;
  }
  state.counters["allocations_per_block"] = per_block;
}
BENCHMARK(BM_AllocationsPerBlock)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
