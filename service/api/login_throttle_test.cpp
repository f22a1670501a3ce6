#include "service/api/login_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace io::swagger::server::api {
namespace service_api_login_throttle_test {

using namespace std::chrono_literals;

// A throttle on a clock the test moves.
class LoginThrottle : public ::testing::Test {
 protected:
  explicit LoginThrottle(login_throttle::limits limits = {})
      : throttle(limits, [this] { return login_throttle::clock::time_point() + elapsed; }) {}

  std::chrono::seconds waitOf(const std::string& name, const std::string& address = "10.0.0.1") {
    return throttle.waitBefore(name, address);
  }

  login_throttle::clock::duration elapsed = 1h;
  login_throttle throttle;
};

TEST_F(LoginThrottle, ANameIsRefusedForAGrowingWaitAfterItsFreeFailures) {
  for (int i = 0; i < 4; ++i) {
    throttle.failed("tim", "10.0.0.1");
    EXPECT_EQ(waitOf("tim"), 0s) << i;
  }
  // The fifth failure starts the wait; each further one (once let in) doubles it, up to a minute.
  const std::vector<std::chrono::seconds> waits = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
  for (const auto expected : waits) {
    throttle.failed("tim", "10.0.0.1");
    EXPECT_EQ(waitOf("tim"), expected);
    EXPECT_EQ(waitOf("tim", "10.0.0.2"), expected);  // from any address
    elapsed += expected - 500ms;
    EXPECT_EQ(waitOf("tim"), 1s);  // what is left, rounded up
    elapsed += 500ms;
    EXPECT_EQ(waitOf("tim"), 0s);  // the right password works again
  }
  EXPECT_EQ(waitOf("ann"), 0s);  // other names are not held up
  // A success clears the name's count: it has its free failures again.
  throttle.succeeded("tim");
  for (int i = 0; i < 4; ++i) throttle.failed("tim", "10.0.0.3");
  EXPECT_EQ(waitOf("tim"), 0s);
}

TEST_F(LoginThrottle, AnAddressIsRefusedAfterItsFreeFailuresForAnyNames) {
  const std::size_t free = throttle.given().freeFailuresPerAddress;
  for (std::size_t i = 0; i + 1 < free; ++i) throttle.failed("name" + std::to_string(i), "10.0.0.1");
  EXPECT_EQ(waitOf("anyone"), 0s);
  throttle.failed("last", "10.0.0.1");
  EXPECT_EQ(waitOf("anyone"), 1s);
  EXPECT_EQ(waitOf("anyone", "10.0.0.2"), 0s);
  // Another account's success from the same address does not clear it.
  throttle.succeeded("anyone");
  EXPECT_EQ(waitOf("anyone"), 1s);
}

TEST_F(LoginThrottle, FailuresAreForgottenAWhileAfterTheLast) {
  for (int i = 0; i < 5; ++i) throttle.failed("tim", "10.0.0.1");
  EXPECT_EQ(waitOf("tim"), 1s);
  elapsed += throttle.given().forgetAfter;
  EXPECT_EQ(waitOf("tim"), 0s);
  for (int i = 0; i < 4; ++i) throttle.failed("tim", "10.0.0.1");
  EXPECT_EQ(waitOf("tim"), 0s);  // counted from none again
}

TEST_F(LoginThrottle, ANameLongerThanAnyAccountsIsCountedByItsAddressAlone) {
  const std::string name(throttle.given().longestName + 1, 'n');
  for (int i = 0; i < 5; ++i) throttle.failed(name, "10.0.0.1");
  EXPECT_EQ(waitOf(name, "10.0.0.2"), 0s);
  EXPECT_EQ(waitOf("tim", "10.0.0.1"), 0s);
}

class FewRecords : public LoginThrottle {
 protected:
  static login_throttle::limits few() {
    login_throttle::limits limits;
    limits.records = 4;
    limits.freeFailuresPerName = 1;
    limits.firstWait = 100s;
    limits.longestWait = 100s;
    return limits;
  }
  FewRecords() : LoginThrottle(few()) {}
};

// However many names fail, no more are kept than the limit: the oldest
// failure is dropped first.
TEST_F(FewRecords, TheOldestFailureMakesRoom) {
  throttle.failed("old", "10.0.0.1");  // two records: the name and the address
  elapsed += 1s;
  throttle.failed("new", "10.0.0.1");  // three
  EXPECT_EQ(waitOf("old"), 99s);
  elapsed += 1s;
  throttle.failed("newer", "10.0.0.1");  // the fourth
  elapsed += 1s;
  throttle.failed("newest", "10.0.0.1");  // room made: "old" goes
  EXPECT_EQ(waitOf("old"), 0s);
  EXPECT_EQ(waitOf("newest"), 100s);
  EXPECT_EQ(waitOf("newer"), 99s);
}

}  // namespace service_api_login_throttle_test
}  // namespace io::swagger::server::api
