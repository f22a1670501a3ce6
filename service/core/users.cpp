/*
 * Keeps the accounts and their login tokens in memory under one mutex. Accounts enter through
 * createUser or, from saved records, through restoreUser; login checks the password by way of
 * checkUser and hands out a token, which getUserIdByToken later turns back into a user id. tokens_
 * and userTokens_ describe the same tokens, by token and by user from oldest to newest, and must
 * change together. The mutex is not recursive: functions ending in Locked, and now(), leave
 * locking to their caller. Slow password digests are computed while it is released.
 */
#include "service/core/users.h"

#include "service/core/log_text.h"
#include "service/core/secure_random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not tell
// how much of a digest matched.
bool sameCredential(const user_id_key::digest_t& a, const user_id_key::digest_t& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The password's digest as the state file keeps it: slow to work out, so
// that a copy of the file does not give the passwords away cheaply.
user_id_key::digest_t storedDigest(const std::string& password, const std::vector<unsigned char>& salt,
                                   std::uint32_t rounds) {
  user_id_key::digest_t digest{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        static_cast<int>(rounds), EVP_sha256(), static_cast<int>(digest.size()), digest.data()) != 1)
    throw std::runtime_error("the password digest could not be worked out");
  return digest;
}

// Lower-case or upper-case hex of exactly `size` bytes.
bool fromHex(const std::string& text, unsigned char* out, std::size_t size) {
  // The exact length check keeps the reads below inside text. On a bad digit later on, out is
  // already partly written, so callers must discard it when the result is false.
  if (text.size() != 2 * size) return false;
  const auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < size; ++i) {
    const int high = nibble(text[2 * i]), low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// A random id of 63 bits that is neither 0 (no user) nor 1 (the initial account).
std::int64_t randomUserId() {
  for (;;) {
    const std::vector<unsigned char> bytes = secureRandomBytes(8);
    std::uint64_t value = 0;
    // Puts the bytes together with the first one highest: 01 then 02 gives 0x0102.
    for (unsigned char b : bytes) value = (value << 8) | b;
    // Clearing the top bit keeps the value from turning negative in the signed type.
    const auto id = static_cast<std::int64_t>(value & 0x7fffffffffffffffULL);
    if (id > users::initialAccountId) return id;
  }
}

}  // namespace

// initialCredential_ is computed from key_ and initial_, so both must be declared before it in the
// class; members are initialised in declaration order.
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

// The clock is called with the lock held, so it must not call back into a method that takes the
// lock.
void users::setClock(std::function<std::int64_t()> now) {
  std::lock_guard<std::mutex> guard(lock_);
  clock_ = std::move(now);
}

std::int64_t users::now() const { return clock_(); }

void users::setRecordsChanged(std::function<void()> changed) {
  std::lock_guard<std::mutex> guard(lock_);
  recordsChanged_ = std::move(changed);
}

bool users::acceptableCredentials(const std::string& name, const std::string& password) const {
  // limits() takes the lock itself, so this method cannot be called while holding it.
  const std::size_t longest = limits().maxCredentialBytes;
  return !name.empty() && !password.empty() && name.size() <= longest && password.size() <= longest;
}

// Looks for the name twice: once early, to skip the slow digest for a taken name, and once under
// the lock that also covers the insertion, since another thread may have added it in between.
// Returns nothing when the name is taken.
std::optional<users::user> users::createUser(const std::string& name, const std::string& password) {
  const auto credential = key_.digest(name, password);
  const auto taken = [this, &name] {
    return std::any_of(users_.begin(), users_.end(), [&name](const user& u) { return u.name == name; });
  };
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (taken()) return std::nullopt;
  }
  // Both name and password must match the settings; the initial name with another password makes
  // an ordinary account with a random id.
  const bool isInitial = name == initial_.name && sameCredential(credential, initialCredential_);
  user record;
  record.name = name;
  record.credential = credential;
  // Stays only for the initial account; the loop below replaces it for the others.
  record.id = initialAccountId;
  // The initial account comes from the settings at every start: nothing of it is kept.
  if (!isInitial) {
    record.salt = secureRandomBytes(saltBytes);
    record.rounds = storedRounds;
    record.stored = storedDigest(password, record.salt, record.rounds);
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (taken()) return std::nullopt;  // made meanwhile
  if (!isInitial) {
    // Draws again while a record has the same id. This has to happen under the lock that covers
    // the push_back, or two threads could settle on one id.
    do {
      record.id = randomUserId();
    } while (std::any_of(users_.begin(), users_.end(), [&record](const user& u) { return u.id == record.id; }));
  }
  users_.push_back(record);
  std::printf("\nvse_server : user created : name = %s   id = %lld", logText(name).c_str(),
              static_cast<long long>(record.id));
  std::fflush(stdout);
  return record;
}

// Returns the user's id, or 0 for an unknown name or a wrong password. A user whose keyed
// credential is known is checked by one quick comparison. A restored one goes through the slow
// stored digest once, after which its credential is remembered for later logins.
std::int64_t users::checkUser(const std::string& name, const std::string& password,
                              const user_id_key::digest_t& credential) const {
  std::vector<unsigned char> salt;
  user_id_key::digest_t stored{};
  std::uint32_t rounds = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = std::find_if(users_.begin(), users_.end(), [&name](const user& u) { return u.name == name; });
    if (found == users_.end()) return 0;
    if (found->credentialKnown) return sameCredential(found->credential, credential) ? found->id : 0;
    // Copies, because the record may be changed by another thread once the lock is released.
    salt = found->salt;
    stored = found->stored;
    rounds = found->rounds;
  }
  // A restored user: its stored digest, worked out without the lock, and
  // worked out anew when it has fewer rounds than a new one would.
  if (!sameCredential(storedDigest(password, salt, rounds), stored)) return 0;
  const bool rehash = rounds < storedRounds;
  if (rehash) {
    // The password is known to be right at this point, the only time a stronger digest can be made
    // from it; it gets a fresh salt as well.
    salt = secureRandomBytes(saltBytes);
    rounds = storedRounds;
    stored = storedDigest(password, salt, rounds);
  }
  std::int64_t id = 0;
  std::function<void()> changed;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The record is looked up again by name, since the lock was released in between.
    for (user& u : users_)
      if (u.name == name) {
        u.credential = credential;
        u.credentialKnown = true;
        if (rehash) {
          u.salt = salt;
          u.stored = stored;
          u.rounds = rounds;
          // Copied under the lock but called after it is released, so a listener may call
          // savedUsers(), which takes the lock itself.
          changed = recordsChanged_;
        }
        id = u.id;
        break;
      }
  }
  if (changed) changed();
  return id;
}

std::int64_t users::findUser(const std::string& name, const std::string& password) const {
  return checkUser(name, password, key_.digest(name, password));
}

std::string users::makeUserToken(std::int64_t id) const {
  // The initial account has one fixed token from the settings, so its logins share it; other users
  // get a new random one each time.
  if (id == initialAccountId) return initial_.token;
  return secureRandomHex(tokenBytes);
}

std::string users::login(const std::string& name, const std::string& password) {
  const std::int64_t id = findUser(name, password);
  if (id == 0) return {};
  std::lock_guard<std::mutex> guard(lock_);

  const std::int64_t at = now();
  // Expired tokens go first, so that they do not take up places in the per-user limit applied
  // below.
  dropExpiredTokensLocked(at);
  const std::string token = makeUserToken(id);
  // Without this, the fixed token would stand twice in the user's list, and pushing out the older
  // copy would erase the entry in use.
  dropTokenLocked(token);  // the initial account's token comes back as the newest
  const user* owner = nullptr;
  for (const user& u : users_)
    if (u.id == id) {
      // The token entry keeps this pointer, so a record must stay at its address in users_ for as
      // long as a token refers to it.
      owner = &u;
      break;
    }
  tokens_[token] = token_entry{owner, at, at};
  auto& held = userTokens_[id];
  held.push_back(token);
  // Drops the oldest tokens: with a limit of 2, a third login ends the first one. A limit of 0
  // counts as 1, or the token just made would be erased before it is returned.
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
  // Idle time of exactly the limit still counts as live: with 3600 seconds and a last use at 1000,
  // the token works at 4600 and is expired at 4601.
  return at - entry.lastUse > limits_.tokenIdleSeconds;
}

void users::dropTokenLocked(const std::string& token) const {
  const auto found = tokens_.find(token);
  if (found == tokens_.end()) return;
  // The owner's id is read from the entry, so the user's list has to be updated before the entry
  // is erased.
  const auto held = userTokens_.find(found->second.owner->id);
  if (held != userTokens_.end()) {
    auto& list = held->second;
    list.erase(std::remove(list.begin(), list.end(), token), list.end());
    if (list.empty()) userTokens_.erase(held);
  }
  tokens_.erase(found);
}

// Collects the tokens first, because dropTokenLocked erases from the map being walked and would
// invalidate the loop's iterator.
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
  // Each successful lookup restarts the idle time, so a token in steady use does not expire.
  found->second.lastUse = at;
  return found->second.owner->id;
}

int users::logout(const std::string& token) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = tokens_.find(token);
  if (found == tokens_.end()) return -1;
  // Worked out before the drop, which invalidates found. An expired token is removed as well but
  // reported as -1, like an unknown one.
  const bool expired = expiredLocked(found->second, now());
  dropTokenLocked(token);
  return expired ? -1 : 0;
}

std::optional<std::int64_t> users::loginTime(const std::string& token) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = tokens_.find(token);
  // Only looks: it neither renews the token's last use nor removes an expired one.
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
  // Expired tokens are otherwise removed only at a login or when they are used, so they are
  // cleared before counting.
  dropExpiredTokensLocked(now());
  return tokens_.size();
}

std::vector<users::saved_user> users::savedUsers() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<saved_user> saved;
  for (const user& u : users_)
    if (u.id != initialAccountId && !u.salt.empty())
      saved.push_back(
          {u.name, u.id, toHex(u.salt.data(), u.salt.size()), toHex(u.stored.data(), u.stored.size()), u.rounds});
  return saved;
}

// Adds a saved account without its password; credentialKnown stays false until the first
// successful checkUser. Returns false, adding nothing, when a field is invalid or the name or id
// is already present.
bool users::restoreUser(const saved_user& saved) {
  user record;
  record.name = saved.name;
  record.id = saved.id;
  record.credentialKnown = false;
  record.rounds = saved.rounds;
  // fromHex writes straight into this buffer, so it needs its full size beforehand.
  record.salt.resize(saltBytes);
  // The upper bound on rounds keeps a damaged record from making a login check run for a very long
  // time.
  if (saved.name.empty() || saved.id == 0 || saved.id == initialAccountId || saved.rounds == 0 ||
      saved.rounds > 10 * storedRounds || !fromHex(saved.salt, record.salt.data(), saltBytes) ||
      !fromHex(saved.digest, record.stored.data(), record.stored.size()))
    return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (std::any_of(users_.begin(), users_.end(),
                  [&saved](const user& u) { return u.name == saved.name || u.id == saved.id; }))
    return false;
  users_.push_back(std::move(record));
  return true;
}
