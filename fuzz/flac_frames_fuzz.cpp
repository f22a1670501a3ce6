// FLAC files through the source reader, frames and all: the reader the
// service opens for a ".flac" source either refuses the file or reads it
// block by block, every read answering one of its codes, however the frames
// are damaged. The reads stop after a few blocks, whatever length the
// stream header claims.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "service/sources/media/audio_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  if (size > (1u << 20)) return 0;
  const juce::File file(vimo::fuzz::writeScratchFile("input.flac", data, size));
  const std::unique_ptr<juce::AudioFormatReader> reader =
      createAudioReader(file, std::make_unique<juce::FileInputStream>(file));
  if (!reader) return 0;
  check(reader->sampleRate > 0.0, "a FLAC reader was taken without a sample rate");
  check(reader->numChannels >= 1 && reader->numChannels <= 8, "a FLAC reader with a channel count FLAC has not");

  // Blocks as the encoder takes them (one buffer per channel), the last
  // one reaching past the end, and one read from before the start.
  constexpr int kBlock = 4096;
  constexpr int kBlocks = 16;
  const int channels = static_cast<int>(reader->numChannels);
  std::vector<std::vector<std::int32_t>> buffers(static_cast<std::size_t>(channels), std::vector<std::int32_t>(kBlock));
  std::vector<std::int32_t*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  for (int block = -1; block < kBlocks; ++block) {
    const std::int64_t start = static_cast<std::int64_t>(block) * kBlock + (block < 0 ? kBlock / 2 : 0);
    // The length before the read, which the reader fixed when it opened
    // (a stream header further on in a damaged stream does not change it).
    const std::int64_t length = reader->lengthInSamples;
    const int rc = readAudioChannels(reader.get(), channels, start, kBlock, pointers.data(), (block & 1) != 0);
    check(rc == 0 || rc == 1 || rc == 2, "a read answered a code it does not have");
    check((rc == 2) == (start >= length), "past the end is code 2, and only there");
    if (rc == 2) break;
  }
  return 0;
}
