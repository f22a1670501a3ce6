// bench-deps: comp_zu_tools core_std
// The LDC search of quantised spectra as the lossy rate search runs it: per
// frame a matrix facade that keeps its groups from pass to pass, each frame
// coded at a few qualities in turn (the step growing by a quarter octave a
// pass, as the root finder's passes move), long frames of 1024 lines in the
// line groups 64, 64, 128, 256, 512 and eight-short frames of 8 x 128 in
// 8, 8, 16, 32, 64 with a row group per window. The spectra are Laplacian
// with a magnitude falling with frequency and a coded range ending where it
// quantises to zero, so the groups run from dense to sparse. Items are frame
// searches; the counter `bits` sums every search's answer, which a faster
// search must leave as it is. BM_LdcFingerprintValues times the fingerprint
// of a frame's values alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "comp/zu/ldc/facade.h"

namespace {

using namespace vimo::zu;

using MatrixFacade = ldc::matrix::encoder::Facade<1, int>;

constexpr uint64_t kFrames = 64;
constexpr int kPasses = 3;

struct Frame {
  uint64_t windows = 1;
  uint64_t lines = 1024;
  std::vector<float> spectrum;  // windows x lines before quantisation
};

std::vector<Frame> frames(bool short_frames) {
  std::mt19937 rng(11);
  std::exponential_distribution<float> magnitude(1.0f);
  std::vector<Frame> out(kFrames);
  for (Frame& f : out) {
    f.windows = short_frames ? 8 : 1;
    f.lines = short_frames ? 128 : 1024;
    f.spectrum.resize(f.windows * f.lines);
    const float level = 6.0f + 10.0f * static_cast<float>(rng() % 100) / 100.0f;
    for (uint64_t w = 0; w < f.windows; ++w) {
      for (uint64_t l = 0; l < f.lines; ++l) {
        const float fall = std::exp(-5.0f * static_cast<float>(l) / static_cast<float>(f.lines));
        const float m = magnitude(rng) * level * fall;
        f.spectrum[w * f.lines + l] = (rng() & 1) != 0 ? m : -m;
      }
    }
  }
  return out;
}

void run(benchmark::State& state, bool short_frames) {
  const std::vector<Frame> input = frames(short_frames);
  const auto& rows = short_frames ? std::vector<uint64_t>{1, 1, 1, 1, 1, 1, 1, 1} : std::vector<uint64_t>{1};
  const auto& columns =
      short_frames ? std::vector<uint64_t>{8, 8, 16, 32, 64} : std::vector<uint64_t>{64, 64, 128, 256, 512};
  ldc::matrix::Constraints constraints;
  if (!constraints.raw_row_groups.resize(rows.size()) || !constraints.raw_column_groups.resize(columns.size()))
    std::abort();
  std::copy(rows.begin(), rows.end(), constraints.raw_row_groups.data());
  std::copy(columns.begin(), columns.end(), constraints.raw_column_groups.data());
  const ldc::Techniques techniques = ldc::Techniques::all(0);
  std::vector<std::unique_ptr<MatrixFacade>> facades;
  for (uint64_t i = 0; i < kFrames; ++i) {
    facades.push_back(std::make_unique<MatrixFacade>());
    facades.back()->recall_groups(true);
  }
  // The quantised frames of every pass, made once.
  std::vector<std::vector<int32_t>> quantised(kFrames * kPasses);
  std::vector<uint64_t> coded(kFrames * kPasses);
  for (uint64_t i = 0; i < kFrames; ++i) {
    const Frame& f = input[i];
    for (int p = 0; p < kPasses; ++p) {
      const float step = std::exp2(0.25f * static_cast<float>(p));
      std::vector<int32_t>& q = quantised[i * kPasses + p];
      q.resize(f.spectrum.size());
      uint64_t last = 0;
      for (uint64_t k = 0; k < q.size(); ++k) {
        q[k] = static_cast<int32_t>(std::lround(f.spectrum[k] / step));
        if (q[k] != 0) last = std::max(last, k % f.lines + 1);
      }
      coded[i * kPasses + p] = std::max<uint64_t>(last, 1);
    }
  }
  uint64_t bits_sum = 0;
  for (auto _ : state) {
    bits_sum = 0;
    for (int p = 0; p < kPasses; ++p) {
      for (uint64_t i = 0; i < kFrames; ++i) {
        const Frame& f = input[i];
        const std::vector<int32_t>& q = quantised[i * kPasses + p];
        MatrixFacade& facade = *facades[i];
        uint64_t bits = 0;
        if (!facade.configure(q.data(), f.windows, f.lines, static_cast<int64_t>(f.lines),
                              {0, f.windows, 0, coded[i * kPasses + p]}, techniques, constraints) ||
            !facade.encode(bits))
          std::abort();
        bits_sum += bits;
      }
    }
    benchmark::DoNotOptimize(bits_sum);
  }
  state.counters["bits"] = static_cast<double>(bits_sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames * kPasses));
}

void BM_LdcSpectrumLong(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_LdcSpectrumLong);

void BM_LdcSpectrumShort(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_LdcSpectrumShort);

// The fingerprint a facade takes of its binding's values, once per frame
// and pass: a chain of multiplications over 1024 lines. Items are values.
void BM_LdcFingerprintValues(benchmark::State& state) {
  std::mt19937 rng(5);
  std::vector<int32_t> values(1024);
  for (auto& v : values) v = static_cast<int32_t>(rng() % 41) - 20;
  for (auto _ : state) {
    ldc::Fingerprint fp;
    fp.add_values(values);
    benchmark::DoNotOptimize(fp.value());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_LdcFingerprintValues);

}  // namespace

BENCHMARK_MAIN();
