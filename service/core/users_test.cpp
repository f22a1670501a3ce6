#include "service/core/users.h"

#include <gtest/gtest.h>

#include <set>

namespace service_core_users_test {

user_id_key keyOf(unsigned char fill) { return user_id_key(std::vector<unsigned char>(user_id_key::secretSize, fill)); }

const initial_account initial{"admin", "initial-secret", "initial-token-0123"};

class UsersTest : public ::testing::Test {
 protected:
  UsersTest() : registry(keyOf(7), initial) { registry.createUser(initial.name, initial.password); }
  users registry;
};

bool isHexToken(const std::string& token) {
  return token.size() == 2 * users::tokenBytes && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(UsersTest, ANameStandsForOneAccountWhateverThePassword) {
  const auto first = registry.createUser("anna", "pw");
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(registry.createUser("anna", "pw").has_value());
  EXPECT_FALSE(registry.createUser("anna", "other").has_value());
  EXPECT_FALSE(registry.createUser(initial.name, "another-password").has_value());

  ASSERT_TRUE(registry.createUser("Anna", "pw").has_value());  // names compare case-sensitively
  EXPECT_EQ(registry.userCount(), 3u);
  EXPECT_EQ(registry.findUser("anna", "pw"), first->id);
  EXPECT_EQ(registry.findUser("anna", "other"), 0);
  EXPECT_EQ(registry.login("anna", "other"), "");
  EXPECT_EQ(registry.login(initial.name, "another-password"), "");
}

TEST_F(UsersTest, CredentialsAreHeldToTheLengthLimit) {
  registry.setLimits(account_limits{8, 16, 60});
  const std::string eight(8, 'n');
  EXPECT_TRUE(registry.acceptableCredentials(eight, eight));
  EXPECT_FALSE(registry.acceptableCredentials(eight + "n", "pw"));
  EXPECT_FALSE(registry.acceptableCredentials("anna", eight + "p"));
  EXPECT_FALSE(registry.acceptableCredentials("", "pw"));
  EXPECT_FALSE(registry.acceptableCredentials("anna", ""));
}

TEST_F(UsersTest, SplittingTheSameBytesDifferentlyGivesDifferentAccounts) {
  // With a plain hash of name followed by password these two were one account.
  const auto ab = registry.createUser("ab", "c");
  const auto a = registry.createUser("a", "bc");
  ASSERT_TRUE(ab && a);
  EXPECT_NE(ab->id, a->id);
  EXPECT_EQ(registry.findUser("ab", "c"), ab->id);
  EXPECT_EQ(registry.findUser("a", "bc"), a->id);
}

// An id tells nothing of the password: the same name and password made
// again (another registry, the same key) get another id, and ids are never
// those of nobody or of the initial account.
TEST_F(UsersTest, IdsAreRandomAndNeedNoPassword) {
  const auto id = registry.createUser("bob", "pw")->id;
  users again(keyOf(7), initial);
  std::set<std::int64_t> ids{id};
  for (int i = 0; i < 8; ++i) {
    const auto made = again.createUser("bob" + std::to_string(i), "pw");
    ASSERT_TRUE(made);
    EXPECT_GT(made->id, users::initialAccountId);
    ids.insert(made->id);
  }
  EXPECT_EQ(ids.size(), 9u);
  users sameKey(keyOf(7), initial);
  EXPECT_NE(sameKey.createUser("bob", "pw")->id, id);
}

TEST_F(UsersTest, InitialAccountHasIdOneAndItsConfiguredToken) {
  EXPECT_EQ(registry.findUser(initial.name, initial.password), users::initialAccountId);
  EXPECT_EQ(registry.login(initial.name, initial.password), initial.token);
  EXPECT_EQ(registry.login(initial.name, initial.password), initial.token);
  EXPECT_EQ(registry.getUserIdByToken(initial.token), 1);
  EXPECT_EQ(registry.loggedInTokenCount(), 1u);
}

TEST_F(UsersTest, EveryLoginGetsItsOwnRandomToken) {
  const auto id = registry.createUser("carl", "pw")->id;
  const std::string first = registry.login("carl", "pw");
  const std::string second = registry.login("carl", "pw");
  EXPECT_TRUE(isHexToken(first)) << first;
  EXPECT_TRUE(isHexToken(second)) << second;
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find("carl"), std::string::npos);
  EXPECT_EQ(registry.getUserIdByToken(first), id);
  EXPECT_EQ(registry.getUserIdByToken(second), id);
  EXPECT_TRUE(registry.loginTime(first).has_value());

  EXPECT_EQ(registry.logout(first), 0);
  EXPECT_EQ(registry.logout(first), -1);
  EXPECT_EQ(registry.getUserIdByToken(first), 0);
  EXPECT_FALSE(registry.loginTime(first).has_value());
  EXPECT_EQ(registry.getUserIdByToken(second), id);
}

TEST_F(UsersTest, UnknownTokensAndBadLoginsFindNobody) {
  registry.createUser("dora", "pw");
  EXPECT_EQ(registry.login("dora", "PW"), "");
  EXPECT_EQ(registry.login("nobody", "pw"), "");
  EXPECT_EQ(registry.getUserIdByToken("never-handed-out"), 0);
  EXPECT_EQ(registry.getUserIdByToken(""), 0);
  EXPECT_EQ(registry.logout("never-handed-out"), -1);
  EXPECT_EQ(registry.loggedInTokenCount(), 0u);
}

TEST_F(UsersTest, AUsersOldestTokenIsDroppedPastTheLimit) {
  registry.setLimits(account_limits{256, 3, 3600});
  const auto id = registry.createUser("carl", "pw")->id;
  std::vector<std::string> tokens;
  for (int i = 0; i < 5; ++i) tokens.push_back(registry.login("carl", "pw"));
  const std::string admin = registry.login(initial.name, initial.password);
  EXPECT_EQ(registry.getUserIdByToken(tokens[0]), 0);
  EXPECT_EQ(registry.getUserIdByToken(tokens[1]), 0);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(registry.getUserIdByToken(tokens[i]), id) << i;
  EXPECT_EQ(registry.getUserIdByToken(admin), users::initialAccountId);  // other users keep theirs
  EXPECT_EQ(registry.loggedInTokenCount(), 4u);
  EXPECT_EQ(registry.logout(tokens[0]), -1);

  // The initial account's one token does not fill its list.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(registry.login(initial.name, initial.password), initial.token);
  EXPECT_EQ(registry.loggedInTokenCount(), 4u);
}

TEST_F(UsersTest, ATokenUnusedForTheIdleTimeExpires) {
  std::int64_t now = 1'000'000;
  registry.setClock([&now] { return now; });
  registry.setLimits(account_limits{256, 16, 100});
  const auto id = registry.createUser("dora", "pw")->id;
  const std::string used = registry.login("dora", "pw");
  const std::string idle = registry.login("dora", "pw");

  now += 100;  // exactly the idle time: still valid
  EXPECT_EQ(registry.getUserIdByToken(used), id);
  now += 60;  // `used` was used 60 s ago, `idle` 160 s ago
  EXPECT_EQ(registry.getUserIdByToken(used), id);
  EXPECT_EQ(registry.getUserIdByToken(idle), 0);
  EXPECT_FALSE(registry.loginTime(idle).has_value());
  EXPECT_EQ(registry.loginTime(used), 1'000'000);
  EXPECT_EQ(registry.loggedInTokenCount(), 1u);

  now += 101;
  EXPECT_EQ(registry.logout(used), -1);  // expired: nothing to log out
  EXPECT_EQ(registry.loggedInTokenCount(), 0u);
}

TEST(UserIdKey, DigestIsHmacSha256OfTheLengthPrefixedPair) {
  // Key of 32 bytes 0x0b; message = 8-byte LE length 1, "a", 8-byte LE length 0.
  // Reference value computed independently with Python's hmac module.
  const user_id_key key(std::vector<unsigned char>(32, 0x0b));
  const auto digest = key.digest("a", "");
  std::string hex;
  for (unsigned char b : digest) {
    static const char d[] = "0123456789abcdef";
    hex += d[b >> 4];
    hex += d[b & 15];
  }
  EXPECT_EQ(hex, "f199c4776381b13a0a8642721359019b6844ed409056d4aec6c5971b10fe0482");
}

// What the state file keeps of a user: its name, id and a PBKDF2-HMAC-
// SHA-256 digest of its password over a random salt, never the password;
// the initial account is not kept (it comes from the settings).
TEST_F(UsersTest, SavedUsersHoldASaltedSlowDigestOfThePassword) {
  const auto bob = registry.createUser("bob", "bob-password");
  const auto ann = registry.createUser("ann", "bob-password");
  const auto saved = registry.savedUsers();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].name, "bob");
  EXPECT_EQ(saved[0].id, bob->id);
  EXPECT_EQ(saved[1].id, ann->id);
  for (const auto& user : saved) {
    EXPECT_EQ(user.rounds, users::storedRounds);
    EXPECT_EQ(user.salt.size(), 2 * users::saltBytes);
    EXPECT_EQ(user.digest.size(), 64u);
    EXPECT_EQ(user.digest.find("626f622d70617373"), std::string::npos);  // no hex of the password
  }
  // The same password, another salt and digest.
  EXPECT_NE(saved[0].salt, saved[1].salt);
  EXPECT_NE(saved[0].digest, saved[1].digest);
}

// A digest worked out elsewhere: PBKDF2-HMAC-SHA-256 of "tim-pw" over the
// bytes 00..0f, 1,000 rounds.
users::saved_user savedTim() {
  return {"tim", 4242, "000102030405060708090a0b0c0d0e0f",
          "f80e9d0e6f615d0b2809301e72ea37ec1f167a35f41ae08ebc9a11e91364e785", 1000};
}

TEST_F(UsersTest, ARestoredUserLogsInWithItsPasswordOnlyAndKeepsItsName) {
  ASSERT_TRUE(registry.restoreUser(savedTim()));
  EXPECT_FALSE(registry.createUser("tim", "other-pw"));  // the name is his
  EXPECT_TRUE(registry.login("tim", "wrong").empty());
  EXPECT_TRUE(registry.login("tim", "").empty());
  EXPECT_EQ(registry.findUser("tim", "tim-pw"), 4242);
  const std::string token = registry.login("tim", "tim-pw");
  EXPECT_EQ(registry.getUserIdByToken(token), 4242);
  EXPECT_TRUE(registry.login("tim", "wrong").empty());  // also once the keyed digest is known
}

// A record of fewer rounds than a new one is worked out again, over a new
// salt, at its first login with the right password, once, and the registry
// says so for the state file; its id stays, so its sources stay its own.
// Wrong passwords change nothing.
TEST_F(UsersTest, AnOlderRecordIsRehashedAtItsNextLoginKeepingItsId) {
  int changes = 0;
  registry.setRecordsChanged([&] { ++changes; });
  ASSERT_TRUE(registry.restoreUser(savedTim()));
  EXPECT_TRUE(registry.login("tim", "wrong").empty());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(registry.savedUsers()[0].rounds, 1000u);
  EXPECT_FALSE(registry.login("tim", "tim-pw").empty());
  EXPECT_EQ(changes, 1);
  const auto saved = registry.savedUsers();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].id, 4242);
  EXPECT_EQ(saved[0].rounds, 600000u);
  EXPECT_NE(saved[0].salt, savedTim().salt);
  EXPECT_NE(saved[0].digest, savedTim().digest);
  EXPECT_FALSE(registry.login("tim", "tim-pw").empty());
  EXPECT_EQ(changes, 1);

  // The new record is what a restart finds, and it takes the password.
  users restarted(keyOf(7), initial);
  ASSERT_TRUE(restarted.restoreUser(saved[0]));
  EXPECT_EQ(restarted.findUser("tim", "tim-pw"), 4242);
  EXPECT_EQ(restarted.findUser("tim", "tim-pX"), 0);
}

TEST_F(UsersTest, AUserSavedThenRestoredLogsInAsBefore) {
  const auto bob = registry.createUser("bob", "bob-pw");
  users restarted(keyOf(7), initial);
  restarted.createUser(initial.name, initial.password);
  for (const auto& user : registry.savedUsers()) EXPECT_TRUE(restarted.restoreUser(user));
  EXPECT_EQ(restarted.findUser("bob", "bob-pw"), bob->id);
  EXPECT_EQ(restarted.findUser("bob", "bob-pX"), 0);
  EXPECT_EQ(restarted.findUser(initial.name, initial.password), users::initialAccountId);
}

TEST_F(UsersTest, RestoringRefusesEntriesThatAreNotWholeOrTaken) {
  ASSERT_TRUE(registry.restoreUser(savedTim()));
  struct row {
    const char* what;
    void (*change)(users::saved_user&);
  };
  const row rows[] = {
      {"taken name", [](users::saved_user&) {}},
      {"taken id", [](users::saved_user& u) { u.name = "other"; }},
      {"initial account's id", [](users::saved_user& u) { u.name = "x", u.id = users::initialAccountId; }},
      {"initial account's name", [](users::saved_user& u) { u.name = "admin", u.id = 7; }},
      {"no id", [](users::saved_user& u) { u.name = "x", u.id = 0; }},
      {"no name", [](users::saved_user& u) { u.name.clear(), u.id = 7; }},
      {"short salt", [](users::saved_user& u) { u.name = "x", u.id = 7, u.salt.pop_back(); }},
      {"salt not hex", [](users::saved_user& u) { u.name = "x", u.id = 7, u.salt[0] = 'g'; }},
      {"long digest", [](users::saved_user& u) { u.name = "x", u.id = 7, u.digest += "00"; }},
      {"no rounds", [](users::saved_user& u) { u.name = "x", u.id = 7, u.rounds = 0; }},
  };
  for (const row& r : rows) {
    users::saved_user entry = savedTim();
    r.change(entry);
    EXPECT_FALSE(registry.restoreUser(entry)) << r.what;
  }
  EXPECT_EQ(registry.userCount(), 2u);
}

TEST(UsersConstruction, AnEmptyInitialTokenIsRefused) {
  EXPECT_THROW(users(keyOf(1), initial_account{"admin", "pw", ""}), std::invalid_argument);
}

}  // namespace service_core_users_test
