/*
 * Answers the HTTP requests for sources, their media elements and files, and for album pictures
 * and track lists. A handler reads its headers, finds the caller by token, looks the object up
 * under that caller and checks the values before it changes anything; a failed check answers and
 * returns. Changes are saved with `saveServerState`, and a watch around the handler replaces the
 * answer if a save failed. An upload is written to a partial file, renamed once whole, and only
 * then reported as written, which is when its medium's state can go into the answer. Fields of a
 * medium are guarded by its `fileLock`, as GET requests and uploads run side by side.
 */
#include "service/api/source_resources.h"

#include "service/api/element_answers.h"
#include "service/api/handler_frame.h"
#include "service/api/json_array_properties.h"
#include "service/api/upload_reception.h"
#include "service/core/allowed_folders.h"
#include "service/core/channel_label_lookup.h"
#include "service/core/channel_label_text.h"
#include "service/core/durable_files.h"
#include "service/core/log_text.h"
#include "service/core/server_state.h"
#include "service/core/service_vocabulary.h"
#include "service/core/upload_names.h"
#include "service/core/vse_server.h"
#include "service/model/file_info.h"
#include "service/model/source_info.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_maker.h"
#include "service/sources/media/channel_layout_detection.h"
#include "service/sources/upload_intake.h"
#include "service/tables/content_lists.h"
#include "service/tables/layout_channels.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace io::swagger::server::api {

namespace fs = std::filesystem;

namespace {

// The most of a WAV file the header probe reads.
constexpr std::uint64_t probeBytes = 1 << 20;

// The largest file the data resource serves.
constexpr std::uintmax_t largestServedFile = std::uintmax_t(1) << 31;

// What a source PUT's "draftcntrl" asks: commit or discard the draft, or copy a registered source.
constexpr std::int32_t draftCommit = 1;
constexpr std::int32_t draftDiscard = 2;
constexpr std::int32_t draftCopy = 3;

// What its "editcntrl" asks: take an edit snapshot, cancel the edit (put the snapshot back; for a
// draft, discard it), or measure the media's loudness again.
constexpr std::int32_t editStart = 1;
constexpr std::int32_t editCancel = 2;
// Other values, such as 3, have no branch in `handlePut` and are ignored there.
constexpr std::int32_t editRemeasureLoudness = 4;

// For answers whose content is set by `answerFileContent`; the others get their closing form from
// `answerClosing`.
void setConnectionClose(httplib::Response& response) { response.set_header("Connection", "close"); }

// May return null, which handlers answer with 404. A negative id stands for the caller's draft.
// Caller 0 is passed where the right to the source is already settled, so a client's request must
// not be looked up that way first.
std::shared_ptr<enc_source> sourceFor(vse_server& server, std::int32_t id, std::int64_t caller) {
  return asEncSource(server.sources.getSource(id, caller));
}

// The intake takes a file in within the request that brought it (an upload
// or a local file's registration) and may refuse it there: the medium's
// state 3 (the file does not fit it) or 4 (the file cannot be read), with
// the reason. The answer's status and text stay what they are for a file
// that arrived whole; the refusal is said beside them, in the headers
// "MediaStatus" and "FailureReason" and in a line after the text, so that a
// client does not take an "OK" for a file the service will not encode.
void answerTakenIn(httplib::Response& response, vse_server& server, std::int32_t sourceId, std::int32_t mediaId,
                   std::int64_t caller, std::string text) {
  // Looked up again after the intake ran. A source or medium that is gone by now counts as state
  // 0, and the plain text goes out unchanged.
  const auto source = sourceFor(server, sourceId, caller);
  const auto media = source ? source->getMediaElement(mediaId) : nullptr;
  const std::int32_t state = media ? media->state.load() : 0;
  if (state == enc_source_media_element::stateMismatch || state == enc_source_media_element::stateFailed) {
    std::string reason = media->failureReasonCopy();
    // A header value holds no line end or other control character.
    for (char& c : reason)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    // A refusal is announced with some reason even when the medium recorded none, so the header is
    // not left empty.
    if (reason.empty()) reason = "the file was not taken in";
    response.set_header("MediaStatus", std::to_string(state));
    response.set_header("FailureReason", reason);
    // Appended, not substituted: for state 3, "local file added OK" keeps its line and a second
    // one begins "file refused (medium status 3): ". The HTTP status stays 200, so clients have to
    // look at the headers or this line.
    text += "file refused (medium status " + std::to_string(state) + "): " + reason + "\n";
  }
  answerClosing(response, 200, text);
}

// Reads the fields from one copy, so that they belong to the same moment. `dual` affects the
// channel label alone; it is set for media of type `fileTypeDualMultiWav`.
std::shared_ptr<model::File_info> fileInfoOf(const enc_file& shared, bool dual) {
  const enc_file file = shared.copyOf();  // an upload may be changing it
  auto info = std::make_shared<model::File_info>();
  info->setChannel(channelLabelText(file.channel, dual));
  info->setPath(file.path);
  info->setName(file.fileName);
  info->setStatus(file.status);
  info->setNrChannels(file.nrChannels);
  info->setSize(static_cast<std::int64_t>(file.length));
  info->setSamplerate(file.sampleRate);
  // The word length is known once the file's header has been read.
  if (file.nrChannels > 0) info->setNrBits(file.bitsPerSample);
  info->setFtype(textOf(fileTypeNames, fileTypeNumber(file.type)));
  return info;
}

// Works in two steps: the medium's own fields are read under `fileLock`, then the files are
// described from a copied list after the lock is released. An upload that changes the medium
// meanwhile is therefore not held up while the file entries are built.
model::Source_media_element_info mediaInfoOf(enc_source_media_element& media) {
  model::Source_media_element_info info;
  info.setId(media.id);
  std::vector<std::shared_ptr<enc_file>> files;
  {
    std::lock_guard<std::recursive_mutex> guard(media.fileLock);
    info.setName(cleanJsonName(media.name));
    info.setLayout(media.layout);
    info.setFileType(textOf(fileTypeNames, fileTypeNumber(media.fileType)));
    info.setChannelOrder(textOf(channelOrderNames, channelOrderNumber(media.channelOrderType)));
    info.setStatus(media.state);
    info.setFailureReason(media.failureReason);
    info.setWarnings(media.warnings);
    info.setEditLock(media.editLock);
    info.setVimoEncodedLayout(media.codecScan.encodedLayout);
    info.setVimoEncodedNrChan(media.codecScan.encodedNrChannels);
    // The object count is reported for ADM media and the picture data below for video; for other
    // types these fields are left unset.
    if (media.fileType == fileTypeAdm) info.setNrObjects(media.admObjectCount);
    if (media.fileType == fileTypeVideo) {
      info.setVideoFPS(media.video.frameRate);
      info.setVideoTime_s(static_cast<float>(media.video.durationSec));
      info.setVideoWidth(media.video.width);
      info.setVideoHeight(media.video.height);
      info.setVideoCompre(media.video.codecName);
    }
    info.setPQTocInfo(media.pqToc);
    // Copies shared pointers, so a file record dropped from the medium after the lock is released
    // stays alive until it has been described.
    files = media.files;
  }
  std::vector<std::string> order;
  media.getCustomChannelOrderNames(order);
  info.setCustomChanOrder(order);
  for (const auto& file : files) info.getFiles().push_back(fileInfoOf(*file, media.fileType == fileTypeDualMultiWav));
  return info;
}

// The whole file at `path` into the answer; false when it cannot be read or is empty.
bool answerFile(httplib::Response& response, const std::string& path) {
  // The error code keeps a missing file from throwing. A missing and an empty file get the same
  // 404.
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size == 0) {
    answerClosing(response, 404, "media file size zero\n");
    return false;
  }
  // The limit itself is refused: 1 << 31 is 2147483648, so a file of 2147483647 bytes is the
  // largest that is served.
  if (size >= largestServedFile) {
    answerClosing(response, 413, "media file too large\n");
    return false;
  }
  // The file can vanish or become unreadable after its size was taken, so the read has a failure
  // answer of its own.
  if (!answerFileContent(response, path, "text/plain")) {
    answerClosing(response, 404, "media file size zero\n");
    return false;
  }
  setConnectionClose(response);
  return true;
}

}  // namespace

// ---- /source/ ----

DefaultApiSourceResource::DefaultApiSourceResource(vse_server& server) : service_resource("/source/", server) {}

// `methodHandler` also watches the state saves made during a call, which the two upload resources
// below do by hand because their handlers take a body reader.
void DefaultApiSourceResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiSourceResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSourceResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSourceResource::handlePut));
}

// Creates the source first and fills it in afterwards, so the values that can be refused (name
// length, layout) are checked before: a refused request leaves no half-made source behind.
void DefaultApiSourceResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::string name = readDecodedHeader(request, "sourcename");
  const LayoutId layout{readIntHeader(request, "sourceLayout", -1)};
  const std::string folder = readDecodedHeader(request, "foldername");
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  // The login check has filled in the answer by the time it returns 0, so the handler just leaves.
  // The same holds in the handlers below.
  if (caller == 0) return;
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);
  // A layout is optional; one that is named must have channels.
  if (hasLayout(layout) && !layoutHasChannels(layout)) return answerClosing(response, 400, kLayoutNotSupported);
  const std::int32_t id = server_.sources.createSource(caller);
  std::printf("\nvse_server : Source POST : id %d", id);
  std::fflush(stdout);
  // An id of 0 or less and an id that cannot be found again both count as a failed creation.
  const auto source = id > 0 ? sourceFor(server_, id, 0) : nullptr;
  if (!source) return answerClosing(response, 500, "source not created\n");
  if (hasLayout(layout)) source->setProgramLayout(layout);
  source->setName(name);
  if (!folder.empty()) {
    std::lock_guard<std::recursive_mutex> guard(source->metadataLock);  // state saves read it
    source->baseFolder = juce::String::fromUTF8(folder.c_str());
  }
  // A failed save turns this into the answer of a change made but not saved.
  saveServerState(server_);
  response.set_header("SourceId", std::to_string(id));
  answerClosing(response, 201, std::to_string(id) + "\n");
}

void DefaultApiSourceResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const auto source = sourceFor(server_, sourceId, caller);
  if (!source) return answerClosing(response, 404, "source does not exist\n");

  model::Source_info info;
  info.setName(cleanJsonName(source->name));
  info.setLayout(source->getSourceLayout(false));
  const auto allowed = source->getRenderLayouts();
  info.setLayoutsAllowed(std::vector<LayoutId>(allowed.begin(), allowed.end()));
  // A draft is reported under the negative id the client asked with, not under the `srcId` the
  // object holds, so the client can go on using the same id.
  info.setId(sourceId < 0 ? sourceId : source->srcId);
  info.setStatus(0);
  info.setUpdatedCount(source->progressCounter.load());
  const std::string base = source->getBaseFolder();
  const std::string mediaFolder = source->getFolderAlias();
  info.setFolderBasePath(base);
  // Filled in only if the media folder lies under the base: base "/vol/music" and folder
  // "/vol/music/set1" leave "/set1", and without the leading slash the relative path is "set1".
  // With no base, or a folder elsewhere, the field stays unset.
  if (!base.empty() && mediaFolder.rfind(base, 0) == 0) {
    std::string relative = mediaFolder.substr(mediaFolder.rfind(base) + base.size());
    if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    info.setRelativePath(relative);
  }
  // Ids are fetched first and each is then looked up on its own, so one removed in between comes
  // back null and is left out. Groups and media below work alike.
  for (const std::int32_t id : source->getElementIds())
    if (const auto element = source->getElement(id)) info.getElements().push_back(listedElementOf(*element, false));
  for (const std::int32_t id : source->getGroupIds())
    if (const auto group = source->getGroup(id)) info.getElements().push_back(listedElementOf(*group, true));
  for (const std::int32_t id : source->getMediaIds())
    if (const auto media = source->getMediaElement(id)) info.getMedia().push_back(mediaInfoOf(*media));
  info.setPrograms(source->getPrograms());
  // Metadata is filtered by the caller's own tags: a pair whose id is not among them stays stored
  // on the source but is not shown.
  const auto tags = server_.userSettings.getUserMetaTags(caller);
  for (const auto& pair : source->getMetadata()) {
    const bool listed =
        std::any_of(tags.begin(), tags.end(), [&pair](const auto& tag) { return tag.getId() == pair.getId(); });
    if (listed) info.getMetadata().push_back(pair);
  }
  answerClosing(response, 200, info.toJsonString());
}

// Three cases, taken in this order: a negative id works on the caller's draft, `draftCopy` copies
// a registered source, and anything else updates a registered source in place. The two control
// headers are read as 0 when absent, which changes nothing except a name that was sent.
void DefaultApiSourceResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::string name = readDecodedHeader(request, "sourcename");
  const std::int32_t draftControl = readIntHeader(request, "draftcntrl", 0);
  const std::int32_t editControl = readIntHeader(request, "editcntrl", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  const auto source = sourceFor(server_, sourceId, caller);
  if (!source) return answerClosing(response, 404, "source does not exist");
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);

  std::int32_t answerId = sourceId;
  std::int32_t copyId = 0;
  if (sourceId < 0) {
    if (draftControl == draftCommit) {
      // Committing gives the draft an id of its own, which goes out in the SourceId header in
      // place of the negative one that came in.
      answerId = server_.sources.commitDraftSource(caller);
      source->setName(name);
    } else if (draftControl == draftDiscard) {
      server_.sources.resetDraftSource(caller);
    } else {
      if (!name.empty()) source->setName(name);
      if (editControl == editCancel) server_.sources.resetDraftSource(caller);
    }
  } else if (draftControl == draftCopy) {
    copyId = server_.sources.copySource(caller, sourceId);
    if (!name.empty()) source->setName(name);
  } else {
    // Blocks renaming as well as editing while a session uses the source. Copying is decided in
    // the branch above and so stays possible.
    if (!source->getSessions().empty())
      return answerClosing(response, 404, "source used in Session : update not allowed !");
    if (!name.empty()) source->setName(name);
    if (editControl == editStart) {
      server_.sources.startSourceEdit(sourceId);
    } else if (editControl == editCancel) {
      server_.sources.applySourceEdit(sourceId);
    } else if (editControl == editRemeasureLoudness) {
      // Looked up without the caller here; the lookup at the top has already settled that the
      // source is the caller's to change.
      if (const auto registered = sourceFor(server_, sourceId, 0)) registered->recalcMediaLoudness();
    }
  }
  saveServerState(server_);
  if (copyId > 0) {
    response.set_header("SourceId", std::to_string(copyId));
    return answerClosing(response, 200, std::to_string(copyId) + "\n");
  }
  response.set_header("SourceId", std::to_string(answerId));
  answerClosing(response, 200, "OK");
}

void DefaultApiSourceResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  // A draft is never deleted, and another user's source is not there for the caller.
  if (sourceId <= 0 || !server_.sources.getSource(sourceId, caller))
    return answerClosing(response, 404, "source does not exist\n");
  // `deleteSource` is given the id alone and cannot check the owner, so the lookup above has to
  // come first. A result other than 0 means that the source is kept.
  if (server_.sources.deleteSource(sourceId) != 0)
    return answerClosing(response, 400, "Source NOT deleted (still in use)");
  answerClosing(response, 200, "OK");
}

// ---- /source/infile/ ----

DefaultApiSourceInfileResource::DefaultApiSourceInfileResource(vse_server& server)
    : service_resource("/source/infile/", server) {}

// Registered with a content reader, so the body is not read before the handler runs: a missing
// login, an unknown source or a forbidden path is answered from the headers alone.
void DefaultApiSourceInfileResource::publish(route_list& http, const std::string& root) {
  http.Post(pattern(root),
            [this](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
              // Has to exist before the handler starts, to notice the saves made in it. It is
              // asked afterwards, and a failed save overrides the answer the handler wrote.
              const state_save_watch saves;  // as methodHandler does
              handlePost(request, response, reader);
              if (saves.failed()) answerUnsaved(response);
            });
}

// One endpoint for three jobs: registering a file that already lies on the server
// (`inLocalFilePath`), probing a WAV header without storing anything, and receiving an upload into
// a medium. The probe needs no source; the other two do.
void DefaultApiSourceInfileResource::handlePost(const httplib::Request& request, httplib::Response& response,
                                                const httplib::ContentReader& reader) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::string label = readTextHeader(request, "chan");
  const file_type fileType = fileTypeFromName(readTextHeader(request, "ftype"));
  const std::string fileName = readDecodedHeader(request, "fileName");
  const std::string localPath = readDecodedHeader(request, "inLocalFilePath");
  const std::int32_t mediaId = readIntHeader(request, "mediaElementID", 0);
  // Even the header probe writes a file on the server: it needs a login.
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  const bool probe = fileType == fileTypeMultiWavHeader;
  if (!probe && !sourceFor(server_, sourceId, caller))
    return answerClosing(response, 404, "source collection does not exist\n");
  // -1 stands for "no channel named", which the lookup below treats as a file for the whole medium
  // and not for one channel.
  const std::int32_t channel = label.empty() ? -1 : channelIdFromLabel(label);
  std::printf("\nvse_server : Source InFile POST : id %d  inLocalFilePath %s\n", sourceId,
              logText(localPath, logPathBytes).c_str());
  std::fflush(stdout);

  std::shared_ptr<enc_file> existing;
  // Finds the record that this file would replace. Dual files are matched by channel and their own
  // type, a file without a channel by the type sent, and a file with a channel as a mono WAV
  // whatever type was sent. Null means that the place is free and a new record is made.
  if (!probe) {
    if (fileType == fileTypeDualMultiWav)
      existing = getSourceElementFile(server_, sourceId, mediaId, channel, fileTypeDualMultiWav, caller);
    else if (channel < 0)
      existing = getSourceElementFile(server_, sourceId, mediaId, -1, fileType, caller);
    else
      existing = getSourceElementFile(server_, sourceId, mediaId, channel, fileTypeMonoWav, caller);
  }

  if (!localPath.empty()) {
    if (probe) return answerClosing(response, 400, "local file path for ftype FT_MULTI_WAV_HEADER not supported \n");
    // Checked before the file is opened, so that for a path outside the caller's folders the
    // answer does not depend on whether the file exists.
    if (!isAllowedPath(server_.paths, caller, localPath))
      return answerClosing(response, 403, "local file path not allowed\n");
    if (!std::ifstream(localPath, std::ios::binary).is_open())
      return answerClosing(response, 400, "local file does not exist\n");
    // Claims the path, so one local file serves one place in the sources. It comes after the
    // checks above, so a request they refuse claims nothing.
    if (!server_.fileStore.takeLocalPath(localPath)) {
      std::printf("\nvse_server : Source InFile POST : id %d  File was already USED\n", sourceId);
      std::fflush(stdout);
      return answerClosing(response, 400, "local file already in Sources\n");
    }
    auto record = existing ? existing : server_.addSourceFile(sourceId, mediaId, caller);
    if (!record) return answerClosing(response, 400, "local file does not exist\n");
    // The record may already be listed in the source and read by others, so its fields are changed
    // through the store and not written directly.
    server_.fileStore.update(*record, [&](enc_file& entry) {
      entry.channel = channel;
      entry.path = localPath;
      entry.type = fileType;
    });
    // Has to follow the update: the intake works from the record's path and type. `answerTakenIn`
    // then reports whether the medium accepted the file.
    updateFileStatus(server_, sourceId, mediaId, record, enc_file::statusLocalFile, caller);
    return answerTakenIn(response, server_, sourceId, mediaId, caller, "local file added OK\n");
  }

  // The probe takes at most 1 << 20 = 1048576 bytes. A longer WAV thus ends as `tooLarge`, which
  // the probe branch below treats as good enough.
  upload_reception reception(request, probe ? probeBytes : maxUploadBytes());
  // Runs before any record is made or marked, so an upload refused here leaves the source as it
  // was.
  if (const auto checked = reception.precheck(); checked != upload_reception::outcome::complete)
    return answerClosing(response, upload_reception::statusOf(checked), upload_reception::textOf(checked, false));

  std::shared_ptr<enc_file> record;
  // A re-upload's earlier file, kept until the new one is whole, and its
  // medium's state, which a failed re-upload leaves as it was.
  std::string earlierPath;
  std::string earlierName;
  // Starts as failed, so that a new record, which has no earlier file, does not pass the
  // `earlierKept` test below.
  std::int32_t earlierStatus = enc_file::statusFailed;
  std::shared_ptr<enc_source_media_element> media;
  std::int32_t earlierMediaState = 0;
  if (probe) {
    // Belongs to no source. Its file is deleted again before the probe answers.
    record = server_.createTempFile();
  } else {
    // A record whose file is a local file the user registered is never overwritten: a new record takes the upload.
    if (existing && !server_.isRegisteredLocalFile(existing->path)) {
      record = existing;
      if (const auto source = sourceFor(server_, sourceId, caller)) media = source->getMediaElement(mediaId);
      // Taken before the upload is marked below, since marking goes through the medium and may
      // change its state.
      if (media) earlierMediaState = media->state;
      // Has to be taken now: `updateFileStatus` below changes the status, and the path callback
      // gives the record a new path.
      const enc_file earlier = server_.fileStore.snapshot(*record);
      earlierPath = earlier.path;
      earlierName = earlier.fileName;
      earlierStatus = earlier.status;
    } else {
      record = server_.addSourceFile(sourceId, mediaId, caller);
      if (!record) return answerClosing(response, 404, "source collection does not exist\n");
      std::lock_guard<std::mutex> fields(enc_file::fieldsLock());  // listed already: saves read it
      record->channel = channel;
      record->type = fileType;
    }
    // Marked before the body arrives, so a GET during a long upload shows the file as uploading.
    // From here on each outcome has to set the status again, or the record would stay in this
    // state.
    updateFileStatus(server_, sourceId, mediaId, record, enc_file::statusUploading, caller);
  }

  // The upload arrives beside its final name and takes it only once whole: a
  // failed or cut-off upload leaves nothing behind, and a re-upload's earlier
  // file stays until then.
  std::string partialPath;
  // The callback gets the file name found in the body and returns the path to write to. The name
  // in the body wins over the "fileName" header, which serves when the body has none.
  auto result = reception.handlePostBody(reader, [&](const std::string& partName) -> std::string {
    if (probe) return record->path;
    server_.assignUploadPath(record, partName.empty() ? fileName : partName);
    // Refuses to write where the user's registered local file lies. An empty path tells the
    // reception that there is nowhere to write, and `partialPath` stays empty too, so the clean-up
    // below touches no file.
    if (server_.isRegisteredLocalFile(record->path)) return {};
    partialPath = uploadPartialPath(record->path);
    return partialPath;
  });

  if (probe) {
    int channels = 0;
    std::int64_t length = 0;
    // A body cut at the probe's limit still holds the start of the file, which is where the header
    // is looked for. With any other outcome nothing is read and `channels` stays 0.
    if (result == upload_reception::outcome::complete || result == upload_reception::outcome::tooLarge)
      detectChannelLayout(record->path, channels, length, record.get());
    // Six channels give a multi-channel WAV, one gives mono, and 0 (nothing readable) gives the
    // unknown type. The probe answers 200 in each case, so the client has to look at the type.
    record->type = channels >= 2 ? fileTypeMultiWav : (channels == 1 ? fileTypeMonoWav : fileTypeUnknown);
    std::printf("\nvse_server : MULTI_WAV_HEADER : order %d  , layout %d", channelOrderNumber(record->channelOrderType),
                layoutNumber(record->layout));
    std::fflush(stdout);
    model::File_info info;
    info.setNrChannels(record->nrChannels);
    info.setLayout(channels >= 2 ? record->layout : layoutMono);
    info.setSamplerate(record->sampleRate);
    if (channels > 0) info.setNrBits(record->bitsPerSample);
    info.setChannelOrder(textOf(channelOrderNames, channelOrderNumber(record->channelOrderType)));
    info.setFtype(textOf(fileTypeNames, fileTypeNumber(record->type)));
    std::error_code error;
    // A failed removal is ignored; the answer does not depend on it.
    fs::remove(record->path, error);
    return answerClosing(response, 200, info.toJsonString());
  }

  // Empty if the body ended before a path was asked for, or if the path was refused: then there is
  // nothing to rename or remove.
  if (!partialPath.empty()) {
    std::error_code error;
    if (result == upload_reception::outcome::complete) {
      // A failed rename becomes `writeFailed`, so the partial file is removed and the failure
      // branch below runs just as for a broken upload.
      fs::rename(partialPath, record->path, error);
      if (error) result = upload_reception::outcome::writeFailed;
      // The file's final name reaches the disk before the state lists it.
      if (!error && !syncFolder(fs::path(record->path).parent_path()))
        std::printf("\nvse_server : folder of %s could not be flushed to the disk", logText(record->path).c_str());
    }
    if (result != upload_reception::outcome::complete) {
      fs::remove(partialPath, error);
    } else if (!earlierPath.empty() && earlierPath != record->path && !server_.isRegisteredLocalFile(earlierPath)) {
      // Reached only when the new file is in place. With an unchanged path the rename has already
      // replaced the old file, and deleting it here would delete the new one; a local file the
      // user registered is left alone.
      fs::remove(earlierPath, error);
    }
  }
  if (result != upload_reception::outcome::complete) {
    std::error_code error;
    // The earlier file counts as kept only if it had been fully written, is not a registered local
    // file and is still on the disk. A first upload fails this at once, its `earlierStatus` being
    // failed.
    const bool earlierKept = earlierStatus == enc_file::statusWritten && !earlierPath.empty() &&
                             !server_.isRegisteredLocalFile(earlierPath) && fs::is_regular_file(earlierPath, error);
    if (earlierKept) {
      // Say "b.wav" was to replace a written "a.wav" and was cut off: the record points to "a.wav"
      // again with its written status, and the source is as before. The client still gets the
      // error below.
      server_.fileStore.update(*record, [&](enc_file& entry) {
        entry.path = earlierPath;
        entry.fileName = earlierName;
        entry.status = earlierStatus;
      });
      // Undoes what marking the upload may have done to the medium; without this, a medium with an
      // intact file could go on looking busy.
      if (media) media->state = earlierMediaState;
      saveServerState(server_);
      server_.sources.bumpSourceUpdateCounter(sourceId, server_.sources.getSource(sourceId, caller).get());
    } else {
      // The medium says why, in the words the answer gives.
      std::string reason = upload_reception::textOf(result, reception.chunked());
      while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
      updateFileStatus(server_, sourceId, mediaId, record, enc_file::statusFailed, caller, "upload failed: " + reason);
    }
    return answerClosing(response, upload_reception::statusOf(result),
                         upload_reception::textOf(result, reception.chunked()));
  }
  // Comes after the rename, because from here on the file counts as whole and is looked for under
  // its final name. The answer follows last, as it reports the state this call leaves on the
  // medium.
  updateFileStatus(server_, sourceId, mediaId, record, enc_file::statusWritten, caller);
  answerTakenIn(response, server_, sourceId, mediaId, caller, upload_reception::textOf(result, reception.chunked()));
}

DefaultApiSourceElementInfileResource::DefaultApiSourceElementInfileResource(vse_server& server)
    : service_resource("/source/element/infile/", server) {}

void DefaultApiSourceElementInfileResource::publish(route_list& http, const std::string& root) {
  http.Post(pattern(root), methodHandler(this, &DefaultApiSourceElementInfileResource::handlePost));
}

// The route is kept so that clients using it get a clear 400. It asks for no token and changes
// nothing.
void DefaultApiSourceElementInfileResource::handlePost(const httplib::Request&, httplib::Response& response) {
  answerClosing(response, 400, "Obsolete");
}

// ---- /source/media_element/ ----

DefaultApiSourceMedia_elementResource::DefaultApiSourceMedia_elementResource(vse_server& server)
    : service_resource("/source/media_element/", server) {}

void DefaultApiSourceMedia_elementResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiSourceMedia_elementResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceMedia_elementResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSourceMedia_elementResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSourceMedia_elementResource::handlePut));
}

// The new element's id goes out in the MediaElementID header and as the bare body, here without a
// line end.
void DefaultApiSourceMedia_elementResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::string name = readDecodedHeader(request, "MediaElementName");
  const LayoutId layout{readIntHeader(request, "Layout", -1)};
  const std::string fileType = readTextHeader(request, "FileType");
  const std::string order = readTextHeader(request, "ChanOrderType");
  const auto source = sourceFor(server_, sourceId, caller);
  if (!source) return answerClosing(response, 404, "source does not exist\n");
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);
  if (hasLayout(layout) && !layoutHasChannels(layout)) return answerClosing(response, 400, kLayoutNotSupported);
  const std::int32_t id = source->addMediaElement(-1, nullptr);
  const auto media = id > 0 ? source->getMediaElement(id) : nullptr;
  // An id of 0 or less, or an element that is gone again at once, is answered as not created.
  if (!media) return answerClosing(response, 404, "could not create new media element\n");
  {
    // The element is part of the source as soon as it is added, so a GET may already be reading it
    // while it is filled in.
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    media->name = name;
    media->fileType = fileTypeFromName(fileType);
    media->channelOrderType = channelOrderOf(order);
    // Goes in after the channel order; `handlePut` likewise calls `setLayout` again when the order
    // changes.
    if (hasLayout(layout)) media->setLayout(layout);
  }
  saveServerState(server_);
  response.set_header("MediaElementID", std::to_string(id));
  answerClosing(response, 201, std::to_string(id));
}

// A partial update: a header that is absent leaves its field alone. "Absent" is an empty text for
// type and orders, -1 for layout and lock, and 0 for the swap. All refusals come before the first
// change, so a refused request alters nothing.
void DefaultApiSourceMedia_elementResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t mediaId = readIntHeader(request, "MediaElementID", 0);
  // Asked separately, because an absent name and an empty one decode to the same text: a header
  // sent empty clears the name, an absent one keeps it.
  const bool named = request.has_header("MediaElementName");
  const std::string name = readDecodedHeader(request, "MediaElementName");
  const LayoutId layout{readIntHeader(request, "Layout", -1)};
  const std::string fileType = readTextHeader(request, "FileType");
  const std::string order = readTextHeader(request, "ChanOrderType");
  const std::string customOrder = readTextHeader(request, "CustomChanOrder");
  const std::int32_t editLock = readIntHeader(request, "editLock", -1);
  const std::int32_t swapDual = readIntHeader(request, "SwapDual", 0);
  const auto source = sourceFor(server_, sourceId, caller);
  if (!source) return answerClosing(response, 404, "source does not exist\n");
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);
  const auto media = source->getMediaElement(mediaId);
  if (!media) return answerClosing(response, 404, "media element does not exist\n");
  if (hasLayout(layout) && !layoutHasChannels(layout)) return answerClosing(response, 400, kLayoutNotSupported);
  {
    // Readers of the medium (GET, the intake) see either the old or the new fields.
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    if (named) media->name = name;
    if (!fileType.empty()) media->fileType = fileTypeFromName(fileType);
    // An action and not a stored value, so a repeated request swaps again.
    if (swapDual != 0) media->swapDualFileRoles();
    if (hasLayout(layout)) media->setLayout(layout);
    // 0 is a value that a client can set; negative numbers count as not given.
    if (editLock >= 0) media->editLock = editLock;
    if (!order.empty()) {
      const channel_order code = channelOrderOf(order);
      if (code != media->channelOrderType) {
        media->channelOrderType = code;
        // Applies the same layout once more so that the channels follow the new order. A layout
        // sent in this request was set above, so it is the one applied here. An unchanged order
        // skips this step.
        media->setLayout(media->layout);
      }
    }
    if (!customOrder.empty()) {
      std::vector<std::string> labels;
      // The header holds a bare JSON array, while the helper reads a named property, so it is
      // wrapped first: ["L","R"] becomes { "co" : ["L","R"] } and gives the labels L and R.
      getJsonStringArrayProperty("{ \"co\" : " + customOrder + " }", "co", labels);
      // Applied last, on top of the layout and order set above.
      media->setCustomChannelOrderFromLabels(labels);
    }
  }
  saveServerState(server_);
  answerClosing(response, 200, "OK");
}

// Confirms only that the medium exists, with a fixed text. Its fields and files are listed by the
// GET of "/source/".
void DefaultApiSourceMedia_elementResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t mediaId = readIntHeader(request, "MediaElementID", 0);
  const auto source = sourceFor(server_, sourceId, caller);
  if (!source) return answerClosing(response, 404, "source does not exist\n");
  if (!source->getMediaElement(mediaId)) return answerClosing(response, 404, "media element does not exist\n");
  answerClosing(response, 200, "list of source element items");
}

void DefaultApiSourceMedia_elementResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const std::int32_t mediaId = readIntHeader(request, "mediaElementID", 0);
  const auto source = sourceFor(server_, sourceId, caller);
  if (!source) return answerClosing(response, 404, "source does not exist\n");
  // The result is not looked at, so an id that is not in the source gets the same "OK", and a
  // repeated DELETE does no harm.
  source->removeMediaElement(mediaId);
  saveServerState(server_);
  answerClosing(response, 200, "OK");
}

// ---- /source/media_element/data/ ----

DefaultApiSourceMedia_elementDataResource::DefaultApiSourceMedia_elementDataResource(vse_server& server)
    : service_resource("/source/media_element/data/", server) {}

void DefaultApiSourceMedia_elementDataResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceMedia_elementDataResource::handleGet));
}

// Serves the content of a picture or video file, either an album's image or the first file of a
// medium. An album, if one is found, takes precedence.
void DefaultApiSourceMedia_elementDataResource::handleGet(const httplib::Request& request,
                                                          httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t albumId = readIntHeader(request, "albumId", 0);
  const std::int32_t mediaId = readIntHeader(request, "mediaElementID", 0);
  // Only the caller's own registered albums are looked at.
  if (const auto album = albumId >= 1 ? server_.albums.getAlbum(albumId, caller) : nullptr) {
    // Whatever sourceId says, a found album decides the answer. An albumId below 1, or one that is
    // not the caller's, falls through to the source instead of failing here.
    const std::string path = album->getImagePath();
    if (path.empty()) return answerClosing(response, 404, "album file path is empty\n");
    // `answerFile` has written an answer whether it succeeds or not, so its result is not needed.
    answerFile(response, path);
    return;
  }
  const auto source = sourceFor(server_, sourceId, caller);
  if (!source) return answerClosing(response, 404, "source does not exist\n");
  const auto media = source->getMediaElement(mediaId);
  if (!media) return answerClosing(response, 404, "media element does not exist\n");
  // Only the path is copied under the lock; the file is read after its release, so a large video
  // does not block an upload into the medium.
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    if ((media->fileType == fileTypeVideo || media->fileType == fileTypeImage) && !media->files.empty())
      path = media->files.front()->path;
  }
  // Media of other types, and those without a file, get 200 with this text and not an error, so a
  // client cannot tell by the status alone that it received a file.
  if (path.empty()) return answerClosing(response, 200, "no data");
  answerFile(response, path);
}

// ---- /album/infile ----

DefaultApiAlbumInfileResource::DefaultApiAlbumInfileResource(vse_server& server)
    : service_resource("/album/infile", server) {}

void DefaultApiAlbumInfileResource::publish(route_list& http, const std::string& root) {
  http.Post(pattern(root),
            [this](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
              const state_save_watch saves;  // as methodHandler does
              handlePost(request, response, reader);
              if (saves.failed()) answerUnsaved(response);
            });
}

// Works in two ways: the "ImagePath" header names a file already on the server and no body is
// read, or the body brings the file. In both, the file becomes either the album's image or its
// track list, depending on the type.
void DefaultApiAlbumInfileResource::handlePost(const httplib::Request& request, httplib::Response& response,
                                               const httplib::ContentReader& reader) {
  const std::int32_t albumId = readIntHeader(request, "albumId", 0);
  const std::string mimeType = readTextHeader(request, "mimeType");
  const std::string ftype = readTextHeader(request, "ftype");
  const std::string extensionHeader = readTextHeader(request, "extension");
  const std::string imagePath = readDecodedHeader(request, "ImagePath");
  const file_type fileType = fileTypeFromName(ftype);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  const auto album = server_.albums.getAlbum(albumId, caller);
  if (!album) return answerClosing(response, 404, "Album does not exist\n");

  if (!imagePath.empty()) {
    if (!isAllowedPath(server_.paths, caller, imagePath))
      return answerClosing(response, 403, "image path not allowed\n");
    // Takes the last three characters, so "/lists/side1.edl" gives "edl"; a shorter path gives an
    // empty text, which matches none of the endings. The comparison is case-sensitive.
    const std::string ending = imagePath.size() >= 3 ? imagePath.substr(imagePath.size() - 3) : std::string();
    // A request without "ftype" counts as a track list as well, so a picture named by its path has
    // to come with an ftype, and one other than the track list's.
    const bool trackList = ending == "xml" || ending == "edl" || ending == "cvs" || ending == "txt" || ftype.empty() ||
                           fileType == fileTypeToc;
    if (trackList)
      album->importEdl(imagePath);
    else
      album->setImagePath(imagePath);
    saveServerState(server_);
    return answerClosing(response, 200, "OK");
  }

  std::string extension;
  if (fileType == fileTypeToc) {
    // The stored track list keeps a plain extension only.
    extension = safeUploadName(extensionHeader) == extensionHeader ? extensionHeader : std::string();
    // Empty here means that none was sent or that `safeUploadName` would have changed it; such an
    // extension is refused, not repaired.
    if (extension.empty()) return answerClosing(response, 400, "file type uknown or unsupported \n");
  } else if (mimeType == "image/png") {
    extension = "png";
  } else if (mimeType == "image/jpeg") {
    extension = "jpg";
  } else if (mimeType == "image/gif") {
    extension = "gif";
  } else if (mimeType == "image/bmp") {
    extension = "bmp";
  } else if (mimeType == "image/webp") {
    extension = "webp";
  } else {
    // For pictures the extension follows from the MIME type alone; the "extension" header is not
    // used for them.
    return answerClosing(response, 400, "file type uknown or unsupported \n");
  }

  upload_reception reception(request, maxUploadBytes());
  if (const auto checked = reception.precheck(); checked != upload_reception::outcome::complete)
    return answerClosing(response, upload_reception::statusOf(checked), upload_reception::textOf(checked, false));

  // The picture arrives beside the current one and replaces it only once complete.
  auto record = std::make_shared<enc_file>();
  record->usrId = caller;
  record->type = fileType;
  // Sets the path on the record, which serves this request alone and is not added to a source.
  server_.assignAlbumArtworkPath(albumId, record, extension, false);
  const std::string finalPath = record->path;
  // In the same folder as the final name, so the rename below stays within one file system. The
  // clean-up loop has to spare exactly this path.
  const std::string partialPath = finalPath + ".part";
  const auto result = reception.handlePostBody(reader, [&](const std::string&) { return partialPath; });
  if (result != upload_reception::outcome::complete) {
    std::error_code error;
    // Removes nothing but the partial file: after a failed upload the album keeps its current
    // picture or track list.
    fs::remove(partialPath, error);
    return answerClosing(response, upload_reception::statusOf(result),
                         upload_reception::textOf(result, reception.chunked()));
  }
  {
    // Everything else in the album folder goes; then the new file takes its name.
    std::error_code error;
    // Has to run before the rename, or it would delete the new file under its final name. If the
    // folder cannot be listed, the loop has no entries and the rename is still tried.
    for (const auto& entry : fs::directory_iterator(fs::path(finalPath).parent_path(), error))
      if (entry.path() != fs::path(partialPath)) fs::remove_all(entry.path(), error);
    fs::rename(partialPath, finalPath, error);
    // The rename sets or clears `error` itself, so this reports the rename alone; a leftover that
    // could not be removed does not fail the request.
    if (error) return answerClosing(response, 500, "could NOT write file\n");
  }
  record->setPath(finalPath);
  // Follows the rename, since the album is given the final path and an import reads the file from
  // there. The save comes after it, so the state lists a file that is in place.
  if (fileType == fileTypeToc)
    album->importEdl(finalPath);
  else
    album->setImagePath(finalPath);
  saveServerState(server_);
  answerClosing(response, 200, reception.chunked() ? "download complete\n" : "OK");
}

}  // namespace io::swagger::server::api
