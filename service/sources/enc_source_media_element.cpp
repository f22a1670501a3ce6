/*
 * Keeps the list of files behind one medium and answers what the rest of the service asks of it:
 * whether the set is whole and ready, which file carries a channel, how long a file is. A file
 * enters through addFile, which lists it here and, unless the source made the call, registers it
 * there too. saveState and restoreState are a pair over the same keys; restoring sends each file
 * that opens through addFile and then fileDownloadedCallback. The file list is read and changed
 * under fileLock, which is recursive so that a method holding it can call others that take it.
 */
#include "service/sources/enc_source_media_element.h"

#include "service/core/channel_label_text.h"
#include "service/core/json_document.h"
#include "service/core/log_text.h"
#include "service/sources/enc_source.h"
#include "service/sources/media/channel_layout_detection.h"
#include "service/sources/model_text.h"
#include "service/tables/file_types.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cstdio>

namespace {

// 100,000 polls of 0.1 ms.
constexpr int kWorkerWaitUnits = 1000;

}  // namespace

enc_source_media_element::enc_source_media_element() = default;

// Cancelling comes first, while every member still exists, because a running job may be using
// them.
enc_source_media_element::~enc_source_media_element() {
  cancelJobAndWait();
  // The worker's own destructor stops it; a job that outlasted the wait
  // ends on its own thread.
}

void enc_source_media_element::cancelJobAndWait() { worker.cancelAndWait(kWorkerWaitUnits); }

// Judges the set by list entries alone and opens nothing on disk. Upload progress is left to
// allFilesReady, so a set can be complete here while a file is still arriving.
bool enc_source_media_element::hasCompleteFileSet() const {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  switch (fileType) {
    case fileTypeMonoWav: {
      // Only the number of files counts, not their channels. A stereo layout needs 2; a medium
      // without a layout still needs 1, because the lower bound of 1 keeps an empty list from
      // passing.
      const std::size_t needed = static_cast<std::size_t>(std::max<std::int32_t>(1, getLayoutNrChannels(layout)));
      return files.size() >= needed;
    }
    case fileTypeMultiWav:
      // A file of another type does not count, so a multichannel medium holding just a mono WAV
      // stays incomplete.
      return std::any_of(files.begin(), files.end(), [](const auto& file) { return file->type == fileTypeMultiWav; });
    case fileTypeDualMultiWav: {
      bool low = false;
      bool high = false;
      // Both roles have to turn up among files of the dual type. Two low files leave `high` false,
      // and so does a high file that is typed otherwise.
      for (const auto& file : files) {
        if (file->type != fileTypeDualMultiWav) continue;
        low = low || file->channel == dualLowFile;
        high = high || file->channel == dualHighFile;
      }
      return low && high;
    }
    // Other types have no set to fill, so they count as complete even without files.
    default:
      return true;
  }
}

bool enc_source_media_element::allFilesReady() const {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  return std::all_of(files.begin(), files.end(), [](const auto& file) { return file->isReady(); });
}

std::shared_ptr<enc_file> enc_source_media_element::findFileByChannel(std::int32_t channel) const {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  const auto found =
      std::find_if(files.begin(), files.end(), [channel](const auto& file) { return file->channel == channel; });
  return found == files.end() ? nullptr : *found;
}

// Changes just the role in each file's channel field; the order of the list stays as it is. The
// plain pointers collected here stay valid because the list holds the files and the lock is kept
// to the end.
void enc_source_media_element::swapDualFileRoles() {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  if (fileType != fileTypeDualMultiWav) return;
  std::vector<enc_file*> low;
  std::vector<enc_file*> high;
  for (const auto& file : files) {
    if (file->channel == dualLowFile)
      low.push_back(file.get());
    else if (file->channel == dualHighFile)
      high.push_back(file.get());
  }
  // With two low files, or two high and one low, there is no clear partner to swap with, so the
  // roles are left untouched.
  if (low.size() != 1 || high.size() != 1) return;
  low.front()->channel = dualHighFile;
  high.front()->channel = dualLowFile;
  // Whether the set fits its layout depends on which file carries which share.
  if (hasLayout(layout)) buildChannelMaps(layout);
}

void enc_source_media_element::getCustomChannelOrderNames(std::vector<std::string>& names) const {
  names.clear();
  for (const std::int32_t label : customChannelOrder) names.push_back(channelLabelText(label, false));
}

// Appends without clearing, so a caller can gather the files of several media in one list. The
// entries are shared with the medium, not copies of the files.
void enc_source_media_element::getFiles(std::vector<std::shared_ptr<enc_file>>& list) const {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  list.insert(list.end(), files.begin(), files.end());
}

// A null file also returns 0, so the result does not tell whether something was added.
int enc_source_media_element::addFile(std::shared_ptr<enc_file> file, bool resetLoudness) {
  if (!file) return 0;
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    // A loudness pass of an earlier file may be writing the figures.
    if (resetLoudness) changeLoudness([](io::swagger::server::model::LoudnessValues& values) { values.reset(); });
    files.push_back(file);
  }
  // The source stamps the entry with its id and owner while registering it.
  if (!resetLoudness && owner != nullptr) owner->addFile(file, -1);
  return 0;
}

// The outputs are zeroed before anything can fail, so a caller that gets -1 never sees old
// figures.
int enc_source_media_element::probeFile(const std::shared_ptr<enc_file>& file, std::int64_t& fileLength,
                                        std::int32_t& channels) {
  fileLength = 0;
  channels = 0;
  std::shared_ptr<enc_file> probed = file;
  // The lock covers only the search. The shared pointer keeps the chosen file alive while it is
  // probed without the lock.
  if (!probed) {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    const auto found = std::find_if(files.begin(), files.end(),
                                    [](const auto& entry) { return entry->status != enc_file::statusSkip; });
    if (found == files.end()) return -1;
    probed = *found;
  }
  // Leaves the processor open on success; closeAdmReader closes it when the caller is done.
  if (fileType == fileTypeAdm) {
    if (admProcessor.open(probed->path) != 0) return -1;
    fileLength = static_cast<std::int64_t>(admProcessor.getLength());
    channels = admProcessor.getChannelCountOf(-1);
    return 0;
  }
  if (fileType == fileTypeVpm) return 0;
  int count = 0;
  // The return value is 0 whatever this finds, so callers have to judge an unreadable file by its
  // channel count and length.
  detectChannelLayout(probed->path, count, fileLength, probed.get());
  channels = count;
  return 0;
}

void enc_source_media_element::closeAdmReader() {
  if (fileType == fileTypeAdm && admProcessor.isOpen()) admProcessor.close();
}

// Steps to the next frame when the position follows directly on the current one and seeks
// otherwise. The frame size is set before the range check, so it is applied even when the position
// is refused.
int enc_source_media_element::seekAdmFrame(int frameSize, std::int64_t position,
                                           Vimo::MixEngine::ADM::ADM_FrameProcessor& processor) {
  processor.setFrameSize(frameSize);
  // `length` is the medium's own length in samples, so the last valid position is length - 1.
  // After the close, the next valid position opens the file anew.
  if (position < 0 || position >= length) {
    processor.close();
    return -1;
  }
  if (!processor.isOpen()) {
    std::string path;
    {
      // Held just long enough to copy the path, so that opening the file does not block other
      // users of the list.
      std::lock_guard<std::recursive_mutex> guard(fileLock);
      if (!files.empty()) path = files.front()->path;
    }
    if (const int opened = processor.open(path); opened != 0) return opened;
    // Opening starts from the default frame size; the caller's frames hold.
    processor.setFrameSize(frameSize);
  }
  // Divides by the size the processor reports, not by the argument. With frames of 1024 samples,
  // position 5000 lies in frame 4: a processor at frame 3 steps on, one at any other frame, 4
  // included, seeks.
  const int size = processor.getFrameSize();
  const auto frame = static_cast<int>(position / size);
  if (frame == processor.frameIndex() + 1) {
    processor.nextFrame();
  } else {
    processor.seekFrame(frame);
  }
  return 0;
}

void enc_source_media_element::saveState(juce::DynamicObject& target) const {
  // Requests change the medium's fields under its file lock once it is listed.
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  target.setProperty(stateKey<"el_id">(), id);
  target.setProperty(stateKey<"el_name">(), jsonText(name));
  if (hasLayout(layout)) target.setProperty(stateKey<"media_layout">(), layoutNumber(layout));
  target.setProperty(stateKey<"media_audiofiletype">(), fileTypeNumber(fileType));
  // Only a finished measurement is written. A pass still running (2) or none at all (0) leaves the
  // key out.
  if (const auto values = loudnessCopy(); values.getLoudnessValid() == 1)
    target.setProperty(stateKey<"media_lds">(), jsonText(values.toJsonString()));
  target.setProperty(stateKey<"EditLock">(), editLock);
  // An embedded medium lives inside another medium's file: nothing of its own to save.
  if (fileType == fileTypeEmbedded) return;
  target.setProperty(stateKey<"src_mch_order_type">(), channelOrderNumber(channelOrderType));
  juce::Array<juce::var> order;
  for (const std::int32_t label : customChannelOrder) order.add(label);
  target.setProperty(stateKey<"src_cust_ch_ord">(), order);
  juce::Array<juce::var> fileObjects;
  for (const auto& file : files) {
    // The counted pointer holds the object while the file fills it; the var then takes its own
    // reference, which keeps it alive in the array.
    juce::DynamicObject::Ptr fileObject(new juce::DynamicObject());
    file->toJson(*fileObject);
    fileObjects.add(juce::var(fileObject.get()));
  }
  target.setProperty(stateKey<"files">(), fileObjects);
}

int enc_source_media_element::restoreState(const juce::var& object) {
  if (owner != nullptr) owner->cancelMediaJobs();
  // An id given before the call is kept, since the source may already list the medium under it.
  if (id < 0) id = readJsonInt(object, "el_id", 0);
  name = readJsonText(object, "el_name");
  layout = LayoutId{readJsonInt(object, "media_layout", -1)};
  fileType = file_type{readJsonInt(object, "media_audiofiletype", fileTypeNumber(fileTypeUnknown))};
  editLock = readJsonInt(object, "EditLock", 0);
  if (const std::string text = readJsonText(object, "media_lds"); !text.empty())
    restoreModelText(loudness, text, "loudness");
  channelOrderType = channel_order{readJsonInt(object, "src_mch_order_type", channelOrderNumber(channelOrderItu))};
  // Cleared first so that restoring into a used medium does not append a second order to the old
  // one.
  customChannelOrder.clear();
  if (const auto* order = object.getProperty("src_cust_ch_ord", juce::var()).getArray())
    for (const juce::var& label : *order) customChannelOrder.push_back(jsonInt(label));
  // The maps that route file channels to layout positions are derived from
  // the layout, its order and the custom order: a restored medium without
  // them reads every channel as silence. The intake below rebuilds them only
  // when the file's channel count calls for another layout; the beds and
  // programmes have their own restored layouts, so nothing is handed on.
  if (hasLayout(layout)) buildChannelMaps(layout);

  const auto* fileObjects = object.getProperty("files", juce::var()).getArray();
  // An object saved for an embedded medium has no files key, so it ends here too, with its other
  // fields already restored.
  if (fileObjects == nullptr || fileObjects->isEmpty()) {
    state = stateFilesMissing;
    return -1;
  }
  bool missing = false;
  for (const juce::var& fileObject : *fileObjects) {
    auto file = std::make_shared<enc_file>();
    file->fromJson(fileObject);
    const juce::File onDisk(juce::String::fromUTF8(file->path.c_str()));
    // A file that exists but cannot be opened for reading is treated like a missing one.
    const bool opens = file->path.size() > 0 && onDisk.existsAsFile() && juce::FileInputStream(onDisk).openedOk();
    // Listed before the intake runs, and listed even when it is missing, so that the medium still
    // knows which files belong to it.
    addFile(file, false);
    if (opens) {
      // The intake derives again what the state file does not carry (length, channels, ADM elements).
      fileDownloadedCallback(file, true);
      // Ends the restore at once: files later in the array are not added. A missing file, by
      // contrast, lets the loop go on, so each one is reported.
      if (multiChannelFile && state != stateAccepted) {
        std::printf("\nvse_server : Media El RestoreState fileDownloadedCallback MISMATCH");
        std::fflush(stdout);
        return -2;
      }
    } else {
      missing = true;
      std::printf("\nvse_server : Media Id %d  file not found : %s", id, logText(file->path, logPathBytes).c_str());
      std::fflush(stdout);
    }
    if (owner != nullptr) owner->noteFirstFileFolder(file->path);
  }
  // Set after the loop because the intake of the files that did open may have left another state.
  if (missing) {
    state = stateFilesMissing;
    return -1;
  }
  return 0;
}
