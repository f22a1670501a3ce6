// The encode of a session, frame by frame: reading and mixing the source
// into the bed layout, handing the frame to the encoder or exporter of the
// session's type, metering and advancing through the range (or an album).

#include "service/session/session_run.h"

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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The largest magnitude of a frame; a NaN counts as nothing. In vector
// lanes: written as a loop over an array of lanes the compiler kept each
// lane in a scalar register (some 2 % of a stereo session's encode, read
// twice a frame).
float framePeak(const float* samples, std::int32_t count) {
  float peak = 0.0f;
  std::int32_t k = 0;
#if defined(__SSE2__)
  // maxps answers its second operand (the lane so far) for a NaN.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 a = _mm_setzero_ps();
  __m128 b = _mm_setzero_ps();
  for (; k + 8 <= count; k += 8) {
    a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + k), magnitude), a);
    b = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + k + 4), magnitude), b);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, _mm_max_ps(a, b));
  peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
  for (; k < count; ++k) peak = std::max(peak, std::fabs(samples[k]));
  return peak;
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

// The samples of a frame beyond full scale, which the writers cap there,
// in the channels outside `skipped` (bit = channel index).
std::int32_t samplesBeyondFullScale(float* const* channels, std::int32_t m, std::int32_t n, std::uint32_t skipped) {
  std::int32_t beyond = 0;
  for (std::size_t c = 0; c < static_cast<std::size_t>(m); ++c) {
    if (c < 32 && (skipped >> c & 1u) != 0) continue;
    for (std::int32_t k = 0; k < n; ++k) beyond += std::fabs(channels[c][k]) > 1.0f ? 1 : 0;
  }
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

int session_run::frameFailed(enc_session_error error) {
  session_.setError(error);
  if (error == sesErrCodecInit || error == sesErrCodecProcessing) keepEngineRefusal();
  ++session_.mUpdateCounter;
  return -1;
}

void session_run::keepEngineRefusal() {
  const std::string refusal = takeEngineRefusal();
  if (!refusal.empty()) session_.setErrorReasonIfNone(refusal);
}

std::int32_t session_run::exportLength(std::int64_t end, std::int64_t total, std::int32_t count) {
  if (total >= end) return count;
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, count - (end - total)));
}

int session_run::allocChannelBuffers(std::int32_t frameSize) {
  const auto needed = static_cast<std::size_t>(maxChannels) * static_cast<std::size_t>(std::max(frameSize, 1));
  if (channelBuffers[0].size() > needed) return 0;
  for (auto& block : channelBuffers) block.resize(needed, 0.0f);
  frameCapacity = std::max(frameSize, 1);
  const auto stride = static_cast<std::size_t>(frameCapacity);
  for (std::size_t k = 0; k < static_cast<std::size_t>(maxChannels); ++k) {
    mixSet[k] = channelBuffers[0].data() + k * stride;
    readSet[k] = channelBuffers[1].data() + k * stride;
    outSet[k] = channelBuffers[2].data() + k * stride;
  }
  dirtyChannels = maxChannels;
  return 0;
}

void session_run::releaseWorkingState() {
  // Closed first, as at any end: nothing writes the outputs after this.
  static_cast<void>(stopExporters());
  wavExporter.reset();
  monoWavExporter.reset();
  v3dEncoder.reset();
  codecEncoder.reset();
  decoder.reset();
  for (auto& block : channelBuffers) std::vector<float>().swap(block);
  mixSet.fill(nullptr);
  readSet.fill(nullptr);
  outSet.fill(nullptr);
  frameCapacity = 0;
  dirtyChannels = 0;
  readerSet.clear();
  trackMeters.clear();
  panners.clear();
  pannerSource = -1;
  for (auto& chain : lowPassChains) chain.reset();
  for (auto& limiter : peakLimiters) limiter = peak_limiter();
  std::vector<std::vector<std::int32_t>>().swap(zuInput);
  std::vector<const std::int32_t*>().swap(zuInputPointers);
  std::vector<float>().swap(joinBuffer);
  std::vector<float>().swap(meterPart);
  loudnessElement.reset();
  loudnessElementSource = -1;
  meterIn.reset();
  meterOut.reset();
  std::vector<output_reading>().swap(outputReadings_);
  std::vector<track_end>().swap(ended_);
}

bool session_run::stopExporters() {
  bool ok = !wavExporter || wavExporter->stopExport() == 0;
  if (monoWavExporter) ok = monoWavExporter->stopExport() == 0 && ok;
  return ok;
}

bool session_run::rendersOnly() const {
  const auto& outputs = plan_.engine.outputs;
  if (!v3dEncoder || outputs.empty()) return false;
  return std::all_of(outputs.begin(), outputs.end(),
                     [](const v3dencWrapper::Output& o) { return o.kind == v3dencWrapper::kindHeadphones; });
}

namespace {
// The files an exporter opened, added to `files`.
void addOpenedFiles(const ObjWavExporter& exporter, std::vector<ExportFileEntry>& files) {
  std::vector<ExportFileEntry> opened;
  exporter.getOutputFileNames(opened);
  files.insert(files.end(), opened.begin(), opened.end());
}
}  // namespace

session_run::wav_start session_run::startWavExports(const wav_export_settings& main,
                                                    const std::optional<wav_export_settings>& mono, float rate,
                                                    LayoutId layout) {
  wav_start started;
  wavExporter = std::make_unique<ObjWavExporter>(main);
  monoWavExporter = mono ? std::make_unique<ObjWavExporter>(*mono) : nullptr;
  if (wavExporter->startExport(rate, layout) != 0) {
    started.refusal = wavExporter->refusal;
    started.error = started.refusal.empty() ? sesErrFileWriter : sesErrCodecInit;
    return started;
  }
  if (monoWavExporter && monoWavExporter->startExport(rate, layout) != 0) {
    started.error = sesErrFileWriter;
    return started;
  }
  started.outputPath = wavExporter->getOutputPath();
  addOpenedFiles(*wavExporter, started.files);
  if (monoWavExporter) addOpenedFiles(*monoWavExporter, started.files);
  return started;
}

session_run::wav_start session_run::startHeadphoneExport(const wav_export_settings& settings, float rate) {
  headphoneSamples = 0;
  headphoneWriteFailed = false;
  // A new render: what an earlier run clipped is no longer in the file.
  headphoneClips = 0;
  session_.clearWarnings(sesWarnRenderClipped);
  return startWavExports(settings, std::nullopt, rate, layoutStereo);
}

void session_run::dropWavExports() {
  wavExporter.reset();
  monoWavExporter.reset();
}

void session_run::startFigures(float rate, bool limiterOn) {
  input.clipCount = 0;
  input.limiterOn = limiterOn ? 1 : 0;
  meterOut.sampleRate = rate;
  meterOut.reset();
  meterOut.integratedEnabled = true;
}

void session_run::startLowPass(float rate) {
  if (input.lowPassCode == 0) return;
  for (auto& chain : lowPassChains)
    if (!chain) chain = std::make_unique<LowPassChain>();
  setLowPassCutoff(lowPassChains, input.lowPassCode, rate);
}

session_run::figures_record session_run::figures() const {
  figures_record figures;
  figures.maxLevels = input.maxLevels;
  figures.clipCount = input.clipCount;
  figures.headphoneClips = headphoneClips;
  figures.inputClips = inputClips;
  figures.admRenderClips = admRenderClips;
  return figures;
}

void session_run::restoreFigures(const figures_record& figures) {
  input.maxLevels = figures.maxLevels;
  input.clipCount = figures.clipCount;
  headphoneClips = figures.headphoneClips;
  inputClips = figures.inputClips;
  admRenderClips = figures.admRenderClips;
}

void session_run::setOutputGains(float levelA, float levelB, float levelC) {
  const auto gainOf = [](float levelDb) { return levelDb > -144.0f ? std::pow(10.0f, levelDb / 20.0f) : 0.0f; };
  input.channelGains.fill(1.0f);
  const float a = gainOf(levelA);
  const float b = gainOf(levelB);
  // The ear-level speakers L to Rb (not the LFE), the height speakers HL to
  // HRb, and the top.
  for (int ch = channelNumber(channelL); ch <= channelNumber(channelRb); ++ch) input.channelGains[ch] = a;
  for (int ch = channelNumber(channelHL); ch <= channelNumber(channelHRb); ++ch) input.channelGains[ch] = b;
  input.channelGains[channelIndex(channelT)] = gainOf(levelC);
}

bool session_run::holdsWorkingState() const {
  const bool blocks = std::any_of(std::begin(channelBuffers), std::end(channelBuffers),
                                  [](const std::vector<float>& block) { return block.capacity() != 0; });
  return blocks || frameCapacity != 0 || !readerSet.empty() || !trackMeters.empty() || !panners.empty() ||
         wavExporter || monoWavExporter || v3dEncoder || codecEncoder || decoder || zuInput.capacity() != 0 ||
         zuInputPointers.capacity() != 0 || joinBuffer.capacity() != 0 || meterPart.capacity() != 0 ||
         outputReadings_.capacity() != 0 || loudnessElement != nullptr;
}

void session_run::setUpLimiters(const limiter_plan& plan) {
  for (auto& limiter : peakLimiters) {
    limiter.setRelease(plan.release, plan.blockSize);
    limiter.setThresholdDb(plan.thresholdDb);
    limiter.setMix(plan.mix);
  }
}

void session_run::resetGains() {
  input.appliedGains.fill(1.0f);
  input.channelGainDb.fill(0.0f);
}

void session_run::startCodecEncoder(const codec_plan& plan, const limiter_plan& limiters,
                                    const std::optional<downmix_plan>& gains, float rate) {
  if (!codecEncoder) codecEncoder = makeCodecEncoder();
  resetGains();
  startLowPass(rate);
  setUpLimiters(limiters);
  if (codecEncoder) codecEncoder->setUp(plan);
  if (gains) {
    setOutputGains(gains->low, gains->high, gains->top);
    input.appliedGains = input.channelGains;
  }
}

std::vector<float> session_run::startDownmixGains(const downmix_plan& plan, LayoutId bedLayout,
                                                  std::int32_t channelCount) {
  input.customDownmixGains = takeDownmixGains(plan) ? 1 : 0;
  if (input.customDownmixGains == 0 && input.limiterOn == 0) return {};
  input.appliedGains = input.channelGains;
  updateChannelGainDb(bedLayout);
  return std::vector<float>(input.channelGainDb.begin(), input.channelGainDb.begin() + channelCount);
}

void session_run::setMeterSurrounds(std::int32_t left, std::int32_t right) {
  meterOut.surroundLeft = left;
  meterOut.surroundRight = right;
}

void session_run::resetLevels() {
  input.maxLevels.fill(0.0f);
  input.maxInputLevels.fill(0.0f);
}

void session_run::resetSpeed() {
  processingUs = 0;
  processedSamples = 0;
}

frame_plan session_run::framePlan() const { return frames; }

void session_run::takeFrames(const frame_plan& plan) {
  // The post-roll the request asked for stays the request's.
  const float asked = frames.postrollSilenceSec;
  static_cast<frame_plan&>(frames) = plan;
  frames.postrollSilenceSec = asked;
}

void session_run::startRange(std::int32_t trackCount) {
  frames.outputSamples = 0;
  joinFilled = 0;
  joinEncoded = 0;
  outputMeterStarts.clear();
  // Each track's start, and the output's own (set-up and loudness pass).
  outputMeterStarts.reserve(static_cast<std::size_t>(std::max(trackCount, 0)) + 4);
}

bool session_run::takeDownmixGains(const downmix_plan& plan) {
  if (!plan.custom && input.limiterOn == 0) return false;
  setOutputGains(plan.low, plan.high, plan.top);
  return plan.custom;
}

bool session_run::makeZuEncoder() {
  if (!v3dEncoder) v3dEncoder = makeV3dEncoder();
  return v3dEncoder && v3dEncoder->status() == 0;
}

std::int32_t session_run::setUpZuEncoder(const engine_plan& plan) {
  auto deliver = [this](const std::int32_t* const* channels, std::uint64_t samples, std::int32_t channelCount,
                        std::int32_t,
                        std::uint32_t) { static_cast<void>(headphoneFeed(channels, samples, channelCount)); };
  return v3dEncoder->setUp(plan, std::move(deliver)).segmentMs;
}

const v3dencWrapper::Report* session_run::finishZuEncoder() { return v3dEncoder ? &v3dEncoder->finish() : nullptr; }

run_end session_run::endRun(bool began) {
  run_end end;
  end.began = began;
  end.wavFile = wavExporter ? wavExporter->getOutputFileName() : std::string();
  end.exportsComplete = stopExporters();
  if (began) {
    end.zuReport = finishZuEncoder();
    codecEncoder.reset();
  }
  closeReaders();
  admFrames.close();
  end.totalSamples = frames.totalSamples;
  end.maxInputLevels = input.maxInputLevels;
  end.maxLevels = input.maxLevels;
  end.clipCount = input.clipCount;
  return end;
}

int session_run::headphoneFeed(const std::int32_t* const* channels, std::uint64_t samples, std::int32_t channelCount) {
  if (!wavExporter || channelCount != 2 || channels == nullptr) return 0;
  // The render goes on through the encoder's drain and the padding of the
  // last frame: the file ends with the source.
  const std::int64_t total = session_.mAlbum.outToSameFile != 0 || session_.mAlbum.gapless != 0
                                 ? session_.mAlbum.totalSamples
                                 : frames.totalSamples;
  const std::uint64_t left = static_cast<std::uint64_t>(std::max<std::int64_t>(total - headphoneSamples, 0));
  const auto count =
      static_cast<std::int32_t>(std::min({samples, left, static_cast<std::uint64_t>(std::max(frameCapacity, 0))}));
  if (count == 0) return 0;
  // The engine hands the render on uncapped: a value beyond the 24-bit range
  // is where it went over full scale, and the file holds it capped. A value
  // at full scale itself (a render normalised to it) is no clip.
  std::int32_t clipped = 0;
  for (int c = 0; c < 2; ++c) {
    if (channels[c] == nullptr || outSet[static_cast<std::size_t>(c)] == nullptr) return 0;
    clipped += capInt24ToFloat(channels[c], outSet[static_cast<std::size_t>(c)], count);
  }
  const std::int32_t r = wavExporter->executeFrame(outSet.data(), 2, count);
  if (r != 0) {
    headphoneWriteFailed = true;
    return r;
  }
  if (clipped > 0) {
    input.clipCount += clipped;
    headphoneClips += clipped;
    session_.addWarnings(sesWarnRenderClipped);
  }
  // When the render is the session's only output, its loudness and peak are
  // those of the written pair, whatever the metering switches say (the
  // input's figures say nothing of it).
  if (rendersOnly()) {
    const bool first = headphoneSamples == 0;
    if (first) {
      meterOut.surroundLeft = -1;
      meterOut.surroundRight = -1;
      meterOut.reset();
    }
    meterOutput(outSet.data(), 2, count, first, true, headphoneSamples);
  }
  headphoneSamples += count;
  return r;
}

bool session_run::readersHoldIntegers() const {
  if (readerSet.empty()) return false;
  return std::all_of(readerSet.begin(), readerSet.end(),
                     [](const auto& entry) { return entry.second && !entry.second->usesFloatingPointData; });
}

int session_run::readElement(enc_source& source, enc_source_element& element, float g, file_type mediaType,
                             bool direct) {
  const auto media = source.getMediaElement(element.mediaId);
  if (!media) {
    ++missingMediaReads;
    return -1;
  }
  const std::int32_t n = plan_.frameSize;
  const std::span<float* const> reads(readSet.data(), readSet.size());
  const bool adm = mediaType == fileTypeAdm;
  const bool object = element.type == enc_source_element::typeObject;
  int result = 0;
  // Read in the bed's layout at 0 dB, the float road's mix adds the samples
  // to silence unchanged: the direct road (getSamples decided it) reads them
  // as the file's integers.
  if (direct) {
    const auto m = static_cast<std::size_t>(std::clamp(getLayoutNrChannels(plan_.bedLayout), 1, maxChannels));
    if (zuInput.size() < m) zuInput.resize(m);
    directReads_.fill(nullptr);
    for (std::size_t k = 0; k < m; ++k) {
      if (zuInput[k].size() < static_cast<std::size_t>(n)) zuInput[k].resize(static_cast<std::size_t>(n));
      // A position no file channel is routed to, and what lies past the
      // file's end, stay silent.
      std::fill_n(zuInput[k].data(), n, 0);
      directReads_[k] = zuInput[k].data();
    }
    result = media->readFileSamples(n, frames.sampleStart, directReads_.data(), readerSet, maxChannels, false);
    if (result != 0 && result != 2) {
      std::printf("\nvse_server : getSamples error %d !!!", result);
      session_.readFailed(readerSet.readError);
      return -1;
    }
    dirtyChannels = std::max(dirtyChannels, static_cast<std::int32_t>(m));
    directRead_ = true;
    return 0;
  }
  if (adm) {
    result = media->readSamples(object ? element.channelIndex : -1, n, object ? reads.first(1) : reads, admFrames);
  } else {
    result = element.getMediaSamples(n, frames.sampleStart, reads, readerSet);
  }
  if (result != 0 && result != 2) {
    std::printf("\nvse_server : getSamples error %d !!!", result);
    session_.readFailed(adm ? std::string() : readerSet.readError);
    return -1;
  }

  // The layout the samples were read in: an ADM bed reads its bed layout,
  // an ADM object one channel of no layout.
  const LayoutId readLayout = adm ? (object ? kObjectReadLayout : element.bedLayout) : media->layout;
  const std::int32_t readChannels = std::clamp(getLayoutNrChannels(readLayout), 1, static_cast<int>(maxChannels));
  dirtyChannels = std::max(dirtyChannels, readChannels);
  if (readLayout == plan_.bedLayout) {
    // The read set's other channels are silent: adding them changes nothing.
    for (std::size_t k = 0; k < static_cast<std::size_t>(readChannels); ++k) addScaled(mixSet[k], readSet[k], g, n);
    return 0;
  }
  // An embedded stream is decoded for every bed above 7.1, and whenever it
  // carries channels the carrier has not (a 7.1 carried in 5.1): folding the
  // carrier would lose them.
  if (!adm && media->codecScan.detected != 0 && isMultichannelLayout(media->codecScan.encodedLayout) &&
      (isAfterSurround7_1(plan_.bedLayout) || media->codecScan.encodedNrChannels > readChannels)) {
    if (!decoder) decoder = std::make_unique<vimoDecoderWrapper>();
    const std::int32_t decoded = std::clamp(media->codecScan.encodedNrChannels, 0, static_cast<int>(maxChannels));
    dirtyChannels = std::max(dirtyChannels, decoded);
    element.decodeEmbeddedStream(media->layout, media->codecScan.encodedLayout, n, session_.mSamplesDone > 0, reads,
                                 mixSet.data(), decoded, *decoder);
    return 0;
  }
  if (element.type == enc_source_element::typeBed) {
    const std::vector<std::int32_t>& labels = adm ? element.layoutLabels : media->layoutLabels;
    const auto channels = static_cast<std::size_t>(std::max(getLayoutNrChannels(readLayout), 0));
    const float split = static_cast<float>(element.bedSettings.getWideDmixFrontAmount()) / 100.0f;
    std::int32_t lb = -1, rb = -1;
    for (std::size_t k = 0; k < channels && k < labels.size() && k < static_cast<std::size_t>(maxChannels); ++k) {
      const std::int32_t id = labels[k];
      const float* in = readSet[k];
      if (channelAt(id) == channelLb) lb = static_cast<std::int32_t>(k);
      if (channelAt(id) == channelRb) rb = static_cast<std::int32_t>(k);
      if (const std::int32_t p = positionIn(plan_.bedLayout, id); p >= 0 && p < maxChannels) {
        addScaled(mixSet[static_cast<std::size_t>(p)], in, g, n);
        continue;
      }
      const auto to = [&](channel_id target, float gain) {
        const std::int32_t p = positionIn(plan_.bedLayout, channelNumber(target));
        if (p >= 0 && p < maxChannels) addScaled(mixSet[static_cast<std::size_t>(p)], in, g * gain, n);
      };
      const auto has = [this](channel_id target) { return positionIn(plan_.bedLayout, channelNumber(target)) >= 0; };
      switch (channelAt(id)) {
        case channelLb:
          to(channelLs, 1.0f);
          break;
        case channelRb:
          to(channelRs, 1.0f);
          break;
        case channelT:
          if (has(channelHL) && has(channelHLs) && has(channelHR) && has(channelHRs)) {
            for (const channel_id target : {channelHL, channelHLs, channelHR, channelHRs}) to(target, 0.5f);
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
          const channel_id height = channelAt(id) == channelTL ? channelHL : channelHR;
          const channel_id heightSurround = channelAt(id) == channelTL ? channelHLs : channelHRs;
          if (plan_.topRouting == topMidDmixToCenterTop && has(channelT) &&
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
    if (plan_.backsMode == backsModeDiscardSurrounds && lb >= 0) {
      const auto replace = [&](channel_id target, std::int32_t from) {
        const std::int32_t p = positionIn(plan_.bedLayout, channelNumber(target));
        if (p < 0 || p >= maxChannels || from < 0) return;
        float* out = mixSet[static_cast<std::size_t>(p)];
        const float* in = readSet[static_cast<std::size_t>(from)];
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
      if (admFrames.getObjectBlock(element.channelIndex, block) == 0) {
        fromFile = element.objectSettings;
        enc_source_element::takeAdmObjectBlock(block, fromFile);
        parameters = &fromFile;
      }
    }
    if (source.srcId != pannerSource) {
      panners.clear();
      pannerSource = source.srcId;
    }
    const int index = adm ? std::max(element.channelIndex, 0) : 0;
    element.renderObjectToBed(index, readSet[0], n, std::span<float* const>(mixSet.data(), mixSet.size()),
                              plan_.bedLayout, panners[adm ? kAdmPanners : element.id], g, *parameters);
  }
  return 0;
}

std::shared_ptr<enc_source_element> session_run::loudnessElementOf(enc_source& source) {
  if (!loudnessElement || loudnessElementSource != source.srcId) {
    loudnessElement = source.getLoudnessElement();
    loudnessElementSource = source.srcId;
  }
  return loudnessElement;
}

std::shared_ptr<enc_source_element> session_run::directElementOf(enc_source& source,
                                                                 const std::pair<std::int32_t, float>& entry) {
  const float db = entry.second;
  if ((db > -144.0f ? std::pow(10.0f, db / 20.0f) : 0.0f) != 1.0f) return nullptr;
  std::shared_ptr<enc_source_element> element;
  if (const auto group = source.getGroup(entry.first)) {
    if (group->type == enc_source_element::typeSwitchGroup || group->groupElements.size() != 1) return nullptr;
    element = source.getElement(*group->groupElements.begin());
  } else {
    element = source.getElement(entry.first);
  }
  if (!element) return nullptr;
  const auto media = source.getMediaElement(element->mediaId);
  return media && media->layout == plan_.bedLayout ? element : nullptr;
}

int session_run::getSamples(enc_source& source) {
  const std::int32_t n = plan_.frameSize;
  const auto loudnessElement = loudnessElementOf(source);
  const file_type mediaType = loudnessElement ? loudnessElement->getMediaType() : fileTypeMonoWav;
  programEntries.clear();
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    if (!source.programs.empty()) {
      for (const auto& group : source.programs.front().getGroups())
        programEntries.emplace_back(group.getGroupId(), static_cast<float>(group.getGain()));
    }
  }
  // A direct read takes the frame's only element: a programme of one entry
  // naming an element or a group of one, at 0 dB, in the bed's layout.
  const auto direct = directAllowed_ && programEntries.size() == 1 && mediaType != fileTypeAdm
                          ? directElementOf(source, programEntries.front())
                          : nullptr;
  // Only channels an earlier frame wrote can hold samples; the mix set's
  // bed channels are written by every frame. Once cleared, the channels
  // dirty are the bed's again, until this frame's reads raise the count: a
  // count left at its largest cleared every channel of both sets for every
  // frame (some 4 % of a stereo session's encode). A direct read writes the
  // bed's channels of the mix set whole and leaves the read set alone: the
  // channels stay as dirty as they were.
  const std::int32_t bedChannels = std::clamp(getLayoutNrChannels(plan_.bedLayout), 0, static_cast<int>(maxChannels));
  dirtyChannels = std::max(dirtyChannels, bedChannels);
  if (!direct) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(dirtyChannels); ++k) {
      std::fill_n(mixSet[k], n, 0.0f);
      std::fill_n(readSet[k], n, 0.0f);
    }
    dirtyChannels = bedChannels;
  }

  if (programEntries.empty()) {
    session_.setError(sesErrEmptyProgram);
    return -1;
  }
  if (mediaType == fileTypeAdm && loudnessElement) {
    if (const auto media = source.getMediaElement(loudnessElement->mediaId))
      media->seekAdmFrame(n, frames.sampleStart, admFrames);
  }

  missingMediaReads = 0;
  directRead_ = false;
  if (direct) return readElement(source, *direct, 1.0f, mediaType, true) < 0 ? -1 : missingMediaReads;
  for (const auto& [id, db] : programEntries) {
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
  return missingMediaReads;
}

void session_run::raiseMaxLevels(const std::array<float*, maxChannels>& channels, std::int32_t count,
                                 std::int32_t samples, const std::array<float, maxChannels>* known) {
  // The peaks are taken first: the lock that status answers take is held
  // only to raise the maxima.
  std::array<float, maxChannels> peaks{};
  const auto used = static_cast<std::size_t>(std::clamp(count, 0, static_cast<std::int32_t>(maxChannels)));
  if (known != nullptr)
    std::copy_n(known->begin(), used, peaks.begin());
  else
    for (std::size_t i = 0; i < used; ++i) peaks[i] = channels[i] != nullptr ? framePeak(channels[i], samples) : 0.0f;
  std::lock_guard<std::mutex> guard(session_.mLock);
  for (std::size_t i = 0; i < used; ++i) input.maxLevels[i] = std::max(input.maxLevels[i], peaks[i]);
}

void session_run::measureOutput(const std::array<float*, maxChannels>& channels, std::int32_t count,
                                const encoder_frame& frame) {
  if (loudness_.measureOutLoudness == 0 && loudness_.measureOutTruePeak == 0) return;
  const int c = std::clamp(plan_.encChannelCount, 0, static_cast<int>(maxChannels));
  const bool loudness = loudness_.measureOutLoudness != 0;
  if (outputMeterStarts.empty()) {
    // A track's figures start with its own first sample, wherever in its
    // source the track begins; in a joined output, where its start lies.
    const bool first = joinsAlbumTracks() ? frame.first : frames.sampleStart == session_.mSubSessionStart;
    meterOutput(channels.data(), c, count, first, loudness, frames.sampleStart);
    return;
  }
  // A frame joined across tracks: each track's part goes to that track's
  // figures as a whole block with the other tracks' samples silent (the
  // meter's windows count whole blocks), and the meter starts afresh where
  // the next track begins.
  const std::int64_t start = frame.end - count;
  const auto stride = static_cast<std::size_t>(std::max(count, 0));
  if (meterPart.size() < static_cast<std::size_t>(c) * stride) meterPart.resize(static_cast<std::size_t>(c) * stride);
  std::array<float*, maxChannels> part{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(c); ++i) part[i] = meterPart.data() + i * stride;
  bool first = frame.first;
  std::int32_t from = 0;
  const auto measure = [&](std::int32_t to) {
    if (to <= from) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(c); ++i) {
      std::fill(part[i], part[i] + count, 0.0f);
      std::copy(channels[i] + from, channels[i] + to, part[i] + from);
    }
    meterOutput(part.data(), c, count, first, loudness, frames.sampleStart);
  };
  std::size_t reached = 0;
  for (; reached < outputMeterStarts.size() && outputMeterStarts[reached] < start + count; ++reached) {
    const auto at = static_cast<std::int32_t>(std::max<std::int64_t>(outputMeterStarts[reached] - start, 0));
    measure(at);
    meterOut.reset();
    first = true;
    from = std::max(from, at);
  }
  outputMeterStarts.erase(outputMeterStarts.begin(), outputMeterStarts.begin() + static_cast<std::ptrdiff_t>(reached));
  measure(count);
}

void session_run::restartOutputMeter() {
  // Even a track that starts a frame may wait in the join (one shorter
  // than a frame): its start is marked, not guessed from the frames.
  if (joinsAlbumTracks()) {
    outputMeterStarts.push_back(joinEncoded + joinFilled);
    return;
  }
  meterOut.reset();
}

loudness_input::position session_run::passPosition() const {
  return {frames.sampleStart, frames.totalSamples, frames.trailingSilence};
}

loudness_input::position session_run::beginPass(std::int64_t start) {
  frames.sampleStart = start;
  return passPosition();
}

void session_run::startPassMeters(std::int32_t tracks, std::int32_t surroundLeft, std::int32_t surroundRight,
                                  float sampleRate, std::int32_t frameSize) {
  if (tracks > 0) {
    while (trackMeters.size() < static_cast<std::size_t>(tracks)) trackMeters.push_back(std::make_unique<lds_meter>());
    trackMeters.resize(static_cast<std::size_t>(tracks));
  }
  const auto setUp = [&](lds_meter& meter) {
    meter.surroundLeft = surroundLeft;
    meter.surroundRight = surroundRight;
    meter.sampleRate = sampleRate;
    meter.reset();
    meter.truePeakEnabled = true;
  };
  setUp(meterIn);
  for (auto& meter : trackMeters) setUp(*meter);
  allocChannelBuffers(frameSize);
}

int session_run::readPassFrame(enc_source& source, std::int64_t start) {
  if (frames.sampleStart < start) frames.sampleStart = start;
  return getSamples(source);
}

const lds_meter* session_run::measurePassTrack(std::size_t track, std::int32_t channels, std::int32_t samples) {
  if (track >= trackMeters.size()) return nullptr;
  lds_meter& meter = *trackMeters[track];
  meter.process(mixSet.data(), channels, samples);
  return &meter;
}

int session_run::measurePassInput(std::int32_t channels, std::int32_t samples) {
  return meterIn.process(mixSet.data(), channels, samples);
}

const lds_meter& session_run::measurePassOutput(enc_source& source, std::int32_t channels,
                                                std::optional<std::int32_t> carriers, std::int32_t samples) {
  applyInputStage(source, mixSet);
  int measured = channels;
  const float* const* rows = mixSet.data();
  if (carriers) {
    std::array<float*, maxChannels> rowsOut{};
    for (std::size_t i = 0; i < 8; ++i) rowsOut[i] = outSet[i];
    mixLimitedDownmix(mixSet, rowsOut);
    measured = *carriers;
    rows = outSet.data();
  }
  meterOut.process(rows, measured, samples);
  return meterOut;
}

std::int64_t session_run::advancePass(std::int32_t samples) {
  frames.sampleStart += samples;
  return frames.sampleStart;
}

void session_run::endPass(enc_source& source, std::int64_t start) {
  source.closeAdmMedia();
  readerSet.clear();
  admFrames.close();
  pannerSource = -1;
  frames.sampleStart = start;
}

void session_run::meterOutput(const float* const* channels, int c, std::int32_t count, bool first, bool loudness,
                              std::int64_t position) {
  output_reading reading;
  reading.first = first;
  reading.loudness = loudness;
  reading.position = position;
  if (loudness) {
    reading.step = meterOut.process(channels, c, count);
    reading.integrated = meterOut.integrated;
    reading.loudnessRange = meterOut.loudnessRange;
    reading.momentary = meterOut.momentary;
    reading.shortTerm = meterOut.shortTerm;
  } else {
    meterOut.measureTruePeak(channels, c, count);
  }
  reading.truePeakDb = meterOut.truePeakDb;
  outputReadings_.push_back(reading);
}

bool session_run::joinsAlbumTracks() const {
  return session_.mAlbum.outToSameFile != 0 && session_.mAlbum.totalSamples != 0;
}

bool session_run::takePrerollFrame() {
  if (frames.prerollFrames <= 0) return false;
  --frames.prerollFrames;
  return true;
}

std::int32_t session_run::countFrame(std::int32_t samples, std::uint64_t microseconds) {
  processingUs += microseconds;
  processedSamples += static_cast<std::uint64_t>(samples);
  return speed();
}

session_run::frame_step session_run::processElementsFrame(enc_source& source, bool silence) {
  ended_.clear();
  nextTrack_ = false;
  frame_step step;
  step.silence = silence;
  step.result = runElementsFrame(source, silence);
  step.samples = plan_.frameSize;
  step.outputMeter = outputReadings_;
  step.ended = ended_;
  step.nextTrack = nextTrack_;
  return step;
}

std::int32_t session_run::speed() const {
  return processingUs == 0 ? 0
                           : static_cast<std::int32_t>(static_cast<double>(processedSamples) * 1000000.0 /
                                                       static_cast<double>(processingUs));
}

std::int64_t session_run::rangeOf(enc_source& source) {
  if (frames.totalSamples == 0) frames.totalSamples = source.getLongestMedia();
  return frames.totalSamples;
}

int session_run::runElementsFrame(enc_source& source, bool silence) {
  const std::int32_t n = plan_.frameSize;
  if (n <= 0 || n > frameCapacity) {
    session_.setError(sesErrCodecInit);
    ++session_.mUpdateCounter;
    return -1;
  }
  const std::int32_t m = std::clamp(getLayoutNrChannels(plan_.bedLayout), 0, static_cast<int>(maxChannels));
  // Pre-roll silence belongs to the earlier codec; any other encode would
  // lose as much source audio as the silence lasts.
  if (session_.mEncoderType != encTypeVimoCodec) silence = false;
  if (frames.sampleStart < session_.mSubSessionStart) frames.sampleStart = session_.mSubSessionStart;

  const std::int64_t off = frames.sampleStart - session_.mSubSessionStart;
  const std::int64_t readable = frames.totalSamples - frames.trailingSilence;
  const bool stageScales = loudness_.scales();
  const bool stageFilters = session_.mEncoderType == encTypeVimoCodec && input.lowPassCode != 0;
  // Only the loudness gain, the low-pass and the limiter change samples.
  const bool stageKeepsSamples = !stageScales && !stageFilters && input.limiterOn == 0;
  bool partialLastFrame = false;
  directRead_ = false;
  if (silence || off >= readable) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(maxChannels); ++k) std::fill_n(mixSet[k], n, 0.0f);
  } else {
    // The 3D encoder takes 24-bit integers, which a frame the input stage
    // leaves as read can take from the file's own; a join copies floats.
    directAllowed_ = directFrames_ && stageKeepsSamples && !joinsAlbumTracks() &&
                     (session_.mEncoderType == encTypeZu || session_.mEncoderType == encTypeHeadphone) &&
                     readersHoldIntegers();
    const int got = getSamples(source);
    directAllowed_ = false;
    if (got < 0)
      return frameFailed(session_.mEncodingError != sesErrOk ? session_.mEncodingError.load()
                                                             : sesErrSourceMissingFiles);
    if (off + n >= readable) {
      const std::int64_t rest = readable - off;
      if (rest > 0 && rest < n) {
        for (std::size_t k = 0; k < static_cast<std::size_t>(maxChannels); ++k)
          std::fill(mixSet[k] + rest, mixSet[k] + n, 0.0f);
        if (directRead_)
          for (std::size_t k = 0; k < static_cast<std::size_t>(m); ++k)
            std::fill(zuInput[k].data() + rest, zuInput[k].data() + n, 0);
        partialLastFrame = isMultichannelLayout(source.detectedLayout);
      }
    }
  }
  if (directRead_) ++directFrameCount_;

  std::array<float*, maxChannels> inputs{};
  // A channel whose peak is within full scale holds no sample beyond it: as
  // long as the input stage leaves its samples as they are, the clip count
  // need not look at it again.
  std::uint32_t withinFullScale = 0;
  // Zero past the bed's channels, which hold no input.
  std::array<float, maxChannels> inputPeaks{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
    inputs[i] = mixSet[i];
    inputPeaks[i] = directRead_ ? takeLeftJustifiedSamples(zuInput[i].data(), mixSet[i], static_cast<std::size_t>(n))
                                : framePeak(inputs[i], n);
    input.maxInputLevels[i] = std::max(input.maxInputLevels[i], inputPeaks[i]);
    if (inputPeaks[i] <= 1.0f) withinFullScale |= std::uint32_t{1} << i;
  }
  if (stageScales || stageFilters) withinFullScale = 0;

  const bool continuous = session_.mAlbum.outToSameFile != 0 || session_.mAlbum.gapless != 0;
  // Judged on the first frame, before the encoder is configured. An album
  // read from several sources may hold files of other word lengths after
  // the first: it declares none.
  if (session_.mSamplesDone == 0)
    zuDeclaredBitDepth_ = session_.mAlbum.totalSamples != 0 ? 0 : zuMaterialBitDepth(source);
  // An ADM render sums a bed and its objects and can pass full scale, and a
  // float file can hold samples beyond it: what the writers will cap is
  // counted and warned of, as a headphone render's is. A limiter counts the
  // clips of the channels it takes; those it leaves alone (the backs and the
  // LFE of a Zu encode) are counted here.
  if (session_.mSamplesDone == 0) {
    session_.clearWarnings(std::uint64_t{sesWarnAdmRenderClipped | sesWarnInputClipped});
    inputClips = 0;
    admRenderClips = 0;
  }
  const auto countRenderClips = [&] {
    const auto element = silence ? nullptr : loudnessElementOf(source);
    if (!element) return;
    const std::uint32_t limited = input.limiterOn != 0 ? input.limitedChannels : 0u;
    if (const std::int32_t beyond = samplesBeyondFullScale(inputs.data(), m, n, limited | withinFullScale);
        beyond > 0) {
      input.clipCount += beyond;
      const bool adm = element->getMediaType() == fileTypeAdm;
      (adm ? admRenderClips : inputClips) += beyond;
      session_.addWarnings(adm ? sesWarnAdmRenderClipped : sesWarnInputClipped);
    }
  };
  // The pre-roll comes before the first track: it is not joined.
  if (joinsAlbumTracks() && !silence) {
    applyInputStage(source, inputs, input_stage::gain);
    countRenderClips();
    // The track's range holds the track and its silence; the rest of its
    // last frame is padding, which the next track's samples take the place of.
    const auto own = static_cast<std::int32_t>(std::clamp<std::int64_t>(frames.totalSamples - off, 0, n));
    if (const int r = joinAndEncode(source, inputs, own, session_.mAlbum.totalSamples <= frames.outputSamples + own);
        r != 0)
      return r;
    frames.outputSamples += own;
  } else {
    applyInputStage(source, inputs);
    countRenderClips();
    encoder_frame frame;
    frame.first = session_.mSamplesDone == 0;
    frame.last = continuous ? session_.mAlbum.totalSamples <= frames.outputSamples + n : frames.totalSamples <= off + n;
    frame.silence = silence;
    frame.partialLast = partialLastFrame;
    frame.end = session_.mAlbum.outToSameFile != 0 ? frames.outputSamples + n : off + n;
    frame.total = session_.mAlbum.outToSameFile != 0 ? session_.mAlbum.totalSamples : frames.totalSamples;
    if (stageKeepsSamples) frame.inputPeaks = &inputPeaks;
    frame.integers = directRead_;
    if (const int r = encodeFrame(inputs, frame); r != 0 || silence) return r;
    frames.outputSamples += n;
  }
  frames.sampleStart += n;
  session_.mSamplesDone += n;

  if (!continuous || session_.mAlbum.totalSamples == 0) {
    const std::int64_t done = frames.sampleStart - session_.mSubSessionStart;
    session_.setProgress(frames.totalSamples > 0
                             ? static_cast<float>(done) * 75.0f / static_cast<float>(frames.totalSamples) + 25.0f
                             : 100.0f);
    if (done >= frames.totalSamples) {
      ended_.push_back({std::nullopt, 0});
      return -1;
    }
  } else {
    session_.setProgress(
        static_cast<float>(frames.outputSamples) * 75.0f / static_cast<float>(session_.mAlbum.totalSamples) + 25.0f);
    if (frames.outputSamples >= session_.mAlbum.totalSamples) {
      if (session_.mAlbum.trackLengths.size() < 2 || session_.mAlbum.outToSameFile != 0) {
        ended_.push_back({std::nullopt, 0});
      } else {
        const auto albumRecord = session_.mServer->albums.getAlbum(session_.mAlbumId, 0);
        const auto tracks = albumRecord ? albumRecord->getTracks() : std::vector<album_track>{};
        for (std::size_t t = 0; t < tracks.size(); ++t)
          ended_.push_back({tracks[t].SourceId, static_cast<std::int32_t>(t)});
      }
      return -1;
    }
    if (frames.sampleStart < session_.mSubSessionStart) frames.sampleStart = session_.mSubSessionStart;
    if (frames.totalSamples <= frames.sampleStart - session_.mSubSessionStart) {
      nextTrack_ = true;
      return 0;
    }
  }
  ++session_.mUpdateCounter;
  return 0;
}

int session_run::joinAndEncode(enc_source& source, const std::array<float*, maxChannels>& inputs, std::int32_t samples,
                               bool last) {
  const std::int32_t n = plan_.frameSize;
  const std::int32_t m = std::clamp(getLayoutNrChannels(plan_.bedLayout), 0, static_cast<int>(maxChannels));
  // Two frames per channel: what waits of the last frame and a whole new one.
  const auto stride = 2 * static_cast<std::size_t>(frameCapacity);
  if (joinBuffer.size() < static_cast<std::size_t>(maxChannels) * stride) {
    joinBuffer.assign(static_cast<std::size_t>(maxChannels) * stride, 0.0f);
    joinFilled = 0;
  }
  std::array<float*, maxChannels> joined{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
    joined[i] = joinBuffer.data() + i * stride;
    std::copy_n(inputs[i], samples, joined[i] + joinFilled);
  }
  joinFilled += samples;
  while (joinFilled >= n || (last && joinFilled > 0)) {
    // The album's last frame is padded, as a single source's is.
    if (joinFilled < n)
      for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
        std::fill(joined[i] + joinFilled, joined[i] + n, 0.0f);
    applyInputStage(source, joined, input_stage::dynamics);
    encoder_frame frame;
    frame.first = joinEncoded == 0;
    frame.last = last && joinFilled <= n;
    // The album's padded last frame is a partial last frame, as a single
    // source's is: of a source that carries an earlier-codec stream it holds
    // an incomplete block of the stream, which the encoder is not given. A
    // join pads no frame, so the tracks before keep every sample.
    frame.partialLast = joinFilled < n && isMultichannelLayout(source.detectedLayout);
    frame.end = joinEncoded + n;
    frame.total = session_.mAlbum.totalSamples;
    if (const int r = encodeFrame(joined, frame); r != 0) return r;
    joinEncoded += n;
    const std::int32_t rest = std::max(joinFilled - n, 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) std::copy_n(joined[i] + n, rest, joined[i]);
    joinFilled = rest;
  }
  return 0;
}

int session_run::encodeFrame(const std::array<float*, maxChannels>& inputs, const encoder_frame& frame) {
  const std::int32_t n = plan_.frameSize;
  const std::int32_t m = std::clamp(getLayoutNrChannels(plan_.bedLayout), 0, static_cast<int>(maxChannels));
  const std::int32_t encChannels = std::clamp(plan_.encChannelCount, 0, static_cast<int>(maxChannels));
  std::array<float*, maxChannels> outputs{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(encChannels); ++i) outputs[i] = outSet[i];

  std::int32_t exported = n;
  if (session_.mEncoderType == encTypeVimoCodec) {
    if (!codecEncoder) {
      frames.engineResult = -1;
      session_.setError(sesErrCodecInit);
      session_.mEncodingStatus = sesStatusFailed;
      return sesErrNumber(sesErrCodecInit);
    }
    if (frame.first && !codecEncoder->hasInstance()) {
      clearEngineRefusal();
      frames.engineResult = codecEncoder->open();
      if (frames.engineResult != 0) {
        session_.setError(sesErrCodecInit);
        keepEngineRefusal();
        session_.mEncodingStatus = sesStatusFailed;
        return sesErrNumber(sesErrCodecInit);
      }
    }
    std::array<const float*, vimoCodecWrapper::kChannels> codecInputs{};
    std::copy(inputs.begin(), inputs.end(), codecInputs.begin());
    std::array<float*, vimoCodecWrapper::kChannels> codecOutputs{};
    std::copy(outputs.begin(), outputs.end(), codecOutputs.begin());
    const int r = guardedCall(
        [&] { return codecEncoder->encodeBlock(codecInputs, codecOutputs, n, input.channelGainDb.data()); });
    if (r != 0) {
      std::printf("\nvse_server : VimoCodec error %d !!!", r);
      return frameFailed(sesErrCodecProcessing);
    }
    if (wavExporter) {
      if (frames.trimLastBlock != 0) exported = exportLength(frame.end, frame.total, n);
      // A lost exporter write loses output: the frame fails.
      bool failed = wavExporter->executeFrame(outSet.data(), encChannels, exported) != 0;
      if (monoWavExporter) failed = monoWavExporter->executeFrame(outSet.data(), encChannels, exported) != 0 || failed;
      if (failed) return frameFailed(sesErrFileWriter);
    }
    if (frame.silence) return 0;
    raiseMaxLevels(outputs, encChannels, exported);
  } else if (session_.mEncoderType == encTypeZu || session_.mEncoderType == encTypeHeadphone) {
    raiseMaxLevels(inputs, m, n, frame.inputPeaks);
    if (!v3dEncoder) {
      frames.engineResult = -1;
      session_.setError(sesErrCodecInit);
      session_.mEncodingStatus = sesStatusFailed;
      return sesErrNumber(sesErrCodecInit);
    }
    if (frame.first) {
      std::vector<float> programme{static_cast<float>(loudness_.inputIntegrated) + loudness_.gainDb};
      if (session_.mAlbum.outToSameFile == 0 && session_.mAlbum.oneSource != 0 && session_.mAlbum.totalSamples != 0 &&
          !trackMeters.empty())
        programme.push_back(trackMeters.front()->integrated + loudness_.gainDb);
      if (session_.mAlbum.outToSameFile != 0)
        programme.push_back(loudness_.normMode == maxILModeTrack && loudness_.albumNormalize == 0
                                ? loudness_.target
                                : loudness_.albumIntegratedOut);
      v3dencWrapper::Start start;
      start.programmeLoudness = programme;
      if (loudness_.albumIntegratedOut > kNotMeasured) start.albumLoudness = {loudness_.albumIntegratedOut};
      std::printf("\nvse_server processElementsFrame trk 0 ZU set progr lds : %.1f ", programme.front());
      start.materialBits = zuDeclaredBitDepth_;
      const v3dencWrapper::Report* report = nullptr;
      frames.engineResult = guardedCall([&] {
        report = &v3dEncoder->configure(start);
        return report->code;
      });
      if (frames.engineResult != 0) {
        // An output file that cannot be begun is the file writer's failure.
        session_.setError(report != nullptr && report->outputFailed ? sesErrFileWriter : sesErrCodecInit);
        if (session_.mEncodingError == sesErrCodecInit) keepEngineRefusal();
        session_.mEncodingStatus = sesStatusFailed;
        return sesErrNumber(session_.mEncodingError);
      }
      std::lock_guard<std::mutex> guard(session_.mLock);  // status answers read the rates
      for (const auto& output : report->outputs)
        session_.mGroupConfigBitrates[output.group] = static_cast<float>(output.bitRate) / 1000.0f;
    }
    if (frame.last) {
      session_.mEncodingSubState = enc_session::subStateLastFrameRead;
      ++session_.mUpdateCounter;
    }
    if (!frame.partialLast) {
      const bool gains = input.customDownmixGains != 0 || input.limiterOn != 0;
      if (gains) zuGainsDb.assign(input.channelGainDb.begin(), input.channelGainDb.begin() + m);
      if (zuInput.size() < static_cast<std::size_t>(m)) zuInput.resize(static_cast<std::size_t>(m));
      zuInputPointers.resize(static_cast<std::size_t>(m));
      for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
        if (zuInput[i].size() < static_cast<std::size_t>(n)) zuInput[i].resize(static_cast<std::size_t>(n));
        if (!frame.integers) floatToInt24(inputs[i], zuInput[i].data(), static_cast<std::size_t>(n));
        zuInputPointers[i] = zuInput[i].data();
      }
      const v3dencWrapper::Report* report = nullptr;
      const int r = guardedCall([&] {
        report = &v3dEncoder->encodeFrame(&zuInputPointers, n, gains ? &zuGainsDb : nullptr);
        return report->code;
      });
      // Lost output (a file that took no more) is the file writer's failure,
      // whether or not the engine saw it.
      if (headphoneWriteFailed || (report != nullptr && report->outputFailed)) return frameFailed(sesErrFileWriter);
      if (r != 0) {
        std::printf("\nvse_server : ZU codec error %d !!!", r);
        return frameFailed(sesErrCodecProcessing);
      }
      std::lock_guard<std::mutex> guard(session_.mLock);  // status answers read the rates
      for (const auto& output : report->outputs) {
        session_.mGroupConfigPeakBitrates[output.group] = static_cast<float>(output.peakBitRate);
        session_.mGroupConfigAvgBitrates[output.group] = static_cast<float>(output.bitRate);
      }
    }
  } else if (session_.mEncoderType == encTypeConvert || session_.mEncoderType == encTypeMeta) {
    if (wavExporter) {
      // A conversion ends with its range: the frame's padding is not part of it.
      exported = exportLength(frame.end, frame.total, n);
      bool failed = wavExporter->executeFrame(inputs.data(), encChannels, exported) != 0;
      if (monoWavExporter) failed = monoWavExporter->executeFrame(inputs.data(), encChannels, exported) != 0 || failed;
      if (failed) return frameFailed(sesErrFileWriter);
    }
    raiseMaxLevels(inputs, encChannels, n, frame.inputPeaks);
  }

  // A render that is the only output is measured as it is written
  // (headphoneFeed).
  if (!rendersOnly()) measureOutput(session_.mEncoderType == encTypeVimoCodec ? outputs : inputs, n, frame);
  return 0;
}

session_run::track_start session_run::nextAlbumTrack() {
  ended_.clear();
  track_start started;
  frames.sampleStart = 0;
  const auto albumRecord = session_.mServer->albums.getAlbum(session_.mAlbumId, 0);
  if (!albumRecord) {
    session_.setError(sesErrNoAlbum);
    started.result = sesErrNumber(sesErrNoAlbum);
    return started;
  }
  const auto tracks = albumRecord->getTracks();
  if (session_.mAlbum.trackNr < 0 || static_cast<std::size_t>(session_.mAlbum.trackNr) >= tracks.size()) {
    ended_.push_back({session_.mSourceId, 0});
    started.ended = ended_;
    started.result = -1;
    return started;
  }
  admFrames.close();
  const auto nr = static_cast<std::size_t>(session_.mAlbum.trackNr);
  const auto next = asEncSource(session_.mServer->sources.getSource(tracks[nr].SourceId, 0));
  if (!next) {
    session_.setError(sesErrNoSource);
    started.result = sesErrNumber(sesErrNoSource);
    return started;
  }
  {
    std::lock_guard<std::mutex> guard(session_.mLock);  // status answers read it
    session_.mSourceId = tracks[nr].SourceId;
  }
  if (input.customDownmixGains != 0 || input.limiterOn != 0) {
    // The new track's own downmix gains become the current ones.
    const auto group =
        session_.mConfigGroupId > 0 ? session_.mServer->configs.getConfigGroup(session_.mConfigGroupId, 0) : nullptr;
    const auto settings =
        group ? std::optional(session_.mServer->configStore.groupFields(*group).shared) : std::nullopt;
    input.customDownmixGains = takeDownmixGains(planDownmixGains(settings ? &*settings : nullptr, *next)) ? 1 : 0;
    input.appliedGains = input.channelGains;
    updateChannelGainDb(plan_.bedLayout);
  }
  if (nr < session_.mAlbum.trackLengths.size() && nr < session_.mAlbum.trackStarts.size() &&
      nr < session_.mAlbum.trackSilences.size()) {
    frames.totalSamples = session_.mAlbum.trackLengths[nr] + session_.mAlbum.trackSilences[nr];
    session_.mSubSessionStart = session_.mAlbum.trackStarts[nr];
    frames.trailingSilence = session_.mAlbum.trackSilences[nr];
  }
  frames.sampleStart = session_.mSubSessionStart;
  started.measured = next->getLoudnessValues();
  started.rendersOnly = rendersOnly();
  return started;
}

void session_run::startTrackProgramme() {
  const auto nr = static_cast<std::size_t>(std::max(session_.mAlbum.trackNr, 0));
  if (session_.mAlbum.outToSameFile == 0 && v3dEncoder) {
    std::vector<float> programme{static_cast<float>(loudness_.inputIntegrated) + loudness_.gainDb};
    if (session_.mAlbum.oneSource != 0 && session_.mAlbum.totalSamples != 0 && nr < trackMeters.size())
      programme.push_back(trackMeters[nr]->integrated + loudness_.gainDb);
    v3dEncoder->setProgrammeLoudness(programme);
    std::printf("\nvse_server processElementsFrame  trk %d ZU set progr lds : %.1f ", session_.mAlbum.trackNr,
                programme.front());
  }
  ++session_.mUpdateCounter;
}
