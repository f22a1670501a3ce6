#pragma once
// Eight floats (or 32-bit integers) in one vector of the compiler's vector
// extension: one AVX register where the processor has it and the build asks
// for it, two SSE registers in the baseline build. A kernel written in them
// takes, in each lane, the operations of its one-value form in the same
// order (no fused multiply-adds), so both builds give the same bits. Loads
// and stores go through memcpy: any alignment.

#include <cstdint>
#include <cstring>

// The vectors never cross a call (every helper is always inlined into its
// caller), so the baseline build's calling convention does not matter; GCC
// reports it at the end of a file, so the pragma reaches there.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vimo::frequency_transform::lanes {

using Floats = float __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));
static_assert(sizeof(Floats) == 8 * sizeof(float));

[[gnu::always_inline]] inline Floats load(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store(float* p, const Floats& v) { std::memcpy(p, &v, sizeof v); }
// Every lane v.
[[gnu::always_inline]] inline Floats all(float v) { return Floats{} + v; }

}  // namespace vimo::frequency_transform::lanes
