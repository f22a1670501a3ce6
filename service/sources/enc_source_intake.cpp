#include "service/core/log_text.h"
#include "service/core/pq_toc_reader.h"
#include "service/core/service_vocabulary.h"
#include "service/sources/adm/adm_lib_wrapper.h"
#include "service/sources/enc_source.h"
#include "service/sources/engines/v3denc_wrapper.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/sources/media/channel_layout_detection.h"
#include "service/sources/media/iso_dump_parser.h"
#include "service/sources/media/mp4box_runner.h"
#include "service/tables/file_types.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string_view>
#include <thread>

namespace {

constexpr const char* kUnreadableAudio = "audio file cannot be read (no channels or no samples)";
constexpr const char* kNoAudioFile = "not a WAV or FLAC file the service can read";

void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// The layout of a dual WAV set from its total channel count.
LayoutId dualSetLayout(std::int32_t total, std::int32_t lowChannels) {
  switch (total) {
    case 9:
      return layoutVimo9_0;
    case 10:
    case 11:
      return layoutVimo9_1;
    case 12:
      return lowChannels == 8 ? layoutVimo11_1Ext : layoutVimo11_1;
    case 13:
      return layoutVimo13_0Ext;
    case 14:
      return layoutVimo13_1Ext;
    default:
      return layoutVimo11_1Ext;
  }
}

// Whether a file is meant as audio: a WAV or FLAC name, or the first bytes
// of one. Such a file that cannot be read is a failed upload, never a
// table of contents or a video.
bool meantAsAudio(const std::string& path) {
  const auto dot = path.find_last_of('.');
  std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".wav" || extension == ".wave" || extension == ".flac" || extension == ".bwf" ||
      extension == ".rf64")
    return true;
  char magic[4] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(magic, 4)) return false;
  const std::string_view start(magic, 4);
  return start == "RIFF" || start == "RF64" || start == "BW64" || start == "fLaC";
}

// Why a file meant as audio gives none: the cause the file's bytes show,
// or the general reason.
std::string unreadableReason(const std::string& path) {
  const std::string cause = audioFileRefusal(path);
  return cause.empty() ? std::string(kUnreadableAudio) : "audio file cannot be read: " + cause;
}

// Whether a file was sent as WAV or FLAC audio: one that holds none is
// refused, never taken as a video.
bool declaredAudio(file_type type) {
  return type == fileTypeMonoWav || type == fileTypeMultiWav || type == fileTypeDualMultiWav || type == fileTypeFlac;
}

std::string typeName(file_type type) {
  const std::string name = fileTypeShortName(type);
  return name.empty() ? std::to_string(fileTypeNumber(type)) : name;
}

}  // namespace

void enc_source_media_element::markUnreadable(const enc_file& file, const std::string& reason) {
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    state = stateFailed;
    failureReason = reason;
  }
  // A client waiting for the medium's loudness would wait for a pass that never comes.
  changeLoudness([](auto& values) {
    if (values.getLoudnessValid() == 2) values.setLoudnessValid(0);
  });
  std::printf("\nvse_server : media %d : %s : %s", id, logText(reason).c_str(),
              logText(file.path, logPathBytes).c_str());
  std::fflush(stdout);
}

std::string enc_source_media_element::failureReasonCopy() const {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  return failureReason;
}

std::vector<std::string> enc_source_media_element::warningsCopy() const {
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  return warnings;
}

void enc_source_media_element::markMismatch(const std::string& reason) {
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    state = stateMismatch;
    failureReason = reason;
  }
  std::printf("\nvse_server : media %d does not fit : %s", id, logText(reason).c_str());
  std::fflush(stdout);
}

std::int32_t enc_source_media_element::getLayoutChannelCount() const {
  if (!hasLayout(layout)) return 1;
  return getLayoutNrChannels(layout);
}

int enc_source_media_element::postLoudnessPass() {
  if (fileType == fileTypeAdm)
    return worker.post([this](const std::atomic<std::int32_t>* cancel) { calcAdmMediaLoudness(cancel); });
  return worker.post([this](const std::atomic<std::int32_t>* cancel) { calcMediaLoudness(cancel); });
}

void enc_source::recalcMediaLoudness() {
  for (const auto& media : mediaElementsCopy()) {
    media->changeLoudness([](io::swagger::server::model::LoudnessValues& values) {
      values.reset();
      values.setLoudnessValid(2);
    });
    // A busy worker keeps its job: the running pass is not replaced.
    if (!media->worker.isBusy()) static_cast<void>(media->postLoudnessPass());
  }
}

void enc_source_media_element::fileDownloadedCallback(const std::shared_ptr<enc_file>& file, bool restoring) {
  if (!file) return;
  std::lock_guard<std::mutex> intake(intakeLock);
  std::printf("\nvse_server : media fileDownloadedCallback ftype %d", fileTypeNumber(file->type));
  std::fflush(stdout);

  stopPassForIntake();
  if (refusesWaveCutShort(*file)) return;
  // The type the file was sent as, before an unknown one is probed.
  const file_type sentType = file->type;
  if (file->type == fileTypeUnknown) probeUntypedFile(file);
  if (file->type == fileTypeAdm && !admLibWrapper::hasAdmChunks(file->path) && !takeWavAnnouncedAsAdm(file)) return;
  if (intakeOtherThanAudio(file, restoring)) return;

  audio_probe probe;
  if (!probeAudioFile(file, sentType, restoring, probe)) return;
  if (!placeAudioFile(file, probe)) return;
  completeAudioSet(claimFirstElement(restoring), restoring);
}

void enc_source_media_element::stopPassForIntake() {
  worker.cancelAndWait(0);
  for (int wait = 0; wait < 100 && worker.isBusy(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    say("\nvse_server : fileDownloadedCallback waiting 100ms for Lds to stop");
  }
  // A file that did not fit keeps its set refused (state 3), and the reason with it.
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  if (state != stateMismatch) failureReason.clear();
  warnings.clear();
}

bool enc_source_media_element::refusesWaveCutShort(const enc_file& file) {
  // A wave file cut short is refused before its type is probed: a 64-bit
  // one no reader takes once its sizes are past its end, and an ADM file
  // that lost its track table and text to the cut would pass as a plain WAV.
  if (file.type != fileTypeUnknown && file.type != fileTypeAdm && !declaredAudio(file.type)) return false;
  const std::string shortfall = audioFileShortfall(file.path, false);
  if (shortfall.empty()) return false;
  markUnreadable(file, shortfall);
  return true;
}

void enc_source_media_element::probeUntypedFile(const std::shared_ptr<enc_file>& file) {
  if (admLibWrapper::hasAdmChunks(file->path)) {
    std::lock_guard<std::mutex> fields(enc_file::fieldsLock());  // state saves read the record
    file->type = fileTypeAdm;
    file->layout = layoutVimo11_1Ext;
    file->channelOrderType = channelOrderItu;
    return;
  }
  int count = 0;
  std::int64_t probedLength = 0;
  speaker_mask_layout mask;
  detectChannelLayout(file->path, count, probedLength, file.get(), nullptr, nullptr, &mask);
  {
    std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
    file->type = count == 1 ? fileTypeMonoWav : fileTypeMultiWav;
  }
  // A file that names its speakers is laid out by its placement.
  if (count != 1 && mask.mask == 0) takeCountLayout(file->layout);
}

bool enc_source_media_element::takeWavAnnouncedAsAdm(const std::shared_ptr<enc_file>& file) {
  // An ordinary WAV announced as ADM is taken in as the WAV it is, by the
  // audio path: an intake that ended here accepted a medium without bed
  // element, programme group or loudness, which every session refused.
  int count = 0;
  std::int64_t probedLength = 0;
  speaker_mask_layout mask;
  detectChannelLayout(file->path, count, probedLength, file.get(), nullptr, nullptr, &mask);
  if (count <= 0 || probedLength <= 0) {
    markUnreadable(*file, unreadableReason(file->path));
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    fileType = count > 1 ? fileTypeMultiWav : fileTypeMonoWav;
    file->type = fileType;
  }
  if (count > 1 && mask.mask == 0) takeCountLayout(file->layout);
  return true;
}

bool enc_source_media_element::intakeOtherThanAudio(const std::shared_ptr<enc_file>& file, bool restoring) {
  const std::string shownPath = logText(file->path, logPathBytes);
  switch (file->type) {
    case fileTypeVpm:
      std::printf("\nvse_server : received VPM file : %s !! ", shownPath.c_str());
      std::fflush(stdout);
      return true;
    case fileTypeAdm:
      admIntake(file, restoring);
      return true;
    case fileTypeNonAudio:
      std::printf("\nvse_server : received NON audio file : %s !! ", shownPath.c_str());
      std::fflush(stdout);
      return true;
    case fileTypeToc: {
      std::printf("\nvse_server : received PQ TOC file : %s !! ", shownPath.c_str());
      std::fflush(stdout);
      io::swagger::server::model::PQ_TOC toc;
      readPqTocFile(file->path, toc);
      std::lock_guard<std::recursive_mutex> guard(fileLock);
      fileType = fileTypeToc;
      pqToc = toc;
      state = stateAccepted;
      return true;
    }
    case fileTypeVideo:
      videoIntake(file, restoring);
      return true;
    case fileTypeImage:
      std::printf("\nvse_server : received image file : %s !! ", shownPath.c_str());
      std::fflush(stdout);
      state = stateAccepted;
      return true;
    default:
      return false;
  }
}

bool enc_source_media_element::probeAudioFile(const std::shared_ptr<enc_file>& file, file_type sentType, bool restoring,
                                              audio_probe& probe) {
  // The probe runs without fileLock: requests reading the medium do not wait for it.
  int probed = 0;
  juce::StringArray keys;
  juce::StringArray values;
  detectChannelLayout(file->path, probed, probe.length, file.get(), &keys, &values, &probe.mask);
  if (file->type == fileTypeMultiWavHeader) return false;
  probe.channels = probed;
  const bool readable = probe.channels > 0 && probe.length > 0;
  if (!readable && meantAsAudio(file->path)) {
    markUnreadable(*file, unreadableReason(file->path));
    return false;
  }
  // A file sent as WAV or FLAC audio that the readers do not take (another
  // format) is refused with the reason; only a table of contents (".xml")
  // keeps the road below.
  if (!readable && declaredAudio(sentType) && !file->path.ends_with(".xml")) {
    const std::string cause = audioFileRefusal(file->path);
    markUnreadable(*file, cause.empty() ? std::string(kNoAudioFile) : std::string(kNoAudioFile) + ": " + cause);
    return false;
  }
  if (readable) {
    // A file is what it holds: one cut short, or a FLAC stream that does not
    // decode to its end, is refused with the reason, never taken shorter.
    // A FLAC stream measured whole before a restart is not decoded again.
    const bool decodeFlac = !restoring || loudnessCopy().getLoudnessValid() != 1;
    if (const std::string shortfall = audioFileShortfall(file->path, decodeFlac); !shortfall.empty()) {
      markUnreadable(*file, shortfall);
      return false;
    }
  }
  // Read, but not all of it as the file holds it: said beside the medium.
  std::vector<std::string> found;
  if (readable && (file->bitsPerSample > 24 || file->floatingPoint))
    if (std::string words = wordLengthWarning(wordLengthLosses(file->path)); !words.empty())
      found.push_back(std::move(words));
  if (readable)
    if (const int chunks = waveAudioChunkCount(file->path); chunks > 1)
      found.push_back("the file has " + std::to_string(chunks) + " audio chunks: only the first is read");
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  for (int i = 0; i < keys.size() && i < values.size(); ++i) fileMetadata.set(keys[i], values[i]);
  for (auto& warning : found) {
    std::printf("\nvse_server : media %d : %s", id, logText(warning).c_str());
    warnings.push_back(std::move(warning));
  }
  std::fflush(stdout);
  return true;
}

void enc_source_media_element::noteFileFolder(const enc_file& file) {
  if (owner != nullptr) owner->noteFirstFileFolder(file.path);
}

bool enc_source_media_element::placeAudioFile(const std::shared_ptr<enc_file>& file, const audio_probe& probe) {
  if (file->type == fileTypeDualMultiWav) return placeDualSetFile(file, probe);
  const std::int32_t n = probe.channels;
  if (length > 0 && nrChannels > 0) {
    // A further file of the set.
    if (fileType == fileTypeMonoWav) {
      if (n != 1) markMismatch("a file of a set of mono files has " + std::to_string(n) + " channels");
      noteFileFolder(*file);
    } else if (fileType == fileTypeMultiWav) {
      if (n != nrChannels) {
        std::printf("\nvse_server : Source file multi-wav NR channels changed : %d  ->  %d", nrChannels, n);
        std::fflush(stdout);
        nrChannels = n;
      }
      noteFileFolder(*file);
    }
    return true;
  }
  if (n > 1) {
    {
      std::lock_guard<std::recursive_mutex> guard(fileLock);
      // A FLAC medium is one file of all its channels, as a multichannel WAV is.
      if (fileType != fileTypeMultiWav && fileType != fileTypeFlac)
        markMismatch("the file has " + std::to_string(n) + " channels; a medium of type \"" + typeName(fileType) +
                     "\" takes " + (fileType == fileTypeMonoWav ? "files of one channel" : "no such file"));
      nrChannels = n;
      multiChannelFile = true;
      length = probe.length;
      sampleRate = file->sampleRate;
    }
    if (n != getLayoutChannelCount()) {
      if (isMultichannelLayout(layout)) {  // a layout other than mono was set
        markMismatch("the file has " + std::to_string(n) + " channels; the medium's " + describeLayout(layout) +
                     " has " + std::to_string(getLayoutChannelCount()));
        return false;
      }
      // A file that names its speakers plays on them, or is refused when
      // the service cannot place them: never laid out by its count alone.
      if (probe.mask.mask == 0) {
        takeCountLayout(defaultLayoutForChannelCount(n));
      } else if (!probe.mask.refusal.empty()) {
        markMismatch(probe.mask.refusal);
        return false;
      } else {
        takeMaskLayout(probe.mask);
      }
    }
    noteFileFolder(*file);
    return true;
  }
  if (n == 1) {
    {
      std::lock_guard<std::recursive_mutex> guard(fileLock);
      nrChannels = 1;
      multiChannelFile = false;
      if (fileType != fileTypeMonoWav)
        markMismatch("the file has one channel; a medium of type \"" + typeName(fileType) +
                     "\" takes a file of several channels");
      length = probe.length;
      sampleRate = file->sampleRate;
    }
    noteFileFolder(*file);
    return true;
  }
  takeUnreadableAsTocOrVideo(file);
  return false;
}

void enc_source_media_element::takeMaskLayout(const speaker_mask_layout& mask) {
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    // SMPTE, Pro Tools or a custom order the client gave is its own claim.
    if (channelOrderType == channelOrderUnknown || channelOrderType == channelOrderItu) {
      channelOrderType = mask.ituOrder ? channelOrderItu : channelOrderCustom;
      if (!mask.ituOrder) customChannelOrder = mask.order;
    }
  }
  std::printf("\nvse_server : media %d laid out by its speaker mask 0x%X : layout %d", id, mask.mask,
              layoutNumber(mask.layout));
  std::fflush(stdout);
  setLayout(mask.layout);
}

bool enc_source_media_element::placeDualSetFile(const std::shared_ptr<enc_file>& file, const audio_probe& probe) {
  const std::int32_t n = probe.channels;
  if (n == 1) {
    markMismatch("a file of one channel cannot be part of a dual set");
    return false;
  }
  if (nrChannels <= 0) {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    nrChannels = n;
    multiChannelFile = true;
    length = probe.length;
    sampleRate = file->sampleRate;
    state = stateAccepted;
    return true;
  }
  if (probe.length != length || file->sampleRate != sampleRate) {
    markMismatch("the files of a dual set differ in length or sample rate");
    return false;
  }
  std::int32_t total = 0;
  int lows = 0;
  int highs = 0;
  std::shared_ptr<enc_file> lowFile;
  std::shared_ptr<enc_file> highFile;
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    for (const auto& entry : files) {
      total += entry->nrChannels;
      if (entry->channel == dualLowFile) {
        ++lows;
        lowFile = entry;
      } else if (entry->channel == dualHighFile) {
        ++highs;
        highFile = entry;
      }
    }
    nrChannels = total;
  }
  if (lows > 1 || highs > 1) {
    markMismatch("a dual set has more than one low or more than one high file");
    return false;
  }
  std::int32_t lowChannels = lowFile ? lowFile->nrChannels : 0;
  if (total != getLayoutChannelCount() || !isMultichannelLayout(layout)) {  // no layout yet, or mono
    if (lowFile && highFile && lowFile->nrChannels < highFile->nrChannels) {
      // The wider file is the low file.
      std::lock_guard<std::recursive_mutex> guard(fileLock);
      lowFile->channel = dualHighFile;
      highFile->channel = dualLowFile;
      lowChannels = highFile->nrChannels;
    }
    setLayout(dualSetLayout(total, lowChannels));
  }
  if (lows == 1 && highs == 1 && total != getLayoutChannelCount()) {
    markMismatch("the dual set's " + std::to_string(total) + " channels do not fit its " + describeLayout(layout) +
                 " of " + std::to_string(getLayoutChannelCount()));
    return false;
  }
  // A set laid out before its files came must give each file its share
  // of the layout, as a layout set after them must.
  if (lows == 1 && highs == 1 && lowChannels != dualLowFileShare(total, layout)) {
    markMismatch("the low file has " + std::to_string(lowChannels) + " channels; " + describeLayout(layout) +
                 " takes " + std::to_string(dualLowFileShare(total, layout)) + " in its low file");
    return false;
  }
  noteFileFolder(*file);
  state = stateAccepted;
  return true;
}

void enc_source_media_element::takeUnreadableAsTocOrVideo(const std::shared_ptr<enc_file>& file) {
  // Nothing readable: a table of contents or a video.
  const auto dot = file->path.find_last_of('.');
  const std::string extension = dot == std::string::npos ? std::string() : file->path.substr(dot);
  if (extension == ".xml") {
    std::printf("\nvse_server : audio file has zero channels or zero nr_smpls : %s  -> Master TOC file  !! ",
                logText(file->path, logPathBytes).c_str());
    std::fflush(stdout);
    io::swagger::server::model::PQ_TOC toc;
    readPqTocFile(file->path, toc);
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
    fileType = fileTypeToc;
    file->type = fileTypeToc;
    pqToc = toc;
  } else {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
    fileType = fileTypeVideo;
    file->type = fileTypeVideo;
  }
  state = stateAccepted;
}

std::shared_ptr<enc_source_element> enc_source_media_element::claimFirstElement(bool restoring) {
  if (restoring || owner == nullptr || owner->getMediaIds().size() != 1) return nullptr;
  const std::set<std::int32_t> elementIds = owner->getElementIds();
  if (elementIds.size() == 1) {
    const auto element = owner->getElement(*elementIds.begin());
    if (!element || element->mediaId >= 0) return nullptr;
    element->setMediaId(id);
    std::lock_guard<std::mutex> fields(owner->elementLock);
    element->name = name;
    element->type = enc_source_element::typeBed;
    return element;
  }
  if (!elementIds.empty()) return nullptr;
  const auto element = owner->getElement(owner->createElement());
  if (!element) return nullptr;
  element->setMediaId(id);
  {
    // Listed already: state saves read its fields under the element lock.
    std::lock_guard<std::mutex> fields(owner->elementLock);
    element->name = name;
    element->type = enc_source_element::typeBed;
  }
  bool firstProgrammeEmpty = false;
  {
    std::lock_guard<std::mutex> guard(owner->programLock);
    firstProgrammeEmpty = !owner->programs.empty() && owner->programs.front().getGroups().empty();
  }
  if (firstProgrammeEmpty) {
    owner->addGroupToFirstProgram(element->id, false);
    owner->setProgramLayout(layout);
  }
  if (owner->name.empty()) owner->setName(name);
  return element;
}

void enc_source_media_element::completeAudioSet(const std::shared_ptr<enc_source_element>& element, bool restoring) {
  // Readiness: a whole set whose files are all there.
  if (!hasCompleteFileSet() || !allFilesReady()) return;
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    std::int64_t shortest = std::numeric_limits<std::int32_t>::max();
    for (const auto& entry : files)
      if (entry->length > 0 && entry->length < shortest) shortest = entry->length;
    if (length > shortest) {
      std::printf("\nvse_server : fileDownloadedCallback  mMediaTotalSmpls %lld  set to min %lld",
                  static_cast<long long>(length), static_cast<long long>(shortest));
      std::fflush(stdout);
      length = shortest;
    }
  }
  if (state != stateMismatch) state = stateAccepted;
  const std::int32_t found = layout == layoutSurround5_1 || layout == layoutSurround7_1 ? scanEarlierCodec(element) : 0;
  startLoudness(restoring, found);
}

std::int32_t enc_source_media_element::scanEarlierCodec(const std::shared_ptr<enc_source_element>& element) {
  constexpr int kScanBlock = 32;
  constexpr int kScanBlocks = 15000;
  v3dencWrapper detector;
  if (detector.status() != 0) {
    codecScan.detected = 0;
    if (owner != nullptr) owner->detectedLayout = layoutUnset;
    return 0;
  }
  detector.setFrameSize(kScanBlock);
  detector.setSampleRate(sampleRate);
  bool reported = false;
  std::int32_t foundMask = 0;
  std::array<float, 3> gains{0.0f, 0.0f, 0.0f};
  const int channels = std::max(1, getLayoutChannelCount());
  if (detector.formatDetector().openFormatDetector() == 0) {
    // The detector takes 32-sample blocks; the file is read a run of blocks
    // at a time where the run lies within the medium, and block by block
    // where it does not (the medium's last run) or a run's read fails: there
    // the scan ends at the first block that cannot be read, as a read per
    // block would.
    constexpr int kScanRun = 32;
    std::vector<std::vector<std::int32_t>> buffers(static_cast<std::size_t>(channels),
                                                   std::vector<std::int32_t>(kScanBlock * kScanRun));
    std::vector<std::int32_t*> words(buffers.size());
    std::vector<const std::int32_t*> blocks(buffers.size());
    file_reader_cache readers;
    const auto read = [&](int first, int count, int at) {
      for (std::size_t c = 0; c < buffers.size(); ++c) {
        words[c] = buffers[c].data() + at * kScanBlock;
        std::fill_n(words[c], count * kScanBlock, 0);
      }
      return readFileSamples(count * kScanBlock, static_cast<std::int64_t>(kScanBlock) * first, words.data(), readers,
                             channels, false);
    };
    int readable = 0;  // blocks of the current run that were read
    for (int k = 0; k < kScanBlocks; ++k) {
      const int inRun = k % kScanRun;
      if (inRun == 0) {
        const int run = std::min(kScanRun, kScanBlocks - k);
        const bool within = static_cast<std::int64_t>(kScanBlock) * (k + run) <= length;
        readable = within && read(k, run, 0) == 0 ? run : 0;
      }
      if (inRun >= readable) {
        // Block by block from here to the run's end.
        if (read(k, 1, inRun) != 0) break;
        readable = inRun + 1;
      }
      for (std::size_t c = 0; c < buffers.size(); ++c) {
        std::int32_t* block = buffers[c].data() + inRun * kScanBlock;
        for (int i = 0; i < kScanBlock; ++i) block[i] >>= 8;  // 32-bit to 24-bit
        blocks[c] = block;
      }
      reported = detector.formatDetector().detectFormat(blocks, layout);
      foundMask |= detector.formatDetector().detectedFlags();
      for (std::size_t g = 0; g < gains.size(); ++g)
        if (detector.formatDetector().detectedGains()[g] != 0.0f)
          gains[g] = detector.formatDetector().detectedGains()[g];
      if (reported) {
        codecScan.encodedLayout = detector.formatDetector().detectedLayout();
        codecScan.encodedNrChannels = detector.formatDetector().detectedChannels();
        const bool top = findLayoutChannel(codecScan.encodedLayout, channelNumber(channelT)) != nullptr;
        if (foundMask >= (top ? 7 : 3)) break;
      }
    }
  }
  if (foundMask == 7 && element) {
    element->bedSettings.setDmixGainL(gains[0]);
    element->bedSettings.setDmixGainH(gains[1]);
    element->bedSettings.setDmixGainT(gains[2]);
    std::printf("\nvse_server dmix coefs found : %.1f  %.1f  %.1f", gains[0], gains[1], gains[2]);
    std::fflush(stdout);
  }
  codecScan.format = detector.formatDetector().detectedStatus();
  codecScan.detected = reported ? 1 : 0;
  if (owner == nullptr) return foundMask;
  if (reported) {
    // The channel order stays the one the carrier was read and found in: the
    // detector does not report the carrier's order, and naming a 7.1 carrier
    // SMPTE made the next rebuild of the maps read its side and back pairs
    // swapped, so that the carried bed no longer decoded.
    owner->detectedLayout = codecScan.encodedLayout;
    if (const auto bed = owner->findElementByMediaId(id)) bed->setBedLayout(codecScan.encodedLayout);
    owner->setProgramLayout(codecScan.encodedLayout);
  } else {
    owner->detectedLayout = layoutUnset;
  }
  return foundMask;
}

void enc_source_media_element::startLoudness(bool restoring, std::int32_t foundMask) {
  bool reuse = false;
  if (owner != nullptr && restoring) {
    std::lock_guard<std::mutex> guard(owner->programLock);
    reuse = !owner->programs.empty() && owner->programs.front().getLoudness().getLoudnessValid() == 2;
  }
  // Earlier-codec material whose downmix gains were not all found is scanned by the pass.
  bool scan = codecScan.detected != 0 && foundMask != 7;
  if (owner != nullptr && owner->optionCallback) scan = scan && owner->optionCallback(owner->usrId, 2) != 0;
  if (owner != nullptr && owner->optionCallback && owner->optionCallback(owner->usrId, 0) == 0 && !reuse && !scan)
    return;
  // Requests and state saves read the values meanwhile: changed under their lock.
  if (!restoring) {
    changeLoudness([](auto& values) { values.setLoudnessValid(2); });
    static_cast<void>(postLoudnessPass());
    return;
  }
  const std::int32_t valid = loudnessCopy().getLoudnessValid();
  if (valid == 0) {
    changeLoudness([](auto& values) { values.setLoudnessValid(2); });
    static_cast<void>(postLoudnessPass());
  } else if (valid == 2) {
    changeLoudness([](auto& values) {
      values.reset();
      values.setLoudnessValid(2);
    });
    static_cast<void>(postLoudnessPass());
  }
}

void enc_source_media_element::videoIntake(const std::shared_ptr<enc_file>& file, bool restoring) {
  std::printf("\nvse_server : received video file : %s !! ", logText(file->path, logPathBytes).c_str());
  std::fflush(stdout);
  state = stateAccepted;
  // The tool runs without fileLock: readers of the medium never wait for it.
  const std::string dump =
      runMp4Box(owner != nullptr ? owner->mp4boxPath : std::string("MP4Box"), {"-std", "-diso", file->path});
  if (dump.empty()) return;
  video_info info = video;
  parseIsoDump(dump, info);
  const float rate = owner != nullptr ? owner->sampleRate : 48000.0f;
  const auto videoLength = static_cast<std::int64_t>(static_cast<std::uint64_t>(rate * info.durationSec + 0.5));
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    video = info;
    length = videoLength;
  }
  if (owner == nullptr) return;
  owner->video = info;
  if (restoring) return;
  const std::int64_t longest = owner->getLongestMedia();
  if (longest > 0 && std::llabs(longest - videoLength) > 1) {
    state = stateVideoLengthDiffers;
    std::printf("\nvse_server : video and audio have diff length :  %lld <-> %lld", static_cast<long long>(videoLength),
                static_cast<long long>(longest));
    std::fflush(stdout);
  }
}

// ---- programme membership ----

int enc_source::addGroupToFirstProgram(std::int32_t groupId, bool silent) {
  bool added = false;
  {
    std::lock_guard<std::mutex> guard(programLock);
    if (programs.empty()) return -1;
    auto& groups = programs.front().getGroups();
    const bool present =
        std::any_of(groups.begin(), groups.end(), [groupId](const auto& g) { return g.getGroupId() == groupId; });
    if (!present) {
      io::swagger::server::model::Program_group_info entry;
      entry.setGroupId(groupId);
      entry.setGain(0.0);
      groups.push_back(entry);
      added = true;
    }
  }
  if (added && !silent) notify(sourceProgramsChanged, -1, -1);
  return 0;
}

void enc_source::removeElementsOfMedia(std::int32_t mediaId) {
  std::vector<std::int32_t> ids;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    for (const auto& [id, element] : elements)
      if (element->mediaId == mediaId) ids.push_back(id);
  }
  for (const std::int32_t id : ids) removeElement(id);
}

void enc_source::removeGroupsOfMedia(std::int32_t mediaId) {
  std::vector<std::int32_t> ids;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    for (const auto& [id, group] : groups)
      if (group->mediaId == mediaId) ids.push_back(id);
  }
  for (const std::int32_t id : ids) removeGroup(id);
}

void enc_source::applyProgramGroupEdit(std::int32_t programId, const io::swagger::server::model::Group_edit& edit) {
  int changes = 0;
  {
    std::lock_guard<std::mutex> guard(programLock);
    auto* program = getProgram(programId);
    if (program == nullptr) return;
    auto& groups = program->getGroups();
    const auto find = [&groups](std::int32_t id) {
      return std::find_if(groups.begin(), groups.end(), [id](const auto& g) { return g.getGroupId() == id; });
    };
    for (const std::int32_t id : edit.getAdd()) {
      if (find(id) != groups.end()) continue;
      io::swagger::server::model::Program_group_info entry;
      entry.setGroupId(id);
      entry.setGain(0.0);
      groups.push_back(entry);
      ++changes;
    }
    for (const std::int32_t id : edit.getRemove()) {
      if (const auto found = find(id); found != groups.end()) groups.erase(found);
      ++changes;
    }
    for (const auto& prop : edit.getProps()) {
      const auto found = find(prop.getGroupId());
      if (found == groups.end()) continue;
      const double gain = static_cast<float>(prop.getGain());
      if (std::abs(found->getGain() - gain) > static_cast<double>(0.1f)) ++changes;
      found->setGain(gain);
    }
  }
  if (changes > 0) notify(sourceProgramsChanged, -1, -1);
}
