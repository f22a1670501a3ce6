#pragma once

#include "service/core/config_group.h"
#include "service/core/config_store.h"
#include "service/core/enc_config.h"
#include "service/core/session_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class vse_server;

// The service's config and config group requests: registry, drafts, copies
// and edits, kept in the server's config store.
class config_operations {
 public:
  // The configs and groups live in `store`; `sessions` knows which session uses
  // one; the server answers for users and owners.
  config_operations(vse_server& server, config_store& store, session_store& sessions);

  config_operations(const config_operations&) = delete;
  config_operations& operator=(const config_operations&) = delete;

  // Results: a new id above 0, 0 when the owner is not a registered user,
  // -1 for an unknown id, -2 when a session uses the object.
  [[nodiscard]] std::int32_t createConfigGroup(std::int64_t usrId);
  // A new group holding `contents` (an imported document read in full first).
  [[nodiscard]] std::int32_t createConfigGroup(std::int64_t usrId, std::unique_ptr<configGroup> contents);
  // An id of 0 or below with a user id other than 0 gives the user's draft group.
  std::shared_ptr<configGroup> getConfigGroup(std::int32_t id, std::int64_t usrId);
  std::vector<std::int32_t> getConfigGroupIds(std::int64_t usrId) const;
  std::vector<std::string> getConfigGroupNames(std::int64_t usrId) const;
  std::int32_t findConfigGroupByName(std::int64_t usrId, const std::string& name) const;
  // The copy is named after the original with "_copy" (then "_copy2", ...).
  [[nodiscard]] std::int32_t copyConfigGroup(std::int64_t usrId, std::int32_t id);
  [[nodiscard]] int deleteConfigGroup(std::int32_t id);
  // Editing works on a copy that replaces the registered group when applied.
  void startConfigGroupEdit(std::int32_t id);
  void applyConfigGroupEdit(std::int32_t id);
  void resetDraftConfigGroup(std::int64_t usrId);
  // Registers the user's draft group under a new id and starts a new draft.
  [[nodiscard]] std::int32_t commitDraftConfigGroup(std::int64_t usrId);

  [[nodiscard]] std::int32_t createConfig(std::int64_t usrId);
  std::shared_ptr<enc_config> getConfig(std::int32_t id) const;
  // The user's stand-alone configs; a user without one gets a new one.
  std::vector<std::int32_t> getConfigIds(std::int64_t usrId);
  // Without `force` a preset config used by a session is kept (-2).
  [[nodiscard]] int deleteConfig(std::int32_t id, bool force);

  // Register restored objects, taking them over; an object whose owner is
  // not a registered user is dropped (0). An entry with the same id is replaced.
  [[nodiscard]] std::int32_t addConfigGroup(std::unique_ptr<configGroup> group);
  [[nodiscard]] std::int32_t addConfig(std::unique_ptr<enc_config> config);

 private:
  // The session with the smallest id among those using a config or group.
  std::optional<std::int32_t> firstSessionOf(const std::set<std::int32_t>& sessionIds);

  vse_server& server_;
  config_store& store_;
  session_store& sessions_;
};
