/*
 * Turns the float samples of a block into integer samples and presents them as a C frames record.
 * PcmFrames::prepare sizes the view kept in the block's extras, lets convert_streams fill one
 * buffer per active stream, and then points the record's channels at those buffers. The record
 * therefore borrows from the block, and the next prepare on the same block overwrites it.
 */
#include "v3denc/core/audio/pcm_frames.h"

#include <cmath>
#include <cstdint>

namespace vimo::v3denc::v1::audio {

int32_t to_pcm(float x, int32_t bit_depth) {
  const float scale = bit_depth == 24 ? 8388608.0f : 32768.0f;
  const float high = scale - 1.0f;  // exact in single precision for both depths
  const float scaled = scale * x;
  // NaN must be caught first, since it fails both comparisons below and would reach the cast. The
  // limits must also come before the cast, because converting an out-of-range float to an integer
  // is undefined.
  if (std::isnan(scaled)) return 0;
  if (scaled >= high) return static_cast<int32_t>(high);
  if (scaled <= -scale) return static_cast<int32_t>(-scale);
  return static_cast<int32_t>(scaled);  // truncation toward zero
}

int32_t to_wide_pcm(float x, int32_t bit_depth) {
  const float scale = bit_depth == 24 ? 8388608.0f : 32768.0f;
  const float scaled = scale * x;
  if (std::isnan(scaled)) return 0;
  // INT32_MAX has no exact float, so the test is against 2^31. The largest float below that is
  // 2147483520, which still fits the cast.
  if (scaled >= 2147483648.0f) return INT32_MAX;
  if (scaled <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(scaled);  // truncation toward zero
}

// The caller sizes view.buffers and view.pointers alike beforehand, since target is checked
// against the buffers and then indexes both. On an error, streams handled earlier in the loop have
// already been converted.
vimo_ReturnCode_t convert_streams(const BlockFloat& block, PcmView& view, int32_t bit_depth, const StreamMap* map,
                                  PcmReach reach) {
  const auto length =
      static_cast<std::size_t>(block.range.stop > block.range.start ? block.range.stop - block.range.start : 0);
  for (uint64_t s : block.streams) {
    uint64_t target = s;
    if (map != nullptr) {
      const auto it = map->find(s);
      if (it == map->end()) return VIMO_RC_ERROR;
      target = it->second;
    }
    if (target >= view.buffers.size() || s >= block.table.size()) return VIMO_RC_ERROR;
    const auto& samples = block.table[s].samples;
    auto& out = view.buffers[target];
    out.resize(length, 0);
    const std::size_t n = samples.size() < length ? samples.size() : length;
    if (reach == PcmReach::wide)
      for (std::size_t i = 0; i < n; ++i) out[i] = to_wide_pcm(samples[i], bit_depth);
    else
      for (std::size_t i = 0; i < n; ++i) out[i] = to_pcm(samples[i], bit_depth);
    // Taken after the resize, which may have moved the buffer.
    view.pointers[target] = out.data();
  }
  return VIMO_RC_OK;
}

const vimo_Frames_const_int32_t* PcmFrames::prepare(BlockFloat& block, PcmReach reach) {
  PcmView& view = block.extras.pcm;
  const std::size_t entries = block.table.size();
  view.buffers.resize(entries);
  // Cleared on each call, so a stream that has since been deselected does not keep its old
  // pointer.
  view.pointers.assign(entries, nullptr);
  if (block.bit_depth != 16 && block.bit_depth != 24) return nullptr;
  // A frames record has one slot per channel id.
  if (entries > VIMO_CHANNEL_ID_COUNT) return nullptr;
  if (convert_streams(block, view, block.bit_depth, nullptr, reach) != VIMO_RC_OK) return nullptr;

  vimo_Frames_const_int32_t& frames = view.frames;
  // Zeroing the record also leaves the channel slots past the last table entry null.
  frames = {};
  frames.frame_size = static_cast<uint32_t>(block.range.length() > 0 ? block.range.length() : 0);
  frames.sample_rate = static_cast<uint32_t>(block.range.sample_rate);
  frames.bit_depth = static_cast<uint32_t>(block.bit_depth);
  frames.channel_count = static_cast<uint32_t>(entries);
  for (std::size_t i = 0; i < entries; ++i) frames.channels[i] = view.pointers[i];
  return &frames;
}

}  // namespace vimo::v3denc::v1::audio
