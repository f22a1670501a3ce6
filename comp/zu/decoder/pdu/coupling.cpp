/*
 * Rebuilds coupled stream pairs in place and decodes the small bit fields that steer it. lift and
 * rotate_pair check the table index and the sample range first, then hand raw pointers to
 * lift_samples and rotate_samples, so a refused call leaves the samples as they were. Gains, their
 * depth alignment and the scalar lifting come from icp, the rotation table from pca. The composed
 * field readers write their outputs only after the last read they need has succeeded.
 */
#include "comp/zu/decoder/pdu/coupling.h"

#include "comp/base/zu/quantize.h"
#include "comp/zu/icp/pair_prediction.h"
#include "comp/zu/mix/q23_vector.h"

namespace vimo::zu::decoder::pdu {

namespace {

// Float to int32 toward zero; values beyond the range (only reachable from
// corrupt data) saturate instead of being undefined.
int32_t truncate(float v) {
  // The negated comparison also catches NaN, which compares false with everything and becomes 0.
  // Exactly -2^31 lands here too and gives the INT32_MIN a cast would give.
  if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
  // The bound is 2^31 because INT32_MAX has no exact float; the next float below, 2147483520,
  // still casts.
  if (v >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(v);
}

bool usable(const AudioStream& s, uint64_t first, uint64_t count) {
  // Subtracting once first is known to be in range avoids an overflow of first + count: with 10
  // samples, first 8 and count 3 compare 3 with 2 and fail.
  return s.format == AudioStream::kInt && s.data != nullptr && first <= s.sample_count &&
         count <= s.sample_count - first;
}

}  // namespace

// The encoder's inter-channel prediction factors are the same levels:
// -cot((w + 1) pi / 64) = tan((w - 31) pi / 64).
const std::array<int64_t, 63>& lift_gains() { return icp::factor_q23; }

const std::array<std::array<float, 2>, 32>& rotations() { return pca::rotation_table; }

bool aligned_lift_gain(uint32_t index, int32_t s, int32_t t, int64_t& gain) {
  // Negative depths are refused before the casts, which would turn them into huge unsigned ones.
  if (s < 0 || t < 0) return false;
  return icp::aligned_factor(index, static_cast<uint32_t>(s), static_cast<uint32_t>(t), gain);
}

// The encoder's inverse prediction: exact products, sums wrapping in 32 bits.
#if defined(VIMO_Q23_AVX2)
namespace {

// Eight samples at a time while they last, for a gain of 32 bits; the count
// done.
[[gnu::target("avx2")]] uint64_t lift_avx2(int32_t gain, const int32_t* source, int32_t* target, uint64_t count) {
  const q23_avx2::Gain g = q23_avx2::make_gain(gain);
  uint64_t k = 0;
  // No load or store passes the end: 45 samples take five rounds and return 40.
  for (; k + 8 <= count; k += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + k));
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + k), _mm256_add_epi32(t, q23_avx2::quotients(s, g)));
  }
  return k;
}

}  // namespace
#endif

void lift_samples(int64_t gain, const int32_t* source, int32_t* target, uint64_t count) {
  uint64_t done = 0;
#if defined(VIMO_Q23_AVX2)
  // A gain multiplied up for a deeper target can exceed 32 bits (index 47 from 16 to 32 bits is
  // 2^39); done then stays 0 and the scalar code takes the whole run.
  if (gain >= INT32_MIN && gain <= INT32_MAX && cpu::has_avx2())
    done = lift_avx2(static_cast<int32_t>(gain), source, target, count);
#endif
  icp::restore(source + done, target + done, target + done, count - done, gain);
}

bool lift(uint32_t index, const AudioStream& source, AudioStream& target, uint64_t first, uint64_t count) {
  int64_t gain = 0;
  if (!aligned_lift_gain(index, source.bit_depth, target.bit_depth, gain)) return false;
  if (!usable(source, first, count) || !usable(target, first, count)) return false;
  lift_samples(gain, source.ints() + first, target.ints() + first, count);
  return true;
}

bool rotate_samples(uint32_t index, int32_t* a, int32_t* b, uint64_t count) {
  if (index > 31) return false;
  const float c = rotations()[index][0];
  const float s = rotations()[index][1];
  for (uint64_t n = 0; n < count; ++n) {
    // Both inputs are loaded before either is stored, because the new b still needs the old a.
    const float x = static_cast<float>(a[n]);
    const float y = static_cast<float>(b[n]);
    a[n] = truncate(x * c - y * s);
    b[n] = truncate(y * c + x * s);
  }
  return true;
}

bool rotate_pair(uint32_t index, AudioStream& a, AudioStream& b, uint64_t first, uint64_t count) {
  if (index > 31 || !usable(a, first, count) || !usable(b, first, count)) return false;
  return rotate_samples(index, a.ints() + first, b.ints() + first, count);
}

bool read_lift_index(bitstream::Reader& r, CouplingEntry& entry) {
  // Six bits can also give 63, one past the table; that is refused later, by lift, not here.
  return r.read_guarded(kLiftIndexBits, entry.parameter);
}

bool read_rotation_index(bitstream::Reader& r, CouplingEntry& entry) {
  uint32_t v = 0;
  if (!r.read_guarded(kRotationIndexBits, v)) return false;
  // The coded range is k = 1..16, so the identity rotation k = 0 cannot be coded; bits 15 mean k =
  // 16, an angle of pi / 4.
  entry.parameter = v + 1;
  return true;
}

bool read_byte_field(bitstream::Reader& r, uint32_t& out) { return r.read_guarded(kByteFieldBits, out); }

bool read_bit_depth_selector(bitstream::Reader& r, uint32_t width, BitDepthSelector& out) {
  uint32_t bit = 0;
  if (!r.read_flag(bit)) return false;
  if (bit == 0) {
    out = {0, 0};
    return true;
  }
  if (!r.read_flag(bit)) return false;
  if (bit == 1) {
    out = {2, 0};
    return true;
  }
  uint32_t v = 0;
  // A width of 0 reads nothing and leaves v at 0, so the value is 1.
  if (width > 0 && !r.read_guarded(width, v)) return false;
  out = {1, v + 1};
  return true;
}

bool read_nibble_plus_one(bitstream::Reader& r, uint32_t& out, bool& escaped) {
  uint32_t v = 0;
  if (!r.read_guarded(4, v)) return false;
  out = v + 1;
  escaped = false;
  return true;
}

bool read_nibble_escaped(bitstream::Reader& r, uint32_t& out, bool& escaped) {
  uint32_t v = 0;
  if (!r.read_guarded(4, v)) return false;
  // A first nibble of 1..15 gives 2..16, so the value 1 is reachable only through the escape;
  // `escaped` tells apart equal values from the two forms.
  if (v != 0) {
    out = v + 1;
    escaped = false;
    return true;
  }
  if (!r.read_guarded(4, v)) return false;
  out = v + 1;
  escaped = true;
  return true;
}

DbGain integral_gain_to_db(const vimo_IntegralGain_t& gain) {
  return {static_cast<uint32_t>(gain.is_mute), static_cast<float>(gain.value_in_cB) * 0.1f};
}

vimo_zu_schema_Position_t position_from_codes(int32_t x, int32_t y, int32_t z) {
  // The codes are not clamped: -128 gives -128 / 127, slightly beyond -1.
  return schema::dequantize_position({x, y, z}, 0);
}

}  // namespace vimo::zu::decoder::pdu
