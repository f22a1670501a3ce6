#include "v3denc/task/audio/stream_tasks.h"
#include "v3denc/task/testing/test_jobs.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <tuple>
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

// The shifted block is only sized before the assembly writes it: with its
// old samples poisoned before every block, each block holds the inputs'
// samples `shift` later, silence before the stream's start, over blocks
// that start before 0, span two inputs, grow past an input's length and
// end short.
TEST(ShiftTask, EveryBlockHoldsTheShiftedSamplesWhateverItHeld) {
  v1::audio::BlockFloat first = ramp(-512, 512, {0, 3});
  v1::audio::BlockFloat second = ramp(512, 2048, {0, 3});
  first.table[0].samples[0] = -0.0F;  // time -512 keeps its sign
  time::Range range{};
  PortSet ports{ports_of(25)};
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&first));
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&second));
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
  for (const int64_t shift : {0, 100, -37}) {
    SpecAlternative<25> config;
    config.shift = shift;
    config.stream_ixs = {0, 3};
    ShiftFloat task;
    ASSERT_EQ(task.configure(config, ports), VIMO_RC_OK);
    auto* output = static_cast<v1::audio::BlockFloat*>(task.output());
    for (const auto& [start, stop] : std::vector<std::pair<int64_t, int64_t>>{
             {-640, -128}, {-128, 384}, {384, 896}, {896, 1920}, {1920, 1940}, {0, 256}}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << " block " << start);
      for (uint64_t s : output->streams)
        std::fill(output->table[s].samples.begin(), output->table[s].samples.end(), std::nanf(""));
      range = {start, stop, 48000};
      std::vector<async::Job> jobs;
      ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
      const auto& out = task.block();
      EXPECT_EQ(out.range, (time::Range{start + shift, stop + shift, 48000}));
      for (uint64_t s : {0u, 3u}) {
        ASSERT_EQ(out.table[s].samples.size(), static_cast<size_t>(stop - start));
        for (int64_t t = start + shift; t < stop + shift; ++t) {
          const float want = t < -512 ? 0.0F : t == -512 && s == 0 ? -0.0F : static_cast<float>(t + 1000 * s);
          const float got = out.table[s].samples[static_cast<size_t>(t - start - shift)];
          ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << "stream " << s << " time " << t;
        }
      }
    }
  }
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

// A stream's own word length (the wasted low bits a reduction shifted out)
// changes from block to block; each extracted block carries its own.
TEST(ExtractStreamsTask, TakesEachBlocksWordLengths) {
  v1::audio::BlockInt in;
  ASSERT_TRUE(in.set_range({0, 16, 48000}));
  ASSERT_TRUE(in.set_streams({0, 1}));
  in.bit_depth = 24;
  PortSet ports{ports_of(17)};
  ASSERT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&in));
  ExtractStreamsInt task;
  ASSERT_EQ(task.configure({{{0, 1}}}, ports), VIMO_RC_OK);
  for (const auto& [first, second] : std::vector<std::pair<std::optional<int32_t>, std::optional<int32_t>>>{
           {16, std::nullopt}, {std::nullopt, 20}, {12, 8}, {std::nullopt, std::nullopt}}) {
    in.table[0].stream_bit_depth = first;
    in.table[1].stream_bit_depth = second;
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    ASSERT_TRUE(run_jobs(jobs));
    EXPECT_EQ(task.block().bit_depth, 24);
    EXPECT_EQ(task.block().table[0].stream_bit_depth, first);
    EXPECT_EQ(task.block().table[1].stream_bit_depth, second);
    ASSERT_TRUE(in.set_range(in.range.following(16)));
  }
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

// A merge that takes several items' streams straight from the one block
// they are read from (no extraction of each item first) gives what the
// extractions and the merge gave: the same samples, stream list, word
// lengths and fill position, over blocks that move, grow, shrink and end
// short, the output poisoned before each.
TEST(MergeStreamsTask, FromOneBlockAsFromEachItemsExtraction) {
  v1::audio::BlockInt in;
  PortSet one{ports_of(19)}, chain{ports_of(19)};
  std::array<PortSet, 2> extract_ports{PortSet{ports_of(17)}, PortSet{ports_of(17)}};
  std::array<ExtractStreamsInt, 2> extracts;
  ASSERT_TRUE(one.find(DataType::AudioBlockInt32)->bind(&in));
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(extract_ports[i].find(DataType::AudioBlockInt32)->bind(&in));
    ASSERT_TRUE(chain.find(DataType::AudioBlockInt32)->bind(const_cast<BlockOf<int32_t>*>(&extracts[i].block())));
  }
  ASSERT_EQ(extracts[0].configure({{{4, 1}}}, extract_ports[0]), VIMO_RC_OK);
  ASSERT_EQ(extracts[1].configure({{{6}}}, extract_ports[1]), VIMO_RC_OK);
  SpecAlternative<19> config;
  config.stream_ixs = {4, 1, 6};
  MergeStreamsInt direct, merged;
  ASSERT_EQ(direct.configure(config, one), VIMO_RC_OK);
  ASSERT_EQ(merged.configure(config, chain), VIMO_RC_OK);
  auto* poisoned = static_cast<BlockOf<int32_t>*>(direct.output());
  ASSERT_TRUE(in.set_streams({0, 1, 2, 4, 6}));
  in.bit_depth = 24;
  in.table[4].stream_bit_depth = 16;
  for (const auto& [start, stop, end] : std::vector<std::tuple<int64_t, int64_t, int64_t>>{
           {0, 1024, 1024}, {1024, 2048, 2048}, {2048, 4096, 4096}, {4096, 4352, 4352}, {4352, 5376, 4400}}) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(in.set_range({start, stop, 48000}));
    in.set_content_end(end);
    for (uint64_t s : in.streams)
      for (int64_t t = start; t < stop; ++t)
        in.table[s].samples[static_cast<size_t>(t - start)] =
            static_cast<int32_t>((t * 7919 + 131 * s) % 65536 - 32768);
    for (uint64_t s : poisoned->streams)
      std::fill(poisoned->table[s].samples.begin(), poisoned->table[s].samples.end(), 0x55555555);
    std::vector<async::Job> jobs;
    for (size_t i = 0; i < 2; ++i) ASSERT_EQ(extracts[i].append_jobs(jobs, extract_ports[i]), VIMO_RC_OK);
    ASSERT_TRUE(run_jobs(jobs));
    jobs.clear();
    ASSERT_EQ(merged.append_jobs(jobs, chain), VIMO_RC_OK);
    ASSERT_EQ(direct.append_jobs(jobs, one), VIMO_RC_OK);
    ASSERT_TRUE(run_jobs(jobs));
    const auto& a = direct.block();
    const auto& b = merged.block();
    EXPECT_EQ(a.range, b.range);
    EXPECT_EQ(a.streams, b.streams);
    EXPECT_EQ(a.bit_depth, b.bit_depth);
    EXPECT_EQ(a.content_end, b.content_end);
    for (uint64_t s : {1u, 4u, 6u}) {
      EXPECT_EQ(a.stream_property(s), b.stream_property(s)) << s;
      EXPECT_EQ(a.table[s].samples, in.table[s].samples) << s;
      EXPECT_EQ(b.table[s].samples, in.table[s].samples) << s;
    }
    for (uint64_t s : {0u, 2u}) EXPECT_FALSE(s < a.table.size() && a.table[s].active) << s;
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
