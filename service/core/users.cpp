#include "service/core/users.h"

#include "service/core/secure_random.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

bool sameCredential(const user_id_key::digest_t& a, const user_id_key::digest_t& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

users::users(user_id_key key, initial_account initial)
    : key_(std::move(key)),
      initial_(std::move(initial)),
      initialCredential_(key_.digest(initial_.name, initial_.password)) {
  // An empty token would make the empty "usrToken" header a login.
  if (initial_.token.empty()) throw std::invalid_argument("the initial account needs a token");
}

std::int64_t users::findUserLocked(const std::string& name, const user_id_key::digest_t& credential) const {
  for (const user& u : users_)
    if (u.name == name && sameCredential(u.credential, credential)) return u.id;
  return 0;
}

std::optional<users::user> users::createUser(const std::string& name, const std::string& password) {
  const auto credential = key_.digest(name, password);
  std::lock_guard<std::mutex> guard(lock_);
  if (findUserLocked(name, credential) != 0) return std::nullopt;

  const bool isInitial = name == initial_.name && sameCredential(credential, initialCredential_);
  user record{name, credential, isInitial ? initialAccountId : user_id_key::idFromDigest(credential)};
  users_.push_back(record);
  std::printf("\nvse_server : user created : name = %s   id = %lld", name.c_str(), static_cast<long long>(record.id));
  std::fflush(stdout);
  return record;
}

std::int64_t users::findUser(const std::string& name, const std::string& password) const {
  const auto credential = key_.digest(name, password);
  std::lock_guard<std::mutex> guard(lock_);
  return findUserLocked(name, credential);
}

std::string users::makeUserToken(std::int64_t id) const {
  if (id == initialAccountId) return initial_.token;
  return secureRandomHex(tokenBytes);
}

std::string users::login(const std::string& name, const std::string& password) {
  const auto credential = key_.digest(name, password);
  std::lock_guard<std::mutex> guard(lock_);
  const std::int64_t id = findUserLocked(name, credential);
  if (id == 0) return {};

  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string token = makeUserToken(id);
  loginTimes_[token] = now;
  for (const user& u : users_)
    if (u.id == id) {
      tokenUsers_[token] = &u;
      break;
    }
  std::printf("\nvse_server : user logged in : name = %s   id = %lld", name.c_str(), static_cast<long long>(id));
  std::fflush(stdout);
  return token;
}

std::int64_t users::getUserIdByToken(const std::string& token) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = tokenUsers_.find(token);
  return found == tokenUsers_.end() ? 0 : found->second->id;
}

int users::logout(const std::string& token) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = tokenUsers_.find(token);
  if (found == tokenUsers_.end()) return -1;
  tokenUsers_.erase(found);
  loginTimes_.erase(token);
  return 0;
}

std::optional<std::int64_t> users::loginTime(const std::string& token) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = loginTimes_.find(token);
  if (found == loginTimes_.end()) return std::nullopt;
  return found->second;
}

bool users::hasUserId(std::int64_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const user& u : users_)
    if (u.id == id) return true;
  return false;
}

std::size_t users::userCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return users_.size();
}

std::size_t users::loggedInTokenCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return tokenUsers_.size();
}
