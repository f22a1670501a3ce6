#include "service/api/album_resource.h"

#include "service/api/handler_frame.h"
#include "service/core/server_state.h"
#include "service/core/vse_server.h"
#include "service/json/json_tree.h"
#include "service/model/album_info.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace io::swagger::server::api {

namespace {

// The body a handler reads counts only from 10 bytes on.
bool bodyPresent(const std::string& text) { return text.size() > 10; }

std::string secondsText(float seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(seconds));
  return text;
}

// An album of any other type plays each track's whole source: a "Start"
// that is not 0, or a "Dur" other than the source's length, would be stored,
// shown by GET and then ignored by the encode (and the album's start times
// computed from a length no track has). Such a track list is refused,
// naming the first such value; empty when the list fits the album's type.
// A "Dur" of 0 or less is completed from the source, as before.
std::string cutIgnoredByAlbumType(vse_server& server, std::int64_t caller, album_type albumType,
                                  album_type bodyAlbumType, const std::vector<album_track>& tracks) {
  if (albumType == albumTracksCut) return {};
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const album_track& track = tracks[i];
    std::string value;
    if (track.Start != 0.0f) {
      value = "\"Start\" " + secondsText(track.Start);
    } else if (track.Dur > 0.0f) {
      const auto source = server.sources.getSource(track.SourceId, caller);
      const float length = source && source->sampleRate > 0.0f
                               ? static_cast<float>(source->getLongestMedia()) / source->sampleRate
                               : 0.0f;
      // What GET shows of a completed track reads back the same.
      if (std::fabs(track.Dur - length) > 0.001f + 1e-6f * length)
        value = "\"Dur\" " + secondsText(track.Dur) + " (the source lasts " + secondsText(length) + " s)";
    }
    if (value.empty()) continue;
    std::string text = "track " + std::to_string(i + 1) + " of \"sources\": " + value +
                       " is not used by an album of type " + std::to_string(albumTypeNumber(albumType)) +
                       ", which plays each track's whole source; \"Start\" and \"Dur\" cut tracks from their "
                       "sources in an album made with the header \"albumtype: 1\"";
    if (bodyAlbumType == albumTracksCut) text += " (the body's \"AlbumType\" does not change an album's type)";
    return text + "\n";
  }
  return {};
}

}  // namespace

std::vector<std::string> metadataKeyList(const std::string& keyList) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (start <= keyList.size()) {
    std::size_t end = keyList.find(',', start);
    if (end == std::string::npos) end = keyList.size();
    std::string key = keyList.substr(start, end - start);
    const auto first = key.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) keys.push_back(key.substr(first, key.find_last_not_of(" \t\r\n") - first + 1));
    start = end + 1;
  }
  return keys;
}

DefaultApiAlbumResource::DefaultApiAlbumResource(vse_server& server) : service_resource("/album/", server) {}

void DefaultApiAlbumResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiAlbumResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiAlbumResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiAlbumResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiAlbumResource::handlePut));
}

void DefaultApiAlbumResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t albumId = readIntHeader(request, "albumId", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const auto album = server_.albums.getAlbum(albumId, caller);
  if (!album) return answerClosing(response, 401, "Album not found\r\n");

  model::Album_info info;
  info.setId(album->getId());
  info.setName(cleanJsonName(album->getName()));
  info.setGapless(album->getGapless());
  info.setOutput2SameFile(album->getOutput2SameFile());
  info.setPrerollTr0Only(album->getPrerollTr0Only());
  info.setAlbumType(album->getAlbumType());
  info.setImagePath(album->getImagePath());
  info.setSources(server_.albums.getAlbumTracks(albumId, caller));
  info.setMetadata(album->getMetadata());
  answerClosing(response, 200, info.toJsonString());
}

void DefaultApiAlbumResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::string name = readDecodedHeader(request, "albumname");
  const album_type albumType{readIntHeader(request, "albumtype", 0)};
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);
  // A failed creation must not fall back on the draft album (id 0).
  const std::int32_t id = server_.albums.createAlbum(caller, name);
  const auto album = id > 0 ? server_.albums.getAlbum(id, caller) : nullptr;
  if (!album) return answerClosing(response, 500, "album not created\n");
  album->setAlbumType(albumType);
  // A failed save turns this into the answer of a change made but not saved.
  saveServerState(server_);
  response.set_header("albumId", std::to_string(id));
  answerClosing(response, 201, std::to_string(id) + "\n");
}

void DefaultApiAlbumResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t albumId = readIntHeader(request, "albumId", 0);
  const std::string metaTag = readTextHeader(request, "metatag");
  const std::string metaValue = readDecodedHeader(request, "metavalue");
  const std::string keyList = readTextHeader(request, "metakeyarray");
  const std::int32_t draftControl = readIntHeader(request, "draftcntrl", 0);
  const std::string body = bodyText(request);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  const auto album = server_.albums.getAlbum(albumId, caller);
  if (!album) return answerClosing(response, 404, "album does not exist");
  if (valueTooLong(metaValue)) return answerClosing(response, 400, kValueTooLong);

  // Everything that can refuse the request is checked before the first change.
  const bool setValue = !metaTag.empty() && !metaValue.empty();
  const bool reduceKeys = !setValue && !keyList.empty();
  std::optional<model::Album_info> edit;
  if (!setValue && !reduceKeys && bodyPresent(body)) {
    edit.emplace();
    try {
      edit->fromJsonString(body);
    } catch (const model::json_tree::parse_error&) {
      return answerClosing(response, 400, "album body is not an album\n");
    }
    if (nameTooLong(urlDecode(edit->getName()))) return answerClosing(response, 400, kNameTooLong);
    // The draft album (id 0) is never encoded: its tracks are kept as sent.
    const std::string ignored = album->getId() < 1 ? std::string()
                                                   : cutIgnoredByAlbumType(server_, caller, album->getAlbumType(),
                                                                           edit->getAlbumType(), edit->getSources());
    if (!ignored.empty()) return answerClosing(response, 400, ignored);
  }
  const bool copy = draftControl == 3;
  if (copy && albumId < 1) return answerClosing(response, 400, "a draft album cannot be copied\n");

  std::int32_t copyId = 0;
  if (copy) {
    copyId = server_.albums.copyAlbum(caller, albumId);
    if (copyId <= 0) return answerClosing(response, 500, "album not copied\n");
  }

  if (setValue) {
    album->setMetadataValue(metaTag, metaValue);
  } else if (reduceKeys) {
    album->removeEmptyMetadata();
    album->keepMetadataKeys(keyList);
    for (const std::string& key : metadataKeyList(keyList)) album->addMetadataKey(key);
  } else if (edit) {
    if (!edit->getName().empty()) album->setName(urlDecode(edit->getName()));
    album->setGapless(edit->getGapless());
    album->setOutput2SameFile(edit->getOutput2SameFile());
    album->setPrerollTr0Only(edit->getPrerollTr0Only());
    (void)server_.albums.setAlbumTracks(albumId, edit->getSources(), caller);
  }
  saveServerState(server_);
  if (copyId > 0) {
    response.set_header("AlbumId", std::to_string(copyId));
    return answerClosing(response, 200, std::to_string(copyId) + "\n");
  }
  response.set_header("AlbumId", std::to_string(albumId));
  answerClosing(response, 200, "OK");
}

void DefaultApiAlbumResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t albumId = readIntHeader(request, "albumId", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  // The draft album is never deleted, and another user's album is not there for the caller.
  if (albumId < 1 || !server_.albums.getAlbum(albumId, caller))
    return answerClosing(response, 404, "album does not exist\n");
  const int result = server_.albums.deleteAlbum(albumId, caller);
  if (result == -2) return answerClosing(response, 400, "album used in a session\n");
  if (result != 0) return answerClosing(response, 404, "album does not exist\n");
  answerClosing(response, 200, "OK");
}

}  // namespace io::swagger::server::api
