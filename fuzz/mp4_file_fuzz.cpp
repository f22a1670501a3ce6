// Whole MP4 files through the MP4 reader and the Zu decoder: the reader
// either refuses a file with a code or finds codec tracks whose samples all
// lie inside it; the samples of each track go to a decoder one access unit
// each (the file's size picks the output layout and format), every call
// ends with a code, no unit is refused for the order of the calls, offered
// frames can be read, and a flush after a decoded unit hands out the rest.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "comp/zu/mp4/extract.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/zu_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  namespace zu = vimo::fuzz::zu;
  namespace mp4 = vimo::zu::mp4::v1;
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  mp4::ExtractedMp4 file;
  if (mp4::read_mp4_info(stream, file) != VIMO_RC_OK) return 0;
  check(file.info.track_count > 0, "a file without codec tracks was read");

  const zu::Format& f = zu::kFormats[size % 4];
  for (uint64_t t = 0; t < file.info.track_count; ++t) {
    const auto& track = file.info.tracks[t];
    check(track.sample_count == 0 || track.samples != nullptr, "a track's samples are missing");
    const zu::Instance d(f);
    bool decoded = false;
    // Enough units for the decoder's latency and a few more; a longer file
    // adds nothing the fuzzer can reach in time.
    const uint64_t units = std::min<uint64_t>(track.sample_count, 64);
    for (uint64_t k = 0; k < track.sample_count; ++k) {
      const auto& sample = track.samples[k];
      check(sample.offset <= size && sample.size <= size - sample.offset, "a sample lies past the end of the file");
      if (k < units) decoded = zu::decodeUnit(d, f, data + sample.offset, sample.size) || decoded;
    }
    if (decoded) zu::finish(d, f);
  }
  return 0;
}
