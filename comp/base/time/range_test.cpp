/*
 * Checks the arithmetic on half-open sample ranges: moving, growing, consuming, combining,
 * converting between rates and printing. Most checks compare whole ranges, so an unexpected change
 * to the sample rate fails as well. Operations that can refuse are also checked for leaving their
 * target as it was.
 */
#include "comp/base/time/range.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/io/naft/writer.h"

namespace vimo::v3denc::v1::time {
namespace comp_base_time_range_test {

TEST(Range, MovesAndGrows) {
  const Range r{10, 20, 48000};
  // The expected range needs its extra parentheses, because the preprocessor would split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(r.shifted(5), (Range{15, 25, 48000}));
  EXPECT_EQ(r.shifted_back(15), (Range{-5, 5, 48000}));
  EXPECT_EQ(r.following(4), (Range{20, 24, 48000}));
  EXPECT_EQ(r.preceding(4), (Range{6, 10, 48000}));

  Range m = r;
  m += 3;
  EXPECT_EQ(m, (Range{13, 23, 48000}));
  // The steps build on each other: [13, 23) moves back to [-10, 0), and next(256) then starts at
  // the old stop, 0, whatever the earlier length was.
  m -= 23;
  EXPECT_EQ(m, (Range{-10, 0, 48000}));
  m.next(256);
  EXPECT_EQ(m, (Range{0, 256, 48000}));
  m.grow_back(1);
  m.grow_front(2);
  EXPECT_EQ(m, (Range{-2, 257, 48000}));
}

TEST(Range, ConsumeRefusesMoreThanTheLength) {
  Range r{0, 10, 1};
  EXPECT_FALSE(r.consume_front(11));
  EXPECT_EQ(r, (Range{0, 10, 1}));
  EXPECT_FALSE(r.consume_back(11));
  EXPECT_TRUE(r.consume_back(3));
  EXPECT_EQ(r, (Range{0, 7, 1}));
  // Consuming exactly the remaining length is allowed and leaves an empty range at the old stop,
  // 7.
  EXPECT_TRUE(r.consume_front(7));
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r, (Range{7, 7, 1}));
}

TEST(Range, MergeContainsIntersect) {
  Range r{0, 10, 48000};
  r.merge({-5, 3, 96000});
  EXPECT_EQ(r, (Range{-5, 10, 48000}));  // rate untouched
  EXPECT_TRUE(r.contains({-5, 10, 1}));
  // An empty range counts as contained when its position lies within the bounds; the differing
  // rate is ignored.
  EXPECT_TRUE(r.contains({0, 0, 0}));
  EXPECT_FALSE(r.contains({-6, 0, 48000}));
  EXPECT_FALSE(r.contains({0, 11, 48000}));

  Range out{1, 2, 3};
  // The ranges do not meet: the later start is 20 and the earlier stop 10, so the stop is raised
  // to 20 and the call still succeeds.
  EXPECT_TRUE(Range::intersect(out, {0, 10, 48000}, {20, 30, 48000}));
  EXPECT_EQ(out, (Range{20, 20, 48000}));
  EXPECT_TRUE(Range::intersect(out, {0, 10, 48000}, {5, 30, 48000}));
  EXPECT_EQ(out, (Range{5, 10, 48000}));
  out = {1, 2, 3};
  EXPECT_FALSE(Range::intersect(out, {0, 10, 48000}, {0, 10, 44100}));
  EXPECT_EQ(out, (Range{1, 2, 3}));
}

TEST(Range, RateConversions) {
  struct Case {
    Range in;
    uint64_t rate;
    bool ok;
    Range out;
  };
  // A refused conversion must leave this value in place; no accepted case produces it.
  const Range untouched{99, 99, 99};
  // Lowering by 2 turns -3 into -1 by truncation and 5 into (5 + 1) / 2 = 3. 44100 and 48000 are
  // refused both ways because neither divides the other, and a rate of 0 converts only to 0.
  const std::vector<Case> cases{
      {{-3, 5, 48000}, 24000, true, {-1, 3, 24000}},  // both ends rounded up
      {{-4, 4, 48000}, 24000, true, {-2, 2, 24000}},
      {{1, 7, 48000}, 16000, true, {1, 3, 16000}},
      {{-3, 5, 24000}, 48000, true, {-6, 10, 48000}},
      {{0, 10, 48000}, 48000, true, {0, 10, 48000}},
      {{-3, 5, 48000}, 48000, true, {-3, 5, 48000}},  // the own rate: every position as it is
      {{0, 10, 44100}, 48000, false, untouched},
      {{0, 10, 48000}, 44100, false, untouched},
      {{0, 10, 0}, 0, true, {0, 10, 0}},
      {{0, 10, 0}, 48000, false, untouched},
      {{0, 10, 48000}, 0, false, untouched},
      {{INT64_MAX / 2, INT64_MAX / 2 + 1, 1}, 4, false, untouched},  // would leave 64 bits
  };
  for (const auto& c : cases) {
    Range out = untouched;
    EXPECT_EQ(c.in.to_rate(out, c.rate), c.ok) << c.in.start << " @" << c.in.sample_rate << " -> " << c.rate;
    EXPECT_EQ(out, c.out) << c.in.start << " @" << c.in.sample_rate << " -> " << c.rate;
  }

  Range out = untouched;
  // Each directional conversion refuses a rate on the wrong side of its own, since the factor
  // would not be a whole number.
  EXPECT_FALSE((Range{0, 8, 24000}).to_lower_rate(out, 48000));
  EXPECT_FALSE((Range{0, 8, 48000}).to_higher_rate(out, 24000));
  EXPECT_EQ(out, untouched);
  // Both directions convert to the own rate, both ends as they are.
  EXPECT_TRUE((Range{-3, 5, 48000}).to_higher_rate(out, 48000));
  EXPECT_EQ(out, (Range{-3, 5, 48000}));
  out = untouched;
  EXPECT_TRUE((Range{-3, 5, 48000}).to_lower_rate(out, 48000));
  EXPECT_EQ(out, (Range{-3, 5, 48000}));
}

TEST(Range, Describe) {
  std::ostringstream out;
  {
    // The writer lives in an inner block, so it is destroyed before the text is compared.
    naft::Writer writer(out, true);
    (Range{-3, 5, 48000}).describe(writer.root);
  }
  EXPECT_EQ(out.str(), "[time.Range](start:-3)(stop:5)(sample_rate:48000)\n");
}

}  // namespace comp_base_time_range_test
}  // namespace vimo::v3denc::v1::time
