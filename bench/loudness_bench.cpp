// bench-deps: comp_audio service_sources
// The loudness calculator's K-weighting and block energies on 12 channels of
// 1,024 frames, against one plain biquad pass over the same samples
// (target: within 2x). Items are samples.
// The service's meter (lds_meter: K-weighting, block powers, true peak,
// levels) on 5.1 and 7.1.4: a media loudness pass's read of 128 blocks of 32
// frames, fed one block a call (BM_LdsMeterBlocks) and as one run
// (BM_LdsMeterRun), and a session's frames of 1,024 (BM_LdsMeterFrame); the
// K-weighting of such a run alone (BM_WeightLaneBlocks), whose floor is its
// recursion: four dependent operations a frame (12 cycles where an add and
// a multiply take three), 16.6 us for 4,096 frames at 2.96 GHz. The
// argument is the number of channels; items are samples of all channels.

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/signal.h"
#include "comp/audio/biquad_step.h"
#include "comp/audio/loudness/loudness_api.h"
#include "service/core/temp_folder.h"
#include "service/sources/enc_source.h"
#include "service/sources/media/lds_meter.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr uint32_t kChannels = 12;

std::vector<std::vector<float>> channels() {
  std::vector<std::vector<float>> c;
  for (uint32_t i = 0; i < kChannels; ++i) c.push_back(bench::signal(kFrames, 7 + i));
  return c;
}

void BM_PlainBiquadPass(benchmark::State& state) {
  const auto input = channels();
  std::vector<float> work(kFrames);
  const vimo::dsp::BiquadCoefficients c{1.53512485f, -2.69169619f, 1.19839281f, -1.69065929f, 0.73248077f};
  float states[kChannels][2] = {};
  for (auto _ : state) {
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
      for (uint32_t n = 0; n < kFrames; ++n) {
        float x = input[ch][n];
        vimo::dsp::biquad_df2t_process(x, states[ch], c);
        work[n] = x;
      }
      benchmark::DoNotOptimize(work.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kChannels);
}
BENCHMARK(BM_PlainBiquadPass);

void BM_LoudnessProcess(benchmark::State& state) {
  const auto input = channels();
  std::vector<const float*> pointers;
  for (const auto& c : input) pointers.push_back(c.data());
  const auto* api = vimo_loudness_v1_api_Calculator_get();
  const vimo_loudness_v1_parameter_Static_t statics{48000};
  std::vector<unsigned char> storage(api->header.instance_size(&statics));
  void* meter = api->header.construct(storage.data(), &statics);
  const vimo_loudness_v1_Frames_t frames{kFrames, 48000, 32, kChannels, pointers.data()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(api->process(meter, &frames));
  }
  api->header.destruct(meter);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kChannels);
}
BENCHMARK(BM_LoudnessProcess);

constexpr int kSmallBlock = 32;
constexpr int kReadBlocks = 128;

// A meter set up as the service's passes set it: 48 kHz, surrounds at 4 and 5.
lds_meter serviceMeter() {
  lds_meter meter;
  meter.sampleRate = 48000.0f;
  meter.surroundLeft = 4;
  meter.surroundRight = 5;
  meter.reset();
  return meter;
}

struct meter_input {
  std::vector<std::vector<float>> data;
  std::vector<const float*> pointers;
  explicit meter_input(int channelCount, int frames) {
    for (int c = 0; c < channelCount; ++c) {
      // Music-like levels (a tenth of full scale), so the gates pass.
      std::vector<float> channel = bench::signal(static_cast<size_t>(frames), 11 + static_cast<uint32_t>(c));
      for (float& x : channel) x *= 0.1f;
      data.push_back(std::move(channel));
    }
    for (const auto& channel : data) pointers.push_back(channel.data());
  }
};

void BM_LdsMeterBlocks(benchmark::State& state) {
  const int channelCount = static_cast<int>(state.range(0));
  const meter_input input(channelCount, kSmallBlock * kReadBlocks);
  lds_meter meter = serviceMeter();
  std::vector<const float*> block(input.pointers);
  for (auto _ : state) {
    for (int b = 0; b < kReadBlocks; ++b) {
      for (int c = 0; c < channelCount; ++c)
        block[static_cast<size_t>(c)] = input.pointers[static_cast<size_t>(c)] + b * kSmallBlock;
      benchmark::DoNotOptimize(meter.process(block.data(), channelCount, kSmallBlock));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallBlock * kReadBlocks * channelCount);
}
BENCHMARK(BM_LdsMeterBlocks)->Arg(6)->Arg(12);

// A meter's runs over channels of noise, one of them in digital silence
// with `silentChannel` (a 5.1 mix with a silent LFE; the second of two or
// three: the weighting takes the groups with the flush, and the true peak
// after them).
void lds_meter_runs(benchmark::State& state, bool silentChannel) {
  const int channelCount = static_cast<int>(state.range(0));
  meter_input input(channelCount, kSmallBlock * kReadBlocks);
  if (silentChannel) {
    auto& silent = input.data[channelCount > 3 ? 3 : 1];
    std::fill(silent.begin(), silent.end(), 0.0f);
  }
  lds_meter meter = serviceMeter();
  float figures = 0.0f;
  for (auto _ : state) {
    meter.processRun(input.pointers.data(), channelCount, kSmallBlock, kReadBlocks,
                     [&](int, int) { figures += meter.momentary + meter.truePeakDb; });
    benchmark::DoNotOptimize(figures);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallBlock * kReadBlocks * channelCount);
}

void BM_LdsMeterRun(benchmark::State& state) { lds_meter_runs(state, false); }
BENCHMARK(BM_LdsMeterRun)->Arg(2)->Arg(6)->Arg(12);

void BM_LdsMeterRunOneSilent(benchmark::State& state) { lds_meter_runs(state, true); }
BENCHMARK(BM_LdsMeterRunOneSilent)->Arg(2)->Arg(6);

// The K-weighting alone as a run of the meter takes it: `lanes` channels
// of 4,096 frames into the mean squares of 32-frame blocks.
void BM_WeightLaneBlocks(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  const meter_input input(lanes, kSmallBlock * kReadBlocks);
  std::vector<channel_weighting_filter> filters(static_cast<size_t>(lanes));
  std::vector<channel_weighting_filter*> pointers;
  for (auto& filter : filters) {
    filter.setSampleRate(48000);
    pointers.push_back(&filter);
  }
  std::vector<float> powers(static_cast<size_t>(kReadBlocks) * 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        weightEightLaneBlocks(pointers.data(), input.pointers.data(), lanes, kSmallBlock, kReadBlocks, powers.data()));
    benchmark::DoNotOptimize(powers.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallBlock * kReadBlocks * lanes);
}
BENCHMARK(BM_WeightLaneBlocks)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8);

void BM_LdsMeterFrame(benchmark::State& state) {
  const int channelCount = static_cast<int>(state.range(0));
  const meter_input input(channelCount, 1024);
  lds_meter meter = serviceMeter();
  for (auto _ : state) benchmark::DoNotOptimize(meter.process(input.pointers.data(), channelCount, 1024));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1024 * channelCount);
}
BENCHMARK(BM_LdsMeterFrame)->Arg(6)->Arg(12);

// The media loudness pass of a 10-s 16-bit 44.1 kHz stereo WAV file, the
// commonest upload: the file's reads, the meter's runs and the record's
// figures. Items are samples of both channels.
void BM_CalcMediaLoudnessStereo16(benchmark::State& state) {
  constexpr int kStereoFrames = 441000;
  static temp_folder dir("loudness-bench");
  const std::string path = dir.path() + "/stereo16.wav";
  {
    std::vector<std::vector<float>> data;
    for (std::uint32_t c = 0; c < 2; ++c) {
      std::vector<float> channel = bench::signal(kStereoFrames, 41 + c);
      for (float& x : channel) x *= 0.25f;
      data.push_back(std::move(channel));
    }
    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(juce::File(path)));
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), 44100.0, juce::AudioChannelSet::stereo(), 16, {}, 0));
    stream.release();
    const float* pointers[2] = {data[0].data(), data[1].data()};
    writer->writeFromFloatArrays(pointers, 2, kStereoFrames);
  }
  enc_source source(1, 1);
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  auto file = std::make_shared<enc_file>(path);
  file->type = fileTypeMultiWav;
  file->nrChannels = 2;
  file->status = enc_file::statusWritten;
  media->fileType = fileTypeMultiWav;
  media->multiChannelFile = true;
  media->nrChannels = 2;
  media->length = kStereoFrames;
  media->sampleRate = 44100.0f;
  media->addFile(file, true);
  media->setLayout(layoutStereo);
  std::fflush(stdout);
  for (auto _ : state) benchmark::DoNotOptimize(media->calcMediaLoudness(nullptr));
  state.SetItemsProcessed(state.iterations() * 2 * kStereoFrames);
}
BENCHMARK(BM_CalcMediaLoudnessStereo16)->Unit(benchmark::kMillisecond);

}  // namespace
