#include "comp/zu/decoder/render/rate_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::zu::decoder {
namespace comp_zu_decoder_render_rate_stage_test {

TEST(StreamStage, ConfiguresByTheStreamsRateAgainstTheGrid) {
  struct Case {
    uint64_t block;
    uint32_t multiple;
    uint32_t latency;
    vimo_ReturnCode_t rc;
    int32_t mode;
    uint32_t factor;
    uint64_t stage_latency;
  } cases[] = {
      {1024, 1, 7, VIMO_RC_OK, StreamStage::kPass, 1, 7},
      {512, 1, 0, VIMO_RC_ERROR, 0, 0, 0},   // block below the target
      {1536, 1, 0, VIMO_RC_ERROR, 0, 0, 0},  // not a multiple of the target
      {2048, 1, 4, VIMO_RC_OK, StreamStage::kDecimate, 2, (4 + 18) / 2},
      {2048, 1, 3, VIMO_RC_ERROR, 0, 0, 0},  // latency not a multiple of the factor
      {1024, 2, 5, VIMO_RC_OK, StreamStage::kInterpolate, 2, 18 + 2 * 5},
      {1024, 4, 0, VIMO_RC_OK, StreamStage::kInterpolate, 4, 40},
      {1024, 3, 0, VIMO_RC_ERROR, 0, 0, 0},  // no resampler for 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.block << " x " << c.multiple);
    StreamStage s;
    StreamShape shape;
    shape.block_length = c.block;
    shape.rate_multiple = c.multiple;
    shape.latency = c.latency;
    shape.latency_flag = true;
    ASSERT_EQ(s.configure(shape, 1024, memory::Manager::heap()), c.rc);
    if (c.rc != VIMO_RC_OK) continue;
    EXPECT_EQ(s.mode(), c.mode);
    EXPECT_EQ(s.factor(), c.factor);
    EXPECT_EQ(s.latency(), c.stage_latency);
    EXPECT_EQ(s.latency_flag(), c.mode == StreamStage::kPass);
    EXPECT_EQ(s.is_active(), c.mode != StreamStage::kPass);
  }
}

TEST(StreamStage, AlignmentDelaysByTheDifferenceAcrossBlocks) {
  StreamStage s;
  ASSERT_EQ(s.configure({1, 1, 0, 0, false}, 1, memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(s.align(0), VIMO_RC_OK);
  EXPECT_FALSE(s.is_active());
  EXPECT_EQ(s.align(18), VIMO_RC_OK);
  EXPECT_TRUE(s.is_active());
  EXPECT_EQ(s.latency(), 18u);
  EXPECT_EQ(s.align(17), VIMO_RC_ERROR);
  // Blocks longer and shorter than the line: the stream comes out 18 late.
  std::vector<float> in(100);
  for (uint64_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i + 1);
  std::vector<float> out;
  for (const uint64_t n : {40u, 7u, 53u}) {
    const uint64_t at = out.size();
    std::vector<float> block(in.begin() + static_cast<std::ptrdiff_t>(at),
                             in.begin() + static_cast<std::ptrdiff_t>(at + n));
    // A stream on the grid only runs through the line, in place.
    ASSERT_EQ(s.delay_only(block), VIMO_RC_OK);
    out.insert(out.end(), block.begin(), block.end());
  }
  for (uint64_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < 18 ? 0.0f : in[i - 18]) << i;
}

TEST(StreamStage, AHalfRateStreamIsInterpolatedInStepAcrossBlocks) {
  // A half-rate stream in blocks of odd and even lengths comes out as one
  // run of the resampler over the whole stream would make it.
  StreamStage s;
  ASSERT_EQ(s.configure({1, 2, 0, 0, false}, 1, memory::Manager::heap()), VIMO_RC_OK);
  ASSERT_EQ(s.mode(), StreamStage::kInterpolate);
  std::vector<float> half(2100);
  for (uint64_t k = 0; k < half.size(); ++k) half[k] = std::sin(static_cast<float>(k) * 0.37f) + 0.25f;
  std::vector<float> out;
  uint64_t next = 0;
  for (const uint64_t n : {1024u, 1025u, 1023u, 1000u}) {
    const uint64_t take = s.input_count(n);
    std::vector<float> block(n);
    ASSERT_EQ(s.convert_exact(block, {half.data() + next, take}), VIMO_RC_OK);
    next += take;
    out.insert(out.end(), block.begin(), block.end());
    // The held outputs are where the next block's stream starts.
    EXPECT_EQ(s.phase(), 2 * next - out.size());
  }
  memory::Manager heap = memory::Manager::heap();
  auto whole = multirate::interpolation::make_interpolator(2, heap);
  std::vector<float> reference(out.size());
  ASSERT_TRUE(whole->process({half.data(), whole->input_length(out.size())}, reference));
  EXPECT_EQ(out, reference);
  // Every other output passes an input through, 18 samples late.
  for (uint64_t k = 0; 2 * k + 18 < out.size(); ++k) ASSERT_EQ(out[2 * k + 18], half[k]) << k;
  // Wrong input counts are refused.
  std::vector<float> block(10);
  std::vector<float> few(2);
  EXPECT_EQ(s.convert_exact(block, few), VIMO_RC_ERROR);
  // A resampling stage cannot just delay.
  EXPECT_EQ(s.delay_only(block), VIMO_RC_ERROR);
}

TEST(OutputUpsampler, FactorsOneTwoAndFour) {
  struct Case {
    uint32_t render, output;
    vimo_ReturnCode_t rc;
    uint64_t entries;
  } cases[] = {
      {48000, 48000, VIMO_RC_OK, 0},     {48000, 96000, VIMO_RC_OK, 2},    {48000, 192000, VIMO_RC_OK, 2},
      {48000, 144000, VIMO_RC_ERROR, 0}, {48000, 44100, VIMO_RC_ERROR, 0}, {0, 48000, VIMO_RC_ERROR, 0},
      {48000, 384000, VIMO_RC_ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.render << " -> " << c.output);
    OutputUpsampler u;
    EXPECT_EQ(u.configure(memory::Manager::heap(), 0x5, c.render, c.output), c.rc);
    EXPECT_EQ(u.entry_count(), c.entries);
  }
  // Equal rates copy, a missing rendered channel gives silence.
  OutputUpsampler copy;
  ASSERT_EQ(copy.configure(memory::Manager::heap(), 0x5, 48000, 48000), VIMO_RC_OK);
  std::vector<float> a(8, 1.0f), l(10, 9.0f), c(10, 9.0f);
  std::array<float*, 31> out{};
  out[0] = l.data();
  out[2] = c.data();
  std::array<const float*, 31> rendered{};
  rendered[0] = a.data();
  ASSERT_EQ(copy.write_output(out, 8, 2, rendered, 8), VIMO_RC_OK);
  EXPECT_EQ(l[1], 9.0f);
  EXPECT_EQ(l[2], 1.0f);
  EXPECT_EQ(c[9], 0.0f);
  EXPECT_EQ(copy.write_output(out, 7, 0, rendered, 8), VIMO_RC_ERROR);
  // Doubling: twice the frames, delayed by 18, and the timing records scale.
  OutputUpsampler up;
  ASSERT_EQ(up.configure(memory::Manager::heap(), 0x1, 48000, 96000), VIMO_RC_OK);
  EXPECT_EQ(up.latency_info(), (std::pair<uint64_t, uint32_t>{18, 96000}));
  EXPECT_EQ(up.output_length(8), 16u);
  std::vector<float> wide(16);
  out[0] = wide.data();
  ASSERT_EQ(up.write_output(out, 16, 0, rendered, 8), VIMO_RC_OK);
  std::vector<Ratio> table(3, Ratio{0, 0, 5, 512, 1, 0, 0, 1});
  table[2].valid = 1;
  up.scale_timing(table);
  EXPECT_EQ(table[0].whole, 10);
  EXPECT_EQ(table[2].whole, 5);  // not in the mask
}

}  // namespace comp_zu_decoder_render_rate_stage_test
}  // namespace vimo::zu::decoder
