/*
 * Exercises the copies in three situations: nothing to allocate, a populated tree, and a failure
 * partway. The sources hold leftovers in places that do not count, such as the value of an absent
 * optional, and the copies are expected to read zero there. Pointer comparisons show that arrays
 * were duplicated, value comparisons that their content came along.
 */
#include "comp/zu/schema/config_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comp/zu/schema/managed_config.h"

namespace vimo::zu::schema {
namespace comp_zu_schema_config_copy_test {

TEST(ConfigCopy, EmptyConfigurationNeedsNoMemory) {
  vimo_zu_schema_Config_t source{};
  source.header.sample_rate = 48000;
  source.header.truncated_block_size.value = 77;  // leftover of an absent optional
  vimo_zu_schema_Config_t target;
  // Starts from non-zero bytes, so the zeros expected below must come from the copy itself.
  std::memset(static_cast<void*>(&target), 0xAB, sizeof(target));
  ASSERT_TRUE(copy_config(target, source, memory::Manager()));  // every request answered with null
  EXPECT_EQ(target.header.sample_rate, 48000U);
  EXPECT_EQ(target.header.truncated_block_size.valid, 0U);
  EXPECT_EQ(target.header.truncated_block_size.value, 0);
  EXPECT_EQ(target.data.beds.count, 0U);
  EXPECT_EQ(target.data.programs.count, 0U);
}

TEST(ConfigCopy, CopiesValuesNotPointers) {
  ManagedConfig source;
  auto* bed = source.bed_of_kind(0, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
  ASSERT_NE(bed, nullptr);
  ASSERT_TRUE(set_variant_count(bed->config.channels, 2));
  bed->config.channels.variants.data[0] = 3;
  bed->config.channels.variants.data[1] = 4;
  bed->config.channels.variants.data[2] = 99;  // beyond the count: not copied
  ASSERT_TRUE(resize_array(bed->config.channels.channels, 1, source.manager()));
  auto& ch = bed->config.channels.channels.data[0];
  ch.downmix.valid = 1;
  // Present, not muted, -30 cB.
  ch.downmix.value.primary_gain = {1, {0, -30}};
  ch.downmix.value.secondary_gain.value = {1, 5};  // absent
  auto* program = source.program_at(0);
  ASSERT_NE(program, nullptr);
  program->dynamic_range_control.valid = 1;  // present with an empty payload
  program->loudness.valid = 1;
  program->loudness.value.standard = VIMO_ZU_USER_LOUDNESS_STANDARD_Manual;
  auto* group = source.object_group_at(0);
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(resize_array(group->objects, 1, source.manager()));
  ASSERT_TRUE(resize_array(group->objects.data[0].gains, 2, source.manager()));
  group->objects.data[0].gains.data[1] = {{0, -60}, 1};
  ASSERT_TRUE(resize_array(group->names, 1, source.manager()));
  static const char kText[] = "abc";
  // The count covers the three letters without the terminator, which is why the check at the end
  // passes a length to std::string.
  group->names.data[0].value.part = {3, const_cast<char*>(kText)};

  const memory::Manager heap = memory::Manager::heap();  // owns the copy's arrays
  vimo_zu_schema_Config_t copy{};
  ASSERT_TRUE(copy_config(copy, source.config, heap));
  const auto& cb = copy.data.beds.data[0].config.channels;
  EXPECT_EQ(cb.variants.count, 2U);
  EXPECT_EQ(cb.variants.data[1], 4U);
  EXPECT_EQ(cb.variants.data[2], 0U);
  EXPECT_NE(cb.channels.data, bed->config.channels.channels.data);
  EXPECT_EQ(cb.channels.data[0].downmix.value.primary_gain.value.value_in_cB, -30);
  // The source value 5 sat behind an unset presence flag, so it is dropped.
  EXPECT_EQ(cb.channels.data[0].downmix.value.secondary_gain.value.value_in_cB, 0);
  // Presence and content are separate: an optional with an empty payload must not turn into an
  // absent one.
  EXPECT_EQ(copy.data.programs.data[0].dynamic_range_control.valid, 1U);
  EXPECT_EQ(copy.data.programs.data[0].dynamic_range_control.value.payload.count, 0U);
  EXPECT_EQ(copy.data.programs.data[0].loudness.value.standard, VIMO_ZU_USER_LOUDNESS_STANDARD_Manual);
  const auto& object = copy.data.object_groups.data[0].objects.data[0];
  EXPECT_NE(object.gains.data, group->objects.data[0].gains.data);
  EXPECT_EQ(object.gains.data[1].value.value_in_cB, -60);
  EXPECT_EQ(object.gains.data[1].is_interpolated, 1);
  const auto& name = copy.data.object_groups.data[0].names.data[0].value.part;
  ASSERT_EQ(name.count, 3U);
  EXPECT_NE(name.data, kText);
  EXPECT_EQ(std::string(name.data, 3), "abc");
}

TEST(ConfigCopy, UnknownBedTagFailsAfterItsNames) {
  ManagedConfig source;
  auto* bed = source.bed_of_kind(0, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
  ASSERT_TRUE(resize_array(bed->names, 1, source.manager()));
  bed->names.data[0].lang[0] = 'e';
  // Neither of the two bed kinds the copy accepts, so it breaks off at this tag.
  bed->config.tag = 2;
  const memory::Manager heap = memory::Manager::heap();
  vimo_zu_schema_Bed_t copy{};
  // A failed copy is not rolled back: the names, reached before the configuration tag, remain in
  // the destination.
  EXPECT_FALSE(copy_bed(copy, *bed, heap));
  EXPECT_EQ(copy.names.count, 1U);
  EXPECT_EQ(copy.names.data[0].lang[0], 'e');
}

}  // namespace comp_zu_schema_config_copy_test
}  // namespace vimo::zu::schema
