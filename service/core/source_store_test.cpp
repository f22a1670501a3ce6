#include "service/core/source_store.h"

#include "service/core/testing/stub_source.h"

#include <gtest/gtest.h>

namespace service_core_source_store_test {

source_store::maker stubMaker() {
  return [](std::int32_t id, std::int64_t usrId) { return std::make_shared<stub_source>(id, usrId); };
}

const source_store::installer noInstall = [](service_source&) {};

TEST(SourceStore, LookupsKeepToTheOwnerAndMakeDraftsOnFirstUse) {
  source_store store;
  const std::int32_t id = store.create(3, stubMaker());
  ASSERT_EQ(id, 1);
  EXPECT_NE(store.find(id, 3, stubMaker()), nullptr);
  EXPECT_NE(store.find(id, 0, stubMaker()), nullptr);  // the service itself
  EXPECT_EQ(store.find(id, 4, stubMaker()), nullptr);
  EXPECT_EQ(store.find(0, 0, stubMaker()), nullptr);  // user 0 has no draft
  EXPECT_FALSE(store.hasDraft(3));
  const auto draft = store.find(-1, 3, stubMaker());
  ASSERT_NE(draft, nullptr);
  EXPECT_EQ(draft->srcId, 0);
  EXPECT_EQ(store.find(0, 3, stubMaker()), draft);
  EXPECT_EQ(store.count(), 1u);  // drafts are never registered
  EXPECT_EQ(store.registeredAndDrafts().size(), 2u);

  // The draft's progress comes first, as -1.
  store.bumpDrafts();
  const auto updates = store.updates(3, stubMaker());
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0], (std::pair<std::int32_t, std::int32_t>{-1, 1}));
  EXPECT_EQ(updates[1].first, id);
}

TEST(SourceStore, ReplacedSourcesAreHandedBackAndDeletedOnesStayGone) {
  source_store store;
  const std::int32_t id = store.create(3, stubMaker());
  const auto registered = store.find(id, 0, stubMaker());
  EXPECT_EQ(store.putEdit(id, std::make_shared<stub_source>(id, 3)), nullptr);
  const auto copy = std::make_shared<stub_source>(77, 3);
  const auto firstCopy = store.putEdit(id, copy);
  EXPECT_NE(firstCopy, nullptr);
  EXPECT_EQ(store.edit(id), copy);

  int installed = 0;
  const auto count = [&installed](service_source&) { ++installed; };
  EXPECT_EQ(store.applyEdit(id, count), registered);
  EXPECT_EQ(store.find(id, 0, stubMaker()), copy);
  EXPECT_EQ(copy->srcId, id);
  EXPECT_EQ(installed, 1);

  EXPECT_EQ(store.take(id), copy);
  EXPECT_EQ(store.counter(), 0);  // the last one went: numbering restarts
  EXPECT_EQ(store.applyEdit(id, count), nullptr);
  EXPECT_FALSE(store.contains(id));
  EXPECT_EQ(installed, 1);
}

TEST(SourceStore, CommittingADraftRegistersItAndStartsAFreshOne) {
  source_store store;
  const auto draft = store.draft(5, stubMaker());
  const std::int32_t id = store.create(5, stubMaker());
  store.commitDraft(5, id, stubMaker(), noInstall);
  const auto registered = store.find(id, 5, stubMaker());
  EXPECT_EQ(registered, draft);
  EXPECT_EQ(registered->srcId, id);
  EXPECT_EQ(registered->progressCounter.load(), 1);
  const auto fresh = store.find(0, 5, stubMaker());
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, draft);
  EXPECT_EQ(fresh->srcId, -1);

  EXPECT_NE(store.resetDraft(5, stubMaker()), nullptr);
  EXPECT_EQ(store.resetDraft(6, stubMaker()), nullptr);  // no draft, none made
  EXPECT_FALSE(store.hasDraft(6));
}

// A maker that looks the store up again (a new source asking about its
// siblings) does not stop the store.
TEST(SourceStore, AMakerMayLookTheStoreUpAgain) {
  source_store store;
  const std::int32_t first = store.create(1, stubMaker());
  std::size_t seen = 0;
  const std::int32_t second = store.create(1, [&](std::int32_t id, std::int64_t usrId) {
    seen = store.ids(usrId).size();
    return std::make_shared<stub_source>(id, usrId);
  });
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(store.ids(1), (std::vector<std::int32_t>{first, second}));
}

}  // namespace service_core_source_store_test
