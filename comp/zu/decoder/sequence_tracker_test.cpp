/*
 * Feeds the tracker number series with known answers and checks both what observe() returns and
 * the state it leaves: the solved pair, the count and the kept values. Triples that cannot be
 * solved and values that wrap are covered too, and regrid() is tried on a sequence set up by hand.
 */
#include "comp/zu/decoder/sequence_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu::decoder {
namespace comp_zu_stream_sequence_tracker_test {

TEST(SequenceTrackerTest, LearnsPredictsAndRestartsAfterAJump) {
  SequenceTracker t;
  EXPECT_EQ(t.observe(5), SequenceTracker::kLearning);
  EXPECT_EQ(t.observe(13), SequenceTracker::kLearning);
  EXPECT_EQ(t.observe(29), SequenceTracker::kLearning);
  EXPECT_EQ(t.sequence.a, 2);
  EXPECT_EQ(t.sequence.b, 3);
  EXPECT_EQ(t.sequence.x, 29);
  // The learned pair predicts 2 * 29 + 3 = 61.
  EXPECT_EQ(t.observe(61), SequenceTracker::kContinuous);
  EXPECT_EQ(t.locked, 1);
  // The prediction is now 2 * 61 + 3 = 125, so 100 is a jump and becomes the first value of a new
  // learning run.
  EXPECT_EQ(t.observe(100), SequenceTracker::kJumped);
  EXPECT_EQ(t.count, 1U);
  EXPECT_EQ(t.values[0], 100);
  EXPECT_EQ(t.locked, 0);
  EXPECT_FALSE(t.sequence.is_valid());
}

TEST(SequenceTrackerTest, LearningFailures) {
  {  // Two equal values empty the tracker.
    SequenceTracker t;
    t.observe(7);
    EXPECT_EQ(t.observe(7), SequenceTracker::kLearning);
    EXPECT_EQ(t.count, 0U);
  }
  {  // 1, 2, 2 solves a = 0: keep the last two; then the zero difference fails.
    SequenceTracker t;
    for (uint16_t v : {1, 2, 2}) EXPECT_EQ(t.observe(v), SequenceTracker::kLearning);
    EXPECT_EQ(t.count, 2U);
    EXPECT_EQ(t.values[0], 2);
    EXPECT_EQ(t.values[1], 2);
    EXPECT_EQ(t.observe(3), SequenceTracker::kLearning);
    EXPECT_EQ(t.count, 2U);
    EXPECT_EQ(t.values[0], 2);
    EXPECT_EQ(t.values[1], 3);
  }
  {  // Values wrap modulo 65521: 65521 equals 0.
    SequenceTracker t;
    t.observe(0);
    EXPECT_EQ(t.observe(65521), SequenceTracker::kLearning);
    EXPECT_EQ(t.count, 0U);
  }
}

TEST(SequenceTrackerTest, FollowsALongSequenceAcrossTheModulus) {
  StreamSwitchSequence s;
  ASSERT_TRUE(s.init(40000, 12345, 777));
  SequenceTracker t;
  std::vector<uint32_t> results;
  uint16_t v = s.x;
  for (int i = 0; i < 20; ++i) {
    results.push_back(t.observe(v));
    ASSERT_TRUE(s.next_value(v));
  }
  // The third value only completes the learning; the first prediction is tested on the fourth.
  EXPECT_EQ(results[2], SequenceTracker::kLearning);
  for (int i = 3; i < 20; ++i) EXPECT_EQ(results[i], SequenceTracker::kContinuous) << i;
}

TEST(SequenceTrackerTest, Regrid) {
  SequenceTracker t;
  ASSERT_TRUE(t.sequence.init(4, 9, 1));
  EXPECT_TRUE(t.regrid(0));
  EXPECT_EQ(t.sequence.a, 4);
  // Two steps of 2x + 3 make 2(2x + 3) + 3 = 4x + 9, so the finer grid turns (4, 9) into (2, 3).
  ASSERT_TRUE(t.regrid(1));
  EXPECT_EQ(t.sequence.a, 2);
  EXPECT_EQ(t.sequence.b, 3);
  ASSERT_TRUE(t.regrid(-1));  // back to two steps per step
  EXPECT_EQ(t.sequence.a, 4);
  EXPECT_EQ(t.sequence.b, 9);
}

}  // namespace comp_zu_stream_sequence_tracker_test
}  // namespace vimo::zu::decoder
