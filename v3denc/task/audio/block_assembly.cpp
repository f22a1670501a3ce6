/*
 * Fills an output block piece by piece from a list of input blocks. A position b walks from the
 * start of the output range to its stop; at each step the list is searched for a block holding b,
 * and everything up to that block's end or the output's end is copied. Mode 1 first moves b past a
 * stretch before the inputs, which is left at zero.
 */
#include "v3denc/task/audio/block_assembly.h"

#include <algorithm>
#include <limits>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::audio {

template <class T>
vimo_ReturnCode_t assemble(Block<T>& output, const std::vector<const Block<T>*>& inputs, int mode) {
  if (inputs.empty() || inputs.front() == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block to assemble from");
  int64_t b = output.range.start;
  const int64_t stop = output.range.stop;

  if (mode == 1 && b < 0) {
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (const Block<T>* in : inputs) {
      // Entries behind a null are out of reach for the copy loop below, so they must not count
      // toward the earliest start either.
      if (in == nullptr) break;
      earliest = std::min(earliest, in->range.start);
    }
    // For an output starting at -100 and inputs starting at 0, b becomes 0. If the inputs start
    // before the output, b stays where it is.
    b = std::max(b, earliest);
    if (b > 0) return VIMO_FAIL(VIMO_RC_ERROR, "the inputs start after the block");
    // The whole sample buffers are cleared, not just the head, so this has to come before the
    // copies.
    if (b > output.range.start) {
      for (uint64_t s : output.streams) VIMO_DASSERT(s < output.table.size());
      for (uint64_t s : output.streams) std::fill(output.table[s].samples.begin(), output.table[s].samples.end(), T{});
    }
  }

  // An output of [512, 1536) over inputs [0, 1024) and [1024, 2048) takes two passes: [512, 1024),
  // then [1024, 1536).
  while (b != stop) {
    const Block<T>* source = nullptr;
    // The search restarts at the front for every piece, so list order decides where inputs
    // overlap. An earlier entry that starts in the middle of a piece takes over only after that
    // piece ends.
    for (const Block<T>* in : inputs) {
      if (in == nullptr) break;
      if (in->range.start <= b && b < in->range.stop) {
        source = in;
        break;
      }
    }
    if (source == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input covers a part of the block");
    const int64_t e = std::min(stop, source->range.stop);
    VIMO_RETURN_IF_ERROR(source->copy_range_to(output, time::Range{b, e, output.range.sample_rate}));
    b = e;
  }
  return VIMO_RC_OK;
}

// The template body is visible only here, so another sample type needs a line here and a matching
// extern declaration in the header.
template vimo_ReturnCode_t assemble<float>(Block<float>&, const std::vector<const Block<float>*>&, int);
template vimo_ReturnCode_t assemble<int32_t>(Block<int32_t>&, const std::vector<const Block<int32_t>*>&, int);
template vimo_ReturnCode_t assemble<int64_t>(Block<int64_t>&, const std::vector<const Block<int64_t>*>&, int);

}  // namespace vimo::v3denc::v1::audio
