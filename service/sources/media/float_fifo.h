#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

// A first-in first-out list of floats in a ring that only grows: appending
// and dropping the oldest never allocate once the ring is as large as the
// list gets. Iterates from the oldest entry to the newest.
class float_fifo {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void push_back(float value) {
    if (size_ == ring_.size()) grow();
    ring_[wrap(head_ + size_)] = value;
    ++size_;
  }
  void pop_front() {
    if (size_ == 0) return;
    head_ = wrap(head_ + 1);
    --size_;
  }
  float front() const { return ring_[head_]; }
  // Entry i counted from the oldest.
  float operator[](std::size_t i) const { return ring_[wrap(head_ + i)]; }
  void clear() { head_ = size_ = 0; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = float;
    using difference_type = std::ptrdiff_t;
    using pointer = const float*;
    using reference = float;

    const_iterator(const float_fifo* fifo, std::size_t index) : fifo_(fifo), index_(index) {}
    float operator*() const { return (*fifo_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    const float_fifo* fifo_;
    std::size_t index_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  // Mean of the newest `count` entries (all when fewer), summed oldest
  // first in single precision; 0 when empty.
  float meanOfNewest(std::size_t count) const {
    if (count > size_) count = size_;
    if (count == 0) return 0.0f;
    float sum = 0.0f;
    for (std::size_t i = size_ - count; i < size_; ++i) sum += (*this)[i];
    return sum / static_cast<float>(count);
  }
  // meanOfNewest(count) and the mean of all entries (summed oldest first
  // in single precision, 0 when empty) in one walk over the ring: the two
  // sums are the same, each add in its order, but they wait on each other
  // no longer, and the ring is read as its two runs of memory.
  void meansOfNewestAndAll(std::size_t count, float& newest, float& all) const {
    meansOfNewestAndAllFrom(count, 0, 0.0f, 0.0f, newest, all);
  }
  // The same walk begun at entry `start`, the entries before it already
  // summed in their order: sumAll of all of them, sumNewest of those among
  // the newest `count` (zero when none is).
  void meansOfNewestAndAllFrom(std::size_t count, std::size_t start, float sumAll, float sumNewest, float& newest,
                               float& all) const {
    if (count > size_) count = size_;
    const std::size_t newestFrom = size_ - count;
    std::size_t i = start;
    const auto walk = [&](const float* run, std::size_t length) {
      std::size_t k = 0;
      for (; k < length && i < newestFrom; ++k, ++i) sumAll += run[k];
      for (; k < length; ++k, ++i) {
        sumAll += run[k];
        sumNewest += run[k];
      }
    };
    if (start < size_) {
      const float* run[2];
      std::size_t length[2];
      runs(start, size_, run, length);
      walk(run[0], length[0]);
      walk(run[1], length[1]);
    }
    newest = count == 0 ? 0.0f : sumNewest / static_cast<float>(count);
    all = size_ == 0 ? 0.0f : sumAll / static_cast<float>(size_);
  }
  // The entries [from, to) (to at most size()) as up to two runs of the
  // ring's memory, oldest first; empty runs have length 0.
  void runs(std::size_t from, std::size_t to, const float* (&run)[2], std::size_t (&length)[2]) const {
    run[0] = run[1] = nullptr;
    length[0] = length[1] = 0;
    if (to <= from) return;
    const std::size_t begin = wrap(head_ + from);
    length[0] = std::min(to - from, ring_.size() - begin);
    length[1] = to - from - length[0];
    run[0] = ring_.data() + begin;
    run[1] = ring_.data();
  }

 private:
  std::size_t wrap(std::size_t i) const { return i >= ring_.size() ? i - ring_.size() : i; }
  void grow() {
    std::vector<float> bigger(ring_.empty() ? 16 : ring_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = (*this)[i];
    ring_.swap(bigger);
    head_ = 0;
  }

  std::vector<float> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};
