#include "service/core/session_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace service_core_session_store_test {

std::shared_ptr<service_session> sessionOf(std::int32_t id, std::int64_t usrId) {
  return std::make_shared<service_session>(id, usrId);
}

session_store::maker makerFor(std::int64_t usrId) {
  return [usrId](std::int32_t id) { return sessionOf(id, usrId); };
}

TEST(SessionStore, SessionsBeingMadeAreFoundOnlyAsSuch) {
  session_store store;
  const std::int32_t made = store.create(makerFor(4), false);
  const std::int32_t shown = store.create(makerFor(4), true);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(store.find(made), nullptr);
  ASSERT_NE(store.beingMade(made), nullptr);
  EXPECT_EQ(store.beingMade(shown), nullptr);
  EXPECT_EQ(store.ids(4), (std::vector<std::int32_t>{shown}));
  EXPECT_EQ(store.published().size(), 1u);
  EXPECT_EQ(store.updates().size(), 1u);
  // Counted and walked by the service's own checks all the same.
  EXPECT_EQ(store.count(), 2);
  EXPECT_EQ(store.matching([](const service_session&) { return true; }).size(), 2u);

  store.publish(made);
  EXPECT_NE(store.find(made), nullptr);
  EXPECT_EQ(store.ids(-1), (std::vector<std::int32_t>{made, shown}));
  store.erase(made);
  EXPECT_EQ(store.find(made), nullptr);
  EXPECT_EQ(store.count(), 1);
}

TEST(SessionStore, AMakerThatGivesNoneLeavesTheCounter) {
  session_store store;
  EXPECT_EQ(store.create([](std::int32_t) { return nullptr; }, true), 0);
  EXPECT_EQ(store.sessionCounter(), 0);
  EXPECT_EQ(store.create(makerFor(1), true), 1);
  // Ids are never handed out again, also once the last session went.
  store.erase(1);
  EXPECT_EQ(store.create(makerFor(1), true), 2);
  store.raiseSessionCounter(1);
  EXPECT_EQ(store.sessionCounter(), 2);
  store.raiseSessionCounter(9);
  EXPECT_EQ(store.create(makerFor(1), true), 10);
}

TEST(SessionStore, LinksOfConfigsAnswerTheirFirstSession) {
  session_store store;
  std::set<std::int32_t> config, group;
  EXPECT_FALSE(store.firstLinked(config));
  EXPECT_FALSE(store.anyLinked({&config, &group}));
  store.link(group, 7);
  store.link(group, 3);
  EXPECT_EQ(store.firstLinked(group), 3);
  EXPECT_TRUE(store.anyLinked({&config, &group}));
  store.unlink(group, 3);
  store.unlink(group, 7);
  EXPECT_FALSE(store.anyLinked({&config, &group}));
}

// Requests make, publish, link and delete sessions while others list and
// poll them: every id is handed out once, a session being made is never
// listed, and (under ThreadSanitizer) no access goes unguarded.
TEST(SessionStore, ChangedAndReadFromTwoThreads) {
  session_store store;
  std::set<std::int32_t> links;
  std::atomic<bool> done{false};
  constexpr int rounds = 2000;
  std::vector<std::int32_t> madeIds;

  std::thread maker([&] {
    for (int i = 0; i < rounds; ++i) {
      const std::int32_t id = store.create(makerFor(1 + i % 2), false);
      madeIds.push_back(id);
      store.link(links, id);
      store.publish(id);
      if (i % 3 == 0) {
        store.unlink(links, id);
        store.erase(id);
      }
      if (i % 100 == 0) static_cast<void>(store.nextAddedNr());
    }
    done = true;
  });
  std::size_t looks = 0;
  while (!done.load() || looks == 0) {
    for (const std::int32_t id : store.ids(-1)) {
      const auto session = store.find(id);
      if (session) ++session->mUpdateCounter;  // a poller's change, as markSessionUpdated makes it
    }
    for (const auto& [id, counter] : store.updates()) EXPECT_GE(counter, 0) << id;
    static_cast<void>(store.firstLinked(links));
    static_cast<void>(store.countWithStatus(sesStatusIdle));
    static_cast<void>(store.sessionCounter());
    ++looks;
  }
  maker.join();

  EXPECT_EQ(std::set<std::int32_t>(madeIds.begin(), madeIds.end()).size(), std::size_t{rounds});
  EXPECT_EQ(store.sessionCounter(), rounds);
  EXPECT_EQ(store.count(), rounds - (rounds + 2) / 3);
  EXPECT_EQ(links.size(), static_cast<std::size_t>(store.count()));
  EXPECT_EQ(store.addedCounter(), rounds / 100);
}

}  // namespace service_core_session_store_test
