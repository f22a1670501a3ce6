#pragma once
// Whole-array shifts between the 32-bit working scale, the 24-bit sample
// scale and the coarse scale of the unit encoder, the signed range of a bit
// depth, and the triangular dither source the encoder adds before it drops
// low bits.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace vimo {

// 2^(n-1) - 1 for n = 1 to 32; 0 for 0; the all-ones word for 33.
int32_t bit_depth_max(uint32_t n);
// -2^(n-1) for n = 1 to 32; 0 for 0 and 33.
int32_t bit_depth_min(uint32_t n);

}  // namespace vimo

namespace vimo::codec::v3 {

// Arithmetic right shift (floor division by 2^amount) of every sample;
// amounts 1 to 24, 0 leaves the samples; any other amount is refused and
// changes nothing.
bool shift_right(uint32_t amount, std::span<int32_t> samples);
// Left shift in 32-bit two's complement (bits shifted out are lost); same
// amounts as `shift_right`.
bool shift_left(uint32_t amount, std::span<int32_t> samples);

}  // namespace vimo::codec::v3

namespace vimo::dither {

// A table of triangular dither values in [-2^bits, 2^bits] around `offset`,
// filled once from a seeded MT19937, and the saturation limits of the
// samples it is added to. Runs of the table start at random indices drawn
// under the lock; the table itself never changes.
class Pool {
 public:
  // Without a seed the engine is seeded from the calendar time in seconds.
  Pool(uint32_t bits, int32_t offset, uint32_t limit_depth, uint32_t length, std::optional<uint32_t> seed);

  // The start of a run of n values: engine() mod (length - n - 1). n must be
  // at most length - 2 (0 is returned otherwise).
  uint32_t start_index(uint32_t n);
  const std::vector<int32_t>& table() const { return table_; }
  int32_t max() const { return max_; }
  int32_t min() const { return min_; }

 private:
  std::mt19937 engine_;
  std::mutex lock_;
  int32_t offset_ = 0;
  std::vector<int32_t> table_;
  int32_t step_ = 1;
  int32_t max_ = 0;
  int32_t min_ = 0;
};

// Adds table[start + k] to sample k, saturating at the pool's limits.
void add_dither(std::span<int32_t> samples, const int32_t* run, int32_t min, int32_t max);

}  // namespace vimo::dither

namespace vimo::codec::v3::unit::encoder {

// The unit encoder's dither sources, one per number of removed bits, made on
// first use from a seed derived from `base_seed` and kept for the encoder's
// life.
class DitherCache {
 public:
  static constexpr uint32_t kTableLength = 20480;

  void set_base_seed(uint32_t seed) { base_seed_ = seed; }
  uint32_t base_seed() const { return base_seed_; }
  // Null only when the pool cannot be made.
  std::shared_ptr<vimo::dither::Pool> pool_for(uint32_t bits);

 private:
  std::mutex mutex_;
  std::map<float, std::shared_ptr<vimo::dither::Pool>> pools_;
  uint32_t base_seed_ = 0;
};

}  // namespace vimo::codec::v3::unit::encoder
