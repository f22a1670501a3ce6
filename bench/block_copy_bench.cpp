// bench-deps: v3denc
// Copies between sample blocks by time range, and moving a block in time.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "v3denc/core/audio/block.h"

namespace {

using namespace vimo::v3denc::v1;

audio::BlockFloat block_of(time::Range range, std::size_t streams) {
  audio::BlockFloat block;
  std::vector<uint64_t> list;
  for (uint64_t s = 0; s < streams; ++s) list.push_back(s);
  if (!block.set_range(range) || !block.set_streams(list)) std::abort();  // a benchmark without its input is void
  return block;
}

void BM_CopyRangeTo(benchmark::State& state) {
  const auto streams = static_cast<std::size_t>(state.range(0));
  const int64_t n = state.range(1);
  audio::BlockFloat source = block_of({0, 2 * n, 48000}, streams);
  audio::BlockFloat destination = block_of({n / 2, n / 2 + n, 48000}, streams);
  const time::Range part{n / 2, n / 2 + n, 48000};
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.copy_range_to(destination, part));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(streams) * n * 4);
}
BENCHMARK(BM_CopyRangeTo)->Args({2, 1024})->Args({16, 1024})->Args({16, 4096});

// A block stepping forward by half its length, as windows over a stream do.
void BM_SetRangeForward(benchmark::State& state) {
  const auto streams = static_cast<std::size_t>(state.range(0));
  const int64_t n = state.range(1);
  audio::BlockFloat block = block_of({0, n, 48000}, streams);
  int64_t start = 0;
  for (auto _ : state) {
    start += n / 2;
    benchmark::DoNotOptimize(block.set_range({start, start + n, 48000}));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(streams) * n * 4);
}
BENCHMARK(BM_SetRangeForward)->Args({16, 1024});

}  // namespace
