/*
 * Applies Q23 gains to integer and float buffers, in place or added into a destination, and picks
 * the arithmetic by the width of the gain. Gains of 32 bits take a narrow loop or its AVX2 twin,
 * which passes its tail to that same loop; wider gains divide 64-bit or 128-bit products. Integer
 * results keep their low 32 bits and do not saturate. The remaining functions clamp shifted
 * positions and rescale a gain between bit depths.
 */
#include "comp/zu/mix/sample_gain.h"

#include <algorithm>
#include <cstdint>

#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/mix/q23_vector.h"
#include "core/std/vector_clones.h"

namespace vimo::zu {

namespace {

void scale_int_narrow(int32_t* __restrict samples, uint64_t count, int32_t gain) {
  for (uint64_t i = 0; i < count; ++i) samples[i] = static_cast<int32_t>(q23_quotient_low(samples[i], gain));
}

#ifdef VIMO_Q23_AVX2
[[gnu::target("avx2")]] void scale_int_narrow_avx2(int32_t* samples, uint64_t count, int32_t gain) {
  const q23_avx2::Gain g = q23_avx2::make_gain(gain);
  uint64_t i = 0;
  // Unaligned loads and stores let the buffer start at any int32_t. Of 23 samples, two passes take
  // 16 and the scalar call below takes 7; under 8 samples everything is scalar.
  for (; i + 8 <= count; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(samples + i);
    _mm256_storeu_si256(p, q23_avx2::quotients(_mm256_loadu_si256(p), g));
  }
  scale_int_narrow(samples + i, count - i, gain);
}
#endif

VIMO_VECTOR_CLONES void scale_float_kernel(float* __restrict samples, uint64_t count, float factor) {
  for (uint64_t i = 0; i < count; ++i) samples[i] *= factor;
}

}  // namespace

void scale_int_q23(int32_t* samples, uint32_t count, int64_t gain) {
  // At unity the quotient is the sample itself, so the buffer is left alone.
  if (gain == kQ23Unity || samples == nullptr) return;
  if (gain >= INT32_MIN && gain <= INT32_MAX) {
#ifdef VIMO_Q23_AVX2
    if (cpu::has_avx2()) {
      scale_int_narrow_avx2(samples, count, static_cast<int32_t>(gain));
      return;
    }
#endif
    scale_int_narrow(samples, count, static_cast<int32_t>(gain));
  } else if (gain > -(int64_t{1} << 32) && gain < (int64_t{1} << 32)) {
    // |s x gain| < 2^63: the product still fits 64 bits.
    for (uint32_t i = 0; i < count; ++i) {
      // Division truncates toward zero where a plain arithmetic shift would round down: -3 at a
      // gain of 256.5 gives -769, not -770.
      const int64_t q = int64_t{samples[i]} * gain / kQ23Unity;
      samples[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      // A 32-bit sample times a 64-bit gain stays within 2^94 in magnitude, far inside 128 bits.
      const __int128 p = static_cast<__int128>(samples[i]) * gain / kQ23Unity;
      samples[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p)));
    }
  }
}

void scale_float_q23(float* samples, uint32_t count, int64_t gain) {
  if (samples == nullptr) return;
  // 8388608 is 2^23, so 0x400000 becomes 0.5. Gains with more than 24 significant bits are rounded
  // by the conversion to float.
  scale_float_kernel(samples, count, static_cast<float>(gain) * (1.0F / 8388608.0F));
}

void offset_position(vimo_zu_schema_Position_t& position, const vimo_zu_schema_Position_t& offset) {
  // The sum is formed first and then limited: 0.5 + 0.75 is 1.25 and becomes 1.0.
  position.x = std::max(-1.0F, std::min(1.0F, position.x + offset.x));
  position.y = std::max(-1.0F, std::min(1.0F, position.y + offset.y));
  position.z = std::max(-1.0F, std::min(1.0F, position.z + offset.z));
}

namespace {

// Adds in unsigned arithmetic, because signed overflow is undefined: INT32_MAX plus 1 wraps to
// INT32_MIN.
int32_t wrap_add(int32_t d, int64_t q) {
  return static_cast<int32_t>(static_cast<uint32_t>(d) + static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

// gain within 32 bits: a widening 32 x 32 product, quotient toward zero.
void mix_in_int_narrow(int32_t* __restrict destination, const int32_t* __restrict source, uint64_t count,
                       int32_t gain) {
  for (uint64_t i = 0; i < count; ++i) {
    destination[i] = static_cast<int32_t>(static_cast<uint32_t>(destination[i]) + q23_quotient_low(source[i], gain));
  }
}

#ifdef VIMO_Q23_AVX2
[[gnu::target("avx2")]] void mix_in_int_narrow_avx2(int32_t* __restrict destination, const int32_t* __restrict source,
                                                    uint64_t count, int32_t gain) {
  const q23_avx2::Gain g = q23_avx2::make_gain(gain);
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    auto* d = reinterpret_cast<__m256i*>(destination + i);
    const __m256i q = q23_avx2::quotients(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i)), g);
    // The lane-wise add wraps just like the unsigned sum in the scalar tail, so a sample's result
    // does not depend on which loop took it.
    _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_loadu_si256(d), q));
  }
  mix_in_int_narrow(destination + i, source + i, count - i, gain);
}
#endif

VIMO_VECTOR_CLONES void mix_in_float_kernel(float* __restrict destination, const float* __restrict source,
                                            uint64_t count, float f) {
  for (uint64_t i = 0; i < count; ++i) destination[i] = f * source[i] + destination[i];
}

}  // namespace

// The buffers must not overlap, as both are declared __restrict.
void mix_in_int_q23(int32_t* __restrict destination, const int32_t* __restrict source, uint64_t count, int64_t gain) {
  // Unlike in scale_int_q23, unity still has work to do here: the source is added without a
  // product.
  if (gain == kQ23Unity) {
    for (uint64_t i = 0; i < count; ++i) destination[i] = wrap_add(destination[i], source[i]);
  } else if (gain >= INT32_MIN && gain <= INT32_MAX) {
#ifdef VIMO_Q23_AVX2
    if (cpu::has_avx2()) {
      mix_in_int_narrow_avx2(destination, source, count, static_cast<int32_t>(gain));
      return;
    }
#endif
    mix_in_int_narrow(destination, source, count, static_cast<int32_t>(gain));
  } else {
    // |source| <= 2^31: wider gains take the 128-bit product.
    for (uint64_t i = 0; i < count; ++i) {
      const __int128 q = (static_cast<__int128>(source[i]) * gain) / kQ23Unity;
      destination[i] = wrap_add(destination[i], static_cast<int64_t>(q));
    }
  }
}

void mix_in_float_q23(float* __restrict destination, const float* __restrict source, uint64_t count, int64_t gain) {
  mix_in_float_kernel(destination, source, count, gain == kQ23Unity ? 1.0F : static_cast<float>(gain) * 0x1p-23F);
}

// g * 2^(d - s): shifted up in unsigned arithmetic (the same bits as the
// plain shift, without signed overflow), or down rounding toward zero.
int64_t align_gain_q23(int64_t g, int32_t d, int32_t s) {
  // Going from 16 to 24 bits multiplies the gain by 256; equal depths shift by zero and return it
  // unchanged.
  if (d >= s) return static_cast<int64_t>(static_cast<uint64_t>(g) << (d - s));
  // The bias turns the flooring shift into truncation toward zero: for g = -3 and one bit down, -3
  // + 1 = -2 shifts to -1, where the bare shift would give -2.
  const __int128 wide = g < 0 ? static_cast<__int128>(g) + ((__int128{1} << (s - d)) - 1) : g;
  return static_cast<int64_t>(wide >> (s - d));
}

}  // namespace vimo::zu
