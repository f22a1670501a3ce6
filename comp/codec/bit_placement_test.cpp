#include "comp/codec/bit_placement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vimo::codec::v3::unit::encoder {
namespace comp_codec_bit_placement_test {

std::vector<int32_t> repeat(std::initializer_list<int32_t> values, int times) {
  std::vector<int32_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), values);
  return out;
}

std::vector<int32_t> slice(const std::vector<int32_t>& s, size_t from, size_t to) {
  return {s.begin() + from, s.begin() + to};
}

TEST(BitPlacement, SequencesOfGivenDepthsAndLengths) {
  for (uint32_t k = 3; k <= 16; ++k) {
    EXPECT_EQ(bit_placement(k, 15), nullptr) << k;
    EXPECT_EQ(bit_placement(k, 0), nullptr) << k;
    const auto* s16 = bit_placement(k, 16);
    ASSERT_NE(s16, nullptr);
    EXPECT_EQ(s16->size(), 16 * k);
    for (uint64_t n : {17u, 256u, 1000u, 1024u}) {
      const auto* s = bit_placement(k, n);
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(s->size(), k * n - (n - 1) / 16) << k << " " << n;
      for (int32_t v : *s) ASSERT_TRUE(v >= 1 && v <= (1 << (k - 1)) && (v & (v - 1)) == 0) << k;
    }
  }
  EXPECT_EQ(bit_placement(2, 256), nullptr);
  EXPECT_EQ(bit_placement(17, 256), nullptr);

  const auto& k3 = *BitPlacement<3>::get(17);
  ASSERT_EQ(k3.size(), 50u);
  std::vector<int32_t> planes(16, 1);
  planes.insert(planes.end(), 16, 2);
  planes.insert(planes.end(), 16, 4);
  EXPECT_EQ(slice(k3, 0, 48), planes);
  EXPECT_EQ(slice(k3, 48, 50), (std::vector<int32_t>{4, 2}));

  const auto& k4 = *BitPlacement<4>::get(17);
  ASSERT_EQ(k4.size(), 67u);
  EXPECT_EQ(slice(k4, 48, 64), std::vector<int32_t>(16, 8));
  EXPECT_EQ(slice(k4, 64, 67), (std::vector<int32_t>{8, 4, 2}));

  const auto& k5 = *BitPlacement<5>::get(18);
  ASSERT_EQ(k5.size(), 89u);
  EXPECT_EQ(slice(k5, 48, 80), repeat({16, 8}, 16));
  EXPECT_EQ(slice(k5, 80, 89), (std::vector<int32_t>{16, 8, 4, 2, 16, 8, 4, 2, 1}));

  EXPECT_EQ(BitPlacement<3>::get(1000)->size(), 2938u);
  EXPECT_EQ(BitPlacement<16>::get(1000)->size(), 15938u);
}

TEST(BitPlacement, EachSequenceIsBuiltOnceAndShared) {
  const auto* first = BitPlacement<7>::get(512);
  EXPECT_EQ(BitPlacement<7>::get(512), first);
  EXPECT_EQ(bit_placement(7, 512), first);
  const auto* other_depth = BitPlacement<8>::get(512);
  ASSERT_NE(other_depth, nullptr);
  EXPECT_NE(other_depth, first);
  EXPECT_EQ(other_depth->size(), 8u * 512 - 31);

  // The copying form: the same elements, or nothing touched.
  std::vector<int32_t> out{42};
  EXPECT_FALSE(BitPlacement<7>::get(15, &out));
  EXPECT_EQ(out, std::vector<int32_t>{42});
  ASSERT_TRUE(BitPlacement<7>::get(512, &out));
  EXPECT_EQ(out, *first);
}

TEST(BitPlacement, ConcurrentCallersShareOneSequence) {
  std::vector<const std::vector<int32_t>*> seen(4);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < 4) {
      }
      seen[i] = BitPlacement<11>::get(4000 + 16 * (i % 2));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(seen[1], seen[3]);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(seen[1]->size(), 11u * 4016 - 250);
}

}  // namespace comp_codec_bit_placement_test
}  // namespace vimo::codec::v3::unit::encoder
