// The encode of a session, frame by frame: reading and mixing the source
// into the bed layout, handing the frame to the encoder or exporter of the
// session's type, metering and advancing through the range (or an album).

#include "service/core/sample_helpers.h"
#include "service/core/service_vocabulary.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/session/session_vocabulary.h"
#include "service/sources/enc_source_maker.h"
#include "service/sources/engines/engine_table.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/file_types.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

using io::swagger::server::model::LoudnessValues;
using io::swagger::server::model::Object_info;

namespace {

constexpr float kNotMeasured = static_cast<float>(LoudnessValues::kNotMeasured);
constexpr float kHalfPowerGain = 0.70710677f;  // sqrt(0.5)
// The read layout of an ADM object: one channel of no layout.
constexpr LayoutId kObjectReadLayout{-2};

// Position of a channel id in a layout, -1 when the layout lacks it.
std::int32_t positionIn(LayoutId layout, std::int32_t channelId) {
  const ChannelInfo* channel = findLayoutChannel(layout, channelId);
  return channel == nullptr ? -1 : channel->index;
}

void addScaled(float* out, const float* in, float gain, std::int32_t count) {
  for (std::int32_t k = 0; k < count; ++k) out[k] += gain * in[k];
}

// The largest magnitude of a frame, in eight lanes the compiler can keep in
// one vector register.
float framePeak(const float* samples, std::int32_t count) {
  float lanes[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::int32_t k = 0;
  for (; k + 8 <= count; k += 8)
    for (int j = 0; j < 8; ++j) lanes[j] = std::max(lanes[j], std::fabs(samples[k + j]));
  for (; k < count; ++k) lanes[0] = std::max(lanes[0], std::fabs(samples[k]));
  return *std::max_element(std::begin(lanes), std::end(lanes));
}

// A block of rendered 24-bit values as floats for the writer, each value
// beyond the 24-bit range capped at full scale; the number capped.
std::int32_t capInt24ToFloat(const std::int32_t* samples, float* destination, std::int32_t count) {
  constexpr float scale = 1.0f / 8388608.0f;  // 2^-23
  std::int32_t capped = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t v = samples[k];
    const std::int32_t kept = v > 8388607 ? 8388607 : v < -8388608 ? -8388608 : v;
    capped += kept != v ? 1 : 0;
    destination[k] = static_cast<float>(kept) * scale;
  }
  return capped;
}

// The samples of a frame beyond full scale, which the writers cap there.
std::int32_t samplesBeyondFullScale(float* const* channels, std::int32_t m, std::int32_t n) {
  std::int32_t beyond = 0;
  for (std::size_t c = 0; c < static_cast<std::size_t>(m); ++c)
    for (std::int32_t k = 0; k < n; ++k) beyond += std::fabs(channels[c][k]) > 1.0f ? 1 : 0;
  return beyond;
}

// An engine call whose exception counts as a failed frame, never as a
// processed one.
template <class Call>
int guardedCall(Call call) {
  clearEngineRefusal();  // a refusal after this is the call's own
  try {
    return call();
  } catch (...) {
    return -2;
  }
}

}  // namespace

int enc_session::frameFailed(std::int32_t error) {
  mEncodingError = error;
  if (error == sesErrCodecInit || error == sesErrCodecProcessing) keepEngineRefusal();
  ++mUpdateCounter;
  return -1;
}

void enc_session::keepEngineRefusal() {
  std::string refusal = takeEngineRefusal();
  if (refusal.empty()) return;
  std::lock_guard<std::mutex> guard(mLock);
  if (mErrorReason.empty()) mErrorReason = std::move(refusal);
}

std::int32_t enc_session::exportLength(std::int64_t end, std::int64_t total, std::int32_t count) {
  if (total >= end) return count;
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, count - (end - total)));
}

int enc_session::allocChannelBuffers(std::int32_t frameSize) {
  const auto needed = static_cast<std::size_t>(maxChannels) * static_cast<std::size_t>(std::max(frameSize, 1));
  if (mChannelBuffers[0].size() > needed) return 0;
  for (auto& block : mChannelBuffers) block.resize(needed, 0.0f);
  mFrameCapacity = std::max(frameSize, 1);
  const auto stride = static_cast<std::size_t>(mFrameCapacity);
  for (std::size_t k = 0; k < static_cast<std::size_t>(maxChannels); ++k) {
    mMixSet[k] = mChannelBuffers[0].data() + k * stride;
    mReadSet[k] = mChannelBuffers[1].data() + k * stride;
    mOutSet[k] = mChannelBuffers[2].data() + k * stride;
  }
  mDirtyChannels = maxChannels;
  return 0;
}

bool enc_session::stopExporters() {
  bool ok = !mWavExporter || mWavExporter->stopExport() == 0;
  if (mMonoWavExporter) ok = mMonoWavExporter->stopExport() == 0 && ok;
  return ok;
}

bool enc_session::rendersOnly() const {
  if (!mV3dEncoder || mV3dEncoder->outputs.empty()) return false;
  return std::all_of(mV3dEncoder->outputs.begin(), mV3dEncoder->outputs.end(),
                     [](const v3dencWrapper::Output& o) { return o.kind == v3dencWrapper::kindHeadphones; });
}

int enc_session::headphoneFeed(const std::int32_t* const* channels, std::uint64_t samples, std::int32_t channelCount) {
  if (!mWavExporter || channelCount != 2 || channels == nullptr) return 0;
  // The render goes on through the encoder's drain and the padding of the
  // last frame: the file ends with the source.
  const std::int64_t total = mAlbumOutToSameFile != 0 || mAlbumGapless != 0 ? mAlbumTotalSamples : mFrames.totalSamples;
  const std::uint64_t left = static_cast<std::uint64_t>(std::max<std::int64_t>(total - mHeadphoneSamples, 0));
  const auto count =
      static_cast<std::int32_t>(std::min({samples, left, static_cast<std::uint64_t>(std::max(mFrameCapacity, 0))}));
  if (count == 0) return 0;
  // The engine hands the render on uncapped: a value beyond the 24-bit range
  // is where it went over full scale, and the file holds it capped. A value
  // at full scale itself (a render normalised to it) is no clip.
  std::int32_t clipped = 0;
  for (int c = 0; c < 2; ++c) {
    if (channels[c] == nullptr || mOutSet[static_cast<std::size_t>(c)] == nullptr) return 0;
    clipped += capInt24ToFloat(channels[c], mOutSet[static_cast<std::size_t>(c)], count);
  }
  const std::int32_t r = mWavExporter->executeFrame(mOutSet.data(), 2, count);
  if (r != 0) {
    mHeadphoneWriteFailed = true;
    return r;
  }
  if (clipped > 0) {
    mInput.clipCount += clipped;
    mHeadphoneClips += clipped;
    mWarnings |= sesWarnRenderClipped;
  }
  // When the render is the session's only output, its loudness and peak are
  // those of the written pair, whatever the metering switches say (the
  // input's figures say nothing of it).
  if (rendersOnly()) {
    const bool first = mHeadphoneSamples == 0;
    if (first) {
      mMeterOut.surroundLeft = -1;
      mMeterOut.surroundRight = -1;
      mMeterOut.reset();
    }
    meterOutput(mOutSet.data(), 2, count, first, true, mHeadphoneSamples);
  }
  mHeadphoneSamples += count;
  return r;
}

LayoutId enc_session::chooseBedLayout(LayoutId sourceLayout, backs_mode backsMode, encoder_type encoderType,
                                      top_mid_dmix_mode topRouting, std::int32_t objectCount, LayoutId embeddedLayout) {
  const LayoutId L = sourceLayout;
  const auto mark = [this] { mWarnings |= sesWarnLayoutRemapped; };
  const bool typeKeepsEmbedded =
      encoderType == encTypeVimoCodec || encoderType == encTypeConvert || encoderType == encTypeHeadphone;
  if ((L == layoutSurround5_1 || L == layoutSurround7_1) && isMultichannelLayout(embeddedLayout) &&
      (typeKeepsEmbedded || mSetup.useMediaLayout != 0))
    return embeddedLayout;

  const bool keepAll = backsMode == backsModeKeepAll;
  const bool toCenterTop = topRouting == topMidDmixToCenterTop;
  LayoutId C = L;
  if (encoderType == encTypeConvert) {
    // Only the 7.1.2 to 9.1.2 beds with objects change.
    if (objectCount == 0 || L < layout7_1_2 || L > layout9_1_2) return L;
    if (L == layout7_1_2 || L == layout9_1_2) {
      mark();
      return layoutVimo11_1Ext;
    }
    if (L == layout5_1_2) {
      mark();
      return layoutVimo9_1;
    }
    return L;
  }
  if (encoderType == encTypeVimoCodec || encoderType == encTypeHeadphone) {
    if (isLayout7_1_6To9_1_2(L)) {
      mark();
      C = keepAll ? (toCenterTop ? layoutVimo13_1Ext : layoutVimo11_1Ext)
                  : (toCenterTop ? layoutVimo11_1 : layoutVimo9_1);
    } else if (L == layout7_1_2) {
      mark();
      C = keepAll ? layoutVimo11_1Ext : layoutVimo9_1;
    } else if (L == layout5_1_2) {
      mark();
      C = layoutVimo9_1;
    }
    if (keepAll) return C;
  } else {
    if (keepAll) return L;
    if (isLayout7_1_6To9_1_2(L)) {
      mark();
      C = toCenterTop ? layoutVimo11_1 : layoutVimo9_1;
    } else if (L == layout7_1_2) {
      mark();
      C = layoutVimo9_1;
    } else if (L == layout5_1_2) {
      mark();
      return layoutVimo9_1;
    }
  }

  // Backs not kept: a 7-channel-based bed becomes its 5-channel-based form.
  if (findLayoutChannel(C, channelLb) != nullptr) {
    switch (C) {
      case layoutSurround7_0:
        C = layoutSurround5_0;
        break;
      case layoutSurround7_1:
        C = layoutSurround5_1;
        break;
      case layoutVimo11_1Ext:
        C = layoutVimo9_1;
        break;
      case layoutVimo13_1Ext:
        C = layoutVimo11_1;
        break;
      case layoutVimo11_0Ext:
        C = layoutVimo9_0;
        break;
      case layoutVimo13_0Ext:
        C = layoutVimo11_0;
        break;
      default:
        break;
    }
  }
  if (!keepAll && C != L) {
    mSetup.bedChannelMap.fill(-1);
    const bool backsForSurrounds = backsMode == backsModeDiscardSurrounds;
    for (const ChannelInfo& channel : getLayoutChannelTable(C)) {
      if (channel.index < 0 || channel.index >= maxChannels) continue;
      std::int32_t id = channel.channelId;
      if (backsForSurrounds && id == channelLs) id = channelLb;
      if (backsForSurrounds && id == channelRs) id = channelRb;
      mSetup.bedChannelMap[static_cast<std::size_t>(channel.index)] = positionIn(L, id);
    }
  }
  return C;
}

int enc_session::readElement(enc_source& source, enc_source_element& element, float g, file_type mediaType) {
  const auto media = source.getMediaElement(element.mediaId);
  if (!media) {
    ++mMissingMediaReads;
    return -1;
  }
  const std::int32_t n = mSetup.frameSize;
  const std::span<float* const> reads(mReadSet.data(), mReadSet.size());
  const bool adm = mediaType == fileTypeAdm;
  const bool object = element.type == enc_source_element::typeObject;
  int result = 0;
  if (adm) {
    result = media->readSamples(object ? element.channelIndex : -1, n, object ? reads.first(1) : reads, mAdmFrames);
  } else {
    result = element.getMediaSamples(n, mFrames.sampleStart, reads, mReaderSet);
  }
  if (result != 0 && result != 2) {
    std::printf("\nvse_server : getSamples error %d !!!", result);
    readFailed(adm ? std::string() : mReaderSet.readError);
    return -1;
  }

  // The layout the samples were read in: an ADM bed reads its bed layout,
  // an ADM object one channel of no layout.
  const LayoutId readLayout = adm ? (object ? kObjectReadLayout : element.bedLayout) : media->layout;
  const std::int32_t readChannels = std::clamp(getLayoutNrChannels(readLayout), 1, static_cast<int>(maxChannels));
  mDirtyChannels = std::max(mDirtyChannels, readChannels);
  if (readLayout == mSetup.bedLayout) {
    // The read set's other channels are silent: adding them changes nothing.
    for (std::size_t k = 0; k < static_cast<std::size_t>(readChannels); ++k) addScaled(mMixSet[k], mReadSet[k], g, n);
    return 0;
  }
  // An embedded stream is decoded for every bed above 7.1, and whenever it
  // carries channels the carrier has not (a 7.1 carried in 5.1): folding the
  // carrier would lose them.
  if (!adm && media->codecScan.detected != 0 && isMultichannelLayout(media->codecScan.encodedLayout) &&
      (isAfterSurround7_1(mSetup.bedLayout) || media->codecScan.encodedNrChannels > readChannels)) {
    if (!mDecoder) mDecoder = std::make_unique<vimoDecoderWrapper>();
    const std::int32_t decoded = std::clamp(media->codecScan.encodedNrChannels, 0, static_cast<int>(maxChannels));
    mDirtyChannels = std::max(mDirtyChannels, decoded);
    element.decodeEmbeddedStream(media->layout, media->codecScan.encodedLayout, n, mSamplesDone > 0, reads,
                                 mMixSet.data(), decoded, *mDecoder);
    return 0;
  }
  if (element.type == enc_source_element::typeBed) {
    const std::vector<std::int32_t>& labels = adm ? element.layoutLabels : media->layoutLabels;
    const auto channels = static_cast<std::size_t>(std::max(getLayoutNrChannels(readLayout), 0));
    const float split = static_cast<float>(element.bedSettings.getWideDmixFrontAmount()) / 100.0f;
    std::int32_t lb = -1, rb = -1;
    for (std::size_t k = 0; k < channels && k < labels.size() && k < static_cast<std::size_t>(maxChannels); ++k) {
      const std::int32_t id = labels[k];
      const float* in = mReadSet[k];
      if (id == channelLb) lb = static_cast<std::int32_t>(k);
      if (id == channelRb) rb = static_cast<std::int32_t>(k);
      if (const std::int32_t p = positionIn(mSetup.bedLayout, id); p >= 0 && p < maxChannels) {
        addScaled(mMixSet[static_cast<std::size_t>(p)], in, g, n);
        continue;
      }
      const auto to = [&](std::int32_t target, float gain) {
        const std::int32_t p = positionIn(mSetup.bedLayout, target);
        if (p >= 0 && p < maxChannels) addScaled(mMixSet[static_cast<std::size_t>(p)], in, g * gain, n);
      };
      const auto has = [this](std::int32_t target) { return positionIn(mSetup.bedLayout, target) >= 0; };
      switch (id) {
        case channelLb:
          to(channelLs, 1.0f);
          break;
        case channelRb:
          to(channelRs, 1.0f);
          break;
        case channelT:
          if (has(channelHL) && has(channelHLs) && has(channelHR) && has(channelHRs)) {
            for (const std::int32_t target : {channelHL, channelHLs, channelHR, channelHRs}) to(target, 0.5f);
          }
          break;
        case channelLw:
          to(channelL, std::sqrt(std::clamp(split, 0.0f, 1.0f)));
          to(channelLs, std::sqrt(std::clamp(1.0f - split, 0.0f, 1.0f)));
          break;
        case channelRw:
          to(channelR, std::sqrt(std::clamp(split, 0.0f, 1.0f)));
          to(channelRs, std::sqrt(std::clamp(1.0f - split, 0.0f, 1.0f)));
          break;
        case channelTL:
        case channelTR: {
          const std::int32_t height = id == channelTL ? channelHL : channelHR;
          const std::int32_t heightSurround = id == channelTL ? channelHLs : channelHRs;
          if (mSetup.topRouting == topMidDmixToCenterTop && has(channelT) &&
              (readLayout == layout7_1_6 || readLayout == layout9_1_6)) {
            to(channelT, 1.0f);
          } else if (has(height) && has(heightSurround)) {
            to(height, kHalfPowerGain);
            to(heightSurround, kHalfPowerGain);
          }
          break;
        }
        default:
          break;
      }
    }
    if (mBacksMode == backsModeDiscardSurrounds && lb >= 0) {
      const auto replace = [&](std::int32_t target, std::int32_t from) {
        const std::int32_t p = positionIn(mSetup.bedLayout, target);
        if (p < 0 || p >= maxChannels || from < 0) return;
        float* out = mMixSet[static_cast<std::size_t>(p)];
        const float* in = mReadSet[static_cast<std::size_t>(from)];
        for (std::int32_t k = 0; k < n; ++k) out[k] = g * in[k];
      };
      replace(channelLs, lb);
      replace(channelRs, rb);
    }
    return 0;
  }
  if (object) {
    const Object_info* parameters = &element.objectSettings;
    Object_info fromFile;
    if (adm && element.objectSettings.getSetByUser() == 0) {
      obj_object_params block;
      if (mAdmFrames.getObjectBlock(element.channelIndex, block) == 0) {
        fromFile = element.objectSettings;
        enc_source_element::takeAdmObjectBlock(block, fromFile);
        parameters = &fromFile;
      }
    }
    if (source.srcId != mPannerSource) {
      mPanners.clear();
      mPannerSource = source.srcId;
    }
    const int index = adm ? std::max(element.channelIndex, 0) : 0;
    element.renderObjectToBed(index, mReadSet[0], n, std::span<float* const>(mMixSet.data(), mMixSet.size()),
                              mSetup.bedLayout, mPanners[adm ? kAdmPanners : element.id], g, *parameters);
  }
  return 0;
}

std::shared_ptr<enc_source_element> enc_session::loudnessElementOf(enc_source& source) {
  if (!mLoudnessElement || mLoudnessElementSource != source.srcId) {
    mLoudnessElement = source.getLoudnessElement();
    mLoudnessElementSource = source.srcId;
  }
  return mLoudnessElement;
}

int enc_session::getSamples(enc_source& source) {
  const std::int32_t n = mSetup.frameSize;
  const auto loudnessElement = loudnessElementOf(source);
  const file_type mediaType = loudnessElement ? loudnessElement->getMediaType() : fileTypeMonoWav;
  // Only channels an earlier frame wrote can hold samples; the mix set's
  // bed channels are written by every frame.
  mDirtyChannels =
      std::max(mDirtyChannels, std::clamp(getLayoutNrChannels(mSetup.bedLayout), 0, static_cast<int>(maxChannels)));
  for (std::size_t k = 0; k < static_cast<std::size_t>(mDirtyChannels); ++k) {
    std::fill_n(mMixSet[k], n, 0.0f);
    std::fill_n(mReadSet[k], n, 0.0f);
  }

  mProgramEntries.clear();
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    if (!source.programs.empty()) {
      for (const auto& group : source.programs.front().getGroups())
        mProgramEntries.emplace_back(group.getGroupId(), static_cast<float>(group.getGain()));
    }
  }
  if (mProgramEntries.empty()) {
    mEncodingError = sesErrEmptyProgram;
    return -1;
  }
  if (mediaType == fileTypeAdm && loudnessElement) {
    if (const auto media = source.getMediaElement(loudnessElement->mediaId))
      media->seekAdmFrame(n, mFrames.sampleStart, mAdmFrames);
  }

  mMissingMediaReads = 0;
  for (const auto& [id, db] : mProgramEntries) {
    const float g = db > -144.0f ? std::pow(10.0f, db / 20.0f) : 0.0f;
    if (const auto group = source.getGroup(id)) {
      if (group->type == enc_source_element::typeSwitchGroup) {
        if (const auto selected = source.getElement(group->selectedSwGroupElement)) {
          readElement(source, *selected, g, mediaType);
          continue;
        }
      }
      int outcome = 0;
      for (const std::int32_t member : group->groupElements) {
        if (const auto element = source.getElement(member)) outcome = readElement(source, *element, g, mediaType);
      }
      if (outcome < 0) return -1;
      continue;
    }
    if (const auto element = source.getElement(id)) {
      if (readElement(source, *element, g, mediaType) < 0) return -1;
    }
  }
  return mMissingMediaReads;
}

void enc_session::raiseMaxLevels(const std::array<float*, maxChannels>& channels, std::int32_t count,
                                 std::int32_t samples) {
  // The peaks are taken first: the lock that status answers take is held
  // only to raise the maxima.
  std::array<float, maxChannels> peaks{};
  const auto used = static_cast<std::size_t>(std::clamp(count, 0, static_cast<std::int32_t>(maxChannels)));
  for (std::size_t i = 0; i < used; ++i) peaks[i] = channels[i] != nullptr ? framePeak(channels[i], samples) : 0.0f;
  std::lock_guard<std::mutex> guard(mLock);
  for (std::size_t i = 0; i < used; ++i) mInput.maxLevels[i] = std::max(mInput.maxLevels[i], peaks[i]);
}

void enc_session::measureOutput(const std::array<float*, maxChannels>& channels, std::int32_t count,
                                const encoder_frame& frame) {
  if (mLoudness.measureOutLoudness == 0 && mLoudness.measureOutTruePeak == 0) return;
  const int c = std::clamp(mSetup.encChannelCount, 0, static_cast<int>(maxChannels));
  const bool loudness = mLoudness.measureOutLoudness != 0;
  if (mOutputMeterStarts.empty()) {
    // A track's figures start with its own first sample, wherever in its
    // source the track begins; in a joined output, where its start lies.
    const bool first = joinsAlbumTracks() ? frame.first : mFrames.sampleStart == mSubSessionStart;
    meterOutput(channels.data(), c, count, first, loudness, mFrames.sampleStart);
    return;
  }
  // A frame joined across tracks: each track's part goes to that track's
  // figures as a whole block with the other tracks' samples silent (the
  // meter's windows count whole blocks), and the meter starts afresh where
  // the next track begins.
  const std::int64_t start = frame.end - count;
  const auto stride = static_cast<std::size_t>(std::max(count, 0));
  if (mMeterPart.size() < static_cast<std::size_t>(c) * stride) mMeterPart.resize(static_cast<std::size_t>(c) * stride);
  std::array<float*, maxChannels> part{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(c); ++i) part[i] = mMeterPart.data() + i * stride;
  bool first = frame.first;
  std::int32_t from = 0;
  const auto measure = [&](std::int32_t to) {
    if (to <= from) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(c); ++i) {
      std::fill(part[i], part[i] + count, 0.0f);
      std::copy(channels[i] + from, channels[i] + to, part[i] + from);
    }
    meterOutput(part.data(), c, count, first, loudness, mFrames.sampleStart);
  };
  std::size_t reached = 0;
  for (; reached < mOutputMeterStarts.size() && mOutputMeterStarts[reached] < start + count; ++reached) {
    const auto at = static_cast<std::int32_t>(std::max<std::int64_t>(mOutputMeterStarts[reached] - start, 0));
    measure(at);
    mMeterOut.reset();
    first = true;
    from = std::max(from, at);
  }
  mOutputMeterStarts.erase(mOutputMeterStarts.begin(),
                           mOutputMeterStarts.begin() + static_cast<std::ptrdiff_t>(reached));
  measure(count);
}

void enc_session::restartOutputMeter() {
  // Even a track that starts a frame may wait in the join (one shorter
  // than a frame): its start is marked, not guessed from the frames.
  if (joinsAlbumTracks()) {
    mOutputMeterStarts.push_back(mJoinEncoded + mJoinFilled);
    return;
  }
  mMeterOut.reset();
}

void enc_session::meterOutput(const float* const* channels, int c, std::int32_t count, bool first, bool loudness,
                              std::int64_t position) {
  // The meter runs first: the lock that status answers take is held only
  // to update the figures.
  if (!loudness) {
    mMeterOut.measureTruePeak(channels, c, count);
    std::lock_guard<std::mutex> guard(mLock);
    if (first) mLoudness.loudnessOut.setLoudnessTruePeak(kNotMeasured);
    mLoudness.loudnessOut.setLoudnessTruePeak(
        std::max(mLoudness.loudnessOut.getLoudnessTruePeak(), double(mMeterOut.truePeakDb)));
    return;
  }
  const int step = mMeterOut.process(channels, c, count);
  {
    std::lock_guard<std::mutex> guard(mLock);
    if (first) {
      mLoudness.loudnessOut.setLoudnessTruePeak(kNotMeasured);
      mLoudness.loudnessOut.setLoudnessMaxMomentary(kNotMeasured);
      mLoudness.loudnessOut.setLoudnessMaxShortTerm(kNotMeasured);
    }
    mLoudness.loudnessOut.setLoudnessIntegrated(mMeterOut.integrated);
    mLoudness.loudnessOut.setLoudnessRange(mMeterOut.loudnessRange);
    mLoudness.loudnessOut.setLoudnessTruePeak(
        std::max(mLoudness.loudnessOut.getLoudnessTruePeak(), double(mMeterOut.truePeakDb)));
    mLoudness.loudnessOut.setLoudnessMaxMomentary(
        std::max(mLoudness.loudnessOut.getLoudnessMaxMomentary(), double(mMeterOut.momentary)));
    mLoudness.loudnessOut.setLoudnessMaxShortTerm(
        std::max(mLoudness.loudnessOut.getLoudnessMaxShortTerm(), double(mMeterOut.shortTerm)));
  }
  if (mLoudness.loudnessLogOn > 0 && step != 0 && mMeterOut.integrated > -144.0f && !mLoudness.loudnessOutLog.empty()) {
    if (std::FILE* log = std::fopen(mLoudness.loudnessOutLog.c_str(), "a")) {
      std::fprintf(log, "%lld\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t\n", static_cast<long long>(position), mMeterOut.momentary,
                   mMeterOut.shortTerm, mLoudness.loudnessOut.getLoudnessTruePeak(), mMeterOut.integrated,
                   mMeterOut.loudnessRange);
      std::fclose(log);
    }
  }
}

bool enc_session::joinsAlbumTracks() const { return mAlbumOutToSameFile != 0 && mAlbumTotalSamples != 0; }

int enc_session::processElementsFrame(enc_source& source, bool silence) {
  const std::int32_t n = mSetup.frameSize;
  if (n <= 0 || n > mFrameCapacity) {
    mEncodingError = sesErrCodecInit;
    ++mUpdateCounter;
    return -1;
  }
  const std::int32_t m = std::clamp(getLayoutNrChannels(mSetup.bedLayout), 0, static_cast<int>(maxChannels));
  // Pre-roll silence belongs to the earlier codec; any other encode would
  // lose as much source audio as the silence lasts.
  if (mEncoderType != encTypeVimoCodec) silence = false;
  if (mFrames.sampleStart < mSubSessionStart) mFrames.sampleStart = mSubSessionStart;

  const std::int64_t off = mFrames.sampleStart - mSubSessionStart;
  const std::int64_t readable = mFrames.totalSamples - mFrames.trailingSilence;
  bool partialLastFrame = false;
  if (silence || off >= readable) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(maxChannels); ++k) std::fill_n(mMixSet[k], n, 0.0f);
  } else {
    if (getSamples(source) < 0)
      return frameFailed(mEncodingError != sesErrOk ? mEncodingError.load() : sesErrSourceMissingFiles);
    if (off + n >= readable) {
      const std::int64_t rest = readable - off;
      if (rest > 0 && rest < n) {
        for (std::size_t k = 0; k < static_cast<std::size_t>(maxChannels); ++k)
          std::fill(mMixSet[k] + rest, mMixSet[k] + n, 0.0f);
        partialLastFrame = isMultichannelLayout(source.detectedLayout);
      }
    }
  }

  std::array<float*, maxChannels> inputs{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
    inputs[i] = mMixSet[i];
    mInput.maxInputLevels[i] = std::max(mInput.maxInputLevels[i], framePeak(inputs[i], n));
  }

  const bool continuous = mAlbumOutToSameFile != 0 || mAlbumGapless != 0;
  // Judged on the first frame, before the encoder is configured. An album
  // read from several sources may hold files of other word lengths after
  // the first: it declares none.
  if (mSamplesDone == 0) mZuMaterialBitDepth = mAlbumTotalSamples != 0 ? 0 : zuMaterialBitDepth(source);
  // An ADM render sums a bed and its objects and can pass full scale, and a
  // float file can hold samples beyond it: what the writers will cap is
  // counted and warned of, as a headphone render's is (a limiter counts its
  // own).
  if (mSamplesDone == 0) mWarnings &= ~std::uint64_t{sesWarnAdmRenderClipped | sesWarnInputClipped};
  const auto countRenderClips = [&] {
    const auto element = silence || mInput.limiterOn != 0 ? nullptr : loudnessElementOf(source);
    if (!element) return;
    if (const std::int32_t beyond = samplesBeyondFullScale(inputs.data(), m, n); beyond > 0) {
      mInput.clipCount += beyond;
      mWarnings |= element->getMediaType() == fileTypeAdm ? sesWarnAdmRenderClipped : sesWarnInputClipped;
    }
  };
  // The pre-roll comes before the first track: it is not joined.
  if (joinsAlbumTracks() && !silence) {
    applyInputStage(source, inputs, input_stage::gain);
    countRenderClips();
    // The track's range holds the track and its silence; the rest of its
    // last frame is padding, which the next track's samples take the place of.
    const auto own = static_cast<std::int32_t>(std::clamp<std::int64_t>(mFrames.totalSamples - off, 0, n));
    if (const int r = joinAndEncode(source, inputs, own, mAlbumTotalSamples <= mOutputSamples + own); r != 0) return r;
    mOutputSamples += own;
  } else {
    applyInputStage(source, inputs);
    countRenderClips();
    encoder_frame frame;
    frame.first = mSamplesDone == 0;
    frame.last = continuous ? mAlbumTotalSamples <= mOutputSamples + n : mFrames.totalSamples <= off + n;
    frame.silence = silence;
    frame.partialLast = partialLastFrame;
    frame.end = mAlbumOutToSameFile != 0 ? mOutputSamples + n : off + n;
    frame.total = mAlbumOutToSameFile != 0 ? mAlbumTotalSamples : mFrames.totalSamples;
    if (const int r = encodeFrame(inputs, frame); r != 0 || silence) return r;
    mOutputSamples += n;
  }
  mFrames.sampleStart += n;
  mSamplesDone += n;

  if (!continuous || mAlbumTotalSamples == 0) {
    const std::int64_t done = mFrames.sampleStart - mSubSessionStart;
    mProgress = mFrames.totalSamples > 0
                    ? static_cast<float>(done) * 75.0f / static_cast<float>(mFrames.totalSamples) + 25.0f
                    : 100.0f;
    if (done >= mFrames.totalSamples) {
      mOutputs.runPostActions(source, true, 0);
      return -1;
    }
  } else {
    mProgress = static_cast<float>(mOutputSamples) * 75.0f / static_cast<float>(mAlbumTotalSamples) + 25.0f;
    if (mOutputSamples >= mAlbumTotalSamples) {
      if (mTrackLengths.size() < 2 || mAlbumOutToSameFile != 0) {
        mOutputs.runPostActions(source, true, 0);
      } else {
        const auto albumRecord = mServer->getAlbum(mAlbumId, 0);
        const auto tracks = albumRecord ? albumRecord->getTracks() : std::vector<album_track>{};
        for (std::size_t t = 0; t < tracks.size(); ++t) {
          if (const auto trackSource = asEncSource(mServer->getSource(tracks[t].SourceId, 0)))
            mOutputs.runPostActions(*trackSource, true, static_cast<std::int32_t>(t));
        }
      }
      return -1;
    }
    if (mFrames.sampleStart < mSubSessionStart) mFrames.sampleStart = mSubSessionStart;
    if (mFrames.totalSamples <= mFrames.sampleStart - mSubSessionStart) return nextAlbumTrack();
  }
  ++mUpdateCounter;
  return 0;
}

int enc_session::joinAndEncode(enc_source& source, const std::array<float*, maxChannels>& inputs, std::int32_t samples,
                               bool last) {
  const std::int32_t n = mSetup.frameSize;
  const std::int32_t m = std::clamp(getLayoutNrChannels(mSetup.bedLayout), 0, static_cast<int>(maxChannels));
  // Two frames per channel: what waits of the last frame and a whole new one.
  const auto stride = 2 * static_cast<std::size_t>(mFrameCapacity);
  if (mJoinBuffer.size() < static_cast<std::size_t>(maxChannels) * stride) {
    mJoinBuffer.assign(static_cast<std::size_t>(maxChannels) * stride, 0.0f);
    mJoinFilled = 0;
  }
  std::array<float*, maxChannels> joined{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
    joined[i] = mJoinBuffer.data() + i * stride;
    std::copy_n(inputs[i], samples, joined[i] + mJoinFilled);
  }
  mJoinFilled += samples;
  while (mJoinFilled >= n || (last && mJoinFilled > 0)) {
    // The album's last frame is padded, as a single source's is.
    if (mJoinFilled < n)
      for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
        std::fill(joined[i] + mJoinFilled, joined[i] + n, 0.0f);
    applyInputStage(source, joined, input_stage::dynamics);
    encoder_frame frame;
    frame.first = mJoinEncoded == 0;
    frame.last = last && mJoinFilled <= n;
    // The album's padded last frame is a partial last frame, as a single
    // source's is: of a source that carries an earlier-codec stream it holds
    // an incomplete block of the stream, which the encoder is not given. A
    // join pads no frame, so the tracks before keep every sample.
    frame.partialLast = mJoinFilled < n && isMultichannelLayout(source.detectedLayout);
    frame.end = mJoinEncoded + n;
    frame.total = mAlbumTotalSamples;
    if (const int r = encodeFrame(joined, frame); r != 0) return r;
    mJoinEncoded += n;
    const std::int32_t rest = std::max(mJoinFilled - n, 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) std::copy_n(joined[i] + n, rest, joined[i]);
    mJoinFilled = rest;
  }
  return 0;
}

int enc_session::encodeFrame(const std::array<float*, maxChannels>& inputs, const encoder_frame& frame) {
  const std::int32_t n = mSetup.frameSize;
  const std::int32_t m = std::clamp(getLayoutNrChannels(mSetup.bedLayout), 0, static_cast<int>(maxChannels));
  const std::int32_t encChannels = std::clamp(mSetup.encChannelCount, 0, static_cast<int>(maxChannels));
  std::array<float*, maxChannels> outputs{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(encChannels); ++i) outputs[i] = mOutSet[i];

  std::int32_t exported = n;
  if (mEncoderType == encTypeVimoCodec) {
    if (!mCodecEncoder) {
      mFrames.engineResult = -1;
      mEncodingError = sesErrCodecInit;
      mEncodingStatus = sesStatusFailed;
      return sesErrCodecInit;
    }
    if (frame.first && !mCodecEncoder->hasInstance()) {
      clearEngineRefusal();
      mFrames.engineResult = mCodecEncoder->open();
      if (mFrames.engineResult != 0) {
        mEncodingError = sesErrCodecInit;
        keepEngineRefusal();
        mEncodingStatus = sesStatusFailed;
        return sesErrCodecInit;
      }
    }
    std::array<const float*, vimoCodecWrapper::kChannels> codecInputs{};
    std::copy(inputs.begin(), inputs.end(), codecInputs.begin());
    std::array<float*, vimoCodecWrapper::kChannels> codecOutputs{};
    std::copy(outputs.begin(), outputs.end(), codecOutputs.begin());
    const int r = guardedCall(
        [&] { return mCodecEncoder->encodeBlock(codecInputs, codecOutputs, n, mInput.channelGainDb.data()); });
    if (r != 0) {
      std::printf("\nvse_server : VimoCodec error %d !!!", r);
      return frameFailed(sesErrCodecProcessing);
    }
    if (mWavExporter) {
      if (mFrames.trimLastBlock != 0) exported = exportLength(frame.end, frame.total, n);
      // A lost exporter write loses output: the frame fails.
      bool failed = mWavExporter->executeFrame(mOutSet.data(), encChannels, exported) != 0;
      if (mMonoWavExporter)
        failed = mMonoWavExporter->executeFrame(mOutSet.data(), encChannels, exported) != 0 || failed;
      if (failed) return frameFailed(sesErrFileWriter);
    }
    if (frame.silence) return 0;
    raiseMaxLevels(outputs, encChannels, exported);
  } else if (mEncoderType == encTypeZu || mEncoderType == encTypeHeadphone) {
    raiseMaxLevels(inputs, m, n);
    if (!mV3dEncoder) {
      mFrames.engineResult = -1;
      mEncodingError = sesErrCodecInit;
      mEncodingStatus = sesStatusFailed;
      return sesErrCodecInit;
    }
    if (frame.first) {
      std::vector<float> programme{static_cast<float>(mLoudness.loudnessIn.getLoudnessIntegrated()) +
                                   mLoudness.loudnessAdjGainDb};
      if (mAlbumOutToSameFile == 0 && mAlbumOneSource != 0 && mAlbumTotalSamples != 0 && !mTrackMeters.empty())
        programme.push_back(mTrackMeters.front()->integrated + mLoudness.loudnessAdjGainDb);
      if (mAlbumOutToSameFile != 0)
        programme.push_back(mLoudness.loudnessNormMode == maxILModeTrack && mLoudness.albumNormalize == 0
                                ? mLoudness.loudnessTarget
                                : mLoudness.albumLoudness[albumIntegratedOut]);
      mV3dEncoder->setProgrammeLoudness(programme);
      if (mLoudness.albumLoudness[albumIntegratedOut] > kNotMeasured)
        mV3dEncoder->albumLoudness = {mLoudness.albumLoudness[albumIntegratedOut]};
      std::printf("\nvse_server processElementsFrame trk 0 ZU set progr lds : %.1f ", programme.front());
      mV3dEncoder->setMaterialBitDepth(mZuMaterialBitDepth);
      mFrames.engineResult = guardedCall([&] { return mV3dEncoder->configure(); });
      if (mFrames.engineResult != 0) {
        // An output file that cannot be begun is the file writer's failure.
        mEncodingError = mV3dEncoder->outputFailed() ? sesErrFileWriter : sesErrCodecInit;
        if (mEncodingError == sesErrCodecInit) keepEngineRefusal();
        mEncodingStatus = sesStatusFailed;
        return mEncodingError;
      }
      std::lock_guard<std::mutex> guard(mLock);  // status answers read the rates
      for (const auto& output : mV3dEncoder->outputs)
        mGroupConfigBitrates[output.group] = static_cast<float>(output.bitRate) / 1000.0f;
    }
    if (frame.last) {
      mEncodingSubState = subStateLastFrameRead;
      ++mUpdateCounter;
    }
    if (!frame.partialLast) {
      if (mInput.customDownmixGains != 0 || mInput.limiterOn != 0)
        mV3dEncoder->setChannelGains(
            std::vector<float>(mInput.channelGainDb.begin(), mInput.channelGainDb.begin() + m));
      if (mZuInput.size() < static_cast<std::size_t>(m)) mZuInput.resize(static_cast<std::size_t>(m));
      mZuInputPointers.resize(static_cast<std::size_t>(m));
      for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
        if (mZuInput[i].size() < static_cast<std::size_t>(n)) mZuInput[i].resize(static_cast<std::size_t>(n));
        floatToInt24(inputs[i], mZuInput[i].data(), static_cast<std::size_t>(n));
        mZuInputPointers[i] = mZuInput[i].data();
      }
      const int r = guardedCall([&] { return mV3dEncoder->processFrame(&mZuInputPointers, n); });
      // Lost output (a file that took no more) is the file writer's failure,
      // whether or not the engine saw it.
      if (mHeadphoneWriteFailed || mV3dEncoder->outputFailed()) return frameFailed(sesErrFileWriter);
      if (r != 0) {
        std::printf("\nvse_server : ZU codec error %d !!!", r);
        return frameFailed(sesErrCodecProcessing);
      }
      std::lock_guard<std::mutex> guard(mLock);  // status answers read the rates
      for (const auto& output : mV3dEncoder->outputs) {
        mGroupConfigPeakBitrates[output.group] = static_cast<float>(output.peakBitRate);
        mGroupConfigAvgBitrates[output.group] = static_cast<float>(output.bitRate);
      }
    }
  } else if (mEncoderType == encTypeConvert || mEncoderType == encTypeMeta) {
    if (mWavExporter) {
      // A conversion ends with its range: the frame's padding is not part of it.
      exported = exportLength(frame.end, frame.total, n);
      bool failed = mWavExporter->executeFrame(inputs.data(), encChannels, exported) != 0;
      if (mMonoWavExporter)
        failed = mMonoWavExporter->executeFrame(inputs.data(), encChannels, exported) != 0 || failed;
      if (failed) return frameFailed(sesErrFileWriter);
    }
    raiseMaxLevels(inputs, encChannels, n);
  }

  // A render that is the only output is measured as it is written
  // (headphoneFeed).
  if (!rendersOnly()) measureOutput(mEncoderType == encTypeVimoCodec ? outputs : inputs, n, frame);
  return 0;
}

int enc_session::nextAlbumTrack() {
  {
    // State saves and status answers read these under the lock.
    std::lock_guard<std::mutex> guard(mLock);
    // A track written to files of its own is complete once the next begins.
    if (mAlbumOutToSameFile == 0) mFinishedFiles = mFiles.size();
    ++mAlbumTrackNr;
  }
  mFrames.sampleStart = 0;
  const auto albumRecord = mServer->getAlbum(mAlbumId, 0);
  if (!albumRecord) {
    mEncodingError = sesErrNoAlbum;
    return sesErrNoAlbum;
  }
  const auto tracks = albumRecord->getTracks();
  if (mAlbumTrackNr < 0 || static_cast<std::size_t>(mAlbumTrackNr) >= tracks.size()) {
    if (const auto current = asEncSource(mServer->getSource(mSourceId, 0))) mOutputs.runPostActions(*current, true, 0);
    return -1;
  }
  mAdmFrames.close();
  const auto nr = static_cast<std::size_t>(mAlbumTrackNr);
  const auto next = asEncSource(mServer->getSource(tracks[nr].SourceId, 0));
  if (!next) {
    mEncodingError = sesErrNoSource;
    return sesErrNoSource;
  }
  {
    std::lock_guard<std::mutex> guard(mLock);  // status answers read it
    mSourceId = tracks[nr].SourceId;
  }
  if (mInput.customDownmixGains != 0 || mInput.limiterOn != 0) {
    // The new track's own downmix gains become the current ones.
    const auto group = mConfigGroupId > 0 ? mServer->getConfigGroup(mConfigGroupId, 0) : nullptr;
    mInput.customDownmixGains = updateDownmixGains(group, *next) ? 1 : 0;
    mInput.appliedGains = mInput.channelGains;
    updateChannelGainDb(mSetup.bedLayout);
  }
  if (nr < mTrackLengths.size() && nr < mTrackStarts.size() && nr < mTrackSilences.size()) {
    mFrames.totalSamples = mTrackLengths[nr] + mTrackSilences[nr];
    mSubSessionStart = mTrackStarts[nr];
    mFrames.trailingSilence = mTrackSilences[nr];
  }
  mFrames.sampleStart = mSubSessionStart;
  if (const auto values = next->getLoudnessValues()) {
    std::lock_guard<std::mutex> guard(mLock);  // state saves and status answers read the figures
    if (values->getLoudnessProgress() >= 99.9)
      mLoudness.loudnessIn = *values;
    else if (values->getLoudnessProgress() == 0.0)
      mLoudness.loudnessIn.setLoudnessRange(kNotMeasured);
    if (mLoudness.measureOutLoudness == 0 && !rendersOnly()) {
      mLoudness.loudnessOut = mLoudness.loudnessIn;
      if (mLoudness.albumNormalize != 0) {
        mLoudness.loudnessOut.setLoudnessIntegrated(mLoudness.loudnessOut.getLoudnessIntegrated() +
                                                    mLoudness.loudnessAdjGainDb);
        mLoudness.loudnessOut.setLoudnessTruePeak(mLoudness.loudnessOut.getLoudnessTruePeak() +
                                                  mLoudness.loudnessAdjGainDb);
        mLoudness.loudnessOut.setLoudnessMaxMomentary(mLoudness.loudnessOut.getLoudnessMaxMomentary() +
                                                      mLoudness.loudnessAdjGainDb);
        mLoudness.loudnessOut.setLoudnessMaxShortTerm(mLoudness.loudnessOut.getLoudnessMaxShortTerm() +
                                                      mLoudness.loudnessAdjGainDb);
      }
    }
    mLoudness.trackGainDb =
        (mLoudness.loudnessTarget - static_cast<float>(values->getLoudnessIntegrated())) - mLoudness.albumGainDb;
    std::printf("\nvse_server : processElementsFrame : trk %d  loudness adj gain : track %.1f  alb %.1f  ",
                mAlbumTrackNr, mLoudness.trackGainDb, mLoudness.albumGainDb);
    mLoudness.calcAdjGainLocked(values, mLoudness.measureOutLoudness == 0);
  }
  if (mAlbumOutToSameFile == 0 && mV3dEncoder) {
    std::vector<float> programme{static_cast<float>(mLoudness.loudnessIn.getLoudnessIntegrated()) +
                                 mLoudness.loudnessAdjGainDb};
    if (mAlbumOneSource != 0 && mAlbumTotalSamples != 0 && nr < mTrackMeters.size())
      programme.push_back(mTrackMeters[nr]->integrated + mLoudness.loudnessAdjGainDb);
    mV3dEncoder->setProgrammeLoudness(programme);
    std::printf("\nvse_server processElementsFrame  trk %d ZU set progr lds : %.1f ", mAlbumTrackNr, programme.front());
  }
  ++mUpdateCounter;
  return 0;
}
