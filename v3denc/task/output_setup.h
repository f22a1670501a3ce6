#pragma once

// Output-block set-up that job builders do on the scheduling thread before
// any of their jobs run, so that jobs only read inputs and write samples.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/std/debug_check.h"
#include "core/std/return_code.h"
#include "v3denc/core/audio/block.h"

// `v1::audio` names the block library even where the task library's own
// `task::audio` namespace has been declared before this header.
namespace vimo::v3denc::v1::task {

// Move the output to the input's range and carry the input's fill position
// over: the output holds content up to max(output start, r), where r is the
// input's fill position or, when it has none, its stop; at or beyond the
// output's stop the whole block is content.
template <class In, class Out>
vimo_ReturnCode_t follow_input(const v1::audio::Block<In>& input, v1::audio::Block<Out>& output) {
  if (!output.set_range(input.range)) return VIMO_FAIL(VIMO_RC_ERROR, "input range refused by the output");
  output.set_content_end(input.content_end);
  return VIMO_RC_OK;
}

// Moves the output to the range for jobs that write every sample of every
// active stream: the samples are only sized to it, never moved or zeroed
// first. Builders run on the scheduling thread, which every worker waits
// on, and a stage's output moves to a block it shares nothing with.
template <class Out>
vimo_ReturnCode_t size_to_range(v1::audio::Block<Out>& output, const time::Range& r) {
  const auto n = static_cast<std::size_t>(r.stop > r.start ? r.stop - r.start : 0);
  for (const uint64_t s : output.streams) {
    if (s >= output.table.size()) return VIMO_FAIL(VIMO_RC_ERROR, "output stream index past its table");
    output.table[s].samples.resize(n);
  }
  output.range = r;
  return VIMO_RC_OK;
}

// As follow_input, for an output whose jobs write every sample of every
// active stream (size_to_range).
template <class In, class Out>
vimo_ReturnCode_t follow_input_overwritten(const v1::audio::Block<In>& input, v1::audio::Block<Out>& output) {
  VIMO_RETURN_IF_ERROR(size_to_range(output, input.range));
  output.set_content_end(input.content_end);
  return VIMO_RC_OK;
}

// For builders that scale or apply gains: exactly the task's streams active,
// the input's range and block properties, the input's fill position.
// `overwritten`: the jobs write every sample of every one of the streams.
template <class In, class Out>
vimo_ReturnCode_t set_up_output(const v1::audio::Block<In>& input, v1::audio::Block<Out>& output,
                                const std::vector<uint64_t>& stream_ixs, bool overwritten = false) {
  if (!output.set_streams(stream_ixs)) return VIMO_FAIL(VIMO_RC_ERROR, "output stream list refused");
  VIMO_RETURN_IF_ERROR(overwritten ? follow_input_overwritten(input, output) : follow_input(input, output));
  output.bit_depth = input.bit_depth;
  return VIMO_RC_OK;
}

// For sample-type conversions: the input's range and fill position, its bit
// depth (which must lie in 1..24) and, per output stream active in the input,
// the input stream's own bit depth. 1 when an output stream is not active or
// a stream's depth exceeds the block's. A conversion writes every sample of
// every output stream (or fails), so the samples are only sized.
template <class In, class Out>
vimo_ReturnCode_t set_up_converted_output(const v1::audio::Block<In>& input, v1::audio::Block<Out>& output) {
  VIMO_RETURN_IF_ERROR(follow_input_overwritten(input, output));
  if (input.bit_depth < 1 || input.bit_depth > 24) return VIMO_FAIL(VIMO_RC_ERROR, "input bit depth outside 1..24");
  output.bit_depth = input.bit_depth;
  for (const uint64_t ix : output.streams) {
    if (ix >= input.table.size() || !input.table[ix].active) continue;
    if (ix >= output.table.size() || !output.table[ix].active)
      return VIMO_FAIL(VIMO_RC_ERROR, "an active input stream is inactive in the output");
    const auto& depth = input.table[ix].stream_bit_depth;
    if (depth && *depth > output.bit_depth)
      return VIMO_FAIL(VIMO_RC_ERROR, "a stream's bit depth exceeds the output's");
    output.table[ix].stream_bit_depth = depth;
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::task
