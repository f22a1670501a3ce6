#pragma once

#include <cstdint>
#include <vector>

#include "comp/base/time/range.h"

namespace vimo::v3denc::v1::task {

// Consecutive subblocks that tile one block's range, in order.
class TimeSubblocks {
 public:
  // An empty list over `block`.
  void reset(const time::Range& block) {
    range_ = block;
    subblocks_.clear();
  }

  // Appends the next `length` samples; false when that passes the block's end.
  [[nodiscard]] bool append(uint64_t length) {
    const int64_t start = subblocks_.empty() ? range_.start : subblocks_.back().stop;
    if (length > static_cast<uint64_t>(range_.stop - start)) return false;
    subblocks_.push_back({start, start + static_cast<int64_t>(length), range_.sample_rate});
    return true;
  }

  // Not empty, and the last subblock ends at the block's end.
  [[nodiscard]] bool complete() const { return !subblocks_.empty() && subblocks_.back().stop == range_.stop; }

  const time::Range& range() const { return range_; }
  const std::vector<time::Range>& subblocks() const { return subblocks_; }

 private:
  time::Range range_{};
  std::vector<time::Range> subblocks_;
};

}  // namespace vimo::v3denc::v1::task
