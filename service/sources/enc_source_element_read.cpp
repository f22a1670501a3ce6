// Block reads of elements and media: channel-based media through the file
// readers of a pass, ADM media frame by frame, objects panned into a bed and
// earlier-codec data decoded out of PCM.

#include "service/sources/enc_source.h"
#include "service/sources/enc_source_element.h"
#include "service/sources/enc_source_media_element.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// One over the square root of two. Two copies at this gain carry the power of the single original,
// 0.5 + 0.5 = 1.
constexpr float kHalfPower = 0.70710677f;
// Entry h belongs with heightSourceChannels[h] in readSamples, so the order of the two must match.
constexpr channel_id kHeightSurroundLabels[2] = {channelHLs, channelHRs};
constexpr float kToInt24 = 8388608.0f;  // 2^23
constexpr float kFromInt24 = 1.0f / 8388608.0f;

}  // namespace

// A negative object reads the bed into one buffer per layout position; zero and above reads that
// object's channel into buffers[0] alone. For the bed, the result is that of the last channel
// read, or 0 if none was. An object index past the processor's count gives 0 and leaves the
// buffers untouched.
int enc_source_media_element::readSamples(int object, int count, std::span<float* const> buffers,
                                          Vimo::MixEngine::ADM::ObjectFileFrameProcessor& processor) {
  if (count <= 0) return 0;
  if (object < 0) {
    int result = 0;
    const bool narrowBed = nrChannels < getLayoutNrChannels(layout);
    const std::size_t routed = std::min(positionFileChannels.size(), buffers.size());
    // Where the split copies of the height source channels land.
    float* surround[2] = {nullptr, nullptr};
    // Height channels are split only when the file has fewer channels than the layout. Otherwise
    // both surround pointers stay null and the loop below copies channels unchanged.
    if (narrowBed) {
      for (int h = 0; h < 2; ++h) {
        const auto found = layoutPositions.find(channelNumber(kHeightSurroundLabels[h]));
        if (heightSourceChannels[h] >= 0 && found != layoutPositions.end() &&
            static_cast<std::size_t>(found->second) < buffers.size()) {
          surround[h] = buffers[static_cast<std::size_t>(found->second)];
          // Silenced up front, before any channel is read, because the main loop deliberately
          // leaves an unrouted split target alone. Clearing it there could wipe a copy already
          // written by an earlier position.
          if (surround[h] != nullptr) std::fill_n(surround[h], count, 0.0f);
        }
      }
    }
    for (std::size_t i = 0; i < routed; ++i) {
      float* buffer = buffers[i];
      if (buffer == nullptr) continue;
      const std::int32_t fileChannel = positionFileChannels[i];
      if (fileChannel < 0) {
        // A bed position no file channel plays, unless it receives a split
        // height channel below.
        if (buffer != surround[0] && buffer != surround[1]) std::fill_n(buffer, count, 0.0f);
        continue;
      }
      result = processor.readBedChannel(fileChannel, buffer, 0, count);
      for (int h = 0; h < 2; ++h) {
        // The last test keeps a channel from being scaled and copied onto itself when its own
        // position is the split target.
        if (surround[h] == nullptr || fileChannel != heightSourceChannels[h] || surround[h] == buffer) continue;
        for (int k = 0; k < count; ++k) {
          // The original is scaled in place and then copied, so both positions hold the same
          // signal: a sample of 1.0 becomes about 0.707 in each.
          buffer[k] *= kHalfPower;
          surround[h][k] = buffer[k];
        }
      }
    }
    return result;
  }
  if (object < processor.getObjectChannelCount()) {
    if (buffers.empty() || buffers[0] == nullptr) return -1;
    return processor.readObjectChannel(object, buffers[0], 0, count);
  }
  return 0;
}

// Returns -1 when no medium is linked, unlike readAdmSamples, which returns 0 in that case.
int enc_source_element::getMediaSamples(int count, std::int64_t position, std::span<float* const> buffers,
                                        file_reader_cache& cache) {
  const auto media = linkedMedia();
  if (!media) return -1;
  // The medium writes floats when asked to; the buffers are float storage.
  return media->readFileSamples(count, position, reinterpret_cast<std::int32_t* const*>(buffers.data()), cache,
                                static_cast<int>(buffers.size()), true);
}

int enc_source_element::readAdmSamples(int object, int count, std::span<float* const> buffers,
                                       Vimo::MixEngine::ADM::ObjectFileFrameProcessor& processor) {
  const auto media = linkedMedia();
  if (!media) return 0;
  return media->readSamples(object, count, buffers, processor);
}

// Overwrites position, spread, snap, gain and LFE level; the other fields of parameters keep what
// the caller had. The block's width, depth and height become the x, y and z spreads.
void enc_source_element::takeAdmObjectBlock(const obj_object_params& block,
                                            io::swagger::server::model::Object_info& parameters) {
  parameters.setObjX(block.x);
  parameters.setObjY(block.y);
  parameters.setObjZ(block.z);
  parameters.setObjSpreadX(block.width);
  parameters.setObjSpreadY(block.depth);
  parameters.setObjSpreadZ(block.height);
  parameters.setObjSnap(block.channel_lock);
  // The block carries a linear gain, while the parameters hold decibels, which renderObjectToBed
  // converts back.
  parameters.setObjGain(gainToDb(block.gain));
  // At the floor the LFE send is off, because renderObjectToBed sends only for levels strictly
  // above it.
  parameters.setObjLFE(loudnessFloor);
}

// Pans one object into the bed buffers with the panner at the object's index. The panners vector
// belongs to the caller and must be kept between blocks for a panner to keep its state. Returns -1
// for a negative object, and 0 with nothing rendered for null samples or an empty block.
int enc_source_element::renderObjectToBed(int object, const float* samples, int count, std::span<float* const> outputs,
                                          LayoutId layout, std::vector<std::unique_ptr<lyrpanWrapper>>& panners,
                                          float gain, const io::swagger::server::model::Object_info& parameters) {
  if (object < 0) return -1;
  if (samples == nullptr || count <= 0) return 0;
  while (panners.size() <= static_cast<std::size_t>(object)) panners.push_back(std::make_unique<lyrpanWrapper>());
  // The vector has just been grown to include this index: object 3 with an empty vector creates
  // panners 0 to 3.
  lyrpanWrapper& panner = *panners[static_cast<std::size_t>(object)];
  panner.blockSize = count;
  // Without a render layout the object is panned into this element's own bed layout.
  if (!hasLayout(layout)) layout = bedLayout;

  // The panner places its built-in layouts itself. The VimoMax layouts, and
  // every other layout with a channel table (the 7.1.6 to 9.1.2 and the
  // 13.0 + WX to 9.0.4 beds, but also 5.1.2, 12.1, the second 11.1, 5.0.2,
  // 7.0.2 and 22.2, which a custom render layout can ask for), are described
  // to it from the layout tables: its built-in stand-in for them has no
  // channel order, and would put the whole object in the first channel.
  if (isVimoMaxLayout(layout)) {
    panner.computeGainsTable(layout);
  } else if (!lyrpanWrapper::hasRoomCentricChannels(layout) && layoutHasChannels(layout)) {
    panner.computeGainsLayout(layout);
  } else {
    panner.computeGainsRoomCentric(layout);
  }
  // Moves the change counter only when a value really differs, so an object that stays put from
  // block to block leaves the counter as it is.
  const auto update = [&panner](auto& field, auto value) {
    if (field != value) {
      field = value;
      ++panner.changeCounter;
    }
  };
  // Positions are stored in hundredths of the panner's unit: -40 becomes -0.4. The spreads below
  // are passed without this scale.
  update(panner.x, static_cast<float>(parameters.getObjX() * 0.01));
  update(panner.y, static_cast<float>(parameters.getObjY() * 0.01));
  update(panner.z, static_cast<float>(parameters.getObjZ() * 0.01));
  update(panner.extent[0], static_cast<float>(parameters.getObjSpreadX()));
  update(panner.extent[1], static_cast<float>(parameters.getObjSpreadY()));
  update(panner.extent[2], static_cast<float>(parameters.getObjSpreadZ()));
  update(panner.switches[0], parameters.getObjSnap());
  // Fills in sixteen weights of 1 on a panner's first use; later blocks find the size right and
  // skip this, so it counts as a change once.
  if (panner.weights.size() != 16) {
    panner.weights.assign(16, 1.0f);
    ++panner.changeCounter;
  }

  const float objectGain = dbToGain(static_cast<float>(parameters.getObjGain()));
  panner.render(samples, count, outputs, objectGain * gain);

  const float lfeDb = static_cast<float>(parameters.getObjLFE());
  if (lfeDb > loudnessFloor) {
    // A layout without an LFE channel, or a missing buffer for it, drops the send without an
    // error.
    if (const ChannelInfo* lfe = getLayoutChannel(layout, channelNumber(channelLfe));
        lfe != nullptr && static_cast<std::size_t>(lfe->index) < outputs.size() &&
        outputs[static_cast<std::size_t>(lfe->index)] != nullptr) {
      float* out = outputs[static_cast<std::size_t>(lfe->index)];
      // The send is taken before the object's own gain.
      const float send = dbToGain(lfeDb) * gain;
      // Added to the buffer, so whatever is already mixed there stays.
      for (int k = 0; k < count; ++k) out[k] += samples[k] * send;
    }
  }
  return 0;
}

// Converts float channels to 24-bit integers, decodes them and converts the result back to floats.
// With keepDecoder the decoder's existing instance goes on, outputLayout is not used and
// inputLayout only gives the channel count. The integer buffers are members reused across calls,
// so one element must not run two decodes at once.
int enc_source_element::decodeEmbeddedStream(LayoutId inputLayout, LayoutId outputLayout, int count, bool keepDecoder,
                                             std::span<float* const> inputs, float* const* outputs, int outputCount,
                                             vimoDecoderWrapper& decoder) {
  if (count <= 0) return 0;
  // A caller that passes no count must supply an outputs array of at least 14 pointers, since that
  // many entries are read.
  if (outputCount <= 0) outputCount = 14;
  if (!keepDecoder) {
    decoder.setOutputLayout(outputLayout);
    decoder.setInputLayout(inputLayout);
    decoder.createInstance(sampleRate, vimoDecoderWrapper::blockFor(count));
  }

  // The count is raised to at least 0 before the comparison, as a negative one cast to size_t
  // would become huge. Input channels beyond the buffers supplied are left out.
  const std::size_t inputChannels =
      std::min(static_cast<std::size_t>(std::max(getLayoutNrChannels(inputLayout), 0)), inputs.size());
  if (decodeInputs_.size() < inputChannels) decodeInputs_.resize(inputChannels);
  std::vector<const std::int32_t*> in(inputChannels, nullptr);
  for (std::size_t c = 0; c < inputChannels; ++c) {
    // A missing input reaches the decoder as a null pointer at its own index, so the other
    // channels keep their places.
    if (inputs[c] == nullptr) continue;
    auto& ints = decodeInputs_[c];
    if (ints.size() < static_cast<std::size_t>(count)) ints.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
      ints[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(inputs[c][k] * kToInt24);
    in[c] = ints.data();
  }

  const auto outs = static_cast<std::size_t>(outputCount);
  if (decodeOutputs_.size() < outs) decodeOutputs_.resize(outs);
  std::vector<std::int32_t*> out(outs, nullptr);
  for (std::size_t c = 0; c < outs; ++c) {
    if (outputs == nullptr || outputs[c] == nullptr) continue;
    auto& ints = decodeOutputs_[c];
    // Zeroed for each block, so an output the decoder does not write holds silence and not the
    // previous block's samples.
    ints.assign(static_cast<std::size_t>(count), 0);
    out[c] = ints.data();
  }
  decoder.decode(in.data(), out.data(), count);

  // The mask has one bit per decoded channel. With 0x3F, six channels come back; of 14 outputs
  // only the first six are written and the other eight buffers keep their contents.
  const int decoded = std::popcount(decoder.lastOutputMask);
  const std::size_t converted = std::min(outs, static_cast<std::size_t>(decoded));
  for (std::size_t c = 0; c < converted; ++c) {
    if (out[c] == nullptr) continue;
    for (int k = 0; k < count; ++k) outputs[c][k] = static_cast<float>(out[c][k]) * kFromInt24;
  }
  return 0;
}
