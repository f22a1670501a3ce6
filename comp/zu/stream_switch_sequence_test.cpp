/*
 * Checks stepping, squaring and root-taking against small hand-worked sequences, values near the
 * modulus and a sweep of multipliers. Refused calls are followed by a look at the fields, since
 * most of them must leave the sequence as it was.
 */
#include "comp/zu/stream_switch_sequence.h"

#include <gtest/gtest.h>

namespace vimo::zu {
namespace comp_zu_stream_switch_sequence_test {

void expect_fields(const StreamSwitchSequence& s, uint16_t a, uint16_t b, uint16_t x) {
  EXPECT_EQ(s.a, a);
  EXPECT_EQ(s.b, b);
  EXPECT_EQ(s.x, x);
}

TEST(StreamSwitchSequenceSteps, ValuesSquareAndRoot) {
  StreamSwitchSequence s;
  ASSERT_TRUE(s.init(2, 3, 5));
  uint16_t v = 0;
  for (uint16_t want : {13, 29, 61}) {
    ASSERT_TRUE(s.next_value(v));
    EXPECT_EQ(v, want);
  }
  StreamSwitchSequence sq;
  ASSERT_TRUE(sq.init(2, 3, 5));
  ASSERT_TRUE(sq.squared(false));
  // a is 2 * 2 and b is (2 + 1) * 3. One step from 5 then gives 4 * 5 + 9 = 29, skipping the 13 of
  // the original.
  expect_fields(sq, 4, 9, 5);
  ASSERT_TRUE(sq.next_value(v));
  EXPECT_EQ(v, 29);
  ASSERT_TRUE(sq.square_root());
  expect_fields(sq, 2, 3, 29);

  // Two steps of a sequence equal one of its square, near the modulus too.
  // (a = 65520 has no square: (a + 1) b reduces to 0.)
  StreamSwitchSequence one;
  StreamSwitchSequence two;
  ASSERT_TRUE(one.init(65519, 65518, 65520));
  two = one;
  ASSERT_TRUE(two.squared(true));
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(one.next());
    ASSERT_TRUE(one.next());
    ASSERT_TRUE(two.next());
    EXPECT_EQ(one.x, two.x) << k;
  }
}

TEST(StreamSwitchSequenceSteps, RootUndoesUnforcedSquareForEveryAllowedA) {
  // The stride of 97 samples the range up to the unforced limit.
  for (uint32_t a = 1; a <= 32759; a += 97) {
    StreamSwitchSequence s;
    ASSERT_TRUE(s.init(static_cast<uint16_t>(a), 1234, 77));
    ASSERT_TRUE(s.squared(false)) << a;
    ASSERT_TRUE(s.square_root()) << a;
    expect_fields(s, static_cast<uint16_t>(a), 1234, 77);
  }
}

TEST(StreamSwitchSequenceSteps, Refusals) {
  StreamSwitchSequence s;
  ASSERT_TRUE(s.init(32759, 1, 0));
  EXPECT_TRUE(s.squared(false));
  ASSERT_TRUE(s.init(32760, 1, 0));
  EXPECT_FALSE(s.squared(false));
  expect_fields(s, 32760, 1, 0);
  EXPECT_TRUE(s.squared(true));

  ASSERT_TRUE(s.init(17, 4, 8));
  EXPECT_FALSE(s.square_root());  // 17 is not a square modulo 65521
  expect_fields(s, 17, 4, 8);
  ASSERT_TRUE(s.init(1, 6, 8));
  ASSERT_TRUE(s.square_root());
  expect_fields(s, 1, 3, 8);  // 6 times the inverse of 2

  StreamSwitchSequence t;
  // x is reduced on storing: 65530 - 65521 = 9.
  ASSERT_TRUE(t.init(3, 5, 65530));
  expect_fields(t, 3, 5, 9);
  EXPECT_FALSE(t.init(0, 5, 7));
  expect_fields(t, 3, 5, 9);
  // Unlike a plain 0, 65521 passes the first check, is stored as 0 and only then fails, so b and x
  // change too.
  EXPECT_FALSE(t.init(65521, 5, 7));
  expect_fields(t, 0, 5, 7);
  EXPECT_FALSE(t.next());
  t.reset();
  expect_fields(t, 0, 0, 0);
  // A mark to show that a failed call does not write its output.
  uint16_t v = 42;
  EXPECT_FALSE(t.next_value(v));
  EXPECT_EQ(v, 42);
}

}  // namespace comp_zu_stream_switch_sequence_test
}  // namespace vimo::zu
