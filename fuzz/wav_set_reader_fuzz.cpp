// WAV files of mono, dual and multichannel sets read block by block: the
// first byte picks the set and its layout, the rest is the file. Reading
// never crashes and answers one of the documented results.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "service/sources/enc_source_media_element.h"
#include "service/tables/speaker_layouts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  if (size == 0) return 0;
  const std::string path = vimo::fuzz::writeScratchFile("set.wav", data + 1, size - 1);
  const int mode = data[0] % 3;  // 0 mono set, 1 multichannel file, 2 dual set
  const LayoutId layout{(data[0] / 3) % 47};

  enc_source_media_element media;
  media.fileType = mode == 0 ? fileTypeMonoWav : mode == 1 ? fileTypeMultiWav : fileTypeDualMultiWav;
  media.multiChannelFile = mode == 1;
  const auto entry = [&path](std::int32_t channel, std::int32_t channels) {
    auto file = std::make_shared<enc_file>(path);
    file->type = fileTypeDualMultiWav;
    file->channel = channel;
    file->nrChannels = channels;
    file->status = enc_file::statusWritten;
    return file;
  };
  const std::int32_t channels = std::max(1, getLayoutNrChannels(layout));
  if (mode == 2) {
    media.files = {entry(0, channels / 2), entry(1, channels - channels / 2)};
  } else {
    media.files = {entry(1, channels)};
    media.nrChannels = channels;
  }
  media.setLayout(layout);

  std::vector<std::vector<std::int32_t>> buffers(static_cast<std::size_t>(channels), std::vector<std::int32_t>(64));
  std::vector<std::int32_t*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  file_reader_cache cache;
  for (const std::int64_t start : {std::int64_t{0}, std::int64_t{40}, std::int64_t{1} << 40}) {
    for (const bool wantFloat : {false, true}) {
      const int result = media.readFileSamples(64, start, pointers.data(), cache, 0, wantFloat);
      check(result >= -11 && result <= 2, "a read answered a result outside the documented ones");
    }
  }
  return 0;
}
