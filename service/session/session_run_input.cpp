// The input stage of an encode (gain, low-pass, pair limiter) every frame
// runs through.

#include "service/session/session_run.h"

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

// The -144 dB floor becomes an exact zero gain rather than a tiny one; above it -20 dB gives 0.1.
// The same floor is used when updateChannelGainDb turns gains back into dB.
float gainOfDb(float db) { return db > -144.0f ? std::pow(10.0f, db / 20.0f) : 0.0f; }

// The frame channel of a speaker in the layout; null when the layout lacks it.
float* channelOf(LayoutId layout, channel_id id, const std::array<float*, enc_session::maxChannels>& channels) {
  // Sample rows are ordered by the layout's own channel index, while the gain arrays are indexed
  // by speaker id, so each speaker needs this lookup before its samples are touched.
  const ChannelInfo* info = findLayoutChannel(layout, channelNumber(id));
  if (info == nullptr || info->index < 0 || info->index >= enc_session::maxChannels) return nullptr;
  return channels[static_cast<std::size_t>(info->index)];
}

// The bit of a speaker's frame channel in a set of limited channels; 0
// when the layout lacks it.
std::uint32_t channelBit(LayoutId layout, channel_id id) {
  const ChannelInfo* info = findLayoutChannel(layout, channelNumber(id));
  if (info == nullptr || info->index < 0 || info->index >= 32) return 0;
  return std::uint32_t{1} << info->index;
}

}  // namespace

// Limits a base and height speaker together with the shared top. The gains of base and height are
// stored here, but the top takes part in several such calls, so its reduction only goes back to
// the caller, which picks one for all. If one of the three speakers is absent, nothing is written,
// topReductionDb included, and the result is 0.
int session_run::limitPairWithTop(channel_id base, channel_id height, std::int32_t slot,
                                  const std::array<float*, maxChannels>& channels, std::int32_t count,
                                  float& topReductionDb) {
  float* b = channelOf(plan_.bedLayout, base, channels);
  float* h = channelOf(plan_.bedLayout, height, channels);
  float* t = channelOf(plan_.bedLayout, channelT, channels);
  if (b == nullptr || h == nullptr || t == nullptr || slot < 0 || slot >= maxChannels) return 0;
  peak_limiter& limiter = peakLimiters[static_cast<std::size_t>(slot)];
  // The weights have to be set before the gains are computed, so that the limiter works with this
  // frame's channel gains.
  limiter.weightFirst = input.channelGains[channelIndex(base)];
  limiter.weightSecond = input.channelGains[channelIndex(height)];
  limiter.weightThird = input.channelGains[channelIndex(channelT)];
  float rb = 0.0f, rh = 0.0f, rt = 0.0f, meanSquare = 0.0f;
  const int clips = limiter.computeTripleGains(b, h, t, count, rb, rh, rt, meanSquare);
  // The stored gain is the limiter's reduction times the channel gain: a reduction of -20 dB on a
  // channel gain of 0.5 gives 0.1 * 0.5 = 0.05.
  input.appliedGains[channelIndex(base)] = gainOfDb(rb) * input.channelGains[channelIndex(base)];
  input.appliedGains[channelIndex(height)] = gainOfDb(rh) * input.channelGains[channelIndex(height)];
  // Adding in dB multiplies the gains, so the top's channel gain is already contained in this
  // figure and must not be applied again later.
  topReductionDb = rt + gainToDb(input.channelGains[channelIndex(channelT)]);
  input.limiterClips[static_cast<std::size_t>(slot)] = clips;
  const LayoutId layout = plan_.bedLayout;
  input.limitedChannels |= channelBit(layout, base) | channelBit(layout, height) | channelBit(layout, channelT);
  return clips;
}

// The two-speaker form of limitPairWithTop. Both speakers must be in the layout; otherwise it
// returns 0 and leaves the gains, the slot's clip count and the limited set as they were.
int session_run::limitPair(channel_id base, channel_id height, std::int32_t slot, LayoutId layout,
                           const std::array<float*, maxChannels>& channels, std::int32_t count) {
  float* b = channelOf(layout, base, channels);
  float* h = channelOf(layout, height, channels);
  if (b == nullptr || h == nullptr || slot < 0 || slot >= maxChannels) return 0;
  peak_limiter& limiter = peakLimiters[static_cast<std::size_t>(slot)];
  limiter.weightFirst = input.channelGains[channelIndex(base)];
  limiter.weightSecond = input.channelGains[channelIndex(height)];
  float rb = 0.0f, rh = 0.0f, meanSquare = 0.0f;
  const int clips = limiter.computePairGains(b, h, count, rb, rh, meanSquare);
  input.appliedGains[channelIndex(base)] = gainOfDb(rb) * input.channelGains[channelIndex(base)];
  input.appliedGains[channelIndex(height)] = gainOfDb(rh) * input.channelGains[channelIndex(height)];
  input.limiterClips[static_cast<std::size_t>(slot)] = clips;
  input.limitedChannels |= channelBit(layout, base) | channelBit(layout, height);
  return clips;
}

// Publishes the applied gains in dB by frame channel, so it has to run after the limiters have
// stored theirs.
void session_run::updateChannelGainDb(LayoutId layout) {
  for (const ChannelInfo& channel : getLayoutChannelTable(layout)) {
    if (channel.index < 0 || channel.index >= maxChannels) continue;
    std::int32_t id = channel.channelId;
    // TL and TR report the gains kept under HL and HR, because the limiter stage stores height
    // gains under those ids.
    if (channelAt(id) == channelTL) id = channelNumber(channelHL);
    if (channelAt(id) == channelTR) id = channelNumber(channelHR);
    const float g = id < 0 || id >= maxChannelIds ? 1.0f : input.appliedGains[static_cast<std::size_t>(id)];
    // 6.3095734e-8 is the linear value of -144 dB, so a zero gain reads -144 instead of minus
    // infinity. A gain of 0.5 reads about -6.02 dB.
    input.channelGainDb[static_cast<std::size_t>(channel.index)] = g > 6.3095734e-8f ? 20.0f * std::log10(g) : -144.0f;
  }
}

// Answers 16 only if the source is a single element whose files all hold integers of at most 16
// bits at the run's sample rate, and no gain or limiter would alter them. In any other case, a
// failed lookup included, it answers 0. An 8-bit file also yields 16, a 24-bit one 0.
int session_run::zuMaterialBitDepth(enc_source& source) {
  if (input.limiterOn != 0 || input.customDownmixGains != 0) return 0;
  if (loudness_.scales()) return 0;
  const auto element = loudnessElementOf(source);
  if (!element) return 0;
  {
    // The element lock and the file lock below are taken in separate scopes, so this method never
    // holds one while acquiring the other.
    std::lock_guard<std::mutex> guard(source.elementLock);
    if (source.elements.size() != 1) return 0;
  }
  const auto media = source.getMediaElement(element->mediaId);
  if (!media) return 0;
  std::vector<std::string> paths;
  {
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    // An ADM bed's top pair read into a wider layout is split at -3 dB.
    if (media->heightSourceChannels[0] >= 0 || media->heightSourceChannels[1] >= 0) return 0;
    // The paths are copied under the lock so that the files can be opened and inspected after it
    // is released.
    for (const auto& file : media->files)
      if (file) paths.push_back(file->path);
  }
  // Without this check an element with no files would skip the loop and be reported as 16-bit.
  if (paths.empty()) return 0;
  for (const std::string& path : paths) {
    int channels = 0, bits = 0;
    std::uint64_t length = 0;
    bool floating = true;
    float rate = 0.0f;
    juce::AudioChannelSet set;
    if (getAudioFileInfo(path, channels, length, bits, floating, rate, set) != 0 || floating || bits <= 0 ||
        bits > 16 || rate != plan_.sampleRate)
      return 0;
  }
  return 16;
}

// Works in place on the bed's channels, in the order loudness gain, low-pass, limiter. The gain
// part stops after the first step, the dynamics part skips it, and any other value runs
// everything; a caller that splits the stage must therefore run gain before dynamics.
int session_run::applyInputStage(enc_source& source, const std::array<float*, maxChannels>& x, input_stage part) {
  const auto loudnessElement = loudnessElementOf(source);
  if (!loudnessElement) {
    session_.setError(sesErrSourceMissingFiles);
    return sesErrNumber(sesErrSourceMissingFiles);
  }
  if (!source.getMediaElement(loudnessElement->mediaId)) return sesErrNumber(session_.mEncodingError);
  const std::int32_t n = plan_.frameSize;
  // The clamp keeps the channel loops inside the fixed-size arrays, whatever count the layout
  // reports.
  const std::int32_t m = std::clamp(getLayoutNrChannels(plan_.bedLayout), 0, static_cast<int>(maxChannels));

  if (part != input_stage::dynamics && loudness_.scales()) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
      if (x[i] == nullptr) continue;
      for (std::int32_t k = 0; k < n; ++k) x[i][k] *= loudness_.gain;
    }
  }
  // A gain-only call leaves the limited set and the published dB gains of the previous full pass
  // untouched.
  if (part == input_stage::gain) return 0;
  // Filtering can raise peaks, so it comes ahead of the limiter, which then sees the samples as
  // filtered.
  if (session_.mEncoderType == encTypeVimoCodec && input.lowPassCode != 0) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
      if (x[i] != nullptr && lowPassChains[i]) lowPassChains[i]->process(x[i], n);
  }

  // The helpers only add bits to this set, so it is cleared for each frame; with the limiter off
  // it stays empty.
  input.limitedChannels = 0;
  if (input.limiterOn != 0) {
    int clips = 0;
    // Limits one speaker directly in its own samples and, unlike the pair helpers, stores no
    // applied gain. The result tells whether the slot was used, which the running numbering below
    // depends on.
    const auto mono = [&](channel_id id, std::int32_t slot) {
      float* channel = channelOf(plan_.bedLayout, id, x);
      if (channel == nullptr || slot >= maxChannels) return false;
      const int c = peakLimiters[static_cast<std::size_t>(slot)].processMono(channel, channel, n);
      input.limiterClips[static_cast<std::size_t>(slot)] = c;
      input.limitedChannels |= channelBit(plan_.bedLayout, id);
      clips += c;
      return true;
    };
    const bool hasTop = findLayoutChannel(plan_.bedLayout, channelNumber(channelT)) != nullptr;
    const bool hasHC = findLayoutChannel(plan_.bedLayout, channelNumber(channelHC)) != nullptr;
    if (hasTop) {
      // With a top speaker the slots are fixed: L 0, C 1, R 2, Ls 3, Rs 4, then Lb 5, Rb 6 and Lfe
      // 7, whether or not a speaker is present.
      float reductions[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      clips += limitPairWithTop(channelL, channelHL, 0, x, n, reductions[0]);
      clips += limitPairWithTop(channelR, channelHR, 2, x, n, reductions[1]);
      clips += limitPairWithTop(channelLs, channelHLs, 3, x, n, reductions[2]);
      clips += limitPairWithTop(channelRs, channelHRs, 4, x, n, reductions[3]);
      if (hasHC)
        clips += limitPair(channelC, channelHC, 1, plan_.bedLayout, x, n);
      else
        mono(channelC, 1);
      // One top channel serves all four groups, so it takes the strongest reduction: -2, -5, 0 and
      // -1 dB give -5 dB, a gain of about 0.56.
      const float r = *std::min_element(std::begin(reductions), std::end(reductions));
      input.appliedGains[channelIndex(channelT)] = gainOfDb(r);
      if (session_.mEncoderType != encTypeZu) {
        mono(channelLb, 5);
        mono(channelRb, 6);
        mono(channelLfe, 7);
      }
    } else {
      clips += limitPair(channelL, channelHL, 0, plan_.bedLayout, x, n);
      // Without a top the slots close up. With a centre, R, Ls and Rs get 2, 3 and 4; without one
      // they get 1, 2 and 3. Those three pairs use up a slot even when skipped, whereas the mono
      // speakers after them advance it only if present.
      std::int32_t slot = 1;
      if (hasHC) {
        clips += limitPair(channelC, channelHC, 1, plan_.bedLayout, x, n);
        slot = 2;
      } else if (mono(channelC, 1)) {
        slot = 2;
      }
      clips += limitPair(channelR, channelHR, slot++, plan_.bedLayout, x, n);
      clips += limitPair(channelLs, channelHLs, slot++, plan_.bedLayout, x, n);
      clips += limitPair(channelRs, channelHRs, slot++, plan_.bedLayout, x, n);
      if (session_.mEncoderType != encTypeZu) {
        for (const channel_id id : {channelLb, channelRb, channelLfe})
          if (mono(id, slot)) ++slot;
      }
    }
    // This total grows over the whole run, while limiterClips holds the latest count of each slot.
    input.clipCount += clips;
  }
  updateChannelGainDb(plan_.bedLayout);
  return 0;
}

// Folds the bed channels p into the encoder rows q using the applied gains, so the input stage
// must have run for this frame first. A speaker without a valid encoder channel has no row and is
// skipped.
void session_run::mixLimitedDownmix(const std::array<float*, maxChannels>& p,
                                    const std::array<float*, maxChannels>& q) {
  const std::int32_t n = plan_.frameSize;
  const auto rowOf = [this, &q](channel_id carrier) -> float* {
    const auto found = plan_.speakerToEncChannel.find(channelNumber(carrier));
    if (found == plan_.speakerToEncChannel.end() || found->second < 0 || found->second >= maxChannels) return nullptr;
    return q[static_cast<std::size_t>(found->second)];
  };
  const auto speaker = [this, &p](channel_id id) { return channelOf(plan_.bedLayout, id, p); };
  const auto g = [this](channel_id id) { return input.appliedGains[channelIndex(id)]; };
  float* top = speaker(channelT);

  // Assigns the row instead of adding to it. With gains 0.5, 0.25 and 0.1 on samples 0.4, 0.2 and
  // 0.5 for base, height and top, the row gets 0.2 + 0.05 + 0.05 = 0.3.
  const auto carrier = [&](channel_id id, channel_id height, bool withTop) {
    float* row = rowOf(id);
    if (row == nullptr) return;
    const float* base = speaker(id);
    const float* up = speaker(height);
    if (base == nullptr && up == nullptr) return;
    const bool pair = base != nullptr && up != nullptr;
    for (std::int32_t k = 0; k < n; ++k) {
      float v = 0.0f;
      if (base != nullptr) v += g(id) * base[k];
      if (up != nullptr) v += g(height) * up[k];
      // The top joins only where base and height both exist, and at its full applied gain in each
      // such row; the centre is called without it.
      if (pair && withTop && top != nullptr) v += g(channelT) * top[k];
      row[k] = v;
    }
  };
  carrier(channelL, channelHL, true);
  carrier(channelR, channelHR, true);
  carrier(channelC, channelHC, false);
  carrier(channelLs, channelHLs, true);
  carrier(channelRs, channelHRs, true);
  // A back speaker is added to its side row only if the encoder has no channel of its own for it.
  // This must follow the carrier calls, which would overwrite the sum.
  for (const auto& [back, side] : {std::pair{channelLb, channelLs}, std::pair{channelRb, channelRs}}) {
    const float* b = speaker(back);
    float* row = rowOf(side);
    if (b == nullptr || row == nullptr || plan_.speakerToEncChannel.count(channelNumber(back)) != 0) continue;
    for (std::int32_t k = 0; k < n; ++k) row[k] += g(back) * b[k];
  }
  for (const channel_id id : {channelLb, channelRb, channelLfe}) {
    const float* s = speaker(id);
    float* row = rowOf(id);
    if (s == nullptr || row == nullptr) continue;
    for (std::int32_t k = 0; k < n; ++k) row[k] = g(id) * s[k];
  }
}
