/*
 * Runs the width reduction on synthetic streams whose number of used bits is known, and checks the
 * announced mode, the recorded widths and the rescaled samples. make builds the signals for the
 * table of width mixes. A second test covers widths beyond 32 bits and calls rescale directly.
 */
#include "comp/zu/encoder/model/waveform_coding/autoregressive/bit_depth.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {
namespace comp_zu_encoder_model_waveform_coding_autoregressive_bit_depth_test {

using Signal = streams::details::Streams<int32_t, uint64_t>;

// Streams whose samples use `significant` bits of their `depth`-bit
// container (0: all zero).
Signal make(uint64_t depth, const std::vector<uint32_t>& significant) {
  Signal signal(64, 48000, depth);
  for (uint64_t k = 0; k < significant.size(); ++k) {
    auto* s = signal.get_or_create(k);
    for (uint64_t i = 0; i < 64; ++i) {
      if (significant[k] == 0) break;
      // 37 is odd, so i * 37 % 64 visits 0 to 63 once each and value spans -31 to 32. The | 1
      // below makes every sample odd, so the shift leaves exactly depth - significant zero low
      // bits.
      const int32_t value = static_cast<int32_t>(i * 37 % 64) - 32 + 1;
      s->data()[i] = static_cast<int32_t>(static_cast<uint32_t>(value | 1) << (depth - significant[k]));
    }
  }
  return signal;
}

TEST(BitDepthReduction, ModesAndWidths) {
  struct Case {
    const char* name;
    uint64_t depth;
    std::vector<uint32_t> significant;
    uint32_t mode;
    // The common width in mode 1, else 0.
    uint32_t value;
    std::vector<uint32_t> coded;
  };
  // 12 in 24 has 12 wasted bits, but the 12 that remain are raised to 16. Silence takes the
  // signal's 24, which differs from 16 and so leads to mode 2.
  const std::vector<Case> cases = {
      {"16 in 24", 24, {16, 16}, 1, 16, {16, 16}},
      {"16 and 20 in 24", 24, {16, 20}, 2, 0, {16, 20}},
      {"full 24", 24, {24, 24}, 0, 0, {24, 24}},
      {"silence next to 16", 24, {16, 0}, 2, 0, {16, 24}},
      {"12 rounds up to 16", 24, {12, 12}, 1, 16, {16, 16}},
      {"all silent", 24, {0, 0}, 0, 0, {24, 24}},
      // Never wider than the container: 8-bit material stays 8 bits.
      {"8 in 8", 8, {8}, 0, 0, {8}},
  };
  for (const Case& c : cases) {
    Signal signal = make(c.depth, c.significant);
    std::vector<std::vector<int32_t>> before;
    // Copied first because reduce_bit_depth rescales in place.
    for (const auto& s : signal) before.emplace_back(s.data(), s.data() + s.size());
    Bitdepth out;
    ASSERT_TRUE(reduce_bit_depth(signal, out)) << c.name;
    EXPECT_EQ(out.mode, c.mode) << c.name;
    EXPECT_EQ(out.value, c.value) << c.name;
    for (uint64_t k = 0; k < c.coded.size(); ++k) {
      EXPECT_EQ(out.bit_depths.at(k), c.coded[k]) << c.name << " " << k;
      const auto* s = signal.get(k);
      EXPECT_EQ(s->bit_depth(), c.coded[k]) << c.name;
      // Samples shifted right by exactly the dropped bits.
      const uint64_t shift = c.depth - c.coded[k];
      // The dropped bits are zero, so the division is exact for negative samples too.
      for (uint64_t i = 0; i < 64; ++i) ASSERT_EQ(s->data()[i], before[k][i] / (1 << shift)) << c.name;
    }
  }
}

TEST(BitDepthReduction, WidthsAbove32Fail) {
  Signal signal(4, 48000, 40);
  (void)signal.get_or_create(0);
  Bitdepth out;
  EXPECT_FALSE(reduce_bit_depth(signal, out));
  std::vector<int32_t> v = {1, -3};
  EXPECT_FALSE(rescale(v.data(), 2, 33, 16));
  // The refused call above left v as it was; 8 more bits multiply by 256.
  ASSERT_TRUE(rescale(v.data(), 2, 16, 24));
  EXPECT_EQ(v, (std::vector<int32_t>{256, -768}));
  ASSERT_TRUE(rescale(v.data(), 2, 24, 16));
  EXPECT_EQ(v, (std::vector<int32_t>{1, -3}));
}

}  // namespace comp_zu_encoder_model_waveform_coding_autoregressive_bit_depth_test
}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
