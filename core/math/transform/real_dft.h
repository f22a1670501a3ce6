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

// A filter by a real gain per bin, as the three steps rdft(n, 1, a, ...);
// a[0] *= gains[0], a[1] *= gains[n / 2], a[2k] and a[2k + 1] *= gains[k];
// rdft(n, -1, a, ...) give it, bit for bit, then out[i] = a[from + i] *
// scale for 0 <= i < count: without the packed spectrum between the
// transforms, and with only the asked outputs put in order. `a` (n values)
// is work space afterwards (the filter is faster where it starts on 32
// bytes); gains holds n / 2 + 1 values within +-2^32 and scale is at most 1
// in magnitude. False, nothing done, for a length that
// runs on no shared table (see above: 4 to 8192, a power of two), a window
// outside 0 .. n, or a value of `a` beyond +-2^64, a NaN or an infinity
// among them: there the three steps give the bits.
bool rdft_filter(int32_t n, float* a, const float* gains, float scale, int32_t from, int32_t count, float* out);

// rdft_filter of the n values whose first `used` (0 to n) are x's and the
// rest zeros, bit for bit, x only read: no padded copy and no work space
// needed. False, nothing done, where rdft_filter would be (a value of x
// out of bounds, a length or window it refuses) or for `used` beyond 0 .. n.
bool rdft_filter_padded(int32_t n, const float* x, int32_t used, const float* gains, float scale, int32_t from,
                        int32_t count, float* out);

}  // namespace vimo::oourafft
