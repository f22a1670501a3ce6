#pragma once

#include "service/core/user_id_key.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The account that exists at every start. Its name, password and token are
// settings of the installation (see initial_account.h).
struct initial_account {
  std::string name;
  std::string password;
  std::string token;
};

// How far clients can grow the user registry.
struct account_limits {
  // Longest user name and longest password a client may register, in bytes.
  std::size_t maxCredentialBytes = 256;
  // Live tokens per user; a further login drops the user's oldest token.
  std::size_t tokensPerUser = 16;
  // A token unused for this long stops working.
  std::int64_t tokenIdleSeconds = 24 * 60 * 60;
};

// User registry: the known users and the login tokens handed out. Users
// other than the initial account are kept in the state file by name, id and
// a salted, slow digest of the password (see saved_user); tokens live in
// memory only. A new user's id is random: it says nothing of the password,
// so that the state file offers no shortcut past the slow digest. Every
// operation holds the one registry mutex for its duration, but for the slow
// digests, which are worked out outside it.
class users {
 public:
  // PBKDF2-HMAC-SHA-256 rounds of a stored password digest (OWASP's figure
  // for it). A record of fewer rounds is worked out again at its next login.
  static constexpr std::uint32_t storedRounds = 600000;
  static constexpr std::size_t saltBytes = 16;

  struct user {
    std::string name;
    // Keyed digest of name and password, in memory only, so that logins
    // after the first need no slow digest: the password itself is not kept.
    // Unknown for a user restored from the state file until its first
    // login (its stored digest is checked then).
    user_id_key::digest_t credential{};
    std::int64_t id = 0;
    bool credentialKnown = true;
    // PBKDF2-HMAC-SHA-256 of the password over a random salt, as the state
    // file keeps it; empty for the initial account, which is not kept.
    std::vector<unsigned char> salt;
    user_id_key::digest_t stored{};
    std::uint32_t rounds = 0;
  };

  // A user as the state file keeps it; salt and digest in lower-case hex.
  struct saved_user {
    std::string name;
    std::int64_t id = 0;
    std::string salt;
    std::string digest;
    std::uint32_t rounds = 0;
  };

  users(user_id_key key, initial_account initial);

  // Replaces the limits (tokens handed out before keep their place).
  void setLimits(const account_limits& limits);
  account_limits limits() const;

  // Seconds since 1970 as token ages are counted (tests set their own clock).
  void setClock(std::function<std::int64_t()> now);

  // Called, without the registry's lock, when a kept record changed (a login
  // that worked out an older record's digest again with storedRounds), so
  // that the state file gets the new one.
  void setRecordsChanged(std::function<void()> changed);

  // Whether a client may register this name and password: neither empty
  // nor longer than the limit.
  bool acceptableCredentials(const std::string& name, const std::string& password) const;

  // The new record, or nothing when a user with this name exists already
  // (whatever the password: a name stands for one account). Its id is a
  // random one that no user holds.
  std::optional<user> createUser(const std::string& name, const std::string& password);

  // Id of the user with this name and password, or 0.
  std::int64_t findUser(const std::string& name, const std::string& password) const;

  // A new token for the user, or the empty text for an unknown name/password.
  // Past the per-user limit the user's oldest token stops working.
  std::string login(const std::string& name, const std::string& password);

  // Id of the user holding the token, or 0 (an empty token included). A
  // token unused for longer than the idle limit is withdrawn; any other
  // counts as used now.
  std::int64_t getUserIdByToken(const std::string& token) const;

  // 0 when the token was logged out, -1 when it was not handed out.
  int logout(const std::string& token);

  // Seconds since 1970 of the login that produced the token, or nothing.
  std::optional<std::int64_t> loginTime(const std::string& token) const;

  // Whether a user with this id exists (objects may only belong to known users).
  bool hasUserId(std::int64_t id) const;

  // Every user but the initial account, in creation order, for the state file.
  std::vector<saved_user> savedUsers() const;
  // Takes back a user of the state file: false when the entry is not whole
  // (no name, an id of none or of the initial account, a salt or digest
  // that is not hex of its size, no rounds) or its name or id is taken.
  bool restoreUser(const saved_user& saved);

  std::size_t userCount() const;
  std::size_t loggedInTokenCount() const;

  static constexpr std::int64_t initialAccountId = 1;
  static constexpr std::size_t tokenBytes = 16;

 private:
  struct token_entry {
    const user* owner = nullptr;
    std::int64_t loginTime = 0;
    std::int64_t lastUse = 0;
  };

  // The user of this name and password, a restored one whose stored digest
  // the password matches included (its keyed digest is known from then on).
  std::int64_t checkUser(const std::string& name, const std::string& password,
                         const user_id_key::digest_t& credential) const;
  std::string makeUserToken(std::int64_t id) const;
  std::int64_t now() const;
  bool expiredLocked(const token_entry& entry, std::int64_t at) const;
  void dropTokenLocked(const std::string& token) const;
  void dropExpiredTokensLocked(std::int64_t at) const;

  const user_id_key key_;
  const initial_account initial_;
  const user_id_key::digest_t initialCredential_;

  mutable std::mutex lock_;
  account_limits limits_;
  std::function<std::int64_t()> clock_;
  std::function<void()> recordsChanged_;
  mutable std::list<user> users_;  // creation order; records never move (a check completes restored ones)
  // Lookups refresh a token's last use and withdraw expired ones, so the
  // token tables change under const lookups too.
  mutable std::map<std::string, token_entry> tokens_;
  mutable std::map<std::int64_t, std::deque<std::string>> userTokens_;  // user id -> tokens, oldest first
};
