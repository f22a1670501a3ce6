/*
 * Checks the scale-factor formula against worked levels, then the two tasks built around it. The
 * formula tests call the function directly. The task tests share one set of inputs, bind the part
 * each task reads, and change those inputs in place between append_jobs calls to play the
 * successive passes of a bit-rate search. Since neither task queues a job, results are read
 * straight after append_jobs.
 */
#include "v3denc/task/awc/scale_factor_tasks.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::task::zu::awc {
namespace v3denc_task_awc_scale_factor_tasks_test {

ScaleFactor sf_of(float rms, double gain, float quality, uint32_t depth) {
  ScaleFactor sf;
  EXPECT_TRUE(scale_factor_of(rms, gain, quality, depth, sf));
  return sf;
}

TEST(AwcScaleFactor, LevelsCodesAndPrecisions) {
  struct Case {
    float rms;
    double gain;
    float quality;
    uint32_t depth;
    ScaleFactor expected;
  };
  // At quality 0 the divisor is 1, so m is simply the RMS times sqrt(12); at 40 dB it is 100. The
  // gain of 1 in the silent case lowers the quality, but m stays 0 and so does the level.
  const Case cases[] = {
      {0.1f, 30, 40, 16, {81, 16, 81, 1, 16}},     // m = 0.1 sqrt(12) / 100: 113.5 LSB, T[81] = 112
      {0.1f, 1000, 40, 24, {196, 24, 81, 0, 24}},  // the same level among the 24-bit ones
      {0.0f, 1, 40, 16, {0, 16, 0, 1, 16}},        // silence: the finest step
      {100.0f, 30, 0, 24, {371, 24, 256, 0, 24}},  // m >= 2.0: the silent top level
      {100.0f, 30, 0, 16, {256, 16, 256, 1, 16}},  // 16-bit top level
      {1e-5f, 30, 0, 24, {115, 24, 0, 0, 24}},     // m = 290 24-bit LSB: the first 16-bit level (256)
      {1e-6f, 30, 0, 24, {28, 24, 28, 1, 24}},     // m = 29 24-bit LSB: precision 1
  };
  for (const Case& c : cases) {
    const ScaleFactor sf = sf_of(c.rms, c.gain, c.quality, c.depth);
    EXPECT_EQ(sf, c.expected) << c.rms << " " << c.depth;
  }
  ScaleFactor sf;
  EXPECT_FALSE(scale_factor_of(0.1f, 30, 40, 20, sf));
  EXPECT_TRUE(sf_of(100.0f, 30, 0, 24).silent());
  EXPECT_EQ(default_precision_code(16), 1U);
  EXPECT_EQ(default_precision_code(24), 0U);
  EXPECT_EQ(default_precision_code(20), 2U);
}

TEST(AwcScaleFactor, PoorPredictionLowersTheQuality) {
  for (const float rms : {0.01f, 0.1f, 0.3f}) {
    // A gain of 30 costs nothing, so the right-hand side states the quality that should remain: 40
    // - 12.5 = 27.5 at gain 10, the same at gain 2 because the loss is capped, and 40 - 6.25 =
    // 33.75 at gain 20.
    EXPECT_EQ(sf_of(rms, 10, 40, 16), sf_of(rms, 30, 27.5f, 16)) << rms;
    EXPECT_EQ(sf_of(rms, 2, 40, 16), sf_of(rms, 30, 27.5f, 16)) << rms;
    EXPECT_EQ(sf_of(rms, 20, 40, 16), sf_of(rms, 30, 33.75f, 16)) << rms;
    EXPECT_EQ(sf_of(rms, 30, 40, 16), sf_of(rms, 500, 40, 16)) << rms;
  }
}

struct Inputs {
  TimeSubblocks subblocks;
  lpc::ComputeCoefficientsOutput coefficients;
  audio::RMS_MyOutput rms;
  RootFinder_MyOutput quality{40.0f, false, std::nullopt};
  ScaleFactors_MyOutput factors;
  time::Range range{0, 64, 48000};
  // The tests pick these by position: 0 to 2 feed the scale-factor task, 2 and 3 the flat-state
  // task. The records must be declared above, as they are initialised first.
  AnyValue anys[4] = {AnyValue::of(coefficients), AnyValue::of(rms), AnyValue::of(quality), AnyValue::of(factors)};

  Inputs() {
    subblocks.reset(range);
    EXPECT_TRUE(subblocks.append(32));
    EXPECT_TRUE(subblocks.append(32));
    // A gain of 100 is above 30, so the quality of 40 applies without reduction and an RMS of 0.1
    // gives level 81, as in the formula test.
    coefficients.streams.assign(2, std::vector<lpc::SubblockCoefficients>(2, {{32}, 100.0}));
    rms.rms.assign(2, {0.1f, 0.0f});
    rms.subblock_max = {1.0f, 1.0f};
  }
};

TEST(AwcScaleFactorsTask, OnePerStreamAndSubblock) {
  Inputs in;
  PortSet ports{ports_of(39)};
  ASSERT_TRUE(ports.find(DataType::TimeSubblocks)->bind(&in.subblocks));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ports.find(DataType::Any)->bind(&in.anys[i]));
  ScaleFactors task;
  // Only stream 1 is coded, which leaves an empty list for stream 0.
  ASSERT_EQ(task.configure({{1}, 16}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_TRUE(jobs.empty());
  ASSERT_EQ(task.value().streams.size(), 2U);
  EXPECT_TRUE(task.value().streams[0].empty());
  EXPECT_EQ(task.value().streams[1], (std::vector<ScaleFactor>{{81, 16, 81, 1, 16}, {0, 16, 0, 1, 16}}));
  in.rms.subblock_max.pop_back();  // the RMS task saw another subblock count
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);
  ScaleFactors odd_depth;
  ASSERT_EQ(odd_depth.configure({{1}, 20}, ports), VIMO_RC_OK);
  // Restores the matching count, so that the refusal below is due to the depth of 20 and not to
  // the levels.
  in.rms.subblock_max.push_back(1.0f);
  EXPECT_EQ(odd_depth.append_jobs(jobs, ports), VIMO_RC_ERROR);
  EXPECT_EQ(odd_depth.configure({{}, 16}, ports), VIMO_RC_ERROR);
}

TEST(AwcFlatStateTask, PassesOfOneBlock) {
  Inputs in;
  PortSet ports{ports_of(38)};
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&in.range));
  ASSERT_TRUE(ports.find(DataType::Any)->bind(&in.anys[2]));
  ASSERT_TRUE(ports.find(DataType::Any)->bind(&in.anys[3]));
  FlatState task;
  ASSERT_EQ(task.configure({}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  // Returns a copy of the summary, so a stored result is not altered by later passes.
  auto pass = [&](float quality) {
    in.quality.quality = quality;
    EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    return task.value();
  };
  in.factors.streams = {{{3, 16, 3, 1, 16}, {0, 16, 0, 1, 16}}};
  auto first = pass(40);
  EXPECT_EQ(first.scale_factors, (std::vector<uint64_t>{3, 0}));
  EXPECT_EQ(first.unchanged, 0);
  EXPECT_EQ(first.all_zero, 0);
  // The quality fell from 40 to 38 but the levels are the same, which is what counts as unchanged.
  EXPECT_EQ(pass(38).unchanged, 1);
  // Only the level changes while the code stays 3, and that alone must be noticed.
  in.factors.streams[0][0].level_ix = 4;
  EXPECT_EQ(pass(36).unchanged, 0);
  // All silent at quality 20, then the same silent levels at 10: not unchanged.
  in.factors.streams = {{{256, 16, 256, 1, 16}, {371, 24, 256, 0, 24}}};
  in.range = {64, 128, 48000};  // a new block drops the history
  // Level 256 is the top one at 16 bits and 371 at 24 bits, so both streams count as silent.
  const auto silent = pass(20);
  EXPECT_EQ(silent.unchanged, 0);
  EXPECT_EQ(silent.all_silent, 1);
  EXPECT_EQ(silent.any_silent, 1);
  EXPECT_EQ(pass(10).unchanged, 0);
  // The previous pass was at 10, below 30, so the exception for silent passes does not apply and
  // equal levels count as unchanged again.
  EXPECT_EQ(pass(30).unchanged, 1);
}

}  // namespace v3denc_task_awc_scale_factor_tasks_test
}  // namespace vimo::v3denc::v1::task::zu::awc
