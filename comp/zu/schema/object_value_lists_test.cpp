/*
 * Checks how object values, given one per subblock, are turned into gain, position and spread
 * lists for coding. Each list builder quantises where needed, moves values back over gaps and
 * takes its memory from a manager. build_object_value_lists() does this for one object;
 * build_object_group_extensions() does it for a whole group and keeps a list that its objects have
 * in common once, at the group. The inputs are views into vectors, so those vectors must stay
 * alive while the views are in use.
 */
#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/schema/coding_state.h"
#include "comp/zu/schema/managed_config.h"
#include "comp/zu/schema/testing/vector_view.h"

namespace vimo::zu::schema {
namespace comp_zu_schema_object_value_lists_test {

// The last field marks a missing value: 0 here and 1 in no_gain(). The first inner field is the
// mute flag.
vimo_zu_schema_ExtGain_t gain(int32_t cb) { return {{0, cb}, 0}; }
vimo_zu_schema_ExtGain_t no_gain() { return {{0, 0}, 1}; }
vimo_zu_schema_ExtPosition_t pos(float x) { return {{x, 0.0F, 0.0F}, 0}; }
vimo_zu_schema_ExtSpread_t spread(float v) { return {{v, v, v}, 0}; }

using testing::view;

// The subblock count is what the length of an object's lists is checked against; the flag selects
// the finer position scale.
vimo_zu_schema_ConfigHeader_t header(uint8_t subblocks, bool high = false) {
  vimo_zu_schema_ConfigHeader_t h{};
  h.nr_subblocks = subblocks;
  h.position_high_resolution = high ? 1 : 0;
  return h;
}

// The level of each entry, -1 for an absent one.
std::vector<int32_t> levels(const Property<vimo_IntegralGain_t>& list) {
  // A real level of -1 would look like an absent entry, so the inputs avoid it.
  std::vector<int32_t> out;
  for (const auto& e : list.list) out.push_back(e.present ? e.value.value_in_cB : -1);
  return out;
}

TEST(ObjectValueLists, MovesValuesBackOverGaps) {
  ManagedConfig c;
  struct Case {
    std::vector<vimo_zu_schema_ExtGain_t> items;
    std::vector<int32_t> entries;
  };
  // The value that ends a run of gaps moves to the start of that run, and the absent entries
  // follow it. Thus 0, gap, gap, 3, 4 becomes 0, 3, absent, absent, 4, with the length unchanged.
  Case cases[] = {
      {{gain(0), no_gain(), no_gain(), gain(3), gain(4)}, {0, 3, -1, -1, 4}},
      {{no_gain(), gain(1)}, {1, -1}},
      {{gain(5)}, {5}},
      {{no_gain(), gain(1), no_gain(), gain(3)}, {1, -1, 3, -1}},
  };
  for (Case& k : cases) {
    Property<vimo_IntegralGain_t> list{};
    ASSERT_TRUE(build_gain_list(view(k.items), c.manager(), list));
    EXPECT_EQ(list.present, 1u);
    EXPECT_EQ(levels(list), k.entries);
  }
  Property<vimo_IntegralGain_t> list{};
  // A gap at the end has no later value to move back, so the build fails and the list is not
  // marked present.
  std::vector<vimo_zu_schema_ExtGain_t> last_missing = {gain(0), no_gain()};
  EXPECT_FALSE(build_gain_list(view(last_missing), c.manager(), list));
  EXPECT_EQ(list.present, 0u);
  std::vector<vimo_zu_schema_ExtGain_t> none;
  EXPECT_FALSE(build_gain_list(view(none), c.manager(), list));
  std::vector<vimo_zu_schema_ExtGain_t> one = {gain(0)};
  EXPECT_FALSE(build_gain_list(view(one), memory::Manager(), list));
}

TEST(ObjectValueLists, QuantisesSpreadsAndPositions) {
  // Each component is limited to 0 to 1 and then scaled by 255, so 1.2 gives 255 and -0.1 gives 0.
  const QuantizedSpread q = quantize_spread(1.2F, -0.1F, 0.5F);
  EXPECT_EQ(q.x, 255u);
  EXPECT_EQ(q.y, 0u);
  EXPECT_EQ(q.z, 128u);  // 127.5 rounds away from zero
  const auto back = dequantize_spread({255, 0, 128});
  EXPECT_FLOAT_EQ(back.x, 255 * 0.003921569F);
  EXPECT_EQ(back.y, 0.0F);

  ManagedConfig c;
  std::vector<vimo_zu_schema_ExtPosition_t> items = {pos(1.0F)};
  Property<QuantizedPosition> low{}, high{};
  ASSERT_TRUE(build_position_list(view(items), header(1), c.manager(), low));
  ASSERT_TRUE(build_position_list(view(items), header(1, true), c.manager(), high));
  // The same coordinate of 1.0 reaches 127 on the coarse scale and 32767 on the fine one.
  EXPECT_EQ(low.list.data[0].value.x, 127);
  EXPECT_EQ(high.list.data[0].value.x, 32767);
  // The same three values as above, now through the list builder, which must quantise them in the
  // same way.
  std::vector<vimo_zu_schema_ExtSpread_t> spreads = {{{1.2F, -0.1F, 0.5F}, 0}};
  Property<QuantizedSpread> coded{};
  ASSERT_TRUE(build_spread_list(view(spreads), c.manager(), coded));
  EXPECT_EQ(coded.list.data[0].value.x, 255u);
  EXPECT_EQ(coded.list.data[0].value.y, 0u);
  EXPECT_EQ(coded.list.data[0].value.z, 128u);
}

// Owns the values that object() points to, so it must outlive every object made from it.
struct ObjectInput {
  std::vector<vimo_zu_schema_ExtGain_t> gains;
  std::vector<vimo_zu_schema_ExtPosition_t> positions;
  std::vector<vimo_zu_schema_ExtSpread_t> spreads;
  vimo_zu_schema_Object_t object() {
    vimo_zu_schema_Object_t o{};
    o.gains = view(gains);
    o.positions = view(positions);
    o.spreads = view(spreads);
    return o;
  }
};

// Takes the vector by reference because the group only views it; a view of a by-value parameter
// would dangle on return.
vimo_zu_schema_ObjectGroup_t group_of(std::vector<vimo_zu_schema_Object_t>& objects) {
  vimo_zu_schema_ObjectGroup_t g{};
  g.objects = view(objects);
  return g;
}

TEST(ObjectValueLists, GroupKeepsCommonListsOnce) {
  ManagedConfig c;
  ObjectInput a{
      {gain(-10), no_gain(), gain(-20)}, {pos(0.1F), pos(0.2F), pos(0.3F)}, {spread(0), spread(0), spread(0)}};
  // Equal to the first object in gains and spreads but not in positions, so two lists can move to
  // the group and one cannot.
  ObjectInput b{
      {gain(-10), no_gain(), gain(-20)}, {pos(0.5F), pos(0.5F), pos(0.5F)}, {spread(0), spread(0), spread(0)}};
  std::vector<vimo_zu_schema_Object_t> objects = {a.object(), b.object()};
  ObjectGroupValueLists group{};
  ASSERT_TRUE(build_object_group_extensions(group_of(objects), header(3), c.manager(), group));
  ASSERT_EQ(group.objects.count, 2u);
  EXPECT_EQ(group.gains.present, 1u);
  // The gap in the middle is closed as in a single list: -10, gap, -20 becomes -10, -20, absent.
  EXPECT_EQ(levels(group.gains), (std::vector<int32_t>{-10, -20, -1}));
  EXPECT_EQ(group.positions.present, 0u);
  EXPECT_EQ(group.spreads.present, 1u);
  for (const auto& o : group.objects) {
    // A list held by the group is marked as not present in the objects.
    EXPECT_EQ(o.gains.present, 0u);
    EXPECT_EQ(o.spreads.present, 0u);
    EXPECT_EQ(o.positions.present, 1u);
  }
  EXPECT_NE(compare_position_lists(group.objects.data[0].positions, group.objects.data[1].positions), 0);

  // With a single object every list is common by definition, so all three go to the group and none
  // stays behind.
  std::vector<vimo_zu_schema_Object_t> one = {a.object()};
  ObjectGroupValueLists single{};
  ASSERT_TRUE(build_object_group_extensions(group_of(one), header(3), c.manager(), single));
  EXPECT_EQ(single.gains.present + single.positions.present + single.spreads.present, 3u);
  EXPECT_EQ(single.objects.data[0].positions.present, 0u);

  std::vector<vimo_zu_schema_Object_t> no_objects;
  ObjectGroupValueLists empty{};
  // A group without objects succeeds, unlike an empty list of values.
  EXPECT_TRUE(build_object_group_extensions(group_of(no_objects), header(3), c.manager(), empty));
  EXPECT_EQ(empty.objects.count, 0u);
}

TEST(ObjectValueLists, GroupFailsWithAnObject) {
  ManagedConfig c;
  ObjectInput good{{gain(0), gain(0)}, {pos(0), pos(0)}, {spread(0), spread(0)}};
  // Two ways to fail with two subblocks: here the last position is missing, and below there is one
  // gain too few.
  ObjectInput last_missing{{gain(0), gain(0)}, {pos(0), {{0, 0, 0}, 1}}, {spread(0), spread(0)}};
  ObjectInput short_list{{gain(0)}, {pos(0), pos(0)}, {spread(0), spread(0)}};
  ObjectValueLists lists{};
  for (ObjectInput* bad : {&last_missing, &short_list}) {
    EXPECT_FALSE(build_object_value_lists(bad->object(), header(2), c.manager(), lists));
    // The valid object comes first, which shows that a later failure still fails the whole group.
    std::vector<vimo_zu_schema_Object_t> objects = {good.object(), bad->object()};
    ObjectGroupValueLists group{};
    EXPECT_FALSE(build_object_group_extensions(group_of(objects), header(2), c.manager(), group));
  }
  // The valid object passes under the same header, so the refusals above come from the bad inputs.
  EXPECT_TRUE(build_object_value_lists(good.object(), header(2), c.manager(), lists));
  // Two values per list do not match a count of zero subblocks.
  EXPECT_FALSE(build_object_value_lists(good.object(), header(0), c.manager(), lists));
  std::vector<vimo_zu_schema_Object_t> objects = {good.object()};
  ObjectGroupValueLists group{};
  EXPECT_FALSE(build_object_group_extensions(group_of(objects), header(2), memory::Manager(), group));
}

TEST(ObjectValueLists, ComparesListsThreeWay) {
  ManagedConfig c;
  std::vector<vimo_zu_schema_ExtGain_t> x = {gain(1), gain(2)}, y = {gain(1), gain(3)};
  std::vector<vimo_zu_schema_ExtGain_t> muted_a = {{{1, 5}, 0}}, muted_b = {{{1, -7}, 0}};
  Property<vimo_IntegralGain_t> a{}, b{}, d{}, m1{}, m2{};
  ASSERT_TRUE(build_gain_list(view(x), c.manager(), a));
  ASSERT_TRUE(build_gain_list(view(x), c.manager(), b));
  ASSERT_TRUE(build_gain_list(view(y), c.manager(), d));
  ASSERT_TRUE(build_gain_list(view(muted_a), c.manager(), m1));
  ASSERT_TRUE(build_gain_list(view(muted_b), c.manager(), m2));
  EXPECT_EQ(compare_gain_lists(a, b), 0);
  // The first entries are equal, so the second ones decide: 2 is less than 3.
  EXPECT_LT(compare_gain_lists(a, d), 0);
  EXPECT_GT(compare_gain_lists(d, a), 0);
  EXPECT_EQ(compare_gain_lists(m1, m2), 0);  // two muted gains are equal whatever their level
  // With its count cut to 1, `b` matches the start of `a`; the longer list then compares as
  // greater.
  b.list.count = 1;
  EXPECT_GT(compare_gain_lists(a, b), 0);
}

}  // namespace comp_zu_schema_object_value_lists_test
}  // namespace vimo::zu::schema
