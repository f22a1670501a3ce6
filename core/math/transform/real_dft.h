#pragma once
// Single-precision real DFT of a power-of-two length n, in place.
//
// Forward (isgn >= 0): a[2k] = sum x[j] cos(2 pi j k / n), a[2k+1] =
// sum x[j] sin(2 pi j k / n) for 0 < k < n/2, a[1] = sum x[j] cos(pi j) (the
// real value at n/2). Inverse (isgn < 0) takes that packing back and returns
// (n/2) x; the 2/n scaling is the caller's.
//
// `ip` (at least 2 + sqrt(n/2) ints) and `w` (n/2 floats) are the caller's
// tables: ip[0] is the size of the twiddle table built so far (set it to 0
// before the first call), ip[1] that of the cosine table. Tables are built on
// the first call and again only when a larger n is asked for; a smaller n
// reuses them, so one pair serves every size up to the largest.
//
// Lengths up to 8192 run on tables built once per length for the whole
// process and shared read-only by every thread (a call allocates nothing and
// builds nothing after the first of its length); longer lengths run on the
// caller's tables. Safe to call from several threads at once on distinct
// `a`, `ip` and `w`.

#include <cstdint>

namespace vimo::oourafft {

void rdft(int32_t n, int32_t isgn, float* a, int32_t* ip, float* w);

}  // namespace vimo::oourafft
