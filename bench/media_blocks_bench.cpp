// bench-deps: service_session
// The service's media blocks against the plainest work on the same data,
// measured in the same run:
// - lds_meter::process, 6 x 1024 samples at 48 kHz, integrated, range and
//   true peak on, against one biquad_section pass over the same samples
//   (target: within 8x);
// - a range step with 100,000 stored short-term values against one with 100
//   (target: within 2x);
// - LowPassChain::process (three table stages) against one biquad pass
//   (target: within 4x); peak_limiter::processMono against a gain multiply
//   (target: within 10x);
// - 24-bit packing of 12 channels against memcpy of the packed bytes
//   (target: within 2x);
// - readFileSamples of a 12-file mono set against one 12-channel file
//   (target: within 2x);
// - a session's read of a 30-s 16-bit stereo file, as floats in blocks of
//   1,024 frames from a reader opened for it (VIMO_READ_WAV names a file of
//   real music to read instead, say the road's stereo16.wav).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/signal.h"
#include "service/core/temp_folder.h"
#include "service/session/low_pass_chain.h"
#include "service/session/peak_limiter.h"
#include "service/session/wav_file_writer.h"
#include "service/sources/enc_source_media_element.h"
#include "service/sources/media/lds_meter.h"
#include "service/tables/speaker_layouts.h"

namespace {

constexpr int kBlock = 1024;
constexpr int kChannels = 6;

std::vector<std::vector<float>> channelsOf(int channels, int count) {
  std::vector<std::vector<float>> data;
  for (int c = 0; c < channels; ++c) {
    auto x = bench::signal(static_cast<size_t>(count), 17u + static_cast<uint32_t>(c));
    for (float& v : x) v *= 0.25f;
    data.push_back(std::move(x));
  }
  return data;
}

void BM_BiquadPassSixChannels(benchmark::State& state) {
  auto data = channelsOf(kChannels, kBlock);
  std::vector<float> out(kBlock);
  biquad_section section;
  section.setCoefficients(1.53512485958697f, -2.69169618940638f, 1.19839281085285f, -1.69065929318241f,
                          0.73248077421585f);
  for (auto _ : state) {
    for (auto& channel : data) section.process(channel.data(), out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kChannels * kBlock);
}
BENCHMARK(BM_BiquadPassSixChannels);

void BM_LdsMeterProcess(benchmark::State& state) {
  auto data = channelsOf(kChannels, kBlock);
  std::vector<const float*> pointers;
  for (auto& channel : data) pointers.push_back(channel.data());
  lds_meter meter;
  meter.surroundLeft = 4;
  meter.surroundRight = 5;
  meter.reset();
  for (auto _ : state) benchmark::DoNotOptimize(meter.process(pointers.data(), kChannels, kBlock));
  state.SetItemsProcessed(state.iterations() * kChannels * kBlock);
}
BENCHMARK(BM_LdsMeterProcess);

// A loudness step (every call of addBlockPower once the windows are full)
// with `stored` short-term values already kept for the range.
void BM_LdsMeterRangeStep(benchmark::State& state) {
  const auto stored = static_cast<size_t>(state.range(0));
  lds_meter meter;
  meter.reset();
  auto powers = bench::signal(4096, 5);
  size_t i = 0;
  const auto next = [&] { return 0.01f + 0.05f * std::fabs(powers[i++ % powers.size()]); };
  while (meter.shortTermValueCount() < stored) meter.addBlockPower(next(), kBlock);
  for (auto _ : state) benchmark::DoNotOptimize(meter.addBlockPower(next(), kBlock));
}
BENCHMARK(BM_LdsMeterRangeStep)->Arg(100)->Arg(100000);

void BM_BiquadPass(benchmark::State& state) {
  auto data = channelsOf(1, kBlock);
  biquad_section section;
  section.setCoefficients(0.2f, 0.4f, 0.2f, -0.5f, 0.3f);
  for (auto _ : state) {
    section.process(data[0].data(), data[0].data(), kBlock);
    benchmark::DoNotOptimize(data[0].data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BiquadPass);

void BM_LowPassChainThreeStages(benchmark::State& state) {
  auto data = channelsOf(1, kBlock);
  LowPassChain chain;
  chain.setCutoff(20000, 48000);
  for (auto _ : state) {
    chain.process(data[0].data(), kBlock);
    benchmark::DoNotOptimize(data[0].data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_LowPassChainThreeStages);

// Music-like: mostly below the threshold, a peak above it now and then.
std::vector<float> limiterInput() {
  std::vector<float> x(kBlock);
  for (int n = 0; n < kBlock; ++n) x[static_cast<size_t>(n)] = 0.6f * std::sin(0.031f * static_cast<float>(n));
  x[500] = 1.3f;
  return x;
}

void BM_GainMultiply(benchmark::State& state) {
  auto x = limiterInput();
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    for (int n = 0; n < kBlock; ++n) out[static_cast<size_t>(n)] = x[static_cast<size_t>(n)] * 0.999f;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_GainMultiply);

void BM_PeakLimiterMono(benchmark::State& state) {
  auto x = limiterInput();
  std::vector<float> out(kBlock);
  peak_limiter limiter;
  for (auto _ : state) benchmark::DoNotOptimize(limiter.processMono(x.data(), out.data(), kBlock));
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_PeakLimiterMono);

constexpr int kWavChannels = 12;

void BM_MemcpyPackedBytes(benchmark::State& state) {
  std::vector<std::uint8_t> from(static_cast<size_t>(kWavChannels * kBlock * 3), 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}
BENCHMARK(BM_MemcpyPackedBytes);

void BM_Pack24TwelveChannels(benchmark::State& state) {
  auto data = channelsOf(kWavChannels, kBlock);
  std::vector<const float*> pointers;
  for (auto& channel : data) pointers.push_back(channel.data());
  std::vector<std::uint8_t> out(static_cast<size_t>(kWavChannels * kBlock * 3));
  std::vector<std::int32_t> scratch(static_cast<size_t>(kWavChannels * kBlock + 1));
  for (auto _ : state) {
    packInterleaved24(pointers.data(), kWavChannels, kBlock, out.data(), scratch.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_Pack24TwelveChannels);

// Files of 48,000 samples: a 12-channel file, and a mono set laid out as
// layout 17 (12 channels).
struct read_fixture {
  read_fixture() {
    auto data = channelsOf(kWavChannels, 48000);
    std::vector<const float*> all;
    for (auto& channel : data) all.push_back(channel.data());
    wav_file_writer writer;
    writer.open(folder.path() + "/all.wav", 48000, kWavChannels, 0);
    writer.write(all.data(), 48000);
    writer.close();
    multi.fileType = fileTypeMultiWav;
    multi.multiChannelFile = true;
    multi.nrChannels = kWavChannels;
    auto file = std::make_shared<enc_file>(folder.path() + "/all.wav");
    file->nrChannels = kWavChannels;
    multi.files.push_back(file);
    multi.setLayout(layoutVimo11_1Ext);
    mono.setLayout(layoutVimo11_1Ext);
    for (size_t c = 0; c < mono.layoutLabels.size(); ++c) {
      const std::string path = folder.path() + "/" + std::to_string(c) + ".wav";
      wav_file_writer one;
      one.open(path, 48000, 1, 4);
      one.write(&all[c], 48000);
      one.close();
      auto entry = std::make_shared<enc_file>(path);
      entry->channel = mono.layoutLabels[c];
      entry->nrChannels = 1;
      mono.files.push_back(entry);
    }
    for (auto& b : buffers) pointers.push_back(b.data());
  }
  temp_folder folder;
  enc_source_media_element multi, mono;
  std::vector<std::vector<std::int32_t>> buffers{kWavChannels, std::vector<std::int32_t>(kBlock)};
  std::vector<std::int32_t*> pointers;
};

void readBlocks(benchmark::State& state, enc_source_media_element& media, read_fixture& f) {
  file_reader_cache cache;
  std::int64_t start = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(media.readFileSamples(kBlock, start, f.pointers.data(), cache, 0, true));
    start = (start + kBlock) % (48000 - kBlock);
  }
  state.SetItemsProcessed(state.iterations() * kWavChannels * kBlock);
}

void BM_ReadOneTwelveChannelFile(benchmark::State& state) {
  read_fixture f;
  readBlocks(state, f.multi, f);
}
BENCHMARK(BM_ReadOneTwelveChannelFile);

void BM_ReadTwelveFileMonoSet(benchmark::State& state) {
  read_fixture f;
  readBlocks(state, f.mono, f);
}
BENCHMARK(BM_ReadTwelveFileMonoSet);

// 30 s of 44.1 kHz 16-bit stereo, the file of the service's own road.
struct stereo16_fixture {
  stereo16_fixture() {
    constexpr int kFrames = 30 * 44100;
    path = folder.path() + "/stereo16.wav";
    if (const char* given = std::getenv("VIMO_READ_WAV"); given != nullptr && *given != 0) {
      path = given;
      frames = static_cast<std::int64_t>((std::filesystem::file_size(path) - 44) / 4);
    } else {
      auto data = channelsOf(2, kFrames);
      std::ofstream out(path, std::ios::binary);
      const auto put32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
      const auto put16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
      out.write("RIFF", 4);
      put32(36 + kFrames * 4);
      out.write("WAVEfmt ", 8);
      put32(16);
      put16(1);
      put16(2);
      put32(44100);
      put32(44100 * 4);
      put16(4);
      put16(16);
      out.write("data", 4);
      put32(kFrames * 4);
      for (int n = 0; n < kFrames; ++n)
        for (int c = 0; c < 2; ++c)
          put16(static_cast<std::uint16_t>(
              static_cast<std::int16_t>(data[static_cast<size_t>(c)][static_cast<size_t>(n)] * 32767.0f)));
      frames = kFrames;
    }
    media.fileType = fileTypeMultiWav;
    media.multiChannelFile = true;
    media.nrChannels = 2;
    media.length = frames;
    auto file = std::make_shared<enc_file>(path);
    file->nrChannels = 2;
    media.files.push_back(file);
    media.setLayout(layoutStereo);
    for (auto& b : buffers) pointers.push_back(b.data());
  }
  temp_folder folder;
  std::string path;
  std::int64_t frames = 0;
  enc_source_media_element media;
  std::vector<std::vector<std::int32_t>> buffers{2, std::vector<std::int32_t>(kBlock)};
  std::vector<std::int32_t*> pointers;
};

// Each iteration a whole session's reads: a reader opened, the file read to
// its end a block at a time.
void BM_SessionReadStereo16(benchmark::State& state) {
  stereo16_fixture f;
  for (auto _ : state) {
    file_reader_cache cache;
    for (std::int64_t start = 0; start < f.frames; start += kBlock)
      benchmark::DoNotOptimize(f.media.readFileSamples(kBlock, start, f.pointers.data(), cache, 0, true));
  }
  state.SetItemsProcessed(state.iterations() * f.frames * 2);
}
BENCHMARK(BM_SessionReadStereo16)->Unit(benchmark::kMillisecond);

}  // namespace
