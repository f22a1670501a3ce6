#include "service/core/login_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace service_core_login_addresses_test {

// What a login changes is what the caller saves: a new name or a new address
// for a name; the same address again changes nothing.
TEST(LoginAddresses, ALoginChangesWhatIsKeptOnlyForANewAddress) {
  login_addresses known;
  EXPECT_FALSE(known.knows("tim", "10.0.0.1"));
  EXPECT_TRUE(known.remember("tim", "10.0.0.1"));
  EXPECT_FALSE(known.remember("tim", "10.0.0.1"));
  EXPECT_TRUE(known.remember("tim", "10.0.0.2"));
  EXPECT_TRUE(known.knows("tim", "10.0.0.1"));
  EXPECT_FALSE(known.knows("ann", "10.0.0.1"));
}

// Bounded by name and in all: a name keeps its latest addresses, and the
// name logged in as longest ago goes first; what is saved comes back as it
// was, in the same order.
TEST(LoginAddresses, BoundedAndTakenBackAsSaved) {
  login_addresses known({/*names=*/2, /*addressesPerName=*/2});
  known.remember("tim", "a");
  known.remember("tim", "b");
  known.remember("ann", "x");
  known.remember("tim", "a");  // a is tim's latest now
  known.remember("tim", "c");  // b goes
  EXPECT_TRUE(known.knows("tim", "a"));
  EXPECT_FALSE(known.knows("tim", "b"));
  known.remember("bob", "y");  // ann's login is the oldest: ann goes
  EXPECT_FALSE(known.knows("ann", "x"));
  const std::vector<login_addresses::entry> saved = known.saved();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].name, "tim");
  EXPECT_EQ(saved[0].addresses, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(saved[1].name, "bob");

  login_addresses restored({2, 2});
  for (const auto& entry : saved) restored.restore(entry);
  const auto again = restored.saved();
  ASSERT_EQ(again.size(), saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(again[i].name, saved[i].name);
    EXPECT_EQ(again[i].addresses, saved[i].addresses);
  }
  restored.remember("eve", "z");  // tim's logins are the oldest again
  EXPECT_FALSE(restored.knows("tim", "c"));
  EXPECT_TRUE(restored.knows("bob", "y"));
}

}  // namespace service_core_login_addresses_test
