#pragma once

#include "service/core/album.h"
#include "service/core/album_store.h"
#include "service/core/album_track_completion.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class vse_server;

// The service's album requests: registry, drafts, copies and track lists,
// kept in the server's album store.
class album_operations {
 public:
  // The albums live in `store`; the server answers for users, sessions, sources and paths.
  album_operations(vse_server& server, album_store& store);

  album_operations(const album_operations&) = delete;
  album_operations& operator=(const album_operations&) = delete;

  // Results: a new id above 0, 0 when the owner is not a registered
  // user, -1 for an unknown id (another user's album counts as unknown).
  // For ids below 1 the user's draft album (id 0) is meant, made on first
  // use; it is never registered. With user id 0 (the service's own lookups)
  // the owner is not compared.
  [[nodiscard]] std::int32_t createAlbum(std::int64_t usrId, const std::string& name);
  // A copy named after the original with "_copy"; -1 when the user has no
  // registered album with that id.
  [[nodiscard]] std::int32_t copyAlbum(std::int64_t usrId, std::int32_t albumId);
  // Removes the album and its folder; -1 for an unknown id, -2 (nothing
  // removed) while a session uses the album. Throws
  // std::filesystem::filesystem_error when the folder cannot be removed.
  [[nodiscard]] int deleteAlbum(std::int32_t albumId, std::int64_t usrId);
  std::shared_ptr<album> getAlbum(std::int32_t albumId, std::int64_t usrId);
  std::vector<std::int32_t> getAlbumIds(std::int64_t usrId);
  std::vector<album_track> getAlbumTracks(std::int32_t albumId, std::int64_t usrId);
  // Replaces the track list and completes it from the tracks' sources
  // (durations, album starts, and, for an album that had no tracks, the
  // tags albums take over from sources).
  [[nodiscard]] int setAlbumTracks(std::int32_t albumId, std::vector<album_track> tracks, std::int64_t usrId);
  // Registers a restored album under its own id; 0 when its owner is unknown.
  [[nodiscard]] std::int32_t addAlbum(std::unique_ptr<album> restored);

 private:
  // The album an id names (see above).
  std::shared_ptr<album> selectAlbum(std::int32_t albumId, std::int64_t usrId, bool draftForEveryUser);
  // The source a track of the user's album plays, as the track walk needs it.
  std::optional<album_track_source> albumTrackSource(std::int32_t sourceId, std::int64_t usrId);

  vse_server& server_;
  album_store& store_;
};
