/*
 * Turns float PCM blocks into carrier blocks by way of the engine's unit encoder table. The
 * setters only store values and derive the input mask and map; open() passes them to the engine,
 * builds the instance and works out which engine channel sits at which carrier position.
 * encodeBlock() then converts floats to 24-bit integers, encodes and converts back, relying on
 * both maps. Call open() again after changing a setting, since the instance is built from the
 * values of that moment. A failed open() leaves its code in errorState, and encodeBlock() returns
 * that code instead of encoding.
 */
#include "service/sources/engines/vimo_codec_wrapper.h"

#include "service/core/sample_helpers.h"
#include "service/sources/engines/engine_table.h"
#include "service/tables/engine_channel_maps.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <bit>
#include <cstdio>
#include <exception>

namespace {

// Label passed to VIMO_ENGINE_CALL; maybe_unused keeps the build quiet wherever the macro does not
// use it.
[[maybe_unused]] constexpr const char* kUnitEncoderAdapter = "earlier-codec encoder adapter";

// The carrier position of a channel id in a carrier of `g` channels; -1 for
// channels a carrier never holds.
int32_t carrierPosition(int32_t channelId, int32_t g) {
  // The order depends on the carrier's size. Six channels run L, C, R, Ls, Rs, LFE (0 to 5), while
  // four have no centre and run L, R, Ls, Rs (0 to 3).
  switch (channelAt(channelId)) {
    case channelL:
      return 0;
    case channelC:
      return 1;
    case channelR:
      return g >= 2 && g <= 4 ? 1 : 2;
    case channelLs:
      return g == 4 ? 2 : 3;
    case channelRs:
      return g == 4 ? 3 : 4;
    case channelLb:
      return 5;
    case channelRb:
      return 6;
    case channelLfe:
      // The LFE closes the carrier: position 2 of three, 5 of six, 7 of eight.
      return g == 3 ? 2 : g == 8 ? 7 : 5;
    default:
      return -1;
  }
}

}  // namespace

vimoCodecWrapper::vimoCodecWrapper() {
  int32_t code = 0;
  // On failure table_ stays null and the object remains usable: the setters still work and open()
  // answers -1.
  table_ = lookUpEngineTable<Table>("vimo_codec_encoder", "UnitEncoder", 3, 3, 6, &code);
  if (table_ == nullptr) {
    std::printf("\n!!! vimoCodecWrapper could NOT create VIMO_ZU_V1_API_ENCODER  API  error = %d  !!! \n", code);
    return;
  }
  setInputLayout(layoutVimo11_1);
}

vimoCodecWrapper::vimoCodecWrapper(const Table* table) : table_(table) {
  if (table_ != nullptr) setInputLayout(layoutVimo11_1);
}

vimoCodecWrapper::~vimoCodecWrapper() { release_(); }

// Ends the engine's object but not its storage, which memory_ keeps. It must therefore run before
// memory_ is replaced or destroyed. An instance exists only if a table built it, so table_ needs
// no test of its own.
void vimoCodecWrapper::release_() {
  if (instance_ != nullptr && table_->header.destruct != nullptr) table_->header.destruct(instance_);
  instance_ = nullptr;
}

// Takes effect at the next open(), which stores both numbers as 8-bit values, so they have to fit
// 0 to 255.
bool vimoCodecWrapper::setUpmix(int32_t preset, int32_t strength) {
  upmixPreset = preset;
  upmixStrength = strength;
  return true;
}

void vimoCodecWrapper::setBitrate(int32_t rate) {
  bitRate = rate;
  ++settingsCounter;
}

void vimoCodecWrapper::setSampleRate(float rate) {
  sampleRate = rate;
  ++settingsCounter;
}

// Without an upmix the earlier preset and strength stay in force, and an unknown layout id
// likewise keeps the earlier layout.
void vimoCodecWrapper::setUp(const Settings& settings) {
  setSampleRate(settings.sampleRate);
  setBitrate(settings.bitRate);
  setInputLayout(settings.inputLayout);
  if (settings.upmix) static_cast<void>(setUpmix(settings.upmix->preset, settings.upmix->strength));
}

void vimoCodecWrapper::setInputLayout(LayoutId layoutId) {
  // An id outside the catalogue changes nothing, so layout, mask and map always describe the same
  // layout.
  if (!isCatalogueLayoutId(layoutId)) return;
  inputLayout = layoutId;
  const auto table = getLayoutChannelTable(layoutId);
  // Counts every row of the table, including channels that the loop below leaves out of the mask.
  inputChannels = static_cast<int32_t>(table.size());
  inputMask = 0;
  inputMap.clear();
  for (const ChannelInfo& channel : table) {
    const auto engine = engineChannelOf(codecChannelIdToEngineChannel, channel.channelId);
    // The bound also keeps the shift below within the 32-bit mask.
    if (!engine || *engine < 0 || *engine >= static_cast<int32_t>(kChannels)) continue;
    inputMask |= 1U << *engine;
    inputMap[channel.index] = *engine;
  }
}

int32_t vimoCodecWrapper::open() {
  // The old instance lives in memory_, which is replaced further down, so it has to be destructed
  // first. This also means a refused open() leaves no stale encoder behind.
  release_();
  errorState = 0;
  // These entries are tested once here so that encodeBlock() can call them without asking. A
  // missing destruct is tolerated, because release_() checks for it.
  if (table_ == nullptr || table_->header.instance_size == nullptr || table_->header.construct == nullptr ||
      table_->set_metadata == nullptr || table_->carrier_layout == nullptr || table_->encode == nullptr) {
    errorState = -1;
    return errorState;
  }
  // The codec carries rates up to 96 kHz; above that no encoder is built,
  // and an adapter that encodes nothing must say so.
  if (sampleRate > 96000.0F) {
    errorState = -1;
    return errorState;
  }
  vimo_codec_encoder_v3_unit_encoder_Parameters_t parameters{};
  parameters.sample_rate = static_cast<uint32_t>(sampleRate);
  parameters.original_layout = inputMask;
  parameters.block_size = static_cast<uint32_t>(bitRate);
  parameters.nr_threads = {1, 8};
  // The engine computes its size from the parameters, so they must be complete by now, and
  // construct must get the same ones.
  memory_ = engineInstanceMemory(table_->header.instance_size(&parameters));
  instance_ = table_->header.construct(memory_.get(), &parameters);
  if (instance_ == nullptr) {
    errorState = -1;
    return errorState;
  }
  // Starts from empty metadata so that no downmix gain of an earlier session carries over.
  metadata_ = vimo_codec_v3_Metadata_t{};
  metadata_.room_type = {1, 0};
  metadata_.preset_strength = {1, {static_cast<uint8_t>(upmixPreset), static_cast<uint8_t>(upmixStrength)}};
  // The result can be dropped: encodeBlock() sends the metadata again before each block and
  // returns a failure there.
  static_cast<void>(VIMO_ENGINE_CALL(kUnitEncoderAdapter, table_->set_metadata(instance_, &metadata_)));

  uint32_t mask = 0;
  // From here on a failure leaves instance_ set, so hasInstance() answers true. It is errorState
  // that keeps encodeBlock() from using this encoder.
  if (VIMO_ENGINE_CALL(kUnitEncoderAdapter, table_->carrier_layout(&mask, inputMask)) != VIMO_RC_OK) {
    errorState = -2;
    return errorState;
  }
  if (mask == 0) {
    errorState = -3;
    std::printf("\n!!! vimoCodecWrapper CarrierMask = 0  for input mask %x (aat layout %d) !!! ", inputMask,
                layoutNumber(inputLayout));
    return errorState;
  }
  carrierMask = mask;
  std::printf("\nvimoCodecWrapper CarrierMask = %x  for input mask %x (aat layout %d) ", carrierMask, inputMask,
              layoutNumber(inputLayout));
  // One bit stands for one carrier channel, and this count selects the channel order in
  // carrierPosition().
  carrierChannels = std::popcount(carrierMask);
  carrierMap.clear();
  for (int32_t i = 0; i < static_cast<int32_t>(kChannels); ++i) {
    if ((carrierMask & (1U << i)) == 0) continue;
    const auto channelId = firstChannelIdOf(codecChannelIdToEngineChannel, i);
    if (!channelId || *channelId < 0) continue;
    const int32_t position = carrierPosition(*channelId, carrierChannels);
    // Channels without a carrier position get no entry, and encodeBlock() refuses an output that
    // asks for one. A left and right carrier gives position 0 the left engine channel and position
    // 1 the right.
    if (position >= 0) carrierMap[position] = i;
  }
  return 0;
}

int32_t vimoCodecWrapper::encodeBlock(const std::array<const float*, kChannels>& inputs,
                                      const std::array<float*, kChannels>& outputs, int32_t count,
                                      const float* gainsDb) {
  if (instance_ == nullptr || errorState != 0) return errorState;
  if (count <= 0) return 0;
  // Growing the buffers can throw; the exception ends here as -2 and does not reach the caller.
  try {
    const auto n = static_cast<std::size_t>(count);
    vimo_Frames_const_int32_t in{};
    in.frame_size = static_cast<uint32_t>(count);
    in.sample_rate = static_cast<uint32_t>(sampleRate);
    in.bit_depth = 24;
    // metadata_ outlives the call, so without this a block given no gains would repeat those of
    // the block before.
    for (std::size_t c = 0; c < kChannels; ++c) metadata_.primary_downmix_gains[c].present = 0;
    for (std::size_t c = 0; c < kChannels; ++c) {
      if (inputs[c] == nullptr) continue;
      const int32_t e = inputMap[static_cast<int32_t>(c)];  // an index without an entry plays engine channel 0
      auto& buffer = inputBuffers_[c];
      // Buffers only grow, so blocks of a steady size allocate once. Each channel has its own
      // vector, hence pointers already stored in the frame stay valid.
      if (buffer.size() < n) buffer.resize(n);
      floatToInt24(inputs[c], buffer.data(), n);
      in.channels[e] = buffer.data();
      ++in.channel_count;
      // The gain is read by channel-table index but stored by engine channel, the same slot its
      // samples go to.
      if (gainsDb != nullptr) metadata_.primary_downmix_gains[e] = {1, {0, gainsDb[c]}};
    }
    vimo_Frames_void_t out{};
    out.frame_size = static_cast<uint32_t>(count);
    out.sample_rate = static_cast<uint32_t>(sampleRate);
    out.bit_depth = 24;
    out.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
    for (std::size_t j = 0; j < kChannels; ++j) {
      if (outputs[j] == nullptr) continue;
      const auto found = carrierMap.find(static_cast<int32_t>(j));
      // Refused before the encoder runs, so its state does not advance and no output is written.
      if (found == carrierMap.end()) return -3;
      // Carrier buffers are indexed by engine channel, not by position; the copy back below looks
      // them up the same way.
      auto& buffer = carrierBuffers_[static_cast<std::size_t>(found->second)];
      if (buffer.size() < n) buffer.resize(n);
      out.channels[found->second] = buffer.data();
    }
    if (const vimo_ReturnCode_t rc = VIMO_ENGINE_CALL(kUnitEncoderAdapter, table_->set_metadata(instance_, &metadata_));
        rc != VIMO_RC_OK)
      return rc;
    const vimo_ReturnCode_t rc = VIMO_ENGINE_CALL(kUnitEncoderAdapter, table_->encode(instance_, &out, &in));
    for (std::size_t j = 0; j < kChannels; ++j) {
      if (outputs[j] == nullptr) continue;
      // The operator cannot insert an entry here, because the loop above has already returned for
      // positions missing from the map.
      const int32_t e = carrierMap[static_cast<int32_t>(j)];
      if (e >= 0) int24ToFloat(carrierBuffers_[static_cast<std::size_t>(e)].data(), outputs[j], n);
    }
    return rc;
  } catch (const std::exception&) {
    return -2;
  }
}

// Works from size and position alone, without an open encoder. Id 8 sits at position 2 of three, 5
// of six and 7 of eight, where carrierPosition() puts the LFE.
int32_t carrierChannelIndex(int32_t position, int32_t carrierChannels) {
  if (position < 0 || position > 7) return -1;
  // Entries past the carrier's own size still hold an id, not -1: position 3 of a two-channel
  // carrier gives 3. Callers must keep the position below the channel count themselves.
  static constexpr int32_t kUpToTwo[8] = {0, 2, 2, 3, 4, 5, 7, 8};
  static constexpr int32_t kThree[8] = {0, 2, 8, 3, 4, 5, 7, 8};
  static constexpr int32_t kFour[8] = {0, 2, 3, 4, 4, 5, 7, 8};
  static constexpr int32_t kSix[8] = {0, 1, 2, 3, 4, 8, 7, 8};
  static constexpr int32_t kOther[8] = {0, 1, 2, 3, 4, 5, 7, 8};
  // Serves the sizes without a row of their own, such as 5, 7, 8 and 12.
  const int32_t* row = kOther;
  if (carrierChannels <= 2) {
    row = kUpToTwo;
  } else if (carrierChannels == 3) {
    row = kThree;
  } else if (carrierChannels == 4) {
    row = kFour;
  } else if (carrierChannels == 6) {
    row = kSix;
  }
  return row[position];
}
