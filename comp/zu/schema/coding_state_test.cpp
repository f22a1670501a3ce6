#include "comp/zu/schema/coding_state.h"
#include "comp/zu/schema/testing/vector_view.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace vimo::zu::schema {
namespace comp_zu_schema_coding_state_test {

using testing::view;

// Owns the storage of a small configuration built in a test.
struct Fixture {
  vimo_zu_schema_ConfigHeader_t header{};
  vimo_zu_schema_ConfigData_t data{};
  std::deque<std::vector<vimo_zu_schema_ExtGain_t>> gains;
  std::deque<std::vector<vimo_zu_schema_ExtPosition_t>> positions;
  std::deque<std::vector<vimo_zu_schema_ExtSpread_t>> spreads;
  std::deque<std::vector<vimo_zu_schema_Object_t>> objects;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  std::vector<vimo_zu_schema_Program_t> programs{1};
  vimo::memory::Manager manager = vimo::memory::Manager::heap();

  explicit Fixture(uint8_t nr_subblocks) { header.nr_subblocks = nr_subblocks; }

  // An object that stands still at `p` with unity gain and no spread.
  vimo_zu_schema_Object_t still_object(vimo_zu_schema_Position_t p) {
    const uint32_t n = header.nr_subblocks;
    auto& g = gains.emplace_back(n, vimo_zu_schema_ExtGain_t{{0, 0}, 1});
    auto& pos = positions.emplace_back(n, vimo_zu_schema_ExtPosition_t{p, 1});
    auto& s = spreads.emplace_back(n, vimo_zu_schema_ExtSpread_t{{0, 0, 0}, 1});
    g.back().is_interpolated = pos.back().is_interpolated = s.back().is_interpolated = 0;
    vimo_zu_schema_Object_t object{};
    object.gains = view(g);
    object.positions = view(pos);
    object.spreads = view(s);
    return object;
  }

  void add_group(std::vector<vimo_zu_schema_Object_t> members) {
    auto& stored = objects.emplace_back(std::move(members));
    vimo_zu_schema_ObjectGroup_t group{};
    group.objects = view(stored);
    groups.push_back(group);
  }

  ConfigCodingState build() {
    data.object_groups = view(groups);
    data.programs = view(programs);
    header.nr_programs = static_cast<uint32_t>(programs.size());
    return build_coding_state(header, data, manager);
  }
};

TEST(CodingState, TwoStillGroupsShareADefaultPosition) {
  Fixture f(4);
  const vimo_zu_schema_Position_t p{0.5f, 0.f, 0.f};
  f.add_group({f.still_object(p)});
  f.add_group({f.still_object(p)});
  const ConfigCodingState state = f.build();
  ASSERT_EQ(state.valid, 1);
  ASSERT_EQ(state.object_groups.count, 2u);
  for (uint64_t g = 0; g < 2; ++g) {
    const auto& group = state.object_groups.data[g];
    EXPECT_TRUE(group.positions.present);
    EXPECT_EQ(group.positions.kind, kPropertyDefault);
    EXPECT_EQ(group.gains.kind, kPropertyDefault);
    EXPECT_EQ(group.spreads.kind, kPropertyDefault);
    EXPECT_FALSE(group.objects.data[0].positions.present);
  }
  ASSERT_TRUE(state.default_position.has_value());
  EXPECT_TRUE(positions_equal(state.default_position.value, {64, 0, 0}));
  EXPECT_EQ(state.has_gains, 0);
  EXPECT_EQ(state.has_interactivity, 0);
}

TEST(CodingState, FrontCentreDefaultStaysImplicitAndSingleCountIsNotEnough) {
  Fixture front(2);
  front.add_group({front.still_object({0, 1, 0})});
  front.add_group({front.still_object({0, 1, 0})});
  ConfigCodingState state = front.build();
  ASSERT_EQ(state.valid, 1);
  EXPECT_FALSE(state.default_position.has_value());
  EXPECT_EQ(state.object_groups.data[0].positions.kind, kPropertyDefault);

  // One group whose two objects stand at P: the group carries P once.
  Fixture single(2);
  single.add_group({single.still_object({0.5f, 0, 0}), single.still_object({0.5f, 0, 0})});
  state = single.build();
  ASSERT_EQ(state.valid, 1);
  EXPECT_FALSE(state.default_position.has_value());
  EXPECT_EQ(state.object_groups.data[0].positions.kind, kPropertyCoded);
}

TEST(CodingState, TiesPickTheSmallestPosition) {
  Fixture f(1);
  for (float x : {0.5f, -0.5f, 0.5f, -0.5f}) f.add_group({f.still_object({x, 0, 0})});
  const ConfigCodingState state = f.build();
  ASSERT_EQ(state.valid, 1);
  ASSERT_TRUE(state.default_position.has_value());
  EXPECT_EQ(state.default_position.value.x, -64);
}

TEST(CodingState, InvalidListsAndGainsFlags) {
  Fixture shorter(4);
  auto object = shorter.still_object({0, 0, 0});
  object.positions.count = 3;
  shorter.add_group({object});
  EXPECT_EQ(shorter.build().valid, 0);

  Fixture interpolated_last(2);
  auto moving = interpolated_last.still_object({0, 0, 0});
  moving.spreads.data[1].is_interpolated = 1;
  interpolated_last.add_group({moving});
  EXPECT_EQ(interpolated_last.build().valid, 0);

  Fixture empty(2);
  empty.add_group({});
  ConfigCodingState state = empty.build();
  EXPECT_EQ(state.valid, 1);
  EXPECT_EQ(state.has_gains, 0);

  Fixture muted(2);
  std::vector<vimo_zu_schema_BedReference_t> beds{{0, {1, 0}, 0}};
  muted.programs[0].beds = view(beds);
  EXPECT_EQ(muted.build().has_gains, 1);

  Fixture quieter(2);
  auto soft = quieter.still_object({0, 0, 0});
  soft.gains.data[1].value.value_in_cB = -1;
  quieter.add_group({soft});
  EXPECT_EQ(quieter.build().has_gains, 1);

  Fixture two_programs(2);
  two_programs.programs.resize(2);
  EXPECT_EQ(two_programs.build().has_interactivity, 1);
}

TEST(CodingState, ExpandRestoresRunsAndDefaults) {
  Fixture f(4);
  auto object = f.still_object({0, 0, 0});
  // Gains A (reached at subblock 2) then B at subblock 3.
  object.gains.data[2] = {{0, -30}, 0};
  object.gains.data[3] = {{0, -60}, 0};
  f.add_group({object});
  ConfigCodingState state = f.build();
  ASSERT_EQ(state.valid, 1);
  const auto& group = state.object_groups.data[0];
  ASSERT_EQ(group.gains.list.count, 4u);
  EXPECT_TRUE(group.gains.list.data[0].present);
  EXPECT_EQ(group.gains.list.data[0].value.value_in_cB, -30);
  EXPECT_FALSE(group.gains.list.data[1].present);
  EXPECT_FALSE(group.gains.list.data[2].present);
  EXPECT_TRUE(group.gains.list.data[3].present);

  ObjectValues values{};
  ASSERT_TRUE(expand_object_values(f.manager, f.header, state, group.objects.data[0], group, values));
  ASSERT_EQ(values.gains.count, 4u);
  EXPECT_TRUE(values.gains.data[0].is_interpolated);
  EXPECT_TRUE(values.gains.data[1].is_interpolated);
  EXPECT_FALSE(values.gains.data[2].is_interpolated);
  EXPECT_EQ(values.gains.data[2].value.value_in_cB, -30);
  EXPECT_EQ(values.gains.data[3].value.value_in_cB, -60);
  EXPECT_FALSE(values.positions.data[3].is_interpolated);
  EXPECT_EQ(values.positions.data[3].value.y, 0.f);
  EXPECT_EQ(values.spreads.data[3].value.x, 0.f);

  // Carried by both object and group: refused.
  ObjectCoding both = group.objects.data[0];
  both.positions = group.positions;
  EXPECT_FALSE(expand_object_values(f.manager, f.header, state, both, group, values));
  vimo_zu_schema_ConfigHeader_t no_subblocks = f.header;
  no_subblocks.nr_subblocks = 0;
  EXPECT_FALSE(expand_object_values(f.manager, no_subblocks, state, group.objects.data[0], group, values));
}

}  // namespace comp_zu_schema_coding_state_test
}  // namespace vimo::zu::schema
