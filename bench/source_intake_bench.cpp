// bench-deps: service_api
// Taking media in against the plainest work on the same data, measured in the
// same run:
// - upload reception: 8 MiB arriving in pieces of 4 KiB (what the HTTP
//   library hands over) and 16 KiB written to disk by
//   upload_reception::handleChunkData, against an fwrite loop of the same
//   pieces (target: within 2x);
// - calcMediaLoudness of a 6-channel 48 kHz WAV file of 2 s, against
//   lds_meter::process over the same samples in the same 32-sample blocks
//   (target: within 1.5x).

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/signal.h"
#include "service/api/upload_reception.h"
#include "service/core/temp_folder.h"
#include "service/sources/enc_source.h"

namespace {

// Two pairs of benchmarks share the fixtures here: one pair writes the same bytes to disk with and
// without the reception, the other measures loudness from memory and from a file. The temporary
// folder and the six-channel WAV file are made on first use and then kept for the process. The
// sizes divide evenly, so no loop has a remainder: 8 MiB is 2048 pieces of 4 KiB or 512 of 16 KiB,
// and 96000 frames are 3000 blocks of 32.
constexpr std::size_t kUpload = 8 * 1024 * 1024;
constexpr int kChannels = 6;
constexpr int kFrames = 96000;
constexpr int kBlock = 32;

temp_folder& folder() {
  // A function-local static, so the folder is created at the first call and lives until the
  // program exits, across all benchmarks that put files in it.
  static temp_folder dir("intake-bench");
  return dir;
}

void BM_FwriteLoop(benchmark::State& state) {
  const auto kPiece = static_cast<std::size_t>(state.range(0));
  const std::vector<char> piece(kPiece, 'x');
  const std::string path = folder().path() + "/fwrite.bin";
  for (auto _ : state) {
    // Opening and closing are timed too. Mode "wb" empties the file, so each iteration writes it
    // from the start, and fclose hands over what stdio still buffers.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    for (std::size_t done = 0; done < kUpload; done += kPiece) std::fwrite(piece.data(), 1, kPiece, file);
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUpload));
}
BENCHMARK(BM_FwriteLoop)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_UploadReception(benchmark::State& state) {
  const auto kPiece = static_cast<std::size_t>(state.range(0));
  const std::vector<char> piece(kPiece, 'x');
  const std::string path = folder().path() + "/upload.bin";
  httplib::Request request;
  // The announced length equals what the reader below delivers, because kUpload is a multiple of
  // both piece sizes.
  request.set_header("Content-Length", std::to_string(kUpload));
  for (auto _ : state) {
    // A fresh reception for each iteration, so its construction and destruction count towards the
    // time, as opening and closing do in the fwrite loop.
    io::swagger::server::api::upload_reception reception(request, kUpload);
    // The reception opens its target on the first piece through the preparation callback.
    httplib::ContentReader reader(
        [&piece, kPiece](httplib::ContentReceiver receiver) {
          // Plays the HTTP library's part: it pushes pieces until the whole body is delivered and
          // stops with false as soon as the receiver refuses one. The null argument after it
          // stands in the place of the multipart reader, so only a plain body can be read.
          for (std::size_t done = 0; done < kUpload; done += kPiece)
            if (!receiver(piece.data(), kPiece)) return false;
          return true;
        },
        nullptr);
    benchmark::DoNotOptimize(reception.handlePostBody(reader, [&path](const std::string&) { return path; }));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUpload));
}
BENCHMARK(BM_UploadReception)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

std::vector<std::vector<float>> channelsOf() {
  std::vector<std::vector<float>> data;
  for (int c = 0; c < kChannels; ++c) {
    // Fixed seeds, 31 to 36, make every call return the same data, so the meter benchmark and the
    // WAV file start from identical samples.
    auto x = bench::signal(static_cast<std::size_t>(kFrames), 31u + static_cast<std::uint32_t>(c));
    for (float& v : x) v *= 0.25f;
    data.push_back(std::move(x));
  }
  return data;
}

const std::string& sixChannelFile() {
  // The lambda runs once, at the first call; later calls return the stored path without writing
  // again. Its writer is destroyed as the lambda returns, so the file is finished before a caller
  // gets the path.
  static const std::string path = [] {
    const std::string file = folder().path() + "/six.wav";
    const auto data = channelsOf();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(juce::File(file)));
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), 48000.0, juce::AudioChannelSet::discreteChannels(kChannels), 24, {}, 0));
    // Ownership of the stream has passed to the writer, so this pointer must let go to avoid a
    // second delete.
    stream.release();
    std::vector<const float*> pointers;
    for (const auto& channel : data) pointers.push_back(channel.data());
    writer->writeFromFloatArrays(pointers.data(), kChannels, kFrames);
    return file;
  }();
  return path;
}

void BM_LdsMeterProcessSixChannels(benchmark::State& state) {
  const auto data = channelsOf();
  lds_meter meter;
  std::vector<const float*> pointers(kChannels);
  for (auto _ : state) {
    // Without the reset, each iteration would continue the measurement of the one before.
    meter.reset();
    // Only the pointers advance and no samples are copied: at start 64 every channel points at its
    // sample 64. The last block starts at 95968 and ends exactly at 96000.
    for (int start = 0; start + kBlock <= kFrames; start += kBlock) {
      for (int c = 0; c < kChannels; ++c)
        pointers[static_cast<std::size_t>(c)] = data[static_cast<std::size_t>(c)].data() + start;
      meter.process(pointers.data(), kChannels, kBlock);
    }
    benchmark::DoNotOptimize(meter.integrated);
  }
  state.SetItemsProcessed(state.iterations() * kChannels * kFrames);
}
BENCHMARK(BM_LdsMeterProcessSixChannels)->Unit(benchmark::kMillisecond);

void BM_CalcMediaLoudnessSixChannels(benchmark::State& state) {
  enc_source source(1, 1);
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  // The first call writes the WAV file, here in the set-up and outside the timing. The loop then
  // covers what the medium does to measure it, including reading the file, which the meter
  // benchmark doesn't do.
  auto file = std::make_shared<enc_file>(sixChannelFile());
  file->type = fileTypeMultiWav;
  file->nrChannels = kChannels;
  file->status = enc_file::statusWritten;
  media->fileType = fileTypeMultiWav;
  media->multiChannelFile = true;
  media->nrChannels = kChannels;
  media->length = kFrames;
  media->addFile(file, true);
  media->setLayout(layoutSurround5_1);
  for (auto _ : state) benchmark::DoNotOptimize(media->calcMediaLoudness(nullptr));
  state.SetItemsProcessed(state.iterations() * kChannels * kFrames);
}
BENCHMARK(BM_CalcMediaLoudnessSixChannels)->Unit(benchmark::kMillisecond);

}  // namespace
