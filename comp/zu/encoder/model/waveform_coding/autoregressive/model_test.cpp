/*
 * Exercises apply_scg_steps on small hand-filled collections, calling it directly without a model
 * or a context. The first test covers which steps are skipped and where a target is looked up; the
 * second covers gain scaling between bit depths, the refusals and float samples. Steps write into
 * the collections in place, so later expectations in a test build on the sums left by earlier
 * calls.
 */
#include "comp/zu/encoder/model/waveform_coding/autoregressive/model.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {
namespace comp_zu_encoder_model_waveform_coding_autoregressive_model_test {

using Signal = IntStreams;

// The key must be present: the pointer from get is used unchecked.
std::vector<int32_t> samples(const Signal& s, uint64_t key) {
  const auto* stream = s.get(key);
  return {stream->data(), stream->data() + stream->size()};
}

// The copy is bounded by values alone, so a list longer than the collection's block size would
// write past the stream.
void fill(Signal& s, uint64_t key, std::vector<int32_t> values, uint64_t bits) {
  auto* stream = s.get_or_create(key, bits);
  std::copy(values.begin(), values.end(), stream->data());
}

TEST(SascMixing, StepsAddGainedSourcesIntoTheirTargets) {
  Signal signal(4, 48000, 16), input(4, 48000, 16);
  fill(signal, 0, {100, -200, 300, 7}, 16);
  fill(signal, 1, {1, 2, 3, 4}, 16);
  fill(input, 2, {10, 10, 10, 10}, 16);
  // The mixer divides by 2^23, so this gain stands for exactly 1.0.
  constexpr int64_t kUnit = 1 << 23;
  const std::vector<sasc::scg::Step> steps = {
      {0, 0, kUnit, 1},      // onto itself: skipped
      {5, 1, kUnit, 1},      // source not in the unit: skipped
      {0, 1, kUnit, 1},      // unity adds the source unchanged
      {0, 2, kUnit / 2, 2},  // target found in the input; halves toward zero
  };
  ASSERT_TRUE(apply_scg_steps(std::span<const sasc::scg::Step>(steps), signal, input));
  EXPECT_EQ(samples(signal, 0), (std::vector<int32_t>{100, -200, 300, 7}));
  EXPECT_EQ(samples(signal, 1), (std::vector<int32_t>{101, -198, 303, 11}));
  // Half of -200 is -100, and 10 - 100 gives -90; 7 halves to 3, not 4, giving 13.
  EXPECT_EQ(samples(input, 2), (std::vector<int32_t>{60, -90, 160, 13}));
}

TEST(SascMixing, GainsFollowTheWidthsAndMismatchesFail) {
  Signal signal(2, 48000, 24), input(2, 48000, 24);
  fill(signal, 0, {3, -3}, 16);
  fill(signal, 1, {0, 0}, 24);
  constexpr int64_t kUnit = 1 << 23;
  std::vector<sasc::scg::Step> steps = {{0, 1, kUnit, 1}};
  ASSERT_TRUE(apply_scg_steps(std::span<const sasc::scg::Step>(steps), signal, input));
  // Going from 16 to 24 bits multiplies the gain by 2^8, so 3 becomes 768.
  EXPECT_EQ(samples(signal, 1), (std::vector<int32_t>{768, -768}));
  // 24 into 16 bits: the gain is divided by 2^8 toward zero.
  steps = {{1, 0, kUnit, 1}};
  ASSERT_TRUE(apply_scg_steps(std::span<const sasc::scg::Step>(steps), signal, input));
  // Stream 1 still holds 768 from the step before; 768 / 256 = 3 is added to the 3 already there.
  EXPECT_EQ(samples(signal, 0), (std::vector<int32_t>{6, -6}));
  // Key 9 is in neither collection, so there is no target to add to.
  steps = {{0, 9, kUnit, 1}};
  EXPECT_FALSE(apply_scg_steps(std::span<const sasc::scg::Step>(steps), signal, input));
  Signal shorter(1, 48000, 24);
  fill(shorter, 3, {1}, 24);
  // Target 3 is found through the second collection, but has one sample against the source's two.
  steps = {{0, 3, kUnit, 1}};
  EXPECT_FALSE(apply_scg_steps(std::span<const sasc::scg::Step>(steps), signal, shorter));
  // Float samples mix at full scale.
  streams::details::Streams<float, uint64_t> floats(2, 48000, 24), none(2, 48000, 24);
  auto* a = floats.get_or_create(0);
  auto* b = floats.get_or_create(1);
  a->data()[0] = 0.5F;
  b->data()[0] = 0.25F;
  steps = {{0, 1, kUnit / 2, 1}};
  ASSERT_TRUE(apply_scg_steps(std::span<const sasc::scg::Step>(steps), floats, none));
  // 0.25 + 0.5 * 0.5 = 0.5.
  EXPECT_FLOAT_EQ(b->data()[0], 0.5F);
}

}  // namespace comp_zu_encoder_model_waveform_coding_autoregressive_model_test
}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
