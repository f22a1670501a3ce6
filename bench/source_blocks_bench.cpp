// bench-deps: service_sources
// A source's programme blocks and the adapters' sample conversion against
// the plainest work on the same data, measured in the same run:
// - a programme block of a 12-channel bed (the player's planned read, and
//   enc_source::readProgramBlock with its lookups) against readFileSamples
//   of the same medium alone (target: within 2x);
// - floatToInt24 of 16 channels of a frame against memcpy of the same bytes
//   (target: within 2x).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/signal.h"
#include "service/core/sample_helpers.h"
#include "service/core/temp_folder.h"
#include "service/model/program_info.h"
#include "service/sources/enc_source.h"
#include "service/tables/speaker_layouts.h"

namespace {

// Each benchmark builds its data before its timed loop and reports items as channel samples, so
// the rates can be compared directly. The three source benchmarks each construct their own
// bed_source, which writes the WAV file, wires medium, bed and programme together and supplies the
// output buffers. They then walk the file block by block with a wrapping position and a reader
// cache that lives for the whole run. The last two benchmarks need no source and work on one flat
// array that holds the channels one after another.
constexpr int kBlock = 1024;
constexpr LayoutId kBedLayout = layoutVimo11_1;  // 12 channels
constexpr int kFileBlocks = 64;

// A source whose programme plays one 12-channel bed from a WAV file.
struct bed_source {
  // The steps build on each other: the file must be complete on disk before it is marked as
  // written, the bed needs the medium's id, and the programme group needs the bed's id.
  bed_source() {
    const int channels = getLayoutNrChannels(kBedLayout);
    const std::string path = folder.path() + "/bed.wav";
    {
      // The inner scope destroys the writer, and with it the stream, before the file is registered
      // below. Otherwise the WAV header and the last samples might not be on disk when the file is
      // read.
      auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path));
      juce::WavAudioFormat wav;
      std::unique_ptr<juce::AudioFormatWriter> writer(
          wav.createWriterFor(stream.get(), 48000.0, static_cast<unsigned>(channels), 24, {}, 0));
      // The writer now owns the stream and deletes it; without the release both pointers would
      // delete the same object.
      stream.release();
      juce::AudioBuffer<float> data(channels, kBlock * kFileBlocks);
      for (int c = 0; c < channels; ++c) {
        // A seed per channel, 5 for channel 0 and 16 for channel 11, gives every channel different
        // samples. The factor 0.25 keeps them within a quarter of full scale.
        const auto x = bench::signal(static_cast<size_t>(kBlock * kFileBlocks), 5u + static_cast<uint32_t>(c));
        for (int k = 0; k < kBlock * kFileBlocks; ++k) data.setSample(c, k, 0.25f * x[static_cast<size_t>(k)]);
      }
      writer->writeFromAudioSampleBuffer(data, 0, data.getNumSamples());
    }
    auto file = std::make_shared<enc_file>(path);
    file->type = fileTypeMultiWav;
    file->nrChannels = channels;
    file->status = enc_file::statusWritten;
    media = source.getMediaElement(source.addMediaElement(-1, nullptr));
    media->fileType = fileTypeMultiWav;
    media->multiChannelFile = true;
    media->nrChannels = channels;
    media->length = kBlock * kFileBlocks;
    media->files = {file};
    media->setLayout(kBedLayout);
    const auto bed = source.getElement(source.createElement());
    bed->type = enc_source_element::typeBed;
    bed->setBedLayout(kBedLayout);
    bed->setMediaId(media->id);
    // The programme list is changed under its lock, which is held until the constructor returns.
    std::lock_guard<std::mutex> guard(source.programLock);
    source.programs.front().setGroups({io::swagger::server::model::Program_group_info(bed->id, -3.0f)});
    // Two buffers per channel: for 12 channels that makes 24 pointers. The programme benchmarks
    // pass pointers 0 to 11 as the first span and 12 to 23 as the second.
    for (int c = 0; c < 2 * channels; ++c) buffers.emplace_back(kBlock);
    for (auto& b : buffers) pointers.push_back(b.data());
  }

  // Declared first and therefore destroyed last, so the folder outlives the source and the medium
  // that refer to the file in it.
  temp_folder folder;
  enc_source source{1, 1};
  std::shared_ptr<enc_source_media_element> media;
  std::vector<std::vector<float>> buffers;
  std::vector<float*> pointers;
};

void BM_ReadFileSamplesTwelveChannels(benchmark::State& state) {
  bed_source bed;
  file_reader_cache readers;
  const int channels = getLayoutNrChannels(kBedLayout);
  std::int64_t position = 0;
  for (auto _ : state) {
    // The reader takes int32 pointers, so the float buffers are passed under that type; both have
    // four bytes per sample.
    benchmark::DoNotOptimize(bed.media->readFileSamples(
        kBlock, position, reinterpret_cast<std::int32_t* const*>(bed.pointers.data()), readers, channels, true));
    // The position runs 0, 1024, up to 64512, and then (64512 + 1024) % 65536 returns it to 0. It
    // stays a multiple of the block size, so no read crosses the end of the file.
    position = (position + kBlock) % (kBlock * kFileBlocks);
  }
  state.SetItemsProcessed(state.iterations() * channels * kBlock);
}
BENCHMARK(BM_ReadFileSamplesTwelveChannels);

void BM_ReadProgramBlockTwelveChannelBed(benchmark::State& state) {
  bed_source bed;
  file_reader_cache readers;
  const auto channels = static_cast<std::size_t>(getLayoutNrChannels(kBedLayout));
  const std::span<float* const> all(bed.pointers);
  source_play_plan plan;
  // The plan is built once, ahead of the timed loop, so only the mixing of a block is measured.
  // Nothing in the loop changes the source, so the plan stays valid.
  bed.source.buildPlayPlan(plan);
  sourceReadContext context;
  context.readers = &readers;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bed.source.mixPlanBlock(plan, all.first(channels), all.subspan(channels), kBlock, context));
    context.readPosition = (context.readPosition + kBlock) % (kBlock * kFileBlocks);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(channels) * kBlock);
}
BENCHMARK(BM_ReadProgramBlockTwelveChannelBed);

// The same through readProgramBlock, which takes the programme under the
// source's locks for every block.
void BM_ReadProgramBlockWithLookups(benchmark::State& state) {
  bed_source bed;
  file_reader_cache readers;
  const auto channels = static_cast<std::size_t>(getLayoutNrChannels(kBedLayout));
  const std::span<float* const> all(bed.pointers);
  sourceReadContext context;
  context.readers = &readers;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bed.source.readProgramBlock(all.first(channels), all.subspan(channels), kBlock, context));
    context.readPosition = (context.readPosition + kBlock) % (kBlock * kFileBlocks);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(channels) * kBlock);
}
BENCHMARK(BM_ReadProgramBlockWithLookups);

constexpr int kFrameChannels = 16;

void BM_MemcpySixteenChannels(benchmark::State& state) {
  const auto in = bench::signal(static_cast<size_t>(kFrameChannels * kBlock), 3u);
  std::vector<std::int32_t> out(in.size());
  for (auto _ : state) {
    // Float and int32 have the same size, so the 16 * 1024 samples, 65536 bytes, fill the output
    // exactly.
    std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
    // Exposing the pointer and clobbering memory makes the compiler treat the output as read, so
    // it can't drop the copy.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrameChannels * kBlock);
}
BENCHMARK(BM_MemcpySixteenChannels);

void BM_FloatToInt24SixteenChannels(benchmark::State& state) {
  const auto in = bench::signal(static_cast<size_t>(kFrameChannels * kBlock), 3u);
  std::vector<std::int32_t> out(in.size());
  for (auto _ : state) {
    for (int c = 0; c < kFrameChannels; ++c) {
      // Channels lie one after another: channel 3 starts at sample 3072. The conversion is called
      // once per channel, so the cost of 16 calls is part of the figure.
      const auto offset = static_cast<size_t>(c * kBlock);
      floatToInt24(in.data() + offset, out.data() + offset, kBlock);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrameChannels * kBlock);
}
BENCHMARK(BM_FloatToInt24SixteenChannels);

}  // namespace

BENCHMARK_MAIN();
