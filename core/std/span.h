#pragma once
// vimo::memory::Span: a view {begin, end, valid} over elements that live
// elsewhere (in a vimo::vector::Dynamic, say). An invalid span has size 0.
// shift_by_length steps a window of fixed length through a larger array, as
// the panner does row by row over its node grids.

#include <cstdint>

namespace vimo::memory {

template <typename T>
struct Span {
  T* begin_ = nullptr;
  T* end_ = nullptr;
  bool valid_ = false;

  Span() noexcept = default;
  Span(T* begin, T* end) noexcept : begin_(begin), end_(end), valid_(true) {}
  Span(T* begin, uint64_t count) noexcept : begin_(begin), end_(begin + count), valid_(true) {}

  uint64_t size() const noexcept { return valid_ ? static_cast<uint64_t>(end_ - begin_) : 0; }
  bool valid() const noexcept { return valid_; }
  bool empty() const noexcept { return size() == 0; }
  T* begin() const noexcept { return begin_; }
  T* end() const noexcept { return valid_ ? end_ : begin_; }
  T& operator[](uint64_t i) const noexcept { return begin_[i]; }

  // Moves the window by n of its own lengths (n < 0 steps backwards); an
  // invalid span becomes a valid empty span at its begin. Returns the new end.
  T* shift_by_length(int64_t n) noexcept {
    const int64_t count = static_cast<int64_t>(size());
    begin_ += n * count;
    end_ = begin_ + count;
    valid_ = true;
    return end_;
  }
};

}  // namespace vimo::memory
