/*
 * Steps an affine sequence modulo the prime 65521 and derives the sequences that go twice or half
 * as far per step. The derived multiplier and increment pass through init, which stores them while
 * x keeps its place.
 */
#include "comp/zu/stream_switch_sequence.h"

#include <optional>

namespace vimo::zu {

namespace {

constexpr uint32_t kP = StreamSwitchSequence::kModulus;

// The largest product, 65520 * 65520 = 4292870400, still fits in 32 bits.
uint32_t mul(uint32_t u, uint32_t v) { return (u % kP) * (v % kP) % kP; }

uint32_t power(uint32_t base, uint32_t exponent) {
  base %= kP;
  uint32_t result = 1;
  while (exponent != 0) {
    if ((exponent & 1U) != 0) result = mul(result, base);
    base = mul(base, base);
    exponent >>= 1;
  }
  return result;
}

// Euler's criterion: 1 for a residue, 0 for 0, -1 for a non-residue.
int32_t residue(uint32_t v) {
  const uint32_t p = power(v, (kP - 1) / 2);
  return p == kP - 1 ? -1 : static_cast<int32_t>(p);
}

// The smaller square root of v modulo the prime (Tonelli-Shanks).
std::optional<uint32_t> smaller_root(uint32_t v) {
  if (residue(v) != 1) return std::nullopt;
  // Splits 65520 into 4095 * 2^4, giving q = 4095 and s = 4.
  uint32_t q = kP - 1;
  uint32_t s = 0;
  while (q % 2 == 0) {
    q /= 2;
    ++s;
  }
  uint32_t z = 2;
  while (residue(z) != -1) ++z;
  uint32_t c = power(z, q);
  uint32_t t = power(v, q);
  uint32_t r = power(v, (q + 1) / 2);
  uint32_t m = s;
  // r * r = v * t holds on each pass, so r is a root once t reaches 1.
  while (t != 1) {
    uint32_t j = 1;
    uint32_t t2 = mul(t, t);
    while (j < m && t2 != 1) {
      t2 = mul(t2, t2);
      ++j;
    }
    if (j >= m) return std::nullopt;
    uint32_t e = c;
    for (uint32_t k = 0; k + j + 1 < m; ++k) e = mul(e, e);
    m = j;
    c = mul(e, e);
    t = mul(t, c);
    r = mul(r, e);
  }
  const uint32_t other = kP - r;
  return other < r ? other : r;
}

// The inverse of u modulo the prime (extended Euclid); none when u is 0.
std::optional<uint32_t> inverse(uint32_t u) {
  int64_t r0 = kP;
  int64_t r1 = u % kP;
  int64_t t0 = 0;
  int64_t t1 = 1;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    const int64_t r2 = r0 - q * r1;
    const int64_t t2 = t0 - q * t1;
    r0 = r1;
    r1 = r2;
    t0 = t1;
    t1 = t2;
  }
  if (r0 != 1) return std::nullopt;
  // t0 can be negative: for u = 2 it is -32760, which becomes 32761, and 2 * 32761 leaves 1.
  int64_t inv = t0 % kP;
  if (inv < 0) inv += kP;
  return static_cast<uint32_t>(inv);
}

}  // namespace

bool StreamSwitchSequence::init(uint16_t a_in, uint16_t b_in, uint16_t x_in) {
  if (a_in == 0 || b_in == 0) return false;
  a = static_cast<uint16_t>(a_in % kP);
  b = static_cast<uint16_t>(b_in % kP);
  x = static_cast<uint16_t>(x_in % kP);
  return is_valid();
}

bool StreamSwitchSequence::next() {
  if (!is_valid()) return false;
  x = static_cast<uint16_t>((mul(x, a) + b) % kP);
  return true;
}

bool StreamSwitchSequence::next_value(uint16_t& out) {
  if (!next()) return false;
  out = x;
  return true;
}

bool StreamSwitchSequence::squared(bool force) {
  // Up to this limit a is the smaller root of its square, so square_root finds it again; from
  // 32761 up it would find 65521 - a.
  if (!force && a > 32759) return false;
  const auto a2 = static_cast<uint16_t>(mul(a, a));
  // Two steps give a(ax + b) + b, so the increment is (a + 1)b.
  const auto b2 = static_cast<uint16_t>(mul((a + 1U) % kP, b));
  return init(a2, b2, x);
}

bool StreamSwitchSequence::square_root() {
  const auto r = smaller_root(a);
  if (!r) return false;
  // Undoes the factor (a + 1) that squared puts on b.
  const auto i = inverse((*r + 1) % kP);
  if (!i) return false;
  return init(static_cast<uint16_t>(*r), static_cast<uint16_t>(mul(b, *i)), x);
}

}  // namespace vimo::zu
