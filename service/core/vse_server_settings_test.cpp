/*
 * Checks what the server keeps per user, namely output settings, global settings, meta tags and
 * custom loudness standards, and also its folder aliases. Each test gets a new server in its own
 * temporary folder, so ids and counters start afresh. Within a test the steps build on each other:
 * ids given out, refused or deleted early on decide the numbers expected later, so calls cannot be
 * reordered freely.
 */
#include "service/core/vse_server.h"

#include "service/core/temp_folder.h"
#include "service/tables/default_meta_tags.h"

#include <gtest/gtest.h>

namespace service_core_vse_server_settings_test {

using io::swagger::server::model::Metatag;
using io::swagger::server::model::Output_settings;

class ServerSettings : public testing::Test {
 protected:
  ServerSettings() {
    testing::internal::CaptureStdout();
    server =
        std::make_unique<vse_server>(service_paths::under(temp.path()), user_id_key(std::vector<unsigned char>(32, 3)),
                                     initial_account{"admin", "pw", "token-1"});
    testing::internal::GetCapturedStdout();
  }
  // Declared before server, so the folder object outlives the server that works in it.
  temp_folder temp;
  std::unique_ptr<vse_server> server;
};

// Users 3, 4 and the other small numbers here have no accounts made for them: settings are kept by
// user number, without a check that the user exists.
TEST_F(ServerSettings, OutputSettingsBelongToTheirOwner) {
  const std::int32_t first = server->userSettings.createOutputSettings(3);
  const std::int32_t second = server->userSettings.createOutputSettings(4);
  // One counter serves all users: user 3 gets id 1 and user 4 gets id 2, not a second 1.
  EXPECT_EQ((std::vector<std::int32_t>{first, second}), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(server->userSettings.getOutputSettingsIds(3), std::vector<std::int32_t>{1});

  Output_settings named;
  named.setName("n");
  EXPECT_EQ(server->userSettings.setOutputSettings(3, second, named), -2);  // another user's: nothing stored
  EXPECT_EQ(server->userSettings.setOutputSettings(3, 9, named), -1);
  EXPECT_EQ(server->userSettings.getOutputSettings(4, second).getName(), "");
  EXPECT_EQ(server->userSettings.setOutputSettings(3, first, named), 0);
  EXPECT_EQ(server->userSettings.getOutputSettings(3, first).getName(), "n");
  // The id read back is that of the entry, although named was never given one.
  EXPECT_EQ(server->userSettings.getOutputSettings(3, first).getId(), first);

  EXPECT_EQ(server->userSettings.deleteOutputSettings(3, second), -2);
  EXPECT_EQ(server->userSettings.deleteOutputSettings(3, 0), -1);
  EXPECT_EQ(server->userSettings.deleteOutputSettings(0, first), -1);
  EXPECT_EQ(server->userSettings.deleteOutputSettings(3, first), 0);
  // The entry is gone after the first delete, so the same call now reports an unknown id (-1), not
  // another user's (-2).
  EXPECT_EQ(server->userSettings.deleteOutputSettings(3, first), -1);

  // User 0 gets defaults and nothing is stored for him.
  server->userSettings.getOutputSettings(0, 0);
  EXPECT_FALSE(server->userSettings.outputSettingsOwner(0));
}

// Nothing was stored for user 42, so reading yields the defaults; loudness is thus measured for
// users who never chose.
TEST_F(ServerSettings, GlobalSettingsStartAtTheirDefaults) {
  const auto settings = server->userSettings.getGlobalSettings(42);
  EXPECT_EQ(settings.getCalcLoudnessEnabled(), 1);
  EXPECT_EQ(settings.getFillMetadataFromSource(), 1);
  EXPECT_EQ(settings.getScanVCsrc4DmixGains(), 0);
}

TEST_F(ServerSettings, MetaTagsAreTheUsersOwnCopyOnceOneIsSet) {
  // A copy of the shared table's entry, so setting its value leaves the defaults as they are.
  Metatag changed = defaultMetaTags.get()[2];
  changed.setValue("v");
  server->userSettings.setUserMetaTag(7, changed);
  const auto tags = server->userSettings.getUserMetaTags(7);
  ASSERT_EQ(tags.size(), defaultMetaTags.get().size());
  EXPECT_EQ(tags[2].getValue(), "v");
  // User 8 still sees the default, which shows that the change for user 7 stayed in his own list.
  EXPECT_EQ(server->userSettings.getUserMetaTags(8)[2].getValue(), "");

  Metatag unknown;
  unknown.setId("no such tag");
  server->userSettings.setUserMetaTag(9, unknown);
  // A tag whose id is not in the table is not appended, so the list keeps its length.
  EXPECT_EQ(server->userSettings.getUserMetaTags(9).size(), defaultMetaTags.get().size());
}

TEST_F(ServerSettings, CustomStandardsFollowTheBuiltInIds) {
  // Built-in standards take the ids from 0 up to size - 1, so the size itself is the first custom
  // id.
  const auto builtIn = static_cast<std::int32_t>(loudnessStandards.size());
  EXPECT_EQ(server->userSettings.addCustomLoudnessStandard(1, LoudnessStandardDef()), builtIn);
  EXPECT_EQ(server->userSettings.addCustomLoudnessStandard(2, LoudnessStandardDef()), builtIn + 1);
  EXPECT_FALSE(server->userSettings.updateCustomLoudnessStandard(1, builtIn + 1, LoudnessStandardDef()));  // user 2's
  EXPECT_FALSE(server->userSettings.deleteCustomLoudnessStandard(1, builtIn + 1));
  // The deleted id is not given out again: the next free one is builtIn + 2, as the restore below
  // shows.
  EXPECT_TRUE(server->userSettings.deleteCustomLoudnessStandard(2, builtIn + 1));
  // A restored id that is taken, or built in, gets the next free one.
  EXPECT_EQ(server->userSettings.restoreCustomLoudnessStandard(3, builtIn, LoudnessStandardDef()), builtIn + 2);
  EXPECT_EQ(server->userSettings.restoreCustomLoudnessStandard(3, 2, LoudnessStandardDef()), builtIn + 3);
  // An id that is free and ahead of the counter is kept, and the counter moves past it: the next
  // standard gets builtIn + 11, not builtIn + 4.
  EXPECT_EQ(server->userSettings.restoreCustomLoudnessStandard(3, builtIn + 10, LoudnessStandardDef()), builtIn + 10);
  EXPECT_EQ(server->userSettings.addCustomLoudnessStandard(3, LoudnessStandardDef()), builtIn + 11);
}

TEST_F(ServerSettings, OneAliasPerFolder) {
  struct Step {
    const char* folder;
    const char* alias;
    int result;
  };
  // The steps run in order on one server. A then B both name /a, so B replaces A; C first names /c
  // and in the last step moves to /e. An empty folder or alias gives -1 and changes nothing.
  for (const Step& step : {Step{"/a", "A", 0}, Step{"/a", "B", 0}, Step{"/c", "C", 0}, Step{"", "D", -1},
                           Step{"/e", "", -1}, Step{"/e", "C", 0}})
    EXPECT_EQ(server->setFolderAlias(step.folder, step.alias, true), step.result) << step.alias;
  // B on A's folder removed A; re-pointing C left /c without an alias.
  EXPECT_EQ(server->getFolderAliases(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(server->getFolderAlias("/a"), "B");
  // An empty string is the answer for a folder without an alias.
  EXPECT_EQ(server->getFolderAlias("/c"), "");
  EXPECT_EQ(server->getFolderAliasPath("C"), "/e");
  EXPECT_EQ(server->deleteFolderAlias(""), -1);
  EXPECT_EQ(server->deleteFolderAlias("B"), 0);
  EXPECT_EQ(server->getFolderAliases(), std::vector<std::string>{"C"});
}

}  // namespace service_core_vse_server_settings_test
