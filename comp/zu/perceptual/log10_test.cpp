#include "comp/zu/perceptual/log10.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace vimo::zu::perceptual {
namespace comp_zu_perceptual_log10_test {

// The first bit pattern in [from, to) whose log10, one value at a time or
// in a run of them, differs from std::log10's in any bit, or `to`.
uint32_t first_difference(uint32_t from, uint32_t to) {
  constexpr uint32_t kRun = 1024;
  std::vector<float> x(kRun);
  std::vector<float> run(kRun);
  for (uint32_t b = from; b < to;) {
    // Runs of odd lengths too, so that the one-at-a-time tail is reached.
    const uint32_t n = std::min<uint32_t>(to - b, kRun - (b >> 10 & 3));
    for (uint32_t i = 0; i < n; ++i) x[i] = std::bit_cast<float>(b + i);
    library_log10s(x.data(), run.data(), n);
    for (uint32_t i = 0; i < n; ++i) {
      const auto library = std::bit_cast<uint32_t>(std::log10(x[i]));
      if (std::bit_cast<uint32_t>(run[i]) != library || std::bit_cast<uint32_t>(library_log10(x[i])) != library)
        return b + i;
    }
    b += n;
  }
  return to;
}

// Every float from +0 to the last NaN above +infinity (every power, sum of
// powers and threshold the model takes a level of, each NaN included),
// four runs side by side.
TEST(LibraryLog10, EveryNonNegativeFloatHasTheLibrarysBits) {
  constexpr uint64_t kEnd = 0x80000000ULL;
  constexpr uint64_t kRuns = 4;
  std::vector<uint32_t> found(kRuns);
  std::vector<std::thread> runs;
  for (uint64_t r = 0; r < kRuns; ++r) {
    const auto from = static_cast<uint32_t>(kEnd * r / kRuns);
    const auto to = static_cast<uint32_t>(kEnd * (r + 1) / kRuns);
    runs.emplace_back([&found, r, from, to] { found[r] = first_difference(from, to); });
  }
  for (auto& t : runs) t.join();
  for (uint64_t r = 0; r < kRuns; ++r)
    EXPECT_EQ(found[r], static_cast<uint32_t>(kEnd * (r + 1) / kRuns))
        << "differs at " << std::bit_cast<float>(found[r]) << " (bits " << std::hex << found[r] << ")";
}

TEST(LibraryLog10, NegativeValuesAndTheirZeroAreTheLibrarys) {
  for (const float x : {-0.0F, -1e-45F, -1e-30F, -1.0F, -3.4e38F, -std::numeric_limits<float>::infinity()}) {
    const float own = library_log10(x);
    const float library = std::log10(x);
    EXPECT_EQ(std::bit_cast<uint32_t>(own), std::bit_cast<uint32_t>(library)) << x;
  }
  // Every kind of value within one run of four and across the tail.
  const std::vector<float> mixed = {-1.0F,  0.0F,
                                    1e-40F, 1.0F,
                                    0.5F,   std::numeric_limits<float>::infinity(),
                                    3.0F,   std::numeric_limits<float>::quiet_NaN(),
                                    -0.0F,  7e-39F,
                                    1e30F};
  std::vector<float> out(mixed.size());
  library_log10s(mixed.data(), out.data(), mixed.size());
  for (uint64_t i = 0; i < mixed.size(); ++i)
    EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(std::log10(mixed[i]))) << mixed[i];
}

}  // namespace comp_zu_perceptual_log10_test
}  // namespace vimo::zu::perceptual
