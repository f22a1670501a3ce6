/*
 * Runs the gain task on small hand-built blocks, in float and integer form, and checks the samples
 * written or the refusal. Zu builds the codec configuration, block_of() the input, and Bound
 * connects both to a configured task. Each call of Bound::block() processes one block with the
 * same task and state, which is how a gain change between blocks is exercised.
 */
#include "v3denc/task/gains/gains_apply_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comp/zu/schema/managed_config.h"
#include "v3denc/task/testing/test_jobs.h"

namespace vimo::v3denc::v1::task::zu::gains {
namespace v3denc_task_gains_gains_apply_task_test {

using spec::zu::gains::BedChannel;

// A codec configuration with a channel bed, an ambisonics bed and one object
// group of one object; the records point into the fixture's own arrays.
struct Zu {
  vimo_zu_schema_Channel_t channel{};
  vimo_zu_schema_Bed_t beds[2]{};
  // Backing storage for object.gains, refilled by set_object_gains().
  std::vector<vimo_zu_schema_ExtGain_t> gains;
  vimo_zu_schema_Object_t object{};
  vimo_zu_schema_ObjectGroup_t group{};
  vimo_zu_schema_Config_t config{};

  // The records hold pointers to members of this object, so a copy would still point into the
  // original.
  Zu(int32_t channel_cb, std::vector<int32_t> object_cb, uint8_t nr_subblocks) {
    channel.gain = {0, channel_cb};
    beds[0].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    beds[0].config.channels.channels = {1, &channel};
    beds[1].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    set_object_gains(object_cb);
    group.objects = {1, &object};
    config.header.nr_subblocks = nr_subblocks;
    config.data.beds = {2, beds};
    config.data.object_groups = {1, &group};
  }
  void set_object_gains(const std::vector<int32_t>& cb) {
    gains.clear();
    for (int32_t v : cb) gains.push_back({{0, v}, 0});
    // Count and pointer are set again after each refill, since growing the vector can move its
    // storage.
    object.gains = {gains.size(), gains.data()};
  }
};

// Gives every listed stream the same samples, so differences in the output come from the gains
// alone.
template <class B>
B block_of(std::vector<uint64_t> streams, std::vector<typename B::value_type> samples) {
  B b;
  EXPECT_TRUE(b.set_range({0, static_cast<int64_t>(samples.size()), 48000}));
  EXPECT_TRUE(b.set_streams(streams));
  for (uint64_t s : streams) b.table[s].samples = samples;
  b.bit_depth = 24;
  return b;
}

template <class T>
struct Bound {
  T task;
  PortSet ports{ports_of(T::kIndex)};
  // The configuration port carries a managed configuration; this one's
  // arrays are the fixture's.
  ::vimo::zu::schema::ManagedConfig managed;
  Bound(typename T::Block& in, vimo_zu_schema_Config_t& zu, const typename T::Config& config) {
    // The state has to exist before configure(), which refuses to run without it.
    task.state = std::make_shared<typename T::State>();
    // A shallow copy: the beds and object groups still point into the fixture, so a later
    // set_object_gains() is seen by the task without binding again. Fields held by value, such as
    // nr_subblocks, are fixed here.
    managed.config = zu;
    EXPECT_TRUE(ports.find(audio::kBlockType<typename T::Block::value_type>)->bind(&in));
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&managed));
    EXPECT_EQ(task.configure(config, ports), VIMO_RC_OK);
  }
  // The caller owns the job list so that it can inspect the jobs afterwards; clearing it keeps the
  // previous block's jobs from running again.
  bool block(std::vector<async::Job>& jobs) {
    jobs.clear();
    return task.append_jobs(jobs, ports) == VIMO_RC_OK && run_jobs(jobs);
  }
};

TEST(GainsApply, ConstantGainIsLimitedOnAttenuationOnlyStreams) {
  Zu zu(60, {}, 0);  // 60 cB: a factor of about 2
  auto in = block_of<v1::audio::BlockInt>({0, 1}, {100, -100, 3});
  SpecAlternative<47> config;
  config.stream_ixs = {0, 1};
  // Both streams use the same bed channel, so only this list makes them differ: stream 0 is capped
  // at 1 and comes out unchanged.
  config.attenuation_only_stream_ixs = {0};
  config.stream_ix__bed_channel = {{0, {0, 0}}, {1, {0, 0}}};
  Bound<ApplyInt> t(in, zu.config, config);
  std::vector<async::Job> jobs;
  ASSERT_TRUE(t.block(jobs));
  ASSERT_EQ(jobs.size(), 2U);
  EXPECT_STREQ(jobs[0].name, "task.zu.gains.Apply");
  EXPECT_EQ(t.task.block().table[0].samples, (std::vector<int32_t>{100, -100, 3}));
  // 16737473 / 2^23 = 1.99526...: products truncate toward zero.
  EXPECT_EQ(t.task.block().table[1].samples, (std::vector<int32_t>{199, -199, 5}));
}

TEST(GainsApply, ConstantGainRefusesBadBedsAndChannels) {
  Zu zu(0, {}, 0);
  auto in = block_of<v1::audio::BlockFloat>({0}, {1.0F});
  // The cases are an ambisonics bed, a channel index past the only channel and a bed index past
  // both beds. The indices are checked when the job runs, not when it is queued.
  for (const BedChannel bc : {BedChannel{1, 0}, BedChannel{0, 1}, BedChannel{2, 0}}) {
    SpecAlternative<46> config;
    config.stream_ixs = {0};
    config.stream_ix__bed_channel = {{0, bc}};
    Bound<ApplyFloat> t(in, zu.config, config);
    std::vector<async::Job> jobs;
    EXPECT_FALSE(t.block(jobs)) << bc.bed_ix << " " << bc.channel_ix;
  }
}

TEST(GainsApply, RampsOverTheSubblockAfterAChangeAcrossBlocks) {
  Zu zu(0, {-200, -200}, 2);  // 838861 / 2^23, about 0.1
  auto in = block_of<v1::audio::BlockFloat>({3}, std::vector<float>(8, 1.0F));
  SpecAlternative<46> config;
  config.stream_ixs = {3};
  config.stream_ix__object_group_object = {{3, {0, 0}}};
  Bound<ApplyFloat> t(in, zu.config, config);
  std::vector<async::Job> jobs;
  ASSERT_TRUE(t.block(jobs));
  const float p = 838861.0F * 0x1p-23F;
  EXPECT_EQ(t.task.block().table[3].samples, std::vector<float>(8, p));  // no earlier gain: constant

  zu.set_object_gains({0, 0});
  ASSERT_TRUE(t.block(jobs));
  // Eight samples in two subblocks give a ramp of four steps, from about 0.1 through 0.325, 0.55
  // and 0.775 to 1. The first sample is already one step past the old gain, and the second
  // subblock stays at 1.
  const float d = (1.0F - p) / 4.0F;
  const std::vector<float> expected{p + d, p + d + d, p + d + d + d, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F};
  for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(t.task.block().table[3].samples[i], expected[i]) << i;
  EXPECT_EQ(t.task.block().table[3].samples[3], 1.0F);  // the ramp ends exactly on the new gain

  // An object with fewer gains than subblocks fails its job.
  zu.set_object_gains({0});
  EXPECT_FALSE(t.block(jobs));
}

TEST(GainsApply, RefusesWithoutStateOrInputs) {
  ApplyInt task;
  PortSet ports(ports_of(47));
  EXPECT_EQ(task.configure({}, ports), VIMO_RC_ERROR);  // no shared state
  task.state = std::make_shared<ApplyInt::State>();
  // Succeeds with nothing bound, because configure() does not look at the ports; the missing
  // inputs are reported by append_jobs(), before it queues a job.
  ASSERT_EQ(task.configure({}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);
  EXPECT_TRUE(jobs.empty());
}

}  // namespace v3denc_task_gains_gains_apply_task_test
}  // namespace vimo::v3denc::v1::task::zu::gains
