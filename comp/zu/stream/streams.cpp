#include "comp/zu/stream/streams.h"

#include "core/std/vector_clones.h"

namespace vimo::zu::streams::details::detail {

namespace {

VIMO_VECTOR_CLONES void scale_to_float(float* __restrict out, const int32_t* __restrict in, uint64_t n, float scale) {
  for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) * scale;
}

// Both limits are powers of two, exact in float: at or above the top the
// result is the largest value, below the bottom the smallest.
VIMO_VECTOR_CLONES void scale_to_int(int32_t* __restrict out, const float* __restrict in, uint64_t n, float scale,
                                     int32_t hi) {
  const float top = scale;
  const float bottom = -scale;
  for (uint64_t i = 0; i < n; ++i) {
    float x = in[i] * scale;
    x = x != x ? 0.0F : x;  // NaN
    x = x < bottom ? bottom : x;
    out[i] = x >= top ? hi : static_cast<int32_t>(x);
  }
}

}  // namespace

void int_to_float(float* out, const int32_t* in, uint64_t n, uint64_t bits) {
  const float scale = 1.0F / static_cast<float>(std::ldexp(1.0, static_cast<int>(bits) - 1));
  scale_to_float(out, in, n, scale);
}

void float_to_int(int32_t* out, const float* in, uint64_t n, uint64_t bits) {
  const float scale = static_cast<float>(std::ldexp(1.0, static_cast<int>(bits) - 1));
  const auto hi = static_cast<int32_t>((int64_t{1} << (bits - 1)) - 1);
  scale_to_int(out, in, n, scale, hi);
}

}  // namespace vimo::zu::streams::details::detail
