#pragma once
// Sample blocks: the samples of one time range for a set of numbered streams.
// Blocks are resized, moved in time and copied into each other by time range,
// so that a consumer takes exactly the part of a producer's output it needs.
// Buffers keep their capacity across range and stream changes, so a steady
// stream of equal-sized blocks allocates nothing after the first block.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/zu/sasc/sample_span.h"
#include "core/std/return_code.h"
#include "core/std/types.h"
#include "v3denc/core/msg/sender.h"

namespace vimo::v3denc::v1::audio {

template <typename Sample>
struct StreamEntry {
  bool active = false;
  // Significant bits of this stream; never larger than the block's bit depth.
  std::optional<int32_t> stream_bit_depth;
  // Exactly range-length samples while active; empty (capacity kept) otherwise.
  std::vector<Sample> samples;
};

// Destination stream index -> source stream index.
using StreamMap = std::unordered_map<uint64_t, uint64_t>;

template <typename Sample>
class Block {
 public:
  using value_type = Sample;

  Block() = default;
  explicit Block(msg::Sender sender) : sender(std::move(sender)) {}

  // Selects the active streams, in this order; each is sized to the range
  // (new samples 0); streams left out lose their samples and bit depth.
  [[nodiscard]] bool set_streams(const std::vector<uint64_t>& list);

  // Moves the block to a new range keeping the samples both ranges share; a
  // range of another rate zeroes everything.
  [[nodiscard]] bool set_range(const time::Range& r);
  // Moves the block to a new range for a caller that writes every sample of
  // every active stream before anything reads them: each stream is only
  // sized to the range, its samples neither kept in place nor zeroed (their
  // values are unspecified until written). The fill position moves as with
  // set_range. Buffers that keep their capacity then cost no pass over the
  // samples, which matters where the whole block is overwritten at once.
  [[nodiscard]] bool set_range_for_overwrite(const time::Range& r);

  // Sets the fill position clamped to the range: none at or past its stop
  // (the whole block is content), at least the range's start.
  void set_content_end(std::optional<int64_t> end);

  void clear_samples();

  // The whole range of stream s; invalid for a stream beyond the table or
  // not active.
  ::vimo::zu::SampleSpan<Sample> samples_of(uint64_t s);
  ::vimo::zu::SampleSpan<const Sample> samples_of(uint64_t s) const;
  // The part of stream s that covers r; invalid as above or when r is not
  // within the block's range.
  ::vimo::zu::SampleSpan<Sample> samples_in(uint64_t s, const time::Range& r);
  ::vimo::zu::SampleSpan<const Sample> samples_in(uint64_t s, const time::Range& r) const;
  // Significant bits of stream s: its own bit depth when set, else the
  // block's; 0 for a stream beyond the table or not active.
  int32_t stream_property(uint64_t s) const;

  // Copies the samples of `tr` into `dst` (each of dst's streams from the same
  // stream here, or from the mapped one). 149 with an Error message when
  // either block's range does not contain `tr`; 1 for a missing stream or
  // mapping and for conflicting bit depths.
  vimo_ReturnCode_t copy_range_to(Block& dst, const time::Range& tr, const StreamMap* map = nullptr) const;

  msg::Sender sender;
  time::Range range{};
  std::vector<uint64_t> streams;
  int32_t bit_depth = 0;  // 0: not set
  // First position from which on the block holds no content; absent when
  // the whole range is content.
  std::optional<int64_t> content_end;
  std::vector<StreamEntry<Sample>> table;

 private:
  template <typename Self>
  static auto span_in(Self& self, uint64_t s, const time::Range& r)
      -> ::vimo::zu::SampleSpan<std::remove_reference_t<decltype(*self.table[s].samples.data())>>;
};

// The view of a float block as integer frames, kept in the block so repeated
// reads reuse its buffers.
struct PcmView {
  std::vector<std::vector<int32_t>> buffers;  // one per stream-table entry
  std::vector<const int32_t*> pointers;       // null for inactive streams
  vimo_Frames_const_int32_t frames{};
};

// What a float block carries along for the task library and readers; it
// travels with the block when blocks are exchanged.
struct BlockExtras {
  std::vector<std::shared_ptr<void>> items;
  std::vector<uint64_t> values;
  std::array<uint8_t, 16> value16{};
  uint64_t value8 = 0;
  PcmView pcm;
};

class BlockFloat : public Block<float> {
 public:
  using Block<float>::Block;
  void swap(BlockFloat& other) noexcept;
  BlockExtras extras;
};

class BlockInt : public Block<int32_t> {
 public:
  using Block<int32_t>::Block;
  void swap(BlockInt& other) noexcept;
};

// 64-bit integer twin of BlockInt, for content that needs more headroom than
// 32 bits (sums and scaled values before they are narrowed).
class BlockInt64 : public Block<int64_t> {
 public:
  using Block<int64_t>::Block;
  void swap(BlockInt64& other) noexcept;
};

extern template class Block<float>;
extern template class Block<int32_t>;
extern template class Block<int64_t>;

}  // namespace vimo::v3denc::v1::audio
