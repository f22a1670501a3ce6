#pragma once
// Which samples each block of an encode covers: blocks of one fixed size, or
// one of the codec's alternating pairs (400/402, 800/802, 1600/1602) whose
// five-block pattern repeats, so that the average block length follows a
// fractional frame rate exactly. Positions count from the start of block 0;
// negative indices and positions reach before it.

#include <array>
#include <cstdint>

#include "core/std/return_code.h"

namespace vimo::vpm::v1::model {

// The half-open sample range [start, end) of one block.
struct BlockRange {
  int64_t start;
  int64_t end;

  friend constexpr bool operator==(const BlockRange&, const BlockRange&) = default;
};

class BlockSchedule {
 public:
  // Fixed: any size but 0 (else VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE).
  // Alternating: either size of a pair, stored as the larger one (else
  // VIMO_V3DENC_V1_RC_INVALID_ALTERNATING_BLOCK_SIZE). A refused size is
  // kept as given; the queries below then answer VIMO_RC_ERROR, as they do
  // for a fixed size beyond the signed sample axis.
  vimo_ReturnCode_t set_block_size(uint64_t size, bool alternating);

  // The stored size: the larger of an alternating pair.
  uint64_t block_size() const { return size_; }
  [[nodiscard]] bool alternating() const { return alternating_; }
  // The smaller of an alternating pair, else the stored size.
  vimo_ReturnCode_t base_block_size(uint64_t& out) const;

  vimo_ReturnCode_t block(BlockRange& out, int64_t index) const {
    // One size: the cycle is the block. Here, not in the library, so that
    // a caller takes the range in registers: the encoder's scheduling asks
    // some forty times a block, and reading back the two stores of a
    // function it called, as one wider load, stalled it each time.
    if (slots_ == 1) {
      const int64_t start = index * cycle_;
      out = {start, start + cycle_};
      return VIMO_RC_OK;
    }
    return cycled_block_(out, index);
  }
  vimo_ReturnCode_t index_of(int64_t& out, int64_t position) const;
  vimo_ReturnCode_t block_containing(BlockRange& out, int64_t position) const;

 private:
  [[nodiscard]] bool usable_() const { return cycle_ > 0; }
  // block() of a schedule of several sizes, or of none.
  vimo_ReturnCode_t cycled_block_(BlockRange& out, int64_t index) const;

  uint64_t size_ = 0;
  bool alternating_ = false;
  // One cycle of blocks: a single block for a fixed size, five for a pair.
  uint32_t slots_ = 0;
  std::array<int64_t, 5> sizes_{};
  std::array<int64_t, 5> offsets_{};
  int64_t cycle_ = 0;
};

}  // namespace vimo::vpm::v1::model
