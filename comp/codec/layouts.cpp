/*
 * Answers layout, rate and block-size questions from small constant tables searched linearly. An
 * original mask leads to its carrier, a carrier to the largest layout it can give back, and an
 * 8-bit layout code to a mask and, through that mask, to a carrier. The tables depend on each
 * other: a carrier or standard code added to one needs its entry in the others. There is no
 * mutable state, so calls can come in any order.
 */
#include "comp/codec/layouts.h"

#include <algorithm>
#include <iterator>

namespace vimo::codec::v3 {
namespace {

struct Pair {
  uint32_t key;
  uint32_t value;
};

// These are also exactly the keys of kMaxOutput, and each value in kCarrierOf is one of them.
constexpr uint32_t kCarriers[] = {3, 4, 11, 51, 55, 63, 439, 447};

// Several originals share a carrier, and a mask can be both: 3 carries 55 and is itself carried by
// 4.
constexpr Pair kCarrierOf[] = {{3, 4},       {4, 4},      {2052, 4},    {6148, 4},    {7, 3},       {51, 3},
                               {55, 3},      {71, 3},     {1587, 3},    {63, 11},     {26163, 51},  {119, 55},
                               {439, 55},    {26167, 55}, {30263, 55},  {32311, 55},  {127, 63},    {447, 63},
                               {1599, 63},   {26175, 63}, {30271, 63},  {32319, 63},  {26551, 439}, {30647, 439},
                               {32695, 439}, {1983, 447}, {26559, 447}, {30655, 447}, {32703, 447}};

// Both masks of a pair have the same carrier in kCarrierOf, so replacing an original by its
// canonical form does not change its carrier: 32703 and 26559 both go with 447. No value is also a
// key, so one lookup is enough.
constexpr Pair kCanonical[] = {{55, 51},       {71, 51},       {1587, 51},     {6148, 2052},
                               {30263, 26167}, {32311, 26167}, {30271, 26175}, {32319, 26175},
                               {30647, 26551}, {32695, 26551}, {30655, 26559}, {32703, 26559}};

constexpr Pair kMaxOutput[] = {{3, 1655},   {4, 6151},   {11, 63},     {51, 26163},
                               {55, 32759}, {63, 32767}, {439, 32695}, {447, 32703}};

template <std::size_t N>
const Pair* find(const Pair (&table)[N], uint32_t key) {
  for (const Pair& p : table) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

template <std::size_t N>
bool contains(const uint32_t (&table)[N], uint32_t value) {
  return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

}  // namespace

bool is_supported_carrier_layout(uint32_t mask) { return contains(kCarriers, mask); }
bool is_supported_original_layout(uint32_t mask) { return is_capacity_limited_original_layout(mask); }
bool is_supported_sample_rate(uint32_t rate) {
  return rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000;
}
bool is_supported_block_size(uint32_t samples) {
  // 992 is left out because its code would be 992 / 16 - 1 = 61, the one that stands for 1000.
  return samples == 1000 || (samples % 16 == 0 && samples >= 256 && samples <= 1024 && samples != 992);
}

bool carrier_layout_of(uint32_t* carrier, uint32_t original) {
  const Pair* p = find(kCarrierOf, original);
  if (carrier == nullptr || p == nullptr) return false;
  *carrier = p->value;
  return true;
}

// A mask without an entry comes back unchanged with true, so success does not show that the mask
// is a known layout. 63 is the one mask refused.
bool canonical_original_layout(uint32_t* out, uint32_t original) {
  if (out == nullptr || original == 63) return false;
  const Pair* p = find(kCanonical, original);
  *out = p != nullptr ? p->value : original;
  return true;
}

bool max_output_layout_of_carrier(uint32_t* out, uint32_t carrier) {
  const Pair* p = find(kMaxOutput, carrier);
  if (out == nullptr || p == nullptr) return false;
  *out = p->value;
  return true;
}

// Accepts more than is_supported_block_size does: 16 gives code 0 and 4096 gives 255, the largest
// that fits the byte.
bool block_size_code(uint8_t* code, uint32_t block_size) {
  if (code == nullptr) return false;
  if (block_size == 1000) {
    *code = 61;
    return true;
  }
  if (block_size == 0 || block_size % 16 != 0 || block_size / 16 - 1 > 255) return false;
  *code = static_cast<uint8_t>(block_size / 16 - 1);
  return true;
}

uint32_t block_size_of_code(uint8_t code) { return code == 61 ? 1000 : (uint32_t{code} + 1) * 16; }

bool audio_bit_code(uint8_t* code, uint32_t audio_bits) {
  // The test for less than 10 comes first so that the unsigned subtraction cannot wrap. Accepted
  // values are 10 to 25, giving codes 0 to 15.
  if (code == nullptr || audio_bits < 10 || audio_bits - 10 > 15) return false;
  *code = static_cast<uint8_t>(audio_bits - 10);
  return true;
}

}  // namespace vimo::codec::v3

namespace vimo::layout {
namespace {

struct Code {
  uint32_t code;
  uint32_t mask;
};

// Codes and masks are both unique here, which lets a code go to its mask and back unchanged. Each
// mask also has an entry in kCarrierOf.
constexpr Code kStandard[] = {{1, 55},     {2, 63},     {8, 71},     {11, 1587},  {12, 51},    {15, 1599},
                              {20, 26163}, {30, 26175}, {40, 30271}, {50, 32319}, {54, 26559}, {62, 32703},
                              {64, 3},     {66, 7},     {67, 119},   {68, 127},   {69, 439},   {70, 447},
                              {71, 26167}, {72, 30263}, {73, 32311}, {74, 26551}, {75, 1983},  {76, 30647},
                              {77, 30655}, {78, 32695}, {128, 4},    {129, 2052}, {130, 6148}};

// None of these codes is in kStandard, so the search order does not affect the result. Some masks
// are: legacy code 3 gives 55, which layout_code_of_mask turns into 1. 65151 and 98111 have no
// standard code.
constexpr Code kLegacy[] = {{3, 55}, {9, 51}, {10, 1587}, {53, 32319}, {60, 65151}, {61, 98111}};

}  // namespace

bool mask_of_layout_code(uint32_t code, uint32_t* mask, bool legacy) {
  if (mask == nullptr) return false;
  for (const Code& c : kStandard) {
    if (c.code == code) return (*mask = c.mask, true);
  }
  if (!legacy) return false;
  for (const Code& c : kLegacy) {
    if (c.code == code) return (*mask = c.mask, true);
  }
  return false;
}

bool layout_code_of_mask(uint32_t mask, uint32_t* code) {
  if (code == nullptr) return false;
  for (const Code& c : kStandard) {
    if (c.mask == mask) return (*code = c.code, true);
  }
  return false;
}

}  // namespace vimo::layout

namespace vimo::vc {

bool carrier_mask_of_layout_code(uint32_t code, uint32_t* carrier) {
  uint32_t mask = 0;
  // Legacy codes are refused, and a failed first lookup skips the second, leaving the output
  // untouched. Code 2 gives mask 63 and so carrier 11.
  return layout::mask_of_layout_code(code, &mask, false) && codec::v3::carrier_layout_of(carrier, mask);
}

}  // namespace vimo::vc
