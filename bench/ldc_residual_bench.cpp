// bench-deps: comp_zu_tools core_std
// The LDC work on lossless residuals, per stream and subblock: the summary
// of a list (SpanStats::assign, once per value of every coded residual),
// the search of the coding (Optimizer::configure over 20-ms default groups)
// and the writing of the values. The residuals are Laplacian-like integers
// of a few hundred, as LPC leaves of 24-bit music, in lists of 512 (the
// mean subblock of the real-music encodes). Items per second are values.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "comp/zu/ldc/list_stats.h"
#include "comp/zu/ldc/value_code.h"
#include "comp/zu/ldc/vector_encode.h"

namespace {

using namespace vimo::zu;

std::vector<int32_t> residuals(size_t n, double scale) {
  std::mt19937 rng(7);
  std::exponential_distribution<double> magnitude(1.0 / scale);
  std::vector<int32_t> out(n);
  for (auto& v : out) {
    const auto m = static_cast<int32_t>(magnitude(rng));
    v = (rng() & 1) != 0 ? m : -m;
  }
  return out;
}

std::vector<uint32_t> mapped(const std::vector<int32_t>& values) {
  std::vector<uint32_t> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) out[i] = ldc::zigzag(values[i]);
  return out;
}

constexpr size_t kList = 512;
constexpr size_t kLists = 256;

void BM_SpanStatsAssign(benchmark::State& state) {
  const auto values = mapped(residuals(kList * kLists, static_cast<double>(state.range(0))));
  ldc::SpanStats stats;
  for (auto _ : state) {
    for (size_t l = 0; l < kLists; ++l) {
      stats.assign({values.data() + l * kList, kList});
      benchmark::DoNotOptimize(stats);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kList * kLists));
}
// Scales of a few, of 16-bit residuals and of 24-bit ones (lists some 21
// bits wide, summed whole in the vector lanes).
BENCHMARK(BM_SpanStatsAssign)->Arg(4)->Arg(300)->Arg(100000);

// The grouping search's trial of two neighbouring groups: their spans
// summed into a reused one in one pass (SpanStats::assign_joined), beside
// the copy of the first and the append of the next it replaces; narrow
// (values of a few) and wide residuals. Items per second are trials.
void span_join(benchmark::State& state, bool joined) {
  const auto values = mapped(residuals(kList * kLists, static_cast<double>(state.range(0))));
  std::vector<ldc::SpanStats> spans(kLists);
  for (size_t l = 0; l < kLists; ++l) spans[l].assign({values.data() + l * kList, kList});
  ldc::SpanStats trial;
  for (auto _ : state) {
    for (size_t l = 0; l + 1 < kLists; ++l) {
      if (joined) {
        trial.assign_joined(spans[l], spans[l + 1]);
      } else {
        trial.copy(spans[l]);
        trial.append(spans[l + 1]);
      }
      benchmark::DoNotOptimize(trial);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kLists - 1)));
}
void BM_SpanStatsJoin(benchmark::State& state) { span_join(state, true); }
void BM_SpanStatsCopyAppend(benchmark::State& state) { span_join(state, false); }
BENCHMARK(BM_SpanStatsJoin)->Arg(4)->Arg(300);
BENCHMARK(BM_SpanStatsCopyAppend)->Arg(4)->Arg(300);

void BM_ResidualConfigure(benchmark::State& state) {
  const auto values = residuals(kList * kLists, 300);
  ldc::Optimizer optimizer;
  ldc::vector::Coding coding{vimo::memory::Manager::heap()};
  const auto options = ldc::CodingOptions::all(0);
  ldc::group_sizes::List groups{vimo::memory::Manager::heap()};
  if (!ldc::group_sizes::assign_even(groups, kList, 240, 960)) std::abort();
  uint64_t bits = 0;
  for (auto _ : state) {
    for (size_t l = 0; l < kLists; ++l) {
      if (!optimizer.configure(bits, coding, {values.data() + l * kList, kList}, true, options, false,
                               {groups.data(), groups.size()}))
        std::abort();
      benchmark::DoNotOptimize(bits);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kList * kLists));
}
BENCHMARK(BM_ResidualConfigure);

void BM_ResidualWrite(benchmark::State& state) {
  const auto values = residuals(kList * kLists, 300);
  ldc::Optimizer optimizer;
  std::vector<ldc::vector::Coding> codings;
  for (size_t l = 0; l < kLists; ++l) codings.emplace_back(vimo::memory::Manager::heap());
  const auto options = ldc::CodingOptions::all(0);
  ldc::group_sizes::List groups{vimo::memory::Manager::heap()};
  if (!ldc::group_sizes::assign_even(groups, kList, 240, 960)) std::abort();
  uint64_t bits = 0;
  for (size_t l = 0; l < kLists; ++l)
    if (!optimizer.configure(bits, codings[l], {values.data() + l * kList, kList}, true, options, false,
                             {groups.data(), groups.size()}))
      std::abort();
  ldc::BitWriter writer;
  for (auto _ : state) {
    for (size_t l = 0; l < kLists; ++l) {
      writer.clear();
      if (!codings[l].write(writer) ||
          !ldc::vector::write_data({values.data() + l * kList, kList}, true, codings[l], writer))
        std::abort();
      benchmark::DoNotOptimize(writer);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kList * kLists));
}
BENCHMARK(BM_ResidualWrite);

}  // namespace

BENCHMARK_MAIN();
