#pragma once

#include "service/core/service_source.h"
#include "service/core/source_store.h"
#include "service/tables/metatag.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class vse_server;

// The service's source requests: registry, drafts, copies, edits and change
// counters, kept in the server's source store.
class source_operations {
 public:
  // The sources live in `store`; the server answers for users, settings,
  // sessions, paths and the preview.
  source_operations(vse_server& server, source_store& store);

  source_operations(const source_operations&) = delete;
  source_operations& operator=(const source_operations&) = delete;

  // How the service makes its sources; set once at start-up, before any
  // source is asked for. Without one no source is made (createSource gives 0,
  // the draft lookups none).
  void setSourceMaker(source_maker maker);

  // Results: a new id above 0, 0 when the owner is not a registered
  // user, -1 for an unknown id (another user's source counts as unknown),
  // -2 when a session uses the source. For ids of 0 or below and a user id
  // other than 0 the user's draft source is meant, made on first use. With
  // user id 0 (the service's own lookups) the owner is not compared.
  [[nodiscard]] std::int32_t createSource(std::int64_t usrId);
  std::shared_ptr<service_source> getSource(std::int32_t id, std::int64_t usrId);
  std::vector<std::int32_t> getSourceIds(std::int64_t usrId);
  // Also removes the files uploaded into the public folder and temporary
  // artwork, unless another source still lists them; files the user pointed
  // to elsewhere stay. -3 when the source went away before it was fetched.
  [[nodiscard]] int deleteSource(std::int32_t id);
  // A copy named after the original with "_copy"; -1 when the user has no
  // registered source with that id.
  [[nodiscard]] std::int32_t copySource(std::int64_t usrId, std::int32_t id);
  // Editing works on a copy that replaces the registered source when applied;
  // a source deleted in between is not brought back.
  void startSourceEdit(std::int32_t id);
  void applySourceEdit(std::int32_t id);
  // Gives a user who has a draft source an empty one (id 0).
  void resetDraftSource(std::int64_t usrId);
  // Registers the user's draft under a new id and gives him a fresh draft (id -1).
  [[nodiscard]] std::int32_t commitDraftSource(std::int64_t usrId);
  // (source id, progress counter): first the user's draft as -1 (user ids
  // above 0 only), then every registered source in id order.
  std::vector<std::pair<std::int32_t, std::int32_t>> getUpdatedSources(std::int64_t usrId);
  // Runs the loudness passes of a source's working copy again; nothing
  // without one.
  void recalcEditLoudness(std::int32_t id);
  // Id of the first registered source whose file list holds exactly this path; 0 when none.
  std::int32_t isFileUsedBySources(const std::string& path);
  // The user's draft source, made with the user's included meta tags as
  // empty keys when missing.
  std::shared_ptr<service_source> createDraftSource(std::int64_t usrId);
  std::shared_ptr<service_source> getDraftSource(std::int64_t usrId);
  // Target of every source's change reports, by kind: 3 (loudness measured)
  // saves the state at once, 6 (programmes changed) has it saved on the
  // message thread; every kind marks the source changed for status polls.
  void onSourceChanged(source_change kind, service_source* source, std::int32_t sourceId);
  // A bare source for the state restore: made by the source maker, asking
  // the service for its owner's settings, reporting to nobody yet.
  std::shared_ptr<service_source> makeSourceForRestore(std::int32_t id, std::int64_t usrId);
  // Registers a restored source under its own id with the service's
  // callbacks; 0 when its owner is unknown.
  [[nodiscard]] std::int32_t addSource(std::shared_ptr<service_source> source);
  // Raises the source's progress counter; a source id of 0 or below raises
  // that of every draft source instead.
  void bumpSourceUpdateCounter(std::int32_t sourceId, service_source* source);
  // Every source registered or drafted, for walks made without the source store's lock.
  std::vector<std::shared_ptr<service_source>> sourcesAndDraftsCopy();

 private:
  // A new source with the service's callbacks and the included tags as empty metadata keys.
  std::shared_ptr<service_source> makeServiceSource(std::int32_t id, std::int64_t usrId,
                                                    const std::vector<io::swagger::server::model::Metatag>& tags);
  void installSourceCallbacks(service_source& source);
  // Makes a draft with the user's meta tags (asked for only then).
  source_store::maker draftMaker();

  vse_server& server_;
  source_store& store_;
  source_maker sourceMaker_;
};
