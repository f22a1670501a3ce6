#pragma once
// Integer frames of a float block, built in place in the block's extras so
// that repeated reads reuse the buffers.

#include <cstdint>

#include "core/std/return_code.h"
#include "core/std/types.h"
#include "v3denc/core/audio/block.h"

namespace vimo::v3denc::v1::audio {

// How far the integers of a frames record reach: saturated at the range of
// the bit depth, or at the 32-bit range only (a sample beyond full scale
// keeps its size, so that whoever writes the frames knows what it caps).
enum class PcmReach { depth, wide };

struct PcmFrames {
  // The block's frames record (one channel pointer per stream-table entry,
  // null for inactive streams), or null when the bit depth is not 16 or 24
  // or the stream table has more entries than a frames record has channels.
  static const vimo_Frames_const_int32_t* prepare(BlockFloat& block, PcmReach reach = PcmReach::depth);
};

// Converts a float sample to a signed integer of `bit_depth` bits (16 or
// 24): scaled by 2^(bit_depth - 1), truncated toward zero and saturated at
// the range of the bit depth (1.0 gives 32767 at 16 bits); NaN gives 0.
int32_t to_pcm(float x, int32_t bit_depth);
// The same scaled and truncated integer saturated at the 32-bit range only
// (1.0 gives 32768 at 16 bits, 8388608 at 24); NaN gives 0.
int32_t to_wide_pcm(float x, int32_t bit_depth);

// The conversion of every active stream of `block` into `view`'s buffers;
// with `map`, stream s is written to buffer map[s] (a stream missing from the
// map gives 1).
vimo_ReturnCode_t convert_streams(const BlockFloat& block, PcmView& view, int32_t bit_depth,
                                  const StreamMap* map = nullptr, PcmReach reach = PcmReach::depth);

}  // namespace vimo::v3denc::v1::audio
