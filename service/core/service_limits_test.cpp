/*
 * Checks the order in which resolveServiceLimits takes a limit: built-in default, then properties
 * file, then environment. The test resolves twice over one properties object kept in a temporary
 * folder: first with nothing stored and an empty environment, then with stored values and fake
 * variables. Bad values are mixed with good ones, so the second pass also shows that a bad value
 * leaves its limit at the default.
 */
#include "service/core/service_limits.h"

#include "service/core/app_properties.h"
#include "service/core/temp_folder.h"
#include "service/core/testing/fake_environment.h"

#include <gtest/gtest.h>

#include <map>

namespace service_core_service_limits_test {

TEST(ServiceLimits, DefaultsThenPropertiesThenEnvironment) {
  // Declared before `properties`, so it is destroyed after it and outlives the object that works
  // in the folder.
  temp_folder temp;
  const auto properties = openAppProperties(service_paths::under(temp.path()));
  const service_limits defaults = resolveServiceLimits(*properties, fakeEnvironment({}));
  EXPECT_EQ(defaults.http.headTimeoutSeconds, 10);
  EXPECT_EQ(defaults.http.idleTimeoutSeconds, 30);
  EXPECT_EQ(defaults.http.workerThreads, 64);
  EXPECT_EQ(defaults.http.queuedConnections, 256);
  EXPECT_EQ(defaults.http.connectionsPerAddress, 16);
  EXPECT_EQ(defaults.http.maxRequestBodyBytes, 1024u * 1024u);
  EXPECT_EQ(defaults.accounts.maxCredentialBytes, 256u);
  EXPECT_EQ(defaults.accounts.tokensPerUser, 16u);
  EXPECT_EQ(defaults.accounts.tokenIdleSeconds, 86400);
  // One address can never hold every worker.
  EXPECT_LT(defaults.http.connectionsPerAddress, defaults.http.workerThreads);

  storeAppProperty(*properties, "httpWorkerThreads", 12);
  storeAppProperty(*properties, "tokensPerUser", 3);
  storeAppProperty(*properties, "httpIdleTimeoutSeconds", "soon");  // not a number: the default
  storeAppProperty(*properties, "httpConnectionsPerAddress", 0);    // out of range: the default
  // tokensPerUser is now 3 in the properties and 5 here, so the result shows which source wins; -1
  // is a whole number but out of range, so 86400 stays.
  const service_limits stored =
      resolveServiceLimits(*properties, fakeEnvironment({{"VES_TOKENS_PER_USER", "5"},
                                                         {"VES_HTTP_MAX_REQUEST_BODY", "4096"},
                                                         {"VES_TOKEN_IDLE_SECONDS", "-1"},
                                                         {"VES_HTTP_HEAD_TIMEOUT", "3"}}));
  EXPECT_EQ(stored.http.workerThreads, 12);
  EXPECT_EQ(stored.accounts.tokensPerUser, 5u);  // the environment wins
  EXPECT_EQ(stored.http.maxRequestBodyBytes, 4096u);
  EXPECT_EQ(stored.http.idleTimeoutSeconds, 30);
  EXPECT_EQ(stored.http.headTimeoutSeconds, 3);
  EXPECT_EQ(stored.http.connectionsPerAddress, 16);
  EXPECT_EQ(stored.accounts.tokenIdleSeconds, 86400);
}

}  // namespace service_core_service_limits_test
