// A source's programme as blocks of audio: the mix of its beds and objects
// in the source layout, for the preview player (routed to the output device)
// and for anyone reading a programme block.

#include "service/sources/enc_source.h"
#include "service/sources/media/stereo_downmix.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

// Squared this is 0.5, so a channel sent to two others at this gain keeps its total power: 0.5 +
// 0.5 = 1.
constexpr float kHalfPowerGain = 0.70710677f;
// Work buffers of a playback hold this many samples per channel at least;
// longer device blocks are mixed in pieces of this length.
constexpr std::size_t kWorkLength = 4096;
// Channels of the work buffers at least (every layout fits).
constexpr std::size_t kWorkChannels = 64;

// Reads samples[0] before the loop, so count must be at least 1. No absolute value is taken: a
// block holding only -0.25 has the peak -0.25, which the meters show as the floor.
float blockPeak(const float* samples, int count) {
  // The signed maximum, as the level display has always shown it.
  float peak = samples[0];
  for (int k = 1; k < count; ++k) peak = std::max(peak, samples[k]);
  return peak;
}

}  // namespace

// Turns the first programme into a flat list of entries that can be mixed without touching the
// programme or group tables again. programLock and elementLock are taken one after the other,
// never together, and media are looked up while neither is held. Keep that order when adding
// steps.
void enc_source::buildPlayPlan(source_play_plan& plan) const {
  // The player hands in the same plan_ for every playback, so everything left from the last one is
  // reset first.
  plan.entries.clear();
  plan.layout = getSourceLayout(false);
  plan.channels = getLayoutNrChannels(plan.layout);
  plan.adm = false;
  plan.admMedia.reset();
  plan.widestRead = 0;
  if (const auto loudnessElement = getLoudnessElement()) {
    // The medium of the loudness element alone decides the mode of the whole plan: if it is ADM,
    // every entry is read through the frame processor instead of file readers.
    if (auto media = getMediaElement(loudnessElement->mediaId); media && media->fileType == admFileType) {
      plan.adm = true;
      plan.admMedia = std::move(media);
    }
  }

  std::vector<std::pair<std::int32_t, float>> groupGains;
  {
    std::lock_guard<std::mutex> guard(programLock);
    if (!programs.empty()) {
      for (const auto& group : programs.front().getGroups()) {
        // Decibels become a linear factor: -6.0206 dB gives about 0.5 and 0 dB gives 1. A gain at
        // or below the floor becomes exactly 0, not a tiny factor.
        const auto db = static_cast<float>(group.getGain());
        groupGains.emplace_back(group.getGroupId(), db > loudnessFloor ? std::pow(10.0f, db / 20.0f) : 0.0f);
      }
    }
  }
  // False without a programme or with an empty group list, and then mixPlanBlock returns -1.
  // Groups whose ids lead to no element still count, so such a plan gives a silent block and 0.
  plan.hasGroups = !groupGains.empty();

  // What the mix reads of an element is copied here, under the element lock:
  // requests may change the element while it plays.
  struct member {
    // Shared ownership keeps the element alive for the plan even if it is taken out of the source
    // in the meantime.
    std::shared_ptr<enc_source_element> element;
    float gain;
    element_fields fields;
    std::vector<std::int32_t> labels;
    std::int32_t channelIndex;
  };
  std::vector<member> members;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    const auto elementOf = [this](std::int32_t id) {
      const auto found = elements.find(id);
      return found == elements.end() ? nullptr : found->second;
    };
    // Call only with elementLock held. The fields are copied out before the pointer is moved into
    // the list.
    const auto add = [&members](std::shared_ptr<enc_source_element> element, float gain) {
      element_fields fields = element->fieldsLocked();
      std::vector<std::int32_t> labels = element->layoutLabels;
      const std::int32_t channelIndex = element->channelIndex;
      members.push_back(member{std::move(element), gain, std::move(fields), std::move(labels), channelIndex});
    };
    for (const auto& [groupId, gain] : groupGains) {
      // An id that names no group is tried as the id of a single element, so a programme can list
      // a bed directly. If a group and an element share the id, the group wins.
      const auto group = groups.find(groupId);
      if (group == groups.end()) {
        if (auto element = elementOf(groupId)) add(std::move(element), gain);
        continue;
      }
      const enc_source_element& g = *group->second;
      // A switch group plays just its selected element. When the selected id is not found, control
      // falls through and all members of the group are added.
      if (g.type == enc_source_element::typeSwitchGroup) {
        if (auto selected = elementOf(g.selectedSwGroupElement)) {
          add(std::move(selected), gain);
          continue;
        }
      }
      // Every member takes the gain of its group. An element that belongs to two listed groups is
      // added twice and so sounds twice.
      for (const std::int32_t id : g.groupElements) {
        if (auto element = elementOf(id)) add(std::move(element), gain);
      }
    }
  }

  // elementLock has been released by now; from here on only the copies are read for settings.
  for (auto& [element, gain, fields, labels, channelIndex] : members) {
    source_play_plan::entry entry;
    entry.media = getMediaElement(fields.mediaId);
    entry.gain = gain;
    entry.type = fields.type;
    entry.admObject = fields.objectSettings;
    const bool object = fields.type == enc_source_element::typeObject;
    if (plan.adm) {
      // In an ADM plan the index picks what readSamples delivers: -1 means the bed, 0 and up an
      // object channel. An object is one mono channel and needs no labels.
      entry.admIndex = object ? channelIndex : -1;
      entry.layout = object ? layoutMono : fields.bedLayout;
      entry.labels = object ? std::vector<std::int32_t>{} : labels;
      entry.channels = object ? 1 : getLayoutNrChannels(fields.bedLayout);
    } else if (entry.media) {
      // Outside ADM the layout and labels come from the medium, not from the element, and a medium
      // without a layout is read as one channel. Without a medium the entry keeps its defaults and
      // is skipped when mixing.
      entry.layout = entry.media->layout;
      entry.labels = entry.media->layoutLabels;
      entry.channels = !hasLayout(entry.layout) ? 1 : getLayoutNrChannels(entry.layout);
    }
    if (object) {
      // The panner of the object exists before the first block.
      const auto index = static_cast<std::size_t>(plan.adm ? std::max(entry.admIndex, 0) : 0);
      while (element->panners.size() <= index) element->panners.push_back(std::make_unique<lyrpanWrapper>());
    }
    // startPlayback sizes the scratch buffers by this; an entry wider than the scratch would be
    // left out of the mix.
    plan.widestRead = std::max(plan.widestRead, entry.channels);
    entry.element = std::move(element);
    plan.entries.push_back(std::move(entry));
  }
}

// Builds a new plan for each call, so a change to the programme counts from the next block. The
// player instead keeps the plan made at startPlayback.
int enc_source::readProgramBlock(std::span<float* const> mix, std::span<float* const> scratch, int count,
                                 sourceReadContext& context) {
  source_play_plan plan;
  buildPlayPlan(plan);
  return mixPlanBlock(plan, mix, scratch, count, context);
}

// Every return of -1 comes before the first write to the mix, so the caller must silence the block
// itself. An entry that cannot be read is skipped while the others still sound, and the result
// stays 0.
int enc_source::mixPlanBlock(source_play_plan& plan, std::span<float* const> mix, std::span<float* const> scratch,
                             int count, sourceReadContext& context) {
  context.adm = plan.adm;
  if (plan.adm ? context.processor == nullptr : context.readers == nullptr) return -1;
  context.channels = plan.channels;
  const auto channels = static_cast<std::size_t>(std::max(plan.channels, 0));
  if (mix.size() < channels) return -1;
  if (!plan.hasGroups) return -1;
  if (count <= 0) return 0;
  // The entries are added on top of each other, so the mix has to start from zero.
  for (std::size_t c = 0; c < channels; ++c) std::fill_n(mix[c], count, 0.0f);
  if (plan.adm) {
    // One seek serves the whole block: all entries then read from the same processor at the same
    // position.
    plan.admMedia->seekAdmFrame(count, static_cast<std::int64_t>(context.readPosition), *context.processor);
  }

  for (auto& entry : plan.entries) {
    enc_source_element& element = *entry.element;
    const auto width = static_cast<std::size_t>(std::max(entry.channels, 1));
    if (scratch.size() < width || !entry.media) continue;
    const auto buffers = scratch.first(width);
    if (plan.adm) {
      entry.media->readSamples(entry.admIndex, count, buffers, *context.processor);
    } else {
      // The float buffers are handed over as 32-bit integer pointers, but the mixing below reads
      // them as floats again.
      const int result = entry.media->readFileSamples(count, static_cast<std::int64_t>(context.readPosition),
                                                      reinterpret_cast<std::int32_t* const*>(buffers.data()),
                                                      *context.readers, static_cast<int>(width), true);
      if (result != 0) {
        // Told once per failure, not for every block of a playback.
        if (result != entry.lastError) std::printf("\nvse_server : getSamples error %d !!!", result);
        // The entry remembers its last error, so a repeated one is not printed again; a good read
        // sets it back to 0, and a later failure is reported anew.
        entry.lastError = result;
        continue;
      }
      entry.lastError = 0;
    }

    const float g = entry.gain;
    // With equal layouts the channels match by position and no labels are needed.
    if (entry.layout == plan.layout) {
      for (std::size_t c = 0; c < channels && c < width; ++c) {
        const float* in = buffers[c];
        float* out = mix[c];
        for (int k = 0; k < count; ++k) out[k] += g * in[k];
      }
    } else if (entry.type == enc_source_element::typeBed) {
      // With different layouts a bed channel goes where its label sits in the plan's layout; -1
      // means the layout has no such label. Apart from the top channels below, such a channel is
      // dropped.
      const auto positionOf = [&plan](std::int32_t label) {
        const ChannelInfo* channel = getLayoutChannel(plan.layout, label);
        return channel == nullptr ? -1 : channel->index;
      };
      const auto addTo = [&](std::int32_t position, const float* in, float gain) {
        float* out = mix[static_cast<std::size_t>(position)];
        for (int k = 0; k < count; ++k) out[k] += gain * in[k];
      };
      for (std::size_t k = 0; k < width && k < entry.labels.size(); ++k) {
        const std::int32_t label = entry.labels[k];
        if (const std::int32_t p = positionOf(label); p >= 0) {
          addTo(p, buffers[k], g);
        } else if (channelAt(label) == channelTL || channelAt(label) == channelTR) {
          // A top channel the layout lacks is shared by the height and height-surround channels of its side.
          const std::int32_t a = positionOf(channelNumber(channelAt(label) == channelTL ? channelHL : channelHR));
          const std::int32_t b = positionOf(channelNumber(channelAt(label) == channelTL ? channelHLs : channelHRs));
          // Both targets must exist. With g = 1 each gets 0.7071 of the signal; if one is absent,
          // the top channel is left out.
          if (a >= 0 && b >= 0) {
            addTo(a, buffers[k], g * kHalfPowerGain);
            addTo(b, buffers[k], g * kHalfPowerGain);
          }
        }
      }
    } else if (entry.type == enc_source_element::typeObject) {
      if (plan.adm) {
        obj_object_params block;
        // The processor's parameters for this block replace those in the entry. If it has none,
        // the entry keeps the last ones, which carry over from block to block in plan_.
        if (context.processor->getObjectBlock(entry.admIndex, block) == 0) {
          enc_source_element::takeAdmObjectBlock(block, entry.admObject);
        }
      }
      // Only the first channel read is rendered, so an object from a wider file plays its channel
      // 0.
      element.renderObjectToBed(plan.adm ? entry.admIndex : 0, buffers[0], count, mix.first(channels), plan.layout,
                                element.panners, g, entry.admObject);
    }
  }
  return 0;
}

// Call only while the audio is halted: resizing can move the samples under a running block.
// Buffers only grow. The first start gives 64 channels of at least 4096 samples, and a later block
// of 8192 lengthens them all.
void enc_source::growWorkBuffers_(std::size_t channels, std::size_t length) {
  channels = std::max(channels, kWorkChannels);
  length = std::max(length, workLength_);
  if (mixBuffers_.size() >= channels && length == workLength_) return;
  for (auto* list : {&mixBuffers_, &scratchBuffers_}) {
    list->resize(std::max(list->size(), channels));
    for (auto& buffer : *list) buffer.resize(length, 0.0f);
  }
  workLength_ = length;
  // The pointers are rebuilt after each resize, since the old ones may no longer be valid.
  mixPointers_.clear();
  scratchPointers_.clear();
  for (auto& buffer : mixBuffers_) mixPointers_.push_back(buffer.data());
  for (auto& buffer : scratchBuffers_) scratchPointers_.push_back(buffer.data());
}

void enc_source::haltAudio_() {
  // The flag falls before the wait; the other way round a new block could start after the wait
  // ended. The device callback marks itself busy before it tests the flag, so once this returns
  // plan_, the readers and the position may be changed. Calling it from the callback would wait
  // forever.
  playing_.store(false);
  while (audioBusy_.load()) std::this_thread::yield();
}

void enc_source::startPlayback() {
  haltAudio_();
  buildPlayPlan(plan_);
  playLength_ = getLongestMedia();
  // The buffers must hold both the mix and the widest single read, so they are sized after the
  // plan is built.
  growWorkBuffers_(static_cast<std::size_t>(std::max({plan_.channels, plan_.widestRead, 0})), kWorkLength);
  playerReaders_.clear();
  playerProcessor_.close();
  readPosition_.store(0);

  playerInfo.setSourceID(srcId);
  playerInfo.setElementID(1);
  playerInfo.setOutLayout(layoutStereo);
  playerInfo.setCurrentPostion(0.0);
  // Seconds, not samples: 600 samples at 48000 Hz give 0.0125. A rate of zero gives 0 instead of a
  // division by zero.
  playerInfo.setTotal_time(sampleRate > 0.0f ? static_cast<double>(playLength_) / static_cast<double>(sampleRate)
                                             : 0.0);
  playerInfo.setIsPlaying(1);

  // A renderer of its own for every playback, set up while nothing plays.
  headphones_ = std::make_unique<vimoHeadphonesWrapper>();
  // A failure here does not stop the start, and it is only reported when binaural output was asked
  // for.
  if (headphones_->configure(plan_.layout, sampleRate, 1024) != 0 || headphones_->setDefaultRoom() != 0) {
    if (binaural.load() != 0) std::printf("\nvse_server : binaural preview not available, playing the speaker mix\n");
  }
  // The playing flag is the source's transport: the device thread tests it
  // for every block.
  playing_.store(true);
}

void enc_source::releasePlayer() {
  // The callback uses the renderer, the readers and the processor, so it must be out before they
  // are dropped.
  haltAudio_();
  playerInfo.setIsPlaying(0);
  readPosition_.store(0);
  headphones_.reset();
  playerReaders_.clear();
  playerProcessor_.close();
}

// The fraction runs from 0 to 1: 0.5 of 600 samples lands at about sample 300. Negative values
// clamp to the start; values above 1 land past the end, and the next block then ends the playback.
void enc_source::setPlayPosition(float fraction) {
  if (!playing_.load()) return;
  const double seconds = static_cast<double>(fraction) * playerInfo.getTotal_time();
  const double position = std::max(0.0, seconds * static_cast<double>(sampleRate));
  readPosition_.store(static_cast<std::uint64_t>(position));
}

// A running playback resumes afterwards with the same plan, but from the beginning, because the
// position is reset.
void enc_source::prepareToPlay(int samplesPerBlockExpected, double rate) {
  const bool wasPlaying = playing_.load();
  haltAudio_();
  readPosition_.store(0);
  playerReaders_.clear();
  playerProcessor_.close();
  const int block = std::max(samplesPerBlockExpected, 1);
  // The number of device blocks in a tenth of a second, rounded: 48000 * 0.1 / 512 = 9.375 gives
  // 9. The meters hold their maximum over that many entries.
  const int length = static_cast<int>(static_cast<float>(rate) * 0.1f / static_cast<float>(block) + 0.5f);
  for (auto& peak : peaks_) {
    peak.setLength(length);
    peak.fill(loudnessFloor);
  }
  growWorkBuffers_(mixBuffers_.size(), static_cast<std::size_t>(block));
  if (wasPlaying) playing_.store(true);
}

void enc_source::releaseResources() {}

void enc_source::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  // Must come before the test of playing_, because haltAudio_ relies on that order.
  const audio_busy_scope inside(audioBusy_);

  juce::AudioBuffer<float>* buffer = info.buffer;
  if (buffer == nullptr) return;
  if (!playing_.load()) {
    // Attached but not started, or played to the end: silence.
    info.clearActiveBufferRegion();
    return;
  }
  const std::uint64_t position = readPosition_.load();
  // Can be negative after a seek past the end, which is why it is clamped to 0 below.
  const std::int64_t left = playLength_ - static_cast<std::int64_t>(position);
  const int n = static_cast<int>(std::min<std::int64_t>(info.numSamples, std::max<std::int64_t>(left, 0)));
  // The end is noticed by the call after the last samples: 600 samples in blocks of 512 give 512,
  // then 88, and the third call stops.
  if (n < 1) {
    readPosition_.store(0);
    playing_.store(false);
    playerInfo.setIsPlaying(0);
    info.clearActiveBufferRegion();
    return;
  }
  if (n < info.numSamples) buffer->clear(info.startSample + n, info.numSamples - n);

  for (int done = 0; done < n;) {
    // With a work length of 4096 a device block of 10000 is mixed as 4096, 4096 and 1808. The
    // position is read again for each piece, so a seek takes effect at the next one.
    const int piece = std::min(n - done, static_cast<int>(workLength_));
    sourceReadContext context;
    context.readPosition = readPosition_.load();
    context.readers = &playerReaders_;
    context.processor = &playerProcessor_;
    const auto channels = static_cast<std::size_t>(std::max(plan_.channels, 0));
    if (channels > mixPointers_.size()) {
      for (auto* mix : mixPointers_) std::fill_n(mix, piece, 0.0f);
    } else if (mixPlanBlock(plan_, mixPointers_, scratchPointers_, piece, context) != 0) {
      // On failure the buffers still hold the previous piece, which would otherwise be heard
      // again.
      for (std::size_t c = 0; c < channels; ++c) std::fill_n(mixPointers_[c], piece, 0.0f);
    }
    routeBlock_(info, done, piece);
    readPosition_.fetch_add(static_cast<std::uint64_t>(piece));
    done += piece;
  }
  if (playLength_ > 0) {
    // A fraction of the length, unlike the total time, which is in seconds: 512 of 600 gives about
    // 0.853.
    playerInfo.setCurrentPostion(static_cast<float>(readPosition_.load()) / static_cast<float>(playLength_));
  }
}

// Picks one of three ways out: binaural on the first two channels, a stereo fold for fewer than 10
// device channels, or a routing table for 10 and more.
void enc_source::routeBlock_(const juce::AudioSourceChannelInfo& info, int offset, int count) {
  juce::AudioBuffer<float>& buffer = *info.buffer;
  const int devices = buffer.getNumChannels();
  const int start = info.startSample + offset;
  const LayoutId layout = plan_.layout;
  const auto channels = static_cast<std::int32_t>(
      std::min<std::size_t>(static_cast<std::size_t>(std::max(plan_.channels, 0)), mixPointers_.size()));
  int written = 0;  // device channels this block writes

  if (headphones_ && headphones_->configured() && binaural.load() != 0 && devices >= 2) {
    float* const outputs[2] = {buffer.getWritePointer(0, start), buffer.getWritePointer(1, start)};
    headphones_->render(mixPointers_.data(), static_cast<std::size_t>(channels), outputs, count);
    written = 2;
  } else if (devices < 10) {
    float* left = buffer.getWritePointer(0, start);
    float* right = devices > 1 ? buffer.getWritePointer(1, start) : left;
    downmixToStereo(layout, mixPointers_.data(), left, right, count, channels);
    for (int k = 0; k < count; ++k) left[k] *= 0.5f;
    // On a mono device both pointers are the same channel, and halving it twice would leave a
    // quarter.
    if (right != left) {
      for (int k = 0; k < count; ++k) right[k] *= 0.5f;
    }
    written = std::min(devices, 2);
  } else {
    const int used = std::min(devices, 12);
    // Routes add to the device channels, so these are cleared first.
    for (int c = 0; c < used; ++c) buffer.clear(c, start, count);
    // The routing depends only on layout and channel count, so it is kept until one of them
    // changes.
    if (layout != routedLayout_ || devices != routedDevice_) {
      deviceRoutingFor(layout, channels, devices, routing_);
      routedLayout_ = layout;
      routedDevice_ = devices;
    }
    for (std::size_t r = 0; r < routing_.count; ++r) {
      const device_route& route = routing_.routes[r];
      if (route.mixChannel >= channels || route.deviceChannel >= devices) continue;
      buffer.addFrom(route.deviceChannel, start, mixPointers_[static_cast<std::size_t>(route.mixChannel)], count,
                     route.gain);
    }
    written = used;
  }
  // Device channels the mix does not reach stay silent.
  for (int c = written; c < devices; ++c) buffer.clear(c, start, count);

  auto& chanPeaks = playerInfo.getChanPeaks();
  const int metered = std::min(written, 16);
  for (int c = 0; c < metered; ++c) {
    const float p = blockPeak(buffer.getReadPointer(c, start), count);
    // One entry goes in per piece, so a device block mixed in several pieces fills several places
    // of the hold.
    peaks_[static_cast<std::size_t>(c)].push(gainToDb(p));
  }
  for (std::size_t c = 0; c < chanPeaks.size(); ++c) chanPeaks[c] = peaks_[c].maximum();
}

// An id of 0 or less means the source itself, here and in the functions below. The returned
// pointer owns nothing: its source or element must outlive the use. An unknown id gives null.
juce::AudioSource* enc_source::playbackAudioSource(std::int32_t elementId) {
  if (elementId <= 0) return this;
  // An element plays through its transport, which then sees its own stop.
  const auto element = getElement(elementId);
  return element ? &element->transport : nullptr;
}

void enc_source::startPlayback(std::int32_t elementId, int binauralFlag) {
  if (elementId <= 0) {
    // Stored before the start, which reads it when the headphone renderer fails to set up.
    binaural.store(binauralFlag);
    startPlayback();
  } else if (const auto element = getElement(elementId)) {
    element->startPlayer();
  }
}

void enc_source::releasePlayback(std::int32_t elementId) {
  if (elementId <= 0) {
    releasePlayer();
  } else if (const auto element = getElement(elementId)) {
    element->releasePlayer();
  }
}

void enc_source::setPlaybackPosition(std::int32_t elementId, float fraction) {
  if (elementId <= 0) {
    setPlayPosition(fraction);
  } else if (const auto element = getElement(elementId)) {
    element->setPlayPosition(fraction);
  }
}

// Returns a copy, so the caller sees a snapshot; an unknown element gives no value.
std::optional<io::swagger::server::model::Player_info> enc_source::playbackInfo(std::int32_t elementId) const {
  if (elementId <= 0) return playerInfo;
  if (const auto element = getElement(elementId)) return element->playerInfo;
  return std::nullopt;
}

float enc_source::playbackSampleRate(std::int32_t elementId) const {
  if (elementId <= 0) return sampleRate;
  const auto element = getElement(elementId);
  // An unknown element falls back to the rate of the source.
  return element ? element->sampleRate : sampleRate;
}
