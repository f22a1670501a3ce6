/*
 * Links an element to a medium of its source, keeps its editable settings, plays it alone for the
 * preview and writes it to and from the state file. The medium is looked up by id through the
 * owner on each use. Setters change fields under the owner's element lock and notify after
 * releasing it. Playback works on a copy of the medium's facts taken at the start; two atomic
 * flags, playing_ and audioBusy_, keep the audio thread out while that copy is replaced.
 */
#include "service/sources/enc_source_element.h"

#include "service/core/json_document.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_media_element.h"
#include "service/sources/media/stereo_downmix.h"
#include "service/sources/model_text.h"
#include "service/tables/file_types.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <thread>

enc_source_element::enc_source_element(std::int32_t elementId, enc_source* ownerSource)
    : owner(ownerSource), id(elementId) {
  transport.setSource(this);
}

// Members declared after the transport are destroyed before it, so it must let go of this element
// while the element is still whole.
enc_source_element::~enc_source_element() { transport.setSource(nullptr); }

std::shared_ptr<enc_source_media_element> enc_source_element::linkedMedia() const {
  return owner == nullptr ? nullptr : owner->getMediaElement(mediaId);
}

void enc_source_element::notifyChanged() {
  if (owner != nullptr) owner->notify(sourceChanged, id, -1);
}

// Without an owner the returned lock holds no mutex. The mutex is not recursive, so code that
// already holds it must call fieldsLocked or applyBedLayout, not the methods that lock for
// themselves.
std::unique_lock<std::mutex> enc_source_element::lockFields() const {
  return owner == nullptr ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(owner->elementLock);
}

// Unlinking keeps the bed layout and sample rate and sends no notification. Without an owner the
// lookup gives null and the call returns -1, so the later uses of owner are reached only when
// there is one.
int enc_source_element::setMediaId(std::int32_t newMediaId) {
  if (newMediaId < 0) {
    const auto guard = lockFields();
    mediaId = newMediaId;
    return 0;
  }
  // The medium is looked up before the element lock: the media lock comes first.
  const auto media = owner == nullptr ? nullptr : owner->getMediaElement(newMediaId);
  if (!media) return -1;
  {
    const auto guard = lockFields();
    mediaId = newMediaId;
    // The medium's layout is a default: it is adopted only while the element has none, so linking
    // another medium later does not replace a layout already set.
    if (!hasLayout(bedLayout) && isCatalogueLayoutId(media->layout)) applyBedLayout(media->layout);
    sampleRate = media->sampleRate;
  }
  owner->sampleRate = media->sampleRate;
  notifyChanged();
  return 0;
}

std::int32_t enc_source_element::getMediaState() const {
  const auto media = linkedMedia();
  return media ? media->state.load() : enc_source_media_element::stateNoMedia;
}

file_type enc_source_element::getMediaType() const {
  const auto media = linkedMedia();
  return media ? media->fileType : fileTypeMonoWav;
}

std::int32_t enc_source_element::getMediaNrChannels() const {
  const auto media = linkedMedia();
  return media ? media->nrChannels : 0;
}

std::int64_t enc_source_element::getMediaLength() const {
  const auto media = linkedMedia();
  return media ? media->length : 0;
}

std::int32_t enc_source_element::getNrChannels() const { return getLayoutNrChannels(bedLayout); }

// Builds both directions of the channel map; the caller holds the element lock when there is an
// owner. A channel whose index lies outside the layout's count stays in labelIndex but is left out
// of layoutLabels, where unfilled places are 0.
void enc_source_element::applyBedLayout(LayoutId layoutId) {
  labelIndex.clear();
  bedLayout = layoutId;
  layoutLabels.assign(static_cast<std::size_t>(getLayoutNrChannels(layoutId)), 0);
  for (const ChannelInfo& channel : getLayoutChannelTable(layoutId)) {
    labelIndex[channel.channelId] = channel.index;
    if (channel.index >= 0 && static_cast<std::size_t>(channel.index) < layoutLabels.size())
      layoutLabels[static_cast<std::size_t>(channel.index)] = channel.channelId;
  }
}

void enc_source_element::setBedLayout(LayoutId layoutId) {
  if (!isCatalogueLayoutId(layoutId)) return;
  {
    const auto guard = lockFields();
    applyBedLayout(layoutId);
  }
  notifyChanged();
}

void enc_source_element::setBedSettings(const io::swagger::server::model::BedSettings& settings) {
  {
    const auto guard = lockFields();
    bedSettings = settings;
  }
  notifyChanged();
}

void enc_source_element::setObjectInfo(const io::swagger::server::model::Object_info& info) {
  {
    const auto guard = lockFields();
    // Read first, because the assignment below overwrites the whole record. The edit count goes on
    // from the incoming one: settings that arrive with 3 are stored with 4, whatever the element
    // held before.
    const std::int32_t isStatic = objectSettings.getObjectIsStatic();
    objectSettings = info;
    objectSettings.setObjectIsStatic(isStatic);
    objectSettings.setSetByUser(info.getSetByUser() + 1);
  }
  notifyChanged();
}

void enc_source_element::resetObjectInfo() {
  const auto guard = lockFields();
  objectSettings = defaultObjectSettings;
  objectSettings.setSetByUser(0);
}

element_fields enc_source_element::fields() const {
  const auto guard = lockFields();
  return fieldsLocked();
}

element_fields enc_source_element::fieldsLocked() const {
  element_fields copy;
  copy.id = id;
  copy.name = name;
  copy.type = type;
  copy.enabled = enabled;
  copy.priority = priority;
  copy.bedLayout = bedLayout;
  copy.mediaId = mediaId;
  copy.groupId = groupId;
  copy.containerMediaType = containerMediaType;
  copy.objectSettings = objectSettings;
  copy.bedSettings = bedSettings;
  copy.groupElements = groupElements;
  copy.selectedSwGroupElement = selectedSwGroupElement;
  return copy;
}

// Values borrowed from the medium are stored in the element as well. Once they are valid the
// medium is not asked again; while they are invalid each call asks anew.
io::swagger::server::model::LoudnessValues enc_source_element::getLoudnessValues() {
  io::swagger::server::model::LoudnessValues values = loudnessCopy();
  if (values.getLoudnessValid() != 1) {
    // Each object of an ADM medium is measured on its own; any other
    // element sounds like its medium.
    if (const auto media = linkedMedia(); media && media->fileType != fileTypeAdm) {
      values = media->loudnessCopy();
      setLoudness(values);
    }
  }
  return values;
}

lds_meter* enc_source_element::getLoudnessMeter() {
  std::mutex* lock = nullptr;
  return loudnessMeterAndLock(lock);
}

// Sets `lock` only when it returns a meter. Ids below 1 count as no medium, so 0 gives null just
// as -1 does.
lds_meter* enc_source_element::loudnessMeterAndLock(std::mutex*& lock) {
  if (mediaId < 1) return nullptr;
  const auto media = linkedMedia();
  if (!media) return nullptr;
  if (media->fileType == fileTypeAdm) {
    lock = &loudnessMeterLock;
    return &loudnessMeter;
  }
  // The medium lives as long as its source, which owns this element too.
  lock = &media->loudnessMeterLock;
  return &media->loudnessMeter;
}

// An id the source no longer knows is not ready, unlike an element without a medium. The file lock
// is taken only for the last check, in which a medium without files passes whatever its state.
bool enc_source_element::isMediaReady() const {
  if (mediaId < 1) return true;
  const auto media = linkedMedia();
  if (!media || !media->hasCompleteFileSet() || !media->allFilesReady()) return false;
  std::lock_guard<std::recursive_mutex> guard(media->fileLock);
  return media->files.empty() || media->state != enc_source_media_element::stateFilesMissing;
}

namespace {

constexpr std::size_t kPlayBlock = 4096;  // samples one read of the element's playback takes at most

}  // namespace

// The order closes the race with getNextAudioBlock, which sets audioBusy_ before it reads
// playing_. Here playing_ is cleared before audioBusy_ is read, so either the audio thread sees
// the stop or this loop sees it inside and waits. Calling this from within the audio callback
// would wait forever.
void enc_source_element::haltAudio_() {
  playing_.store(false);
  while (audioBusy_.load()) std::this_thread::yield();
}

void enc_source_element::startPlayer() {
  const auto media = linkedMedia();
  if (!media) return;
  // The audio thread must be out before the buffers, pointers and readers it uses are replaced
  // below.
  haltAudio_();
  {
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    playLayout_ = media->layout;
    playLength_ = media->length;
    playAdm_ = media->fileType == fileTypeAdm;
  }
  playChannels_ = !hasLayout(playLayout_) ? 1 : std::max(getLayoutNrChannels(playLayout_), 1);
  {
    const auto guard = lockFields();
    playObject_ = channelIndex;
  }
  playMedia_ = media;
  playBuffers_.assign(static_cast<std::size_t>(playChannels_), std::vector<float>(kPlayBlock, 0.0f));
  playPointers_.clear();
  for (auto& buffer : playBuffers_) playPointers_.push_back(buffer.data());
  playReaders_.clear();
  playProcessor_.close();

  playerInfo.setSourceID(owner->srcId);
  playerInfo.setElementID(id);
  playerInfo.setOutLayout(layoutStereo);
  playerInfo.setIsPlaying(1);
  // For example 480000 samples at 48000 Hz give 10 seconds; a medium without a rate gets 0 instead
  // of a division by zero.
  playerInfo.setTotal_time(
      media->sampleRate > 0.0f ? static_cast<double>(media->length) / static_cast<double>(media->sampleRate) : 0.0);
  // Set last, once all that the audio thread reads is in place.
  playing_.store(true);
  transport.start();
}

// Works only while playing. Half of a 10-second medium at 48000 Hz is 5 seconds, so reading goes
// on from sample 240000.
void enc_source_element::setPlayPosition(float fraction) {
  if (playerInfo.getIsPlaying() == 0) return;
  const double seconds = static_cast<double>(fraction) * playerInfo.getTotal_time();
  readPosition.store(static_cast<std::int64_t>(seconds * static_cast<double>(sampleRate)));
  // The transport moves only once it knows its rate.
  transport.setPosition(seconds);
}

void enc_source_element::releasePlayer() {
  transport.stop();
  transport.setNextReadPosition(0);
  // The readers and the processor may be closed only after the audio thread has left them.
  haltAudio_();
  playerInfo.setIsPlaying(0);
  readPosition.store(0);
  playReaders_.clear();
  playProcessor_.close();
}

// Each prepare rewinds to the first sample, so a position set before it is lost.
void enc_source_element::prepareToPlay(int, double) {
  readPosition.store(0);
  channelPositions.clear();
}

void enc_source_element::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  const audio_busy_scope inside(audioBusy_);

  juce::AudioBuffer<float>* buffer = info.buffer;
  if (buffer == nullptr || info.numSamples <= 0) return;
  // Without a medium, before the start and after the end: silence.
  if (!playing_.load() || !playMedia_) return info.clearActiveBufferRegion();
  const std::int64_t position = readPosition.load();
  // Samples this block can still take: with 1000 in the medium, position 900 and a block of 512, n
  // is 100 and the remaining 412 are cleared below.
  const int n = static_cast<int>(std::min<std::int64_t>(playLength_ - position, info.numSamples));
  if (n <= 0) {
    // The end: the play state ends here; the transport stops with the release.
    readPosition.store(0);
    playing_.store(false);
    playerInfo.setIsPlaying(0);
    return info.clearActiveBufferRegion();
  }
  const int devices = buffer->getNumChannels();
  float* left = buffer->getWritePointer(0, info.startSample);
  float* right = devices > 1 ? buffer->getWritePointer(1, info.startSample) : left;
  for (int done = 0; done < n;) {
    // Device blocks longer than the buffers are read in pieces: 10000 samples go as 4096, 4096 and
    // 1808.
    const int piece = std::min(n - done, static_cast<int>(kPlayBlock));
    const std::int64_t at = position + done;
    int result = 0;
    if (playAdm_) {
      // An ADM read takes the processor's current frame, so the seek has to come first and a
      // failed seek skips the read.
      result = playMedia_->seekAdmFrame(piece, at, playProcessor_);
      if (result == 0) result = playMedia_->readSamples(playObject_, piece, playPointers_, playProcessor_);
    } else {
      result = playMedia_->readFileSamples(piece, at, reinterpret_cast<std::int32_t* const*>(playPointers_.data()),
                                           playReaders_, playChannels_, true);
    }
    // A failed read becomes silence for this piece, and playback goes on with the next instead of
    // sounding old buffer contents.
    if (result != 0) {
      for (auto* channel : playPointers_) std::fill_n(channel, piece, 0.0f);
    }
    downmixToStereo(playLayout_, playPointers_.data(), left + done, right == left ? left + done : right + done, piece,
                    playChannels_);
    done += piece;
  }
  // The rest of the block and every other device channel stay silent.
  if (n < info.numSamples) {
    for (int c = 0; c < std::min(devices, 2); ++c) buffer->clear(c, info.startSample + n, info.numSamples - n);
  }
  for (int c = 2; c < devices; ++c) buffer->clear(c, info.startSample, info.numSamples);
  readPosition.store(position + n);
  if (playLength_ > 0)
    playerInfo.setCurrentPostion(static_cast<double>(position + n) / static_cast<double>(playLength_));
}

void enc_source_element::releaseResources() {}

// The transport's position requests are ignored: the element keeps its own
// read position in the medium's samples.
void enc_source_element::setNextReadPosition(juce::int64) {}

// With position and length both 0 the transport does not detect an end by itself;
// getNextAudioBlock finds it from playLength_.
juce::int64 enc_source_element::getNextReadPosition() const { return 0; }

juce::int64 enc_source_element::getTotalLength() const { return 0; }

bool enc_source_element::isLooping() const { return false; }

void enc_source_element::saveState(juce::DynamicObject& target) const {
  target.setProperty(stateKey<"el_id">(), id);
  target.setProperty(stateKey<"el_name">(), jsonText(name));
  target.setProperty(stateKey<"el_enabled">(), enabled);
  target.setProperty(stateKey<"media_id">(), mediaId);
  target.setProperty(stateKey<"el_type">(), elementTypeNumber(type));
  target.setProperty(stateKey<"priority">(), priority);
  if (type == typeSwitchGroup) target.setProperty(stateKey<"SelectedSwGroupElement">(), selectedSwGroupElement);
  if (hasLayout(bedLayout)) target.setProperty(stateKey<"el_bed_layout">(), layoutNumber(bedLayout));
  if (type == typeBed) target.setProperty(stateKey<"bed_pars">(), jsonText(bedSettings.toJsonString()));
  if (type == typeObject) target.setProperty(stateKey<"obj_pars">(), jsonText(objectSettings.toJsonString()));
  // Members and the group id exclude each other. An empty group therefore takes the second branch,
  // like a bed or object.
  if (!groupElements.empty()) {
    juce::Array<juce::var> members;
    for (const std::int32_t member : groupElements) members.add(member);
    target.setProperty(stateKey<"grp_elements">(), members);
  } else {
    target.setProperty(stateKey<"grp_id">(), groupId);
    if (const auto values = loudnessCopy(); values.getLoudnessValid() == 1)
      target.setProperty(stateKey<"Loudness">(), jsonText(values.toJsonString()));
  }
}

int enc_source_element::restoreState(const juce::var& object) {
  id = readJsonInt(object, "el_id", id);
  name = readJsonText(object, "el_name");
  type = element_type{readJsonInt(object, "el_type", elementTypeNumber(typeBed))};
  selectedSwGroupElement = readJsonInt(object, "SelectedSwGroupElement", 0);
  // Read before the medium is linked, so that a saved layout wins; only when the key is absent,
  // giving -1, can setMediaId adopt the medium's layout.
  bedLayout = LayoutId{readJsonInt(object, "el_bed_layout", -1)};
  // The medium must already be in the source, otherwise the link stays as it was; the result is
  // not checked.
  setMediaId(readJsonInt(object, "media_id", -1));
  enabled = readJsonInt(object, "el_enabled", 1);
  groupId = readJsonInt(object, "grp_id", 0);
  priority = readJsonInt(object, "priority", 0);
  if (const std::string text = readJsonText(object, "bed_pars"); !text.empty())
    restoreModelText(bedSettings, text, "bed settings");
  if (const std::string text = readJsonText(object, "obj_pars"); !text.empty())
    restoreModelText(objectSettings, text, "object settings");
  groupElements.clear();
  if (const auto* members = object.getProperty("grp_elements", juce::var()).getArray())
    for (const juce::var& member : *members) groupElements.insert(jsonInt(member));
  // The plain assignment above left the label maps untouched; this call rebuilds them. An id
  // outside the catalogue is ignored here, yet stays in bedLayout.
  setBedLayout(bedLayout);
  if (type != typeSwitchGroup && type != typeGroup) {
    if (const std::string text = readJsonText(object, "Loudness"); !text.empty())
      restoreModelText(loudness, text, "loudness");
  }
  return 0;
}
