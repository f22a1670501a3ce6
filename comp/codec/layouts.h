#pragma once
// The VimoCodec vocabulary of layouts, rates and block sizes: which channel
// masks are carriers and originals, which carrier carries which original,
// the largest layout a carrier restores, and the small codes of the unit
// header and the unit metadata. Pure functions; an output is written only on
// success, and a null output is a failure.

#include <cstdint>

namespace vimo::codec::v3 {

bool is_supported_carrier_layout(uint32_t mask);
bool is_supported_original_layout(uint32_t mask);
// The originals that the codec carries only when the carrier has room for
// them at the chosen rate and quality: the same set as the supported
// original (input) layouts.
constexpr bool is_capacity_limited_original_layout(uint32_t mask) {
  switch (mask) {
    case 55:
    case 63:
    case 71:
    case 1587:
    case 6148:
    case 30263:
    case 30271:
    case 30647:
    case 30655:
    case 32311:
    case 32319:
    case 32695:
    case 32703:
      return true;
    default:
      return false;
  }
}
bool is_supported_sample_rate(uint32_t rate);
bool is_supported_block_size(uint32_t samples);

bool carrier_layout_of(uint32_t* carrier, uint32_t original);
bool canonical_original_layout(uint32_t* out, uint32_t original);
bool max_output_layout_of_carrier(uint32_t* out, uint32_t carrier);

// Code b / 16 - 1 of a multiple of 16, 61 for 1000; none for other sizes.
bool block_size_code(uint8_t* code, uint32_t block_size);
// (code + 1) * 16, 1000 for code 61.
uint32_t block_size_of_code(uint8_t code);
// Audio bits n >= 10 have the code n - 10 (when it fits 4 bits).
bool audio_bit_code(uint8_t* code, uint32_t audio_bits);

}  // namespace vimo::codec::v3

namespace vimo::layout {

// The mask of an 8-bit layout code; legacy codes only with `legacy`.
bool mask_of_layout_code(uint32_t code, uint32_t* mask, bool legacy);
// The standard code of a mask.
bool layout_code_of_mask(uint32_t mask, uint32_t* code);

}  // namespace vimo::layout

namespace vimo::vc {

bool carrier_mask_of_layout_code(uint32_t code, uint32_t* carrier);

}  // namespace vimo::vc
