// WAV and FLAC headers: the first byte picks the file type, the rest is the
// file. Probing any file neither crashes nor takes memory out of proportion
// to the file; a file taken has a channel count that a layout can hold and
// gets a layout the service knows.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/sources/media/channel_layout_detection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  if (size == 0) return 0;
  const char* name = (data[0] & 1) != 0 ? "input.flac" : "input.wav";
  const std::string path = vimo::fuzz::writeScratchFile(name, data + 1, size - 1);

  int channels = -1;
  std::int64_t length = -1;
  enc_file entry;
  entry.layout = layoutUnset;
  juce::StringArray keys;
  juce::StringArray values;
  detectChannelLayout(path, channels, length, &entry, &keys, &values);
  if (channels == -1) return 0;  // not taken

  check(channels >= 0 && channels <= largestLayoutChannelCount(), "a file was taken with more channels than a layout");
  check(length >= 0, "a file was taken with a negative length");
  check(keys.size() == values.size(), "metadata keys and values do not pair up");
  if (channels > 1)
    check(entry.layout >= layoutMono && entry.layout <= layoutNone, "a file got a layout the service does not know");
  return 0;
}
