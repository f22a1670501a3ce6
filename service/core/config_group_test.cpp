#include "service/core/config_group.h"

#include "service/core/json_document.h"
#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace service_core_config_group_test {

// Group operations print their creations; keep the test output clean.
struct quiet {
  quiet() { testing::internal::CaptureStdout(); }
  ~quiet() { testing::internal::GetCapturedStdout(); }
};

juce::var parse(const std::string& text) { return parseJsonDocument(text); }

juce::var entryOf(configGroup& group) {
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  group.toJson(*entry);
  return parse(juce::JSON::toString(juce::var(entry.get())).toStdString());
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ConfigGroup, CreatesConfigsWithItsOwnNumberingAndOwner) {
  configGroup group(3, 77);
  testing::internal::CaptureStdout();
  EXPECT_EQ(group.createConfig(), 1);
  EXPECT_EQ(group.createConfig(), 2);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "\nvse_server : config created : user id = 77   config id = 1"
            "\nvse_server : config created : user id = 77   config id = 2");
  const auto config = group.getConfig(2);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->usr_id, 77);
  EXPECT_EQ(config->conf_id, 2);
  EXPECT_FALSE(group.getConfig(3));
  EXPECT_EQ(group.getConfigIds(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(group.getFirstConfig()->conf_id, 1);
}

TEST(ConfigGroup, DeletingTheLastConfigRestartsTheNumbering) {
  quiet q;
  configGroup group(1, 1);
  group.createConfig();
  group.createConfig();
  EXPECT_EQ(group.deleteConfig(1), 0);
  EXPECT_EQ(group.deleteConfig(1), -1);
  EXPECT_EQ(group.createConfig(), 3);  // the counter only restarts when the group is empty
  EXPECT_EQ(group.deleteConfig(2), 0);
  EXPECT_EQ(group.deleteConfig(3), 0);
  EXPECT_EQ(group.getNewConfigCntr(), 0);
  EXPECT_FALSE(group.getFirstConfig());
  EXPECT_EQ(group.createConfig(), 1);
}

TEST(ConfigGroup, CounterAfterReadingIsTheLargerOfItsOwnAndTheLargestId) {
  quiet q;
  const juce::var entry = parse(R"({"usr_id":5,"id":8,"name":"G","NewConfigCntr":9,)"
                                R"("configs":[{"conf_id":2,"usr_id":5,"enc_type":1},{"conf_id":5,"usr_id":5}]})");
  configGroup group(0, 0);
  group.fromJson(entry);
  EXPECT_EQ(group.getNewConfigCntr(), 5);
  EXPECT_EQ(group.createConfig(), 6);
  EXPECT_EQ(group.getConfig(2)->enc_type, encTypeZu);

  configGroup ahead(0, 0);
  for (int i = 0; i < 7; ++i) ahead.createConfig();
  ahead.fromJson(entry);
  EXPECT_EQ(ahead.getNewConfigCntr(), 7);
  EXPECT_EQ(ahead.getConfigIds(), (std::vector<std::int32_t>{2, 5}));  // earlier configs are dropped
}

TEST(ConfigGroup, ConfigEntryWithoutIdTakesTheCurrentCounterAndOwnerZero) {
  configGroup group(1, 1);
  group.fromJson(parse(R"({"usr_id":4,"configs":[{"conf_id":3},{"conf_name":"x"}]})"));
  EXPECT_EQ(group.getConfigIds(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(group.getConfig(3)->conf_name, "x");  // the second replaced the first
  EXPECT_EQ(group.getConfig(3)->usr_id, 0);
}

TEST(ConfigGroup, EntryRoundTrip) {
  quiet q;
  configGroup group(4, 0x100000000LL);
  group.name = "Mix \"A\"";
  group.shared.setLdsStandard("EBU R128");
  group.shared.setRenderLayoutMode("Custom");
  const auto first = group.getConfig(group.createConfig());
  first->enc_type = encTypeHeadphone;
  first->setName("hp");
  group.getConfig(group.createConfig())->setName("vc");

  const juce::var entry = entryOf(group);
  std::vector<std::string> keys;
  for (const auto& property : entry.getDynamicObject()->getProperties())
    keys.push_back(property.name.toString().toStdString());
  EXPECT_EQ(keys, (std::vector<std::string>{"usr_id", "id", "name", "NewConfigCntr", "configs", "shared"}));
  EXPECT_TRUE(entry["shared"].isString());

  configGroup back(0, 0);
  back.fromJson(entry);
  EXPECT_EQ(back.usr_id, 0x100000000LL);
  EXPECT_EQ(back.id, 4);
  EXPECT_EQ(back.name, "Mix \"A\"");
  EXPECT_EQ(back.shared.getLdsStandard(), "EBU R128");
  EXPECT_TRUE(back.shared.isRenderLayoutModeCustom());
  EXPECT_EQ(back.getConfigIds(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(back.getConfig(1)->conf_name, "hp");
  EXPECT_EQ(back.getConfig(1)->enc_type, encTypeHeadphone);
  EXPECT_EQ(back.getConfig(1)->usr_id, 0x100000000LL);
  EXPECT_EQ(back.getConfig(2)->conf_name, "vc");
  EXPECT_EQ(back.getNewConfigCntr(), 2);
}

TEST(ConfigGroup, ExportedTextImportsIntoAnotherGroupKeepingItsId) {
  quiet q;
  temp_folder temp;
  configGroup group(4, 7);
  group.name = "Exported";
  group.shared.setLdsTargetRange(1.23456789);
  group.getConfig(group.createConfig())->setName("one");
  const std::string text = group.toJsonText();
  EXPECT_NE(text.find('\n'), std::string::npos);  // multi-line form
  EXPECT_NE(text.find("\"Exported\""), std::string::npos);

  const std::string path = temp.path() + "/exported_config.json";
  writeFile(path, text);
  configGroup imported(42, 1);
  EXPECT_EQ(imported.importFromFile(path), 0);
  EXPECT_EQ(imported.id, 42);
  EXPECT_EQ(imported.usr_id, 7);
  EXPECT_EQ(imported.name, "Exported");
  EXPECT_EQ(imported.getConfig(1)->conf_name, "one");
  EXPECT_DOUBLE_EQ(imported.shared.getLdsTargetRange(), group.shared.getLdsTargetRange());
}

TEST(ConfigGroup, ImportOfNothingOrOfTextThatIsNotJson) {
  quiet q;
  temp_folder temp;
  configGroup group(42, 3);
  group.name = "G";
  group.shared.setLdsStandard("kept");
  group.createConfig();

  for (const std::string& path : {temp.path() + "/missing.json", temp.path(), std::string()}) {
    EXPECT_EQ(group.importFromFile(path), -1) << path;
    EXPECT_EQ(group.name, "G");
    EXPECT_EQ(group.getConfigIds().size(), 1u);
  }

  // Not JSON, or nested beyond any document of ours: an empty document.
  for (const std::string& text : {std::string("{ \"name\": "), std::string(200000, '[')}) {
    configGroup target(42, 3);
    target.name = "G";
    target.shared.setLdsStandard("kept");
    target.createConfig();
    const std::string path = temp.path() + "/bad.json";
    writeFile(path, text);
    EXPECT_EQ(target.importFromFile(path), 0);
    EXPECT_EQ(target.id, 42);
    EXPECT_EQ(target.usr_id, 0);
    EXPECT_EQ(target.name, "");
    EXPECT_TRUE(target.getConfigIds().empty());
    EXPECT_EQ(target.shared.getLdsStandard(), "kept");
  }
}

TEST(ConfigGroup, BrokenSharedSettingsAreKept) {
  configGroup group(1, 1);
  group.shared.setLdsStandard("kept");
  testing::internal::CaptureStdout();
  group.fromJson(parse(R"({"usr_id":1,"id":1,"shared":"{ nope"})"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(group.shared.getLdsStandard(), "kept");
}

TEST(ConfigGroup, ConfigCopyGetsAFreshIdAndNoSessions) {
  quiet q;
  configGroup group(1, 5);
  auto original = std::make_shared<enc_config>(9, 8);
  original->setName("orig");
  original->enc_type = encTypeZu;
  original->zuSettings.setEncType("Lossy");
  original->sessionIds = {3};
  group.createConfig();

  const std::int32_t id = group.addConfigCopy(original);
  EXPECT_EQ(id, 2);
  const auto copy = group.getConfig(2);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->conf_id, 2);
  EXPECT_EQ(copy->conf_name, "orig");
  EXPECT_EQ(copy->zuSettings.getEncType(), "Lossy");
  EXPECT_EQ(copy->usr_id, 8);  // a copy keeps the owner of what it copies
  EXPECT_TRUE(copy->sessionIds.empty());
  EXPECT_EQ(original->sessionIds.size(), 1u);

  EXPECT_EQ(group.addConfigCopy(nullptr), -1);
  EXPECT_EQ(group.getConfigIds().size(), 2u);
}

TEST(ConfigGroup, AReadIsACopyOfItsOwnAndAChangeIsHandedIn) {
  quiet q;
  configGroup group(1, 5);
  const std::int32_t id = group.createConfig();
  const auto before = group.configSnapshot(id);
  ASSERT_TRUE(before);
  const auto after = group.updateConfig(id, [](enc_config& config) { config.setName("B"); });
  ASSERT_TRUE(after);
  EXPECT_EQ(after->conf_name, "B");
  EXPECT_EQ(before->conf_name, "");
  after->setName("only the copy");
  group.getFirstConfig()->setName("nor this one");
  EXPECT_EQ(group.configSnapshot(id)->conf_name, "B");

  // The group's entry, what saves and exports write, holds the change.
  configGroup read(2, 5);
  read.fromJson(entryOf(group));
  EXPECT_EQ(read.configSnapshot(id)->conf_name, "B");

  bool called = false;
  EXPECT_EQ(group.updateConfig(id + 1, [&called](enc_config&) { called = true; }), nullptr);
  EXPECT_FALSE(called);
  EXPECT_EQ(group.configSnapshot(id + 1), nullptr);
}

}  // namespace service_core_config_group_test
