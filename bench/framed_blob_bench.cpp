// bench-deps: v3denc
// Masking and Fletcher-32 of frames (writing), and reading frames back.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "comp/zu/bitstream/frame_sync.h"
#include "v3denc/core/zu/frame_reader.h"
#include "v3denc/core/zu/frame_writer.h"

namespace {

using namespace vimo::v3denc::v1::zu;
using namespace vimo::zu::frame;

std::vector<uint8_t> payload_of(std::size_t n) {
  std::mt19937 rng(42);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

void BM_WriteFrame(benchmark::State& state) {
  const auto payload = payload_of(static_cast<std::size_t>(state.range(0)));
  const auto size = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> frame(frame_header_size(1, size) + size);
  for (auto _ : state) {
    std::copy(payload.begin(), payload.end(), frame.end() - static_cast<std::ptrdiff_t>(size));
    benchmark::DoNotOptimize(write_frame_header(frame, 1, size));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WriteFrame)->Arg(1 << 10)->Arg(16 << 10)->Arg(256 << 10);

// Framing alone (header, checksum, mask, sync search) of an access unit the
// size a 7.1.4 lossless block writes, as the last job of every block does it:
// the frame is framed again in place each round, so no copy is timed.
void BM_FrameAccessUnit(benchmark::State& state) {
  const auto payload = payload_of(static_cast<std::size_t>(state.range(0)));
  const auto size = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> frame(frame_header_size(1, size) + size);
  std::copy(payload.begin(), payload.end(), frame.end() - static_cast<std::ptrdiff_t>(size));
  for (auto _ : state) {
    benchmark::DoNotOptimize(write_frame_header(frame, 1, size));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FrameAccessUnit)->Arg(27000)->Arg(6000);

void BM_Fletcher32(benchmark::State& state) {
  const auto payload = payload_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const auto sum = vimo::zu::Fletcher32::update({}, payload.data(), payload.data() + payload.size());
    benchmark::DoNotOptimize(sum.finish());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Fletcher32)->Arg(27000)->Arg(256 << 10);

void BM_XorMask(benchmark::State& state) {
  auto payload = payload_of(static_cast<std::size_t>(state.range(0)));
  const uint8_t key[4] = {1, 2, 3, 4};
  for (auto _ : state) {
    xor_with_word(key, payload.data() + 1, payload.data() + payload.size(), 1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_XorMask)->Arg(27000)->Arg(256 << 10);

void BM_FindSync(benchmark::State& state) {
  const auto payload = payload_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(find_sync(payload.data(), payload.data() + payload.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FindSync)->Arg(27000)->Arg(256 << 10);

void BM_ReadFrames(benchmark::State& state) {
  const auto payload = payload_of(static_cast<std::size_t>(state.range(0)));
  const auto size = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> stream;
  for (int i = 0; i < 16; ++i) {
    std::vector<uint8_t> frame(frame_header_size(1, size));
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (write_frame_header(frame, 1, size) != VIMO_RC_OK) state.SkipWithError("frame not written");
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  std::vector<uint8_t> out;
  FrameInfo info;
  for (auto _ : state) {
    FrameReader reader(stream);
    while (reader.next(out, info) == FrameReadStatus::kFrame) benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_ReadFrames)->Arg(16 << 10)->Arg(256 << 10);

}  // namespace
