// bench-deps: v3denc
// One write of 16 channels x 1024 int32 samples into a running encoder (fill
// callback, queuing, letting the workers go; the workers convert the integers
// to float as they cut the input into blocks) against
// memcpy of the same bytes. In the first case the read that drains the
// encoder between writes is not timed. Each write is timed on its own with the steady clock: pausing and
// resuming the benchmark's timer costs about 2 us per iteration here (it
// reads the thread's CPU clock through a system call), as much as the
// budget for the write itself. A second case times the write and its read
// together.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "v3denc/encoder/testing/echo_backend.h"

namespace {

using namespace vimo::v3denc::v1;

constexpr uint64_t kChannels = 16;
constexpr int64_t kSamples = 1024;

// Source and copy target start on cache-line boundaries. With the 16-byte
// alignment of the heap, the target of the plain copy could land 16 bytes off
// the source's line offset in one build of this binary and not in another,
// and such a copy takes about 1.5 times as long here: the reference itself
// moved between 0.66 and 1.0 us with no change to the code it measures.
struct alignas(64) Samples {
  std::array<int32_t, kChannels * kSamples> values{};
};

const Samples& source() {
  static const auto samples = [] {
    auto s = std::make_unique<Samples>();
    s->values.fill(1234);
    return s;
  }();
  return *samples;
}

// Arguments: whether the read that follows each write is timed as well
// (the whole cycle: a wake-up of sleeping workers that a write leaves owed
// is paid by that read).
void BM_EncoderWrite(benchmark::State& state) {
  const bool cycle = state.range(0) != 0;
  encoder::testing::EncoderFixture f;
  f.channels = kChannels;
  f.echo.block = 1024;
  f.plan_block = 1024;
  if (f.start() != VIMO_RC_OK) std::abort();  // a benchmark without its encoder is void
  const encoder::Encoder::Fill fill = [](uint64_t stream, const time::Range& range, vimo_audio_sample_Type_t, uint32_t,
                                         void* destination) {
    std::memcpy(destination, source().values.data() + stream * kSamples, static_cast<size_t>(range.length()) * 4);
    return true;
  };
  const encoder::Encoder::Output drop = [](const time::Range&, uint64_t, const zu::Blob*, const audio::BlockFloat*) {
    return true;
  };
  using Clock = std::chrono::steady_clock;
  int64_t at = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (f.encoder->write({at, at + kSamples, 48000}, fill, std::nullopt, 0) != VIMO_RC_OK) std::abort();
    auto t1 = Clock::now();
    at += kSamples;
    if (f.encoder->read(drop) != VIMO_RC_OK) std::abort();
    if (cycle) t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChannels * kSamples * 4);
}
BENCHMARK(BM_EncoderWrite)->ArgName("with_read")->Arg(0)->Arg(1)->UseManualTime();

void BM_MemcpySameBytes(benchmark::State& state) {
  auto target = std::make_unique<Samples>();
  for (auto _ : state) {
    std::memcpy(target->values.data(), source().values.data(), sizeof(Samples));
    benchmark::DoNotOptimize(target->values.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChannels * kSamples * 4);
}
BENCHMARK(BM_MemcpySameBytes);

}  // namespace
