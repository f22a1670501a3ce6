#include "service/core/users.h"

#include "service/core/log_text.h"
#include "service/core/secure_random.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

bool sameCredential(const user_id_key::digest_t& a, const user_id_key::digest_t& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

users::users(user_id_key key, initial_account initial)
    : key_(std::move(key)),
      initial_(std::move(initial)),
      initialCredential_(key_.digest(initial_.name, initial_.password)),
      clock_([] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
      }) {
  // An empty token would make the empty "usrToken" header a login.
  if (initial_.token.empty()) throw std::invalid_argument("the initial account needs a token");
}

void users::setLimits(const account_limits& limits) {
  std::lock_guard<std::mutex> guard(lock_);
  limits_ = limits;
}

account_limits users::limits() const {
  std::lock_guard<std::mutex> guard(lock_);
  return limits_;
}

void users::setClock(std::function<std::int64_t()> now) {
  std::lock_guard<std::mutex> guard(lock_);
  clock_ = std::move(now);
}

std::int64_t users::now() const { return clock_(); }

bool users::acceptableCredentials(const std::string& name, const std::string& password) const {
  const std::size_t longest = limits().maxCredentialBytes;
  return !name.empty() && !password.empty() && name.size() <= longest && password.size() <= longest;
}

std::int64_t users::findUserLocked(const std::string& name, const user_id_key::digest_t& credential) const {
  for (const user& u : users_)
    if (u.name == name && sameCredential(u.credential, credential)) return u.id;
  return 0;
}

std::optional<users::user> users::createUser(const std::string& name, const std::string& password) {
  const auto credential = key_.digest(name, password);
  std::lock_guard<std::mutex> guard(lock_);
  const bool taken = std::any_of(users_.begin(), users_.end(), [&name](const user& u) { return u.name == name; });
  if (taken) return std::nullopt;

  const bool isInitial = name == initial_.name && sameCredential(credential, initialCredential_);
  user record{name, credential, isInitial ? initialAccountId : user_id_key::idFromDigest(credential)};
  users_.push_back(record);
  std::printf("\nvse_server : user created : name = %s   id = %lld", logText(name).c_str(),
              static_cast<long long>(record.id));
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

  const std::int64_t at = now();
  dropExpiredTokensLocked(at);
  const std::string token = makeUserToken(id);
  dropTokenLocked(token);  // the initial account's token comes back as the newest
  const user* owner = nullptr;
  for (const user& u : users_)
    if (u.id == id) {
      owner = &u;
      break;
    }
  tokens_[token] = token_entry{owner, at, at};
  auto& held = userTokens_[id];
  held.push_back(token);
  while (held.size() > std::max<std::size_t>(limits_.tokensPerUser, 1)) {
    tokens_.erase(held.front());
    held.pop_front();
  }
  std::printf("\nvse_server : user logged in : name = %s   id = %lld", logText(name).c_str(),
              static_cast<long long>(id));
  std::fflush(stdout);
  return token;
}

bool users::expiredLocked(const token_entry& entry, std::int64_t at) const {
  return at - entry.lastUse > limits_.tokenIdleSeconds;
}

void users::dropTokenLocked(const std::string& token) const {
  const auto found = tokens_.find(token);
  if (found == tokens_.end()) return;
  const auto held = userTokens_.find(found->second.owner->id);
  if (held != userTokens_.end()) {
    auto& list = held->second;
    list.erase(std::remove(list.begin(), list.end(), token), list.end());
    if (list.empty()) userTokens_.erase(held);
  }
  tokens_.erase(found);
}

void users::dropExpiredTokensLocked(std::int64_t at) const {
  std::vector<std::string> expired;
  for (const auto& [token, entry] : tokens_)
    if (expiredLocked(entry, at)) expired.push_back(token);
  for (const auto& token : expired) dropTokenLocked(token);
}

std::int64_t users::getUserIdByToken(const std::string& token) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = tokens_.find(token);
  if (found == tokens_.end()) return 0;
  const std::int64_t at = now();
  if (expiredLocked(found->second, at)) {
    dropTokenLocked(token);
    return 0;
  }
  found->second.lastUse = at;
  return found->second.owner->id;
}

int users::logout(const std::string& token) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = tokens_.find(token);
  if (found == tokens_.end()) return -1;
  const bool expired = expiredLocked(found->second, now());
  dropTokenLocked(token);
  return expired ? -1 : 0;
}

std::optional<std::int64_t> users::loginTime(const std::string& token) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = tokens_.find(token);
  if (found == tokens_.end() || expiredLocked(found->second, now())) return std::nullopt;
  return found->second.loginTime;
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
  dropExpiredTokensLocked(now());
  return tokens_.size();
}
