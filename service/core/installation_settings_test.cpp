// The installation key and the initial account: created once, kept private,
// stable across starts, overridable from the environment, never printed.
#include "service/core/app_properties.h"
#include "service/core/initial_account.h"
#include "service/core/server_start.h"
#include "service/core/temp_folder.h"
#include "service/core/testing/fake_environment.h"
#include "service/core/user_id_key.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace service_core_installation_settings_test {

// The mask drops the file type bits and leaves the nine permission bits, for example 0600. If stat
// fails, the check is recorded and the zeroed struct yields 0, which matches none of the expected
// values.
unsigned permissionsOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(InstallationKey, IsCreatedPrivateOnceAndReadBackTheSame) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  const auto first = user_id_key::loadOrCreate(paths.userIdKeyFile());
  EXPECT_EQ(permissionsOf(paths.userIdKeyFile()), 0600u);
  EXPECT_EQ(permissionsOf(paths.settingsDir), 0700u);

  const auto again = user_id_key::loadOrCreate(paths.userIdKeyFile());
  // The keys are compared through their digests of the same input: equal digests show that the
  // second call read the stored key instead of making another.
  EXPECT_EQ(first.digest("u", "p"), again.digest("u", "p"));

  temp_folder otherTemp;
  const auto other = user_id_key::loadOrCreate(service_paths::under(otherTemp.path()).userIdKeyFile());
  // A second settings folder gets a key of its own, so the same name and password give another
  // digest there.
  EXPECT_NE(first.digest("u", "p"), other.digest("u", "p"));
}

TEST(InstallationKey, ADamagedKeyFileIsAnErrorNotANewKey) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  // The four cases are an empty file, one that is too short, one of 64 characters that are not hex
  // digits, and one of 66 hex digits without a line end.
  for (const std::string& damaged :
       std::vector<std::string>{"", "abc\n", std::string(64, 'z') + "\n", std::string(66, 'a')}) {
    user_id_key::loadOrCreate(paths.userIdKeyFile());
    std::ofstream(paths.userIdKeyFile(), std::ios::trunc) << damaged;
    EXPECT_THROW(user_id_key::loadOrCreate(paths.userIdKeyFile()), std::runtime_error) << damaged;
    // Without this removal the next pass would already throw at its first loadOrCreate, outside
    // EXPECT_THROW, because the damaged file would still be there.
    std::remove(paths.userIdKeyFile().c_str());
  }
}

TEST(InitialAccount, GeneratedSecretsAreStoredPrivatelyAndNeverPrinted) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());

  testing::internal::CaptureStdout();
  initial_account first;
  {
    // The inner scope ends this properties object before the file is opened again below, so the
    // second lookup works from what was stored, as a new start would.
    auto properties = openAppProperties(paths);
    first = resolveInitialAccount(*properties, fakeEnvironment({}));
  }
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(first.name, "admin");
  // Sixteen random bytes written as hex give 32 characters.
  EXPECT_EQ(first.password.size(), 32u);
  EXPECT_EQ(first.token.size(), 32u);
  EXPECT_NE(first.password, first.token);
  // The message must name the file, because that is where the operator finds the generated
  // secrets.
  EXPECT_NE(printed.find(paths.propertiesFile()), std::string::npos) << printed;
  EXPECT_EQ(printed.find(first.password), std::string::npos);
  EXPECT_EQ(printed.find(first.token), std::string::npos);
  EXPECT_EQ(permissionsOf(paths.propertiesFile()), 0600u);

  // The next start finds the same account and generates nothing.
  testing::internal::CaptureStdout();
  auto properties = openAppProperties(paths);
  const auto second = resolveInitialAccount(*properties, fakeEnvironment({}));
  // The message depends on a secret having been generated, so silence shows that both were found
  // in the file.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(second.name, first.name);
  EXPECT_EQ(second.password, first.password);
  EXPECT_EQ(second.token, first.token);
}

TEST(InitialAccount, EnvironmentOverridesAndIsNotWrittenToTheFile) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  auto properties = openAppProperties(paths);
  // With all three variables set, no value is missing and none of the storing branches runs, which
  // is why the keys are still absent below.
  const auto account = resolveInitialAccount(*properties, fakeEnvironment({{"VES_INITIAL_USER", "root"},
                                                                           {"VES_INITIAL_PASSWORD", "env-password"},
                                                                           {"VES_INITIAL_TOKEN", "env-token"}}));
  EXPECT_EQ(account.name, "root");
  EXPECT_EQ(account.password, "env-password");
  EXPECT_EQ(account.token, "env-token");
  EXPECT_FALSE(properties->containsKey(initialPasswordKey));
  EXPECT_FALSE(properties->containsKey(initialTokenKey));

  // Values already in the file are used when the environment is silent.
  storeAppProperty(*properties, initialPasswordKey, "file-password");
  storeAppProperty(*properties, initialTokenKey, "file-token");
  // The same properties object is asked again with an empty environment: the earlier variables
  // leave no trace, and the stored values are found.
  const auto fromFile = resolveInitialAccount(*properties, fakeEnvironment({}));
  EXPECT_EQ(fromFile.password, "file-password");
  EXPECT_EQ(fromFile.token, "file-token");
}

TEST(ServerStart, BuildsTheServerWithOnlyTheInitialAccount) {
  // Variables left in the shell that runs the tests could give the server another account than the
  // one looked up below with an empty environment. They have to go before createServer.
  for (const char* variable : {initialUserVariable, initialPasswordVariable, initialTokenVariable})
    ::unsetenv(variable);
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  testing::internal::CaptureStdout();
  auto server = createServer(paths);
  // Ends the capture; the text is dropped, as the tests above check the message.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(server->users.userCount(), 1u);

  auto properties = openAppProperties(paths);
  // The server has stored its generated values by now, so this lookup reads them back instead of
  // generating new ones. The checks below then log in with exactly those values.
  const auto account = resolveInitialAccount(*properties, fakeEnvironment({}));
  EXPECT_EQ(server->users.findUser(account.name, account.password), 1);
  EXPECT_EQ(server->users.login(account.name, account.password), account.token);
}

}  // namespace service_core_installation_settings_test
