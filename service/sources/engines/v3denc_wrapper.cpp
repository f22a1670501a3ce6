/*
 * Drives the 3D encoder engine from settings to finished files. setUp stores the settings,
 * configure builds the document, initializes the encoder and opens the writers, and processFrame
 * then writes one frame at a time and reads back what is ready. The engine calls back into this
 * object: readChannel_ supplies the samples of the current frame, encodedData_ passes coded units
 * to files, and renderedAudio_ passes on the headphone pair. The document is a web of pointers
 * into members, so these must stay in place while the engine reads it. stop completes whatever
 * files are still open.
 */
#include "service/sources/engines/v3denc_wrapper.h"

#include "service/sources/engines/engine_table.h"
#include "service/tables/engine_channel_maps.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Names this adapter in the calls made through VIMO_ENGINE_CALL.
[[maybe_unused]] constexpr const char* kEncoderAdapter = "3D encoder adapter";

constexpr std::size_t kChannelSlots = 128;
// Channel gains below this are raised to it before they go into an update: -30 dB is sent as -24.
constexpr float kGainFloorDb = -24.0F;
// Writers are keyed by output + 100 * track, so output 2 of track 3 has key 302. Keys stay
// distinct while output numbers are below 100.
constexpr int32_t kTrackKeyStep = 100;

// A track's length rounded up to whole frames, as its input is fed.
uint64_t wholeFrames(uint64_t samples, int32_t frameSize) {
  // A frame size below 1 counts as 1, which keeps the division defined. With frames of 1024, 2500
  // samples become 3 frames or 3072 samples, 2048 stay 2048 and 0 stays 0.
  const auto frame = static_cast<uint64_t>(std::max(frameSize, 1));
  return (samples + frame - 1) / frame * frame;
}

// The engine channel mask of a layout's channels.
uint32_t layoutMask(LayoutId layoutId) {
  uint32_t mask = 0;
  // A channel without an engine number, or with one past bit 31, has no place in the 32-bit mask
  // and is left out.
  for (const ChannelInfo& channel : getLayoutChannelTable(layoutId)) {
    if (const auto engine = engineChannelOf(channelIdToEngineChannel, channel.channelId); engine && *engine < 32) {
      mask |= 1U << *engine;
    }
  }
  return mask;
}

template <typename T>
vimo::Vector<T> vectorOf(std::vector<T>& items) {
  // The result points at the vector's own storage, so the vector must outlive its use and must not
  // grow meanwhile. An empty vector gives a null pointer.
  return {items.size(), items.empty() ? nullptr : items.data()};
}

template <typename T>
vimo::Optional<T> present(T value) {
  // The leading 1 marks the value as present; a value-initialized Optional is absent.
  return {1, value};
}

// A loudness the stream can carry. Silence and material shorter than one
// gating block measure as -144 or stay unmeasured (-145): no level then, as
// a level outside the stream's range fails the encode's first block.
bool carriedLoudness(float lufs) { return lufs >= -102.3F && lufs <= 102.3F; }

// The gains a Top downmix movement folds the channel with: one per target
// channel (the default movement takes none).
uint64_t topDownmixGainCount(const vimo::Optional<vimo_vpm_v1_TopDownmixMovement_t>& movement) {
  if (!movement.has_value()) return 0;
  switch (movement.value) {
    case VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS:
      return 4;
    case VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_TRIO:
      return 3;
    case VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_FRONT:
      return 1;
    default:
      return 0;
  }
}

// A bed channel's gain in a bed update. The Top channel also writes it into
// every gain entry of its downmix to the height and to the lower layer: as
// many as the movement its bed channel declares takes.
void setUpdateGain(vimo_vpm_v1_ChannelUpdate_t& update, float db, const vimo_vpm_v1_Channel_t& declared) {
  update.gain = present(vimo_Gain_t{0, db});
  // Other channels have no downmix entry to fill, so their update ends with the gain.
  if (update.id != VIMO_CHANNEL_ID_TOP) return;
  const auto top = [db](const vimo::Optional<vimo_vpm_v1_TopDownmixMovement_t>& movement) {
    vimo_vpm_v1_TopDownmix_t entry{};
    entry.is_default = 0;
    // The count is bounded by the room in the gains array. setInputLayout declares the default
    // movement for the Top, which gives a count of 0 and thus an entry without gains.
    entry.gains.count = std::min<uint64_t>(topDownmixGainCount(movement), entry.gains.capacity());
    for (uint64_t i = 0; i < entry.gains.count; ++i) entry.gains.data[i] = vimo_Gain_t{0, db};
    return present(entry);
  };
  vimo_vpm_v1_ChannelDownmixUpdate_t downmix{};
  downmix.top_to_height = top(declared.downmix.top_to_height);
  downmix.top_to_lower = top(declared.downmix.top_to_lower);
  update.downmix = present(downmix);
}

const char* const kLanguage = "eng";

}  // namespace

// Looks the four engine tables up by name and version. A lookup may fail here without stopping the
// others: construct_ decides which tables are required, and uses the codes for its messages.
v3dencWrapper::v3dencWrapper() {
  std::array<int32_t, 4> codes{};
  Tables tables;
  tables.encoder = lookUpEngineTable<EncoderTable>("vimo_v3denc", "Encoder", 1, 0, 22, &codes[0]);
  tables.writer = lookUpEngineTable<WriterTable>("vimo_zu_mp4", "Writer", 1, 0, 8, &codes[1]);
  tables.detector = lookUpEngineTable<DetectorTable>("vimo_codec_decoder", "FormatDetector", 3, 3, 6, &codes[2]);
  tables.aligner = lookUpEngineTable<AlignerTable>("vimo_zu_mp4", "Aligner", 1, 0, 8, &codes[3]);
  construct_(tables, codes);
}

v3dencWrapper::v3dencWrapper(const Tables& tables) {
  // No lookup takes place with tables handed in, so one fixed code stands for each of them in the
  // messages of construct_.
  constexpr int32_t kNotFound = 38;
  construct_(tables, {kNotFound, kNotFound, kNotFound, kNotFound});
}

v3dencWrapper::~v3dencWrapper() {
  // Encoder and writers go first, through stop, which also completes open files. The aligner
  // belongs to the object's whole life and is destroyed here.
  stop();
  if (aligner_.handle != nullptr && tables_.aligner->header.destruct != nullptr) {
    tables_.aligner->header.destruct(aligner_.handle);
  }
}

// Takes the tables over one by one and leaves the outcome in status_, which setUp reports: -1 for
// a missing encoder, writer or detector table, -2 when no encoder instance could be made. Each of
// these returns early, so the later tables stay unset. A missing aligner is no error;
// alignSegmentTime then answers 0.
void v3dencWrapper::construct_(const Tables& tables, const std::array<int32_t, 4>& codes) {
  status_ = 0;
  frameChannels_.assign(kChannelSlots, nullptr);
  engineOfIndex_.fill(-1);
  gainsDb_.fill(0.0F);

  if (tables.encoder == nullptr) {
    std::printf("\n!!! v3dencWrapper could NOT create VIMO_ZU_V1_API_ENCODER  API  error = %d  !!! \n", codes[0]);
    status_ = -1;
    return;
  }
  tables_.encoder = tables.encoder;
  if (tables.writer == nullptr) {
    std::printf("\n!!! v3dencWrapper could NOT create VIMO_ZU_MP4_V1_API_WRITER  API  error = %d  !!! \n", codes[1]);
    status_ = -1;
    return;
  }
  tables_.writer = tables.writer;
  openEncoder_();
  if (encoder_.handle == nullptr) {
    status_ = -2;
    return;
  }
  if (tables.detector == nullptr) {
    std::printf("\n!!! v3dencWrapper could NOT create VIMO_CODEC_V3_API_FORMATDETECTOR  API  error = %d  !!! \n",
                codes[2]);
    status_ = -1;
    return;
  }
  tables_.detector = tables.detector;
  formatDetector_.setTable(tables.detector);
  if (tables.aligner != nullptr && tables.aligner->header.instance_size != nullptr &&
      tables.aligner->header.construct != nullptr) {
    tables_.aligner = tables.aligner;
    const uint32_t bytes = tables.aligner->header.instance_size(nullptr);
    aligner_.memory = engineInstanceMemory(bytes);
    aligner_.handle = tables.aligner->header.construct(aligner_.memory.get(), nullptr);
  }
  // A starting layout gives the channel maps and sources valid contents before setUp names the
  // real one.
  setInputLayout(layoutVimo11_1);
}

// Chooses the carrier layout for a codec output and whether the input has to be coded into it.
// buildEncodes passes both answers to the engine, the carrier even when no coding is needed.
v3dencWrapper::VimoCodecCarrier v3dencWrapper::vimoCodecCarrier(LayoutId input, float sampleRate) {
  // Above 48 kHz the carrier holds only the four-height layouts whole.
  const bool aboveFortyEightKilohertz = sampleRate > 48000.0F;
  // Exactly 48000 Hz still counts as the lower range; 96000 Hz takes the narrower trait.
  const layout_trait whole = aboveFortyEightKilohertz ? layoutTraitFourHeights : layoutTraitVimoHeights;
  if (isBeforeVimo9_1(input) || hasLayoutTrait(input, whole)) return {false, layoutVimo9_1};
  // Carried whole at 48 kHz and below, these are coded in the 9.1 carrier above it.
  if (hasLayoutTrait(input, layoutTraitFiveOneWithTop)) return {true, layoutVimo9_1};
  return {true, layoutVimo11_1Ext};
}

namespace {

// Each table holds the value of its target at the index of its source's
// number; a static_assert per row checks it against the names of both sides.
constexpr v3dencWrapper::output_kind kOutputKind[] = {v3dencWrapper::kindLossless, v3dencWrapper::kindTransparent,
                                                      v3dencWrapper::kindLossy, v3dencWrapper::kindVimoCodec};
static_assert(kOutputKind[zuModeNumber(zuModeLossless)] == v3dencWrapper::kindLossless);
static_assert(kOutputKind[zuModeNumber(zuModeTransparent)] == v3dencWrapper::kindTransparent);
static_assert(kOutputKind[zuModeNumber(zuModeLossy)] == v3dencWrapper::kindLossy);
static_assert(kOutputKind[zuModeNumber(zuModeVcc)] == v3dencWrapper::kindVimoCodec);

constexpr vimo_vpm_v1_ZuV1QualityLevel_t kEngineQuality[] = {
    VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM,
    VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_HIGH};
static_assert(kEngineQuality[encQualityNumber(encQualityCustom)] == VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM);
static_assert(kEngineQuality[encQualityNumber(encQualityLow)] == VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW);
static_assert(kEngineQuality[encQualityNumber(encQualityMedium)] == VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM);
static_assert(kEngineQuality[encQualityNumber(encQualityHigh)] == VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_HIGH);

constexpr vimo_vpm_v1_ZuV1WaveformCodingType_t kEngineCoding[] = {
    VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT,
    VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC};
static_assert(kEngineCoding[v3dencWrapper::kindNumber(v3dencWrapper::kindLossless)] ==
              VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
static_assert(kEngineCoding[v3dencWrapper::kindNumber(v3dencWrapper::kindTransparent)] ==
              VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT);
static_assert(kEngineCoding[v3dencWrapper::kindNumber(v3dencWrapper::kindLossy)] ==
              VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
static_assert(kEngineCoding[v3dencWrapper::kindNumber(v3dencWrapper::kindVimoCodec)] ==
              VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC);
// The headphone render has no waveform coding: its kind lies past the table.
static_assert(v3dencWrapper::kindNumber(v3dencWrapper::kindHeadphones) >=
              static_cast<int32_t>(std::size(kEngineCoding)));

// The row of a number in its table, or `otherwise` for a number past it.
template <typename Target, std::size_t N>
Target rowOf(const Target (&table)[N], int32_t number, Target otherwise) {
  // The sign is tested before the cast, since a negative number would turn into a huge index. A
  // kind past the table, such as the headphone render, gets the fallback.
  return number >= 0 && static_cast<std::size_t>(number) < N ? table[number] : otherwise;
}

}  // namespace

v3dencWrapper::output_kind v3dencWrapper::outputKind(zu_mode mode) {
  // A mode without a row becomes lossless.
  return rowOf(kOutputKind, zuModeNumber(mode), kindLossless);
}

vimo_vpm_v1_ZuV1QualityLevel_t v3dencWrapper::engineQuality(enc_quality quality) {
  // A quality without a row becomes low.
  return rowOf(kEngineQuality, encQualityNumber(quality), VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW);
}

vimo_vpm_v1_ZuV1WaveformCodingType_t v3dencWrapper::engineCoding(output_kind kind) {
  return rowOf(kEngineCoding, kindNumber(kind), VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
}

void v3dencWrapper::openEncoder_() {
  // readChannel_ and encodedData_ refuse their calls while this counter is not 0. It is cleared
  // before the early return, so an encoder that already exists can be used again after configure.
  stopCounter_ = 0;
  if (encoder_.handle != nullptr || tables_.encoder == nullptr) return;
  const auto& header = tables_.encoder->header;
  if (header.instance_size == nullptr || header.construct == nullptr) return;
  vimo_v3denc_v1_parameter_Static_t parameters{};
  // The engine hands this pointer back to the callbacks, so the wrapper must stay at its address
  // while the instance lives.
  parameters.user_data = this;
  parameters.dump_metadata = 1;
  parameters.has_timeout = 1;
  parameters.timeout = 100.0F;
  // The thread count is fixed at construction, which is why configure takes its worker share
  // before it opens the encoder.
  parameters.thread_count = workers_.workers();
  // The instance lives in memory owned here. Size and construction get the same parameters, as the
  // size may depend on them.
  encoder_.memory = engineInstanceMemory(header.instance_size(&parameters));
  encoder_.handle = header.construct(encoder_.memory.get(), &parameters);
}

void v3dencWrapper::destroyEncoder_() {
  if (encoder_.handle != nullptr && tables_.encoder->header.destruct != nullptr) {
    tables_.encoder->header.destruct(encoder_.handle);
  }
  // The null handle tells processFrame that no encode is running and lets openEncoder_ build a new
  // instance. The memory block is kept until then.
  encoder_.handle = nullptr;
  workers_.release();
}

// Destroys the writer instances and closes the raw streams without finishing any file.
// finishWriters_ or stop has to complete the files first.
void v3dencWrapper::destroyWriters_() {
  for (auto& [key, writer] : writers_) {
    if (writer.handle != nullptr && tables_.writer->header.destruct != nullptr) {
      tables_.writer->header.destruct(writer.handle);
    }
  }
  writers_.clear();
  rawStreams_.clear();
}

// ---- Settings ----

void v3dencWrapper::setFrameSize(int32_t samples) {
  frameSize_ = samples;
  ++settingsCounter_;
}

void v3dencWrapper::setFrameCount(int32_t frames) {
  frameCount_ = frames;
  ++settingsCounter_;
}

void v3dencWrapper::setSampleRate(float rate) {
  sampleRate_ = rate;
  // The detector keeps its own copy of the rate, so both are set together.
  formatDetector_.setSampleRate(rate);
  ++settingsCounter_;
}

void v3dencWrapper::setUpmix(bool off, float strength, int32_t preset) {
  upmixOff_ = off;
  upmixStrength_ = strength;
  upmixPreset_ = preset;
}

void v3dencWrapper::setOriginalLayout(LayoutId layoutId) {
  originalLayout_ = layoutId;
  // Layouts that are not multichannel get an empty mask. The mask goes into the bed's codec
  // configuration in buildBedDescription.
  originalMask_ = isMultichannelLayout(layoutId) ? layoutMask(layoutId) : 0;
}

// Rebuilds everything derived from the input layout: the maps from position to engine channel, the
// bed's channel records and the sources. An unknown layout or one without channels returns before
// anything is changed, so the previous layout stays in force.
void v3dencWrapper::setInputLayout(LayoutId layoutId) {
  if (!isCatalogueLayoutId(layoutId)) return;
  const auto table = getLayoutChannelTable(layoutId);
  if (table.empty()) return;
  inputLayout_ = layoutId;
  inputChannels_ = static_cast<int32_t>(table.size());
  bedChannels_ = inputChannels_;
  engineOfIndex_.fill(-1);
  channelEngine_.assign(table.size(), -1);

  // The session hands its channels over in the layout's channel order (the
  // position each table row names), not in the order of the table's rows:
  // each channel's record reads the buffer of its position.
  struct record {
    int32_t engine;
    uint32_t position;
  };
  std::vector<record> records;
  for (const ChannelInfo& channel : table) {
    // The position indexes both maps below, so a row whose position lies outside the table is
    // skipped.
    if (channel.index < 0 || static_cast<std::size_t>(channel.index) >= table.size()) continue;
    const auto position = static_cast<std::size_t>(channel.index);
    const auto engine = engineChannelOf(channelIdToEngineChannel, channel.channelId);
    const int32_t b = engine ? *engine : -1;
    engineOfIndex_[position] = b;
    channelEngine_[position] = b;
    // A channel the encoder has no id for cannot be described; it is left out.
    if (b >= 0) records.push_back({b, static_cast<uint32_t>(position)});
  }
  // The bed lists its channels by rising engine number, whatever the order of the positions. The
  // source id set below keeps the link to the right buffer.
  std::sort(records.begin(), records.end(), [](const record& a, const record& b) { return a.engine < b.engine; });

  bedChannelRecords_.clear();
  for (const record& r : records) {
    vimo_vpm_v1_Channel_t channel{};
    channel.id = static_cast<vimo_channel_Id_t>(r.engine);
    // A channel at position 2 with engine number 3 becomes a record with id 3 and source 2. The
    // engine then asks readChannel_ for channel 2, which is the caller's buffer 2.
    channel.source_id = r.position;
    if (r.engine == VIMO_CHANNEL_ID_TOP) {
      channel.downmix.top_to_height = present(VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_DEFAULT);
      channel.downmix.top_to_lower = present(VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_DEFAULT);
    }
    bedChannelRecords_.push_back(channel);
  }
  sources_.clear();
  // There is one source per position, including positions whose channel has no record, so that
  // source number, stream index and buffer index stay the same.
  for (std::size_t i = 0; i < table.size(); ++i) {
    vimo_vpm_v1_Source_t source{};
    source.id = static_cast<uint32_t>(i);
    source.audio_stream_idx = static_cast<uint32_t>(i);
    sources_.push_back(source);
  }
}

int32_t v3dencWrapper::engineChannelOfIndex(int32_t index) const {
  // An index outside the slots answers -1, like a position without an engine channel.
  return index >= 0 && static_cast<std::size_t>(index) < kChannelSlots ? engineOfIndex_[static_cast<std::size_t>(index)]
                                                                       : -1;
}

// Takes gains by input position and stores them by engine channel. Entries beyond the layout and
// positions without an engine channel are ignored, and channels the list does not reach keep their
// gain.
void v3dencWrapper::setChannelGains(const std::vector<float>& gainsDb) {
  for (std::size_t i = 0; i < gainsDb.size() && i < channelEngine_.size(); ++i) {
    const int32_t engine = channelEngine_[i];
    if (engine >= 0) gainsDb_[static_cast<std::size_t>(engine)] = gainsDb[i];
  }
  // Counted even when the values are the same. From the first call on, buildBedDescription puts
  // channel gains into the updates of plain PCM.
  ++gainsChanged_;
}

void v3dencWrapper::setExportMode(bool exportMode) {
  exportMode_ = exportMode;
  fragmentMs_ = 3000;
}

void v3dencWrapper::setServiceVersion() { serviceVersion_ = {2, 3, 0, 1}; }

// The service's loudness standards (ids of loudnessStandards) as the
// metadata's standards: the ones the metadata names by themselves, the rest
// of the built-in ones as manual; anything else as EBU R128.
void v3dencWrapper::setLoudnessStandard(int32_t standardId) {
  switch (standardId) {
    case 0:  // "EBU R128"
      loudnessStandard_ = VIMO_VPM_V1_LOUDNESS_STANDARD_EBU_R_128;
      break;
    case 1:  // "EBU R128 S1"
      loudnessStandard_ = VIMO_VPM_V1_LOUDNESS_STANDARD_MANUAL;
      break;
    case 2:  // "ATSC A/85"
      loudnessStandard_ = VIMO_VPM_V1_LOUDNESS_STANDARD_ATSC_A_85;
      break;
    case 3:  // "OP 59"
      loudnessStandard_ = VIMO_VPM_V1_LOUDNESS_STANDARD_FREE_TV_OP_59;
      break;
    case 4:  // "ARIB TR-B32"
      loudnessStandard_ = VIMO_VPM_V1_LOUDNESS_STANDARD_ARIB_TR_B32;
      break;
    default:
      loudnessStandard_ = standardId >= 5 && standardId <= 15 ? VIMO_VPM_V1_LOUDNESS_STANDARD_MANUAL
                                                              : VIMO_VPM_V1_LOUDNESS_STANDARD_EBU_R_128;
  }
}

const v3dencWrapper::Report& v3dencWrapper::setUp(const Settings& settings,
                                                  v3dencHeadphoneRender::AudioCallback deliver) {
  // The settings are only stored here, and no encoder is initialized before configure. The
  // returned code is the one the constructor left in status_.
  setSampleRate(settings.sampleRate);
  setFrameSize(settings.frameSize);
  setFrameCount(settings.frameCount);
  setSourceLength(settings.sourceLength);
  setTrackLengths(settings.trackLengths);
  setOriginalLayout(settings.originalLayout);
  setInputLayout(settings.inputLayout);
  // Gains map by input channel: after the input layout.
  if (!settings.channelGainsDb.empty()) setChannelGains(settings.channelGainsDb);
  setUpmix(settings.upmixOff, settings.upmixStrength, settings.upmixPreset);
  setExportMode(settings.exportMode);
  setApplicationName(settings.applicationName);
  setApplicationVersion(settings.applicationVersion);
  if (settings.serviceVersion) setServiceVersion();
  setLoudnessStandard(settings.loudnessStandard);
  writeMp4_ = settings.writeMp4;
  binauralOff_ = settings.binauralOff;
  originalSampleRate_ = settings.originalSampleRate;
  if (const auto& room = settings.headphoneRoom)
    headphones_.setHeadphoneRoom(room->headSize, room->roomSize, room->speakerDistance, room->earlyLevelDb,
                                 room->lateLevelDb, room->damping, room->lfeLevelDb);
  // An empty callback leaves the one set earlier in place.
  if (deliver) headphones_.setAudioCallback(std::move(deliver));
  outputs_ = settings.outputs;
  std::vector<std::pair<int32_t, uint32_t>> streams;
  // Each output adds its block size and rate, from which the aligner derives a common segment
  // time. With no outputs the target is reported as it is.
  for (const Output& output : outputs_)
    streams.emplace_back(output.blockSize, static_cast<uint32_t>(output.sampleRate));
  lastReport_.segmentMs =
      streams.empty() ? settings.segmentTargetMs : alignSegmentTime(settings.segmentTargetMs, streams);
  return report_(status_);
}

// Copies the current state into the one report object. Callers get a reference to it, so the next
// reporting call overwrites what they hold.
const v3dencWrapper::Report& v3dencWrapper::report_(int32_t code) {
  lastReport_.code = code;
  lastReport_.outputFailed = outputFailed_;
  lastReport_.outputs = outputs_;
  lastReport_.emptyFiles = emptyFiles_;
  return lastReport_;
}

const v3dencWrapper::Report& v3dencWrapper::configure(const Start& start) {
  programmeLoudness_ = start.programmeLoudness;
  // An empty album loudness keeps the earlier one, whereas the programme loudness is replaced even
  // by an empty list.
  if (!start.albumLoudness.empty()) albumLoudness_ = start.albumLoudness;
  materialBits_ = start.materialBits;
  return report_(configure());
}

const v3dencWrapper::Report& v3dencWrapper::encodeFrame(const std::vector<const int32_t*>* buffers, int32_t count,
                                                        const std::vector<float>* gainsDb) {
  // The gains are stored before the frame is processed, so they already apply to this frame's
  // update. A null list keeps those in force.
  if (gainsDb != nullptr) setChannelGains(*gainsDb);
  return report_(processFrame(buffers, count));
}

const v3dencWrapper::Report& v3dencWrapper::finish() {
  stop();
  // The code is 0 whatever happened; a file that could not be completed shows in the report's
  // outputFailed, and files without any unit in emptyFiles.
  return report_(0);
}

// Builds the tool text for the files. With version {2, 3, 0, 1}, the name "App" and the
// application version "5" it gives "App v2.3.0 beta1 5"; a last number of 0 leaves the beta part
// out.
std::string v3dencWrapper::toolText() const {
  std::string text = applicationName_ + " v" + std::to_string(serviceVersion_[0]) + "." +
                     std::to_string(serviceVersion_[1]) + "." + std::to_string(serviceVersion_[2]);
  if (serviceVersion_[3] != 0) text += " beta" + std::to_string(serviceVersion_[3]);
  return text + " " + applicationVersion_;
}

// ---- The document ----

int32_t v3dencWrapper::buildEncodes() {
  if (outputs_.empty()) return -1;
  encodes_.clear();
  encodeGroups_.clear();
  // The encodes keep pointers to elements of encodeGroups_. Without the reserve a later push_back
  // could move the elements and leave those pointers dangling.
  encodeGroups_.reserve(outputs_.size());
  headphoneEncode_ = -1;
  const uint32_t inputMask = layoutMask(inputLayout_);
  const auto rate = static_cast<uint32_t>(sampleRate_);

  for (std::size_t j = 0; j < outputs_.size(); ++j) {
    Output& output = outputs_[j];
    vimo_vpm_v1_Encode_t encode{};
    encode.id = static_cast<uint32_t>(j);
    if (isZuKind(output.kind)) {
      const vimo_vpm_v1_ZuV1QualityLevel_t quality = engineQuality(output.quality);
      vimo_vpm_v1_ZuV1EncodeGroup_t group{};
      // This takes just the address; buildBedDescription fills the reference in afterwards, before
      // the engine reads it.
      group.references = {1, &programReference_};
      group.quality = quality;
      // A custom quality carries its own bit rate and keeps it as the target. The other qualities
      // get their figure from the query below or -1.
      if (output.quality == encQualityCustom) group.bit_rate = present(static_cast<uint32_t>(output.targetBitRate));
      group.waveform_coding_type = engineCoding(output.kind);
      encodeGroups_.push_back(group);

      encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
      auto& zu = encode.parameters.vzuv1;
      zu.block_size = present(static_cast<uint32_t>(output.blockSize));
      zu.sample_rate = present(static_cast<uint32_t>(output.sampleRate));
      zu.encode_groups = {1, &encodeGroups_.back()};
      if (output.kind == kindVimoCodec) {
        const VimoCodecCarrier carrier = vimoCodecCarrier(inputLayout_, sampleRate_);
        vimo_vpm_v1_ZuV1InternalParameters_t internal{};
        internal.pcc.is_enabled = present<vimo_bool_t>(carrier.coding ? 1 : 0);
        internal.pcc.carrier_layout = present(layoutMask(carrier.carrier));
        zu.internal_parameters = present(internal);
      }
      if (output.quality != encQualityCustom) {
        if (output.kind == kindTransparent || output.kind == kindLossy) {
          uint32_t figure = 0;
          // The query is optional in the table. Without it, or when it fails, the output keeps the
          // target rate it had.
          if (tables_.encoder != nullptr && tables_.encoder->query != nullptr &&
              VIMO_ENGINE_CALL(kEncoderAdapter, tables_.encoder->query(&figure, inputMask, 0, rate, output.blockSize,
                                                                       static_cast<uint32_t>(engineCoding(output.kind)),
                                                                       quality)) == VIMO_RC_OK) {
            output.targetBitRate = static_cast<float>(figure);
          }
        } else {
          // -1 is the target of the kinds for which no rate is queried, lossless and codec.
          output.targetBitRate = -1.0F;
        }
      }
      encodes_.push_back(encode);
    } else if (output.kind == kindHeadphones) {
      // One headphone encode serves the whole document, so further headphone outputs are passed
      // over.
      if (headphoneEncode_ >= 0) continue;
      headphoneEncode_ = static_cast<int32_t>(j);
      headphones_.describeEncode(encode);
      encodes_.push_back(encode);
    }
  }
  return 0;
}

// Builds the rest of the document around the encodes: one program that refers to one bed with one
// variant, the sources, and a first update with loudness and gains. It must run after
// buildEncodes, because the configuration points at that result.
void v3dencWrapper::buildBedDescription() {
  config_ = vimo_vpm_v1_Config_t{};

  programReference_ = {VIMO_VPM_V1_GROUP_TYPE_BED, 0, {0, 0.0F}};
  program_ = vimo_vpm_v1_Program_t{};
  program_.id = 0;
  program_.references = {1, &programReference_};
  config_.programs = {1, &program_};
  config_.default_program_id = present(0U);

  // Input without an original layout is plain PCM. This choice also decides whether loudness and
  // channel gains are sent at all.
  const bool plainPcm = !hasLayout(originalLayout_);
  variant_.id = 0;
  variant_.channels.tag = plainPcm ? VIMO_VPM_V1_BED_CHANNELS_PLAIN : VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC;
  variant_.channels.plain.binaural_rendering_mode = VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITH_HEAD_TRACKING;
  variant_.channels.plain.channels = vectorOf(bedChannelRecords_);
  variant_.vc_bed_config = {};
  if (!plainPcm) {
    // Coded input takes the block size of the last Zu output.
    uint32_t blockSize = 1024;
    for (const Output& output : outputs_) {
      if (isZuKind(output.kind)) blockSize = static_cast<uint32_t>(output.blockSize);
    }
    variant_.vc_bed_config = present(vimo_vpm_v1_VimoCodecInputBedConfig_t{originalMask_, blockSize, 0});
  }
  bedNames_[0] = {{'e', 'n', 'g'}, "vimo bed"};
  bed_ = vimo_vpm_v1_Bed_t{};
  bed_.id = 0;
  bed_.names = {1, bedNames_.data()};
  bed_.variants = {1, &variant_};
  config_.beds = {1, &bed_};
  const bool gained = std::any_of(gainsDb_.begin(), gainsDb_.end(), [](float db) { return db != 0.0F; });
  // A shorter word length is declared only above 48 kHz and with no gain in force: 16-bit material
  // at 96000 Hz gives 16, the same at 48000 Hz gives 0. A gain would fill the low bits that the
  // declaration promises to be zero.
  declaredBits_ = materialBits_ > 0 && materialBits_ < 24 && sampleRate_ > 48000.0F && !gained ? materialBits_ : 0;
  // Written on each build, so that a declaration from an earlier configure does not linger.
  for (vimo_vpm_v1_Source_t& source : sources_)
    source.quantization_bit_depth =
        declaredBits_ > 0 ? present(static_cast<uint32_t>(declaredBits_)) : vimo::Optional<uint32_t>{};
  config_.sources = vectorOf(sources_);

  if (!upmixOff_) {
    // The strength is cut to a whole number, so 7.9 is sent as 7.
    config_.vimo_matic = present(vimo_vpm_v1_VimoMatic_t{static_cast<uint8_t>(upmixPreset_),
                                                         static_cast<uint8_t>(static_cast<int32_t>(upmixStrength_))});
  }
  if (!binauralOff_) {
    config_.vimo_headphones = present(headphones_.documentSettings());
  }
  // With the sample rate as the scale, update times count in samples.
  config_.update_time_scale = static_cast<uint32_t>(sampleRate_);
  config_.encodes = vectorOf(encodes_);

  // Programme loudness, for plain PCM.
  programUpdate_ = vimo_vpm_v1_ProgramUpdate_t{};
  if (plainPcm && !programmeLoudness_.empty() && carriedLoudness(programmeLoudness_.front())) {
    loudness_ = vimo_vpm_v1_Loudness_t{};
    loudness_.standard = static_cast<vimo_vpm_v1_LoudnessStandard_t>(loudnessStandard_);
    vimo_vpm_v1_LoudnessDataSet_t programme{};
    // The first entry of each loudness list is the one sent. Album loudness goes along only when
    // the programme has a usable level.
    programme.levels[0] = present(programmeLoudness_.front());
    loudness_.programme_data_set = present(programme);
    if (!albumLoudness_.empty() && carriedLoudness(albumLoudness_.front())) {
      vimo_vpm_v1_LoudnessDataSet_t album{};
      album.levels[0] = present(albumLoudness_.front());
      loudness_.album_data_set = present(album);
    }
    programUpdate_.reference = 0;
    programUpdate_.loudness = present(loudness_);
  }

  // Channel gains, for plain PCM once set.
  channelUpdates_.clear();
  // The updates are pushed in the order of bedChannelRecords_. processFrame indexes both lists
  // with the same i and relies on that.
  if (plainPcm && gainsChanged_ != 0) {
    for (const vimo_vpm_v1_Channel_t& channel : bedChannelRecords_) {
      vimo_vpm_v1_ChannelUpdate_t update{};
      update.id = channel.id;
      setUpdateGain(update, std::max(gainsDb_[static_cast<std::size_t>(channel.id)], kGainFloorDb), channel);
      channelUpdates_.push_back(update);
    }
  }
  bedUpdate_ = vimo_vpm_v1_BedUpdate_t{};
  bedUpdate_.reference = 0;
  bedUpdate_.variant_id = 0;
  bedUpdate_.channels = vectorOf(channelUpdates_);
  vimo_vpm_v1_Update_t update{};
  update.time = 0;
  update.beds = {1, &bedUpdate_};
  if (programUpdate_.loudness.has_value()) update.programs = {1, &programUpdate_};
  // The single update at time 0 holds pointers to bedUpdate_ and programUpdate_, not copies.
  updates_.assign(1, update);
}

// ---- Work ----

int32_t v3dencWrapper::alignSegmentTime(int32_t targetMs, const std::vector<std::pair<int32_t, uint32_t>>& streams) {
  // A result of 0 means that no aligned time is available, either because there is no aligner or
  // because it failed.
  if (aligner_.handle == nullptr || tables_.aligner->add_stream == nullptr || tables_.aligner->align == nullptr)
    return 0;
  // A pair the aligner refuses is left out of the period.
  for (const auto& [blockSize, rate] : streams) {
    static_cast<void>(VIMO_ENGINE_CALL(kEncoderAdapter, tables_.aligner->add_stream(aligner_.handle, blockSize, rate)));
  }
  // The aligner reads the target from this variable and writes the aligned time back into it.
  int32_t aligned = targetMs;
  if (VIMO_ENGINE_CALL(kEncoderAdapter, tables_.aligner->align(aligner_.handle, &aligned)) != VIMO_RC_OK) return 0;
  return aligned;
}

// Checks the functions that the encode path calls without testing them again. query is not among
// them, since buildEncodes tests it where it is used.
bool v3dencWrapper::tablesComplete_() const {
  const EncoderTable* e = tables_.encoder;
  const WriterTable* w = tables_.writer;
  return e != nullptr && w != nullptr && e->initialize != nullptr && e->latency != nullptr && e->metadata != nullptr &&
         e->write != nullptr && e->flush != nullptr && e->read != nullptr && w->write != nullptr &&
         w->set_stream_info != nullptr && w->finish != nullptr;
}

// Starts an encode from the document already built; configure uses it for the first and
// processFrame for each later track with files. As updates_ points at bedUpdate_, a later track
// starts from what the last frame left there.
int32_t v3dencWrapper::initializeEncoder_() {
  vimo_v3denc_v1_parameter_Initialize_t parameters{};
  parameters.block.config = config_;
  parameters.block.updates = vectorOf(updates_);
  parameters.sample_rate = static_cast<uint32_t>(sampleRate_);
  parameters.bit_depth = 24;
  parameters.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  parameters.input_block_size = present(static_cast<uint32_t>(largestInputBlock(frameSize_)));
  if (const vimo_ReturnCode_t rc =
          VIMO_ENGINE_CALL(kEncoderAdapter, tables_.encoder->initialize(encoder_.handle, &parameters));
      rc != VIMO_RC_OK)
    return rc;
  uint32_t latency = 0;
  if (const vimo_ReturnCode_t rc =
          VIMO_ENGINE_CALL(kEncoderAdapter, tables_.encoder->latency(encoder_.handle, &latency));
      rc != VIMO_RC_OK)
    return rc;
  // drain_ needs this to know how much is still held back at the end. It is read after each
  // initialize.
  latency_ = static_cast<int32_t>(latency);
  return VIMO_RC_OK;
}

// Prepares a new encode, and its order matters: worker share, encoder, document, initialize, then
// the writers. The writers need stream descriptions, which are asked of the initialized encoder.
int32_t v3dencWrapper::configure() {
  samplesWritten_ = 0;
  trackSamples_ = 0;
  outputFailed_ = false;
  emptyFiles_.clear();
  if (!tablesComplete_()) return VIMO_RC_INVALID_ARGUMENT;
  if (!workers_.held()) {
    // The encoder made before has no share yet: it is made again with one.
    destroyEncoder_();
    workers_ = worker_budget::shared().take();
  }
  openEncoder_();
  if (encoder_.handle == nullptr) return VIMO_RC_INVALID_ARGUMENT;

  buildEncodes();
  buildBedDescription();

  if (const int32_t rc = initializeEncoder_(); rc != VIMO_RC_OK) return rc;

  // Writers of an earlier encode are dropped once the new one is initialized; after a failure
  // above they are still there for stop to complete.
  destroyWriters_();
  descriptions_.clear();
  trackIndex_ = 0;
  // Without a track list the material counts as one track. Writers for all tracks are opened now,
  // so a path that cannot be created fails here and not in the middle of an album.
  const std::size_t tracks = std::max<std::size_t>(trackLengths_.size(), 1);
  for (std::size_t t = 0; t < tracks; ++t) {
    for (std::size_t j = 0; j < outputs_.size(); ++j) {
      if (outputs_[j].kind == kindHeadphones) continue;
      const vimo_zu_synchro_Metadata_t* description = nullptr;
      if (const vimo_ReturnCode_t rc = VIMO_ENGINE_CALL(
              kEncoderAdapter, tables_.encoder->metadata(encoder_.handle, &description, static_cast<uint32_t>(j)));
          rc != VIMO_RC_OK) {
        return rc;
      }
      if (description == nullptr) return -1;
      // openWriter takes its description from the back of this list, so the copy has to be added
      // first.
      descriptions_.push_back(std::make_unique<vimo_zu_synchro_Metadata_t>(*description));
      openWriter(j, static_cast<int32_t>(t));
    }
  }
  // A file that cannot even be begun loses the whole output.
  if (outputFailed_) return VIMO_RC_ERROR;
  for (std::size_t j = 0; j < outputs_.size(); ++j) {
    if (outputs_[j].rawStreamPath.empty() || outputs_[j].kind == kindHeadphones) continue;
    std::FILE* file = std::fopen(outputs_[j].rawStreamPath.c_str(), "wb");
    if (file == nullptr) {
      std::printf("\nv3dencWrapper : cannot create the stream file %s\n", outputs_[j].rawStreamPath.c_str());
      outputFailed_ = true;
      return VIMO_RC_ERROR;
    }
    // A raw stream belongs to the output and not to a track, so all tracks of an album go into the
    // same file. Its deleter closes it when destroyWriters_ clears the map.
    rawStreams_.emplace(j, std::unique_ptr<std::FILE, int (*)(std::FILE*)>(file, &std::fclose));
  }
  return VIMO_RC_OK;
}

// Opens the writer of one output and track. An output without a path still gets an entry, with a
// null handle, so that encodedData_ finds it and keeps its bit rates and byte count.
int32_t v3dencWrapper::openWriter(std::size_t output, int32_t track) {
  const int32_t key = static_cast<int32_t>(output) + kTrackKeyStep * track;
  if (writers_.count(key) != 0 || tables_.writer == nullptr || output >= outputs_.size() || descriptions_.empty()) {
    return -1;
  }
  const Output& o = outputs_[output];
  // The writer gets a pointer to this text. Static storage keeps the text in place after the
  // function returns, until the next call on the same thread.
  static thread_local std::string tool;
  tool = toolText();
  const char* tools[1] = {tool.c_str()};

  vimo_zu_mp4_v1_writer_parameter_Static_t parameters{};
  std::string path;
  if (writeMp4_) {
    const auto t = static_cast<std::size_t>(track);
    // A track beyond the list of track paths uses the output's common path.
    path = t < o.trackPaths.size() ? o.trackPaths[t] : o.mp4Path;
    if (path.empty()) return -2;
    parameters.output_mode = vimo::zu::mp4::writer::kFastStart;
    uint64_t length = static_cast<uint64_t>(frameCount_) * static_cast<uint64_t>(frameSize_);
    // The length is announced in whole frames, as they are fed: a track of 100000 samples with
    // frames of 1024 is announced as 98 frames or 100352 samples. Without a track list the frame
    // count gives it.
    if (t < trackLengths_.size() && frameSize_ > 0) length = wholeFrames(trackLengths_[t], frameSize_);
    parameters.content_length = present(static_cast<uint32_t>(length));
    parameters.no_rate_scaling = originalSampleRate_ <= 0 ? 1 : 0;
  } else if (!o.secondPath.empty()) {
    path = o.secondPath;
    parameters.output_mode = vimo::zu::mp4::writer::kFragmented;
    parameters.max_fragment_duration = present(static_cast<uint32_t>(fragmentMs_));
  }
  parameters.output_path = path.empty() ? nullptr : path.c_str();
  parameters.synchro = *descriptions_.back();
  parameters.custom_versions = {1, tools};

  Instance writer;
  writer.path = path;
  const auto& header = tables_.writer->header;
  if (!path.empty() && header.instance_size != nullptr && header.construct != nullptr) {
    writer.memory = engineInstanceMemory(header.instance_size(&parameters));
    writer.handle = header.construct(writer.memory.get(), &parameters);
    if (writer.handle == nullptr) {
      std::printf("\nv3dencWrapper : cannot create the MP4 file %s\n", path.c_str());
      // The entry is stored even so, with a null handle. The failure travels through
      // outputFailed_, which makes configure fail after its loops.
      outputFailed_ = true;
    }
  }
  writers_.emplace(key, std::move(writer));
  return 0;
}

int32_t v3dencWrapper::failed_(int32_t code) {
  std::printf("\nv3dencWrapper : calling stopExport err %d", code);
  // Moves the position to the programme's end, so that without a track list the end test in
  // processFrame already holds for a later frame. The code is handed back unchanged.
  samplesWritten_ = static_cast<int64_t>(frameCount_) * frameSize_;
  return code;
}

// Completes the files of one track. It asks the encoder for the final stream descriptions, so it
// has to run after the drain and before destroyEncoder_.
int32_t v3dencWrapper::finishWriters_(int32_t track) {
  int32_t rc = VIMO_RC_OK;
  for (std::size_t j = 0; j < outputs_.size(); ++j) {
    if (outputs_[j].kind == kindHeadphones) continue;
    const auto found = writers_.find(static_cast<int32_t>(j) + kTrackKeyStep * track);
    void* writer = found == writers_.end() ? nullptr : found->second.handle;
    const vimo_zu_synchro_Metadata_t* description = nullptr;
    rc = VIMO_ENGINE_CALL(kEncoderAdapter,
                          tables_.encoder->metadata(encoder_.handle, &description, static_cast<uint32_t>(j)));
    if (rc == VIMO_RC_OK && description != nullptr && writer != nullptr) {
      rc = VIMO_ENGINE_CALL(kEncoderAdapter, tables_.writer->set_stream_info(writer, description));
    }
    // The file is finished even when its description could not be updated, so the units already
    // written are not left in an open file.
    if (writer != nullptr) {
      const vimo_ReturnCode_t finished = VIMO_ENGINE_CALL(kEncoderAdapter, tables_.writer->finish(writer));
      // Set whatever finish answered, so that stop does not finish the same file again.
      found->second.finished = true;
      if (finished != VIMO_RC_OK) outputFailed_ = true;
      if (rc == VIMO_RC_OK) rc = finished;
    }
    // Flushing brings out write errors that buffering has hidden until now.
    if (const auto raw = rawStreams_.find(j); raw != rawStreams_.end() && std::fflush(raw->second.get()) != 0) {
      outputFailed_ = true;
      if (rc == VIMO_RC_OK) rc = VIMO_RC_ERROR;
    }
  }
  return rc;
}

// Encodes one frame: checks it, refreshes the update, writes, then reads what is ready. At the end
// of the material or of a track it also drains the encoder and completes the files.
int32_t v3dencWrapper::processFrame(const std::vector<const int32_t*>* buffers, int32_t count) {
  // The encoder is destroyed once the files are complete, so surplus frames after the end are
  // accepted and ignored. The track test below does the same after the last track.
  if (encoder_.handle == nullptr) return VIMO_RC_OK;
  if (!tablesComplete_()) return VIMO_RC_INVALID_ARGUMENT;
  if (!trackLengths_.empty() && static_cast<std::size_t>(trackIndex_) >= trackLengths_.size()) return VIMO_RC_OK;
  if (count < 0) return VIMO_RC_INVALID_ARGUMENT;
  if (buffers != nullptr && buffers->size() < static_cast<std::size_t>(inputChannels_)) {
    return VIMO_RC_INVALID_ARGUMENT;
  }
  const auto n = static_cast<std::size_t>(count);
  // A declared word length is the encode's for every frame: the sources
  // would lose the low bits of a frame wider than it, or of a gain.
  const auto below = static_cast<uint32_t>(declaredBits_ > 0 ? (1u << (24 - declaredBits_)) - 1 : 0u);
  if (below != 0 && std::any_of(gainsDb_.begin(), gainsDb_.end(), [](float db) { return db != 0.0F; }))
    return VIMO_RC_INVALID_ARGUMENT;
  uint32_t low = 0;
  // A frame without input (or a channel without a buffer) encodes silence.
  for (std::size_t i = 0; i < static_cast<std::size_t>(inputChannels_) && i < frameChannels_.size(); ++i) {
    const int32_t* in = buffers == nullptr ? nullptr : (*buffers)[i];
    if (in != nullptr && below != 0)
      for (std::size_t k = 0; k < n; ++k) low |= static_cast<uint32_t>(in[k]);
  }
  if ((low & below) != 0) return VIMO_RC_INVALID_ARGUMENT;

  // This frame's update: the channel gains in force and the loudness.
  gainsSent_ = gainsChanged_;
  // A frame without buffers sends no channel gains. Otherwise the count is limited to the updates
  // that buildBedDescription prepared.
  const std::size_t given = buffers == nullptr ? 0 : std::min(buffers->size(), channelUpdates_.size());
  for (std::size_t i = 0; i < given; ++i) {
    auto& update = channelUpdates_[i];
    setUpdateGain(update, std::max(gainsDb_[static_cast<std::size_t>(update.id)], kGainFloorDb), bedChannelRecords_[i]);
  }
  vimo_vpm_v1_Update_t frameUpdate{};
  frameUpdate.beds = {1, &bedUpdate_};
  // Set after frameUpdate took the address of bedUpdate_, which works because the engine follows
  // the pointer during the write.
  bedUpdate_.channels = {given, given == 0 ? nullptr : channelUpdates_.data()};
  if (programUpdate_.loudness.has_value()) frameUpdate.programs = {1, &programUpdate_};

  // Positions are in input samples and follow on from each other: with frames of 1024 the ranges
  // are 0 to 1024, then 1024 to 2048.
  vimo_v3denc_v1_parameter_SampleRange_t range{samplesWritten_, samplesWritten_ + count,
                                               static_cast<uint32_t>(std::lround(sampleRate_))};
  // The engine reads the frame's samples within the write: the caller's
  // buffers are lent for that call only, a copy less per sample.
  for (std::size_t i = 0; i < frameChannels_.size(); ++i)
    frameChannels_[i] = buffers != nullptr && i < static_cast<std::size_t>(inputChannels_) ? (*buffers)[i] : nullptr;
  frameSamples_ = n;
  int32_t rc = VIMO_ENGINE_CALL(kEncoderAdapter,
                                tables_.encoder->write(encoder_.handle, &range, &readChannel_, &frameUpdate, 1, 0));
  // The lent buffers are forgotten at once. With frameSamples_ at 0, readChannel_ refuses a later
  // request for samples instead of reading memory the caller may have reused.
  std::fill(frameChannels_.begin(), frameChannels_.end(), nullptr);
  frameSamples_ = 0;
  // The position moves on before the result is checked, so a failed write counts as well.
  samplesWritten_ += count;
  trackSamples_ += count;
  if (rc != VIMO_RC_OK) return failed_(rc);
  rc = VIMO_ENGINE_CALL(kEncoderAdapter, tables_.encoder->read(encoder_.handle, &encodedData_, &renderedAudio_));
  if (rc != VIMO_RC_OK) return failed_(rc);

  if (trackLengths_.empty()) {
    // For 10 frames of 1024 the end is reached at 10240 samples; until then a frame ends here.
    if (samplesWritten_ < static_cast<int64_t>(frameCount_) * frameSize_) return VIMO_RC_OK;
    bool readFailed = false;
    rc = drain_(count, readFailed);
    // A failed read during the drain is returned directly, without the message and the position
    // change of failed_.
    if (readFailed) return rc;
    if (rc == VIMO_RC_OK && (writeMp4_ || exportMode_) && !writers_.empty()) {
      // finishWriters_ still needs the encoder for the descriptions, so the encoder is destroyed
      // after it.
      rc = finishWriters_(0);
      destroyEncoder_();
    }
    return rc == VIMO_RC_OK ? VIMO_RC_OK : failed_(rc);
  }

  // With files per track, each album track is an encode of its own, ended
  // as a single track is: its units lag its input by the encoder's latency,
  // and a file that starts inside a running encode does not decode its
  // first samples (the decoder would need the unit before them). So the
  // encoder is drained into the track's files, which are then completed,
  // and begins the next track anew. Without such files (a render only) the
  // album is one encode, drained after its last track.
  if (static_cast<uint64_t>(trackSamples_) <
      wholeFrames(trackLengths_[static_cast<std::size_t>(trackIndex_)], frameSize_))
    return VIMO_RC_OK;
  // The samples of the next track are counted from 0, whether or not the encoder is started again.
  trackSamples_ = 0;
  const bool last = static_cast<std::size_t>(trackIndex_) + 1 >= trackLengths_.size();
  if (!last && !hasTrackFiles_()) {
    ++trackIndex_;
    return VIMO_RC_OK;
  }
  bool readFailed = false;
  rc = drain_(count, readFailed);
  if (readFailed) return rc;
  if (rc == VIMO_RC_OK) rc = finishWriters_(trackIndex_);
  // Advanced only now, because encodedData_ uses trackIndex_ during the drain to find the writers
  // of the track that is ending.
  ++trackIndex_;
  if (last) {
    destroyEncoder_();
  } else if (rc == VIMO_RC_OK) {
    // The new encode begins its ranges at 0, and encodedData_ compares those ranges with the
    // length of the track.
    samplesWritten_ = 0;
    rc = initializeEncoder_();
  }
  return rc == VIMO_RC_OK ? VIMO_RC_OK : failed_(rc);
}

bool v3dencWrapper::hasTrackFiles_() const {
  return std::any_of(writers_.begin(), writers_.end(), [](const auto& w) { return w.second.handle != nullptr; });
}

// Ends the input and reads until the encoder's latency is covered: with a latency of 2048 and
// frames of 1024 that takes two reads. readFailed tells the caller a failed read from a failed
// flush.
int32_t v3dencWrapper::drain_(int32_t count, bool& readFailed) {
  int32_t rc = VIMO_ENGINE_CALL(kEncoderAdapter, tables_.encoder->flush(encoder_.handle));
  // The drain needs a step: a frame without samples drains in frames.
  const int64_t step = count > 0 ? count : std::max(frameSize_, 1);
  for (int64_t drained = 0; rc == VIMO_RC_OK && drained < latency_; drained += step) {
    // The position runs past the end of the material here; a following track sets it back to 0.
    samplesWritten_ += step;
    rc = VIMO_ENGINE_CALL(kEncoderAdapter, tables_.encoder->read(encoder_.handle, &encodedData_, &renderedAudio_));
    if (rc != VIMO_RC_OK) {
      readFailed = true;
      return rc;
    }
  }
  return rc;
}

void v3dencWrapper::stop() {
  // Raised before the encoder is destroyed, so that readChannel_ and encodedData_ refuse calls
  // made during the teardown. openEncoder_ clears it for the next encode.
  ++stopCounter_;
  destroyEncoder_();
  // An encode that ended before its last frame reached the encoder leaves
  // its files open: they are completed here, where the result is read,
  // rather than by the writer's teardown, where it would be lost.
  for (auto& [key, writer] : writers_) {
    if (writer.handle == nullptr || writer.finished) continue;
    // Files that finishWriters_ has completed are skipped above. A second stop finds no writers
    // left, which lets both finish and the destructor call it.
    writer.finished = true;
    // A stop before the encoder's first unit (its delay lasts a few frames)
    // leaves the writer with nothing to store: that is no lost output.
    if (!writer.written) {
      emptyFiles_.push_back(writer.path);
      continue;
    }
    if (tables_.writer->finish != nullptr &&
        VIMO_ENGINE_CALL(kEncoderAdapter, tables_.writer->finish(writer.handle)) != VIMO_RC_OK)
      outputFailed_ = true;
  }
  destroyWriters_();
}

// ---- Engine callbacks ----

vimo_bool_t v3dencWrapper::readChannel_(void*, void* user, uint32_t channel,
                                        const vimo_v3denc_v1_parameter_SampleRange_t* range,
                                        vimo_audio_sample_Type_t sampleType, uint32_t, void* destination) {
  // The engine calls this during the write to fetch one source of the current frame. The channel
  // number is the source's stream index and so the caller's buffer index. An answer of 0 refuses
  // the request and 1 accepts it.
  auto* self = static_cast<v3dencWrapper*>(user);
  if (self == nullptr || self->stopCounter_ != 0 || range == nullptr || destination == nullptr) return 0;
  if (channel >= self->frameChannels_.size() || channel >= static_cast<uint32_t>(self->inputChannels_)) return 0;
  const int32_t* in = self->frameChannels_[channel];
  const int64_t samples = range->end - range->start;
  // A request may be shorter than the frame but not longer. Outside a write frameSamples_ is 0, so
  // a request for samples is refused.
  if (samples < 0 || static_cast<uint64_t>(samples) > self->frameSamples_) return 0;
  const auto count = static_cast<std::size_t>(samples);
  if (sampleType == VIMO_AUDIO_SAMPLE_TYPE_INT32) {
    if (in == nullptr)
      std::memset(destination, 0, count * sizeof(int32_t));
    else
      std::memcpy(destination, in, count * sizeof(int32_t));
  } else if (sampleType == VIMO_AUDIO_SAMPLE_TYPE_FLOAT) {
    // The samples are 24-bit values, so dividing by 2 to the power of 23 maps them to -1 up to
    // just below 1: 4194304 becomes 0.5.
    auto* out = static_cast<float*>(destination);
    if (in == nullptr)
      std::fill_n(out, count, 0.0F);
    else
      for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<float>(in[k]) / 8388608.0F;
  } else {
    return 0;
  }
  return 1;
}

vimo_bool_t v3dencWrapper::encodedData_(void*, void* user, uint32_t encode,
                                        const vimo_v3denc_v1_parameter_SampleRange_t* range,
                                        vimo_binary_Buffer_const_t blob) {
  // Receives one coded unit of an encode. It goes to the raw stream first, then to the writer of
  // the current track. An answer of 0 reports failure, while an empty unit or an unknown encode is
  // accepted and skipped.
  auto* self = static_cast<v3dencWrapper*>(user);
  if (self == nullptr || self->stopCounter_ != 0) return 0;
  if (encode >= self->outputs_.size() || blob.size == 0 || blob.data == nullptr) return 1;
  Output& output = self->outputs_[encode];
  // A raw stream output takes every blob as it comes.
  if (const auto raw = self->rawStreams_.find(encode); raw != self->rawStreams_.end()) {
    if (std::fwrite(blob.data, 1, blob.size, raw->second.get()) != blob.size) {
      self->outputFailed_ = true;
      return 0;
    }
  }
  const auto found = self->writers_.find(static_cast<int32_t>(encode) + kTrackKeyStep * self->trackIndex_);
  if (found == self->writers_.end()) {
    // Without a writer entry the bytes count only if a raw stream took them.
    if (self->rawStreams_.count(encode) != 0) output.bytes += blob.size;
    return 1;
  }
  const vimo_zu_synchro_Metadata_t* description = nullptr;
  // The description is read again for each unit, so the writer and the reported bit rates follow
  // what the encoder knows so far.
  if (VIMO_ENGINE_CALL(kEncoderAdapter, self->tables_.encoder->metadata(self->encoder_.handle, &description, encode)) ==
          VIMO_RC_OK &&
      description != nullptr) {
    if (found->second.handle != nullptr &&
        VIMO_ENGINE_CALL(kEncoderAdapter, self->tables_.writer->set_stream_info(found->second.handle, description)) !=
            VIMO_RC_OK) {
      return 0;
    }
    output.bitRate = description->vzud_box.current_stream_info.average_bitrate_bps;
    output.peakBitRate = description->vzud_box.current_stream_info.peak_bitrate_bps;
    self->largestPeak_ = std::max(self->largestPeak_, output.peakBitRate);
  }
  if ((self->writeMp4_ || self->exportMode_) && found->second.handle != nullptr && range != nullptr) {
    int64_t end = range->end;
    // The unit that holds the source's last sample lasts to that sample: the
    // file's duration is the source's length, not its whole frames. A unit
    // after it (a set of quarter-rate bands codes one more block, which the
    // decoder needs for the last samples) lasts no time.
    // An album track's file (an encode of its own) ends likewise with the
    // track, its frames' padding left out.
    const auto track = static_cast<std::size_t>(self->trackIndex_);
    // Without a track list the source length applies, otherwise the length of the current track. A
    // length of 0 leaves the units at their full duration.
    const int64_t length = self->trackLengths_.empty()          ? self->sourceLength_
                           : track < self->trackLengths_.size() ? static_cast<int64_t>(self->trackLengths_[track])
                                                                : 0;
    if (length > 0 && self->sampleRate_ > 0.0F) {
      // The length is converted to the rate of the range and rounded up: 96001 samples at 96000 Hz
      // end at 48001 in a range at 48000 Hz.
      const auto last =
          static_cast<int64_t>(std::ceil(static_cast<double>(length) * static_cast<double>(range->sample_rate) /
                                         static_cast<double>(self->sampleRate_)));
      // At equal rates and a length of 5000, the unit from 4096 to 5120 ends at 5000 and lasts 904
      // samples. The next one, from 5120 to 6144, would end before it starts, so its end is set to
      // its start and it lasts 0.
      if (last < end) end = std::max(last, range->start);
    }
    const auto duration = static_cast<uint32_t>(std::max<int64_t>(end - range->start, 0));
    // Set before the write, so even after a failed one stop finishes this file and does not list
    // it as empty.
    found->second.written = true;
    if (VIMO_ENGINE_CALL(kEncoderAdapter, self->tables_.writer->write(found->second.handle, blob, duration)) !=
        VIMO_RC_OK) {
      self->outputFailed_ = true;
      return 0;
    }
  }
  output.bytes += blob.size;
  return 1;
}

vimo_bool_t v3dencWrapper::renderedAudio_(void*, void* user, uint32_t encode,
                                          const vimo_v3denc_v1_parameter_SampleRange_t* range, uint32_t mask,
                                          const vimo_Frames_const_int32_t* frames) {
  auto* self = static_cast<v3dencWrapper*>(user);
  if (self == nullptr) return 0;
  // deliver checks the frames and the callback itself. The answer is 1 even when nothing was
  // passed on, so a missing callback does not fail the encode.
  self->headphones_.deliver(encode, range, mask, frames);
  return 1;
}
