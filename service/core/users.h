#pragma once

#include "service/core/user_id_key.h"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// The account that exists at every start. Its name, password and token are
// settings of the installation (see initial_account.h).
struct initial_account {
  std::string name;
  std::string password;
  std::string token;
};

// User registry: the known users and the login tokens handed out. Kept in
// memory only. Every operation holds the one registry mutex for its duration.
class users {
 public:
  struct user {
    std::string name;
    // Keyed digest of name and password: the password itself is not kept.
    user_id_key::digest_t credential;
    std::int64_t id = 0;
  };

  users(user_id_key key, initial_account initial);

  // The new record, or nothing when a user with exactly this name and
  // password exists already.
  std::optional<user> createUser(const std::string& name, const std::string& password);

  // Id of the user with this name and password, or 0.
  std::int64_t findUser(const std::string& name, const std::string& password) const;

  // A new token for the user, or the empty text for an unknown name/password.
  std::string login(const std::string& name, const std::string& password);

  // Id of the user holding the token, or 0 (an empty token included).
  std::int64_t getUserIdByToken(const std::string& token) const;

  // 0 when the token was logged out, -1 when it was not handed out.
  int logout(const std::string& token);

  // Seconds since 1970 of the login that produced the token, or nothing.
  std::optional<std::int64_t> loginTime(const std::string& token) const;

  // Whether a user with this id exists (objects may only belong to known users).
  bool hasUserId(std::int64_t id) const;

  std::size_t userCount() const;
  std::size_t loggedInTokenCount() const;

  static constexpr std::int64_t initialAccountId = 1;
  static constexpr std::size_t tokenBytes = 16;

 private:
  std::int64_t findUserLocked(const std::string& name, const user_id_key::digest_t& credential) const;
  std::string makeUserToken(std::int64_t id) const;

  const user_id_key key_;
  const initial_account initial_;
  const user_id_key::digest_t initialCredential_;

  mutable std::mutex lock_;
  std::list<user> users_;                          // creation order; records never move
  std::map<std::string, const user*> tokenUsers_;  // token -> user
  std::map<std::string, std::int64_t> loginTimes_;
};
