/*
 * Checks that the serialized bits equal those the configuration writes directly, and that the gain
 * update resets the right entries and nothing else. Each task goes through configure and
 * append_jobs, and then its jobs are run, since that is where the work is done. The update tests
 * share a fixture whose gains cover the positive, muted and negative cases.
 */
#include "v3denc/task/zu/config_tasks.h"

#include <gtest/gtest.h>

#include <vector>

#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::zu {
namespace v3denc_task_zu_config_tasks_test {

using testing::Bits;
using testing::bits_of;
using testing::run;
using ::vimo::zu::schema::ManagedConfig;

TEST(ZuConfigSerialize, WritesTheConfigurationBitsOfEveryBlock) {
  ManagedConfig config = testing::bed_and_objects(2, 1);
  zu_config::Serialize task;
  PortSet ports(ports_of(45));
  EXPECT_EQ(task.configure({}, ports), VIMO_RC_ERROR);  // unbound
  std::vector<async::Job> jobs;
  EXPECT_EQ(task.append_jobs(jobs, ports), VIMO_RC_ERROR);
  ASSERT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
  ASSERT_EQ(task.configure({}, ports), VIMO_RC_OK);
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_STREQ(jobs[0].name, "task.zu.Config");
  ASSERT_TRUE(run(jobs));

  binary::BitWriter expected;
  ASSERT_EQ(config.serialize(expected), VIMO_RC_OK);
  // Without this check, two empty writers would pass the comparisons below.
  EXPECT_GT(task.bits().total_bits(), 0U);
  std::vector<uint8_t> a(task.bits().byte_size()), b(expected.byte_size());
  ASSERT_EQ(task.bits().copy_to_bytes(a.data(), a.size()), VIMO_RC_OK);
  ASSERT_EQ(expected.copy_to_bytes(b.data(), b.size()), VIMO_RC_OK);
  EXPECT_EQ(task.bits().total_bits(), expected.total_bits());
  EXPECT_EQ(a, b);

  // Running again gives the same bits, not twice as many.
  ASSERT_TRUE(run(jobs));
  EXPECT_EQ(task.bits().total_bits(), expected.total_bits());

  // A configuration the writer refuses fails the job and leaves no bits.
  config.config.header.nr_beds = 7;
  EXPECT_FALSE(run(jobs));
  EXPECT_EQ(task.bits().total_bits(), 0U);
}

// Bed channels 0 to 2 use streams 0 to 2, and the two objects use streams 3 and 4. Gains are in
// centibels, so 30 means 3 dB. The ports point at the config member, so the fixture must stay in
// place.
struct UpdateFixture {
  ManagedConfig config = testing::bed_and_objects(3, 2);
  gains::UpdateConfig task;
  PortSet ports{ports_of(48)};
  std::vector<async::Job> jobs;

  UpdateFixture() {
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    auto& bed = config.channel_bed(0)->channels;
    bed.data[0].gain = {0, 30};   // +3 dB
    bed.data[1].gain = {1, 0};    // muted
    bed.data[2].gain = {0, -20};  // -2 dB
    auto& objects = config.config.data.object_groups.data[0].objects;
    objects.data[0].gains.data[0].value = {0, 15};
    objects.data[1].gains.data[0].value = {0, -60};
  }
  bool block(SpecAlternative<48> c) {
    jobs.clear();
    return task.configure(c, ports) == VIMO_RC_OK && task.append_jobs(jobs, ports) == VIMO_RC_OK && run(jobs);
  }
  const vimo_IntegralGain_t& channel(uint64_t i) const {
    return task.block_config().channel_bed(0)->channels.data[i].gain;
  }
  const vimo_IntegralGain_t& object(uint64_t i) const {
    return task.block_config().config.data.object_groups.data[0].objects.data[i].gains.data[0].value;
  }
};

bool unity(const vimo_IntegralGain_t& g) { return g.is_mute == 0 && g.value_in_cB == 0; }

TEST(GainsUpdateConfig, KeepsOnlyPositiveGainsOfListedStreams) {
  UpdateFixture f;
  SpecAlternative<48> c;
  // Stream 4 is left out on purpose. Object 1 uses it and also has a negative gain, so either
  // reason alone would reset it.
  c.stream_ixs = {0, 1, 2, 3};
  c.bed_channels = {{0, {0, 1, 2}}};
  c.object_group_ix_object_ixs = {{0, {0, 1}}};
  ASSERT_TRUE(f.block(c));
  EXPECT_EQ(f.channel(0).value_in_cB, 30);  // listed, not muted, positive: kept
  EXPECT_TRUE(unity(f.channel(1)));         // muted
  EXPECT_TRUE(unity(f.channel(2)));         // negative
  EXPECT_EQ(f.object(0).value_in_cB, 15);
  EXPECT_TRUE(unity(f.object(1)));  // stream 4 is not kept
  // The input is a copy's source only.
  EXPECT_EQ(f.config.channel_bed(0)->channels.data[1].gain.is_mute, 1);
}

// Channel 0 and object 0 start with positive gains that would otherwise be kept, so only the empty
// stream list can explain their reset.
TEST(GainsUpdateConfig, EmptyStreamListResetsEveryListedGain) {
  UpdateFixture f;
  SpecAlternative<48> c;
  c.bed_channels = {{0, {0}}};
  c.object_group_ix_object_ixs = {{0, {0}}};
  ASSERT_TRUE(f.block(c));
  EXPECT_TRUE(unity(f.channel(0)));
  EXPECT_TRUE(unity(f.object(0)));
  EXPECT_EQ(f.channel(2).value_in_cB, -20);  // not listed: untouched
}

// Each case uses the first index past the end: bed 1 of one, channel 3 of three, group 1 of one
// and object 2 of two. An off-by-one in a bounds test would therefore show here.
TEST(GainsUpdateConfig, OutOfRangeIndicesFail) {
  for (const auto& [beds, groups] :
       std::vector<std::pair<std::map<uint64_t, std::vector<uint64_t>>, std::map<uint64_t, std::vector<uint64_t>>>>{
           {{{1, {0}}}, {}}, {{{0, {3}}}, {}}, {{}, {{1, {0}}}}, {{}, {{0, {2}}}}}) {
    UpdateFixture f;
    SpecAlternative<48> c;
    c.bed_channels = beds;
    c.object_group_ix_object_ixs = groups;
    EXPECT_FALSE(f.block(c));
  }
  gains::UpdateConfig unbound;
  PortSet ports(ports_of(48));
  EXPECT_EQ(unbound.configure({}, ports), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_zu_config_tasks_test
}  // namespace vimo::v3denc::v1::task::zu
