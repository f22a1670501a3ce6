#include "v3denc/task/audio/level_tasks.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/bit_depth.h"
#include "v3denc/task/testing/test_jobs.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace vimo::v3denc::v1::task {
namespace v3denc_task_audio_level_tasks_test {

TEST(ShiftWordLength, RoundsTowardZeroAndWrapsWhenRaising) {
  std::vector<int32_t> down{-1, -256, 65535, 256, -257};
  ASSERT_TRUE(shift_word_length(down, 24, 16));
  EXPECT_EQ(down, (std::vector<int32_t>{0, -1, 255, 1, -1}));

  std::vector<int32_t> up{-1, 3, 0x40000000};
  ASSERT_TRUE(shift_word_length(up, 16, 18));
  EXPECT_EQ(up, (std::vector<int32_t>{-4, 12, 0}));  // the top bits wrap away

  std::vector<int32_t> same{7};
  EXPECT_FALSE(shift_word_length(same, 33, 16));
  EXPECT_FALSE(shift_word_length(same, 16, 33));
  EXPECT_EQ(same[0], 7);
}

// Every shift down, 1 to 32 bits, against division rounded toward zero in 64
// bits, on the values where the rounding and the range's ends lie.
TEST(ShiftWordLength, ShortensEveryWidthAsDivisionTowardZero) {
  const std::vector<int32_t> values{
      0,    1,     -1,     2,       -2,       255,       -255,      256,           -256,         257,
      -257, 65535, -65536, 8388607, -8388608, INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1};
  for (uint32_t shift = 1; shift <= 32; ++shift) {
    SCOPED_TRACE(shift);
    std::vector<int32_t> samples = values;
    ASSERT_TRUE(shift_word_length(samples, 32, 32 - shift));
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(samples[i], static_cast<int32_t>(int64_t{values[i]} / (int64_t{1} << shift))) << values[i];
  }
}

// The wasted low bits are those no sample uses, wherever in the block the one
// sample that uses the lowest lies (the search goes in runs and stops early).
TEST(EffectiveBitDepth, TheSampleThatUsesALowBitCountsWhereverItLies) {
  using ::vimo::zu::encoder::model::waveform_coding::details::autoregressive::effective_bit_depth;
  for (const size_t length : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{200}, size_t{1024}}) {
    for (const size_t at : {size_t{0}, size_t{62}, size_t{63}, size_t{64}, size_t{127}, size_t{128}, length - 1}) {
      if (at >= length) continue;
      SCOPED_TRACE(testing::Message() << length << " " << at);
      std::vector<int32_t> samples(length, -512);  // 15 significant bits of 24: coded at 16
      EXPECT_EQ(effective_bit_depth(samples.data(), length, 24, 24), 16u);
      samples[at] = 3 << 3;  // 21 significant bits
      EXPECT_EQ(effective_bit_depth(samples.data(), length, 24, 24), 21u);
      samples[at] = -1;  // every bit
      EXPECT_EQ(effective_bit_depth(samples.data(), length, 24, 24), 24u);
    }
  }
  const std::vector<int32_t> silence(300, 0);
  EXPECT_EQ(effective_bit_depth(silence.data(), silence.size(), 24, 24), 24u);
  EXPECT_EQ(effective_bit_depth(silence.data(), 0, 24, 24), 24u);
}

struct ReduceFixture {
  v1::audio::BlockInt in;
  bit_depth::Reduce task;
  PortSet ports{ports_of(28)};
  std::vector<async::Job> jobs;

  explicit ReduceFixture(int32_t block_bits) {
    EXPECT_TRUE(in.set_range({0, 4, 48000}));
    EXPECT_TRUE(in.set_streams({0, 2}));
    in.table[0].samples = {-1, -256, 65535, 512};
    in.table[2].samples = {1, 2, 3, 4};
    in.bit_depth = block_bits;
    EXPECT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&in));
  }
  vimo_ReturnCode_t configure(std::vector<uint64_t> ixs, std::vector<std::optional<uint32_t>> depths) {
    SpecAlternative<28> c;
    c.stream_ixs = std::move(ixs);
    c.bit_depths = std::move(depths);
    return task.configure(c, ports);
  }
  bool block() {
    jobs.clear();
    return task.append_jobs(jobs, ports) == VIMO_RC_OK && run_jobs(jobs);
  }
};

TEST(BitDepthReduce, ShiftsListedStreamsAndRecordsTheirWordLength) {
  ReduceFixture f(24);
  ASSERT_EQ(f.configure({0, 2}, {16, std::nullopt}), VIMO_RC_OK);
  ASSERT_TRUE(f.block());
  EXPECT_EQ(f.jobs.size(), 2U);  // one per stream, in list order
  const auto& out = f.task.block();
  EXPECT_EQ(out.table[0].samples, (std::vector<int32_t>{0, -1, 255, 2}));
  EXPECT_EQ(out.stream_property(0), 16);
  EXPECT_EQ(out.table[2].samples, (std::vector<int32_t>{1, 2, 3, 4}));  // no target: copied as is
  EXPECT_EQ(out.stream_property(2), 24);
  EXPECT_EQ(f.in.table[0].samples[1], -256);  // the input is untouched

  // A stream already at 20 bits goes from 20 to 16.
  f.in.table[0].stream_bit_depth = 20;
  ASSERT_TRUE(f.block());
  EXPECT_EQ(f.task.block().table[0].samples, (std::vector<int32_t>{0, -16, 4095, 32}));
}

// Streams without a target lose the low bits every sample of the block has
// zero, but never below 16 bits; silence and full-width streams stay as
// they are.
TEST(BitDepthReduce, FindsTheWastedLowBitsOfStreamsWithoutATarget) {
  struct Case {
    std::vector<int32_t> samples;
    std::vector<int32_t> expected;
    int32_t depth;
  } cases[] = {
      {{-256, 512, 65280, 0}, {-1, 2, 255, 0}, 16},    // 16-bit material in 24 bits
      {{-4096, 8192, 4096, 0}, {-16, 32, 16, 0}, 16},  // 12-bit material: coded at 16
      {{-16, 32, 48, 16}, {-1, 2, 3, 1}, 20},          // 20 significant bits
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 24},                // silence keeps the width
      {{1, -256, 512, 3}, {1, -256, 512, 3}, 24},      // every bit used
  };
  for (const Case& c : cases) {
    ReduceFixture f(24);
    f.in.table[2].samples = c.samples;
    SpecAlternative<28> config;
    config.stream_ixs = {0, 2};
    config.bit_depths = {16, std::nullopt};
    config.find_wasted_bits = true;
    ASSERT_EQ(f.task.configure(config, f.ports), VIMO_RC_OK);
    ASSERT_TRUE(f.block());
    EXPECT_EQ(f.jobs.size(), 2U);
    EXPECT_EQ(f.task.block().table[2].samples, c.expected);
    EXPECT_EQ(f.task.block().stream_property(2), c.depth);
    EXPECT_EQ(f.task.block().stream_property(0), 16);
  }
}

// Taking the unchanged streams gives what the copy gives, block after block,
// with the input written anew before each (as its producer does): a stream
// with no target, one whose search finds no wasted bits, one at its own
// target (moved, then shifted in place: no change) are the input's very
// buffers; a shortened stream is written as before and leaves the input
// as it was.
TEST(BitDepthReduce, TakingTheUnchangedStreamsGivesTheCopysOutput) {
  for (const bool search : {false, true}) {
    SCOPED_TRACE(search);
    ReduceFixture copying(24), taking(24);
    for (ReduceFixture* f : {&copying, &taking}) {
      ASSERT_TRUE(f->in.set_streams({0, 1, 2, 3}));
      SpecAlternative<28> config;
      config.stream_ixs = {0, 1, 2, 3};
      config.bit_depths = {16, std::nullopt, 24, std::nullopt};
      config.find_wasted_bits = search;
      config.take_unchanged = f == &taking;
      ASSERT_EQ(f->task.configure(config, f->ports), VIMO_RC_OK);
    }
    for (int64_t block = 0; block < 3; ++block) {
      SCOPED_TRACE(block);
      for (ReduceFixture* f : {&copying, &taking}) {
        ASSERT_TRUE(f->in.set_range({block * 4, block * 4 + 4, 48000}));
        const auto k = static_cast<int32_t>(block);
        f->in.table[0].samples = {-256 * k, 512, 65535, 3};
        f->in.table[1].samples = {1 + k, -2, 3, 4};
        f->in.table[2].samples = {5, 6 - k, 7, 8};
        f->in.table[3].samples = {-256, 512 * k, 256, 0};  // 16-bit material when searched
      }
      const auto before = taking.in;
      const int32_t* no_target = taking.in.table[1].samples.data();
      ASSERT_TRUE(copying.block());
      ASSERT_TRUE(taking.block());
      const auto& a = copying.task.block();
      const auto& b = taking.task.block();
      EXPECT_EQ(b.table[1].samples.data(), no_target);
      for (uint64_t s = 0; s < 4; ++s) {
        EXPECT_EQ(a.table[s].samples, b.table[s].samples) << s;
        EXPECT_EQ(a.stream_property(s), b.stream_property(s)) << s;
      }
      EXPECT_EQ(taking.in.table[0].samples, before.table[0].samples);
      if (search) EXPECT_EQ(taking.in.table[3].samples, before.table[3].samples);
    }
  }
}

// A 32-bit stream taken to no bits at all is moved from the input, then
// zeroed where it now lies: in the output.
TEST(BitDepthReduce, TakingAStreamShortenedByAllOfItsBitsZeroesTheOutput) {
  ReduceFixture f(32);
  SpecAlternative<28> config;
  config.stream_ixs = {0, 2};
  config.bit_depths = {0, std::nullopt};
  config.take_unchanged = true;
  ASSERT_EQ(f.task.configure(config, f.ports), VIMO_RC_OK);
  ASSERT_TRUE(f.block());
  EXPECT_EQ(f.task.block().table[0].samples, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(f.task.block().table[2].samples, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(BitDepthReduce, Refusals) {
  {
    ReduceFixture f(24);
    EXPECT_EQ(f.configure({}, {}), VIMO_RC_ERROR);
    EXPECT_EQ(f.configure({0, 2}, {16}), VIMO_RC_ERROR);
  }
  {
    ReduceFixture f(16);  // never raised
    ASSERT_EQ(f.configure({0}, {24}), VIMO_RC_OK);
    EXPECT_FALSE(f.block());
  }
  {
    ReduceFixture f(0);  // no word length on the input
    ASSERT_EQ(f.configure({0}, {16}), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    EXPECT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_ERROR);
  }
  {
    ReduceFixture f(24);  // a stream missing from the input
    ASSERT_EQ(f.configure({1}, {16}), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    EXPECT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_ERROR);
  }
}

struct RmsFixture {
  v1::audio::BlockFloat in;
  TimeSubblocks subblocks;
  audio::RMS task;
  PortSet ports{ports_of(105)};
  std::vector<async::Job> jobs;

  RmsFixture() {
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&in));
    EXPECT_TRUE(ports.find(DataType::TimeSubblocks)->bind(&subblocks));
  }
  // Two streams 0 and 3, constant per subblock; subblocks of 4 samples.
  void fill(std::vector<float> s0, std::vector<float> s3) {
    const auto n = static_cast<int64_t>(s0.size() * 4);
    EXPECT_TRUE(in.set_range({0, n, 48000}));
    EXPECT_TRUE(in.set_streams({0, 3}));
    subblocks.reset(in.range);
    for (size_t i = 0; i < s0.size(); ++i) {
      EXPECT_TRUE(subblocks.append(4));
      for (int k = 0; k < 4; ++k) {
        in.table[0].samples[i * 4 + k] = (k % 2 == 0 ? 1.0F : -1.0F) * s0[i];
        in.table[3].samples[i * 4 + k] = s3[i];
      }
    }
  }
  bool block() {
    jobs.clear();
    return task.append_jobs(jobs, ports) == VIMO_RC_OK && run_jobs(jobs);
  }
};

TEST(AudioRms, LevelsFlooredAtATenthOfThePeakAndPeaksKeptAcrossBlocks) {
  RmsFixture f;
  SpecAlternative<105> c;
  c.stream_ixs = {3, 0};
  ASSERT_EQ(f.task.configure(c, f.ports), VIMO_RC_OK);
  EXPECT_EQ(f.task.value().rms.size(), 4U);

  f.fill({0.5F, 0.01F}, {-0.25F, 0.2F});
  ASSERT_TRUE(f.block());
  const auto& v = f.task.value();
  EXPECT_FLOAT_EQ(v.rms[0][0], 0.5F);
  EXPECT_FLOAT_EQ(v.rms[3][0], 0.25F);
  EXPECT_FLOAT_EQ(v.rms[0][1], 0.01F);
  EXPECT_FLOAT_EQ(v.floored_rms[0][1], 0.02F);  // raised to a tenth of 0.2
  EXPECT_FLOAT_EQ(v.floored_rms[3][1], 0.2F);
  EXPECT_EQ(v.subblock_max, (std::vector<float>{0.5F, 0.2F}));

  // A quiet block: the peaks of the loud one stay.
  f.fill({0.1F, 0.1F}, {0.0F, 0.0F});
  ASSERT_TRUE(f.block());
  EXPECT_FLOAT_EQ(v.rms[0][0], 0.1F);
  EXPECT_EQ(v.subblock_max, (std::vector<float>{0.5F, 0.2F}));
  EXPECT_FLOAT_EQ(v.floored_rms[0][0], 0.1F);
  EXPECT_FLOAT_EQ(v.floored_rms[3][0], 0.05F);
}

TEST(AudioRms, Refusals) {
  RmsFixture f;
  SpecAlternative<105> c;
  EXPECT_EQ(f.task.configure(c, f.ports), VIMO_RC_ERROR);  // no streams
  c.stream_ixs = {0, 5};
  ASSERT_EQ(f.task.configure(c, f.ports), VIMO_RC_OK);
  f.fill({0.5F}, {0.5F});
  EXPECT_FALSE(f.block());  // stream 5 is not in the input

  audio::RMS unbound;
  PortSet empty{ports_of(105)};
  c.stream_ixs = {0};
  EXPECT_EQ(unbound.configure(c, empty), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_audio_level_tasks_test
}  // namespace vimo::v3denc::v1::task
