// The input stage of an encode (gain, low-pass, pair limiter) every frame
// runs through.

#include "service/core/service_vocabulary.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/layout_channels.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Converts decibels to a linear factor: 0 dB gives 1 and -6 dB about 0.501. From -144 dB down the
// result is exactly 0, so the floor used for silence mutes a channel instead of leaving a tiny
// residue.
float gainOfDb(float db) { return db > -144.0f ? std::pow(10.0f, db / 20.0f) : 0.0f; }

// The frame channel of a speaker in the layout; null when the layout lacks it.
float* channelOf(LayoutId layout, std::int32_t id, const std::array<float*, enc_session::maxChannels>& channels) {
  // Sample arrays are ordered by the layout's channel index while the gain arrays go by speaker
  // id, so an id must pass through this lookup before it can pick samples. The result is also null
  // when the caller supplied no buffer for that channel.
  const ChannelInfo* info = findLayoutChannel(layout, id);
  if (info == nullptr || info->index < 0 || info->index >= enc_session::maxChannels) return nullptr;
  return channels[static_cast<std::size_t>(info->index)];
}

}  // namespace

// Finds the gains for a base, its height and the shared top channel, and stores those of base and
// height by speaker id for mixLimitedDownmix. The top's reduction is handed back in dB instead,
// because four pairs share that one channel and the caller must settle on a single value.
int enc_session::limitPairWithTop(std::int32_t base, std::int32_t height, std::int32_t slot,
                                  const std::array<float*, maxChannels>& channels, std::int32_t count,
                                  float& topReductionDb) {
  float* b = channelOf(mSetup.bedLayout, base, channels);
  float* h = channelOf(mSetup.bedLayout, height, channels);
  float* t = channelOf(mSetup.bedLayout, channelT, channels);
  // With a channel missing nothing is written: the gains keep their last values and topReductionDb
  // stays at the caller's 0 dB, which cannot lower the top.
  if (b == nullptr || h == nullptr || t == nullptr || slot < 0 || slot >= maxChannels) return 0;
  peak_limiter& limiter = mPeakLimiters[static_cast<std::size_t>(slot)];
  // The weights are set again on each call, so a changed channel gain counts from the next frame
  // on.
  limiter.weightFirst = mInput.channelGains[static_cast<std::size_t>(base)];
  limiter.weightSecond = mInput.channelGains[static_cast<std::size_t>(height)];
  limiter.weightThird = mInput.channelGains[channelT];
  float rb = 0.0f, rh = 0.0f, rt = 0.0f, meanSquare = 0.0f;
  const int clips = limiter.computeTripleGains(b, h, t, count, rb, rh, rt, meanSquare);
  // The stored gain joins the limiter's reduction and the channel gain: -6 dB with a channel gain
  // of 0.5 gives about 0.501 * 0.5 = 0.25.
  mInput.appliedGains[static_cast<std::size_t>(base)] =
      gainOfDb(rb) * mInput.channelGains[static_cast<std::size_t>(base)];
  mInput.appliedGains[static_cast<std::size_t>(height)] =
      gainOfDb(rh) * mInput.channelGains[static_cast<std::size_t>(height)];
  // In dB the same product is a sum.
  topReductionDb = rt + gainToDb(mInput.channelGains[channelT]);
  mInput.limiterClips[static_cast<std::size_t>(slot)] = clips;
  return clips;
}

// The form without a top channel. Both speakers must be in the layout; otherwise it returns 0
// clips and leaves the gains and the slot's clip count as they were.
int enc_session::limitPair(std::int32_t base, std::int32_t height, std::int32_t slot, LayoutId layout,
                           const std::array<float*, maxChannels>& channels, std::int32_t count) {
  float* b = channelOf(layout, base, channels);
  float* h = channelOf(layout, height, channels);
  if (b == nullptr || h == nullptr || slot < 0 || slot >= maxChannels) return 0;
  peak_limiter& limiter = mPeakLimiters[static_cast<std::size_t>(slot)];
  limiter.weightFirst = mInput.channelGains[static_cast<std::size_t>(base)];
  limiter.weightSecond = mInput.channelGains[static_cast<std::size_t>(height)];
  float rb = 0.0f, rh = 0.0f, meanSquare = 0.0f;
  const int clips = limiter.computePairGains(b, h, count, rb, rh, meanSquare);
  mInput.appliedGains[static_cast<std::size_t>(base)] =
      gainOfDb(rb) * mInput.channelGains[static_cast<std::size_t>(base)];
  mInput.appliedGains[static_cast<std::size_t>(height)] =
      gainOfDb(rh) * mInput.channelGains[static_cast<std::size_t>(height)];
  mInput.limiterClips[static_cast<std::size_t>(slot)] = clips;
  return clips;
}

// Turns the gains held by speaker id into dB values held by channel index.
void enc_session::updateChannelGainDb(LayoutId layout) {
  for (const ChannelInfo& channel : getLayoutChannelTable(layout)) {
    if (channel.index < 0 || channel.index >= maxChannels) continue;
    std::int32_t id = channel.channelId;
    // The input stage stores height gains under the HL and HR ids, so a layout that names these
    // channels TL and TR reads them from there.
    if (id == channelTL) id = channelHL;
    if (id == channelTR) id = channelHR;
    // An id outside the gain table counts as unity and is reported as 0 dB.
    const float g = id < 0 || id >= maxChannelIds ? 1.0f : mInput.appliedGains[static_cast<std::size_t>(id)];
    // The bound is 10^(-144/20). Testing it first keeps a zero gain out of the logarithm, which
    // would give minus infinity.
    mInput.channelGainDb[static_cast<std::size_t>(channel.index)] = g > 6.3095734e-8f ? 20.0f * std::log10(g) : -144.0f;
  }
}

// Returns 16 when the one source element consists of fixed-point files of at most 16 bits at the
// session rate and no gain or limiter alters them, else 0. Files of 8 bits also yield 16.
int enc_session::zuMaterialBitDepth(enc_source& source) {
  if (mInput.limiterOn != 0 || mInput.customDownmixGains != 0) return 0;
  // The same test decides in applyInputStage whether samples are multiplied, so the two conditions
  // must change together.
  if (mLoudness.loudnessTarget < -0.1f && mLoudness.loudnessNormMode != maxILModeOff &&
      mLoudness.loudnessAdjGain != 1.0f)
    return 0;
  const auto element = loudnessElementOf(source);
  if (!element) return 0;
  {
    std::lock_guard<std::mutex> guard(source.elementLock);
    if (source.elements.size() != 1) return 0;
  }
  const auto media = source.getMediaElement(element->mediaId);
  if (!media) return 0;
  std::vector<std::string> paths;
  {
    // The paths are copied under the lock so that the files can be opened after it is released.
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    // An ADM bed's top pair read into a wider layout is split at -3 dB.
    if (media->heightSourceChannels[0] >= 0 || media->heightSourceChannels[1] >= 0) return 0;
    for (const auto& file : media->files)
      if (file) paths.push_back(file->path);
  }
  if (paths.empty()) return 0;
  for (const std::string& path : paths) {
    int channels = 0, bits = 0;
    std::uint64_t length = 0;
    bool floating = true;
    float rate = 0.0f;
    juce::AudioChannelSet set;
    // One file that fails any test decides for the whole element; a 44100 Hz file in a 48000 Hz
    // session gives 0.
    if (getAudioFileInfo(path, channels, length, bits, floating, rate, set) != 0 || floating || bits <= 0 ||
        bits > 16 || rate != mSetup.sampleRate)
      return 0;
  }
  return 16;
}

// Works in place on one frame. The part gain stops after the loudness gain, dynamics skips that
// gain, and any other value does both; a frame given to gain and then to dynamics must not also
// get a full pass, or the loudness gain is applied twice.
int enc_session::applyInputStage(enc_source& source, const std::array<float*, maxChannels>& x, input_stage part) {
  const auto loudnessElement = loudnessElementOf(source);
  if (!loudnessElement) {
    mEncodingError = sesErrSourceMissingFiles;
    return sesErrSourceMissingFiles;
  }
  if (!source.getMediaElement(loudnessElement->mediaId)) return mEncodingError;
  const std::int32_t n = mSetup.frameSize;
  const std::int32_t m = std::clamp(getLayoutNrChannels(mSetup.bedLayout), 0, static_cast<int>(maxChannels));

  if (part != input_stage::dynamics && mLoudness.loudnessTarget < -0.1f && mLoudness.loudnessNormMode != maxILModeOff &&
      mLoudness.loudnessAdjGain != 1.0f) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
      if (x[i] == nullptr) continue;
      for (std::int32_t k = 0; k < n; ++k) x[i][k] *= mLoudness.loudnessAdjGain;
    }
  }
  // The limiter's state and the reported gains are untouched by a gain-only call.
  if (part == input_stage::gain) return 0;
  // The low-pass runs ahead of the limiter, so peaks are measured on the filtered signal.
  if (mEncoderType == encTypeVimoCodec && mInput.lowPassCode != 0) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
      if (x[i] != nullptr && mLowPassChains[i]) mLowPassChains[i]->process(x[i], n);
  }

  if (mInput.limiterOn != 0) {
    int clips = 0;
    // Limits a single channel in place and tells whether it exists, which lets the caller advance
    // the slot only for a channel that used it.
    const auto mono = [&](std::int32_t id, std::int32_t slot) {
      float* channel = channelOf(mSetup.bedLayout, id, x);
      if (channel == nullptr || slot >= maxChannels) return false;
      const int c = mPeakLimiters[static_cast<std::size_t>(slot)].processMono(channel, channel, n);
      mInput.limiterClips[static_cast<std::size_t>(slot)] = c;
      clips += c;
      return true;
    };
    const bool hasTop = findLayoutChannel(mSetup.bedLayout, channelT) != nullptr;
    const bool hasHC = findLayoutChannel(mSetup.bedLayout, channelHC) != nullptr;
    // With a top channel the slots are fixed: L 0, C 1, R 2, Ls 3, Rs 4, then Lb, Rb and Lfe.
    if (hasTop) {
      float reductions[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      clips += limitPairWithTop(channelL, channelHL, 0, x, n, reductions[0]);
      clips += limitPairWithTop(channelR, channelHR, 2, x, n, reductions[1]);
      clips += limitPairWithTop(channelLs, channelHLs, 3, x, n, reductions[2]);
      clips += limitPairWithTop(channelRs, channelHRs, 4, x, n, reductions[3]);
      if (hasHC)
        clips += limitPair(channelC, channelHC, 1, mSetup.bedLayout, x, n);
      else
        mono(channelC, 1);
      // The lowest reduction satisfies all four pairs: -1, -4, 0 and -2 dB give -4 dB, a gain of
      // about 0.631.
      const float r = *std::min_element(std::begin(reductions), std::end(reductions));
      mInput.appliedGains[channelT] = gainOfDb(r);
      if (mEncoderType != encTypeZu) {
        mono(channelLb, 5);
        mono(channelRb, 6);
        mono(channelLfe, 7);
      }
    } else {
      clips += limitPair(channelL, channelHL, 0, mSetup.bedLayout, x, n);
      // Slots close up here: without a centre R takes slot 1, with one it takes 2. The pairs for
      // R, Ls and Rs use up their slots even when they are missing.
      std::int32_t slot = 1;
      if (hasHC) {
        clips += limitPair(channelC, channelHC, 1, mSetup.bedLayout, x, n);
        slot = 2;
      } else if (mono(channelC, 1)) {
        slot = 2;
      }
      clips += limitPair(channelR, channelHR, slot++, mSetup.bedLayout, x, n);
      clips += limitPair(channelLs, channelHLs, slot++, mSetup.bedLayout, x, n);
      clips += limitPair(channelRs, channelHRs, slot++, mSetup.bedLayout, x, n);
      if (mEncoderType != encTypeZu) {
        // Only channels that exist take a slot, so with a centre but no back channels Lfe gets
        // slot 5.
        for (const std::int32_t id : {channelLb, channelRb, channelLfe})
          if (mono(id, slot)) ++slot;
      }
    }
    mInput.clipCount += clips;
  }
  // Runs with the limiter off too, so the reported gains then show appliedGains as they stand.
  updateChannelGainDb(mSetup.bedLayout);
  return 0;
}

// Mixes the bed p into the encoder rows q with the gains in appliedGains, so the input stage must
// have run on the same frame first.
void enc_session::mixLimitedDownmix(const std::array<float*, maxChannels>& p,
                                    const std::array<float*, maxChannels>& q) {
  const std::int32_t n = mSetup.frameSize;
  const auto rowOf = [this, &q](std::int32_t carrier) -> float* {
    const auto found = mSetup.speakerToEncChannel.find(carrier);
    if (found == mSetup.speakerToEncChannel.end() || found->second < 0 || found->second >= maxChannels) return nullptr;
    return q[static_cast<std::size_t>(found->second)];
  };
  const auto speaker = [this, &p](std::int32_t id) { return channelOf(mSetup.bedLayout, id, p); };
  const auto g = [this](std::int32_t id) { return mInput.appliedGains[static_cast<std::size_t>(id)]; };
  float* top = speaker(channelT);

  const auto carrier = [&](std::int32_t id, std::int32_t height, bool withTop) {
    float* row = rowOf(id);
    if (row == nullptr) return;
    const float* base = speaker(id);
    const float* up = speaker(height);
    // A carrier with neither input keeps the row's old content; it is not zeroed.
    if (base == nullptr && up == nullptr) return;
    // The top joins only complete pairs, as limitPairWithTop also needs both speakers. With gains
    // of 0.5 and samples 0.8, 0.4 and 0.2 the row gets 0.4 + 0.2 + 0.1 = 0.7.
    const bool pair = base != nullptr && up != nullptr;
    for (std::int32_t k = 0; k < n; ++k) {
      float v = 0.0f;
      if (base != nullptr) v += g(id) * base[k];
      if (up != nullptr) v += g(height) * up[k];
      if (pair && withTop && top != nullptr) v += g(channelT) * top[k];
      row[k] = v;
    }
  };
  carrier(channelL, channelHL, true);
  carrier(channelR, channelHR, true);
  carrier(channelC, channelHC, false);
  carrier(channelLs, channelHLs, true);
  carrier(channelRs, channelHRs, true);
  // A back channel without a carrier of its own is added to its side row. This must follow the
  // carrier calls, which overwrite the row.
  for (const auto& [back, side] : {std::pair{channelLb, channelLs}, std::pair{channelRb, channelRs}}) {
    const float* b = speaker(back);
    float* row = rowOf(side);
    if (b == nullptr || row == nullptr || mSetup.speakerToEncChannel.count(back) != 0) continue;
    for (std::int32_t k = 0; k < n; ++k) row[k] += g(back) * b[k];
  }
  // Back channels with their own carrier, and Lfe, go out alone; the check against
  // speakerToEncChannel above keeps a back channel from being mixed in twice.
  for (const std::int32_t id : {channelLb, channelRb, channelLfe}) {
    const float* s = speaker(id);
    float* row = rowOf(id);
    if (s == nullptr || row == nullptr) continue;
    for (std::int32_t k = 0; k < n; ++k) row[k] = g(id) * s[k];
  }
}
