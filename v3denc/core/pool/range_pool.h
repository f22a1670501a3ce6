#pragma once
// A pool of items that hands out consecutive time ranges and keeps the items
// in time order: written at the back (acquire), taken out at the front.
// Recycled nodes keep their payload, buffers included, so steady use
// allocates nothing.

#include <cstdint>
#include <list>

#include "comp/base/time/range.h"

namespace vimo::v3denc::v1::pool {

template <typename Payload>
class RangePool {
 public:
  struct Node {
    time::Range range{};
    Payload payload;
  };

  // Hands out the next range of n samples behind the newest item. The
  // payload keeps its previous contents; the caller moves and fills it.
  Node& acquire(uint64_t n) {
    ensure_free_();
    in_use_.splice(in_use_.end(), free_, free_.begin());
    Node& node = in_use_.back();
    node.range = {running_.stop, running_.stop, running_.sample_rate};
    node.range.grow_back(n);
    running_.grow_back(n);
    return node;
  }

  // Every item goes back to the free list; the pool restarts empty at
  // `position` in `rate`.
  void reset(int64_t position, uint64_t rate) {
    free_.splice(free_.end(), in_use_);
    running_ = {position, position, rate};
  }

  // The oldest item goes back to the free list and the running range starts
  // at its stop; false when nothing is in use.
  bool pop_front() {
    if (in_use_.empty()) return false;
    running_.start = in_use_.front().range.stop;
    free_.splice(free_.begin(), in_use_, in_use_.begin());
    return true;
  }

  // Every item `other` holds in use goes to the end of this pool's free
  // list, in order; the running ranges stay as they are.
  void take_all_free(RangePool& other) { free_.splice(free_.end(), other.in_use_); }

  // The oldest item moves to the end of `other`'s in-use list: this pool's
  // running range starts at its stop, `other`'s grows by it (or becomes it
  // when empty). Only for a pool with an item in use.
  Node& move_front_to(RangePool& other) {
    Node& node = in_use_.front();
    running_.start = node.range.stop;
    if (other.running_.empty()) {
      other.running_ = node.range;
    } else {
      other.running_.stop = node.range.stop;
    }
    other.in_use_.splice(other.in_use_.end(), in_use_, in_use_.begin());
    return other.in_use_.back();
  }

  const time::Range& running() const { return running_; }
  void set_running(const time::Range& r) { running_ = r; }
  const std::list<Node>& in_use() const { return in_use_; }
  std::size_t free_count() const { return free_.size(); }

 protected:
  void ensure_free_() {
    if (free_.empty()) free_.emplace_back();
  }

  // start: first position still held; stop: end of the newest item.
  time::Range running_{};
  std::list<Node> in_use_;  // oldest first
  std::list<Node> free_;
};

}  // namespace vimo::v3denc::v1::pool
