#pragma once
// The stream decoder adapter: restores the original channels of VimoCodec
// data carried in PCM with the engine's stream decoder 3.3.6, reached through
// the component registry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "comp/codec/api/stream_decoder_api.h"

#include "service/tables/speaker_layouts.h"

class vimoDecoderWrapper {
 public:
  using Table = vimo_codec_decoder_v3_api_StreamDecoder_t;
  static constexpr int32_t kSmallestBlock = 32;
  static constexpr int32_t kLargestBlock = 1024;
  static constexpr std::size_t kChannels = 31;

  // The decoder block for blocks of `count` samples: the count itself within
  // 32 .. 1024, 1024 above.
  static constexpr int32_t blockFor(int32_t count) {
    return count > kLargestBlock ? kLargestBlock : (count < kSmallestBlock ? kSmallestBlock : count);
  }
  // How far the decoded output lags its carrier with blocks of `count`
  // samples: a whole unit of up to 1024 samples and one block more.
  static constexpr int32_t latencyFor(int32_t count) {
    const int32_t block = blockFor(count);
    return block * ((block + kLargestBlock - 1) / block + 1);
  }

  vimoDecoderWrapper();
  explicit vimoDecoderWrapper(const Table* table);
  ~vimoDecoderWrapper();
  vimoDecoderWrapper(const vimoDecoderWrapper&) = delete;
  vimoDecoderWrapper& operator=(const vimoDecoderWrapper&) = delete;

  void setInputLayout(LayoutId layoutId);
  void setOutputLayout(LayoutId layoutId);
  // Builds a decoder for blocks of `blockLength` samples (32 .. 1024) at the
  // sample rate with the current layouts; 0, or the error state -1.
  int createInstance(float sampleRate, int32_t blockLength);
  // inputs by input channel ordinal, outputs by output channel ordinal (null
  // for absent ones). Every sample is decoded: a block shorter than the
  // decoder's block is padded and only its own samples are written. 0, the
  // error state, or -2 when the decoder fails.
  int decode(const int32_t* const* inputs, int32_t* const* outputs, int32_t count);
  // The channel ids whose engine channel the last decode wrote.
  std::set<int32_t> getDecodedChannels() const;

  int32_t errorState = 0;
  int32_t blockSize = kSmallestBlock;
  float sampleRate = 48000.0F;
  int32_t inputChannels = 8;
  int32_t outputChannels = 12;
  LayoutId outputLayout = layoutUnset;
  uint32_t inputMask = 0;
  uint32_t outputMask = 0;
  uint32_t lastOutputMask = 0;
  uint32_t decoderValue = 0;
  uint32_t lastStatus = 0;
  std::map<int32_t, int32_t> outputMap;  // output ordinal -> engine channel
  std::vector<int32_t> inputPositions;   // engine channel per input ordinal

 private:
  void release_();

  const Table* table_ = nullptr;
  std::unique_ptr<std::max_align_t[]> memory_;
  void* instance_ = nullptr;
  // Padded copies of a short block, one per engine channel.
  std::array<std::vector<int32_t>, kChannels> padIn_;
  std::array<std::vector<int32_t>, kChannels> padOut_;
};
