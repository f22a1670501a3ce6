// Conversions, scaling and shifting through 64-bit integer blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "v3denc/task/audio/audio_tasks.h"
#include "v3denc/task/audio/stream_tasks.h"
#include "v3denc/task/testing/test_jobs.h"

namespace vimo::v3denc::v1::task::audio {
namespace v3denc_task_audio_int64_tasks_test {

// One-stream block whose range is exactly as long as its samples, so three samples from start 8
// cover [8, 11). The checks are EXPECT because ASSERT cannot return from a function that yields a
// value.
template <class B>
B block_of(int32_t bit_depth, std::vector<typename B::value_type> samples, int64_t start = 0) {
  B b;
  EXPECT_TRUE(b.set_range({start, start + static_cast<int64_t>(samples.size()), 48000}));
  EXPECT_TRUE(b.set_streams({0}));
  b.table[0].samples = samples;
  b.bit_depth = bit_depth;
  return b;
}

// Binds `in`, configures stream 0 and runs the jobs; the output block.
template <class Task, class In>
const auto& convert(Task& task, In& in) {
  // The port set and the job list end with this call, so the jobs must run before it returns. The
  // result refers to the task's own block: the task has to outlive it.
  PortSet ports(ports_of(Task::kIndex));
  EXPECT_TRUE(ports.find(kBlockType<typename In::value_type>)->bind(&in));
  EXPECT_EQ(task.configure({{{0}}}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_EQ(jobs.size(), 1U);
  EXPECT_TRUE(run_jobs(jobs));
  return task.block();
}

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

TEST(ConvertTask, FloatToInt64TruncatesWithoutClampingAndSaturates) {
  const float nan = std::nanf("");
  // At 24 bits the scale is 2^23. The third value becomes -0.7 and truncates to 0; 2000.0F lands
  // far above 32 bits and is kept, since full scale is no limit here. 2e12 times 2^23 is about
  // 1.7e19, beyond 2^63, so only those two saturate.
  auto in = block_of<v1::audio::BlockFloat>(24, {1.0F, -1.0F, -0.7F / 8388608.0F, 2000.0F, 2e12F, -2e12F, nan});
  ConvertFloatToInt64 task;
  const auto& out = convert(task, in);
  EXPECT_EQ(out.table[0].samples,
            (std::vector<int64_t>{8388608, -8388608, 0, int64_t{2000} * 8388608, kI64Max, kI64Min, 0}));
  EXPECT_EQ(out.bit_depth, 24);
  EXPECT_EQ(out.range, in.range);
}

TEST(ConvertTask, Int64ToFloatScalesByTheBitDepth) {
  // 16 bits divide by 2^15, so 2^40 gives 2^25. Powers of two stay exact in a float, which is why
  // the results can be compared for equality.
  auto in = block_of<v1::audio::BlockInt64>(16, {32768, -32768, 1, int64_t{1} << 40});
  ConvertInt64ToFloat task;
  const auto& out = convert(task, in);
  EXPECT_EQ(out.table[0].samples, (std::vector<float>{1.0F, -1.0F, 0x1p-15F, 0x1p25F}));
  EXPECT_EQ(out.bit_depth, 16);
}

TEST(ConvertTask, BetweenIntegerWidths) {
  // Narrowing keeps the low 32 bits.
  auto wide = block_of<v1::audio::BlockInt64>(
      24, {(int64_t{1} << 32) + 5, -1, int64_t{0x80000000}, int64_t{0x7fffffff}, -(int64_t{1} << 32) - 3});
  // The low word of -(2^32) - 3 is 0xFFFFFFFD, read back as -3, and 0x80000000 turns negative.
  ConvertInt64ToInt narrow;
  EXPECT_EQ(convert(narrow, wide).table[0].samples,
            (std::vector<int32_t>{5, -1, std::numeric_limits<int32_t>::min(), 0x7fffffff, -3}));
  // Widening extends the sign.
  auto in = block_of<v1::audio::BlockInt>(24, {-5, std::numeric_limits<int32_t>::min(), 0x7fffffff, 0});
  ConvertIntToInt64 widen;
  EXPECT_EQ(convert(widen, in).table[0].samples, (std::vector<int64_t>{-5, -2147483648LL, 0x7fffffff, 0}));
}

TEST(ConvertTask, Int64InputRefusesBadDepths) {
  for (int32_t depth : {0, 25}) {
    auto in = block_of<v1::audio::BlockInt64>(depth, {1});
    PortSet ports(ports_of(11));
    ASSERT_TRUE(ports.find(DataType::AudioBlockInt64)->bind(&in));
    ConvertInt64ToFloat task;
    // The depth belongs to the block, not to the config, so configure still succeeds; the refusal
    // comes from append_jobs, which must leave the job list empty.
    ASSERT_EQ(task.configure({{{0}}}, ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR) << depth;
    EXPECT_TRUE(jobs.empty());
  }
}

TEST(ScaleTask, Int64TruncatesTheSinglePrecisionProduct) {
  // Halving -3 gives -1.5, which truncates to -1 where flooring would give -2.
  auto in = block_of<v1::audio::BlockInt64>(24, {-3, 3, int64_t{1} << 40, 16777217});
  PortSet ports(ports_of(23));
  ASSERT_TRUE(ports.find(DataType::AudioBlockInt64)->bind(&in));
  ScaleInt64 task;
  SpecAlternative<23> config;
  config.gain = 0.5F;
  config.stream_ixs = {0};
  ASSERT_EQ(task.configure(config, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_STREQ(jobs[0].name, "task.audio.Scale");
  ASSERT_TRUE(run_jobs(jobs));
  // 16777217 is not a float: the product is that of 16777216.
  EXPECT_EQ(task.block().table[0].samples, (std::vector<int64_t>{-1, 1, int64_t{1} << 39, 8388608}));
}

TEST(ShiftTask, Int64CutsAcrossTwoBlocks) {
  // Above 32 bits, and with the offsets too fine for a float, so a detour through either type
  // would change the values.
  constexpr int64_t kBig = int64_t{1} << 36;
  std::vector<int64_t> a(8), b(8);
  // Each sample is kBig plus its position on the time line, so an output value tells where it was
  // read.
  for (int64_t i = 0; i < 8; ++i) {
    a[i] = kBig + i;
    b[i] = kBig + 8 + i;
  }
  auto first = block_of<v1::audio::BlockInt64>(24, a, 0);
  auto second = block_of<v1::audio::BlockInt64>(24, b, 8);
  time::Range range{0, 8, 48000};
  PortSet ports{ports_of(26)};
  ASSERT_TRUE(ports.find(DataType::AudioBlockInt64)->bind(&first));
  // A second block on the same port: it starts at 8, where the first one ends.
  ASSERT_TRUE(ports.find(DataType::AudioBlockInt64)->bind(&second));
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
  SpecAlternative<26> config;
  config.shift = 5;
  config.stream_ixs = {0};
  ShiftInt64 task;
  ASSERT_EQ(task.configure(config, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  // The shift leaves no job behind: the samples are already in place when append_jobs returns, so
  // they are checked without running anything.
  EXPECT_TRUE(jobs.empty());
  // Shift 5 moves [0, 8) to [5, 13): positions 5 to 7 come from the first block, 8 to 12 from the
  // second.
  EXPECT_EQ(task.block().range, (time::Range{5, 13, 48000}));
  ASSERT_EQ(task.block().table[0].samples.size(), 8U);
  for (int64_t i = 0; i < 8; ++i) EXPECT_EQ(task.block().table[0].samples[i], kBig + 5 + i) << i;

  range = {16, 24, 48000};  // beyond every input
  // Without a shift the wanted range stays [16, 24), while the inputs end at 16.
  config.shift = 0;
  ASSERT_EQ(task.configure(config, ports), VIMO_RC_OK);
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_audio_int64_tasks_test
}  // namespace vimo::v3denc::v1::task::audio
