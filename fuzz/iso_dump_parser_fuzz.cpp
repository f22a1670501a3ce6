// Box dumps of MP4 files: the parser returns one of its codes and writes
// only plain numbers and a name; it never crashes on a damaged dump.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "service/sources/media/iso_dump_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  video_info info;
  const int rc = parseIsoDump(vimo::fuzz::text(data, size), info);
  check(rc == 0 || rc == -1 || rc == -3, "the parser returned a code it does not know");
  check(std::isfinite(info.durationSec) && info.durationSec >= 0.0, "a video duration that is no time");
  check(std::isfinite(info.audioDurationSec) && info.audioDurationSec >= 0.0f, "an audio duration that is no time");
  check(std::isfinite(info.frameRate), "a frame rate that is no number");
  if (rc != 0) {
    const video_info untouched;
    check(info.width == untouched.width && info.height == untouched.height && info.codecName == untouched.codecName,
          "a refused dump changed the picture fields");
  }
  return 0;
}
