// The finishing step of an encode: exporters and adapters closed, tags
// collected, MP4 tagging, cover, video mux and streaming packages through
// mp4box, FLAC with its tags, the post-action script, the level report and
// the session log. Every tool runs from an argument vector (no shell sees a
// tag, title or path) and its exit status decides whether its output is
// recorded.

#include "service/core/allowed_folders.h"
#include "service/core/log_text.h"
#include "service/core/process_runner.h"
#include "service/core/service_vocabulary.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/file_types.h"
#include "service/tables/layout_channels.h"
#include "service/tables/layout_names.h"
#include "service/tables/session_texts.h"
#include "service/tables/speaker_layouts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using io::swagger::server::model::Metadata_kv;

namespace {

// The unsigned char matters: passing tolower a negative char, as bytes above 127 can be, is
// undefined. Each byte maps to one byte, so a position found in the result also fits the original
// text.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The first file of a media element named by a decimal id; empty when the
// text is no number or the element has no file.
std::string mediaFileOfId(enc_source& source, const std::string& text) {
  // Signs and spaces are refused along with letters, so std::stoi below cannot throw for text that
  // is no number.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return {};
  // Nine digits reach at most 999999999, which fits an int; a longer number could make std::stoi
  // throw.
  if (text.size() > 9) return {};
  const auto media = source.getMediaElement(std::stoi(text));
  if (!media) return {};
  std::lock_guard<std::recursive_mutex> guard(media->fileLock);
  return media->files.empty() ? std::string() : media->files.front()->path;
}

// A script may run only when no other user can change it.
bool isTrustedScript(const std::string& path) {
  // stat follows a symbolic link, so type, mode and owner are those of the target. The owner is
  // checked as well as the write bits, because an owner can change the mode at will.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return info.st_uid == ::getuid() || info.st_uid == 0;
}

// A size that cannot be read counts as 0, so a missing file never triggers the size warning in
// packageMp4Streams.
std::uint64_t fileSize(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// The tag list of MP4Box: "key=value" pairs joined by ':'. The tool ends a
// value at a ':' that another key and '=' follow, so a value could add tags
// of its own (a title ":cover=/etc/hostname" would attach that file): in
// values every ':' becomes U+2236 RATIO, which reads the same. A key other
// than letters, digits and '_' is left out.
std::string mp4boxTagText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static const std::string kRatio = "\xE2\x88\xB6";
  std::string text;
  // For example title "A:B", a key "my-key" and year "2020" give "title=A", the ratio sign, then
  // "B:year=2020"; the key with the hyphen is dropped.
  for (const auto& [key, value] : pairs) {
    if (key.empty() ||
        !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; }))
      continue;
    // The separator is written only after the key has passed and only between pairs, so a dropped
    // key leaves no stray ':' behind.
    if (!text.empty()) text += ':';
    text += key;
    text += '=';
    for (const char c : value) {
      if (c == ':')
        text += kRatio;
      else
        text += c;
    }
  }
  return text;
}

// The address the streaming manifests point to for information on a stream.
std::string infoUrl() {
  // A variable that is set but empty gives an empty address; the default applies only when it is
  // unset.
  const char* setting = std::getenv("VES_INFO_URL");
  return setting != nullptr ? std::string(setting) : std::string("https://localhost/");
}

}  // namespace

// Builds the tag list in layers: the source's values, then the album's over them, then the user's
// defaults for what is still absent or empty, and last the track number and title.
void enc_session::collectTags(enc_source& source, std::int32_t trackIndex, const std::string& trackTitle) {
  const auto metadata = source.getMetadata();
  const auto metaTags = mServer->getUserMetaTags(mUserId);
  mOutputs.sourceMetadata.clear();
  const auto known = [&metaTags](const std::string& id) {
    return std::any_of(metaTags.begin(), metaTags.end(), [&id](const auto& tag) { return tag.getId() == id; });
  };
  // The pointer goes into the vector and is void after the next push_back, so each result is used
  // at once.
  const auto firstWith = [this](const std::string& id) -> Metadata_kv* {
    for (auto& entry : mOutputs.sourceMetadata)
      if (entry.getId() == id) return &entry;
    return nullptr;
  };
  // Source metadata passes only when its id is among the user's tags; the album's pairs below are
  // taken without this test.
  for (const auto& pair : metadata)
    if (known(pair.getId())) mOutputs.sourceMetadata.push_back(pair);
  if (mAlbumId > 0) {
    if (const auto record = mServer->getAlbum(mAlbumId, 0)) {
      for (const auto& pair : record->getMetadata()) {
        // The album wins even with an empty value, which the defaults below may then fill.
        if (Metadata_kv* entry = firstWith(pair.getId()))
          entry->setValue(pair.getValue());
        else
          mOutputs.sourceMetadata.push_back(pair);
      }
    }
  }
  for (const auto& tag : metaTags) {
    // A tag that is not included supplies no default, though a source value under its id has
    // already been let through above.
    if (tag.getIncluded() == 0) continue;
    Metadata_kv* entry = firstWith(tag.getId());
    if (entry == nullptr) {
      Metadata_kv added;
      added.setId(tag.getId());
      added.setValue(tag.getValue());
      mOutputs.sourceMetadata.push_back(added);
    } else if (entry->getValue().empty()) {
      entry->setValue(tag.getValue());
    }
  }
  // The index counts from 0 and the tag from 1, so index 3 writes "4". Number and title come last
  // to override the album's values, and neither adds a tag that is not in the list.
  if (trackIndex >= 0)
    if (Metadata_kv* entry = firstWith("tracknum")) entry->setValue(std::to_string(trackIndex + 1));
  if (!trackTitle.empty())
    if (Metadata_kv* entry = firstWith("title")) entry->setValue(trackTitle);
}

// Records a failed tool as a warning; the encode itself does not fail. It takes mLock, which is
// not recursive, so the caller must not hold it.
void enc_session::postToolFailed(const std::string& reason) {
  // What a tool wrote is outside text: escaped as every logged value is.
  std::printf("\nvse_server : post-encode tool failed : %s", logText(reason, logPathBytes).c_str());
  std::lock_guard<std::mutex> guard(mLock);
  mWarnings |= sesWarnPostToolFailed;
  // Beyond the limit further reasons are dropped, while the warning bit stays set.
  if (mToolFailures.size() < kMaxToolFailures) mToolFailures.push_back(reason);
}

// Gives the text of the error code, with ": " and the reason added when there is one. A code
// without a text yields an empty string even if a reason is set.
std::string enc_session::errorText() const {
  const auto& errors = sessionErrorTexts.get();
  const auto text = errors.find(mEncodingError);
  if (text == errors.end()) return {};
  return mErrorReason.empty() ? text->second : text->second + ": " + mErrorReason;
}

// Sets the error code as well as the reason, with a general text when the reader gave none, so
// that errorText has a detail to show.
void enc_session::readFailed(const std::string& reason) {
  mEncodingError = sesErrRead;
  setErrorReason(reason.empty() ? "the source's audio cannot be read" : reason);
}

void enc_session::setErrorReason(const std::string& reason) {
  std::lock_guard<std::mutex> guard(mLock);
  mErrorReason = reason;
}

std::vector<std::string> enc_session::warningTexts() const {
  std::vector<std::string> texts = sessionWarningList(static_cast<std::int64_t>(mWarnings));
  // The count goes behind the one entry that equals the plain warning text, since the list holds
  // texts and no codes.
  if ((mWarnings & sesWarnRenderClipped) != 0 && mHeadphoneClips > 0) {
    const std::string& plain = sessionWarningText(sesWarnRenderClipped);
    for (std::string& text : texts)
      if (text == plain) text += ": " + std::to_string(mHeadphoneClips.load());
  }
  if ((mWarnings & sesWarnPostToolFailed) == 0 || mToolFailures.empty()) return texts;
  std::string detail;
  // The first reason is led by ": " and later ones by "; ", so two failures a and b give ": a; b"
  // behind the warning text.
  for (const std::string& failure : mToolFailures) detail += (detail.empty() ? ": " : "; ") + failure;
  const std::string& plain = sessionWarningText(sesWarnPostToolFailed);
  for (std::string& text : texts)
    if (text == plain) text += detail;
  return texts;
}

// What the steps of the finishing hand on to each other.
struct enc_session::PostRun {
  // It stays empty without an exporter, and encodeFlacOutput then has nothing to encode.
  std::string wav;  // the WAV the exporter wrote, if any
  std::string trackTitle;
  std::string albumImage;
  // The word is also passed to the post-action script, so the script's later arguments keep their
  // places when there is no video.
  std::string video = "no_video";  // the first video file of the source
  std::int64_t videoLength = 0;
  std::string script;  // the post-action script that may run
  bool hasScript = false;
  // The files of this output (map entries made here, as the steps expect them).
  const std::vector<std::string>* tagFiles = nullptr;
  // These are pointers, not copies, so entries that dropEmptyMp4Files removes from the maps are
  // gone for the later steps too.
  const std::vector<std::string>* abrFiles = nullptr;
  std::string outFolder;
  std::string outName;
  char rateText[32] = {};
};

// Prepares first, then finishes MP4 output, releases the readers, and last makes the FLAC file and
// the level report. With run false the exporters are still stopped and the tags collected, but no
// tool or script starts.
int enc_session::runPostActions(enc_source& source, bool run, std::int32_t outputIndex) {
  PostRun post = preparePostActions(source, outputIndex);
  if (run && mV3dEncoder) runMp4PostSteps(source, post);
  if (run && mCodecEncoder) mCodecEncoder.reset();

  // Completion.
  mProgress = 100.0f;
  if (!source.getLoudnessElement()) {
    mEncodingError = sesErrBadElement;
    return sesErrBadElement;
  }
  // The readers are released before run is tested, so a call that only closes down frees them as
  // well.
  source.closeAdmMedia();
  mReaderSet.clear();
  mAdmFrames.close();
  if (!run) return 0;

  // A stopped session gets no FLAC file. Without the MP4 encoder the script starts here once, on
  // the final file; with it, runMp4PostSteps has already started the script for each MP4 file.
  if (mEncodingStatus != sesStatusStopped) {
    const std::string finalFile = encodeFlacOutput(source, post);
    if (!mV3dEncoder && post.hasScript) runPostScript(post, finalFile, false);
  }
  printLevelReport();
  return 0;
}

// Stops the exporters and gathers what the later steps need, so it must run before any step that
// reads the WAV or the collected tags.
enc_session::PostRun enc_session::preparePostActions(enc_source& source, std::int32_t outputIndex) {
  PostRun post;
  post.wav = mWavExporter ? mWavExporter->getOutputFileName() : std::string();
  // A WAV that could not be completed (a full disk) fails the encode.
  if (!stopExporters() && mEncodingStatus != sesStatusStopped) mEncodingError = sesErrFileWriter;
  if (mAlbumId > 0 && mAlbumTrackNr >= 0) {
    if (const auto record = mServer->getAlbum(mAlbumId, 0)) {
      const auto tracks = record->getTracks();
      // The track number is checked against the album as it is now; if it lies outside, title and
      // image stay empty and the encode goes on.
      if (static_cast<std::size_t>(mAlbumTrackNr) < tracks.size()) {
        post.trackTitle = tracks[static_cast<std::size_t>(mAlbumTrackNr)].TrackName;
        post.albumImage = record->getImagePath();
      }
    }
  }
  // Must come after the album lookup, which supplies the track title.
  collectTags(source, mAlbumTrackNr, post.trackTitle);

  // The first video element that has a file is used and later ones are ignored. Its length is kept
  // for the comparison with the audio in muxMp4Video.
  for (const std::int32_t id : source.getMediaIds()) {
    const auto media = source.getMediaElement(id);
    if (!media || media->fileType != fileTypeVideo) continue;
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    if (media->files.empty()) continue;
    post.video = media->files.front()->path;
    post.videoLength = media->length;
    break;
  }
  // A name shorter than two characters means no post action; the same bound is applied to the path
  // below.
  if (mOutputSettings.getPostAction().size() >= 2) {
    post.script = mServer->getPostActionPath(mOutputSettings.getPostAction());
    if (post.script.size() >= 2 && !isTrustedScript(post.script)) {
      std::printf("\nvse_server : post action %s is writable by other users; not run",
                  logText(post.script, logPathBytes).c_str());
      // Clearing the path makes hasScript false, the one flag the later steps test.
      post.script.clear();
    }
  }
  post.hasScript = post.script.size() >= 2;
  // Indexing the maps creates an empty entry for an output without MP4 files, so both pointers are
  // valid and the loops over them simply do nothing.
  post.tagFiles = &mTagFiles[outputIndex];
  post.abrFiles = &mAbrFiles[outputIndex];
  post.outFolder = mOutputFolders[outputIndex];
  post.outName = mOutBaseNames[outputIndex];
  // A rate of 48000 becomes "48000.000000".
  std::snprintf(post.rateText, sizeof post.rateText, "%f", static_cast<double>(mSetup.sampleRate));
  return post;
}

// The entry is built before mLock is taken, which keeps the locked part short. The caller must not
// hold that lock.
void enc_session::recordPostFile(const std::string& path) {
  // The file list changes under the session lock: status answers walk it.
  enc_file file(path);
  std::lock_guard<std::mutex> guard(mLock);
  addFile(std::move(file));
}

void enc_session::runPostScript(const PostRun& post, const std::string& file, bool append) {
  // The script runs on in the background: one that never ends must not hold
  // this encoding thread or the sessions queued behind it.
  const std::string log = mOutputs.outFolder + "/postaction.log";
  // A first run empties the log. The MP4 steps pass append as true, since several runs share this
  // one file.
  if (!append) std::ofstream(log, std::ios::trunc).close();
  // The script receives, in this order, the output file, the video path or "no_video", the folder,
  // the base name, the channel count and the sample rate.
  const outcome result = startDetached({post.script, file, post.video, mOutputs.outFolder, mOutputs.outBaseName,
                                        std::to_string(mSetup.encChannelCount), post.rateText},
                                       log);
  // Success means only that the script was started. Its log is listed at once and may still grow;
  // the script's later exit status is not seen here.
  if (result)
    recordPostFile(log);
  else
    postToolFailed(result.reason());
}

// Returns whether the tool succeeded, so callers list only files that were really made. A failure
// is recorded here and needs no second report.
bool enc_session::runMp4box(const std::string& mp4box, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), mp4box);
  std::string line;
  // The joined line serves the log alone. The tool gets the vector, in which a title with spaces
  // remains one argument.
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += argument;
  }
  std::printf("\ncmdline : %s", logText(line, logPathBytes).c_str());
  const outcome result = runProcessChecked(arguments);
  if (!result) postToolFailed(result.reason());
  return result.ok();
}

// Takes MP4 files without content out of every list and then off the disk. The encoder must have
// been stopped first, or a file still to be written could be taken for an empty one.
void enc_session::dropEmptyMp4Files() {
  const std::vector<std::string>& empty = mV3dEncoder->emptyFiles();
  // Also unwritten: an MP4 file reserved at the set-up that no writer began,
  // as the writers are made with the first frame (a stop before it).
  const auto isUnwritten = [&empty](const std::string& path) {
    std::error_code error;
    return std::find(empty.begin(), empty.end(), path) != empty.end() || !fs::is_regular_file(path, error);
  };
  // Erasing inside the stored vectors keeps the pointers held by PostRun valid.
  for (auto& [output, files] : mTagFiles) std::erase_if(files, isUnwritten);
  for (auto& [output, files] : mAbrFiles) std::erase_if(files, isUnwritten);
  {
    std::lock_guard<std::mutex> guard(mLock);  // status answers walk the list
    std::vector<std::shared_ptr<enc_file>> kept;
    std::size_t finished = 0;
    // mFinishedFiles counts entries from the front, so it is recounted with the list: of five
    // files with three finished, dropping index 1 leaves four with two finished.
    for (std::size_t i = 0; i < mFiles.size(); ++i) {
      const auto& file = mFiles[i];
      // Only entries ending in ".mp4a" can be dropped; a WAV that is not on disk stays listed.
      const bool mp4 = file && fs::path(file->path).extension() == ".mp4a";
      if (mp4 && isUnwritten(file->path)) continue;
      if (i < mFinishedFiles) ++finished;
      kept.push_back(file);
    }
    mFiles = std::move(kept);
    mFinishedFiles = finished;
  }
  // Only files the encoder reported as empty are deleted, and only regular files within the user's
  // allowed folders. The lists were cleared of them first, so none names a file that is being
  // deleted.
  for (const std::string& path : empty) {
    std::error_code error;
    if (!path.empty() && isAllowedPath(mServer->paths, mUserId, path) && fs::is_regular_file(path, error))
      fs::remove(path, error);
  }
}

void enc_session::runMp4PostSteps(enc_source& source, const PostRun& post) {
  // The files have to be closed by the encoder before mp4box reads or rewrites them.
  mV3dEncoder->stop();
  dropEmptyMp4Files();
  // An MP4 file the writer could not complete is lost output.
  if (mV3dEncoder->outputFailed() && mEncodingStatus != sesStatusStopped) mEncodingError = sesErrFileWriter;
  // Only MP4 files go through the tool (tags, cover, video, streaming
  // package): a session that wrote none, a headphone one say, misses nothing.
  if (mEncodingStatus != sesStatusStopped && !post.tagFiles->empty()) {
    const std::string mp4box = findExecutable(mServer->paths.mp4boxPath);
    if (mp4box.empty()) {
      std::printf("\nmp4box binary NOT FOUND at %s!\n", mServer->paths.mp4boxPath.c_str());
      // A missing tool costs the tags, video and package but not the encode, so it is a warning
      // and the audio files stay.
      mWarnings |= sesWarnNoMp4box;
    } else {
      const std::string tags = tagMp4Files(source, post, mp4box);
      // Tagging comes first, as it supplies the tag text used here. Muxing must precede packaging,
      // because it sets the skipped-video warning that packageMp4Streams reads.
      if (post.video != "no_video") muxMp4Video(source, post, mp4box, tags);
      if (mConfigGroupId > 0 && !post.abrFiles->empty()) packageMp4Streams(source, post, mp4box);
    }
  }
  // This stands outside the tool branch, so the script also runs when mp4box was not found. Each
  // file gets its own run.
  if (post.hasScript)
    for (const auto& file : *post.tagFiles) runPostScript(post, file, true);
}

// Tags the files in place and returns the tag text, which muxMp4Video needs again for the files it
// creates.
std::string enc_session::tagMp4Files(enc_source& source, const PostRun& post, const std::string& mp4box) {
  std::vector<std::pair<std::string, std::string>> tagPairs;
  for (const auto& entry : mOutputs.sourceMetadata) {
    // An artwork entry holds the id of a media element, not text, and is turned into a cover
    // further down.
    if (entry.getValue().empty() || entry.getId() == "artwork") continue;
    // When an album's tracks share one file, no single track number describes it.
    if (mAlbumOutToSameFile != 0 && entry.getId() == "tracknum") continue;
    tagPairs.emplace_back(entry.getId(), entry.getValue());
  }
  const std::string tags = mp4boxTagText(tagPairs);
  // A failure on one file is recorded and the loop goes on with the next.
  for (const auto& file : *post.tagFiles)
    if (!tags.empty()) runMp4box(mp4box, {"-tags", tags, file});
  std::string image = post.albumImage;
  for (const auto& file : *post.tagFiles) {
    // The album's image has priority. Otherwise the first artwork entry that leads to a file is
    // used, and once found it serves the remaining files too.
    if (image.empty()) {
      for (const auto& entry : mOutputs.sourceMetadata) {
        if (entry.getId() != "artwork" || entry.getValue().empty()) continue;
        image = mediaFileOfId(source, entry.getValue());
        if (!image.empty()) break;
      }
    }
    // A ':' in the path would start a further tag of the tool's list.
    if (!image.empty() && image.find(':') == std::string::npos) runMp4box(mp4box, {"-tags", "cover=" + image, file});
  }
  return tags;
}

void enc_session::muxMp4Video(enc_source& source, const PostRun& post, const std::string& mp4box,
                              const std::string& tags) {
  for (const auto& file : *post.tagFiles) {
    const std::int64_t audioLength = source.getLongestMedia();
    // The video is muxed only when its length equals the longest audio exactly; an audio length of
    // 0 skips the check. Neither length depends on the output file, so one mismatch ends the loop
    // for all of them.
    if (audioLength > 0 && post.videoLength != audioLength) {
      mWarnings |= sesWarnVideoSkipped;
      break;
    }
    // Dropping the last letter turns "song.mp4a" into "song.mp4", so the audio file remains beside
    // the new one.
    const std::string muxed = file.substr(0, file.size() - 1);
    std::vector<std::string> arguments{"-add", post.video + "#video", "-add", file};
    // The tags are passed again because the tool writes a new file here.
    if (!tags.empty()) arguments.insert(arguments.end(), {"-tags", tags});
    arguments.insert(arguments.end(), {"-new", muxed});
    if (runMp4box(mp4box, arguments)) recordPostFile(muxed);
  }
}

// Builds the streaming package from the audio files and, where it fits, the video, and then lists
// either the zip or the manifest.
void enc_session::packageMp4Streams(enc_source& source, const PostRun& post, const std::string& mp4box) {
  // The limit is 2^32 = 4294967296 bytes, tested both on the encoder's own byte count and on the
  // size on disk. Reaching it only warns; packaging goes on.
  for (const auto& output : mV3dEncoder->outputs)
    if (output.bytes >= (std::uint64_t{1} << 32)) mWarnings |= sesWarnMp4TooBig;
  for (const auto& file : *post.abrFiles)
    if (fileSize(file) >= (std::uint64_t{1} << 32)) mWarnings |= sesWarnMp4TooBig;
  makeOutputName(-1, "", -1);
  const std::string setName = mOutputs.outBaseName;
  const auto group = mServer->getConfigGroup(mConfigGroupId, 0);
  // Only "HLS" selects the .m3u8 playlist; any other format, or a group that no longer exists,
  // gives an .mpd manifest.
  const std::string extension = group && group->shared.getABROutFormat() == "HLS" ? ".m3u8" : ".mpd";
  const std::string package = post.outName.empty() ? setName : post.outName;
  const std::string abrFolder = post.outFolder + "/ABR";
  std::error_code error;
  // The error code form does not throw. If the folder cannot be made, the tool's own failure is
  // what gets reported.
  fs::create_directories(abrFolder, error);
  std::string title = source.getMetadataValue("title");
  if (title.empty()) title = source.name;
  std::vector<std::string> arguments{"-dash",         std::to_string(mCalcSegmentMs),
                                     "-profile",      "live",
                                     "-mpd-title",    title,
                                     "-mpd-info-url", infoUrl(),
                                     "-out",          abrFolder + "/" + package + extension};
  for (const auto& file : *post.abrFiles) arguments.push_back(file + "#audio");
  // A video rejected for its length in muxMp4Video is kept out of the package as well.
  const bool withVideo = post.video != "no_video" && (mWarnings & sesWarnVideoSkipped) == 0;
  if (withVideo) arguments.push_back(post.video + "#video");
  if (!runMp4box(mp4box, arguments)) return;
  if (group && group->shared.getABROutZip() != 0) {
    // With -m the packed files are removed from the folder and with -j they are stored without
    // their paths, so the zip is the only file to record afterwards.
    std::vector<std::string> zip{"zip", "-m", "-j", abrFolder + "/" + setName + ".zip"};
    for (const auto& entry : fs::directory_iterator(abrFolder, error)) {
      const std::string name = entry.path().filename().string();
      // The name must be longer than the ending, so a file called just ".mpd" is passed over. The
      // break adds each file once.
      for (const char* e : {".m4s", ".mp4", ".mpd", ".m3u8"}) {
        const std::string ending(e);
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
          zip.push_back(entry.path().string());
          break;
        }
      }
    }
    const outcome zipped = runProcessChecked(zip);
    if (zipped)
      recordPostFile(abrFolder + "/" + setName + ".zip");
    else
      postToolFailed(zipped.reason());
  } else {
    recordPostFile(abrFolder + "/" + setName + extension);
    if (withVideo) recordPostFile(abrFolder + "/" + fs::path(post.video).stem().string() + "_dashinit.mp4");
  }
}

// Gives the wanted output form. FLAC is made only for fileTypeWavFlac, which keeps the WAV, and
// fileTypeFlac, which removes it. WAV and FLAC both chosen give the first, FLAC alone the second,
// and neither fileTypeUnknown. The config must not be null.
int enc_session::flacChoice(const std::shared_ptr<enc_config>& config) {
  switch (mEncoderType) {
    case encTypeVimoCodec:
      return config->vcSettings.getOutputMultiWav()
                 ? (config->vcSettings.getOutputFlac() ? fileTypeWavFlac : fileTypeMultiWav)
                 : (config->vcSettings.getOutputFlac() ? fileTypeFlac : fileTypeUnknown);
    case encTypeConvert:
      // A conversion the set-up made of an earlier-codec config keeps that
      // config's WAV and FLAC choice, as its exporters did.
      if (config->enc_type == encTypeVimoCodec)
        return config->vcSettings.getOutputMultiWav()
                   ? (config->vcSettings.getOutputFlac() ? fileTypeWavFlac : fileTypeMultiWav)
                   : (config->vcSettings.getOutputFlac() ? fileTypeFlac : fileTypeUnknown);
      return config->inputSettings.getOutputMultiWav() ? fileTypeMultiWav : fileTypeUnknown;
    case encTypeHeadphone: {
      // In a group session the given config may be of another type, so the group's first headphone
      // config is looked up instead.
      std::shared_ptr<enc_config> hp = config->enc_type == encTypeHeadphone ? config : nullptr;
      if (!hp && mConfigGroupId > 0) {
        if (const auto group = mServer->getConfigGroup(mConfigGroupId, 0)) {
          for (const std::int32_t id : mGroupConfigIds) {
            const auto candidate = group->getConfig(id);
            if (candidate && candidate->enc_type == encTypeHeadphone) {
              hp = candidate;
              break;
            }
          }
        }
      }
      // Without a headphone config, or with FLAC off, the WAV is the result.
      return hp && hp->hpSettings.getHP_OutputFlac()
                 ? (hp->hpSettings.getHP_OutputMultiWav() ? fileTypeWavFlac : fileTypeFlac)
                 : fileTypeMultiWav;
    }
    default:
      return -1;
  }
}

// Returns the file that counts as the final output: the FLAC file once it is made, otherwise the
// WAV, so the post-action script gets a path that exists in either case.
std::string enc_session::encodeFlacOutput(enc_source& source, const PostRun& post) {
  const std::string& wav = post.wav;
  std::string finalFile = wav;
  std::shared_ptr<enc_config> config = mSetup.config;
  if (!config && mConfigId >= 0) config = mServer->getConfig(mConfigId);
  if (!config) return finalFile;
  const int code = flacChoice(config);
  const std::string flac = mServer->getFlacEncoderPath();
  // Nothing is encoded when FLAC is not wanted, no encoder is set or no WAV was written.
  if ((code != fileTypeWavFlac && code != fileTypeFlac) || flac.empty() || wav.empty()) return finalFile;
  // Lower case is used for the test only, and the name is cut from the original: "Mix.WAV" becomes
  // "Mix.flac", while "take" becomes "take.flac".
  const std::string lower = lowerCase(wav);
  const std::string flacFile = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".wav") == 0
                                   ? wav.substr(0, wav.size() - 4) + ".flac"
                                   : wav + ".flac";
  // The tool refuses the speaker masks of several layouts the encoders write
  // (the 3-channel carrier's among them) unless told not to map channels;
  // the mask is then kept as a tag of the FLAC file.
  const outcome encoded = runProcessChecked({flac, "-s", "-f", "--channel-map=none", "-o", flacFile, wav});
  if (!encoded) {
    // The WAV is kept when encoding fails, so the audio is not lost.
    postToolFailed(encoded.reason());
    return finalFile;
  }
  bool tagged = true;
  std::vector<std::string> tagArguments;
  for (const auto& entry : mOutputs.sourceMetadata) {
    if (entry.getValue().empty()) continue;
    if (entry.getId() == "artwork") {
      // Artwork whose id leads to no file is left out without a warning.
      const std::string picture = mediaFileOfId(source, entry.getValue());
      if (!picture.empty()) tagArguments.push_back("--import-picture-from=" + picture);
    } else {
      tagArguments.push_back("--set-tag=" + entry.getId() + "=" + entry.getValue());
    }
  }
  if (!tagArguments.empty()) {
    std::string metaflac = flac;
    // The tag tool's path is derived from the encoder's. The last match is used so that the file
    // name changes and not a folder: "/opt/flac/bin/flac" becomes "/opt/flac/bin/metaflac".
    const std::size_t at = lowerCase(metaflac).rfind("flac");
    if (at != std::string::npos) metaflac.insert(at, "meta");
    // The program has to stand first and the file it edits last, with the options in between.
    tagArguments.insert(tagArguments.begin(), metaflac);
    tagArguments.push_back(flacFile);
    const outcome result = runProcessChecked(tagArguments);
    if (!result) {
      postToolFailed(result.reason());
      // A failed tagging keeps the WAV below, although the FLAC file itself is still listed and
      // returned.
      tagged = false;
    }
  }
  enc_file entry(flacFile);
  entry.channel = -1;
  entry.nrChannels = mSetup.encChannelCount;
  entry.sampleRate = mSetup.sampleRate;
  entry.length = mFrames.totalSamples;
  {
    std::lock_guard<std::mutex> guard(mLock);
    addFile(std::move(entry));
  }
  finalFile = flacFile;
  // The WAV goes only once its FLAC is complete, tags and all.
  if (code == fileTypeFlac && tagged && isAllowedPath(mServer->paths, mUserId, wav)) {
    std::error_code error;
    // The list entry goes only when the file was really deleted, so a WAV that could not be
    // removed stays visible to the user.
    if (fs::remove(wav, error)) {
      std::lock_guard<std::mutex> guard(mLock);
      mFiles.erase(std::remove_if(mFiles.begin(), mFiles.end(),
                                  [&wav](const std::shared_ptr<enc_file>& f) { return f && f->path == wav; }),
                   mFiles.end());
    }
  }
  return finalFile;
}

// Prints the highest input levels by bed channel, then the output levels and the clip total.
// Headphone sessions get the output heading without values.
void enc_session::printLevelReport() const {
  std::printf("\nvse_server : max inp levels (dB) : ");
  const auto inputChannels = getLayoutChannelTable(mSetup.bedLayout);
  for (const ChannelInfo& channel : inputChannels) {
    if (channel.index < 0 || channel.index >= maxChannelIds) continue;
    std::printf("  %s:%.1f", channel.label, gainToDb(mInput.maxInputLevels[static_cast<std::size_t>(channel.index)]));
  }
  std::printf("\nvse_server : max out levels (dB) : ");
  // These two types label their output channels from the bed layout, limited to the encoder's
  // channel count.
  if (mEncoderType == encTypeZu || mEncoderType == encTypeConvert) {
    for (const ChannelInfo& channel : inputChannels) {
      if (channel.index < 0 || channel.index >= mSetup.encChannelCount || channel.index >= maxChannelIds) continue;
      const float level = mInput.maxLevels[static_cast<std::size_t>(channel.index)];
      std::printf("  %s:%.1f", channel.label, level > 6.3095734e-8f ? 20.0f * std::log10(level) : -144.0f);
    }
  } else if (mEncoderType != encTypeHeadphone) {
    // The other types number channels in encoder order, so each index is first mapped to its
    // speaker to find the label. An unknown speaker prints an empty label but still its level.
    for (std::int32_t i = 0; i < mSetup.encChannelCount && i < maxChannels; ++i) {
      const ChannelInfo* channel =
          findLayoutChannel(mSetup.encLayout, mSetup.encChannelToSpeaker[static_cast<std::size_t>(i)]);
      std::printf("  %s:%.1f", channel != nullptr ? channel->label : "",
                  gainToDb(mInput.maxLevels[static_cast<std::size_t>(i)]));
    }
  }
  std::printf("\n");
  std::printf("\nvse_server : total nr clippings (before limiter) : %d", mInput.clipCount);
}

// Writes the settings, the source and the session state as one JSON file. A config, group or
// source that no longer exists is left out and the rest is still written.
void enc_session::writeSessionLog() {
  auto* object = new juce::DynamicObject();
  // The var takes shared ownership of the object, so the raw pointer must not be deleted and stays
  // usable while the var lives. The nested entries below follow the same pattern.
  const juce::var log(object);
  if (mConfigGroupId < 1) {
    // The config the session was set up with comes first; the server's current one is read only
    // when the set-up left none.
    std::shared_ptr<enc_config> config = mSetup.config;
    if (!config) config = mServer->getConfig(mConfigId);
    if (config) {
      auto* entry = new juce::DynamicObject();
      const juce::var holder(entry);
      config->toJson(*entry);
      object->setProperty("config", holder);
    }
  } else if (const auto group = mServer->getConfigGroup(mConfigGroupId, 0)) {
    auto* entry = new juce::DynamicObject();
    const juce::var holder(entry);
    group->toJson(*entry);
    object->setProperty("configgroup", holder);
  }
  if (const auto source = mServer->getSource(mSourceId, 0)) {
    auto* entry = new juce::DynamicObject();
    const juce::var holder(entry);
    source->saveState(*entry);
    object->setProperty("source", holder);
  }
  toJson(*object);
  // The path is stored before the file is opened, so it is set even if opening fails. An ofstream
  // creates no folders, so without a logs folder no log is written and no error is raised.
  mOutputs.sessionLogPath = mOutputs.outFolder + "/logs/" + mOutputs.outBaseName + "_session_log.json";
  std::ofstream file(mOutputs.sessionLogPath, std::ios::binary | std::ios::trunc);
  if (!file) return;
  // The false asks for indented text over several lines, and 15 is the most decimal places a
  // number gets.
  file << juce::JSON::toString(log, false, 15).toStdString() << "\n";
}
