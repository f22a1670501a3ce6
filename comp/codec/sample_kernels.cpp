/*
 * Moves samples between scales, gives the signed limits of a bit depth and supplies random values
 * to add to samples. A DitherCache builds one Pool per bit count; a caller draws a start index
 * from it and passes the run found there, with the pool's limits, to add_dither. Engine draws and
 * the cache's map are guarded by locks, while a pool's table stays fixed after construction.
 */
#include "comp/codec/sample_kernels.h"

#include <ctime>
#include <limits>
#include <new>

namespace vimo {

int32_t bit_depth_max(uint32_t n) {
  if (n == 0) return 0;
  if (n == 33) return -1;  // the all-ones word
  if (n > 33) return 0;
  return static_cast<int32_t>((uint64_t{1} << (n - 1)) - 1);
}

int32_t bit_depth_min(uint32_t n) {
  if (n == 0 || n > 32) return 0;
  // The 64-bit one lets n = 32 give -2^31 without overflow.
  return static_cast<int32_t>(-(int64_t{1} << (n - 1)));
}

}  // namespace vimo

namespace vimo::codec::v3 {

bool shift_right(uint32_t amount, std::span<int32_t> samples) {
  if (amount > 24) return false;
  if (amount == 0) return true;
  // Arithmetic right shift is floor division; the loop vectorises as is.
  for (int32_t& x : samples) x >>= amount;
  return true;
}

bool shift_left(uint32_t amount, std::span<int32_t> samples) {
  if (amount > 24) return false;
  if (amount == 0) return true;
  for (int32_t& x : samples) x = static_cast<int32_t>(static_cast<uint32_t>(x) << amount);
  return true;
}

}  // namespace vimo::codec::v3

namespace vimo::dither {

Pool::Pool(uint32_t bits, int32_t offset, uint32_t limit_depth, uint32_t length, std::optional<uint32_t> seed)
    : engine_(seed.has_value() ? *seed : static_cast<uint32_t>(std::time(nullptr))),
      offset_(offset),
      table_(length),
      max_(bit_depth_max(limit_depth)),
      min_(bit_depth_min(limit_depth)) {
  // With bits = 3 the span is 9: two draws of 0 to 8 differ by -8 to 8, and 0 is the likeliest
  // result.
  const uint64_t span = (uint64_t{1} << bits) + 1;
  for (int32_t& v : table_) {
    const auto u1 = static_cast<int64_t>(engine_() % span);
    const auto u2 = static_cast<int64_t>(engine_() % span);
    v = static_cast<int32_t>(u2 - u1 + offset_);
  }
}

uint32_t Pool::start_index(uint32_t n) {
  const auto length = static_cast<uint64_t>(table_.size());
  // Testing length < 2 first keeps length - 2 from wrapping. At n = length - 2 the modulus below
  // is 1, so the start is 0.
  if (length < 2 || n > length - 2) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  const uint32_t r = engine_();
  return static_cast<uint32_t>(r % (length - n - static_cast<uint64_t>(step_)));
}

void add_dither(std::span<int32_t> samples, const int32_t* run, int32_t min, int32_t max) {
  for (size_t k = 0; k < samples.size(); ++k) {
    // The 64-bit sum makes 2147483647 + 5 saturate instead of wrapping.
    const int64_t sum = int64_t{samples[k]} + run[k];
    samples[k] = static_cast<int32_t>(sum > max ? max : (sum < min ? min : sum));
  }
}

}  // namespace vimo::dither

namespace vimo::codec::v3::unit::encoder {

std::shared_ptr<vimo::dither::Pool> DitherCache::pool_for(uint32_t bits) {
  // Held while a pool is built, so two callers asking for the same bit count share one pool.
  std::lock_guard<std::mutex> guard(mutex_);
  const auto key = static_cast<float>(bits);
  auto found = pools_.find(key);
  if (found != pools_.end()) return found->second;
  // Pools already in the map keep their tables when the base seed changes later.
  std::mt19937 seeder(base_seed_ + bits);
  auto pool = std::shared_ptr<vimo::dither::Pool>(
      new (std::nothrow) vimo::dither::Pool(bits, 0, 32, kTableLength, static_cast<uint32_t>(seeder())));
  if (pool != nullptr) pools_.emplace(key, pool);
  return pool;
}

}  // namespace vimo::codec::v3::unit::encoder
