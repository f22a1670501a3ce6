/*
 * Looks up beds and object-group sets in small configurations and compares the programme, switch
 * group and element found. ConfigBuilder numbers beds, groups, switch groups and programmes in the
 * order they are added, so reordering the add calls changes the expected indices. The cases cover
 * the search order, both ways of presenting, and indices that point nowhere.
 */
#include "v3denc/encode/zu/presenting_program.h"

#include <gtest/gtest.h>

#include <vector>

#include "v3denc/encode/zu/testing/config_builder.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_presenting_program_test {

using testing::ConfigBuilder;
using Groups = std::vector<uint64_t>;

TEST(PresentingProgram, DefaultProgrammeFirst) {
  ConfigBuilder b;
  b.add_bed({0, 1}, {0, 1});
  b.add_object_group({2});
  b.add_program({0}, {});
  b.add_program({0}, {0});
  b.config().header.default_program_idx = 1;
  // Programme 0 also presents bed 0, so plain order would give 0. The hit in programme 1 despite
  // its group 0 shows that extra groups do not stop a match.
  EXPECT_EQ(find_presenting_program(0, Groups{}, b.config()), (PresentingProgram{1, false, 0, 0}));
  EXPECT_EQ(find_presenting_program(0, Groups{0}, b.config()), (PresentingProgram{1, false, 0, 0}));
}

TEST(PresentingProgram, FallsBackToTheFirstProgrammeWithEveryGroup) {
  ConfigBuilder b;
  b.add_bed({0, 1}, {0, 1});
  b.add_object_group({2});
  b.add_object_group({3});
  b.add_program({0}, {0, 1});
  b.add_program({0}, {0});
  b.config().header.default_program_idx = 1;
  // The default programme 1 lacks group 1, so the search goes on to programme 0; asking for group
  // 1 twice changes nothing.
  EXPECT_EQ(find_presenting_program(0, Groups{0, 1, 1}, b.config()), (PresentingProgram{0, false, 0, 0}));
  EXPECT_EQ(find_presenting_program(1, Groups{}, b.config()), std::nullopt);
}

TEST(PresentingProgram, ThroughASwitchGroupElement) {
  ConfigBuilder b;
  b.add_bed({0, 1}, {0, 1});
  b.add_object_group({2});
  // Two fillers move the tested switch group to index 2, so its index differs from the programme
  // (0) and the element (1).
  b.add_switch_group({{}}, {{}});
  b.add_switch_group({{}}, {{}});
  // Element 0 has the bed without groups, element 1 the bed with group 0.
  b.add_switch_group({{0}, {0}}, {{}, {0}});
  b.add_program({}, {}, {2});
  EXPECT_EQ(find_presenting_program(0, Groups{0}, b.config()), (PresentingProgram{0, true, 2, 1}));
  EXPECT_EQ(find_presenting_program(0, Groups{}, b.config()), (PresentingProgram{0, true, 2, 0}));
}

TEST(PresentingProgram, OutOfRangeIndicesFindNothing) {
  ConfigBuilder b;
  b.add_bed({0, 1}, {0, 1});
  b.add_program({0}, {});
  b.config().header.default_program_idx = 1;  // equal to the programme count
  // Programme 0 would match, but a bad default index ends the search without a fallback.
  EXPECT_EQ(find_presenting_program(0, Groups{}, b.config()), std::nullopt);

  ConfigBuilder c;
  c.add_bed({0, 1}, {0, 1});
  c.add_bed({2}, {2});
  c.add_program({1}, {}, {0});  // switch group 0 does not exist
  c.add_program({0}, {});
  // Programme 0 has no direct match and names a missing switch group, which ends the search before
  // programme 1 with bed 0 is asked.
  EXPECT_EQ(find_presenting_program(0, Groups{}, c.config()), std::nullopt);
  // A direct hit comes before the bad switch-group index is reached.
  EXPECT_EQ(find_presenting_program(1, Groups{}, c.config()), (PresentingProgram{0, false, 0, 0}));
}

}  // namespace v3denc_encode_zu_presenting_program_test
}  // namespace vimo::v3denc::v1::encode::zu
