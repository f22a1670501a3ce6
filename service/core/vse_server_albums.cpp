// Albums: registry, drafts, copies and track lists.
#include "service/core/vse_server.h"

#include "service/core/server_state.h"

#include <filesystem>

std::shared_ptr<album> vse_server::selectAlbum(std::int32_t albumId, std::int64_t usrId, bool draftForEveryUser) {
  return albumStore.select(albumId, usrId, draftForEveryUser);
}

std::int32_t vse_server::createAlbum(std::int64_t usrId, const std::string& name) {
  if (!users.hasUserId(usrId)) return 0;
  return albumStore.create(usrId, name);
}

std::int32_t vse_server::copyAlbum(std::int64_t usrId, std::int32_t albumId) {
  if (!users.hasUserId(usrId)) return 0;
  const auto original = albumId >= 1 ? selectAlbum(albumId, usrId, false) : nullptr;
  if (!original) return -1;
  const std::int32_t id = createAlbum(usrId, "");
  const auto copy = selectAlbum(id, 0, false);
  if (id <= 0 || !copy) return id;
  // The saved form carries every field, tracks and metadata included.
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  original->toJson(*entry);
  copy->fromJson(juce::var(entry.get()));
  copy->setId(id);
  copy->setName(copy->getName() + "_copy");
  return id;
}

int vse_server::deleteAlbum(std::int32_t albumId, std::int64_t usrId) {
  const auto target = albumId >= 1 ? selectAlbum(albumId, usrId, false) : nullptr;
  if (!target || target->getUserId() != usrId) return -1;
  if (firstSessionUsing([albumId](const service_session& session) { return session.mAlbumId == albumId; })) return -2;

  namespace fs = std::filesystem;
  // The first account's files live under "usr_0".
  const std::int64_t folderUser = usrId == users::initialAccountId ? 0 : usrId;
  const fs::path folder =
      fs::path(paths.publicDir) / ("usr_" + std::to_string(folderUser)) / "Albums" / ("A_" + std::to_string(albumId));
  if (fs::exists(folder)) fs::remove_all(folder);

  albumStore.erase(albumId);
  saveServerState(*this);
  return 0;
}

std::shared_ptr<album> vse_server::getAlbum(std::int32_t albumId, std::int64_t usrId) {
  return selectAlbum(albumId, usrId, false);
}

std::vector<std::int32_t> vse_server::getAlbumIds(std::int64_t usrId) { return albumStore.ids(usrId); }

std::vector<album_track> vse_server::getAlbumTracks(std::int32_t albumId, std::int64_t usrId) {
  const auto target = selectAlbum(albumId, usrId, true);
  return target ? target->getTracks() : std::vector<album_track>();
}

int vse_server::setAlbumTracks(std::int32_t albumId, std::vector<album_track> tracks, std::int64_t usrId) {
  const auto target = selectAlbum(albumId, usrId, true);
  if (!target) return -1;
  const bool wasEmpty = target->getTracks().empty();
  target->setTracks(tracks);
  // Sources are looked up with no album lock held.
  const auto tags = wasEmpty ? getUserMetaTags(usrId) : std::vector<io::swagger::server::model::Metatag>();
  target->setTracks(completeAlbumTracks(*target, std::move(tracks), wasEmpty, tags,
                                        [&](std::int32_t sourceId) { return albumTrackSource(sourceId, usrId); }));
  return 0;
}

std::optional<album_track_source> vse_server::albumTrackSource(std::int32_t sourceId, std::int64_t usrId) {
  const auto source = getSource(sourceId, usrId);
  if (!source) return std::nullopt;
  album_track_source found;
  // A source without a sample rate has no length in seconds to offer.
  if (source->sampleRate > 0.0f)
    found.lengthSeconds = static_cast<float>(source->getLongestMedia()) / source->sampleRate;
  found.metadata = source->getMetadata();
  return found;
}

std::int32_t vse_server::addAlbum(std::unique_ptr<album> restored) {
  if (!restored || !acceptsOwner(restored->getUserId())) return 0;
  return albumStore.put(std::move(restored));
}
