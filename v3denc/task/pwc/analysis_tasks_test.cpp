#include "v3denc/task/pwc/analysis_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "v3denc/task/pwc/testing/test_chain.h"

namespace vimo::v3denc::v1::task::zu::pwc {
namespace v3denc_task_pwc_analysis_tasks_test {

using testing::AnalysisStage;
using testing::Input;
using testing::Settings;

// Window types of `blocks` blocks of 2048 samples analysed by `stages`
// stages in turn.
std::vector<int32_t> window_sequence(Input& in, uint64_t blocks, uint64_t stages) {
  Settings s;
  std::vector<std::unique_ptr<AnalysisStage>> list;
  for (uint64_t k = 0; k < stages; ++k) {
    list.push_back(std::make_unique<AnalysisStage>());
    list.back()->wire(in, s, k == 0 ? nullptr : list.front().get());
  }
  std::vector<int32_t> types;
  for (uint64_t b = 0; b < blocks; ++b) {
    auto& stage = *list[b % stages];
    EXPECT_TRUE(stage.analyse(static_cast<int64_t>(b * s.block), s.block, s.rate));
    for (int32_t t : stage.subblocker.value().window_types) types.push_back(t);
  }
  return types;
}

TEST(PwcTransformSubblocker, WindowSequenceFollowsTheFlags) {
  constexpr int32_t L = kLongWindow, E = kEightShort, A = kStartWindow, P = kStopWindow;
  struct Case {
    const char* name;
    std::vector<int64_t> flags;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"silence", {}, {L, L, L, L, L, L, L, L}},
      // [f + 1600, f + 2624) first holds 5000 for f = 3072: start, then
      // eight short, stop, long.
      {"one flag", {5000}, {L, L, L, A, E, P, L, L}},
      // A flag within [f + 448, f + 2624) of an eight-short frame keeps the
      // short windows.
      {"two flags", {5000, 6000}, {L, L, L, A, E, E, P, L}},
      // A flag in the first frame's look-ahead: start at frame 0.
      {"early", {1700}, {A, E, P, L, L, L, L, L}},
  };
  for (const Case& c : cases) {
    for (const uint64_t stages : {1u, 3u}) {
      Input in(48000, 8192 + 4096, 1);
      for (int64_t f : c.flags) in.flags.flags[static_cast<uint64_t>(f)] = 1.0F;
      EXPECT_EQ(window_sequence(in, 4, stages), c.expected) << c.name << " stages " << stages;
    }
  }
  // A NaN counts as a set flag.
  Input nan(48000, 8192 + 4096, 1);
  nan.flags.flags[5000] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(window_sequence(nan, 4, 1), (std::vector<int32_t>{L, L, L, A, E, P, L, L}));
}

TEST(PwcTransformSubblocker, WindowsOfEachFrameType) {
  Input in(48000, 4096 + 4096, 1);
  in.flags.flags[2200] = 1.0F;  // start in frame 0, eight short in frame 1
  Settings s;
  AnalysisStage stage;
  stage.wire(in, s, nullptr);
  ASSERT_TRUE(stage.analyse(0, 2048, 48000));
  const auto& v = stage.subblocker.value();
  ASSERT_EQ(v.window_types, (std::vector<int32_t>{kStartWindow, kEightShort}));
  ASSERT_EQ(v.analysis_windows[0].size(), 1u);
  EXPECT_EQ(v.analysis_windows[0][0].range, (time::Range{0, 1600, 48000}));
  EXPECT_EQ(v.analysis_windows[0][0].tonality_step, 576);
  ASSERT_EQ(v.transform_windows[1].size(), 8u);
  for (int64_t j = 0; j < 8; ++j)
    EXPECT_EQ(v.transform_windows[1][j], (time::Range{1024 + 448 + 128 * j, 1024 + 704 + 128 * j, 48000}));
  ASSERT_EQ(v.analysis_windows[1].size(), 2u);
  EXPECT_EQ(v.analysis_windows[1][0].range, (time::Range{1472, 2112, 48000}));
  EXPECT_EQ(v.analysis_windows[1][0].transient, 0);
  EXPECT_EQ(v.analysis_windows[1][1].range, (time::Range{1984, 2624, 48000}));
  EXPECT_EQ(v.analysis_windows[1][1].transient, 1);
  EXPECT_EQ(v.analysis_windows[1][1].tonality_step, 512);
  // The look-ahead audio reaches 1024 samples past the block.
  EXPECT_EQ(v.audio.range, (time::Range{0, 3072, 48000}));

  // The next block continues with the flags of frame 1: still short, then stop.
  ASSERT_TRUE(stage.analyse(2048, 2048, 48000));
  EXPECT_EQ(v.window_types, (std::vector<int32_t>{kStopWindow, kLongWindow}));
  EXPECT_EQ(v.analysis_windows[0][0].range, (time::Range{2048 + 448, 4096, 48000}));
  EXPECT_EQ(v.analysis_windows[0][0].tonality_step, 1472);
}

TEST(PwcTransformSubblocker, Refusals) {
  Input in(48000, 4096, 1);
  Settings s;
  AnalysisStage stage;
  stage.wire(in, s, nullptr);
  // A range of another length than the block.
  EXPECT_FALSE(stage.analyse(0, 1024, 48000));
  // Flags or audio that do not reach past the block by the look-ahead.
  EXPECT_FALSE(stage.analyse(2048, 2048, 48000));
  TransformSubblocker bad;
  PortSet ports{ports_of(78)};
  time::Range r;
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&r));
  EXPECT_EQ(bad.configure({48000, 1000, {0}}, ports), VIMO_RC_ERROR);
  EXPECT_EQ(bad.configure({48000, 0, {0}}, ports), VIMO_RC_ERROR);
  PortSet unbound{ports_of(78)};
  EXPECT_EQ(bad.configure({48000, 2048, {0}}, unbound), VIMO_RC_ERROR);
}

// The window types and the analysis windows' transient marks of `blocks`
// blocks of 2048 samples, the flags read from `decisions` (bound in this
// order).
struct Marks {
  std::vector<int32_t> types;
  std::vector<uint8_t> transient;
  bool operator==(const Marks&) const = default;
};

Marks marks_over(const std::vector<v1::transient::Decision*>& decisions, uint64_t blocks) {
  Input in(48000, static_cast<int64_t>((blocks + 2) * 2048), 1);
  TransformSubblocker task;
  task.state = std::make_shared<TransformSubblocker::State>();
  time::Range range;
  PortSet ports{ports_of(78)};
  EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&in.audio));
  EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
  for (auto* d : decisions) EXPECT_TRUE(ports.find(DataType::TransientDecision)->bind(d));
  EXPECT_EQ(task.configure({48000, 2048, {0}}, ports), VIMO_RC_OK);
  Marks m;
  for (uint64_t b = 0; b < blocks; ++b) {
    range = {static_cast<int64_t>(b * 2048), static_cast<int64_t>((b + 1) * 2048), 48000};
    std::vector<async::Job> jobs;
    EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK) << "block " << b;
    EXPECT_TRUE(testing::run_all(jobs)) << "block " << b;
    for (uint64_t i = 0; i < task.value().window_types.size(); ++i) {
      m.types.push_back(task.value().window_types[i]);
      for (const auto& w : task.value().analysis_windows[i]) m.transient.push_back(w.transient);
    }
  }
  return m;
}

// Decisions of `piece` samples each over [0, length), holding the flags of
// `whole`, bound last first.
std::vector<std::unique_ptr<v1::transient::Decision>> split(const v1::transient::Decision& whole, int64_t piece) {
  std::vector<std::unique_ptr<v1::transient::Decision>> parts;
  for (int64_t p = whole.range.start; p < whole.range.stop; p += piece) {
    auto d = std::make_unique<v1::transient::Decision>();
    const int64_t t = std::min(whole.range.stop, p + piece);
    d->range = {p, t, whole.range.sample_rate};
    d->flags.assign(whole.flags.begin() + p, whole.flags.begin() + t);
    parts.push_back(std::move(d));
  }
  std::reverse(parts.begin(), parts.end());
  return parts;
}

std::vector<v1::transient::Decision*> pointers(const std::vector<std::unique_ptr<v1::transient::Decision>>& parts) {
  std::vector<v1::transient::Decision*> out;
  for (const auto& d : parts) out.push_back(d.get());
  return out;
}

TEST(PwcTransformSubblocker, FlagsReadInPlaceAcrossDecisionsAsFromOneDecision) {
  constexpr uint64_t kBlocks = 6;
  constexpr int64_t kLength = (kBlocks + 2) * 2048;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, float>> flags;
    bool switches;  // some frame takes short windows
  };
  // Flags on the pieces' first and last samples (multiples of 2048 and one
  // before), at the ends of a frame's decision range ([f + 1600, f + 2624)
  // with f a multiple of 1024) and of the flagged look-ahead, and values
  // that are set (NaN, the smallest positive) or not (-0).
  const Case cases[] = {
      {"piece starts", {{4096, 1.0F}, {10240, 1.0F}}, true},
      {"piece ends", {{4095, 1.0F}, {12287, 1.0F}}, true},
      {"decision range ends", {{2048 + 1600, 1.0F}, {7168 + 2623, 1.0F}}, true},
      {"first and last flagged", {{1600, 1.0F}, {kBlocks * 2048 + 2047, 1.0F}}, true},
      {"NaN and tiny", {{5999, kNaN}, {8999, std::numeric_limits<float>::denorm_min()}}, true},
      {"negative zero", {{6000, -0.0F}, {6001, -0.0F}}, false},
      {"dense",
       {{3000, 1.0F}, {3500, 1.0F}, {4100, 1.0F}, {5000, 1.0F}, {6100, 1.0F}, {8190, 1.0F}, {8200, 1.0F}},
       true},
  };
  for (const Case& c : cases) {
    v1::transient::Decision whole;
    whole.set_range({0, kLength, 48000});
    for (const auto& [at, v] : c.flags) whole.flags[static_cast<uint64_t>(at)] = v;
    const Marks one = marks_over({&whole}, kBlocks);
    EXPECT_EQ(std::count(one.types.begin(), one.types.end(), kEightShort) != 0, c.switches) << c.name;
    for (const int64_t piece : {2048, 1000, 4096 + 7}) {
      const auto parts = split(whole, piece);
      EXPECT_EQ(marks_over(pointers(parts), kBlocks), one) << c.name << " pieces of " << piece;
    }
  }
}

TEST(PwcTransformSubblocker, OverlappingDecisionsAreReadFromTheFirstBoundThatCovers) {
  // [0, 6144) holds no flag; [2048, 12288) holds flags in the part the
  // first covers too and one past it. Only the one past it counts.
  v1::transient::Decision first, second;
  first.set_range({0, 6144, 48000});
  second.set_range({2048, 12288, 48000});
  for (const int64_t at : {3000, 4000, 5000, 6143}) second.flags[static_cast<uint64_t>(at - 2048)] = 1.0F;
  const Marks overlapping = marks_over({&first, &second}, 3);
  v1::transient::Decision expected;
  expected.set_range({0, 12288, 48000});
  EXPECT_EQ(overlapping, marks_over({&expected}, 3));
  expected.flags[6144] = 1.0F;
  second.flags[6144 - 2048] = 1.0F;
  const Marks with_late = marks_over({&first, &second}, 3);
  EXPECT_EQ(with_late, marks_over({&expected}, 3));
  EXPECT_NE(with_late, overlapping);
}

TEST(PwcPowerSpectrum, ToneLandsOnItsLine) {
  Input in(48000, 8192, 1);
  testing::fill_tone(in.samples(0), 100.5, 0.5F);  // line 100 of the odd-frequency grid
  Settings s;
  AnalysisStage stage;
  stage.wire(in, s, nullptr);
  ASSERT_TRUE(stage.analyse(0, 2048, 48000));
  const auto& frames = stage.power.value().streams[0];
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& f : frames) {
    ASSERT_EQ(f.windows, 1u);
    ASSERT_EQ(f.lines, 1024u);
    const auto peak = std::max_element(f.values.begin(), f.values.end()) - f.values.begin();
    EXPECT_EQ(peak, 100);
    // 2 |X|^2 / (N W): the main lobe holds the sine's mean power a^2 / 2.
    float lobe = 0.0F;
    for (int64_t k = 97; k <= 103; ++k) lobe += f.values[static_cast<uint64_t>(k)];
    EXPECT_NEAR(lobe, 0.125F, 0.002F);
  }
  // A stream the audio lacks fails the job.
  PowerSpectrum other;
  PortSet ports{ports_of(74)};
  ASSERT_TRUE(ports.find(DataType::Any)->bind(stage.subblocker.output()));
  ASSERT_EQ(other.configure({48000, 2048, {5}}, ports), VIMO_RC_OK);
  EXPECT_FALSE(other.run(0));
  EXPECT_FALSE(other.run(1));
}

TEST(PwcPerceptualModel, ThresholdShapesAndGroupMaximum) {
  Input in(48000, 8192 + 4096, 2);
  testing::fill_tone(in.samples(0), 60.5, 0.5F);
  testing::fill_tone(in.samples(1), 300.5, 0.05F);
  in.flags.flags[5000] = 1.0F;
  Settings s;
  s.streams = {0, 1};
  AnalysisStage stage;
  stage.wire(in, s, nullptr);
  bool saw_short = false;
  for (int64_t b = 0; b < 4; ++b) {
    ASSERT_TRUE(stage.analyse(b * 2048, 2048, 48000));
    const auto& types = stage.subblocker.value().window_types;
    for (uint64_t i = 0; i < 2; ++i) {
      const bool short_frame = types[i] == kEightShort;
      saw_short |= short_frame;
      const auto& a = stage.model.value().streams[0][i];
      const auto& b2 = stage.model.value().streams[1][i];
      EXPECT_EQ(a.windows, short_frame ? 2u : 1u);
      EXPECT_EQ(a.lines, short_frame ? 22u : 25u);  // 48 kHz, resolution 0
      const auto& g = stage.group.value().frames[i];
      EXPECT_EQ(g.window_type, types[i]);
      ASSERT_EQ(g.thresholds.values.size(), a.values.size());
      for (uint64_t v = 0; v < a.values.size(); ++v) {
        ASSERT_EQ(g.thresholds.values[v], std::max(a.values[v], b2.values[v]));
        ASSERT_GT(a.values[v], 0.0F);
      }
    }
  }
  EXPECT_TRUE(saw_short);
}

TEST(PwcPerceptualModel, StagesShareTheModels) {
  // The same material through one stage and through three stages in turn
  // gives the same thresholds block by block.
  auto thresholds = [](uint64_t stages) {
    Input in(44100, 8 * 2048 + 4096, 1);
    auto& x = in.samples(0);
    testing::fill_tone(x, 40.5, 0.3F);
    for (uint64_t n = 7000; n < 7100; ++n) x[n] += 0.8F;  // a click
    in.flags.flags[7000] = 1.0F;
    Settings s;
    s.rate = 44100;
    s.resolution = 1;
    std::vector<std::unique_ptr<AnalysisStage>> list;
    for (uint64_t k = 0; k < stages; ++k) {
      list.push_back(std::make_unique<AnalysisStage>());
      list.back()->wire(in, s, k == 0 ? nullptr : list.front().get());
    }
    std::vector<float> all;
    for (uint64_t b = 0; b < 8; ++b) {
      auto& stage = *list[b % stages];
      EXPECT_TRUE(stage.analyse(static_cast<int64_t>(b * 2048), 2048, 44100));
      for (const auto& f : stage.group.value().frames)
        all.insert(all.end(), f.thresholds.values.begin(), f.thresholds.values.end());
    }
    return all;
  };
  const auto one = thresholds(1);
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, thresholds(3));
}

TEST(PwcPerceptualModel, ANewChainStartsFromFreshModels) {
  // Chains built one after another, each while the ones before it live and
  // have analysed their material (their models tracked its tonality), all
  // start as the first did: the same material gives the same thresholds.
  // A chain of another rate and resolution comes in between.
  auto input = [](uint64_t rate) {
    auto in = std::make_unique<Input>(rate, 6 * 2048 + 4096, 2);
    testing::fill_tone(in->samples(0), 40.5, 0.3F);
    testing::fill_tone(in->samples(1), 97.5, 0.2F);
    in->flags.flags[7000] = 1.0F;
    return in;
  };
  auto run = [](Input& in, AnalysisStage& stage, uint64_t rate, int32_t resolution, uint64_t blocks) {
    Settings s;
    s.rate = rate;
    s.resolution = resolution;
    s.streams = {0, 1};
    stage.wire(in, s, nullptr);
    std::vector<float> all;
    for (uint64_t b = 0; b < blocks; ++b) {
      EXPECT_TRUE(stage.analyse(static_cast<int64_t>(b * 2048), 2048, rate));
      for (const auto& f : stage.group.value().frames)
        all.insert(all.end(), f.thresholds.values.begin(), f.thresholds.values.end());
    }
    return all;
  };
  const auto in = input(44100);
  const auto other_in = input(48000);
  AnalysisStage first;
  const auto expected = run(*in, first, 44100, 1, 6);
  ASSERT_FALSE(expected.empty());
  AnalysisStage other;
  EXPECT_FALSE(run(*other_in, other, 48000, 0, 2).empty());
  AnalysisStage second;
  EXPECT_EQ(run(*in, second, 44100, 1, 6), expected);
  AnalysisStage third;
  EXPECT_EQ(run(*in, third, 44100, 1, 6), expected);
}

TEST(PwcGroupMaskingThreshold, RefusesAMismatchedModel) {
  Input in(48000, 8192, 2);
  Settings s;
  s.streams = {0};
  AnalysisStage stage;
  stage.wire(in, s, nullptr);
  ASSERT_TRUE(stage.analyse(0, 2048, 48000));
  // A group that lists more streams than the model analysed.
  GroupMaskingThreshold wide;
  PortSet ports{ports_of(70)};
  ASSERT_TRUE(ports.find(DataType::Any)->bind(stage.model.output()));
  ASSERT_TRUE(ports.find(DataType::Any)->bind(stage.subblocker.output()));
  ASSERT_EQ(wide.configure({48000, 2048, 0, {0, 1}}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  EXPECT_EQ(wide.append_jobs(jobs, ports), VIMO_RC_ERROR);
  PortSet missing{ports_of(70)};
  ASSERT_TRUE(missing.find(DataType::Any)->bind(stage.model.output()));
  EXPECT_EQ(wide.configure({48000, 2048, 0, {0}}, missing), VIMO_RC_ERROR);
  EXPECT_EQ(threshold_capacity(48000, 2), 90u);
  EXPECT_EQ(threshold_capacity(32000, 1), 78u);
  EXPECT_EQ(threshold_capacity(96000, 0), 0u);
}

}  // namespace v3denc_task_pwc_analysis_tasks_test
}  // namespace vimo::v3denc::v1::task::zu::pwc
