/*
 * Recovers channels from carrier PCM with the engine's stream decoder. The layout setters derive
 * engine masks and ordinal maps, createInstance() builds a decoder for one fixed block size from
 * those masks, and decode() cuts a request of whatever length into such blocks, padding the last.
 * Set the layouts before createInstance(), because the masks are part of its parameters. The mask
 * the decoder reports is kept in lastOutputMask, from which getDecodedChannels() names the
 * channels.
 */
#include "service/sources/engines/vimo_decoder_wrapper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "service/sources/engines/engine_table.h"
#include "service/tables/engine_channel_maps.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

namespace {

[[maybe_unused]] constexpr const char* kStreamDecoderAdapter = "stream decoder adapter";

}  // namespace

vimoDecoderWrapper::vimoDecoderWrapper() {
  int32_t code = 0;
  table_ = lookUpEngineTable<Table>("vimo_codec_decoder", "StreamDecoder", 3, 3, 6, &code);
  if (table_ == nullptr) {
    // The decoder's test looks for this text up to "error = ", so a change of wording must be made
    // in both places.
    std::printf("\n!!! vimoDecoderWrapper could NOT create VIMO_ZU_V1_API_ENCODER  API  error = %d  !!! \n", code);
    return;
  }
  setInputLayout(layoutSurround7_1);
  setOutputLayout(layoutVimo13_1Ext);
}

// With a null table the layouts stay unset and createInstance() answers -1.
vimoDecoderWrapper::vimoDecoderWrapper(const Table* table) : table_(table) {
  if (table_ == nullptr) return;
  setInputLayout(layoutSurround7_1);
  setOutputLayout(layoutVimo13_1Ext);
}

vimoDecoderWrapper::~vimoDecoderWrapper() { release_(); }

// Must run while memory_ still holds the instance: before createInstance() replaces that storage,
// and in the destructor's body, ahead of the members' own destruction.
void vimoDecoderWrapper::release_() {
  if (instance_ != nullptr && table_->header.destruct != nullptr) table_->header.destruct(instance_);
  instance_ = nullptr;
}

void vimoDecoderWrapper::setOutputLayout(LayoutId layoutId) {
  if (!isCatalogueLayoutId(layoutId)) return;
  outputLayout = layoutId;
  outputChannels = getLayoutNrChannels(layoutId);
  outputMask = 0;
  outputMap.clear();
  for (const ChannelInfo& c : getLayoutChannelTable(layoutId)) {
    const auto e = engineChannelOf(channelIdToEngineChannel, c.channelId);
    if (!e || *e < 0 || *e >= static_cast<int32_t>(kChannels)) continue;
    outputMask |= 1U << *e;
    // Keyed by the channel's index, not by its row, since rows may stand in another order.
    // Callers' output pointers follow this index.
    outputMap[c.index] = *e;
  }
}

void vimoDecoderWrapper::setInputLayout(LayoutId layoutId) {
  if (!isCatalogueLayoutId(layoutId)) return;
  inputChannels = getLayoutNrChannels(layoutId);
  inputMask = 0;
  inputPositions.clear();
  // Input ordinal i is the channel whose table index is i: the table's rows
  // are not in channel order for every layout (7.1 and the larger ones).
  for (int32_t i = 0; i < inputChannels; ++i) {
    const ChannelInfo* c = getLayoutChannelByPosition(layoutId, i);
    if (c == nullptr || c->channelId == -1) continue;
    const auto e = engineChannelOf(channelIdToEngineChannel, c->channelId);
    // A channel without an engine channel keeps its ordinal but reaches no
    // decoder input.
    const int32_t engine = e && *e >= 0 && *e < static_cast<int32_t>(kChannels) ? *e : -1;
    if (engine >= 0) inputMask |= 1U << engine;
    inputPositions.push_back(engine);
  }
}

int vimoDecoderWrapper::createInstance(float rate, int32_t blockLength) {
  release_();
  errorState = 0;
  // Lengths outside the range are not refused: 3000 becomes 1024 and 16 becomes 32. decode() makes
  // up the difference by splitting or padding.
  blockSize = std::clamp(blockLength, kSmallestBlock, kLargestBlock);
  sampleRate = rate;
  if (table_ == nullptr || table_->header.instance_size == nullptr || table_->header.construct == nullptr) {
    errorState = -1;
    return errorState;
  }
  const vimo_codec_decoder_v3_stream_decoder_Parameters_t p{static_cast<uint32_t>(rate),
                                                            static_cast<uint32_t>(blockSize), inputMask, outputMask, 1};
  const uint32_t bytes = table_->header.instance_size(&p);
  // A size of 0 means the engine declines these parameters. Nothing is constructed then, and the
  // null instance below becomes -1.
  if (bytes != 0) {
    memory_ = engineInstanceMemory(bytes);
    instance_ = table_->header.construct(memory_.get(), &p);
  }
  if (instance_ == nullptr) {
    errorState = -1;
    return errorState;
  }
  decoderValue = 0;
  // The latency query is optional; a missing entry or a failed call reads as 0 and does not fail
  // the creation.
  if (table_->latency != nullptr &&
      VIMO_ENGINE_CALL(kStreamDecoderAdapter, table_->latency(instance_, &decoderValue)) != VIMO_RC_OK)
    decoderValue = 0;
  // Sized here for one whole block, so that decode() can pad a short block without allocating.
  for (std::size_t e = 0; e < kChannels; ++e) {
    padIn_[e].assign(static_cast<std::size_t>(blockSize), 0);
    padOut_[e].assign(static_cast<std::size_t>(blockSize), 0);
  }
  return 0;
}

int vimoDecoderWrapper::decode(const int32_t* const* inputs, int32_t* const* outputs, int32_t count) {
  // Unlike a plain return of errorState, this answers -1 even before the first createInstance(),
  // so a missing decoder is never reported as success.
  if (instance_ == nullptr) return errorState != 0 ? errorState : -1;
  if (errorState != 0) return errorState;
  if (table_->decode == nullptr) return -2;
  if (count <= 0) return 0;
  const uint32_t rate = static_cast<uint32_t>(sampleRate);
  // With a block of 1024, a count of 3000 runs at offsets 0, 1024 and 2048, and the last round has
  // k = 952 and is padded.
  for (int32_t offset = 0; offset < count; offset += blockSize) {
    const int32_t k = std::min(blockSize, count - offset);
    const bool padded = k < blockSize;
    // The frame always states the full block, even in a padded round, because the decoder was
    // built for that size.
    vimo_Frames_const_int32_t in{static_cast<uint32_t>(blockSize), rate, 24, 0, {}};
    vimo_Frames_void_t out{static_cast<uint32_t>(blockSize), rate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (std::size_t i = 0; inputs != nullptr && i < kChannels && i < inputPositions.size(); ++i) {
      const int32_t e = inputPositions[i];
      // An absent input stays a null channel and is not counted, though inputMask still names it.
      if (inputs[i] == nullptr || e < 0) continue;
      const int32_t* source = inputs[i] + offset;
      if (padded) {
        std::vector<int32_t>& pad = padIn_[static_cast<std::size_t>(e)];
        std::copy_n(source, k, pad.begin());
        // The pad keeps samples of earlier short blocks, so its tail has to be silenced each time.
        std::fill(pad.begin() + k, pad.end(), 0);
        source = pad.data();
      }
      in.channels[e] = source;
      ++in.channel_count;
    }
    for (const auto& [ordinal, e] : outputMap) {
      if (outputs == nullptr || ordinal >= static_cast<int32_t>(kChannels) || outputs[ordinal] == nullptr) continue;
      // A full block is decoded straight into the caller's buffer. A short one goes through the
      // pad, since the decoder writes a whole block and would run past the caller's end.
      out.channels[e] = padded ? static_cast<void*>(padOut_[static_cast<std::size_t>(e)].data())
                               : static_cast<void*>(outputs[ordinal] + offset);
    }
    uint32_t mask = 0;
    if (VIMO_ENGINE_CALL(kStreamDecoderAdapter, table_->decode(instance_, &in, inputMask, &out, &mask)) != VIMO_RC_OK) {
      // Clearing the mask makes getDecodedChannels() empty after a failure. Blocks decoded earlier
      // in the same call stay written.
      lastOutputMask = 0;
      return -2;
    }
    lastOutputMask = mask;
    // The status is informational: if the query fails it reads as 0 and decoding goes on.
    if (table_->decoding_state != nullptr &&
        VIMO_ENGINE_CALL(kStreamDecoderAdapter, table_->decoding_state(instance_, &lastStatus)) != VIMO_RC_OK) {
      lastStatus = 0;
    }
    if (padded) {
      for (const auto& [ordinal, e] : outputMap) {
        if (outputs == nullptr || ordinal >= static_cast<int32_t>(kChannels) || outputs[ordinal] == nullptr) continue;
        // Copies only the k samples asked for, 952 in the example of 3000, and drops the decoded
        // padding.
        std::copy_n(padOut_[static_cast<std::size_t>(e)].begin(), k, outputs[ordinal] + offset);
      }
    }
  }
  return 0;
}

// Searches the whole channel table and not just outputMap, so every id whose engine channel was
// reported is listed. The mask is that of the last block decoded.
std::set<int32_t> vimoDecoderWrapper::getDecodedChannels() const {
  std::set<int32_t> ids;
  for (const auto& [id, e] : channelIdToEngineChannel.get()) {
    if (e >= 0 && e < static_cast<int32_t>(kChannels) && (lastOutputMask & (1U << e)) != 0) ids.insert(id);
  }
  return ids;
}
