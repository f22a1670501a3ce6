#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "comp/base/time/block_schedule.h"
#include "comp/base/time/range.h"
#include "core/std/return_code.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/runner/position.h"

namespace vimo::v3denc::v1::time {

// The block-size description of an encode or of the input preparation.
struct BlockGridConfig {
  uint64_t size = 0;
  uint64_t sample_rate = 0;
  bool alternating = false;
  int64_t origin = 0;
};

// Block schedule: either a fixed block size or one of three alternating
// schedules in which five blocks of two neighbouring sizes repeat
// (400/402, 800/802, 1600/1602; cycles of 2002, 4004 and 8008 samples),
// placed at an origin and a sample rate. The block arithmetic is the one
// the metadata model schedules with, so both see the same blocks.
// Every query answers with the stored status first when it is not 0.
class BlockGrid {
 public:
  BlockGrid() = default;
  explicit BlockGrid(msg::Sender sender) : sender_(std::move(sender)) {}
  explicit BlockGrid(const BlockGridConfig& config) { status_ = set_block_size(config); }
  BlockGrid(msg::Sender sender, const BlockGridConfig& config) : sender_(std::move(sender)) {
    status_ = set_block_size(config);
  }

  // Copies the configuration, then normalises and validates the size. The
  // owner decides whether the result becomes the grid's status.
  vimo_ReturnCode_t set_block_size(const BlockGridConfig& config);

  vimo_ReturnCode_t status() const { return status_; }
  void set_status(vimo_ReturnCode_t rc) { status_ = rc; }

  // Stored size: 402, 802 or 1602 for an alternating grid.
  vimo_ReturnCode_t block_size(uint64_t& out) const;
  // Stored size, or the short size of an alternating pair (400, 800, 1600).
  vimo_ReturnCode_t base_block_size(uint64_t& out) const;
  // Block size and sample rate.
  vimo_ReturnCode_t get(std::pair<uint64_t, uint64_t>& out) const;
  // The grid's rate when the status is 0, else empty.
  [[nodiscard]] std::optional<uint64_t> sample_rate() const;

  vimo_ReturnCode_t range_of_block(Range& out, int64_t index) const;
  vimo_ReturnCode_t block_index(int64_t& out, const Position& p) const;
  // The block holding p, expressed in p's own rate.
  vimo_ReturnCode_t block_of(Range& out, const Position& p) const;

  const msg::Sender& sender() const { return sender_; }
  [[nodiscard]] bool alternating() const { return schedule_.alternating(); }
  int64_t origin() const { return origin_; }

 private:
  vimo_ReturnCode_t position_in_grid(int64_t& d, const Position& p) const;
  vimo_ReturnCode_t locate(int64_t& index, const Position& p) const;

  msg::Sender sender_;
  vimo_ReturnCode_t status_ = VIMO_RC_NOT_INITIALIZED;
  ::vimo::vpm::v1::model::BlockSchedule schedule_;
  uint64_t sample_rate_ = 0;
  int64_t origin_ = 0;
};

}  // namespace vimo::v3denc::v1::time
