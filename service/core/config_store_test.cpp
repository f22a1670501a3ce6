#include "service/core/config_store.h"

#include "service/core/service_vocabulary.h"

#include <gtest/gtest.h>

namespace service_core_config_store_test {

TEST(ConfigStore, AFirstConfigIsMadeOnlyWhenAskedAndOnce) {
  config_store store;
  EXPECT_TRUE(store.configIds(3, false, encTypeZu).empty());
  EXPECT_EQ(store.configCount(), 0u);
  EXPECT_EQ(store.configIds(3, true, encTypeZu), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(store.config(1)->enc_type, encTypeZu);
  EXPECT_EQ(store.configIds(3, true, encTypeZu), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(store.configCount(), 1u);
}

TEST(ConfigStore, ACommittedDraftTakesTheGroupsPlaceEvenWhenItWasDeleted) {
  config_store store;
  const auto draft = store.group(-1, 5);
  draft->name = "Draft";
  const std::int32_t id = store.createGroup(5);
  store.eraseGroup(id);  // another request deleted it in between
  store.commitDraftGroup(5, id);
  const auto registered = store.group(id, 0);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered, draft);
  EXPECT_EQ(registered->id, id);
  const auto fresh = store.group(0, 5);
  EXPECT_NE(fresh, draft);
  EXPECT_EQ(fresh->id, -1);
  EXPECT_EQ(store.groupIds(5), (std::vector<std::int32_t>{id}));
  EXPECT_EQ(store.findGroupByName(5, "Draft"), id);
  EXPECT_EQ(store.findGroupByName(6, "Draft"), -1);

  // A working copy dies with its group.
  store.putGroupEdit(id, std::make_shared<configGroup>(id, 5));
  store.eraseGroup(id);
  EXPECT_EQ(store.groupEdit(id), nullptr);
  EXPECT_EQ(store.groupCounter(), 0);
}

}  // namespace service_core_config_store_test
