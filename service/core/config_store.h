#pragma once

#include "service/core/config_group.h"
#include "service/core/enc_config.h"
#include "service/model/conf_group_settings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The service's stand-alone configs and config groups: the registered ones,
// each user's draft group (id -1) and the working copies of groups being
// edited, with the two id counters. One lock guards all of it, and also the
// fields of the stand-alone configs and the names and shared settings of the
// groups (the state save reads them under it); the lock never leaves the
// store: readers get copies, writers hand their change in. A group's own lock
// may be taken while the store's lock is held, never the other way round; no
// other lock is taken under it.
class config_store {
 public:
  // A group's fields that the store's lock guards: what a request reads of a
  // group at one moment.
  struct group_fields {
    std::string name;
    std::int32_t id = 0;
    io::swagger::server::model::Conf_group_settings shared;
  };

  // Groups. A new group takes the counter plus one as its id.
  std::int32_t createGroup(std::int64_t usrId);
  // Registers `contents`, read in full beforehand, as a new group of the user
  // (its id and owner set here): a save or another request sees it only whole.
  std::int32_t createGroup(std::int64_t usrId, std::unique_ptr<configGroup> contents);
  // An id of 0 or below with a user id other than 0 gives the user's draft
  // group, made on first use; else the registered group or none.
  std::shared_ptr<configGroup> group(std::int32_t id, std::int64_t usrId);
  std::vector<std::int32_t> groupIds(std::int64_t usrId) const;
  std::vector<std::string> groupNames(std::int64_t usrId) const;
  // -1 when the user has no group of that name.
  std::int32_t findGroupByName(std::int64_t usrId, const std::string& name) const;
  // Removes the group and its working copy; removing the last group restarts the numbering.
  void eraseGroup(std::int32_t id);
  // Registers a restored group under its own id (replacing one there).
  std::int32_t putGroup(std::unique_ptr<configGroup> group);
  // Working copies of groups.
  void putGroupEdit(std::int32_t id, std::shared_ptr<configGroup> copy);
  std::shared_ptr<configGroup> groupEdit(std::int32_t id) const;
  // The working copy replaces the registered group; nothing without both.
  void applyGroupEdit(std::int32_t id);
  // A user who has a draft gets an empty one.
  void resetDraftGroup(std::int64_t usrId);
  // The user's draft (a fresh, empty one for a user who never opened one)
  // becomes the group `id` (made again when deleted in between) and the user
  // gets a fresh draft.
  void commitDraftGroup(std::int64_t usrId, std::int32_t id);

  // A group's name, id and shared settings as they are now.
  group_fields groupFields(const configGroup& group) const;
  // Replaces a group's shared settings, or its name.
  void setGroupSettings(configGroup& group, const io::swagger::server::model::Conf_group_settings& settings);
  void renameGroup(configGroup& group, const std::string& name);
  // The group's state entry, and the same as an export file's text, written
  // under the store's lock, which guards the name and shared settings read.
  void groupEntry(configGroup& group, juce::DynamicObject& entry);
  std::string groupText(configGroup& group);

  // Stand-alone configs.
  std::int32_t createConfig(std::int64_t usrId);
  // The registered config itself: what a session links itself to (under the
  // session store's lock) and what set-ups that run before any request fill;
  // requests and sessions read configSnapshot().
  std::shared_ptr<enc_config> config(std::int32_t id) const;
  // A copy of its own of the config as it is now (none for an unknown id):
  // what the caller reads stays whole however the config changes after.
  std::shared_ptr<enc_config> configSnapshot(std::int32_t id) const;
  // Applies `change` to the config under the store's lock, where saves and
  // snapshots read it, and gives a snapshot of the result; none (and no
  // change) for an unknown id. `change` must call nothing that locks.
  std::shared_ptr<enc_config> updateConfig(std::int32_t id, const std::function<void(enc_config&)>& change);
  // The user's configs in id order. With `makeFirst`, a user without any
  // gets a new one of type `firstType`, looked for and made under one hold
  // of the lock, so that two first requests make one config.
  std::vector<std::int32_t> configIds(std::int64_t usrId, bool makeFirst, encoder_type firstType);
  // Removing the last config restarts the numbering.
  void eraseConfig(std::int32_t id);
  std::int32_t putConfig(std::unique_ptr<enc_config> config);

  // The id counters: the last id handed out (0 once the kind was emptied).
  std::int32_t configCounter() const;
  std::int32_t groupCounter() const;
  void setCounters(std::int32_t configs, std::int32_t groups);
  // Raises each counter to at least the given id.
  void raiseCounters(std::int32_t configs, std::int32_t groups);

  // Walks every registered config, then every registered group, in id
  // order, under the store's lock (the state save writes them so).
  void forEachForSave(const std::function<void(enc_config&)>& onConfig,
                      const std::function<void(configGroup&)>& onGroup);

  // Sizes, for the service's checks and its tests.
  std::size_t configCount() const;
  std::size_t groupCount() const;
  std::size_t draftGroupCount() const;
  std::size_t groupEditCount() const;
  bool hasDraftGroup(std::int64_t usrId) const;

 private:
  // The user's draft group, made on first use; the caller holds lock_.
  std::shared_ptr<configGroup> draftGroupLocked(std::int64_t usrId);

  mutable std::mutex lock_;
  std::int32_t configCounter_ = 0;
  config_map configs_;
  std::int32_t groupCounter_ = 0;
  std::map<std::int32_t, std::shared_ptr<configGroup>> groups_;
  std::map<std::int64_t, std::shared_ptr<configGroup>> draftGroups_;  // by user, id -1
  std::map<std::int32_t, std::shared_ptr<configGroup>> groupEdits_;   // working copies by group id
};
