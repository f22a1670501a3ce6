#pragma once

#include <cstdint>
#include <vector>

// A multiset of floats that answers order statistics and partial sums in
// logarithmic time: how many values lie below a bound, the k-th smallest
// value, and the count and sum of the values at or above a bound. The
// loudness meter keeps up to a million gated powers and short-term levels
// in it and asks these questions at every 100 ms step, so a step costs the
// same however long the measured media is.
//
// A treap in one node array with a free list: after the set has reached its
// largest size, inserting and erasing no longer allocate.
class order_statistic_set {
 public:
  void insert(float value);
  // Removes one occurrence; nothing when the value is absent.
  void erase(float value);
  void clear();

  std::int64_t size() const { return root_ < 0 ? 0 : nodes_[static_cast<std::size_t>(root_)].size; }
  // Sum of all values (double).
  double sum() const { return root_ < 0 ? 0.0 : nodes_[static_cast<std::size_t>(root_)].sum; }
  // Number of values strictly below `bound`.
  std::int64_t countBelow(float bound) const;
  // Count and sum of the values at or above `bound`.
  void atOrAbove(float bound, std::int64_t& count, double& sum) const;
  // The k-th smallest value (0-based, k < size()).
  float kth(std::int64_t k) const;

 private:
  struct node {
    float value;
    std::int32_t count;  // occurrences of the value
    std::int64_t size;   // occurrences in the subtree
    double sum;          // sum of the subtree's values
    std::int32_t left, right;
    std::uint32_t priority;
  };

  std::int32_t newNode(float value);
  void update(std::int32_t n);
  std::int32_t rotateRight(std::int32_t n);
  std::int32_t rotateLeft(std::int32_t n);
  std::int32_t insertAt(std::int32_t n, float value);
  std::int32_t eraseAt(std::int32_t n, float value);
  std::int32_t removeNode(std::int32_t n);

  std::vector<node> nodes_;
  std::vector<std::int32_t> free_;
  std::int32_t root_ = -1;
  std::uint32_t seed_ = 0x9e3779b9u;
};
