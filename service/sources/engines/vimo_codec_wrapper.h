#pragma once
// The earlier codec's encoder adapter: encodes a multichannel layout into the
// VimoCodec carrier layout with the engine's unit encoder 3.3.6, reached
// through the component registry. The carrier channels are ordinary PCM
// channels whose lowest bits carry the codec data.

#include "comp/codec/api/unit_encoder_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "service/tables/speaker_layouts.h"

class vimoCodecWrapper {
 public:
  using Table = vimo_codec_encoder_v3_api_UnitEncoder_t;
  static constexpr std::size_t kChannels = 31;

  // Looks the unit encoder up in the registry.
  vimoCodecWrapper();
  // Uses the given table; null counts as not registered.
  explicit vimoCodecWrapper(const Table* table);
  ~vimoCodecWrapper();
  vimoCodecWrapper(const vimoCodecWrapper&) = delete;
  vimoCodecWrapper& operator=(const vimoCodecWrapper&) = delete;

  // Everything an encode sets before open, in one record: the rate, the
  // bit-rate figure, the input layout and, when given, the upmix preset and
  // strength.
  struct Upmix {
    int32_t preset = 0;
    int32_t strength = 0;
  };
  struct Settings {
    float sampleRate = 48000.0F;
    int32_t bitRate = 0;
    LayoutId inputLayout = layoutSurround5_1;
    std::optional<Upmix> upmix;
  };
  void setUp(const Settings& settings);

  bool setUpmix(int32_t preset, int32_t strength);
  void setBitrate(int32_t bitRate);
  void setSampleRate(float rate);
  // Layout ids 0..46; a channel without an engine channel is left out.
  void setInputLayout(LayoutId layoutId);
  // Builds the encoder and the carrier map: 0, -1 no encoder could be built
  // (also without a table, or at a rate the codec does not carry), -2 the
  // carrier query failed, -3 the layout has no carrier.
  int32_t open();
  // One block: inputs by channel-table index, outputs by carrier position
  // (null for absent ones), per-channel gains in dB by channel-table index
  // or null. 0, the encoder's failure, the error state, -3 for an output
  // position without a carrier channel, -2 for a failure inside the adapter.
  int32_t encodeBlock(const std::array<const float*, kChannels>& inputs, const std::array<float*, kChannels>& outputs,
                      int32_t count, const float* gainsDb);

  LayoutId inputLayout = layoutUnset;
  int32_t inputChannels = 12;
  int32_t bitRate = 2000;
  float sampleRate = 48000.0F;
  int32_t upmixPreset = 0;
  int32_t upmixStrength = 0;
  int32_t errorState = 0;
  uint32_t inputMask = 0;
  uint32_t carrierMask = 0;
  int32_t carrierChannels = 0;
  std::map<int32_t, int32_t> inputMap;    // channel-table index -> engine channel
  std::map<int32_t, int32_t> carrierMap;  // carrier position -> engine channel
  int32_t settingsCounter = 0;
  bool hasInstance() const { return instance_ != nullptr; }

 private:
  void release_();

  const Table* table_ = nullptr;
  std::unique_ptr<std::max_align_t[]> memory_;
  void* instance_ = nullptr;
  std::array<std::vector<int32_t>, kChannels> inputBuffers_;
  std::array<std::vector<int32_t>, kChannels> carrierBuffers_;
  vimo_codec_v3_Metadata_t metadata_{};
};

// The channel id that carries carrier position 0..7 of a carrier with this
// many channels; -1 for any other position.
int32_t carrierChannelIndex(int32_t position, int32_t carrierChannels);
