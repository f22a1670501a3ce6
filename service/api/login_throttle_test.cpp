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
      : throttle(known, limits, [this] { return login_throttle::clock::time_point() + elapsed; }) {}

  std::chrono::seconds waitOf(const std::string& name, const std::string& address = "10.0.0.1") {
    return throttle.waitBefore(name, address);
  }

  login_throttle::clock::duration elapsed = 1h;
  login_addresses known;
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
    EXPECT_EQ(waitOf("tim", "10.0.0.2"), 0s);  // a clean address is not held by others' failures
    elapsed += expected - 500ms;
    EXPECT_EQ(waitOf("tim"), 1s);  // what is left, rounded up
    elapsed += 500ms;
    EXPECT_EQ(waitOf("tim"), 0s);  // the right password works again
  }
  EXPECT_EQ(waitOf("ann"), 0s);  // other names are not held up
  // A success clears the count of the name from that address: it has its
  // free failures there again.
  throttle.succeeded("tim", "10.0.0.3");
  for (int i = 0; i < 4; ++i) throttle.failed("tim", "10.0.0.3");
  EXPECT_EQ(waitOf("tim", "10.0.0.3"), 0s);
  throttle.failed("tim", "10.0.0.3");
  EXPECT_EQ(waitOf("tim", "10.0.0.3"), 1s);
}

// Failures for a name from anywhere never keep its owner out: the name's
// count holds back only addresses that failed on it (or on more names than
// their own free failures cover), never one the name logged in from.
TEST_F(LoginThrottle, OthersFailuresForANameLeaveItsOwnerIn) {
  EXPECT_TRUE(throttle.succeeded("tim", "10.0.0.1"));   // a new address for the name: to be saved
  EXPECT_FALSE(throttle.succeeded("tim", "10.0.0.1"));  // known already: nothing to save
  throttle.succeeded("tim", "10.0.0.9");
  for (int a = 0; a < 50; ++a)
    for (int i = 0; i < 4; ++i) throttle.failed("tim", "10.1.0." + std::to_string(a));  // each within its free ones
  for (int i = 0; i < 10; ++i) throttle.failed("tim", "10.2.0.1");                      // one past them
  const std::size_t free = throttle.given().freeFailuresPerAddress;
  for (std::size_t i = 0; i < free; ++i) throttle.failed("other" + std::to_string(i), "10.4.0.1");
  for (std::size_t i = 0; i + 1 < free; ++i) throttle.failed("other" + std::to_string(i), "10.4.0.2");
  throttle.failed("tim", "10.0.0.9");  // the owner mistyped once where it logged in before
  elapsed += 2s;                       // 10.4.0.1's own wait is over; tim's is not
  ASSERT_GT(waitOf("tim", "10.2.0.1"), 2s);
  struct row {
    const char* address;
    bool waits;
  };
  for (const row& r : {row{"10.0.0.1", false}, row{"10.0.0.9", false}, row{"10.1.0.7", true}, row{"10.2.0.1", true},
                       row{"10.3.0.1", false}, row{"10.4.0.1", true}, row{"10.4.0.2", false}}) {
    EXPECT_EQ(waitOf("tim", r.address) > 0s, r.waits) << r.address;
  }
  EXPECT_EQ(waitOf("ann", "10.2.0.1"), 0s);  // ten failures are within the address's free ones
  EXPECT_EQ(waitOf("ann", "10.4.0.1"), 0s);  // ann's count refuses nothing
  // The owner's own failures slow the owner alone.
  for (int i = 0; i < 5; ++i) throttle.failed("tim", "10.0.0.9");
  EXPECT_GT(waitOf("tim", "10.0.0.9"), 0s);
  EXPECT_EQ(waitOf("tim", "10.0.0.1"), 0s);
}

// A guesser spread over many addresses: each fresh address gets one guess,
// then waits with the others for the name's count; none gets a second one
// before that wait is over. Once an address's failure on the name is
// forgotten it is clean again.
TEST_F(LoginThrottle, EachAddressGetsOneGuessPerWaitOfTheName) {
  for (int i = 0; i < 5; ++i) throttle.failed("tim", "10.0.0.1");
  ASSERT_EQ(waitOf("tim", "10.0.0.1"), 1s);
  int guesses = 0;
  for (int a = 0; a < 40; ++a) {
    const std::string address = "10.5.0." + std::to_string(a);
    for (int attempt = 0; attempt < 3; ++attempt)
      if (waitOf("tim", address) == 0s) {
        throttle.failed("tim", address);
        ++guesses;
      }
  }
  EXPECT_EQ(guesses, 40);
  EXPECT_EQ(waitOf("tim", "10.5.0.3"), 60s);
  EXPECT_EQ(waitOf("tim", "10.6.0.1"), 0s);
  // The name keeps failing from elsewhere; 10.5.0.3's own failure is forgotten.
  elapsed += throttle.given().forgetAfter - 1s;
  throttle.failed("tim", "10.0.0.1");
  EXPECT_GT(waitOf("tim", "10.5.0.3"), 0s);
  elapsed += 1s;
  EXPECT_EQ(waitOf("tim", "10.5.0.3"), 0s);
  EXPECT_GT(waitOf("tim", "10.0.0.1"), 0s);
}

TEST_F(LoginThrottle, AnAddressIsRefusedAfterItsFreeFailuresForAnyNames) {
  const std::size_t free = throttle.given().freeFailuresPerAddress;
  for (std::size_t i = 0; i + 1 < free; ++i) throttle.failed("name" + std::to_string(i), "10.0.0.1");
  EXPECT_EQ(waitOf("anyone"), 0s);
  throttle.failed("last", "10.0.0.1");
  EXPECT_EQ(waitOf("anyone"), 1s);
  EXPECT_EQ(waitOf("anyone", "10.0.0.2"), 0s);
  // Another account's success from the same address does not clear it.
  throttle.succeeded("anyone", "10.0.0.1");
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
// failure that refuses nothing goes first.
TEST_F(FewRecords, TheOldestFailureMakesRoom) {
  throttle.failed("old", "10.0.0.1");
  elapsed += 100s;  // its refusal is over
  throttle.failed("new", "10.0.0.2");
  EXPECT_EQ(waitOf("old"), 0s);
  EXPECT_EQ(waitOf("new", "10.0.0.2"), 100s);
  elapsed += 1s;
  throttle.failed("newer", "10.0.0.3");
  elapsed += 1s;
  throttle.failed("newest", "10.0.0.4");
  elapsed += 1s;
  throttle.failed("last", "10.0.0.5");  // room made: the count of "old" goes, no other
  EXPECT_EQ(waitOf("new", "10.0.0.2"), 97s);
  EXPECT_EQ(waitOf("newer", "10.0.0.3"), 98s);
  EXPECT_EQ(waitOf("newest", "10.0.0.4"), 99s);
  EXPECT_EQ(waitOf("last", "10.0.0.5"), 100s);
}

// A refused count is never dropped to make room, even when it is the
// oldest: failing for many other names is no way to give a name back its
// free failures.
TEST_F(FewRecords, RefusedCountsAreNeverDroppedForRoom) {
  throttle.failed("victim", "10.0.0.1");
  for (int i = 0; i < 50; ++i) {
    elapsed += 1s;
    throttle.failed("other" + std::to_string(i), "10.0.1." + std::to_string(i));
  }
  EXPECT_EQ(waitOf("victim", "10.0.0.1"), 50s);
}

// Names no account can have leave no count of their own, so they take no
// room from the counts of real names.
TEST_F(FewRecords, OverlongNamesTakeNoRoomFromRealNames) {
  const std::string name(throttle.given().longestName + 1, 'n');
  for (int i = 0; i < 8; ++i) throttle.failed(name + std::to_string(i), "10.0.0.1");
  throttle.failed("tim", "10.0.0.1");
  EXPECT_EQ(waitOf("tim", "10.0.0.1"), 100s);
}

}  // namespace service_api_login_throttle_test
}  // namespace io::swagger::server::api
