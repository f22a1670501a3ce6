/*
 * Checks the store through its public methods: drafts by user, the owner check in select, and the
 * counter as albums are created, put and erased. Each test builds its own store, so numbering
 * starts at 1.
 */
#include "service/core/album_store.h"

#include <gtest/gtest.h>

namespace service_core_album_store_test {

TEST(AlbumStore, DraftsAreMadeForUsersAndForTheServiceOnlyWhenAsked) {
  album_store store;
  EXPECT_EQ(store.select(0, 0, false), nullptr);
  const auto serviceDraft = store.select(0, 0, true);
  ASSERT_NE(serviceDraft, nullptr);
  // Every id below 1 means the draft, so -4 finds the one made for 0.
  EXPECT_EQ(store.select(-4, 0, true), serviceDraft);
  const auto draft = store.select(0, 7, false);
  ASSERT_NE(draft, nullptr);
  EXPECT_EQ(draft->getId(), 0);
  EXPECT_EQ(store.existingDraft(7), draft);
  EXPECT_EQ(store.existingDraft(8), nullptr);
  EXPECT_EQ(store.count(), 0u);
}

TEST(AlbumStore, RegisteredAlbumsKeepToTheirOwner) {
  album_store store;
  const std::int32_t id = store.create(7, "Live");
  EXPECT_EQ(store.select(id, 7, false)->getName(), "Live");
  EXPECT_EQ(store.select(id, 8, false), nullptr);
  EXPECT_NE(store.select(id, 0, false), nullptr);
  EXPECT_EQ(store.ids(7), (std::vector<std::int32_t>{id}));

  EXPECT_EQ(store.put(std::make_unique<album>(9, 8)), 9);
  EXPECT_EQ(store.counter(), 1);  // registering does not move the counter
  store.raiseCounter(9);
  EXPECT_EQ(store.create(7, ""), 10);
  EXPECT_EQ(store.registered().size(), 3u);
  // Ids 1, 9 and 10 are the whole store; the last erase takes the counter from 10 to 0.
  for (const std::int32_t gone : {id, 9, 10}) store.erase(gone);
  EXPECT_EQ(store.counter(), 0);
}

}  // namespace service_core_album_store_test
