/*
 * Drives one fresh config_store per test from a single thread, so ids count from 1 and the tests
 * cover results, not locking. Two kinds of access are set against each other: pointers that reach
 * the registered object, and snapshots or field copies that must stay as they were read. Changes
 * go in through the store's methods and are then looked up by another route, such as the id lists,
 * the name search or the save walk.
 */
#include "service/core/config_store.h"

#include "service/core/service_vocabulary.h"

#include <gtest/gtest.h>

namespace service_core_config_store_test {

// The second call makes config 1 and the third finds it, so asking for a first config again adds
// nothing. Without makeFirst the list stays empty and the count stays at 0.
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
  // Keeping this pointer lets the test tell later whether the commit registers the draft object
  // itself or a copy of it.
  const auto draft = store.group(-1, 5);
  draft->name = "Draft";
  const std::int32_t id = store.createGroup(5);
  // This was the only group, so the numbering restarts here; the commit below must still use the
  // id it is given.
  store.eraseGroup(id);  // another request deleted it in between
  store.commitDraftGroup(5, id);
  const auto registered = store.group(id, 0);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered, draft);
  EXPECT_EQ(registered->id, id);
  // Id 0 with a user asks for the draft just as -1 does; the object returned still carries the id
  // -1.
  const auto fresh = store.group(0, 5);
  EXPECT_NE(fresh, draft);
  EXPECT_EQ(fresh->id, -1);
  EXPECT_EQ(store.groupIds(5), (std::vector<std::int32_t>{id}));
  EXPECT_EQ(store.findGroupByName(5, "Draft"), id);
  EXPECT_EQ(store.findGroupByName(6, "Draft"), -1);

  // A working copy dies with its group.
  store.putGroupEdit(id, std::make_shared<configGroup>(id, 5));
  // The last group goes again, which is why the counter is expected back at 0 as well as the
  // working copy gone.
  store.eraseGroup(id);
  EXPECT_EQ(store.groupEdit(id), nullptr);
  EXPECT_EQ(store.groupCounter(), 0);
}

TEST(ConfigStore, AReadIsACopyOfItsOwnAndAChangeIsHandedIn) {
  config_store store;
  const std::int32_t id = store.createConfig(3);
  const auto before = store.configSnapshot(id);
  ASSERT_TRUE(before);
  // The change runs while the store's lock is held, so it only sets fields and never calls the
  // store, whose mutex is not recursive.
  const auto after = store.updateConfig(id, [](enc_config& config) {
    config.setName("B");
    config.enc_type = encTypeZu;
  });
  ASSERT_TRUE(after);
  EXPECT_EQ(after->conf_name, "B");
  EXPECT_EQ(after->enc_type, encTypeZu);
  EXPECT_EQ(before->conf_name, "");  // what was read stays as it was
  EXPECT_EQ(before->enc_type, encTypeVimoCodec);
  after->setName("only the copy");  // nor does a copy reach the store
  EXPECT_EQ(store.configSnapshot(id)->conf_name, "B");
  // The save walk hands out the registered config itself, so this shows that the change reached it
  // and that the edit of the copy did not.
  std::string saved;
  store.forEachForSave([&saved](enc_config& config) { saved = config.conf_name; }, [](configGroup&) {});
  EXPECT_EQ(saved, "B");

  // The flag tells a refused change from one that ran with its result dropped; it is tried with an
  // id never handed out and then with an erased one.
  bool called = false;
  EXPECT_EQ(store.updateConfig(id + 1, [&called](enc_config&) { called = true; }), nullptr);
  EXPECT_FALSE(called);
  EXPECT_EQ(store.configSnapshot(id + 1), nullptr);
  store.eraseConfig(id);
  EXPECT_EQ(store.updateConfig(id, [&called](enc_config&) { called = true; }), nullptr);
  EXPECT_FALSE(called);
}

TEST(ConfigStore, AGroupsNameAndSettingsAreReadAndChangedThroughTheStore) {
  config_store store;
  // A positive id selects the registered group, so the pointer is the live object that the setters
  // below alter.
  const auto group = store.group(store.createGroup(5), 5);
  ASSERT_TRUE(group);
  io::swagger::server::model::Conf_group_settings settings;
  settings.setProfile("Movie");
  store.setGroupSettings(*group, settings);
  store.renameGroup(*group, "Mix");
  const config_store::group_fields fields = store.groupFields(*group);
  EXPECT_EQ(fields.name, "Mix");
  EXPECT_EQ(fields.id, group->id);
  // The settings are compared through their JSON text, which covers the values written to it in
  // one check.
  EXPECT_EQ(fields.shared.toJsonString(), settings.toJsonString());
  EXPECT_EQ(store.findGroupByName(5, "Mix"), group->id);
  store.renameGroup(*group, "Other");
  EXPECT_EQ(fields.name, "Mix");  // a copy
  EXPECT_EQ(store.groupNames(5), (std::vector<std::string>{"Other"}));
}

TEST(ConfigStore, AGroupReadBeforehandIsRegisteredWholeUnderTheNextId) {
  config_store store;
  const std::int32_t first = store.createGroup(5);
  // Read as an import reads a document: its own id and owner are not kept.
  auto contents = std::make_unique<configGroup>(77, 9);
  // Fields may be set directly here because no other holder knows the group until it is
  // registered.
  contents->name = "Imported";
  contents->shared.setProfile("Movie");
  const std::int32_t configId = contents->createConfig();
  // The move below empties the unique_ptr, so the raw address is kept to show that the same object
  // is registered. It is only compared, not dereferenced.
  const configGroup* const read = contents.get();

  const std::int32_t id = store.createGroup(5, std::move(contents));
  // With the first group at 1 this one gets 2; the 77 and the owner 9 it was built with are
  // replaced.
  EXPECT_EQ(id, first + 1);
  EXPECT_EQ(store.groupCounter(), id);
  const auto registered = store.group(id, 0);
  ASSERT_EQ(registered.get(), read);
  EXPECT_EQ(registered->id, id);
  EXPECT_EQ(registered->usr_id, 5);
  EXPECT_EQ(store.groupIds(5), (std::vector<std::int32_t>{first, id}));
  EXPECT_EQ(store.findGroupByName(5, "Imported"), id);
  EXPECT_EQ(store.groupFields(*registered).shared.getProfile(), "Movie");
  EXPECT_EQ(registered->getConfigIds(), (std::vector<std::int32_t>{configId}));

  // Nothing read: an empty group, as a plain create makes.
  const std::int32_t empty = store.createGroup(5, nullptr);
  EXPECT_EQ(empty, id + 1);
  ASSERT_TRUE(store.group(empty, 0));
  EXPECT_EQ(store.group(empty, 0)->usr_id, 5);
}

TEST(ConfigStore, AGroupsEntryAndFileTextCarryItsCurrentNameAndSettings) {
  config_store store;
  const auto group = store.group(store.createGroup(5), 5);
  io::swagger::server::model::Conf_group_settings settings;
  settings.setProfile("Movie");
  store.setGroupSettings(*group, settings);
  store.renameGroup(*group, "Mix");
  // This object is on the stack, so no Ptr or var may take hold of it: releasing the last
  // reference would delete it.
  juce::DynamicObject entry;
  store.groupEntry(*group, entry);
  EXPECT_EQ(entry.getProperty("name").toString().toStdString(), "Mix");
  EXPECT_EQ(static_cast<int>(entry.getProperty("id")), group->id);
  EXPECT_EQ(entry.getProperty("shared").toString().toStdString(), settings.toJsonString());
  const std::string text = store.groupText(*group);
  // The group's own text is read without the store's lock, which is fine here as no other thread
  // changes the name or settings.
  EXPECT_EQ(text, group->toJsonText());
  EXPECT_NE(text.find("\"Mix\""), std::string::npos);
}

}  // namespace service_core_config_store_test
