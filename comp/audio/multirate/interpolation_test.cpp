/*
 * Exercises the interpolators from make_interpolator, a bare polyphase stage and a hand-built
 * chain against known impulse responses, steady levels and streams cut into blocks. The state they
 * share is the phase: the number of outputs already due but not yet taken, which reset sets,
 * process updates and input_length allows for. Phase and filter history carry over between calls,
 * so runs that are compared with each other each get a fresh instance.
 */
#include "comp/audio/multirate/interpolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "comp/audio/multirate/coefficient_tables.h"
#include "comp/audio/multirate/testing/combined_response.h"

namespace vimo::zu::multirate::interpolation {
namespace comp_audio_multirate_interpolation_test {

memory::Manager& interpolation_heap() {
  static memory::Manager manager = memory::Manager::heap();
  return manager;
}

// Fails the test when the input is not exactly what the interpolator says it needs for this many
// outputs. The state of s moves on with the call, so callers can pass consecutive blocks of one
// stream.
std::vector<float> interpolate_to(Interface<float>& s, const std::vector<float>& in, uint64_t outputs) {
  std::vector<float> out(outputs);
  EXPECT_EQ(s.input_length(outputs), in.size());
  EXPECT_TRUE(s.process(in, out));
  return out;
}

TEST(MultirateInterpolation, FactoryFactorsAndDelays) {
  for (uint64_t f : {0U, 1U, 3U, 8U, 1000U}) EXPECT_FALSE(make_interpolator(f, interpolation_heap())) << f;
  auto two = make_interpolator(2, interpolation_heap());
  ASSERT_TRUE(two);
  EXPECT_EQ(two->delay(), 18U);
  auto four = make_interpolator(4, interpolation_heap());
  ASSERT_TRUE(four);
  EXPECT_EQ(four->factor(), 4U);
  EXPECT_EQ(four->delay(), 40U);
  // A phase must be below the factor, so 4 is the first value out of range.
  EXPECT_FALSE(four->reset(4));
  // With nothing held, five outputs take three inputs, and the sixth output they make would be
  // held.
  EXPECT_EQ(two->input_length(5), 3U);
  EXPECT_EQ(two->output_length(3), 6U);
  // One held output now counts towards a request: (5 - 1) / 2 = 2 inputs, and three inputs yield 6
  // + 1 = 7 outputs.
  ASSERT_TRUE(two->reset(1));
  EXPECT_EQ(two->input_length(5), 2U);
  EXPECT_EQ(two->output_length(3), 7U);
  EXPECT_EQ(two->input_length(0), 0U);
  EXPECT_FALSE(two->reset(2));
}

TEST(MultirateInterpolation, PolyphaseChainsSettleAndSplitLikeOneBlock) {
  const struct {
    uint64_t factor;
    uint64_t stages;
    uint64_t delay;
  } chains[] = {{40, 4, 122}, {80, 5, 245}, {160, 6, 493}, {320, 7, 988}, {640, 8, 1977}};
  std::vector<float> signal(40);
  // A repeatable signal within -0.5 to 0.5; 211 is prime, so the 40 samples all differ and a
  // misplaced one shows.
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>((i * 7919) % 211) / 211.0F - 0.5F;
  for (const auto& c : chains) {
    SCOPED_TRACE(c.factor);
    auto u = make_interpolator(c.factor, interpolation_heap());
    ASSERT_TRUE(u);
    EXPECT_EQ(u->factor(), c.factor);
    EXPECT_EQ(u->delay(), c.delay);
    // The cast is unchecked and relies on the factory building a MultiStage for each factor in the
    // table.
    EXPECT_EQ(static_cast<MultiStage<float>&>(*u).stage_count(), c.stages);
    // Unity gain at 0 Hz in every output phase once the filters have filled.
    const std::vector<float> ones(64, 1.0F);
    const auto settled = interpolate_to(*u, ones, 64 * c.factor);
    double mean = 0.0;
    for (uint64_t k = 0; k < c.factor; ++k) {
      // Index 63 * factor is the first output of the last input, when the history is fullest; k
      // walks through its phases.
      EXPECT_NEAR(settled[63 * c.factor + k], 1.0, 2e-3) << k;
      mean += settled[63 * c.factor + k] / static_cast<double>(c.factor);
    }
    EXPECT_NEAR(mean, 1.0, 5e-4);
    // The chain's own impulse response peaks at the delay it declares, in
    // output samples: nothing but the stages may delay the stream.
    auto probe = make_interpolator(c.factor, interpolation_heap());
    std::vector<float> impulse(60, 0.0F);
    impulse[0] = 1.0F;
    const auto response = interpolate_to(*probe, impulse, 60 * c.factor);
    EXPECT_EQ(testing::peak_index(response), c.delay);
    // And it is the stages' filter, the tables' combined response.
    EXPECT_LT(testing::largest_difference(response, testing::interpolation_response(c.factor)), 1e-5);
    // Outputs asked for in any split come out as in one request.
    auto whole = make_interpolator(c.factor, interpolation_heap());
    auto split = make_interpolator(c.factor, interpolation_heap());
    // Phase 7 is below even the smallest factor, 40. Both streams start with seven outputs held,
    // so total is 40 * factor + 7.
    ASSERT_TRUE(whole->reset(7) && split->reset(7));
    const uint64_t total = whole->output_length(signal.size());
    const auto want = interpolate_to(*whole, signal, total);
    std::vector<float> got;
    size_t used = 0;
    for (uint64_t asked = 0; asked < total;) {
      // Requests grow as 1, 8, 32, 128, 512, the last one cut to what is left. At factor 40 the
      // total is 1607, so the sixth request takes 1607 - 681 = 926. The first needs no input, as a
      // held output serves it.
      const uint64_t count = std::min<uint64_t>(asked == 0 ? 1 : 3 * asked + 5, total - asked);
      const uint64_t needs = split->input_length(count);
      const std::vector<float> part(signal.begin() + static_cast<std::ptrdiff_t>(used),
                                    signal.begin() + static_cast<std::ptrdiff_t>(used + needs));
      const auto out = interpolate_to(*split, part, count);
      got.insert(got.end(), out.begin(), out.end());
      used += needs;
      asked += count;
    }
    EXPECT_EQ(used, signal.size());
    EXPECT_EQ(got, want);
  }
}

TEST(MultirateInterpolation, ImpulsesAndSettling) {
  const float* c = tables::int_halfband_k9();
  auto two = make_interpolator(2, interpolation_heap());
  std::vector<float> impulse(32, 0.0F);
  impulse[0] = 1.0F;
  auto out = interpolate_to(*two, impulse, 64);
  // The response is symmetric about output 18: odd outputs 1 to 17 read c[0] to c[8], and 19 to 35
  // read them back. For i = 19 the index is (35 - 19) / 2 = 8.
  for (size_t i = 0; i < out.size(); ++i) {
    float want = 0.0F;
    if (i == 18) want = 1.0F;
    if (i % 2 == 1 && i <= 17) want = c[(i - 1) / 2];
    if (i % 2 == 1 && i >= 19 && i <= 35) want = c[(35 - i) / 2];
    EXPECT_EQ(out[i], want) << i;
  }
  auto four = make_interpolator(4, interpolation_heap());
  out = interpolate_to(*four, impulse, 128);
  const auto peak = std::max_element(out.begin(), out.end());
  EXPECT_EQ(peak - out.begin(), 40);
  EXPECT_FLOAT_EQ(*peak, 1.0F);

  std::vector<float> ones(200, 1.0F);
  ASSERT_TRUE(two->reset(0));
  out = interpolate_to(*two, ones, 400);
  // On a constant input the even outputs see just the centre tap of 1, the odd ones twice the sum
  // of the nine coefficients, about 1.04995.
  EXPECT_EQ(out[398], 1.0F);
  EXPECT_NEAR(out[399], 1.04995, 1e-5);
  ASSERT_TRUE(four->reset(0));
  out = interpolate_to(*four, ones, 800);
  const float cycle[] = {1.0F, 0.9922F, 1.04995F, 0.9922F};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[796 + k], cycle[k], 1e-4) << k;
}

TEST(MultirateInterpolation, HeldOutputsAndBlocks) {
  auto two = make_interpolator(2, interpolation_heap());
  ASSERT_TRUE(two->reset(1));
  std::vector<float> none;
  const auto first = interpolate_to(*two, none, 1);
  EXPECT_EQ(first[0], 0.0F);
  EXPECT_EQ(two->phase(), 0U);
  // An odd request leaves one output held for the next call.
  std::vector<float> in{1, 2};
  interpolate_to(*two, in, 3);
  EXPECT_EQ(two->phase(), 1U);
  std::vector<float> too_many{1, 2, 3, 4};
  std::vector<float> out(5);
  // With one output held, five outputs need two inputs. Four are refused, and the refusal must
  // leave the phase alone.
  EXPECT_FALSE(two->process(too_many, out));
  EXPECT_EQ(two->phase(), 1U);

  std::vector<float> signal(300);
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>((i * 7919) % 211) / 211.0F - 0.5F;
  for (uint64_t factor : {2U, 4U}) {
    auto whole = make_interpolator(factor, interpolation_heap());
    auto split = make_interpolator(factor, interpolation_heap());
    const uint64_t total = signal.size() * factor;
    const auto want = interpolate_to(*whole, signal, total);
    std::vector<float> got;
    size_t at = 0;
    // The counts add up to total and end blocks at different phases. At factor 4 they need 1, 1, 1
    // and 297 inputs and leave 3, 0, 1 and 0 outputs held.
    for (uint64_t count : {uint64_t{1}, uint64_t{7}, uint64_t{3}, total - 11}) {
      const uint64_t n = split->input_length(count);
      std::vector<float> part(signal.begin() + static_cast<std::ptrdiff_t>(at),
                              signal.begin() + static_cast<std::ptrdiff_t>(at + n));
      const auto o = interpolate_to(*split, part, count);
      got.insert(got.end(), o.begin(), o.end());
      at += n;
    }
    EXPECT_EQ(got, want) << factor;
    EXPECT_EQ(split->phase(), whole->phase());
  }
}

TEST(MultirateInterpolation, FlushBounds) {
  // Eighteen outputs, the declared delay, need nine inputs from either phase: 18 / 2, or 17 / 2
  // rounded up.
  for (uint64_t p : {0U, 1U}) {
    auto two = make_interpolator(2, interpolation_heap());
    ASSERT_TRUE(two->reset(p));
    std::vector<float> out(18);
    EXPECT_EQ(two->input_length(18), 9U);
    EXPECT_TRUE(two->flush(out)) << p;
    std::vector<float> long_out(20);
    EXPECT_FALSE(two->flush(long_out));
  }
  auto four = make_interpolator(4, interpolation_heap());
  std::vector<float> forty(40);
  std::vector<float> forty_one(41);
  // One output more than the delay is refused. Asking for it first also shows that a refusal
  // leaves the full 40 to flush.
  EXPECT_FALSE(four->flush(forty_one));
  EXPECT_TRUE(four->flush(forty));
}

TEST(MultirateInterpolation, PolyphaseStageAndChainPhases) {
  using Stage = polyphase::direct_form::Interpolator2<float, 7, 2>;
  const float* taps = tables::int_fir7_mul2_a1();
  Stage stage(taps);
  EXPECT_EQ(stage.delay(), 0U);
  EXPECT_FALSE(stage.reset(2));
  // The prototype applied to the zero-stuffed input: an impulse gives the
  // taps themselves.
  std::vector<float> impulse(6, 0.0F);
  impulse[0] = 1.0F;
  const auto out = interpolate_to(stage, impulse, 12);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(out[i], taps[i]) << i;
  for (size_t i = 7; i < 12; ++i) EXPECT_EQ(out[i], 0.0F) << i;
  ASSERT_TRUE(stage.reset(1));
  std::vector<float> one(1);
  std::vector<float> two(2);
  // The stage has no delay, so a flush can give no more than the one held output.
  EXPECT_FALSE(stage.flush(two));
  EXPECT_TRUE(stage.flush(one));
  EXPECT_EQ(one[0], 0.0F);

  // Chain 2 x 2 x 2 x 5: the first stage takes the most significant digit.
  MultiStage<float> chain(interpolation_heap(), 0);
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(chain.add_stage(make_managed_unique<Stage>(interpolation_heap(), taps)));
  const std::vector<float> five_taps(33, 5.0F / 33.0F);
  ASSERT_TRUE(chain.add_stage(make_managed_unique<polyphase::direct_form::Interpolator2<float, 33, 5>>(
      interpolation_heap(), five_taps.data())));
  EXPECT_EQ(chain.factor(), 40U);
  EXPECT_FALSE(chain.reset(40));
  // A held output of a stage is worth the product of the factors after it: 20, 10, 5 and 1. So 23
  // = 1 * 20 + 0 * 10 + 0 * 5 + 3, the digits checked below.
  ASSERT_TRUE(chain.reset(23));
  EXPECT_EQ(chain.stage(0).phase(), 1U);
  EXPECT_EQ(chain.stage(1).phase(), 0U);
  EXPECT_EQ(chain.stage(2).phase(), 0U);
  EXPECT_EQ(chain.stage(3).phase(), 3U);
  EXPECT_EQ(chain.phase(), 23U);
}

}  // namespace comp_audio_multirate_interpolation_test
}  // namespace vimo::zu::multirate::interpolation
