#include "comp/zu/lpc/predictor.h"

#include <algorithm>

namespace vimo::zu::lpc {

float reflection_float(uint32_t index) {
  return index < 64 ? static_cast<float>(reflection_q23[index]) / float(1 << 23) : 0.0f;
}

bool step_up_q23(std::span<const uint32_t> indices, std::span<int64_t> a) {
  const uint64_t p = indices.size();
  if (p > kMaxOrder || a.size() < p) return false;
  std::array<int64_t, kMaxOrder> old{};
  for (uint64_t k = 0; k < p; ++k) {
    if (indices[k] > 63) return false;
    const int64_t kk = reflection_q23[indices[k]];
    std::array<int64_t, kMaxOrder> next{};
    next[k] = kk;
    for (uint64_t m = 0; m < k; ++m) next[m] = old[m] - (kk * old[k - 1 - m]) / (int64_t{1} << 23);
    old = next;
  }
  std::copy_n(old.begin(), p, a.begin());
  return true;
}

bool step_up_float(std::span<const uint32_t> indices, std::span<float> c) {
  const uint64_t p = indices.size();
  if (p > kMaxOrder || c.size() < p) return false;
  std::array<float, kMaxOrder> old{};
  for (uint64_t k = 0; k < p; ++k) {
    if (indices[k] > 63) return false;
    const float kk = reflection_float(indices[k]);
    std::array<float, kMaxOrder> next{};
    next[k] = kk;
    for (uint64_t m = 0; m < k; ++m) next[m] = old[m] - kk * old[k - 1 - m];
    old = next;
  }
  std::copy_n(old.begin(), p, c.begin());
  return true;
}

namespace lossless {

bool Encoder::set_coefficients(std::span<const uint32_t> indices) {
  if (indices.size() != order_) return false;
  std::array<int64_t, kMaxOrder> a{};
  if (!step_up_q23(indices, a)) return false;
  for (uint32_t j = 0; j < order_; ++j)
    if (a[j] < INT32_MIN || a[j] > INT32_MAX) return false;
  a_ = a;
  return true;
}

template <typename Out>
bool Encoder::run_(std::span<const int32_t> x, std::span<int32_t> out, Out out_of) {
  if (out.size() != x.size()) return false;
  const uint32_t p = order_;
  // History and input side by side, so every prediction reads one
  // contiguous window; a block works through it in chunks.
  constexpr uint64_t kChunk = 256;
  std::array<int32_t, kMaxOrder + kChunk> window;
  std::copy_n(history_.begin(), p, window.begin());
  uint64_t at = 0;
  while (at < x.size()) {
    const uint64_t n = std::min<uint64_t>(kChunk, x.size() - at);
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(at), n, window.begin() + p);
    for (uint64_t k = 0; k < n; ++k) {
      const int32_t prediction = p == 0 ? 0 : predict_one(a_.data(), p, window.data() + p + k - 1);
      out[at + k] = out_of(x[at + k], prediction);
    }
    // Keep the last P samples at the front for the next chunk.
    std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(n), p, window.begin());
    at += n;
  }
  std::copy_n(window.begin(), p, history_.begin());
  return true;
}

bool Encoder::predict(std::span<const int32_t> x, std::span<int32_t> prediction) {
  return run_(x, prediction, [](int32_t, int32_t pred) { return pred; });
}

bool Encoder::residuals(std::span<const int32_t> x, std::span<int32_t> e) {
  return run_(x, e, [](int32_t v, int32_t pred) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(pred));
  });
}

}  // namespace lossless
}  // namespace vimo::zu::lpc
