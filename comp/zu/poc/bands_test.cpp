/*
 * Exercises how a coding set-up is listed and checked, where the bed is found among the programs,
 * and which reference gains follow from that place. Each Bands test builds a small configuration,
 * calls reset and then reads the resulting stream set, object order, band table or location. The
 * location is in turn passed to the reference gain functions together with the same configuration.
 * The last test checks constants and delays that need no configuration.
 */
#include "comp/zu/poc/bands.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/poc/program_gains.h"

namespace vimo::zu::poc {
namespace comp_zu_poc_bands_test {

// A small configuration: object groups with the given stream indices, and
// programs/switch groups that reference beds and groups.
struct ConfigFixture {
  // These vectors own the storage; config and the nested records hold only counts and pointers
  // into them, so a vector must not grow once a record points at it.
  std::vector<std::vector<vimo_zu_schema_Object_t>> objects;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  std::vector<vimo_zu_schema_BedReference_t> program_beds;
  std::vector<vimo_zu_schema_ObjectGroupReference_t> program_groups;
  std::vector<uint32_t> switch_idxs;
  std::vector<vimo_zu_schema_BedReference_t> element_beds;
  std::vector<vimo_zu_schema_SwitchGroupElement_t> elements;
  std::vector<vimo_zu_schema_SwitchGroup_t> switch_groups;
  std::vector<vimo_zu_schema_Program_t> programs;
  vimo_zu_schema_Config_t config{};

  explicit ConfigFixture(const std::vector<std::vector<uint64_t>>& streams) {
    for (const auto& list : streams) {
      std::vector<vimo_zu_schema_Object_t> g;
      for (uint64_t s : list) {
        vimo_zu_schema_Object_t o{};
        o.audio_stream_idx = s;
        g.push_back(o);
      }
      objects.push_back(g);
    }
    // Runs once objects is complete, so each group points at a finished inner list; config takes
    // the address of groups only after the last push_back.
    for (auto& g : objects) {
      vimo_zu_schema_ObjectGroup_t group{};
      group.objects = {g.size(), g.data()};
      groups.push_back(group);
    }
    config.data.object_groups = {groups.size(), groups.data()};
  }
  // Call this after programs and switch_groups are filled and before config is used, because it
  // stores their current sizes and addresses.
  void finish() {
    config.data.programs = {programs.size(), programs.data()};
    config.data.switch_groups = {switch_groups.size(), switch_groups.data()};
  }
};

TEST(PocBands, ObjectsSortedAndStreamSetGrows) {
  ConfigFixture f({{70}, {3}});
  f.finish();
  const uint32_t groups[] = {0, 1};
  Bands bands;
  ASSERT_EQ(bands.reset({48000, 0, groups, &f.config, 128}, memory::Manager::heap()), 0);
  // Stream 70 is bit 6 of word 2 (70 = 2 * 32 + 6), so three words are needed and the two inline
  // ones no longer suffice.
  EXPECT_EQ(bands.streams().word_count(), 3u);
  EXPECT_EQ(bands.streams().count(), 2u);
  EXPECT_TRUE(bands.streams().contains(70));
  ASSERT_EQ(bands.objects().size(), 2u);
  // Group 1 is listed second but comes first here, since the order follows the stream index: 3
  // before 70.
  EXPECT_EQ(bands.objects()[0].audio_stream, 3u);
  EXPECT_EQ(bands.objects()[0].group, 1u);
  EXPECT_EQ(bands.objects()[1].audio_stream, 70u);
  EXPECT_EQ(bands.band_count(), 24u);
  EXPECT_FALSE(bands.location().found);  // no program

  // A stream index beyond the unit's streams is refused.
  EXPECT_EQ(bands.reset({48000, 0, groups, &f.config, 70}, memory::Manager::heap()), 1);
}

TEST(PocBands, Failures) {
  ConfigFixture shared({{4}, {4}});
  shared.finish();
  const uint32_t both[] = {0, 1};
  Bands bands;
  // Both groups carry stream 4, and a stream may belong to one coded object only.
  EXPECT_EQ(bands.reset({44100, 0, both, &shared.config, 16}, memory::Manager::heap()), 1);
  // The configuration holds groups 0 and 1, so 2 is the first index outside it.
  const uint32_t beyond[] = {2};
  EXPECT_EQ(bands.reset({44100, 0, beyond, &shared.config, 16}, memory::Manager::heap()), 1);
  EXPECT_EQ(bands.reset({96000, 0, {}, &shared.config, 16}, memory::Manager::heap()), 1);
  EXPECT_FALSE(bands.select_table(true));
  EXPECT_EQ(band_count(96000), 0u);
  EXPECT_EQ(band_count(44100), 25u);
}

TEST(PocBands, CoarseTableAndEmptyGroupList) {
  ConfigFixture f({});
  vimo_zu_schema_Program_t program{};
  f.program_beds.push_back({0, {0, -30}, 2});
  program.beds = {f.program_beds.size(), f.program_beds.data()};
  f.programs.push_back(program);
  f.finish();
  Bands bands;
  // With no object groups to match, a program qualifies by referencing bed 2 alone.
  ASSERT_EQ(bands.reset({44100, 2, {}, &f.config, 16}, memory::Manager::heap()), 0);
  EXPECT_TRUE(bands.objects().empty());
  EXPECT_TRUE(bands.location().found);
  EXPECT_FALSE(bands.location().is_element);
  ASSERT_TRUE(bands.select_table(false));
  EXPECT_EQ(bands.band_count(), 13u);
  // 14 coarse edges bound 13 bands; the last one runs from 359 to 513.
  EXPECT_EQ(bands.edges()[12], 359u);
  EXPECT_EQ(bands.edges()[13], 513u);

  const auto gain = reference_gain_of_bed(bands.location(), 2, f.config);
  ASSERT_TRUE(gain.has_value());
  EXPECT_EQ(gain->value_in_cB, -30);
  // Once a location is found, a bed or group that the program does not reference yields no gain
  // instead of a default one.
  EXPECT_FALSE(reference_gain_of_bed(bands.location(), 5, f.config).has_value());
  EXPECT_FALSE(reference_gain_of_object_group(bands.location(), 0, f.config).has_value());
}

TEST(PocBands, BedInASwitchGroupElementOfTheDefaultProgram) {
  ConfigFixture f(std::vector<std::vector<uint64_t>>{{1}});
  f.element_beds.push_back({0, {0, -60}, 4});
  f.program_groups.push_back({0, {0, 0}, 0});
  // The empty first element must be passed over, so the expected path is program 1, switch group
  // 0, element 1.
  vimo_zu_schema_SwitchGroupElement_t other{};
  vimo_zu_schema_SwitchGroupElement_t element{};
  element.beds = {f.element_beds.size(), f.element_beds.data()};
  element.object_groups = {f.program_groups.size(), f.program_groups.data()};
  f.elements = {other, element};
  vimo_zu_schema_SwitchGroup_t sg{};
  sg.elements = {f.elements.size(), f.elements.data()};
  f.switch_groups = {sg};
  f.switch_idxs = {0};
  vimo_zu_schema_Program_t first{};
  vimo_zu_schema_Program_t second{};
  second.switch_group_idxs = {f.switch_idxs.size(), f.switch_idxs.data()};
  f.programs = {first, second};
  f.config.header.default_program_idx = 1;
  f.finish();
  const uint32_t groups[] = {0};
  Bands bands;
  ASSERT_EQ(bands.reset({32000, 4, groups, &f.config, 8}, memory::Manager::heap()), 0);
  const ProgramLocation& at = bands.location();
  ASSERT_TRUE(at.found);
  EXPECT_TRUE(at.is_element);
  EXPECT_EQ(at.program, 1u);
  EXPECT_EQ(at.switch_group, 0u);
  EXPECT_EQ(at.element, 1u);
  EXPECT_EQ(reference_gain_of_bed(at, 4, f.config)->value_in_cB, -60);

  // The switch group has elements 0 and 1, so index 2 yields no gain.
  ProgramLocation beyond = at;
  beyond.element = 2;
  EXPECT_FALSE(reference_gain_of_bed(beyond, 4, f.config).has_value());
  // Without a location every reference is unity.
  const auto unity = reference_gain_of_object_group(ProgramLocation{}, 99, f.config);
  ASSERT_TRUE(unity.has_value());
  EXPECT_EQ(unity->value_in_cB, 0);
  EXPECT_EQ(unity->is_mute, 0);
}

TEST(EncoderHelpers, StaticGainsAndProcessingDelay) {
  // The gains are integers with 8388608 (2 to the 23rd) as 0 dB; -6 dB is 8388608 * 10^(-6/20),
  // rounded to 4204263.
  EXPECT_EQ(static_gain_m3dB(), 5938680u);
  EXPECT_EQ(static_gain_m4_5dB(), 4996776u);
  EXPECT_EQ(static_gain_m6dB(), 4204263u);
  EXPECT_EQ(static_gain_mute(), 0u);
  EXPECT_EQ(static_gain_0dB(), 8388608u);
  // Repeated calls must refer to one and the same object, not just to equal values.
  EXPECT_EQ(&static_gain_m3dB(), &static_gain_m3dB());

  EXPECT_EQ(pcc::processing_delay(32000), 290u);
  EXPECT_EQ(pcc::processing_delay(44100), 404u);
  EXPECT_EQ(pcc::processing_delay(48000), 435u);
  EXPECT_EQ(pcc::processing_delay(96000), 869u);
  EXPECT_FALSE(pcc::processing_delay(88200).has_value());
}

}  // namespace comp_zu_poc_bands_test
}  // namespace vimo::zu::poc
