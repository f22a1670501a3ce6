#include "comp/zu/user/record_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comp/vpm/testing/counting_manager.h"

namespace vimo::vpm::v1 {
namespace {

using testing::CountingManager;

class RecordCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = memory::Manager::borrow(counting.get());
    ASSERT_TRUE(manager);
    first = counting.requests().size();
  }
  // The requests made by the copy under test, as {size, alignment}.
  std::vector<std::pair<uint32_t, uint32_t>> requests() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (std::size_t i = first; i < counting.requests().size(); ++i)
      out.emplace_back(counting.requests()[i].size, counting.requests()[i].alignment);
    return out;
  }

  CountingManager counting;
  memory::Manager manager;
  std::size_t first = 0;
  vimo_zu_user_Name_t names[2] = {{{'e', 'n', 'g'}, "Drums"}, {{'d', 'e', 'u'}, nullptr}};
};

TEST_F(RecordCopy, NamesAreCopiedWithTheirTextsAndNullStaysNull) {
  vimo::Vector<vimo_zu_user_Name_t> target{};
  ASSERT_TRUE(copy_names(target, {2, names}, manager));
  ASSERT_EQ(target.count, 2u);
  EXPECT_EQ(std::string(target.data[0].lang, 3), "eng");
  EXPECT_STREQ(target.data[0].value, "Drums");
  EXPECT_NE(target.data[0].value, names[0].value);
  EXPECT_EQ(std::string(target.data[1].lang, 3), "deu");
  EXPECT_EQ(target.data[1].value, nullptr);
  EXPECT_EQ(requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{32, 8}, {6, 1}}));

  counting.fail_at(static_cast<int64_t>(counting.requests().size() + 1));  // the text
  EXPECT_FALSE(copy_names(target, {2, names}, manager));
}

TEST_F(RecordCopy, BedWithUnknownConfigurationTagFailsAfterTheTag) {
  vimo_zu_user_Bed_t bed{};
  bed.idx = 4;
  bed.names = {1, names};
  bed.config.tag = 2;
  vimo_zu_user_Bed_t target{};
  EXPECT_FALSE(copy_user_bed(bed, target, manager));
  EXPECT_EQ(target.idx, 4u);
  EXPECT_EQ(target.names.count, 1u);
  EXPECT_EQ(target.config.tag, 2u);

  bed.config.tag = VIMO_ZU_USER_BED_CONFIG_Channels;
  bed.config.channels.primary_layout = 0x3f;
  bed.config.channels.binauralized_layout = {1, 3};
  bed.quality = {1, 0, 1, 0, VIMO_ZU_USER_QUALITY_LEVEL_High};
  ASSERT_TRUE(copy_user_bed(bed, target, manager));
  EXPECT_EQ(target.config.channels.primary_layout, 0x3fu);
  EXPECT_EQ(target.config.channels.binauralized_layout.value, 3u);
  EXPECT_EQ(target.quality.quality_level, VIMO_ZU_USER_QUALITY_LEVEL_High);
  EXPECT_EQ(target.quality.transparent, 1);
}

TEST_F(RecordCopy, ExtensionsByTag) {
  vimo_zu_user_Extension_t vendor{};
  vendor.tag = VIMO_ZU_USER_EXTENSION_Unknown;
  vendor.unknown.vendor = 9;
  vimo_zu_user_Extension_t target{};
  // An empty payload is requested too (0 bytes, alignment 1) and is no failure.
  counting.refuse_all();
  ASSERT_TRUE(copy_tagged(vendor, target, manager));
  EXPECT_EQ(target.unknown.vendor, 9u);
  EXPECT_EQ(target.unknown.payload.count, 0u);
  EXPECT_EQ(requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));

  uint8_t bytes[2] = {5, 6};
  vendor.unknown.payload = {2, bytes};
  EXPECT_FALSE(copy_tagged(vendor, target, manager));

  vimo_zu_user_Extension_t date{};
  date.tag = VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime;
  date.vimo_encoding_date_time.minutes_since_2023 = 123456;
  ASSERT_TRUE(copy_tagged(date, target, manager));
  EXPECT_EQ(target.vimo_encoding_date_time.minutes_since_2023, 123456u);

  date.tag = 5;
  EXPECT_FALSE(copy_tagged(date, target, manager));
  EXPECT_EQ(target.tag, 5u);
}

TEST_F(RecordCopy, SwitchGroupCopiesItsElements) {
  vimo_zu_user_ObjectGroupReference_t groups[2] = {{1, 3}, {0, 5}};
  vimo_zu_user_SwitchGroupElement_t element{};
  element.names = {1, names};
  element.language = {1, {'f', 'r', 'a'}};
  element.idx = 1;
  element.object_groups = {2, groups};
  vimo_zu_user_SwitchGroup_t group{};
  group.idx = 2;
  group.elements = {1, &element};
  vimo_zu_user_SwitchGroup_t target{};
  ASSERT_TRUE(copy_switch_group(group, target, manager));
  EXPECT_EQ(target.idx, 2u);
  ASSERT_EQ(target.elements.count, 1u);
  const vimo_zu_user_SwitchGroupElement_t& copy = target.elements.data[0];
  EXPECT_STREQ(copy.names.data[0].value, "Drums");
  EXPECT_EQ(std::string(copy.language.value, 3), "fra");
  EXPECT_EQ(copy.idx, 1u);
  ASSERT_EQ(copy.object_groups.count, 2u);
  EXPECT_NE(copy.object_groups.data, groups);
  EXPECT_EQ(copy.object_groups.data[1].ref_idx, 5u);
  EXPECT_EQ(copy.beds.count, 0u);
}

}  // namespace
}  // namespace vimo::vpm::v1
