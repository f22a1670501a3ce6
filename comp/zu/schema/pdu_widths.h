#pragma once
// Widths of the small index fields of the coded PDUs. Encoder writers, their
// size estimates, the serialise tasks and the decoder's readers all take the
// widths from here, so the bits agree everywhere.

#include <bit>
#include <cstdint>

namespace vimo::zu::schema {

// Bits to write the value m: the position of its highest set bit plus one.
constexpr uint64_t width_of(uint64_t m) { return static_cast<uint64_t>(std::bit_width(m)); }

// Resolution indices select one of four quantisation steps (0 to 3).
inline constexpr uint64_t pcc_resolution_ix_bits = width_of(3);
inline constexpr uint64_t poc_resolution_ix_bits = width_of(3);
inline constexpr uint64_t pwc_bwe_resolution_ix_bits = width_of(3);
// A rotation angle index k (k * pi / 64), 0 to 31.
inline constexpr uint64_t pwc_pca_angle_bits = width_of(31);
inline constexpr uint64_t awc_pca_angle_bits_lossless = width_of(62);
// Transparent angles run from 1 to 16 and are stored less one.
inline constexpr uint64_t awc_pca_angle_bits_transparent = width_of(31) - 1;
inline constexpr uint64_t awc_lpc_coefficient_bits = width_of(63);
inline constexpr uint64_t awc_scale_factor_bits = width_of(255);

// True when v can be written in `bits` bits.
constexpr bool fits_width(uint64_t v, uint64_t bits) { return bits >= 64 || (v >> bits) == 0; }
// Every writer refuses a resolution index of 4 or above.
constexpr bool is_valid_resolution_ix(uint64_t ix) { return fits_width(ix, pcc_resolution_ix_bits); }
// The stored form of a transparent angle (angle - 1), when it fits its field.
constexpr bool transparent_angle_code(uint64_t angle, uint64_t& code) {
  if (angle == 0 || !fits_width(angle - 1, awc_pca_angle_bits_transparent)) return false;
  code = angle - 1;
  return true;
}

}  // namespace vimo::zu::schema
