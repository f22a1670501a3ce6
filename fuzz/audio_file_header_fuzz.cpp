// WAV and FLAC headers: the first byte picks the file's name (WAV or FLAC,
// in either letter case, or a broadcast-wave name), the rest is the file.
// Probing any file neither crashes nor takes memory out of proportion to the
// file; a file taken has a channel count that a layout can hold and gets a
// layout the service knows, one its speaker mask names having as many
// channels as the file; what is not kept of its words is counted within
// its samples; a file not taken may say why.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/sources/media/channel_layout_detection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  if (size == 0) return 0;
  const char* const names[] = {"input.wav", "input.flac", "INPUT.WAV", "input.bwf"};
  const std::string path = vimo::fuzz::writeScratchFile(names[data[0] & 3], data + 1, size - 1);

  int channels = -1;
  std::int64_t length = -1;
  enc_file entry;
  entry.layout = layoutUnset;
  juce::StringArray keys;
  juce::StringArray values;
  speaker_mask_layout mask;
  detectChannelLayout(path, channels, length, &entry, &keys, &values, &mask);
  if (channels == -1) {  // not taken
    static_cast<void>(audioFileRefusal(path));
    return 0;
  }
  static_cast<void>(waveAudioChunkCount(path));
  if (mask.layout != layoutUnset) {
    check(getLayoutNrChannels(mask.layout) == channels, "a speaker mask gave a layout of another channel count");
    check(mask.order.size() == static_cast<std::size_t>(channels), "a speaker mask gave an order of another length");
    check(mask.refusal.empty(), "a speaker mask gave a layout and a refusal");
  }
  if (length <= (std::int64_t{1} << 20)) {
    const word_length_losses losses = wordLengthLosses(path);
    check(losses.rounded >= 0 && losses.clipped >= 0 && losses.rounded + losses.clipped <= length * channels,
          "more samples counted as not kept than the file has");
  }

  check(channels >= 0 && channels <= largestLayoutChannelCount(), "a file was taken with more channels than a layout");
  check(length >= 0, "a file was taken with a negative length");
  check(keys.size() == values.size(), "metadata keys and values do not pair up");
  if (channels > 1)
    check(entry.layout >= layoutMono && entry.layout <= layoutNone, "a file got a layout the service does not know");
  return 0;
}
