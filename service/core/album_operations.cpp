// Albums: registry, drafts, copies and track lists.
#include "service/core/album_operations.h"

#include "service/core/vse_server.h"

#include "service/core/server_state.h"

#include <filesystem>

album_operations::album_operations(vse_server& server, album_store& store) : server_(server), store_(store) {}

std::shared_ptr<album> album_operations::selectAlbum(std::int32_t albumId, std::int64_t usrId, bool draftForEveryUser) {
  return store_.select(albumId, usrId, draftForEveryUser);
}

std::int32_t album_operations::createAlbum(std::int64_t usrId, const std::string& name) {
  if (!server_.users.hasUserId(usrId)) return 0;
  return store_.create(usrId, name);
}

std::int32_t album_operations::copyAlbum(std::int64_t usrId, std::int32_t albumId) {
  if (!server_.users.hasUserId(usrId)) return 0;
  // Ids below 1 would select the draft, which is not to be copied, so they never reach the lookup.
  const auto original = albumId >= 1 ? selectAlbum(albumId, usrId, false) : nullptr;
  if (!original) return -1;
  const std::int32_t id = createAlbum(usrId, "");
  // User id 0 skips the owner comparison; the new album is fetched under the id just handed out.
  const auto copy = selectAlbum(id, 0, false);
  // A failed creation passes its own result on to the caller.
  if (id <= 0 || !copy) return id;
  // The saved form carries every field, tracks and metadata included.
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  original->toJson(*entry);
  copy->fromJson(juce::var(entry.get()));
  // Must follow fromJson, which has just overwritten the new id and the empty name with the
  // original's. "Live" thus becomes "Live_copy" under the new id.
  copy->setId(id);
  copy->setName(copy->getName() + "_copy");
  return id;
}

int album_operations::deleteAlbum(std::int32_t albumId, std::int64_t usrId) {
  const auto target = albumId >= 1 ? selectAlbum(albumId, usrId, false) : nullptr;
  // The owner is compared again because a lookup with user id 0 finds anyone's album; such a
  // request ends here with -1.
  if (!target || target->getUserId() != usrId) return -1;
  if (server_.firstSessionUsing([albumId](const service_session& session) { return session.albumId() == albumId; }))
    return -2;

  namespace fs = std::filesystem;
  // The first account's files live under "usr_0".
  const std::int64_t folderUser = usrId == users::initialAccountId ? 0 : usrId;
  // Album 3 of the first account gives "usr_0/Albums/A_3" below the public folder.
  const fs::path folder = fs::path(server_.paths.publicDir) / ("usr_" + std::to_string(folderUser)) / "Albums" /
                          ("A_" + std::to_string(albumId));
  // The folder goes first: if removal throws, the album is still registered and the request can be
  // repeated.
  if (fs::exists(folder)) fs::remove_all(folder);

  store_.erase(albumId);
  saveServerState(server_);
  return 0;
}

std::shared_ptr<album> album_operations::getAlbum(std::int32_t albumId, std::int64_t usrId) {
  return selectAlbum(albumId, usrId, false);
}

std::vector<std::int32_t> album_operations::getAlbumIds(std::int64_t usrId) { return store_.ids(usrId); }

std::vector<album_track> album_operations::getAlbumTracks(std::int32_t albumId, std::int64_t usrId) {
  const auto target = selectAlbum(albumId, usrId, true);
  return target ? target->getTracks() : std::vector<album_track>();
}

int album_operations::setAlbumTracks(std::int32_t albumId, std::vector<album_track> tracks, std::int64_t usrId) {
  const auto target = selectAlbum(albumId, usrId, true);
  if (!target) return -1;
  // Must be read before the new list is stored, or the album would no longer count as empty and
  // take no tags from its sources.
  const bool wasEmpty = target->getTracks().empty();
  // Stores a copy, since `tracks` is still needed for the completion below. Until the second
  // setTracks, readers see the list without its completed times.
  target->setTracks(tracks);
  // Sources are looked up with no album lock held.
  const auto tags =
      wasEmpty ? server_.userSettings.getUserMetaTags(usrId) : std::vector<io::swagger::server::model::Metatag>();
  target->setTracks(completeAlbumTracks(*target, std::move(tracks), wasEmpty, tags,
                                        [&](std::int32_t sourceId) { return albumTrackSource(sourceId, usrId); }));
  return 0;
}

std::optional<album_track_source> album_operations::albumTrackSource(std::int32_t sourceId, std::int64_t usrId) {
  const auto source = server_.sources.getSource(sourceId, usrId);
  if (!source) return std::nullopt;
  // A longest media of 441000 samples at a rate of 44100 gives 10 seconds; otherwise the length
  // keeps its default.
  album_track_source found;
  // A source without a sample rate has no length in seconds to offer.
  if (source->sampleRate > 0.0f)
    found.lengthSeconds = static_cast<float>(source->getLongestMedia()) / source->sampleRate;
  found.metadata = source->getMetadata();
  return found;
}

std::int32_t album_operations::addAlbum(std::unique_ptr<album> restored) {
  // The null check has to come first, as the owner is read from the album.
  if (!restored || !server_.acceptsOwner(restored->getUserId())) return 0;
  return store_.put(std::move(restored));
}
