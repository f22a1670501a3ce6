// The registry of sessions and of the links of configs to them, under the store's one lock.
#include "service/core/session_store.h"

#include <algorithm>

// The counter rises only after `make` succeeds: at 7, `make` gets 8, and if it returns null the
// result is 0 and the next call tries 8 again. `make` runs under the lock, which is not recursive,
// so it must not call the store.
std::int32_t session_store::create(const maker& make, bool published) {
  std::lock_guard<std::mutex> guard(lock_);
  auto session = make(sessionCounter_ + 1);
  if (!session) return 0;
  const std::int32_t id = ++sessionCounter_;
  sessions_[id] = std::move(session);
  if (!published) beingMade_.insert(id);
  return id;
}

// The session must not be null, and one already stored under its id is replaced. The session
// counter is left alone; raiseSessionCounter keeps create from handing out the same id again.
std::int32_t session_store::put(std::unique_ptr<service_session> session) {
  const std::int32_t id = session->id();
  std::lock_guard<std::mutex> guard(lock_);
  sessions_[id] = std::move(session);
  return id;
}

// A session still being made looks the same as a missing one. The shared pointer keeps the session
// alive even if it is erased after the lock is released.
std::shared_ptr<service_session> session_store::find(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end() || beingMade_.count(id) != 0) return nullptr;
  return found->second;
}

// The counterpart of find: it returns a session only until publish is called for its id.
std::shared_ptr<service_session> session_store::beingMade(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end() || beingMade_.count(id) == 0) return nullptr;
  return found->second;
}

// An unknown or already published id changes nothing.
void session_store::publish(std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  beingMade_.erase(id);
}

// The mark goes too, or a session put under this id later would stay hidden from find. If the
// store holds the last reference, the session is destroyed under the lock, so its destructor must
// not call the store.
void session_store::erase(std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  sessions_.erase(id);
  beingMade_.erase(id);
}

// Returns a copy, so the caller can walk the list without the lock while sessions come and go.
std::vector<std::shared_ptr<service_session>> session_store::published() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::shared_ptr<service_session>> list;
  list.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_)
    if (session && beingMade_.count(id) == 0) list.push_back(session);
  return list;
}

// A negative user id selects the sessions of all users.
std::vector<std::int32_t> session_store::ids(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::int32_t> ids;
  for (const auto& [id, session] : sessions_)
    if ((usrId < 0 || session->owner() == usrId) && beingMade_.count(id) == 0) ids.push_back(id);
  return ids;
}

std::vector<std::pair<std::int32_t, std::int32_t>> session_store::updates() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::pair<std::int32_t, std::int32_t>> updates;
  updates.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_)
    if (beingMade_.count(id) == 0) updates.emplace_back(id, session->updateCount());
  return updates;
}

// Sessions still being made are asked as well, unlike in ids and updates. `uses` runs under the
// lock and must not call the store.
std::optional<std::int32_t> session_store::firstUsing(const std::function<bool(const service_session&)>& uses) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [id, session] : sessions_)
    if (session && uses(*session)) return id;
  return std::nullopt;
}

std::vector<std::shared_ptr<service_session>> session_store::matching(
    const std::function<bool(const service_session&)>& matches) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::shared_ptr<service_session>> list;
  for (const auto& [id, session] : sessions_)
    if (matches(*session)) list.push_back(session);
  return list;
}

// Includes sessions still being made, so it can exceed the size of published().
std::int32_t session_store::count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<std::int32_t>(sessions_.size());
}

// The lock guards the map, not the statuses, which other threads may change during the count.
std::int32_t session_store::countWithStatus(enc_session_status status) const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<std::int32_t>(std::count_if(sessions_.begin(), sessions_.end(), [status](const auto& entry) {
    return entry.second->encodingStatus() == status;
  }));
}

// The counters keep their values, so create does not start again at 1.
void session_store::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  sessions_.clear();
  beingMade_.clear();
}

// The set belongs to the caller but is guarded by this store's lock, so it should be touched only
// through the link methods. Linking an id twice has no further effect.
void session_store::link(std::set<std::int32_t>& sessionIds, std::int32_t sessionId) {
  std::lock_guard<std::mutex> guard(lock_);
  sessionIds.insert(sessionId);
}

void session_store::unlink(std::set<std::int32_t>& sessionIds, std::int32_t sessionId) {
  std::lock_guard<std::mutex> guard(lock_);
  sessionIds.erase(sessionId);
}

// The set is ordered, so this is the lowest linked id.
std::optional<std::int32_t> session_store::firstLinked(const std::set<std::int32_t>& sessionIds) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (sessionIds.empty()) return std::nullopt;
  return *sessionIds.begin();
}

// A null pointer counts as an empty set.
bool session_store::anyLinked(std::initializer_list<const std::set<std::int32_t>*> links) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(links.begin(), links.end(), [](const auto* ids) { return ids != nullptr && !ids->empty(); });
}

std::int32_t session_store::sessionCounter() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sessionCounter_;
}

std::int32_t session_store::addedCounter() const {
  std::lock_guard<std::mutex> guard(lock_);
  return addedCounter_;
}

std::int32_t session_store::nextAddedNr() {
  std::lock_guard<std::mutex> guard(lock_);
  return ++addedCounter_;
}

// Overwrites both counters, even with lower values; raiseSessionCounter can only raise.
void session_store::setCounters(std::int32_t sessions, std::int32_t added) {
  std::lock_guard<std::mutex> guard(lock_);
  sessionCounter_ = sessions;
  addedCounter_ = added;
}

// With the counter at 12, id 9 leaves it at 12, while id 20 moves it to 20 and the next session
// made gets 21.
void session_store::raiseSessionCounter(std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  sessionCounter_ = std::max(sessionCounter_, id);
}
