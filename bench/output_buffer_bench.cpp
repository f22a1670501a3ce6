// bench-deps: comp_zu_decoder
// The decoder's output ring: 1,024 frames of 12 channels written through the
// gain ramp and read out as int16 or 24-bit int32, against a memcpy of the
// output bytes; and the mixing of a downmix stream-switch transition over
// its cross-fade, against a plain multiply-add over the same channels; and
// the bare copies through float storage that any such write + read makes.
// Items are frames.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "comp/zu/decoder/output/output_buffer.h"
#include "comp/zu/decoder/switching/transition.h"

namespace {

using vimo::zu::decoder::v1::Frames;
using vimo::zu::decoder::v1::OutputBuffer;

constexpr uint64_t kFrames = 1024;
constexpr uint32_t kLayout = 0x307bf;  // 7.1.4: 12 channels
constexpr uint32_t kChannels = 12;

struct Input {
  std::vector<float> samples;
  Frames frames;
  explicit Input(uint32_t layout) : samples(kFrames * 31) {
    for (uint64_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 200) / 250.0F - 0.4F;
    frames.count = kFrames;
    for (uint32_t c = 0; c < 31; ++c)
      if ((layout >> c) & 1) frames.channels[c] = samples.data() + c * kFrames;
  }
};

template <typename T>
void BM_WriteRead(benchmark::State& state, uint32_t type, uint32_t depth) {
  OutputBuffer buffer;
  if (buffer.configure(0, kLayout, 48000, type, depth) != VIMO_RC_OK) state.SkipWithError("configure");
  Input in(kLayout);
  std::vector<T> out(kFrames * kChannels);
  vimo_Frames_void_t frames{};
  frames.frame_size = kFrames;
  frames.sample_rate = 48000;
  frames.bit_depth = depth;
  frames.sample_type = type;
  for (uint32_t c = 0, k = 0; c < 31; ++c)
    if ((kLayout >> c) & 1) frames.channels[c] = out.data() + kFrames * k++;
  // A normalisation gain held by the ramp; `moving` restarts a glide
  // every block instead.
  const bool moving = state.range(0) != 0;
  buffer.ramp().set_target(0.5F);
  bool up = false;
  for (auto _ : state) {
    if (moving) {
      buffer.ramp().set_target(up ? 1.0F : 0.5F);
      up = !up;
    }
    if (buffer.write(in.frames) != VIMO_RC_OK || buffer.read_output(frames) != VIMO_RC_OK)
      state.SkipWithError("write/read");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

void BM_OutputInt16(benchmark::State& state) { BM_WriteRead<int16_t>(state, VIMO_AUDIO_SAMPLE_TYPE_INT16, 16); }
void BM_OutputInt32(benchmark::State& state) { BM_WriteRead<int32_t>(state, VIMO_AUDIO_SAMPLE_TYPE_INT32, 24); }
BENCHMARK(BM_OutputInt16)->Arg(0)->Arg(1);
BENCHMARK(BM_OutputInt32)->Arg(0)->Arg(1);

template <typename T>
void BM_MemcpyOutput(benchmark::State& state) {
  std::vector<T> a(kFrames * kChannels, 1), b(kFrames * kChannels);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), b.size() * sizeof(T));
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}
BENCHMARK(BM_MemcpyOutput<int16_t>);
BENCHMARK(BM_MemcpyOutput<int32_t>);

// The bytes any write + read through float storage moves: the input floats
// copied into a ring-sized float buffer, then the output's bytes copied out
// of it. The memcpy above moves only the last part.
template <typename T>
void BM_RingTrafficReference(benchmark::State& state) {
  Input in(kLayout);
  std::vector<float> ring(kFrames * kChannels);
  std::vector<T> out(kFrames * kChannels);
  for (auto _ : state) {
    for (uint32_t c = 0, k = 0; c < 31; ++c)
      if (in.frames.channels[c] != nullptr)
        std::memcpy(ring.data() + kFrames * k++, in.frames.channels[c], kFrames * sizeof(float));
    std::memcpy(out.data(), ring.data(), out.size() * sizeof(T));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}
BENCHMARK(BM_RingTrafficReference<int16_t>);
BENCHMARK(BM_RingTrafficReference<int32_t>);

// A 5.1 output whose incoming stream is stereo, inside the 2,048-sample
// cross-fade of the surrounds.
void BM_DownmixStartFade(benchmark::State& state) {
  using namespace vimo::zu::decoder::v1::multi_mode;
  const auto mix = transition_mix_for(0x33, 0x3);
  SwitchState incoming;
  incoming.channels.resize(31);
  auto t = transition::make_downmix_start(incoming, *mix, 0);
  Input in(0x33);
  for (auto _ : state) {
    if (t->apply_to_new(8192 + 512, in.frames) != VIMO_RC_OK) state.SkipWithError("transition");
    benchmark::DoNotOptimize(in.samples.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}
BENCHMARK(BM_DownmixStartFade);

// The same number of multiply-adds as the fade's mixing (two folded
// surrounds, two ramped surrounds) as plain loops.
void BM_MultiplyAddReference(benchmark::State& state) {
  Input in(0x33);
  std::vector<float> ramp(kFrames, 0.5F);
  float* l = in.frames.channels[0];
  float* r = in.frames.channels[1];
  float* ls = in.frames.channels[4];
  float* rs = in.frames.channels[5];
  for (auto _ : state) {
    for (uint64_t k = 0; k < kFrames; ++k) l[k] += (1.0F - ramp[k]) * 0.7F * ls[k];
    for (uint64_t k = 0; k < kFrames; ++k) r[k] += (1.0F - ramp[k]) * 0.7F * rs[k];
    for (uint64_t k = 0; k < kFrames; ++k) ls[k] *= ramp[k];
    for (uint64_t k = 0; k < kFrames; ++k) rs[k] *= ramp[k];
    benchmark::DoNotOptimize(in.samples.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}
BENCHMARK(BM_MultiplyAddReference);

}  // namespace
