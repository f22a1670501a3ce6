#pragma once
// Bit placement of the embedded unit: for an embedding depth K (the K low
// bits of every 24-bit carrier sample carry unit data) and a unit of N
// samples, the carrier-sample bit that receives each embedded bit, in the
// order the composer writes them. Element i is the value (1 to 2^(K-1)) of
// the bit that takes embedded bit i:
// - bit planes 1, 2 and 4 of samples 0 to 15, plane by plane (sync word and
//   check value);
// - then per sample 0 to 15 its bits 2^(K-1) down to 8;
// - then per sample 16 to N - 1 its bits 2^(K-1) down to 1, without the 1 of
//   samples 16, 32, 48, ...
// A sequence holds K N - floor((N - 1) / 16) elements; none exists for N
// below 16.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace vimo::codec::v3::unit::encoder {

// Elements of the sequence of depth k and length n (n of 16 or more).
inline constexpr uint64_t bit_placement_length(uint32_t k, uint64_t n) { return k * n - (n == 0 ? 0 : (n - 1) / 16); }

// One process-wide registry per depth, filled as units of new lengths
// appear. Each sequence is built once under the depth's lock and never
// changes or goes away, so callers read it without the lock.
template <uint32_t K>
class BitPlacement {
  static_assert(K >= 3 && K <= 16, "embedding depths run from 3 to 16");

 public:
  // The shared sequence for unit length n; null for n below 16.
  static const std::vector<int32_t>* get(uint64_t n);
  // The same sequence copied into `out`; false, `out` unchanged, for n below 16.
  static bool get(uint64_t n, std::vector<int32_t>* out);

 private:
  static std::mutex mutex_;
  static std::map<uint64_t, std::vector<int32_t>>* registry_;
};

extern template class BitPlacement<3>;
extern template class BitPlacement<4>;
extern template class BitPlacement<5>;
extern template class BitPlacement<6>;
extern template class BitPlacement<7>;
extern template class BitPlacement<8>;
extern template class BitPlacement<9>;
extern template class BitPlacement<10>;
extern template class BitPlacement<11>;
extern template class BitPlacement<12>;
extern template class BitPlacement<13>;
extern template class BitPlacement<14>;
extern template class BitPlacement<15>;
extern template class BitPlacement<16>;

// `BitPlacement<k>::get(n)` for a depth known at run time; null for a depth
// outside 3 to 16 or n below 16.
const std::vector<int32_t>* bit_placement(uint32_t k, uint64_t n);

}  // namespace vimo::codec::v3::unit::encoder
