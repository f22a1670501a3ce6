#pragma once

#include "service/core/service_session.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The service's sessions by id, the ids of those still being made (which no
// lookup but beingMade() finds), the two session counters, and the links of
// configs and groups to the sessions that use them (their `sessionIds`),
// all under one lock. No other lock is taken under it, but a session maker
// handed to create(), which reads nothing guarded elsewhere.
class session_store {
 public:
  using maker = std::function<std::shared_ptr<service_session>(std::int32_t id)>;

  // A new session from `make` with the counter plus one as its id; 0 (and
  // the counter unchanged) when `make` gives none. Without `published` the
  // session is being made.
  std::int32_t create(const maker& make, bool published);
  // Registers a restored session under its own id (replacing one there).
  std::int32_t put(std::unique_ptr<service_session> session);
  // A published session, else none.
  std::shared_ptr<service_session> find(std::int32_t id) const;
  // A session that is being made, else none.
  std::shared_ptr<service_session> beingMade(std::int32_t id) const;
  void publish(std::int32_t id);
  // Out of every lookup, published or being made.
  void erase(std::int32_t id);
  // Every published session in id order.
  std::vector<std::shared_ptr<service_session>> published() const;
  // Ids of the published sessions of a user (every user for a user id below 0), ascending.
  std::vector<std::int32_t> ids(std::int64_t usrId) const;
  // (session id, update counter) of every published session, in id order.
  std::vector<std::pair<std::int32_t, std::int32_t>> updates() const;
  // The first session in id order, published or being made, that passes `uses`.
  std::optional<std::int32_t> firstUsing(const std::function<bool(const service_session&)>& uses) const;
  // Every session, published or being made, that passes `matches`, in id order.
  std::vector<std::shared_ptr<service_session>> matching(
      const std::function<bool(const service_session&)>& matches) const;
  // Counts every session, published or being made.
  std::int32_t count() const;
  std::int32_t countWithStatus(enc_session_status status) const;
  // Forgets every session (the counters stay).
  void clear();

  // The links of a config or group to its sessions.
  void link(std::set<std::int32_t>& sessionIds, std::int32_t sessionId);
  void unlink(std::set<std::int32_t>& sessionIds, std::int32_t sessionId);
  // The smallest session id among the links; none when there are none.
  std::optional<std::int32_t> firstLinked(const std::set<std::int32_t>& sessionIds) const;
  // Whether any of the link sets holds a session.
  bool anyLinked(std::initializer_list<const std::set<std::int32_t>*> links) const;

  // The session counter (last id handed out) and the added-sessions number.
  std::int32_t sessionCounter() const;
  std::int32_t addedCounter() const;
  // The next added-sessions number.
  std::int32_t nextAddedNr();
  void setCounters(std::int32_t sessions, std::int32_t added);
  // Raises the session counter to at least `id`.
  void raiseSessionCounter(std::int32_t id);

 private:
  mutable std::mutex lock_;
  std::int32_t sessionCounter_ = 0;
  std::int32_t addedCounter_ = 0;
  std::map<std::int32_t, std::shared_ptr<service_session>> sessions_;
  std::set<std::int32_t> beingMade_;  // ids in sessions_ that no lookup finds yet
};
