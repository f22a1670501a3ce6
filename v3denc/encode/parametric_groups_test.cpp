/*
 * Checks which steps the two group descriptions accept, calling them directly with hand-made
 * steps, so no plan or entry is built. The object step is tried in one accepted form and several
 * refused ones, over a small map from stream to coded index. The channel step is given just forms
 * that must be refused. Output fields are compared only after a success code.
 */
#include "v3denc/encode/parametric_groups.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_parametric_groups_test {

// The objects' coded streams must follow one another in list order: the
// PDU names them by a range.
TEST(ParametricGroups, ObjectStreamsMustBeConsecutiveCodedStreams) {
  const struct {
    const char* name;
    std::vector<uint64_t> streams;
    vimo_ReturnCode_t rc;
    uint64_t first, last;
  } cases[] = {
      {"consecutive", {6, 7, 8}, VIMO_RC_OK, 4, 7},
      {"a gap", {6, 7, 9}, VIMO_RC_ERROR, 0, 0},
      {"out of order", {7, 6, 8}, VIMO_RC_ERROR, 0, 0},
      {"a stream without a coded index", {6, 7, 10}, VIMO_RC_ERROR, 0, 0},
      {"no object", {}, VIMO_RC_ERROR, 0, 0},
  };
  // Streams 6, 7 and 8 code as 4, 5 and 6, so the accepted row gives first 4 and an exclusive last
  // of 7. Stream 9 codes as 8, which leaves a hole at 7.
  const ElementMap coded = {{6, 4}, {7, 5}, {8, 6}, {9, 8}};
  for (const auto& c : cases) {
    algo::zu::ParametricObjects step;
    step.streams = c.streams;
    step.second_streams = {0, 1};
    step.object_groups = {0};
    step.rate_divisor = 1;
    PocGroup out;
    ASSERT_EQ(poc_group_of(step, coded, out), c.rc) << c.name;
    if (c.rc != VIMO_RC_OK) continue;
    EXPECT_EQ(out.first_coded, c.first) << c.name;
    EXPECT_EQ(out.last_coded, c.last) << c.name;
    EXPECT_EQ(out.object_count, c.streams.size()) << c.name;
    EXPECT_EQ(out.input_streams, (std::vector<uint64_t>{0, 1, 6, 7, 8})) << c.name;
  }
  // Stream 6 has a coded index, so the refusal comes from what this step leaves unset.
  algo::zu::ParametricObjects no_group;
  no_group.streams = {6};
  PocGroup out;
  EXPECT_EQ(poc_group_of(no_group, coded, out), VIMO_RC_ERROR);
}

TEST(ParametricGroups, AChannelStepNeedsItsBedAndTwoDistinctVariants) {
  ::vimo::zu::schema::ManagedConfig empty;
  algo::zu::ParametricChannels step;
  step.pairs = {{0, 0}, {1, 1}};
  step.setting_a = 1;
  PccGroup out;
  EXPECT_EQ(pcc_group_of(step, empty, {}, out), VIMO_RC_ERROR);
  step.setting_a = 0;  // the carrier in the original's slot
  EXPECT_EQ(pcc_group_of(step, empty, {}, out), VIMO_RC_ERROR);
}

}  // namespace v3denc_encode_parametric_groups_test
}  // namespace vimo::v3denc::v1::encode::zu
