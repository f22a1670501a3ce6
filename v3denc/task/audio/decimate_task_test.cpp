/*
 * Tests the half-band filter on its own and inside its task, the input tasks that check delivered
 * blocks, and the LFE decimation task. The filter tests use constant and alternating signals,
 * whose results can be worked out by hand. The input task tests play the part of the owner,
 * changing the task's output between calls to see which mismatches are refused. The LFE tests put
 * a fake decimator into the task's shared state to force a wrong output count.
 */
#include "v3denc/task/audio/decimate_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "core/std/unique_ptr.h"

#include "v3denc/task/audio/input_tasks.h"
#include "v3denc/task/audio/lfe_decimate_task.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_task_audio_decimate_task_test {

// The signed weights add up to about 0.25 per side. A constant 1 therefore gives 0.5 + 2 * 0.25 =
// 1. In the alternating signal all odd neighbours of an even centre are -1, so the result is 0.5 -
// 0.5 = 0.
TEST(HalfBandDecimation, PassesDcAndStopsNyquist) {
  struct Case {
    float (*signal)(int64_t);
    float expected;
  } cases[] = {
      {[](int64_t) { return 1.0F; }, 1.0F},
      {[](int64_t p) { return p % 2 == 0 ? 1.0F : -1.0F; }, 0.0F},
  };
  for (const auto& c : cases) {
    // 64 positions with the filter's reach of 47 on both sides; index i stands for position i -
    // 47, which is why the work start passed below is -47.
    std::vector<float> work(47 + 64 + 47);
    for (size_t i = 0; i < work.size(); ++i) work[i] = c.signal(static_cast<int64_t>(i) - 47);
    std::vector<float> out(32);
    audio::decimate_half_band(work.data(), -47, 0, 64, out.data());
    for (float v : out) EXPECT_NEAR(v, c.expected, 1e-3F);
  }
  // Centres are the even positions: [1, 10) gives 2, 4, 6 and 8 only.
  std::vector<float> work(47 + 9 + 47, 1.0F);
  // One slot more than the four centres: the last must keep its -1, showing that nothing is
  // written past the end.
  std::vector<float> out(5, -1.0F);
  audio::decimate_half_band(work.data(), -46, 1, 10, out.data());
  EXPECT_NEAR(out[3], 1.0F, 1e-3F);
  EXPECT_EQ(out[4], -1.0F);
}

// The input window: blocks of 1000 samples of DC 1.0 at 48 kHz, the
// second one with content up to `content_end` only (the rest is padding).
struct DecimateWindow {
  // Three consecutive blocks, [0, 1000), [1000, 2000) and [2000, 3000), so that the middle one has
  // its filter reach covered on both sides.
  v1::audio::BlockFloat blocks[3];
  explicit DecimateWindow(std::optional<int64_t> content_end) {
    for (int64_t b = 0; b < 3; ++b) {
      auto& block = blocks[b];
      EXPECT_TRUE(block.set_streams({2}));
      EXPECT_TRUE(block.set_range({1000 * b, 1000 * (b + 1), 48000}));
      block.bit_depth = 24;
      for (float& x : block.table[2].samples) x = 1.0F;
    }
    blocks[1].content_end = content_end;
    // When content stops inside the second block, the third is padding from its first sample,
    // which is written as an end equal to its start.
    if (content_end) blocks[2].content_end = blocks[2].range.start;
  }
};

// Runs the middle block with several content ends, then the first block of the stream. In the
// latter the 47 samples before position 0 are zero, so output sample 0 loses one side of the
// filter and comes to about 0.5 + 0.25 = 0.75.
TEST(AudioDecimate, HalvesTheBlockAndWhereItsContentEnds) {
  const struct {
    time::Range block;
    std::optional<int64_t> content_end;
    std::optional<int64_t> expected_end;
  } cases[] = {
      {{1000, 2000, 48000}, std::nullopt, std::nullopt},
      {{1000, 2000, 48000}, 1500, 750},
      {{1000, 2000, 48000}, 1001, 501},                // rounded up
      {{0, 1000, 48000}, std::nullopt, std::nullopt},  // zeros before the stream
  };
  for (const auto& c : cases) {
    DecimateWindow window(c.content_end);
    time::Range range = c.block;
    PortSet ports(ports_of(audio::Decimate::kIndex));
    ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
    // The port takes a list, so the three binds add up; append_jobs searches the blocks in this
    // order.
    for (auto& block : window.blocks) ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&block));
    audio::Decimate task;
    ASSERT_EQ(task.configure({24000, {2}, 24}, ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    ASSERT_EQ(jobs.size(), 1u);
    for (auto& job : jobs) EXPECT_EQ(job.execute(), VIMO_RC_OK);
    const auto& out = task.block();
    EXPECT_EQ(out.range, (time::Range{c.block.start / 2, c.block.stop / 2, 24000}));
    EXPECT_EQ(out.content_end, c.expected_end) << c.block.start;
    ASSERT_EQ(out.table[2].samples.size(), 500u);
    // The first output sample of the stream sees zeros before it.
    EXPECT_NEAR(out.table[2].samples[0], c.block.start == 0 ? 0.75F : 1.0F, 0.01F);
    // Output 250 is centred 500 samples into the block, far from both edges. Padding holds 1.0 as
    // well, so the value is the same wherever the content ends.
    EXPECT_NEAR(out.table[2].samples[250], 1.0F, 1e-3F);
  }
}

// The order of streams counts, not just the set: {0, 1} is refused where {1, 0} was configured.
// The task adds no jobs even when it succeeds.
TEST(InputTasks, ChecksRangeAndStreamOrder) {
  time::Range block{0, 256, 48000};
  PortSet ports(ports_of(99));
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&block));
  input::AudioFloat task;
  std::vector<async::Job> jobs;
  EXPECT_EQ(task.configure({{1, 0}, 24}, PortSet(ports_of(99))), VIMO_RC_ERROR);  // unbound range
  ASSERT_EQ(task.configure({{1, 0}, 24}, ports), VIMO_RC_OK);
  // Stands in for the owner, who sets the range of the delivered block on the task's own output.
  ASSERT_TRUE(task.block().set_range(block));
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_TRUE(jobs.empty());
  ASSERT_TRUE(task.block().set_streams({0, 1}));  // same streams, other order
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);
  // Puts the stream order right again, so that the sample rate is the one thing left to refuse.
  ASSERT_TRUE(task.block().set_streams({1, 0}));
  ASSERT_TRUE(task.block().set_range({0, 256, 24000}));  // only the rate differs
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);
}

// The samples input is set up on its grid at configure; a block delivered
// on another grid, range or stream list stops the block.
TEST(InputTasks, SamplesCheckTheirGrid) {
  // A factor of 0 is refused by configure, and the same task then accepts 160, which becomes the
  // period of its output grid.
  time::Range block{0, 1024, 48000};
  PortSet ports(ports_of(101));
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&block));
  input::Samples task;
  std::vector<async::Job> jobs;
  EXPECT_EQ(task.configure({0, {3}}, ports), VIMO_RC_ERROR);
  ASSERT_EQ(task.configure({160, {3}}, ports), VIMO_RC_OK);
  EXPECT_EQ(task.samples().period(), 160u);
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);  // not yet at the block's range
  ASSERT_TRUE(task.samples().set_range(block));
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_TRUE(jobs.empty());
  // The grid now has a period of 80 while the configured factor is still 160.
  task.samples().rebuild(80);
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);
}

// A factor of 3 must fail without leaving a decimator behind in the state; the next configure on
// the same task then creates one for its single stream.
TEST(LfeDecimate, UnsupportedFactorFailsConfigure) {
  time::Range block{0, 256, 48000};
  v1::audio::BlockFloat input;
  PortSet ports(ports_of(104));
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&block));
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&input));
  lfe::Decimate task;
  task.state = std::make_shared<lfe::Decimate::State>();
  EXPECT_EQ(task.configure({3, {0}}, ports), VIMO_RC_ERROR);
  EXPECT_TRUE(task.state->decimators.empty());
  EXPECT_EQ(task.configure({160, {0}}, ports), VIMO_RC_OK);
  EXPECT_EQ(task.state->decimators.size(), 1u);
}

// A decimator that promises `offset` values more than the grid has
// positions for and writes whatever it is given.
class MiscountingDecimator : public ::vimo::zu::multirate::decimation::Interface<float> {
 public:
  explicit MiscountingDecimator(int64_t offset) : offset_(offset) {}
  // Succeeds whatever it is given, so a failing job in the test below can only come from the
  // comparison of counts.
  bool process(std::span<const float>, std::span<float> output) override {
    std::fill(output.begin(), output.end(), 0.5F);
    return true;
  }
  // Rounds n / 4 up and adds the offset: for 256 samples it answers 64, 65 or 63 with offsets 0, 1
  // and -1.
  uint64_t output_length(uint64_t n) const override {
    return static_cast<uint64_t>(static_cast<int64_t>((n + 3) / 4) + offset_);
  }
  uint64_t factor() const override { return 4; }
  uint64_t phase() const override { return 0; }
  bool reset(uint64_t) override { return true; }
  uint64_t delay() const override { return 0; }
  uint64_t output_length_with_flush(uint64_t n) const override { return output_length(n); }
  bool flush(std::span<float>) override { return true; }

 private:
  int64_t offset_;
};

// The job runs the decimator only when the count of values it would give
// for the block is the grid's count of positions.
TEST(LfeDecimate, ADecimatorThatDisagreesWithTheGridFailsItsJob) {
  // Offset 0 is the control: it shows that the fake itself is accepted and that the other two fail
  // because of their count.
  for (const int64_t offset : {0, 1, -1}) {
    SCOPED_TRACE(offset);
    time::Range block{0, 256, 48000};
    v1::audio::BlockFloat input;
    ASSERT_TRUE(input.set_streams({0}));
    ASSERT_TRUE(input.set_range(block));
    PortSet ports(ports_of(104));
    ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&block));
    ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&input));
    lfe::Decimate task;
    task.state = std::make_shared<lfe::Decimate::State>();
    ASSERT_EQ(task.configure({4, {0}}, ports), VIMO_RC_OK);
    auto& decimator = task.state->decimators.at(0);
    // The swap has to come after configure, which creates the decimator entry, and before the job
    // runs. The fake is allocated from the entry's own memory manager.
    decimator.filter = make_managed_unique<MiscountingDecimator>(decimator.manager, offset);
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    ASSERT_EQ(jobs.size(), 1u);
    // Every fourth position of [0, 256) is 0, 4, ..., 252, so the grid has 64 positions.
    ASSERT_EQ(task.block().positions().size(), 64u);
    EXPECT_EQ(jobs.front().execute() == VIMO_RC_OK, offset == 0);
  }
}

}  // namespace v3denc_task_audio_decimate_task_test
}  // namespace vimo::v3denc::v1::task
