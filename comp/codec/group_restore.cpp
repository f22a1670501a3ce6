/*
 * Turns one carrier channel and its residuals back into the samples of one, two or three channels.
 * start copies a setup and zeroes the recurrence state; restore then picks the routine by group
 * size and can be called on consecutive pieces, because the sample index and the last values stay
 * in members between calls. In groups of two and three, some slots are predicted from earlier
 * values and one takes what is left of the carrier sample. Gains and the shift back to 24 bits
 * come last, so the state holds values without gain.
 */
#include "comp/codec/group_restore.h"

#include <cmath>

namespace vimo::codec::v3 {
namespace {

// Unit values are outside input: the arithmetic wraps like the 32-bit words
// it works on instead of overflowing.
inline int32_t add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul(int32_t k, int32_t a) {
  return static_cast<int32_t>(static_cast<uint32_t>(k) * static_cast<uint32_t>(a));
}

// The product is rounded to float before std::exp, so the single-precision overload runs;
// computing in double could change the last bits of an entry.
struct GainTable {
  float g[kGainCodeCount];
  GainTable() {
    for (uint32_t i = 0; i < 240; ++i) {
      const float product = static_cast<float>(static_cast<double>(i) * 0.011512925465);
      g[i] = std::exp(product);
    }
    // These replace computed values rather than just tidy them: the exponential gives about 1.9953
    // at 60. The loop stops before 240, so the last entry is set only here.
    g[60] = 2.0f;
    g[120] = 4.0f;
    g[180] = 8.0f;
    g[240] = 16.0f;
  }
};

}  // namespace

const float* gain_table() {
  static const GainTable table;  // one-time initialisation, safe across threads
  return table.g;
}

float gain_of_code(uint32_t code) { return gain_table()[code < kGainCodeCount ? code : kGainCodeCount - 1]; }

}  // namespace vimo::codec::v3

namespace vimo::codec::v3::stream::decoder {

void GroupRestorer::start(const GroupSetup& setup) {
  setup_ = setup;
  count_ = 0;
  two_ = {};
  three_ = {};
}

void GroupRestorer::restore(const int32_t* x, const int32_t* residuals, int32_t* o0, int32_t* o1, int32_t* o2,
                            uint32_t n) {
  switch (setup_.c) {
    case 1:
      // Residuals are not read for a group of one, so they may be null here.
      restore_one(x, o0, n);
      break;
    case 2:
      restore_two(x, residuals, o0, o1, n);
      break;
    case 3:
      restore_three(x, residuals, o0, o1, o2, n);
      break;
    default:
      break;
  }
}

void GroupRestorer::restore_one(const int32_t* x, int32_t* o0, uint32_t n) {
  const uint32_t s = 24 - setup_.d;
  const float g = setup_.gains[0];
  for (uint32_t i = 0; i < n; ++i) o0[i] = restored_single_sample(x[i], g, s);
  count_ += n;
}

// The first two samples are seeded from W. After that, even samples predict A and odd ones B by
// extending a line through that channel's last two values, and the other channel gets the rest of
// xs. With W = {10, 20}, xs = 100, 200, 300 and r = 1, 2, 3, A is 79, 12, then 2 * 10 - 79 = -59,
// which leaves B = 359.
void GroupRestorer::restore_two(const int32_t* x, const int32_t* r, int32_t* o0, int32_t* o1, uint32_t n) {
  const uint32_t s = 24 - setup_.d;
  const int32_t* W = setup_.W;
  auto& st = two_;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t xs = x[i] >> s;
    int32_t A = 0;
    int32_t B = 0;
    if (st.n == 0) {
      B = add(W[1], r[i]);
      A = sub(xs, B);
      st.s2 = A;
    } else if (st.n == 1) {
      A = add(W[0], r[i]);
      B = sub(xs, A);
      st.s1 = W[0];
      st.s3 = B;
    } else {
      const int32_t pred = sub(mul(2, st.s1), st.s2);
      const int32_t p = sub(xs, pred);
      if (st.n % 2 == 0) {
        A = pred;
        B = p;
      } else {
        B = pred;
        A = p;
      }
      // s2 must take the old s3 before pred overwrites it. s1 is the rest less its residual: 359 -
      // 3 = 356 above, so the next prediction, for B, is 2 * 356 - 188 = 524.
      st.s2 = st.s3;
      st.s1 = sub(p, r[i]);
      st.s3 = pred;
    }
    o0[i] = A;
    o1[i] = B;
    ++st.n;
  }
  for (uint32_t i = 0; i < n; ++i) {
    o0[i] = restored_group_sample(o0[i], setup_.gains[0], s);
    o1[i] = restored_group_sample(o1[i], setup_.gains[1], s);
  }
}

void GroupRestorer::restore_three(const int32_t* x, const int32_t* r, int32_t* o0, int32_t* o1, int32_t* o2,
                                  uint32_t n) {
  const uint32_t s = 24 - setup_.d;
  const int32_t* W = setup_.W;
  auto& st = three_;
  // st.n has moved on by n when the residual pass needs the index of this piece's first sample.
  const uint32_t first = st.n;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t xs = x[i] >> s;
    const int32_t r0 = r[2 * i];
    const int32_t r1 = r[2 * i + 1];
    const int32_t rsum = add(r0, r1);
    // Used from sample 2 on, when B and C hold the newest and the previous value of the slot that
    // last took the remainder. B = 3 and C = 97 give 9 - 194 = -185.
    const int32_t P = sub(mul(3, st.B), mul(2, st.C));
    if (st.n == 0) {
      o1[i] = W[0];
      o2[i] = W[1];
      o0[i] = sub(sub(sub(xs, W[1]), W[0]), rsum);
      st.B = o2[i];
      st.D = o0[i];
    } else if (st.n == 1) {
      o2[i] = W[3];
      o0[i] = W[2];
      o1[i] = sub(sub(sub(xs, W[2]), W[3]), rsum);
      st.B = o0[i];
      st.C = st.D;
      st.D = o1[i];
    } else if (st.n == 2) {
      o0[i] = P;
      o1[i] = W[4];
      o2[i] = sub(sub(sub(xs, W[4]), P), rsum);
      // The same B and C also predict that slot one sample further on, so A must be computed
      // before they are replaced: 4 * 3 - 3 * 97 = -279.
      st.A = sub(mul(4, st.B), mul(3, st.C));
      st.B = o1[i];
      st.C = st.D;
      st.D = o2[i];
    } else {
      int32_t* X = nullptr;
      int32_t* Y = nullptr;
      int32_t* Z = nullptr;
      switch (st.n % 3) {
        case 0:
          X = &o1[i], Y = &o2[i], Z = &o0[i];
          break;
        case 1:
          X = &o2[i], Y = &o0[i], Z = &o1[i];
          break;
        default:
          X = &o0[i], Y = &o1[i], Z = &o2[i];
          break;
      }
      // The slot roles rotate with period three: X gets the new prediction, Z the one stored a
      // sample earlier, and Y whatever makes the three sum to xs once the residuals are in.
      const int32_t y = sub(sub(sub(xs, P), rsum), st.A);
      const int32_t old_A = st.A;
      *X = P;
      *Y = y;
      *Z = old_A;
      st.A = sub(mul(4, st.B), mul(3, st.C));
      st.B = y;
      st.C = st.D;
      st.D = old_A;
    }
    ++st.n;
  }
  // rsum was already subtracted above, so adding r0 and r1 to two slots brings the sum back to xs.
  // The residuals are read again here, so the outputs must not overlap them.
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t r0 = r[2 * i];
    const int32_t r1 = r[2 * i + 1];
    switch ((first + i) % 3) {
      case 0:
        o1[i] = add(o1[i], r0), o2[i] = add(o2[i], r1);
        break;
      case 1:
        o0[i] = add(o0[i], r0), o2[i] = add(o2[i], r1);
        break;
      default:
        o0[i] = add(o0[i], r0), o1[i] = add(o1[i], r1);
        break;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    o0[i] = restored_group_sample(o0[i], setup_.gains[0], s);
    o1[i] = restored_group_sample(o1[i], setup_.gains[1], s);
    o2[i] = restored_group_sample(o2[i], setup_.gains[2], s);
  }
}

}  // namespace vimo::codec::v3::stream::decoder
