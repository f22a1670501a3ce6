/*
 * Checks the scale factor, flat state, MDCT and quantiser tasks one at a time, each fed through
 * its ports with inputs the test controls. The fixtures own both the inputs and the task, and the
 * ports refer to those inputs, so a test changes a value in place and runs again without
 * configuring anew. Expected values come from the quantiser's step table, from hand-worked
 * roundings or, for the MDCT, from a direct sum written out here. Most tests end with refused
 * inputs, often followed by a good run to show that the task recovers.
 */
#include "v3denc/task/pwc/coding_tasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "comp/zu/pwc/quantizer.h"
#include "v3denc/task/pwc/testing/test_chain.h"

namespace vimo::v3denc::v1::task::zu::pwc {
namespace v3denc_task_pwc_coding_tasks_test {

using ::vimo::zu::pwc::quantizer_steps;

// A group threshold of one frame per window type, each value `t`.
GroupMaskingThreshold::MyOutput thresholds_of(std::vector<int32_t> types, uint64_t rate, int32_t resolution, float t) {
  GroupMaskingThreshold::MyOutput out;
  for (int32_t type : types) {
    GroupMaskingThreshold::Frame f;
    f.window_type = type;
    // Shaped as ScaleFactors demands: two window groups for an eight-short frame, one for the
    // other types.
    EXPECT_TRUE(f.thresholds.shape(type == kEightShort ? 2 : 1, ::vimo::zu::pwc::band_count(rate, resolution, type)));
    std::fill(f.thresholds.values.begin(), f.thresholds.values.end(), t);
    out.frames.push_back(std::move(f));
  }
  return out;
}

// Holds a ScaleFactors task with both inputs bound. The ports lead to the members themselves, so
// assigning to thresholds or quality changes what the next run sees. The members must stay
// declared before anys, which is initialised from them.
struct ScaleFactorFixture {
  GroupMaskingThreshold::MyOutput thresholds;
  RootFinder_MyOutput quality;
  AnyValue anys[2] = {AnyValue::of(thresholds), AnyValue::of(quality)};
  PortSet ports{ports_of(76)};
  ScaleFactors task;

  ScaleFactorFixture() {
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&anys[0]));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&anys[1]));
  }
  vimo_ReturnCode_t run() {
    std::vector<async::Job> jobs;
    return task.append_jobs(jobs, ports);
  }
};

TEST(PwcScaleFactors, IndicesPerFrameAndQuality) {
  ScaleFactorFixture fx;
  // Delta = sqrt(12 T) = s[100] exactly.
  const float step = quantizer_steps()[100];
  const float t = step * step / 12.0F;
  fx.thresholds = thresholds_of({kLongWindow, kEightShort}, 44100, 1, t);
  ASSERT_EQ(fx.task.configure({44100, 2048, 1}, fx.ports), VIMO_RC_OK);
  ASSERT_EQ(fx.run(), VIMO_RC_OK);
  // A reference into the task's output, so the checks after each later run read the new indices
  // through it.
  const auto& frames = fx.task.value().frames;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].short_flag, 0);
  EXPECT_EQ(frames[0].indices.windows, 1u);
  EXPECT_EQ(frames[0].indices.lines, 50u);
  EXPECT_EQ(frames[1].short_flag, 1);
  EXPECT_EQ(frames[1].indices.windows, 2u);  // 2 x 36 at 44.1 kHz, resolution 1
  EXPECT_EQ(frames[1].indices.lines, 36u);
  for (const auto& f : frames)
    for (int32_t v : f.indices.values) ASSERT_GE(v, 99);  // float rounding may land one below
  // Quality 10 lowers every band by 10 dB: the step by sqrt(10), 23.5 indices.
  fx.quality.quality = 10.0F;
  ASSERT_EQ(fx.run(), VIMO_RC_OK);
  // 100 - 23.5 = 76.5, and the tolerance of 1 admits the whole indices 76 and 77.
  for (int32_t v : frames[0].indices.values) EXPECT_NEAR(v, 100 - 23.5, 1.0);
  // Quality -10 raises the bands towards Nyquist by up to 10 dB; the lowest
  // band barely moves, the highest by nearly 23.5 indices.
  fx.quality.quality = -10.0F;
  ASSERT_EQ(fx.run(), VIMO_RC_OK);
  EXPECT_NEAR(frames[0].indices.values.front(), 100, 1.0);
  EXPECT_GT(frames[0].indices.values.back(), 118);
  EXPECT_LE(frames[0].indices.values.back(), 124);
  // Silence and thresholds beyond what the stream can carry.
  fx.quality.quality = 0.0F;
  // A threshold of zero asks for the finest step, index 0.
  fx.thresholds = thresholds_of({kLongWindow, kLongWindow}, 44100, 1, 0.0F);
  fx.thresholds.frames[1].thresholds.values[3] = 3.4028235e38F;
  // sqrt(12 * 4 / 12) = 2.0, a step that already maps to the top index 256, the same as the
  // largest float above.
  fx.thresholds.frames[1].thresholds.values[4] = 4.0F / 12.0F;
  ASSERT_EQ(fx.run(), VIMO_RC_OK);
  EXPECT_EQ(frames[0].indices.values[0], 0);
  EXPECT_EQ(frames[1].indices.values[3], 256);
  EXPECT_EQ(frames[1].indices.values[4], 256);
}

TEST(PwcScaleFactors, Refusals) {
  ScaleFactorFixture fx;
  fx.thresholds = thresholds_of({kLongWindow, kLongWindow}, 48000, 0, 1e-6F);
  // A refused configure does not spoil the task: the valid one two lines on must succeed with the
  // same ports.
  EXPECT_EQ(fx.task.configure({96000, 2048, 0}, fx.ports), VIMO_RC_ERROR);  // no band tables
  EXPECT_EQ(fx.task.configure({48000, 2048, 3}, fx.ports), VIMO_RC_ERROR);
  ASSERT_EQ(fx.task.configure({48000, 2048, 0}, fx.ports), VIMO_RC_OK);
  EXPECT_EQ(fx.run(), VIMO_RC_OK);
  // An eight-short frame with one window group.
  fx.thresholds.frames[1].window_type = kEightShort;
  // Only the type was changed, so the frame still has one group of long bands where two groups of
  // short bands are required.
  EXPECT_EQ(fx.run(), VIMO_RC_ERROR);
  // Another frame count than the block holds.
  fx.thresholds.frames.pop_back();
  EXPECT_EQ(fx.run(), VIMO_RC_ERROR);
  // Only the thresholds are bound here, so the lookup of the quality fails.
  PortSet one{ports_of(76)};
  ASSERT_TRUE(one.find(DataType::Any)->bind(&fx.anys[0]));
  EXPECT_EQ(fx.task.configure({48000, 2048, 0}, one), VIMO_RC_ERROR);
}

TEST(PwcFlatState, PassesOfOneBlock) {
  ScaleFactors::MyOutput factors;
  factors.frames.resize(1);
  ASSERT_TRUE(factors.frames[0].indices.shape(1, 3));
  factors.frames[0].indices.values = {3, 0, 256};
  RootFinder_MyOutput quality{20.0F, false, std::nullopt};
  time::Range range{0, 1024, 48000};
  AnyValue anys[2] = {AnyValue::of(quality), AnyValue::of(factors)};
  PortSet ports{ports_of(69)};
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
  ASSERT_TRUE(ports.find(DataType::Any)->bind(&anys[0]));
  ASSERT_TRUE(ports.find(DataType::Any)->bind(&anys[1]));
  FlatState task;
  ASSERT_EQ(task.configure({}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  // Runs one pass at the given quality and returns a copy of the summary, since the task reuses
  // its own; that keeps first valid for the checks after further passes.
  auto pass = [&](float q) {
    quality.quality = q;
    EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    return task.value();
  };
  const auto first = pass(20);
  EXPECT_EQ(first.scale_factors, (std::vector<uint64_t>{3, 0, 256}));
  EXPECT_EQ(first.unchanged, 0);
  EXPECT_EQ(first.all_zero, 0);
  EXPECT_EQ(first.any_silent, 0);
  // The quality changed but the indices did not, and it is the indices that make a pass unchanged
  // above the floor.
  EXPECT_EQ(pass(10).unchanged, 1);
  factors.frames[0].indices.values = {0, 0, 0};
  // Just above the floor: every index is 0, yet the pass is not reported as silent.
  const auto zero = pass(-2999.9F);
  EXPECT_EQ(zero.all_zero, 1);
  EXPECT_EQ(zero.all_silent, 0);
  EXPECT_EQ(zero.unchanged, 0);
  EXPECT_EQ(pass(-3000.0F).all_silent, 1);
  // At the floor, a lower quality with the same indices is not unchanged.
  EXPECT_EQ(pass(-3100.0F).unchanged, 0);
  // Written in place, as the port refers to this object. The indices are still {0, 0, 0}, so only
  // the new range can explain unchanged being 0.
  range = {1024, 2048, 48000};  // a new block starts without history
  EXPECT_EQ(pass(0).unchanged, 0);
}

// X[k] = 2 sqrt(2) / N sum w[n] x[n] cos(2 pi / N (n + 1/2 + N/4)(k + 1/2)).
std::vector<double> direct_mdct(const std::vector<float>& x, int64_t from, uint64_t n, int32_t type) {
  // The sum is evaluated term by term, independently of the transform under test. It starts at
  // sample `from`, takes n samples and returns n / 2 lines.
  auto sine = [](uint64_t len, uint64_t i) {
    return std::sin(std::numbers::pi * (static_cast<double>(i) + 0.5) / len);
  };
  auto window = [&](uint64_t i) {
    if (type == kEightShort) return sine(256, i);
    // A stop window is the start window mirrored, so the branches below describe the start shape
    // only.
    const uint64_t j = type == kStopWindow ? 2047 - i : i;
    if (type == kLongWindow) return sine(2048, i);
    if (j < 1024) return sine(2048, j);
    if (j < 1472) return 1.0;
    // The falling half of the 256-sample sine: j = 1472 maps to 128 and j = 1599 to 255. With 448
    // ones before it and 448 zeros after it, it fills the second 1024 samples.
    if (j < 1600) return sine(256, j - 1344);
    return 0.0;
  };
  std::vector<double> out(n / 2);
  for (uint64_t k = 0; k < n / 2; ++k) {
    double sum = 0.0;
    for (uint64_t i = 0; i < n; ++i)
      sum += window(i) * x[static_cast<uint64_t>(from) + i] *
             std::cos(2.0 * std::numbers::pi / static_cast<double>(n) *
                      (static_cast<double>(i) + 0.5 + static_cast<double>(n) / 4.0) * (static_cast<double>(k) + 0.5));
    out[k] = sum * 2.0 * std::sqrt(2.0) / static_cast<double>(n);
  }
  return out;
}

TEST(PwcMDCT, FramesAgainstTheDirectFormula) {
  testing::Input in(48000, 8192, 2);
  auto& x = in.samples(1);
  for (uint64_t n = 0; n < x.size(); ++n)
    x[n] = 0.3F * static_cast<float>(std::sin(0.05 * static_cast<double>(n)) + 0.2 * std::cos(0.7 * n));
  in.flags.flags[2200] = 1.0F;  // start in frame 0, eight short in frame 1
  testing::Settings s;
  s.streams = {0, 1};
  testing::AnalysisStage stage;
  stage.wire(in, s, nullptr);
  ASSERT_TRUE(stage.analyse(0, 2048, 48000));
  MDCT task;
  PortSet ports{ports_of(71)};
  ASSERT_TRUE(ports.find(DataType::Any)->bind(stage.subblocker.output()));
  // Only audio stream 1 is transformed, so its result sits at position 0 of the output.
  ASSERT_EQ(task.configure({48000, 2048, {1}}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_TRUE(testing::run_all(jobs));
  const auto& frames = task.value().streams[0];
  ASSERT_EQ(frames[0].windows, 1u);
  ASSERT_EQ(frames[0].lines, 1024u);
  const auto start = direct_mdct(x, 0, 2048, kStartWindow);
  for (uint64_t k = 0; k < 1024; ++k) ASSERT_NEAR(frames[0].values[k], start[k], 2e-4) << k;
  ASSERT_EQ(frames[1].windows, 8u);
  ASSERT_EQ(frames[1].lines, 128u);
  for (uint64_t j = 0; j < 8; ++j) {
    // The short windows lie in the middle of the 2048 samples that begin at 1024: the first starts
    // at 1472, the last at 2368 and ends at 2624.
    const auto row = direct_mdct(x, static_cast<int64_t>(1024 + 448 + 128 * j), 256, kEightShort);
    for (uint64_t k = 0; k < 128; ++k) ASSERT_NEAR(frames[1].row(j)[k], row[k], 2e-4) << j << " " << k;
  }

  // A long window in an eight-short frame, or a stream the audio lacks, fails.
  TransformSubblocker::MyOutput fake = stage.subblocker.value();
  // One range of 2048 samples replaces the eight of frame 1, while its type stays eight-short.
  fake.transform_windows[1] = {{1024, 3072, 48000}};
  AnyValue any = AnyValue::of(fake);
  PortSet fake_ports{ports_of(71)};
  ASSERT_TRUE(fake_ports.find(DataType::Any)->bind(&any));
  MDCT other;
  // Configure accepts stream 7, because whether the audio has a stream is found out only when its
  // job reads samples.
  ASSERT_EQ(other.configure({48000, 2048, {1, 7}}, fake_ports), VIMO_RC_OK);
  EXPECT_FALSE(other.run(0));
  fake.transform_windows[1] = stage.subblocker.value().transform_windows[1];
  EXPECT_TRUE(other.run(0));
  EXPECT_FALSE(other.run(1));
  EXPECT_EQ(other.configure({48000, 2048, {}}, fake_ports), VIMO_RC_ERROR);
}

// Holds a Quantizer fed with plain MDCT spectra, so it exercises the path without rotation. Each
// type adds one frame to both streams, so the number of types must equal the frames of the
// configured block, two for 2048 samples.
struct QuantizerFixture {
  MDCT::MyOutput spectra;
  ScaleFactors::MyOutput factors;
  AnyValue anys[2] = {AnyValue::of(spectra), AnyValue::of(factors)};
  PortSet ports{ports_of(75)};
  Quantizer task;

  // Two streams, frames of the given types at 48 kHz, resolution 0, every
  // scale factor `index`.
  QuantizerFixture(std::vector<int32_t> types, int32_t index) {
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&anys[0]));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&anys[1]));
    spectra.streams.assign(2, {});
    for (int32_t t : types) {
      const bool s = t == kEightShort;
      for (auto& row : spectra.streams) {
        row.emplace_back();
        EXPECT_TRUE(row.back().shape(s ? 8 : 1, s ? 128 : 1024));
      }
      ScaleFactors::Frame f;
      f.short_flag = s ? 1 : 0;
      EXPECT_TRUE(f.indices.shape(s ? 2 : 1, ::vimo::zu::pwc::band_count(48000, 0, t)));
      std::fill(f.indices.values.begin(), f.indices.values.end(), index);
      factors.frames.push_back(std::move(f));
    }
  }
  // Each call sets the pending count anew. run_all stops at the first failing job and may leave
  // streams uncounted, yet the next call starts from a full count.
  bool run() {
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK) return false;
    return testing::run_all(jobs);
  }
};

TEST(PwcQuantizer, RoundsHalfUpAndCountsLines) {
  QuantizerFixture fx({kLongWindow, kEightShort}, 85);  // step 2^-14: 1.5 steps are exact
  ASSERT_EQ(fx.task.configure({48000, 2048, 0, {0, 1}}, fx.ports), VIMO_RC_OK);
  const float step = quantizer_steps()[85];
  auto& long0 = fx.spectra.streams[0][0].values;
  // Halves go up, not away from zero: floor(1.5 + 0.5) = 2, floor(-1.5 + 0.5) = -1, and 0.49 steps
  // end at 0.
  long0[0] = 1.5F * step;
  long0[1] = -1.5F * step;
  long0[2] = 0.49F * step;
  fx.spectra.streams[1][0].values[1023] = 3.0F * step;  // another stream's last line
  fx.spectra.streams[0][1].row(5)[127] = step;          // last line of a short window
  ASSERT_TRUE(fx.run());
  const auto& q = fx.task.value();
  EXPECT_EQ(q.streams[0][0].values[0], 2);
  EXPECT_EQ(q.streams[0][0].values[1], -1);
  EXPECT_EQ(q.streams[0][0].values[2], 0);
  EXPECT_EQ(q.streams[1][0].values[1023], 3);
  EXPECT_EQ(q.streams[0][1].row(5)[127], 1);
  EXPECT_EQ(q.coded_lines, (std::vector<uint64_t>{1024, 128}));
  EXPECT_EQ(q.short_flags, (std::vector<int32_t>{0, 1}));
  // Silence carries one line.
  for (auto& row : fx.spectra.streams)
    for (auto& f : row) std::fill(f.values.begin(), f.values.end(), 0.0F);
  ASSERT_TRUE(fx.run());
  EXPECT_EQ(fx.task.value().coded_lines, (std::vector<uint64_t>{1, 1}));
}

TEST(PwcQuantizer, SilentBandsAndRefusals) {
  QuantizerFixture fx({kLongWindow, kLongWindow}, 256);
  ASSERT_EQ(fx.task.configure({48000, 2048, 0, {0, 1}}, fx.ports), VIMO_RC_OK);
  fx.spectra.streams[0][0].values[10] = 1.5F;  // would be 1 at step 2.0: the band is coded silent
  ASSERT_TRUE(fx.run());
  EXPECT_EQ(fx.task.value().streams[0][0].values[10], 0);
  // 256 is the highest index a band may carry, so one above it fails the block.
  fx.factors.frames[0].indices.values[2] = 257;
  EXPECT_FALSE(fx.run());
  fx.factors.frames[0].indices.values[2] = 0;
  // Every band of this frame has index 256 and is coded silent, yet a value that is not finite is
  // still refused.
  fx.spectra.streams[1][1].values[3] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(fx.run());
  fx.spectra.streams[1][1].values[3] = 0.0F;
  EXPECT_TRUE(fx.run());
  EXPECT_EQ(fx.task.configure({96000, 2048, 0, {0, 1}}, fx.ports), VIMO_RC_ERROR);
  EXPECT_EQ(fx.task.configure({48000, 2048, 0, {}}, fx.ports), VIMO_RC_ERROR);
  // A job without a block started fails.
  Quantizer idle;
  ASSERT_EQ(idle.configure({48000, 2048, 0, {0, 1}}, fx.ports), VIMO_RC_OK);
  // The same inputs passed above, so the failure comes from the pending count: configure leaves it
  // at 0, and only append_jobs raises it.
  EXPECT_FALSE(idle.run(0));
}

}  // namespace v3denc_task_pwc_coding_tasks_test
}  // namespace vimo::v3denc::v1::task::zu::pwc
