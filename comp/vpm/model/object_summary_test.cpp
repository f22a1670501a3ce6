#include "comp/vpm/model/object_summary.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::vpm::v1::model {
namespace comp_vpm_model_object_summary_test {

// An object whose subblock lists live in the fixture.
struct Object {
  std::vector<vimo_zu_schema_ExtGain_t> gains;
  std::vector<vimo_zu_schema_ExtPosition_t> positions;
  std::vector<vimo_zu_schema_ExtSpread_t> spreads;
  vimo_zu_schema_Object_t record{};

  // Gains in cB (9999 is silence); every position (x, 1, 0) with the given
  // x; spreads constant.
  Object(std::vector<int32_t> cb, std::vector<float> x) {
    for (const int32_t g : cb) gains.push_back({g == 9999 ? vimo_IntegralGain_t{1, 0} : vimo_IntegralGain_t{0, g}, 1});
    for (const float v : x) positions.push_back({{v, 1.0f, 0.0f}, 1});
    spreads.assign(x.size(), {{0.5f, 0.5f, 0.5f}, 0});
    record.gains = {gains.size(), gains.data()};
    record.positions = {positions.size(), positions.data()};
    record.spreads = {spreads.size(), spreads.data()};
  }
  template <typename List>
  static std::vector<bool> flags(const List& list) {
    std::vector<bool> out;
    for (const auto& e : list) out.push_back(e.is_interpolated != 0);
    return out;
  }
};

using Flags = std::vector<bool>;

TEST(ObjectSummary, MarksTheInteriorOfStraightRunsFromThePreviousBlock) {
  const struct {
    const char* what;
    std::vector<int32_t> first_cb, next_cb;
    Flags first, next;
  } cases[] = {
      // Without a previous block the first subblock is sent; with one it
      // continues the previous block's last value.
      {"constant", {-30, -30, -30, -30}, {-30, -30, -30, -30}, {0, 1, 1, 0}, {1, 1, 1, 0}},
      {"ramp", {0, -10, -20, -30}, {-40, -50, -60, -70}, {0, 1, 1, 0}, {1, 1, 1, 0}},
      // -30 then 0, -10, -20, -30: the jump is sent, the rest is a ramp.
      {"bend", {0, -10, -20, -30}, {0, -10, -20, -30}, {0, 1, 1, 0}, {0, 1, 1, 0}},
      // Silence lies on a line only with silence: two silent points make
      // no run.
      {"silence", {9999, 9999, 9999, 9999}, {9999, -10, -20, -30}, {0, 1, 1, 0}, {0, 0, 1, 0}},
      {"one subblock", {-30}, {-30}, {0}, {0}},
  };
  for (const auto& c : cases) {
    ObjectSummary summary;
    Object first(c.first_cb, std::vector<float>(c.first_cb.size(), 0.0f));
    summary.refresh(first.record);
    EXPECT_EQ(Object::flags(first.gains), c.first) << c.what;
    ASSERT_TRUE(summary.gain.has_value());
    EXPECT_EQ(summary.gain->value_in_cB, first.gains.back().value.value_in_cB) << c.what;
    Object next(c.next_cb, std::vector<float>(c.next_cb.size(), 0.0f));
    summary.refresh(next.record);
    EXPECT_EQ(Object::flags(next.gains), c.next) << c.what;
  }
}

TEST(ObjectSummary, PositionsSplitAtEveryBendOfAnyComponent) {
  ObjectSummary summary;
  // x runs straight, but y bends at the third subblock: two runs.
  Object first({0, 0, 0, 0, 0}, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f});
  first.positions[2].value.y = 1.0f;
  first.positions[3].value.y = 0.5f;
  first.positions[4].value.y = 0.0f;
  first.positions[0].value.y = first.positions[1].value.y = 1.0f;
  summary.refresh(first.record);
  // y: 1, 1, 1, 0.5, 0 → runs [0, 3) and [2, 5).
  EXPECT_EQ(Object::flags(first.positions), (Flags{0, 1, 0, 1, 0}));
  // Constant spreads: the interior is interpolated, the ends are sent.
  EXPECT_EQ(Object::flags(first.spreads), (Flags{0, 1, 1, 1, 0}));
  ASSERT_TRUE(summary.position.has_value());
  EXPECT_FLOAT_EQ(summary.position->x, 0.4f);
  EXPECT_FLOAT_EQ(summary.position->y, 0.0f);
}

TEST(ObjectSummary, SummariesFollowTheConfigurationsObjects) {
  Object a({-30, -30}, {0.0f, 0.0f});
  Object b({-60, -60}, {0.5f, 0.5f});
  vimo_zu_schema_Object_t one[] = {a.record};
  vimo_zu_schema_Object_t two[] = {a.record, b.record};
  vimo_zu_schema_ObjectGroup_t group{};
  vimo_zu_schema_Config_t config{};
  config.data.object_groups = {1, &group};

  std::vector<ObjectSummary> summaries;
  group.objects = {1, one};
  refresh_object_summaries(summaries, config);
  ASSERT_EQ(summaries.size(), 1u);
  refresh_object_summaries(summaries, config);
  EXPECT_EQ(Object::flags(a.gains), (Flags{1, 0}));  // continues the previous block

  // A changed object count starts every record afresh.
  group.objects = {2, two};
  refresh_object_summaries(summaries, config);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(Object::flags(a.gains), (Flags{0, 0}));
  EXPECT_EQ(summaries[1].gain->value_in_cB, -60);
  EXPECT_FLOAT_EQ(summaries[1].position->x, 0.5f);

  // An object without subblock values keeps its summary.
  a.record.gains.count = a.record.positions.count = a.record.spreads.count = 0;
  two[0] = a.record;
  refresh_object_summaries(summaries, config);
  EXPECT_EQ(summaries[0].gain->value_in_cB, -30);
}

}  // namespace comp_vpm_model_object_summary_test
}  // namespace vimo::vpm::v1::model
