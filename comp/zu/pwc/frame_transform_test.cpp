/*
 * Checks the frame transform against a double-precision sum of the defining formula, on calls it
 * must refuse, and against stored hashes of its exact output bits. The direct sum shows that the
 * result is right within a tolerance, while the hashes also catch a change of rounding that the
 * tolerance lets pass. Both comparisons run the four window types for the cosine and the sine
 * kind, with a new object for each kind because configure succeeds only once per object.
 */
#include "comp/zu/pwc/frame_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/math/testing/bit_hash.h"
#include "core/math/testing/blocks.h"

namespace vimo::zu::pwc {
namespace comp_zu_pwc_frame_transform_test {

double sine(uint64_t n, uint64_t length) {
  return std::sin(std::numbers::pi * (static_cast<double>(n) + 0.5) / static_cast<double>(length));
}

// The windows written out from their definition, independent of the set.
double window_value(int32_t type, uint64_t n) {
  if (type == 0) return sine(n, 2048);
  if (type == 1) return sine(n, 256);
  // Type 3 is type 2 read backward: n = 447 maps to 1600, so its first 448 values are zero.
  if (type == 3) return window_value(2, 2047 - n);
  if (n < 1024) return sine(n, 2048);
  if (n < 1472) return 1.0;
  // The falling half of the short sine: n = 1472 reads its position 128 and n = 1599 its position
  // 255.
  if (n < 1600) return sine(n - 1344, 256);
  return 0.0;
}

// Lines compared with the direct sum: the ends of the spectrum and a
// spread between them, enough to show a wrong window, fold or scale.
bool checked(uint64_t k, uint64_t lines) { return k < 8 || k + 8 >= lines || k % 29 == 0; }

std::vector<double> direct(int32_t type, const std::vector<float>& x, bool sine_kind = false) {
  const uint64_t n = x.size();
  const double s = 2.0 * std::sqrt(2.0) / static_cast<double>(n);
  std::vector<double> out(n / 2);
  for (uint64_t k = 0; k < n / 2; ++k) {
    // Skipped lines stay 0, so a caller may compare only lines that pass the same check. For 2048
    // samples, 51 of the 1024 lines are summed.
    if (!checked(k, n / 2)) continue;
    double sum = 0.0;
    for (uint64_t i = 0; i < n; ++i) {
      const double phase = 2.0 * std::numbers::pi / static_cast<double>(n) * (static_cast<double>(i) + 0.5 + n / 4.0) *
                           (static_cast<double>(k) + 0.5);
      sum += window_value(type, i) * x[i] * (sine_kind ? std::sin(phase) : std::cos(phase));
    }
    out[k] = s * sum;
  }
  return out;
}

TEST(PwcFrameTransform, MatchesTheDirectFormulaForEveryWindowType) {
  for (const bool sine_kind : {false, true}) {
    FrameTransform t;
    ASSERT_EQ(
        t.configure(memory::Manager::heap(), sine_kind ? FrameTransform::Kind::sine : FrameTransform::Kind::cosine), 0);
    // Restarted for each kind, so both see the same samples, but carried on from type to type.
    uint32_t seed = 12345;
    for (int32_t type = 0; type < 4; ++type) {
      std::vector<float> x(FrameTransform::window_length(type));
      for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves a value below 2^24, which stays non-negative as int32_t, so the
        // remainder is 0..20000 and v lies in [-1, 1].
        v = static_cast<float>(static_cast<int32_t>(seed >> 8) % 20001 - 10000) / 10000.0f;
      }
      std::vector<float> out(FrameTransform::lines(type));
      ASSERT_TRUE(t.transform_window(type, x, out)) << type;
      const auto want = direct(type, x, sine_kind);
      double worst = 0.0;
      for (size_t k = 0; k < out.size(); ++k)
        if (checked(k, out.size())) worst = std::max(worst, std::fabs(out[k] - want[k]));
      EXPECT_LT(worst, 2e-4) << "type " << type << " sine " << sine_kind;
    }
  }
}

TEST(PwcFrameTransform, RefusesWrongLengthsTypesAndUnconfiguredUse) {
  FrameTransform t;
  std::vector<float> x(2048, 0.0f);
  std::vector<float> out(1024);
  EXPECT_FALSE(t.transform_window(0, x, out));
  ASSERT_EQ(t.configure(memory::Manager::heap()), 0);
  // The refused second configure leaves the object usable, as the next call shows.
  EXPECT_EQ(t.configure(memory::Manager::heap()), 1);
  EXPECT_TRUE(t.transform_window(2, x, out));
  EXPECT_FALSE(t.transform_window(1, x, out));
  // For types 4 and -1 the length helpers answer with the long sizes, which x and out match, so it
  // is the range check that refuses them.
  EXPECT_FALSE(t.transform_window(4, x, out));
  EXPECT_FALSE(t.transform_window(-1, x, out));
  std::vector<float> short_x(256, 0.0f);
  std::vector<float> short_out(128);
  EXPECT_TRUE(t.transform_window(1, short_x, short_out));
  EXPECT_FALSE(t.transform_window(0, short_x, short_out));
  // The output length must match exactly: 1024 values are refused where 128 are due, although the
  // lines would fit.
  EXPECT_FALSE(t.transform_window(1, short_x, out));
}

// Every window type of both kinds on the table of corner blocks gives the
// bits it gave when these hashes were taken: the window, the fold and the
// type-IV kernel keep every operation of every value.
TEST(PwcFrameTransform, EveryWindowTypeKeepsItsBits) {
  // The hashes are indexed by window type, 0 to 3.
  struct Row {
    FrameTransform::Kind kind;
    uint64_t hash[4];
  };
  const std::vector<Row> want = {
      {FrameTransform::Kind::cosine,
       {2556681786109672153ULL, 4998099043194643680ULL, 17808534832678706728ULL, 3015399863916301774ULL}},
      {FrameTransform::Kind::sine,
       {2140547940013763834ULL, 6043451345012737151ULL, 3311696418453645276ULL, 8009554223198589859ULL}},
  };
  for (const Row& row : want) {
    FrameTransform t;
    ASSERT_EQ(t.configure(memory::Manager::heap(), row.kind), 0);
    for (int32_t type = 0; type < 4; ++type) {
      const uint64_t n = FrameTransform::window_length(type);
      // Carried from block to block, so one stored value covers all blocks of a type; changing the
      // corner blocks means taking the hashes anew.
      uint64_t h = ::vimo::testing::kBitHashSeed;
      std::vector<float> out(FrameTransform::lines(type));
      for (const auto& block : ::vimo::testing::corner_blocks(n, {0.0625, 0.25, 0.4375})) {
        ASSERT_TRUE(t.transform_window(type, block.values, out));
        h = ::vimo::testing::bit_hash_of(out, h);
      }
      EXPECT_EQ(h, row.hash[type]) << "type " << type << " sine " << (row.kind == FrameTransform::Kind::sine);
    }
  }
}

}  // namespace comp_zu_pwc_frame_transform_test
}  // namespace vimo::zu::pwc
