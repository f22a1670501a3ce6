#include "service/core/vse_server.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace service_core_vse_server_configs_test {

const initial_account configs_admin{"admin", "pw", "token-1"};
constexpr std::int64_t adminId = users::initialAccountId;

// A service with the initial account and a second user; everything it prints
// is captured.
class ServiceConfigs : public testing::Test {
 protected:
  ServiceConfigs() {
    testing::internal::CaptureStdout();
    server = std::make_unique<vse_server>(service_paths::under(temp.path()),
                                          user_id_key(std::vector<unsigned char>(32, 3)), configs_admin);
    eva = server->users.createUser("eva", "pw")->id;
  }
  ~ServiceConfigs() override { printed(); }

  std::string printed() { return testing::internal::GetCapturedStdout(); }

  std::int32_t namedGroup(std::int64_t user, const std::string& name) {
    const std::int32_t id = server->configs.createConfigGroup(user);
    server->configs.getConfigGroup(id, user)->name = name;
    return id;
  }

  temp_folder temp;
  std::unique_ptr<vse_server> server;
  std::int64_t eva = 0;
  const std::int64_t stranger = 12345;
};

TEST_F(ServiceConfigs, GroupIdsCountUpAndRestartWhenTheLastGroupIsDeleted) {
  EXPECT_EQ(server->configs.createConfigGroup(stranger), 0);
  EXPECT_EQ(server->configStore.groupCounter(), 0);
  EXPECT_EQ(server->configs.createConfigGroup(adminId), 1);
  EXPECT_EQ(server->configs.createConfigGroup(eva), 2);
  EXPECT_EQ(server->configs.getConfigGroup(2, eva)->usr_id, eva);

  EXPECT_EQ(server->configs.deleteConfigGroup(1), 0);
  EXPECT_EQ(server->configs.deleteConfigGroup(1), -1);
  EXPECT_EQ(server->configs.createConfigGroup(adminId), 3);
  EXPECT_EQ(server->configs.deleteConfigGroup(2), 0);
  EXPECT_EQ(server->configs.deleteConfigGroup(3), 0);
  EXPECT_EQ(server->configStore.groupCounter(), 0);
  EXPECT_EQ(server->configs.createConfigGroup(adminId), 1);
}

TEST_F(ServiceConfigs, GroupIdZeroIsTheUsersDraft) {
  EXPECT_FALSE(server->configs.getConfigGroup(0, 0));
  const auto draft = server->configs.getConfigGroup(0, 5);
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->id, -1);
  EXPECT_EQ(draft->usr_id, 5);
  EXPECT_EQ(server->configs.getConfigGroup(-1, 5), draft);
  EXPECT_NE(server->configs.getConfigGroup(0, eva), draft);
  EXPECT_EQ(server->configStore.groupCount(), 0u);  // drafts are never registered
  EXPECT_FALSE(server->configs.getConfigGroup(7, adminId));
}

TEST_F(ServiceConfigs, ListsAndFindsOnlyTheUsersOwnGroups) {
  namedGroup(adminId, "A");
  namedGroup(eva, "E");
  namedGroup(adminId, "B");
  namedGroup(adminId, "A");
  EXPECT_EQ(server->configs.getConfigGroupIds(adminId), (std::vector<std::int32_t>{1, 3, 4}));
  EXPECT_EQ(server->configs.getConfigGroupNames(adminId), (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(server->configs.getConfigGroupNames(eva), (std::vector<std::string>{"E"}));
  EXPECT_TRUE(server->configs.getConfigGroupNames(stranger).empty());
  EXPECT_EQ(server->configs.findConfigGroupByName(adminId, "A"), 1);
  EXPECT_EQ(server->configs.findConfigGroupByName(adminId, "E"), -1);
  EXPECT_EQ(server->configs.findConfigGroupByName(adminId, "a"), -1);
}

TEST_F(ServiceConfigs, CopyNamesTheGroupAfterTheOriginalWithTheFirstFreeSuffix) {
  const std::int32_t mix = namedGroup(adminId, "Mix");
  namedGroup(adminId, "Mix_copy");
  namedGroup(eva, "Mix_copy2");  // another user's names do not count
  const auto original = server->configs.getConfigGroup(mix, adminId);
  original->shared.setLdsStandard("EBU R128");
  original->getConfig(original->createConfig())->setName("first");
  original->createConfig();
  original->deleteConfig(2);
  original->getConfig(original->createConfig())->setName("third");
  original->getConfig(1)->sessionIds = {4};

  const std::int32_t copyId = server->configs.copyConfigGroup(adminId, mix);
  const auto copy = server->configs.getConfigGroup(copyId, adminId);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name, "Mix_copy2");
  EXPECT_EQ(copy->shared.getLdsStandard(), "EBU R128");
  EXPECT_EQ(copy->getConfigIds(), (std::vector<std::int32_t>{1, 2}));  // renumbered in order
  EXPECT_EQ(copy->getConfig(1)->conf_name, "first");
  EXPECT_EQ(copy->getConfig(2)->conf_name, "third");
  EXPECT_TRUE(copy->getConfig(1)->sessionIds.empty());
  EXPECT_NE(copy->getConfig(1), original->getConfig(1));

  EXPECT_EQ(server->configs.getConfigGroup(server->configs.copyConfigGroup(adminId, mix), adminId)->name, "Mix_copy3");
}

TEST_F(ServiceConfigs, CopyOfAnUnknownGroupOrForAnUnknownUser) {
  EXPECT_EQ(server->configs.copyConfigGroup(adminId, 99), -1);
  EXPECT_EQ(server->configs.getConfigGroupIds(adminId).size(), 1u);  // the new empty group stays
  const std::int32_t mix = namedGroup(adminId, "Mix");
  EXPECT_EQ(server->configs.copyConfigGroup(stranger, mix), -1);
  EXPECT_EQ(server->configStore.draftGroupCount(), 0u);
}

TEST_F(ServiceConfigs, GroupsAndPresetConfigsUsedByASessionAreKept) {
  const std::int32_t group = server->configs.createConfigGroup(adminId);
  server->configs.getConfigGroup(group, adminId)->sessionIds = {7, 9};
  printed();
  testing::internal::CaptureStdout();
  EXPECT_EQ(server->configs.deleteConfigGroup(group), -2);
  EXPECT_TRUE(server->configs.getConfigGroup(group, adminId));
  EXPECT_EQ(printed(), "\nvse_server : can't delete config group (id 1) (still used by session 7)");
  testing::internal::CaptureStdout();

  struct Case {
    bool preset;
    bool force;
    int result;
  };
  for (const Case& c : std::vector<Case>{{true, false, -2}, {true, true, 0}, {false, false, 0}}) {
    const std::int32_t id = server->configs.createConfig(adminId);
    const auto config = server->configs.getConfig(id);
    config->isPreset = c.preset;
    config->sessionIds = {3};
    EXPECT_EQ(server->configs.deleteConfig(id, c.force), c.result) << c.preset << c.force;
    EXPECT_EQ(bool(server->configs.getConfig(id)), c.result != 0);
  }
  EXPECT_NE(printed().find("\nvse_server : can't delete config (id 1) (still used by session 3)"), std::string::npos);
  testing::internal::CaptureStdout();
}

TEST_F(ServiceConfigs, ConfigIdsCountUpAndRestartWhenTheLastConfigIsDeleted) {
  EXPECT_EQ(server->configs.createConfig(stranger), 0);
  EXPECT_EQ(server->configs.createConfig(adminId), 1);
  EXPECT_EQ(server->configs.createConfig(eva), 2);
  const auto config = server->configs.getConfig(2);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->usr_id, eva);
  EXPECT_TRUE(config->isPreset);
  EXPECT_EQ(server->configs.deleteConfig(5, false), -1);
  EXPECT_EQ(server->configs.deleteConfig(1, false), 0);
  EXPECT_EQ(server->configs.deleteConfig(2, false), 0);
  EXPECT_EQ(server->configStore.configCounter(), 0);
  EXPECT_EQ(server->configs.createConfig(adminId), 1);
}

TEST_F(ServiceConfigs, EveryUserHasAtLeastOneStandAloneConfig) {
  EXPECT_GT(server->configs.createConfig(eva), 0);
  const auto ids = server->configs.getConfigIds(adminId);
  ASSERT_EQ(ids, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(server->configs.getConfig(2)->enc_type, encTypeVimoCodec);
  EXPECT_EQ(server->configs.getConfig(2)->usr_id, adminId);
  EXPECT_EQ(server->configs.getConfigIds(adminId), ids);
  EXPECT_EQ(server->configs.getConfigIds(eva), (std::vector<std::int32_t>{1}));
  EXPECT_TRUE(server->configs.getConfigIds(stranger).empty());
  EXPECT_EQ(server->configStore.configCount(), 2u);
}

// First requests of a user without configs that come together make one
// config between them, and each of them names it.
TEST_F(ServiceConfigs, FirstRequestsTogetherMakeOneConfig) {
  for (int round = 0; round < 20; ++round) {
    const std::int64_t user = server->users.createUser("together" + std::to_string(round), "pw")->id;
    std::vector<std::vector<std::int32_t>> seen(6);
    std::atomic<bool> go{false};
    std::vector<std::thread> requests;
    for (auto& ids : seen)
      requests.emplace_back([&] {
        while (!go) std::this_thread::yield();
        ids = server->configs.getConfigIds(user);
      });
    go = true;
    for (auto& request : requests) request.join();
    ASSERT_EQ(seen.front().size(), 1u) << "round " << round;
    for (const auto& ids : seen) EXPECT_EQ(ids, seen.front()) << "round " << round;
    EXPECT_EQ(server->configs.getConfig(seen.front().front())->usr_id, user);
  }
}

TEST_F(ServiceConfigs, EditingWorksOnACopyThatReplacesTheGroupWhenApplied) {
  const std::int32_t id = namedGroup(eva, "Original");
  const auto registered = server->configs.getConfigGroup(id, eva);
  registered->getConfig(registered->createConfig())->setName("c1");

  server->configs.startConfigGroupEdit(id);
  const auto edit = server->configStore.groupEdit(id);
  ASSERT_NE(edit, registered);
  EXPECT_EQ(edit->name, "Original");
  EXPECT_EQ(edit->usr_id, eva);
  EXPECT_EQ(edit->getConfig(1)->conf_name, "c1");
  edit->name = "Edited";
  edit->id = 55;
  EXPECT_EQ(server->configs.getConfigGroup(id, eva)->name, "Original");

  server->configs.applyConfigGroupEdit(id);
  const auto applied = server->configs.getConfigGroup(id, eva);
  EXPECT_EQ(applied, edit);
  EXPECT_EQ(applied->id, id);
  EXPECT_EQ(applied->name, "Edited");
  EXPECT_NE(server->configStore.groupEdit(id), nullptr);

  // Nothing to apply, or nothing registered any more: nothing changes.
  server->configs.applyConfigGroupEdit(99);
  EXPECT_FALSE(server->configs.getConfigGroup(99, 0));
  server->configStore.putGroupEdit(id, std::make_shared<configGroup>(id, eva));
  EXPECT_EQ(server->configs.deleteConfigGroup(id), 0);
  server->configs.applyConfigGroupEdit(id);
  EXPECT_FALSE(server->configs.getConfigGroup(id, 0));

  printed();
  testing::internal::CaptureStdout();
  server->configs.startConfigGroupEdit(99);
  EXPECT_EQ(printed(), "\nvse_server startConfigGroupEdit : config group with ID = 99 does NOT exist !! \n");
  testing::internal::CaptureStdout();
}

TEST_F(ServiceConfigs, DraftIsCommittedUnderANewIdAndResetOnRequest) {
  const auto draft = server->configs.getConfigGroup(0, adminId);
  draft->name = "Draft";
  draft->createConfig();

  const std::int32_t id = server->configs.commitDraftConfigGroup(adminId);
  EXPECT_EQ(id, 1);
  const auto committed = server->configs.getConfigGroup(id, adminId);
  EXPECT_EQ(committed, draft);
  EXPECT_EQ(committed->id, 1);
  const auto fresh = server->configs.getConfigGroup(0, adminId);
  EXPECT_NE(fresh, draft);
  EXPECT_EQ(fresh->id, -1);
  EXPECT_EQ(fresh->usr_id, adminId);
  EXPECT_TRUE(fresh->getConfigIds().empty());

  fresh->name = "again";
  server->configs.resetDraftConfigGroup(adminId);
  EXPECT_EQ(server->configs.getConfigGroup(0, adminId)->name, "");
  EXPECT_EQ(server->configs.getConfigGroup(0, adminId)->id, -1);

  server->configs.resetDraftConfigGroup(eva);  // no draft yet: none is made
  EXPECT_EQ(server->configStore.hasDraftGroup(eva), false);

  // A user without a draft commits an empty one; an unknown user commits nothing.
  const std::int32_t evaGroup = server->configs.commitDraftConfigGroup(eva);
  ASSERT_TRUE(server->configs.getConfigGroup(evaGroup, eva));
  EXPECT_EQ(server->configs.getConfigGroup(evaGroup, eva)->usr_id, eva);
  EXPECT_EQ(server->configs.commitDraftConfigGroup(stranger), 0);
  EXPECT_EQ(server->configStore.groupCount(), 2u);
}

TEST_F(ServiceConfigs, RegisteringKeepsOnlyObjectsOfKnownUsers) {
  EXPECT_EQ(server->configs.addConfig(std::make_unique<enc_config>(4, stranger)), 0);
  EXPECT_EQ(server->configStore.configCount(), 0u);
  auto first = std::make_unique<enc_config>(4, adminId);
  first->setName("first");
  auto second = std::make_unique<enc_config>(4, eva);
  second->setName("second");
  EXPECT_EQ(server->configs.addConfig(std::move(first)), 4);
  EXPECT_EQ(server->configs.addConfig(std::move(second)), 4);
  EXPECT_EQ(server->configs.getConfig(4)->conf_name, "second");
  EXPECT_EQ(server->configStore.configCounter(), 0);  // registering does not move the counter

  EXPECT_EQ(server->configs.addConfigGroup(std::make_unique<configGroup>(3, stranger)), 0);
  EXPECT_EQ(server->configs.addConfigGroup(std::make_unique<configGroup>(3, eva)), 3);
  EXPECT_EQ(server->configs.getConfigGroup(3, eva)->usr_id, eva);
  EXPECT_EQ(server->configs.addConfigGroup(nullptr), 0);
  EXPECT_EQ(server->configStore.groupCount(), 1u);
}

}  // namespace service_core_vse_server_configs_test
