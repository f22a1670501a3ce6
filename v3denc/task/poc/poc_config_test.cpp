#include "v3denc/task/poc/poc_config.h"

#include <gtest/gtest.h>

#include <vector>

#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::zu::poc {
namespace v3denc_task_poc_poc_config_test {

TEST(PocConfig, FromTheZuConfiguration) {
  const auto zu = testing::bed_and_objects(3, 2);  // L, R, C on 0..2; objects on 3, 4
  const std::vector<uint32_t> groups{0};
  const PocGroup group{48000, 1024, 0, 0, groups, {1, 0, 2}, true};
  const auto c = make_poc_config(zu, group);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->carrier_bed_stream_ixs, (StreamIxs{0, 1, 2}));
  ASSERT_EQ(c->objects.size(), 2u);
  EXPECT_EQ(c->objects[1].stream_ix, 4u);
  EXPECT_EQ(c->objects[1].slot, 4u);
  ASSERT_EQ(c->stream_map.size(), 3u);
  EXPECT_EQ(c->stream_map.at(2).channel, VIMO_CHANNEL_ID_CENTER);
  EXPECT_EQ(c->object_group_ixs, groups);
  EXPECT_EQ(c->parameters.quantizer_step_ix, 2u);

  // Block streams numbered apart from the configuration's.
  const std::map<uint64_t, uint64_t> renumbered{{0, 10}, {1, 11}, {2, 12}, {3, 20}, {4, 21}};
  const auto moved = make_poc_config(zu, group, &renumbered);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->carrier_bed_stream_ixs, (StreamIxs{10, 11, 12}));
  EXPECT_EQ(moved->objects[0].stream_ix, 20u);
  EXPECT_EQ(moved->objects[0].slot, 3u);

  // Refusals: a stream without a block stream, a variant or group that does not exist.
  const std::map<uint64_t, uint64_t> partial{{0, 10}};
  EXPECT_FALSE(make_poc_config(zu, group, &partial));
  PocGroup other = group;
  other.variant_ix = 1;
  EXPECT_FALSE(make_poc_config(zu, other));
  const std::vector<uint32_t> missing{1};
  other = group;
  other.object_groups = missing;
  EXPECT_FALSE(make_poc_config(zu, other));
}

}  // namespace v3denc_task_poc_poc_config_test
}  // namespace vimo::v3denc::v1::task::zu::poc
