/*
 * Carries a change of a file's status into the source that owns the file. The file's entry is
 * updated first, inside the file store; a file that has arrived is then taken in by its medium,
 * which may bring metadata, an embedded picture stored as a further image medium, or a search of
 * the folder for the other files of a mono set. Afterwards the server state is saved and the
 * source's update counter raised, except where a missing source, an incomplete set or a mismatch
 * ends the work early. Entries and media are shared with other threads, so their fields are
 * changed under the locks taken here.
 */
#include "service/sources/upload_intake.h"
#include "service/core/service_vocabulary.h"

#include "service/core/channel_label_lookup.h"
#include "service/core/server_state.h"
#include "service/core/vse_server.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_maker.h"
#include "service/sources/media/channel_layout_detection.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Any type not listed, an empty one included, is stored as webp.
std::string pictureExtension(const std::string& mimeType) {
  if (mimeType == "image/png") return "png";
  if (mimeType == "image/jpeg") return "jpg";
  if (mimeType == "image/gif") return "gif";
  if (mimeType == "image/bmp") return "bmp";
  return "webp";
}

// Cuts at the last dot only, so "mix.L.wav" gives "mix.L" and a dot used as separator survives. A
// name without a dot is returned whole.
std::string baseName(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Saves the source's embedded picture as a further image medium named after `file`.
void saveEmbeddedPicture(vse_server& server, enc_source& source, const enc_file& file) {
  // The full file name is kept in front: a PNG from "mix.wav" becomes "mix.wav.png".
  const std::string path =
      server.paths.tmpImagesFolder + "/" + file.fileName + "." + pictureExtension(source.picture.mimeType);
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  {
    // The enclosing block closes the stream, so the bytes are written out before a medium refers
    // to the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(source.picture.bytes.data()),
              static_cast<std::streamsize>(source.picture.bytes.size()));
  }
  auto entry = std::make_shared<enc_file>();
  entry->path = path;
  entry->type = fileTypeImage;
  entry->fileName = "embedded";
  const std::int32_t mediaId = source.addMediaElement(-1, nullptr);
  // An id of 0 or below means no medium was added; the artwork entry is then left as it was.
  if (mediaId <= 0) return;
  source.addFile(entry, mediaId);
  if (const auto media = source.getMediaElement(mediaId)) {
    // The medium is listed already: a state save may be reading it.
    std::lock_guard<std::recursive_mutex> guard(source.mediaLock);
    media->name = "embedded image";
    media->fileType = fileTypeImage;
    media->state = enc_source_media_element::stateAccepted;
  }
  // The artwork value is the medium's id as text, not a path.
  source.setMetadataValue("artwork", std::to_string(mediaId));
}

// Completes a mono WAV set from its first picked file; false when a channel
// of the resulting layout is missing (the medium then has state 4).
bool completeMonoSet(enc_source& source, enc_source_media_element& media, const std::shared_ptr<enc_file>& picked) {
  // The intake may have started a pass over the single file: it must not read while the set changes.
  media.cancelJobAndWait();
  media.fileType = fileTypeMonoWav;
  picked->type = fileTypeMonoWav;
  // The picked file stands for label 0; its own suffix is not looked up.
  picked->channel = 0;

  const fs::path pickedPath(picked->path);
  const std::string pickedBase = baseName(pickedPath.filename().string());
  char separator = '-';
  // The picked file's label is taken to be one character, so the separator is the one before it:
  // "mix_L" has '_' there. Anything other than '_' or '.' leaves '-'.
  if (pickedBase.size() >= 2 && (pickedBase[pickedBase.size() - 2] == '_' || pickedBase[pickedBase.size() - 2] == '.'))
    separator = pickedBase[pickedBase.size() - 2];
  // Drops separator and label: "mix_L" gives "mix". A base shorter than two characters gives an
  // empty set name.
  const std::string setName = pickedBase.size() >= 2 ? pickedBase.substr(0, pickedBase.size() - 2) : std::string();

  // Candidates: the .wav files of the picked file's folder whose base is the set name, a separator and a label.
  std::vector<std::string> candidates;
  std::error_code error;
  const fs::path folder = pickedPath.parent_path();
  // The error_code overloads do not throw; a folder that cannot be read simply yields no
  // candidates. The extension test is case-sensitive.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error) || it->path().extension() != ".wav") continue;
    const std::string base = baseName(it->path().filename().string());
    // Cutting at the last separator allows longer labels: "mix_Ls" belongs to "mix", while
    // "mix_old_L" has the set part "mix_old" and does not.
    const auto cut = base.find_last_of(separator);
    const std::string setPart = cut == std::string::npos ? base : base.substr(0, cut);
    if (setPart == setName) candidates.push_back(it->path().string());
  }
  // Directory order is unspecified. Sorting makes it repeatable which of two files with the same
  // label is taken.
  std::sort(candidates.begin(), candidates.end());
  // Fewer than four files, the picked one counted, are not treated as a set. The result is still
  // true, so the caller goes on to save.
  if (candidates.size() < 4) return true;

  {
    // The picked file no longer stands alone for a multichannel medium.
    std::lock_guard<std::recursive_mutex> guard(media.fileLock);
    media.state = enc_source_media_element::stateAccepted;
    media.failureReason.clear();
  }
  std::set<std::int32_t> labels;
  for (const std::string& candidate : candidates) {
    // The picked file is in the medium already, so only its label is noted and no second entry is
    // made.
    if (candidate == picked->path) {
      labels.insert(0);
      continue;
    }
    int channels = 0;
    std::int64_t length = 0;
    enc_file probe;
    detectChannelLayout(candidate, channels, length, &probe);
    if (channels != 1) continue;
    const std::string base = baseName(fs::path(candidate).filename().string());
    const auto cut = base.find_last_of(separator);
    const std::int32_t label = channelIdFromLabel(cut == std::string::npos ? base : base.substr(cut + 1));
    // Skips suffixes that are no known label and labels already taken, so the set's size equals
    // the number of distinct channels.
    if (label < 0 || labels.count(label) != 0) continue;
    auto entry = std::make_shared<enc_file>();
    entry->path = candidate;
    entry->fileName = fs::path(candidate).filename().string();
    entry->type = fileTypeMonoWav;
    entry->channel = label;
    entry->status = enc_file::statusLocalFile;
    labels.insert(label);
    media.addFile(entry, false);
  }

  const LayoutId layoutId = monoSetLayout(labels);
  // The layout may have been chosen by count alone, so the labels must be checked against it: if
  // one of six labels is not in a six-channel layout, found is 5 and the set counts as incomplete.
  std::int32_t found = 0;
  for (const auto& channel : getLayoutChannelTable(layoutId))
    if (labels.count(channel.channelId) != 0) ++found;
  // Set before the completeness check, so that an incomplete set also shows which layout it was
  // measured against.
  media.setLayout(layoutId);
  const std::set<std::int32_t> elementIds = source.getElementIds();
  // A lone bed with no layout yet, or mono, takes the set's.
  if (elementIds.size() == 1)
    if (const auto element = source.getElement(*elementIds.begin());
        element && element->type == enc_source_element::typeBed && !isMultichannelLayout(element->bedLayout))
      element->setBedLayout(layoutId);

  if (found != getLayoutNrChannels(layoutId)) {
    std::lock_guard<std::recursive_mutex> guard(media.fileLock);
    media.state = enc_source_media_element::stateFailed;
    media.failureReason = "the set of mono files has " + std::to_string(found) + " of the " +
                          std::to_string(getLayoutNrChannels(layoutId)) + " channels of its " +
                          describeLayout(layoutId);
    return false;
  }
  // A result of 0 from the option callback turns the loudness pass off; without a callback the
  // pass runs. The old loudness is dropped first because it described the medium before the set
  // was complete.
  if (!source.optionCallback || source.optionCallback(source.usrId, 0) != 0) {
    media.loudness.reset();
    static_cast<void>(media.postLoudnessPass());
  }
  return true;
}

}  // namespace

// Expects distinct channel numbers. The order of the tests decides when several labels are
// present: among 11 labels LFE is asked first, so a set with both LFE and Lb gives layoutVimo10_1,
// and among 14 Lw comes before T.
LayoutId monoSetLayout(const std::set<std::int32_t>& labels) {
  const auto has = [&labels](channel_id label) { return labels.count(channelNumber(label)) != 0; };
  // Where a count has several layouts, the labels present choose; otherwise
  // the count's default layout, and none for a count without one.
  switch (labels.size()) {
    case 11:
      return has(channelLfe) ? layoutVimo10_1 : (has(channelLb) ? layoutVimo11_0Ext : layoutVimo11_0);
    case 12:
      return has(channelLb) ? layoutVimo11_1Ext : layoutVimo11_1;
    case 14:
      return has(channelLw) ? layout9_1_4 : (has(channelT) ? layoutVimo13_1Ext : layout7_1_6);
    default:
      break;
  }
  const LayoutId layout = defaultLayoutForChannelCount(static_cast<int>(labels.size()));
  // A count without a default gives layoutMono, so the caller gets a layout it can look up instead
  // of the marker value.
  return layout == kNoDefaultLayout ? layoutMono : layout;
}

// Finds the first matching file of a medium, or null when source, medium or file is missing. A
// negative mediaId is read as 0.
std::shared_ptr<enc_file> getSourceElementFile(vse_server& server, std::int32_t sourceId, std::int32_t mediaId,
                                               std::int32_t channel, file_type fileType, std::int64_t usrId) {
  const auto source = asEncSource(server.sources.getSource(sourceId, usrId));
  if (!source) return nullptr;
  const auto media = source->getMediaElement(std::max(mediaId, 0));
  if (!media) return nullptr;
  std::vector<std::shared_ptr<enc_file>> files;
  media->getFiles(files);
  for (const auto& file : files) {
    // Mono files are told apart by channel alone and their own type is not compared. Dual
    // multichannel files need type and channel to match; for other types the channel is ignored.
    if (fileType == fileTypeMonoWav
            ? file->channel == channel
            : file->type == fileType && (fileType != fileTypeDualMultiWav || file->channel == channel))
      return file;
  }
  return nullptr;
}

// Records the status even when the source is unknown, but then stops before anything is saved. A
// null file is ignored.
void updateFileStatus(vse_server& server, std::int32_t sourceId, std::int32_t mediaId,
                      const std::shared_ptr<enc_file>& file, std::int32_t status, std::int64_t usrId,
                      const std::string& reason) {
  if (!file) return;
  const auto source = asEncSource(server.sources.getSource(sourceId, usrId));
  std::shared_ptr<enc_source_media_element> media;
  // Read before the file store's lock: a chooser job writes it under a lock taken before that one.
  const std::string root = server.choosers.chooserResults.encodeRootFolder();
  server.fileStore.update(*file, [&](enc_file& entry) {
    if (!entry.path.empty()) {
      const auto slash = entry.path.find_last_of('/');
      entry.fileName = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
      if (!entry.folderName.empty() && !root.empty()) {
        // Folder parts that no longer occur in the path are left over from an earlier location and
        // are cleared, so that the next step can derive them again.
        if (entry.path.find(entry.folderName) == std::string::npos) entry.folderName.clear();
        if (entry.path.find(entry.baseFolder) == std::string::npos) entry.baseFolder.clear();
      }
      // rfind with position 0 tests whether the path starts with the root. With root "/data/" and
      // path "/data/a/b.wav" the base folder is "/data/" and the folder name "a".
      if ((entry.folderName.empty() || entry.baseFolder.empty()) && !root.empty() && entry.path.rfind(root, 0) == 0) {
        entry.baseFolder = root.back() == '/' ? root : root + "/";
        const std::string rest = entry.path.substr(root.size());
        const auto cut = rest.find_last_of('/');
        entry.folderName = cut == std::string::npos ? rest : rest.substr(0, cut);
      }
    }
    if (!source) {
      std::printf("\nvse_server : updateFileStatus : source with Id %d does NOT exist !!!!", sourceId);
      std::fflush(stdout);
    }
    entry.status = status;
  });
  if (!source) return;
  // A file the source does not own is reported only; the work goes on.
  if (!source->hasFile(file.get())) {
    std::fputs("\nvse_server : updateFileStatus : file not owned !!!!", stdout);
    std::fflush(stdout);
  }
  media = source->getMediaElement(mediaId);

  if (media && (status == enc_file::statusLocalFile || status == enc_file::statusWritten)) {
    // Has to run first: the type, channel count, metadata and state read below are those the
    // medium has after taking the file in.
    media->fileDownloadedCallback(file, false);
    if (media->fileType == fileTypeMonoWav || media->fileType == fileTypeMultiWav || media->fileType == fileTypeAdm) {
      juce::StringPairArray pairs;
      {
        // The pairs are copied under the lock and imported after it is released, so the source's
        // import does not run with the medium's lock held.
        std::lock_guard<std::recursive_mutex> guard(media->fileLock);
        pairs = media->fileMetadata;
      }
      source->importFileMetadata(pairs);
      if (source->picture.type) saveEmbeddedPicture(server, *source, *file);
    }
    // A one-channel file that arrived as a multichannel WAV may be one of a mono set. Only a local
    // file starts the search, not one with statusWritten.
    if (status == enc_file::statusLocalFile && media->fileType == fileTypeMultiWav &&
        !isMultichannelLayout(media->layout) && media->nrChannels == 1) {
      if (!completeMonoSet(*source, *media, file)) return;
    }
    // A mismatch ends the call as an incomplete set does above: the medium keeps its state, with
    // no save and no counter change here.
    if (media->state == enc_source_media_element::stateMismatch) return;
  } else if (media && status == enc_file::statusUploading) {
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);  // status answers read it
    media->state = enc_source_media_element::stateUploading;
  } else if (media && status == enc_file::statusFailed) {
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    media->state = enc_source_media_element::stateFailed;
    media->failureReason = reason.empty() ? std::string("the file's upload failed") : reason;
  }
  // Also reached when the medium is missing or the status asks nothing of it, since the file's
  // entry has changed in any case.
  saveServerState(server);
  server.sources.bumpSourceUpdateCounter(source->srcId, source.get());
}
