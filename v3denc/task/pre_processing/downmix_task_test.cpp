/*
 * Exercises the downmix from its sample arithmetic up to whole blocks. The fixture owns the input
 * block, the updates and the task, and its block() plays one round: it appends the job and
 * executes it on the spot. Tests call configure() themselves, since some first alter the spec or
 * drop the state.
 */
#include "v3denc/task/pre_processing/downmix_task.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "v3denc/task/port_table.h"
#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::zu::pre_processing {
namespace v3denc_task_pre_processing_downmix_task_test {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(PreProcessingDownmix, MixingTruncatesAndSaturates) {
  struct Case {
    int32_t out;
    int32_t in;
    int64_t gain;
    int32_t expected;
  };
  // Gains are Q23: 0x800000 is 1.0, 0x400000 is 0.5 and 0x1000000 is 2.0. The last row's product
  // is near 2^94, which would overflow 64-bit arithmetic.
  for (const Case& c : std::vector<Case>{
           {0, -3, 0x800000, -3},          // unity copies
           {0, -3, 0x400000, -1},          // -1.5 truncated toward zero
           {0, 3, 0x400000, 1},            //
           {10, 7, 0x800000, 17},          // sums
           {kMax - 1, 5, 0x800000, kMax},  // saturates instead of wrapping
           {kMin + 1, -5, 0x800000, kMin},
           {0, kMin, 0x1000000, kMin},  // twice the most negative sample
           {0, kMax, std::numeric_limits<int64_t>::max(), kMax},
       }) {
    int32_t out = c.out;
    mix_into(&out, &c.in, 1, c.gain);
    EXPECT_EQ(out, c.expected) << c.out << " " << c.in << " " << c.gain;
  }
}

v1::audio::BlockInt int_block(const std::vector<uint64_t>& streams, uint64_t n) {
  v1::audio::BlockInt b;
  EXPECT_TRUE(b.set_range({0, static_cast<int64_t>(n), 48000}));
  EXPECT_TRUE(b.set_streams(streams));
  b.bit_depth = 24;
  // Sample i of stream s is (s + 1) * 1000 + i, for example 2003 for sample 3 of stream 1, so in
  // short blocks a swapped stream or shifted sample shows up in the result.
  for (const uint64_t s : streams)
    for (uint64_t i = 0; i < n; ++i) b.table[s].samples[i] = static_cast<int32_t>((s + 1) * 1000 + i);
  return b;
}

// A 3.0 bed (L, R, C on streams 0..2) folded into L and R (streams 10, 11).
struct Fixture {
  v1::audio::BlockInt input = int_block({0, 1, 2}, 8);
  v1::vpm::UpdateBlock updates;
  SpecAlternative<66> spec;
  Downmix task;
  // The ports keep the addresses of input and updates, so a fixture must stay where it was built.
  PortSet ports{ports_of(66)};

  Fixture() {
    EXPECT_EQ(updates.reset(memory::Manager::heap()), VIMO_RC_OK);
    spec.bed = testing::bed_and_objects(3, 0);
    spec.input_layout = {{0, VIMO_CHANNEL_ID_LEFT}, {1, VIMO_CHANNEL_ID_RIGHT}, {2, VIMO_CHANNEL_ID_CENTER}};
    spec.output_layout = {{10, VIMO_CHANNEL_ID_LEFT}, {11, VIMO_CHANNEL_ID_RIGHT}};
    spec.bed_id = 7;
    task.state = std::make_shared<Downmix::State>();
    EXPECT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&input));
    EXPECT_TRUE(ports.find(DataType::VpmUpdates)->bind(&updates));
  }
  // False covers both a refused append and a failed job; only the job leaves a text in
  // task.failure().
  bool block() {
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK || jobs.size() != 1) return false;
    EXPECT_STREQ(jobs[0].name, "task.zu.pre_processing.Downmix");
    return jobs[0].execute() == VIMO_RC_OK;
  }
};

TEST(PreProcessingDownmix, MixesTheBedIntoTheTargetStreams) {
  Fixture f;
  ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  // Without updates the mix comes from the bed as configured.
  ASSERT_TRUE(f.block()) << f.task.failure();
  // The expected mix comes from the same bed and the same mask (left and right give 0x3), so the
  // comparison checks routing and summing rather than the gain values themselves.
  const auto mix =
      ::vimo::zu::ChannelMix::create(f.spec.bed.channel_bed(0), 0, 0x3, std::nullopt, memory::Manager::heap());
  ASSERT_TRUE(mix);
  std::vector<int32_t> l(8, 0), r(8, 0);
  for (const auto& e : mix->entries)
    mix_into(e.target_channel == VIMO_CHANNEL_ID_LEFT ? l.data() : r.data(),
             f.input.table[e.source_stream].samples.data(), 8, e.gain);
  EXPECT_EQ(f.task.value().table[10].samples, l);
  EXPECT_EQ(f.task.value().table[11].samples, r);
  EXPECT_NE(l, f.input.table[0].samples);  // C is folded in
  EXPECT_EQ(f.task.value().bit_depth, 24);

  // The next block (overlapping range) holds its own mix only.
  ASSERT_TRUE(f.block());
  // Both blocks use the same input and range; without clearing, the second would add onto the
  // first and give twice l.
  EXPECT_EQ(f.task.value().table[10].samples, l);
}

TEST(PreProcessingDownmix, UpdatesAndFailures) {
  // This update names a channel and sets no downmix for it. That is enough to fail, because the
  // channel is looked up before its downmix is examined.
  vimo_vpm_v1_ChannelUpdate_t unknown{};
  unknown.id = VIMO_CHANNEL_ID_LEFT_SURROUND;
  vimo_vpm_v1_BedUpdate_t bed{7, 0, {}, {1, &unknown}};
  vimo_vpm_v1_Update_t update{};
  update.beds = {1, &bed};
  {
    // An update for another bed leaves the mix alone; for this bed a channel
    // it does not have fails the block.
    Fixture f;
    ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
    bed.reference = 8;
    ASSERT_EQ(f.updates.append(update), VIMO_RC_OK);
    EXPECT_TRUE(f.block());
    // 7 is the bed_id set in the fixture, so this update is no longer skipped. The left surround
    // channel has id 4, the number the failure text must name, and is not part of the 3.0 bed.
    bed.reference = 7;
    ASSERT_EQ(f.updates.append(update), VIMO_RC_OK);
    EXPECT_FALSE(f.block());
    EXPECT_NE(f.task.failure().find("channel 4"), std::string::npos);
  }
  {
    // A source stream of the mix missing from the block.
    Fixture f;
    f.spec.output_layout = {{10, VIMO_CHANNEL_ID_LEFT}, {11, VIMO_CHANNEL_ID_RIGHT}, {12, VIMO_CHANNEL_ID_LFE}};
    ASSERT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
    // configure() only needs the input to be bound; which streams it carries matters once the job
    // reads them. The block therefore fails at stream 2, the center, which the mix still uses.
    ASSERT_TRUE(f.input.set_streams({0, 1}));
    EXPECT_FALSE(f.block());
    EXPECT_NE(f.task.failure().find("source stream 2"), std::string::npos);
  }
  {
    Fixture f;
    // Both inputs are bound, so the absent state alone makes configure() fail.
    f.task.state.reset();
    EXPECT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_ERROR);
  }
}

}  // namespace v3denc_task_pre_processing_downmix_task_test
}  // namespace vimo::v3denc::v1::task::zu::pre_processing
