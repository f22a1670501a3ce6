/*
 * Runs the lossless and the transparent residual task on small two-stream blocks, with hand-made
 * coefficients and scale factors as inputs, and compares the published residuals and indices with
 * values worked out independently. The fixture owns the inputs, the ports and the task. Its
 * constructor binds the addresses of its own members, so a test changes their contents in place
 * before or between runs. run() then follows the order the tasks need: configure, append_jobs,
 * execute the jobs. The step conversion is tested directly, without a fixture.
 */
#include "v3denc/task/awc/residual_tasks.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::task::zu::lpc {
namespace v3denc_task_awc_residual_tasks_test {

template <class Block, class Task>
struct ResidualFixture {
  Block block;
  time::Range range;
  TimeSubblocks subblocks;
  ComputeCoefficientsOutput coefficients;
  // Members initialise in declaration order, so the record has to stay declared above the AnyValue
  // made from it.
  AnyValue coefficients_any = AnyValue::of(coefficients);
  awc::ScaleFactors_MyOutput factors;
  AnyValue factors_any = AnyValue::of(factors);
  PortSet ports{ports_of(Task::kIndex)};
  Task task;

  // The block's length is the sum of the subblock lengths, so the subblocks tile it exactly: {16,
  // 16} gives a range of 0 to 32.
  ResidualFixture(std::vector<uint64_t> lengths, uint32_t order, int32_t bit_depth) {
    uint64_t n = 0;
    for (uint64_t l : lengths) n += l;
    range = {0, static_cast<int64_t>(n), 48000};
    EXPECT_TRUE(block.set_range(range));
    EXPECT_TRUE(block.set_streams({0, 1}));
    block.bit_depth = bit_depth;
    subblocks.reset(range);
    for (uint64_t l : lengths) EXPECT_TRUE(subblocks.append(l));
    coefficients.streams.assign(2, std::vector<SubblockCoefficients>(lengths.size()));
    // Index 32 predicts nothing: a stream left at it has residuals equal to its samples, which the
    // step test below relies on.
    for (auto& stream : coefficients.streams)
      for (auto& r : stream) r.indices.assign(order, 32);
    // Level 0 with precision 1 is a step of one least significant bit, and not silent.
    factors.streams.assign(2, std::vector<awc::ScaleFactor>(lengths.size(), {0, 16, 0, 1, 16}));
    const DataType type =
        std::is_same_v<Block, v1::audio::BlockFloat> ? DataType::AudioBlockFloat : DataType::AudioBlockInt32;
    EXPECT_TRUE(ports.find(type)->bind(&block));
    EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
    EXPECT_TRUE(ports.find(DataType::TimeSubblocks)->bind(&subblocks));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&coefficients_any));
    // The transparent task reads scale factors besides the coefficients, so it takes a second
    // input of type Any.
    if constexpr (Task::kIndex == 55) {
      EXPECT_TRUE(ports.find(DataType::Any)->bind(&factors_any));
    }
  }

  // False as soon as configure, append_jobs or a job fails; a refusal test therefore does not tell
  // which of the three stages refused.
  bool run(typename Task::Config config) {
    if (task.configure(config, ports) != VIMO_RC_OK) return false;
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK) return false;
    for (auto& j : jobs)
      if (j.execute() != VIMO_RC_OK) return false;
    return true;
  }
};

using Lossless = ResidualFixture<v1::audio::BlockInt, ComputeErrors>;
using Transparent = ResidualFixture<v1::audio::BlockFloat, ComputeErrorsNL>;

TEST(ComputeErrorsTask, OrderOneIndexFortyAndHistoryAcrossSubblocks) {
  Lossless f({16, 16}, 1, 16);
  for (auto& r : f.coefficients.streams[1]) r.indices = {40};
  f.block.table[1].samples.assign(32, 1000);
  // The last prediction still comes from earlier samples of 1000, so it stays 761 and the residual
  // becomes -1761.
  f.block.table[1].samples[31] = -1000;
  // A stream's own depth has to reach the residual block even where it differs from the block's 16
  // bits.
  f.block.table[0].stream_bit_depth = 12;
  // The streams are listed as 1, 0 on purpose: results are filed under the stream index, not under
  // the position in this list.
  ASSERT_TRUE(f.run({{1, 0}, 1}));
  const auto& e = f.task.value().residuals.table[1].samples;
  EXPECT_EQ(e[0], 1000);                                      // predicted from silence
  for (size_t k = 1; k < 31; ++k) EXPECT_EQ(e[k], 239) << k;  // 1000 - 761, also at the subblock boundary
  EXPECT_EQ(e[31], -1000 - 761);
  EXPECT_EQ(f.task.value().coefficients[1][1], std::vector<uint32_t>{40});
  EXPECT_EQ(f.task.value().residuals.table[0].samples, std::vector<int32_t>(32, 0));
  EXPECT_EQ(f.task.value().residuals.table[0].stream_bit_depth, 12);
  EXPECT_EQ(f.task.value().residuals.bit_depth, 16);
}

// Block after block through one task: with subblocks that tile the block the
// residuals are only sized to the new range, so each block must still hold
// exactly the predictor run straight over its own samples, and zeros past
// subblocks that stop short of the block's end.
TEST(ComputeErrorsTask, EachBlockHoldsItsOwnResidualsOnly) {
  Lossless f({32}, 1, 16);
  // Configured once for all blocks: the loop alters the bound range, samples, subblocks and
  // coefficients in place and calls only append_jobs again.
  ASSERT_EQ(f.task.configure({{0, 1}, 1}, f.ports), VIMO_RC_OK);
  struct Step {
    int64_t start;
    int64_t length;
    std::vector<uint64_t> subblocks;
  };
  // The third block overlaps the second, and the fourth goes back in time, is shorter and has
  // subblocks for only 32 of its 48 samples, so its last 16 residuals must be zero. The last two
  // share a range but divide it differently.
  const std::vector<Step> steps{{0, 64, {32, 32}},  {64, 64, {16, 48}},  {96, 64, {64}},
                                {40, 48, {16, 16}}, {200, 80, {40, 40}}, {200, 80, {80}}};
  for (uint64_t k = 0; k < steps.size(); ++k) {
    const Step& step = steps[k];
    f.range = {step.start, step.start + step.length, 48000};
    ASSERT_TRUE(f.block.set_range(f.range));
    // Values run from -100 to 99 and are shifted by block and stream, so residuals left over from
    // another block or stream would show up as a mismatch.
    for (uint64_t s = 0; s < 2; ++s)
      for (uint64_t t = 0; t < f.block.table[s].samples.size(); ++t)
        f.block.table[s].samples[t] = static_cast<int32_t>((t * 37 + k * 11 + s * 5) % 200) - 100;
    f.subblocks.reset(f.range);
    for (uint64_t l : step.subblocks) ASSERT_TRUE(f.subblocks.append(l));
    for (auto& stream : f.coefficients.streams) stream.assign(step.subblocks.size(), {std::vector<int32_t>{40}});
    std::vector<async::Job> jobs;
    ASSERT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_OK);
    for (auto& j : jobs) ASSERT_EQ(j.execute(), VIMO_RC_OK);
    for (uint64_t s = 0; s < 2; ++s) {
      const auto& x = f.block.table[s].samples;
      std::vector<int32_t> expected(x.size(), 0);
      ::vimo::zu::lpc::lossless::Encoder encoder(1);
      // Reset once per block and stream, not per subblock: prediction carries on over subblock
      // boundaries but never reaches back into the previous block.
      encoder.reset_history();
      const std::vector<uint32_t> indices{40};
      uint64_t at = 0;
      for (uint64_t l : step.subblocks) {
        ASSERT_TRUE(encoder.set_coefficients(indices));
        ASSERT_TRUE(encoder.residuals({x.data() + at, l}, {expected.data() + at, l}));
        at += l;
      }
      EXPECT_EQ(f.task.value().residuals.table[s].samples, expected) << k << " " << s;
    }
  }
}

TEST(ComputeErrorsTask, Refusals) {
  EXPECT_FALSE(Lossless({32}, 1, 16).run({{0}, 0}));      // order 0
  EXPECT_FALSE(Lossless({32}, 1, 16).run({{}, 1}));       // no streams
  // Subblocks of 16 pass among several in the tests above, so 15 lies just below the limit.
  EXPECT_FALSE(Lossless({15, 17}, 1, 16).run({{0}, 1}));  // a short subblock among several
  EXPECT_TRUE(Lossless({15}, 1, 16).run({{0}, 1}));       // a lone subblock of any length
  Lossless too_many({32}, 1, 16);
  too_many.coefficients.streams[0][0].indices = {40, 40};  // not P indices
  EXPECT_FALSE(too_many.run({{0}, 1}));
  Lossless out_of_range({32}, 1, 16);
  out_of_range.coefficients.streams[0][0].indices = {64};
  EXPECT_FALSE(out_of_range.run({{0}, 1}));
}

TEST(ComputeErrorsNLTask, SilentScaleFactorCodesZerosWithZeroIndices) {
  Transparent f({64}, 2, 16);
  for (size_t k = 0; k < 64; ++k) f.block.table[0].samples[k] = 0.3f * static_cast<float>((k % 7) - 3);
  f.coefficients.streams[0][0].indices = {50, 20};
  // The input swings between -0.9 and 0.9 and the indices are not neutral, so zeros and indices of
  // 32 can only come from the silent level. The published indices are those used, not those
  // supplied.
  f.factors.streams[0][0] = {256, 16, 256, 1, 16};
  ASSERT_TRUE(f.run({16, {0}, 2}));
  EXPECT_EQ(f.task.value().residuals.table[0].samples, std::vector<int32_t>(64, 0));
  EXPECT_EQ(f.task.value().coefficients[0][0], (std::vector<uint32_t>{32, 32}));
}

TEST(ComputeErrorsNLTask, QuantisesWithTheScaleFactorsStep) {
  Transparent f({64}, 1, 16);
  for (size_t k = 0; k < 64; ++k) f.block.table[0].samples[k] = static_cast<float>(k) / 64.0f;
  f.factors.streams[0][0] = {3, 16, 3, 1, 16};  // step 4 LSB
  ASSERT_TRUE(f.run({16, {0}, 1}));
  const auto& t = f.task.value().residuals.table[0].samples;
  // The samples are exact multiples of the step: k = 1 gives 8192 / 64 = 128 and k = 63 gives
  // 8064. With no prediction and no rounding error, there is nothing for the noise shaping to feed
  // back.
  for (size_t k = 0; k < 64; ++k)
    EXPECT_EQ(t[k], static_cast<int32_t>(std::floor(static_cast<float>(k) / 64.0f / (4.0f / 32768.0f) + 0.5f))) << k;
}

TEST(ComputeErrorsNLTask, Refusals) {
  Transparent bad_code({64}, 1, 16);
  // Code 256 is still valid, as the silent test shows, so 257 is the first one refused.
  bad_code.factors.streams[0][0].code = 257;
  EXPECT_FALSE(bad_code.run({16, {0}, 1}));
  Transparent bad_precision({64}, 1, 16);
  bad_precision.factors.streams[0][0].precision = 2;
  EXPECT_FALSE(bad_precision.run({16, {0}, 1}));
  EXPECT_FALSE(Transparent({64}, 1, 16).run({12, {0}, 1}));  // below 16 bits
  EXPECT_FALSE(Transparent({64}, 1, 16).run({15, {0}, 1}));
  Transparent nan({64}, 1, 16);
  // Converting a NaN to an integer is undefined in C++, so such a sample has to be refused and not
  // quantised.
  nan.block.table[0].samples[5] = std::nanf("");
  EXPECT_FALSE(nan.run({16, {0}, 1}));
  Transparent missing({64}, 1, 16);
  missing.factors.streams.clear();
  EXPECT_FALSE(missing.run({16, {0}, 1}));
}

TEST(StepOf, PrecisionsAndDepths) {
  float step = 0;
  int32_t p = 0;
  ASSERT_TRUE(step_of({0, 24, 0, 1, 24}, 24, step, p));
  EXPECT_EQ(step, 1.0f / 8388608.0f);
  EXPECT_EQ(p, 1);
  // Code 81 is a step of 112. Precision 0 counts it in 16-bit units, hence the division by 32768
  // even for a 24-bit stream; in 24-bit integer units it is 2^8 times larger, 28672.
  ASSERT_TRUE(step_of({0, 24, 81, 0, 24}, 24, step, p));
  EXPECT_EQ(step, 112.0f / 32768.0f);
  EXPECT_EQ(p, 112 * 256);
  // The last code before 256, the one the silent level uses.
  ASSERT_TRUE(step_of({0, 16, 255, 1, 16}, 16, step, p));
  EXPECT_EQ(p, 16383);
  // 16 to 31 bits only.
  EXPECT_FALSE(step_of({0, 16, 0, 1, 16}, 15, step, p));
  EXPECT_FALSE(step_of({0, 16, 0, 1, 16}, 32, step, p));
  EXPECT_TRUE(step_of({0, 16, 0, 1, 16}, 31, step, p));
}

}  // namespace v3denc_task_awc_residual_tasks_test
}  // namespace vimo::v3denc::v1::task::zu::lpc
