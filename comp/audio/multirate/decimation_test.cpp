/*
 * Checks decimators made by make_decimator, and polyphase ones assembled by hand, against exact
 * counts, delays, responses and phases. Runs go mainly through decimate_all, which asks for the
 * output count at the current phase and then requires process to accept it. The phase is the
 * number of inputs to pass over before the next output, so from phase p output j is read at input
 * p + j * factor; many expected values follow from that. History and phase persist between calls,
 * so a test resets a decimator or builds another when it needs a clean start.
 */
#include "comp/audio/multirate/decimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "comp/audio/multirate/coefficient_tables.h"
#include "comp/audio/multirate/testing/combined_response.h"

namespace vimo::zu::multirate::decimation {
namespace comp_audio_multirate_decimation_test {

// Built on the first call and kept until the program ends, so it outlives the decimators the tests
// create from it.
memory::Manager& decimation_heap() {
  static memory::Manager manager = memory::Manager::heap();
  return manager;
}

// The output size depends on the phase, so it is taken just before process, which refuses other
// counts. The decimator is not reset here: successive calls continue one stream, and the split
// tests rely on that.
std::vector<float> decimate_all(Interface<float>& d, const std::vector<float>& in) {
  std::vector<float> out(d.output_length(in.size()));
  EXPECT_TRUE(d.process(in, out));
  return out;
}

TEST(MultirateDecimation, FactoryFactorsAndDelays) {
  for (uint64_t f : {0U, 1U, 3U, 8U, 1000U}) EXPECT_FALSE(make_decimator(f, decimation_heap())) << f;
  auto two = make_decimator(2, decimation_heap());
  ASSERT_TRUE(two);
  EXPECT_EQ(two->factor(), 2U);
  EXPECT_EQ(two->delay(), 18U);
  // With no further input, flushing from phase 0 must yield the delay divided by the factor: 18 /
  // 2 = 9 here and 40 / 4 = 10 below, where the count is the same from each phase.
  EXPECT_EQ(two->output_length_with_flush(0), 9U);
  auto four = make_decimator(4, decimation_heap());
  ASSERT_TRUE(four);
  EXPECT_EQ(four->factor(), 4U);
  EXPECT_EQ(four->delay(), 40U);
  for (uint64_t p = 0; p < 4; ++p) {
    ASSERT_TRUE(four->reset(p));
    EXPECT_EQ(four->phase(), p);
    EXPECT_EQ(four->output_length_with_flush(0), 10U) << p;
    EXPECT_EQ(four->output_length(0), 0U);
  }
  EXPECT_FALSE(four->reset(4));
}

TEST(MultirateDecimation, PolyphaseChainsSettleAndSplitLikeOneBlock) {
  const struct {
    uint64_t factor;
    uint64_t stages;
    uint64_t delay;
  } chains[] = {{40, 3, 151}, {80, 4, 304}, {160, 5, 576}, {320, 6, 1154}, {640, 7, 2309}};
  std::vector<float> signal(12800);
  // A repeatable, irregular signal from -0.5 to just under 0.5. Its 12800 samples equal the sum of
  // the split lengths used below.
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>((i * 7919) % 211) / 211.0F - 0.5F;
  for (const auto& c : chains) {
    SCOPED_TRACE(c.factor);
    auto d = make_decimator(c.factor, decimation_heap());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->factor(), c.factor);
    EXPECT_EQ(d->delay(), c.delay);
    // The cast holds only because these factors are built as a MultiStage; the interface itself
    // has no stage_count.
    EXPECT_EQ(static_cast<MultiStage<float>&>(*d).stage_count(), c.stages);
    // Unity gain at 0 Hz once the filters have filled.
    const std::vector<float> ones(c.factor * 40, 1.0F);
    // The block gives 40 outputs while each listed delay spans fewer than four, so the last output
    // is well past the start-up transient.
    EXPECT_NEAR(decimate_all(*d, ones).back(), 1.0, 2e-3);
    // The chain's own impulse response at the input rate peaks at the delay
    // it declares: from phase p, output j is tap p + j * factor. Nothing but
    // the stages may delay the stream, or the LFE that an encoder advances
    // by that delay comes out late.
    std::vector<float> impulse(c.factor * 40, 0.0F);
    impulse[0] = 1.0F;
    std::vector<double> response(impulse.size(), 0.0);
    // One run sees only every factor-th tap, so a run from each phase is needed to fill the whole
    // response. For factor 40 the peak at tap 151 is output 3 of the run from phase 31, as 31 + 3
    // * 40 = 151.
    for (uint64_t p = 0; p < c.factor; ++p) {
      auto probe = make_decimator(c.factor, decimation_heap());
      ASSERT_TRUE(probe->reset(p));
      const auto out = decimate_all(*probe, impulse);
      for (size_t j = 0; j < out.size() && p + j * c.factor < response.size(); ++j) response[p + j * c.factor] = out[j];
    }
    EXPECT_EQ(testing::peak_index(response), c.delay);
    // And it is the stages' filter, the tables' combined response.
    EXPECT_LT(testing::largest_difference(response, testing::decimation_response(c.factor)), 1e-6);
    // Any split of the input gives the same output as one block.
    auto whole = make_decimator(c.factor, decimation_heap());
    auto split = make_decimator(c.factor, decimation_heap());
    // Starting at phase 3 makes the one-sample first block produce no output, so an empty result
    // in mid-stream is covered too.
    ASSERT_TRUE(whole->reset(3) && split->reset(3));
    const auto want = decimate_all(*whole, signal);
    std::vector<float> got;
    size_t at = 0;
    for (const size_t len : {1U, 39U, 640U, 5U, 12115U}) {
      const std::vector<float> part(signal.begin() + static_cast<std::ptrdiff_t>(at),
                                    signal.begin() + static_cast<std::ptrdiff_t>(at + len));
      const auto out = decimate_all(*split, part);
      got.insert(got.end(), out.begin(), out.end());
      at += len;
    }
    // The floats are compared exactly, so a stage must add its products in an order that does not
    // depend on where a block ends.
    EXPECT_EQ(got, want);
    std::vector<float> tail(split->output_length_with_flush(0));
    EXPECT_TRUE(split->flush(tail));
  }
}

TEST(MultirateDecimation, ImpulsesAndSettling) {
  const float* c = tables::dec_halfband_k9();
  auto two = make_decimator(2, decimation_heap());
  std::vector<float> impulse(64, 0.0F);
  impulse[0] = 1.0F;
  auto out = decimate_all(*two, impulse);
  // Output i is read at input 2 * i. With the impulse at input 0 only even lags are seen, and the
  // only nonzero one is the centre tap at lag 18, which is output 9.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i == 9 ? 0.5F : 0.0F) << i;

  ASSERT_TRUE(two->reset(0));
  std::vector<float> late(64, 0.0F);
  late[1] = 1.0F;
  out = decimate_all(*two, late);
  // Moving the impulse to input 1 exposes the odd lags 2 * i - 1. The table holds one half,
  // outermost first: outputs 1 to 9 read c[0] to c[8], outputs 10 to 18 read c[8] back to c[0].
  // Output 0 precedes the impulse and output 19 lies beyond the filter.
  for (size_t i = 1; i <= 18; ++i) EXPECT_EQ(out[i], c[i <= 9 ? i - 1 : 18 - i]) << i;
  EXPECT_EQ(out[0], 0.0F);
  EXPECT_EQ(out[19], 0.0F);

  auto four = make_decimator(4, decimation_heap());
  out = decimate_all(*four, impulse);
  // Output 10 is read at input 40, the declared delay; the other taps that phase 0 reaches must be
  // exactly zero.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i] != 0.0F, i == 10) << i;
  EXPECT_FLOAT_EQ(out[10], 0.25F);

  std::vector<float> ones(400, 1.0F);
  ASSERT_TRUE(two->reset(0));
  // These half-band tables do not have unity gain at 0 Hz, so the settled levels expected are
  // 1.025 and 1.0086, not 1.
  EXPECT_NEAR(decimate_all(*two, ones).back(), 1.025, 5e-4);
  ASSERT_TRUE(four->reset(0));
  EXPECT_NEAR(decimate_all(*four, ones).back(), 1.0086, 5e-5);
}

TEST(MultirateDecimation, BlocksAndPhases) {
  std::vector<float> signal(1000);
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>((i * 7919) % 211) / 211.0F - 0.5F;
  for (uint64_t factor : {2U, 4U}) {
    for (uint64_t p0 = 0; p0 < factor; ++p0) {
      auto whole = make_decimator(factor, decimation_heap());
      auto split = make_decimator(factor, decimation_heap());
      ASSERT_TRUE(whole->reset(p0) && split->reset(p0));
      const auto want = decimate_all(*whole, signal);
      std::vector<float> got;
      size_t at = 0;
      for (size_t len : {1U, 7U, 992U}) {
        std::vector<float> part(signal.begin() + static_cast<std::ptrdiff_t>(at),
                                signal.begin() + static_cast<std::ptrdiff_t>(at + len));
        const auto out = decimate_all(*split, part);
        got.insert(got.end(), out.begin(), out.end());
        at += len;
      }
      EXPECT_EQ(got, want) << factor << " " << p0;
      EXPECT_EQ(split->phase(), whole->phase());
      // Each input lowers the phase by one modulo the factor. Adding factor * 1000 first keeps the
      // unsigned subtraction from wrapping: factor 4 from phase 3 gives (3 + 4000 - 1000) % 4 = 3.
      EXPECT_EQ(whole->phase(), (p0 + factor * 1000 - 1000) % factor);
    }
  }
  auto two = make_decimator(2, decimation_heap());
  // From phase 0 five inputs are read at 0, 2 and 4; from phase 1 only at 1 and 3.
  EXPECT_EQ(two->output_length(5), 3U);
  ASSERT_TRUE(two->reset(1));
  EXPECT_EQ(two->output_length(5), 2U);
  EXPECT_FALSE(two->reset(2));
}

TEST(MultirateDecimation, WrongCountsChangeNothing) {
  std::vector<float> in(20, 1.0F);
  for (uint64_t factor : {2U, 4U}) {
    auto d = make_decimator(factor, decimation_heap());
    auto reference = make_decimator(factor, decimation_heap());
    for (const int64_t delta : {-1, 1}) {
      // One output too few, then one too many: 9 and 11 for factor 2, where 20 inputs give 10.
      std::vector<float> out(static_cast<size_t>(static_cast<int64_t>(d->output_length(in.size())) + delta));
      EXPECT_FALSE(d->process(in, out)) << factor << " " << delta;
      EXPECT_EQ(d->phase(), 0U);
    }
    // Nothing was consumed: the next block comes out as from a fresh one.
    EXPECT_EQ(decimate_all(*d, in), decimate_all(*reference, in)) << factor;
    // Twenty inputs bring both factors back to phase 0, so the count is 9 or 10. Decimator flush
    // wants exactly that many, and a refused call must leave it able to accept the right one.
    const uint64_t flush_count = d->output_length_with_flush(0);
    std::vector<float> too_many(flush_count + 1);
    std::vector<float> too_few(flush_count - 1);
    EXPECT_FALSE(d->flush(too_many));
    EXPECT_FALSE(d->flush(too_few));
    std::vector<float> tail(flush_count);
    EXPECT_TRUE(d->flush(tail));
  }
}

TEST(MultirateDecimation, PolyphaseStageAndChainPhases) {
  polyphase::direct_form_transpose::Decimator<float> stage(decimation_heap());
  const std::vector<float> taps{0.25F, 0.5F, 0.25F};
  EXPECT_FALSE(stage.configure({}, 2));
  EXPECT_FALSE(stage.configure(taps, 1));
  ASSERT_TRUE(stage.configure(taps, 2));
  EXPECT_EQ(stage.delay(), 0U);
  EXPECT_FALSE(stage.reset(2));
  // Direct convolution, read at every input where the phase reaches 0.
  const std::vector<float> in{1, 2, 3, 4, 5, 6};
  const auto out = decimate_all(stage, in);
  EXPECT_EQ(out, (std::vector<float>{0.25F, 0.25F * 3 + 0.5F * 2 + 0.25F, 0.25F * 5 + 0.5F * 4 + 0.25F * 3}));
  std::vector<float> none;
  // The stage declares a delay of 0, so after six inputs it owes nothing: an empty flush succeeds
  // and a single output is refused.
  EXPECT_TRUE(stage.flush(none));
  std::vector<float> one(1);
  EXPECT_FALSE(stage.flush(one));

  // A chain of polyphase stages 2, 5 and 4 puts each digit of a phase in its
  // stage, the first stage taking the least significant one.
  MultiStage<float> chain(decimation_heap(), 0);
  for (uint64_t m : {2U, 5U, 4U}) {
    // The manager is passed twice: once for make_managed_unique to allocate with, once as the
    // stage's own constructor argument.
    auto s =
        make_managed_unique<polyphase::direct_form_transpose::Decimator<float>>(decimation_heap(), decimation_heap());
    ASSERT_TRUE(s->configure(taps, m));
    ASSERT_TRUE(chain.add_stage(std::move(s)));
  }
  EXPECT_FALSE(chain.add_stage({}));
  EXPECT_EQ(chain.factor(), 40U);
  EXPECT_FALSE(chain.reset(40));
  ASSERT_TRUE(chain.reset(17));
  // 17 splits as 17 % 2 = 1, then 8 % 5 = 3, then 1, and 1 + 2 * (3 + 5 * 1) gives 17 again.
  EXPECT_EQ(chain.stage(0).phase(), 1U);
  EXPECT_EQ(chain.stage(1).phase(), 3U);
  EXPECT_EQ(chain.stage(2).phase(), 1U);
  EXPECT_EQ(chain.phase(), 17U);
  std::vector<float> block(100, 1.0F);
  decimate_all(chain, block);
  // 4000 is a multiple of 40 that keeps the dividend positive; the result is 3917 % 40 = 37.
  EXPECT_EQ(chain.phase(), (17 + 4000 - 100) % 40);
}

}  // namespace comp_audio_multirate_decimation_test
}  // namespace vimo::zu::multirate::decimation
