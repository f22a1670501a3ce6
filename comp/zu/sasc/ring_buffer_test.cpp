/*
 * Pushes spans shorter than, equal to and longer than the delay through RingBuffer and checks both
 * the delayed output and the history left for the next push.
 */
#include "comp/zu/sasc/ring_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu {
namespace comp_zu_sasc_ring_buffer_test {

std::vector<int32_t> history(const RingBuffer<int32_t>& r) { return {r.history().begin(), r.history().end()}; }

TEST(RingBuffer, PushesAcrossSpanBoundaries) {
  RingBuffer<int32_t> r;
  ASSERT_TRUE(r.initialize(memory::Manager::heap(), 3));
  // Non-zero history makes the samples that leave the buffer distinguishable from cleared ones.
  r.history()[0] = 1;
  r.history()[1] = 2;
  r.history()[2] = 3;

  std::vector<int32_t> a = {4, 5};
  r.push(SampleSpan<int32_t>::of(a.data(), a.size()));
  EXPECT_EQ(a, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(history(r), (std::vector<int32_t>{3, 4, 5}));

  // Longer than the delay: the three stored samples come out first, then 6 from this same span,
  // and 7, 8, 9 stay behind.
  std::vector<int32_t> b = {6, 7, 8, 9};
  r.push(SampleSpan<int32_t>::of(b.data(), b.size()));
  EXPECT_EQ(b, (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(history(r), (std::vector<int32_t>{7, 8, 9}));

  std::vector<int32_t> c = {10};
  r.push({c.data(), c.data() + 1, false});  // invalid: empty
  r.push({});
  EXPECT_EQ(c, std::vector<int32_t>{10});
  EXPECT_EQ(history(r), (std::vector<int32_t>{7, 8, 9}));
}

TEST(RingBuffer, AnySpanLengthsDelayTheStream) {
  RingBuffer<float> r;
  ASSERT_TRUE(r.initialize(memory::Manager::heap(), 5));
  std::vector<float> out;
  float next = 1.0F;
  // With a delay of 5, a span of 11 shifts six samples by five places, so source and destination
  // overlap.
  for (size_t len : {1U, 4U, 5U, 7U, 2U, 11U, 3U}) {
    std::vector<float> span(len);
    for (float& v : span) v = next++;
    r.push(SampleSpan<float>::of(span.data(), span.size()));
    out.insert(out.end(), span.begin(), span.end());
  }
  // Five zeros come first, then the input from 1 on: out[5] is 1.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < 5 ? 0.0F : static_cast<float>(i - 4)) << i;
}

TEST(RingBuffer, AllocationFailure) {
  RingBuffer<int32_t> r;
  EXPECT_FALSE(r.initialize(memory::Manager{}, 4));
}

}  // namespace comp_zu_sasc_ring_buffer_test
}  // namespace vimo::zu
