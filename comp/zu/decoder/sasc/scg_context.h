#pragma once
// What the decoder keeps per stream coding group to undo the encoder's
// mixing plan: the plan's steps with a mark for those already undone in
// another domain, the reverse walk that takes the folds out again (or
// applies the scalings of the layers a rendering keeps), and the delay lines
// that bring streams of a later stage in line with the base streams.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/decoder/stream_pool.h"
#include "comp/zu/sasc/scg_plan.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::context {

// One step of a coding group's plan: source == target scales the stream by
// the Q23 gain, otherwise the encoder added gain * source into target.
struct PlanStep {
  uint64_t source = 0;
  uint64_t target = 0;
  int64_t gain = 0x800000;
  uint32_t layer = 0;
  uint8_t skip = 0;  // already undone elsewhere (in the spectral domain)
};

// The planner's steps, none skipped.
std::vector<PlanStep> copy_plan(const sasc::scg::Plan& plan);

// A set of stream indexes, below kLimit (indexes come from the stream and
// must not size the set beyond reason).
class StreamSet {
 public:
  static constexpr uint64_t kLimit = uint64_t{1} << 20;

  // False (nothing changed) for an index at or above kLimit.
  bool insert(uint64_t stream);
  bool contains(uint64_t stream) const { return stream < bits_.size() && bits_[stream]; }
  bool empty() const { return count_ == 0; }
  uint64_t size() const { return count_; }
  // The members in increasing order.
  std::vector<uint64_t> members() const;
  // The smallest member, without a list of them all; the set must not be
  // empty.
  uint64_t first() const;

 private:
  std::vector<bool> bits_;
  uint64_t count_ = 0;
};

struct SampleRange {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// Walks the plan from its last step to its first, for the streams of
// `active`: below the layer limit a fold is taken out again (target -= gain
// * source), at or above it a scaling is applied; a step whose source is
// not active, or that is marked skipped, is passed over. Over `range`, or
// over whole streams when none is given. False when an active source's
// target is not active, a stream is missing or the lengths differ.
[[nodiscard]] bool undo_plan(StreamPool& pool, std::span<const PlanStep> plan, uint32_t layer_limit,
                             const StreamSet& active, std::optional<SampleRange> range);

// Delays one stream by `length` samples across blocks, so that it leaves
// with the lead-in of its stage.
class DelayLine {
 public:
  DelayLine(uint64_t stream, uint32_t stage, StreamPosition position, uint64_t length)
      : stream_(stream), stage_(stage), position_(position), held_(length, 0.0F), free_(length, 0.0F) {}

  // Shifts the stream's block by the line's length (the held samples of the
  // previous block go in front) and sets its lead-in to stage * lead_in and
  // its nominal depth to the pool's. 1 when the stream is not used or cannot
  // be made float.
  vimo_ReturnCode_t run(StreamPool& pool, uint32_t lead_in);
  // At the end of the stream: the held samples, then zeros, appended to a
  // used stream (or in a claimed one).
  vimo_ReturnCode_t drain(StreamPool& pool, uint32_t lead_in);

  uint64_t stream() const { return stream_; }
  uint64_t length() const { return held_.size(); }

 private:
  uint64_t stream_;
  uint32_t stage_;
  StreamPosition position_;
  std::vector<float> held_;
  std::vector<float> free_;
};

}  // namespace vimo::zu::decoder::context
