#include "service/core/settings_store.h"

#include "service/tables/default_meta_tags.h"

#include <gtest/gtest.h>

namespace service_core_settings_store_test {

TEST(SettingsStore, OutputSettingsBelongToTheirOwner) {
  settings_store store;
  EXPECT_TRUE(store.empty());
  const std::int32_t id = store.createOutputSettings(4);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(store.outputSettingsOwner(id), 4);
  settings_store::Output_settings settings;
  settings.setName("mine");
  EXPECT_EQ(store.setOutputSettings(5, id, settings), -2);
  EXPECT_EQ(store.setOutputSettings(4, 99, settings), -1);
  EXPECT_FALSE(store.lastOutputSettings(4));
  EXPECT_EQ(store.setOutputSettings(4, id, settings), 0);
  EXPECT_EQ(store.lastOutputSettings(4)->getName(), "mine");
  EXPECT_EQ(store.outputSettings(4, id).getId(), id);
  EXPECT_EQ(store.outputSettingsIds(4), (std::vector<std::int32_t>{id}));
  // The shared settings (id 0) are made on first ask for the caller.
  EXPECT_EQ(store.outputSettings(6, 0).getUsrId(), 6);
  EXPECT_EQ(store.deleteOutputSettings(5, id), -2);
  EXPECT_EQ(store.deleteOutputSettings(4, id), 0);
  EXPECT_EQ(store.createOutputSettings(4), 2);  // ids are not handed out again
  EXPECT_FALSE(store.empty());
}

TEST(SettingsStore, RestoredStandardsKeepFreeIdsAndMoveTheNumbering) {
  settings_store store;
  const std::int32_t first = store.nextCustomLoudnessStandardId();
  LoudnessStandardDef standard;
  standard.Name = "A";
  EXPECT_EQ(store.restoreCustomLoudnessStandard(1, first + 5, standard), first + 5);
  EXPECT_EQ(store.nextCustomLoudnessStandardId(), first + 6);
  // A built-in id, or one another user has, gets the next free one.
  EXPECT_EQ(store.restoreCustomLoudnessStandard(2, 0, standard), first + 6);
  EXPECT_EQ(store.restoreCustomLoudnessStandard(2, first + 5, standard), first + 7);
  EXPECT_EQ(store.addCustomLoudnessStandard(2, standard), first + 8);
  EXPECT_FALSE(store.updateCustomLoudnessStandard(1, first + 6, standard));
  EXPECT_TRUE(store.deleteCustomLoudnessStandard(2, first + 6));
  EXPECT_FALSE(store.deleteCustomLoudnessStandard(2, first + 6));
  EXPECT_EQ(store.customLoudnessStandards(2).size(), 2u);
}

TEST(SettingsStore, MetaTagsStartFromTheDefaults) {
  settings_store store;
  const auto defaults = defaultMetaTags.get();
  ASSERT_FALSE(defaults.empty());
  EXPECT_EQ(store.metaTags(3).size(), defaults.size());
  EXPECT_FALSE(store.hasMetaTags());  // asking stores nothing

  auto tag = defaults.front();
  tag.setValue("changed");
  store.restoreMetaTag(3, tag);
  const auto own = store.metaTags(3);
  ASSERT_EQ(own.size(), defaults.size());
  EXPECT_EQ(own.front().getValue(), "changed");
  // An unknown Id changes nothing.
  io::swagger::server::model::Metatag unknown;
  unknown.setId("no such tag");
  store.setMetaTag(3, unknown);
  EXPECT_EQ(store.metaTags(3).size(), defaults.size());
}

}  // namespace service_core_settings_store_test
