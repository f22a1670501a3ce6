// The MP4 box parser and the codec track extraction over any bytes: the walk
// ends (no loop, no deep recursion), and every sample of an accepted file
// lies inside it. The text dump of any parsed tree runs to its end.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "comp/zu/mp4/extract.h"
#include "comp/zu/mp4/parser/box_parser.h"
#include "comp/zu/mp4/parser/describe_box.h"
#include "fuzz/fuzz_support.h"

using vimo::fuzz::check;
namespace mp4 = vimo::zu::mp4::v1;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<mp4::parser::Box> boxes;
  if (mp4::parser::BoxParser().parse(stream, boxes) != VIMO_RC_OK) return 0;
  for (const mp4::parser::Box& box : boxes) check(box.offset + box.size <= size, "a box runs past the input");
  // Every parsed tree dumps: payload lists of any length, any codec block.
  check(boxes.empty() || !mp4::parser::dump_boxes(boxes).empty(), "a parsed tree dumped as nothing");
  mp4::ExtractedMp4 info;
  if (mp4::extract_codec_tracks(boxes, size, info) != VIMO_RC_OK) return 0;
  check(info.info.track_count > 0, "an extraction without codec tracks succeeded");
  for (uint64_t t = 0; t < info.info.track_count; ++t) {
    const auto& track = info.info.tracks[t];
    for (uint64_t k = 0; k < track.sample_count; ++k) {
      check(track.samples[k].offset + track.samples[k].size <= size, "a sample lies past the end of the file");
    }
  }
  return 0;
}
