#include "v3denc/task/audio/stream_tasks.h"
#include "v3denc/task/testing/test_jobs.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vimo::v3denc::v1::task::audio {
namespace v3denc_task_audio_stream_tasks_test {

v1::audio::BlockFloat ramp(int64_t start, int64_t stop, std::vector<uint64_t> streams, int32_t depth = 24) {
  v1::audio::BlockFloat b;
  EXPECT_TRUE(b.set_range({start, stop, 48000}));
  EXPECT_TRUE(b.set_streams(streams));
  b.bit_depth = depth;
  for (uint64_t s : streams)
    for (int64_t t = start; t < stop; ++t) b.table[s].samples[t - start] = static_cast<float>(t + 1000 * s);
  return b;
}

TEST(ShiftTask, CutsFromEarlierBlocksAndRelabels) {
  v1::audio::BlockFloat first = ramp(0, 512, {0});
  v1::audio::BlockFloat second = ramp(512, 1024, {0});
  time::Range range{256, 768, 48000};
  PortSet ports{ports_of(25)};
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&first));
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&second));
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&range));

  SpecAlternative<25> config;
  config.shift = 100;
  config.stream_ixs = {0};
  config.relabel = true;
  ShiftFloat task;
  ASSERT_EQ(task.configure(config, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(task.block().range, range);  // relabelled
  EXPECT_EQ(task.block().table[0].samples.front(), 356.0F);
  EXPECT_EQ(task.block().table[0].samples.back(), 867.0F);

  // Before the start of the stream the output is silent.
  range = {-256, 256, 48000};
  config.shift = 0;
  config.relabel = false;
  ASSERT_EQ(task.configure(config, ports), VIMO_RC_OK);
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_EQ(task.block().table[0].samples[0], 0.0F);
  EXPECT_EQ(task.block().table[0].samples[256], 0.0F);
  EXPECT_EQ(task.block().table[0].samples[300], 44.0F);

  // Samples beyond every input.
  range = {1000, 1100, 48000};
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);
}

TEST(ExtractStreamsTask, CopiesTheListedStreams) {
  v1::audio::BlockFloat in = ramp(0, 64, {0, 1, 2});
  PortSet ports{ports_of(16)};
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&in));
  ExtractStreamsFloat task;
  ASSERT_EQ(task.configure({{{2}}}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  ASSERT_TRUE(run_jobs(jobs));
  EXPECT_EQ(task.block().streams, std::vector<uint64_t>{2});
  EXPECT_EQ(task.block().table[2].samples, in.table[2].samples);
}

// The outputs are only sized to each new range before the copy writes them
// whole: over ranges that move forward, back, grow and shrink, every block
// holds the input's samples exactly, whatever the block before left.
TEST(ExtractAndMergeStreamsTasks, EveryRangeHoldsTheInputsSamplesOnly) {
  v1::audio::BlockFloat in, other;
  PortSet extract_ports{ports_of(16)}, merge_ports{ports_of(18)};
  ASSERT_TRUE(extract_ports.find(DataType::AudioBlockFloat)->bind(&in));
  ASSERT_TRUE(merge_ports.find(DataType::AudioBlockFloat)->bind(&in));
  ASSERT_TRUE(merge_ports.find(DataType::AudioBlockFloat)->bind(&other));
  ExtractStreamsFloat extract;
  MergeStreamsFloat merge;
  SpecAlternative<18> merge_config;
  merge_config.stream_ixs = {0, 2, 3};
  in = ramp(0, 64, {0, 1, 2});
  other = ramp(0, 64, {3});
  ASSERT_EQ(extract.configure({{{0, 2}}}, extract_ports), VIMO_RC_OK);
  ASSERT_EQ(merge.configure(merge_config, merge_ports), VIMO_RC_OK);
  for (const auto& [start, stop] : std::vector<std::pair<int64_t, int64_t>>{
           {0, 64}, {32, 96}, {16, 80}, {16, 200}, {100, 120}, {-40, 24}, {500, 564}}) {
    in = ramp(start, stop, {0, 1, 2});
    other = ramp(start, stop, {3});
    std::vector<async::Job> jobs;
    ASSERT_EQ(extract.append_jobs(jobs, extract_ports), VIMO_RC_OK);
    ASSERT_EQ(merge.append_jobs(jobs, merge_ports), VIMO_RC_OK);
    ASSERT_TRUE(run_jobs(jobs));
    const time::Range range{start, stop, 48000};
    EXPECT_EQ(extract.block().range, range);
    EXPECT_EQ(merge.block().range, range);
    for (uint64_t s : {0, 2}) EXPECT_EQ(extract.block().table[s].samples, in.table[s].samples) << start << " " << s;
    for (uint64_t s : {0, 2}) EXPECT_EQ(merge.block().table[s].samples, in.table[s].samples) << start << " " << s;
    EXPECT_EQ(merge.block().table[3].samples, other.table[3].samples) << start;
  }
}

struct MergeFixture {
  v1::audio::BlockFloat a = ramp(0, 32, {0, 1});
  v1::audio::BlockFloat b = ramp(0, 32, {2});
  PortSet ports{ports_of(18)};
  MergeStreamsFloat task;
  MergeFixture() {
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&a));
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&b));
  }
  bool merge(std::vector<uint64_t> streams) {
    SpecAlternative<18> config;
    config.stream_ixs = std::move(streams);
    if (task.configure(config, ports) != VIMO_RC_OK) return false;
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK) return false;
    return run_jobs(jobs);
  }
};

TEST(MergeStreamsTask, GathersStreams) {
  MergeFixture f;
  ASSERT_TRUE(f.merge({2, 0}));
  EXPECT_EQ(f.task.block().streams, (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(f.task.block().table[2].samples, f.b.table[2].samples);
  EXPECT_EQ(f.task.block().table[0].samples, f.a.table[0].samples);
  EXPECT_FALSE(f.task.block().content_end.has_value());
}

TEST(MergeStreamsTask, Refusals) {
  {
    MergeFixture f;
    EXPECT_FALSE(f.merge({5}));  // carried by no input
  }
  {
    MergeFixture f;
    EXPECT_FALSE(f.merge({1, 1}));  // asked twice
  }
  {
    MergeFixture f;
    EXPECT_TRUE(f.b.set_streams({1, 2}));  // stream 1 in both inputs
    EXPECT_FALSE(f.merge({1}));
  }
  {
    MergeFixture f;
    f.b.bit_depth = 16;  // unequal bit depths
    EXPECT_FALSE(f.merge({0}));
  }
  {
    MergeFixture f;
    f.b.content_end = 20;
    ASSERT_TRUE(f.merge({}));                             // nothing requested: readiness only
    EXPECT_EQ(f.task.block().content_end, std::nullopt);  // input a is complete
  }
}

// Streams whose wasted low bits a bit-depth reduction shifted out carry
// their own word length through the merge, block after block: merged at the
// block's 24 bits, 16-bit material was coded 48 dB too quiet.
TEST(MergeStreamsTask, KeepsEachStreamsOwnBitDepth) {
  v1::audio::BlockInt a;
  v1::audio::BlockInt b;
  for (auto* block : {&a, &b}) {
    ASSERT_TRUE(block->set_range({0, 8, 48000}));
    block->bit_depth = 24;
  }
  ASSERT_TRUE(a.set_streams({0, 1}));
  ASSERT_TRUE(b.set_streams({2}));
  a.table[0].stream_bit_depth = 16;
  b.table[2].stream_bit_depth = 20;
  PortSet ports{ports_of(19)};
  ASSERT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&a));
  ASSERT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&b));
  MergeStreamsInt task;
  SpecAlternative<19> config;
  config.stream_ixs = {0, 1, 2};
  ASSERT_EQ(task.configure(config, ports), VIMO_RC_OK);
  const auto merge = [&] {
    std::vector<async::Job> jobs;
    return task.append_jobs(jobs, ports) == VIMO_RC_OK && run_jobs(jobs);
  };
  ASSERT_TRUE(merge());
  EXPECT_EQ(task.block().stream_property(0), 16);
  EXPECT_EQ(task.block().stream_property(1), 24);
  EXPECT_EQ(task.block().stream_property(2), 20);

  // The next block's reduction found no wasted bits in stream 0.
  a.table[0].stream_bit_depth.reset();
  ASSERT_TRUE(merge());
  EXPECT_EQ(task.block().stream_property(0), 24);
  EXPECT_EQ(task.block().stream_property(2), 20);

  // A stream claiming more bits than its block holds is refused.
  b.table[2].stream_bit_depth = 25;
  EXPECT_FALSE(merge());
}

}  // namespace v3denc_task_audio_stream_tasks_test
}  // namespace vimo::v3denc::v1::task::audio
