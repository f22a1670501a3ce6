/*
 * Runs the engine's format detector over blocks of source samples and keeps what its callbacks
 * report. openFormatDetector constructs the instance and registers both callbacks with this object
 * as their user pointer; detectFormat then routes the caller's buffers to engine channels and runs
 * one block. The callbacks store state, layout and gains in the members the getters read, so
 * openFormatDetector has to succeed before detectFormat can find anything.
 */
#include "service/sources/engines/v3denc_format_detector.h"

#include "service/sources/engines/engine_table.h"
#include "service/tables/engine_channel_maps.h"
#include "service/tables/layout_channels.h"

#include <algorithm>
#include <bit>

namespace {

// The detector's failures are reported as the adapter's.
[[maybe_unused]] constexpr const char* kDetectorAdapter = "3D encoder adapter";

}  // namespace

// handle_ is set only after openFormatDetector has found a table, so table_ is read here just in
// that case.
v3dencFormatDetector::~v3dencFormatDetector() {
  if (handle_ != nullptr && table_->header.destruct != nullptr) table_->header.destruct(handle_);
}

int32_t v3dencFormatDetector::openFormatDetector() {
  if (table_ == nullptr) return VIMO_RC_INVALID_ARGUMENT;
  // A repeated call keeps the existing instance and registers the callbacks again, so the sample
  // rate given at construction stays that of the call that made it.
  if (handle_ == nullptr) {
    const auto& header = table_->header;
    if (header.instance_size == nullptr || header.construct == nullptr) return VIMO_RC_INVALID_ARGUMENT;
    vimo_codec_decoder_v3_format_detector_Parameters_t parameters{};
    parameters.max_channel_count = 8;
    parameters.sample_rate = static_cast<uint32_t>(sampleRate_);
    parameters.segment_length = 1024;
    parameters.analyse_metadata = 1;
    memory_ = engineInstanceMemory(header.instance_size(&parameters));
    handle_ = header.construct(memory_.get(), &parameters);
    if (handle_ == nullptr) return VIMO_RC_ERROR;
  }
  if (table_->set_segment_callback == nullptr || table_->set_metadata_callback == nullptr) {
    return VIMO_RC_INVALID_ARGUMENT;
  }
  VIMO_RETURN_IF_ERROR(
      VIMO_ENGINE_CALL(kDetectorAdapter, table_->set_segment_callback(handle_, this, &onDetectorSegment_)));
  return VIMO_ENGINE_CALL(kDetectorAdapter, table_->set_metadata_callback(handle_, this, &onDetectorFormat_));
}

bool v3dencFormatDetector::detectFormat(const std::vector<const int32_t*>& buffers, LayoutId layoutId) {
  if (handle_ == nullptr || table_->process == nullptr) return false;
  vimo_Frames_const_int32_t frames{};
  frames.frame_size = VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE;
  frames.sample_rate = static_cast<uint32_t>(sampleRate_);
  frames.bit_depth = 24;
  uint32_t mask = 0;
  // Buffer i holds the layout's position i (the channel whose table index is
  // i), as the media reads deliver them; the table's rows are not in position
  // order for 5.1, 7.1 and the larger layouts.
  if (!routed_ || routedLayout_ != layoutId) {
    // -1 marks a position without a usable engine channel. A negative channel count gives an empty
    // route, and then no buffer is handed over.
    engineOfPosition_.assign(static_cast<std::size_t>(std::max<int32_t>(getLayoutNrChannels(layoutId), 0)), -1);
    for (std::size_t i = 0; i < engineOfPosition_.size(); ++i) {
      const ChannelInfo* channel = getLayoutChannelByPosition(layoutId, static_cast<int32_t>(i));
      if (channel == nullptr) continue;
      const auto engine = engineChannelOf(channelIdToEngineChannel, channel->channelId);
      if (engine && *engine >= 0 && *engine < static_cast<int32_t>(VIMO_CHANNEL_ID_COUNT))
        engineOfPosition_[i] = *engine;
    }
    routedLayout_ = layoutId;
    routed_ = true;
  }
  // Surplus buffers are ignored and missing ones leave their engine channels null.
  const std::size_t count = std::min(engineOfPosition_.size(), buffers.size());
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t engine = engineOfPosition_[i];
    if (engine < 0 || buffers[i] == nullptr) continue;
    frames.channels[engine] = buffers[i];
    mask |= 1U << engine;
    ++frames.channel_count;
  }
  if (VIMO_ENGINE_CALL(kDetectorAdapter, table_->process(handle_, &frames, mask)) != VIMO_RC_OK) return false;
  // The answer is the state of the last segment reported, which stays from an earlier block when
  // this one reports none.
  return detectorStatus_ > 0;
}

void v3dencFormatDetector::onDetectorSegment_(void* user,
                                              const vimo_codec_decoder_v3_format_detector_Segment_t* segment) {
  auto* self = static_cast<v3dencFormatDetector*>(user);
  if (self == nullptr || segment == nullptr) return;
  self->detectorStatus_ = static_cast<int32_t>(segment->state);
  self->detectorValue_ = static_cast<int32_t>(segment->length);
}

void v3dencFormatDetector::onDetectorFormat_(void* user,
                                             const vimo_codec_decoder_v3_format_detector_Metadata_t* metadata) {
  auto* self = static_cast<v3dencFormatDetector*>(user);
  if (self == nullptr || metadata == nullptr) return;
  self->detectedMask_ = metadata->original_layout;
  // The mask has one bit per channel, so the count of set bits picks the layout: 10 set bits give
  // layoutVimo9_1. A count without a case leaves the previous layout in place.
  self->detectedChannels_ = std::popcount(metadata->original_layout);
  self->detectedFormatFields_ = metadata->original_layout != 0;
  switch (self->detectedChannels_) {
    case 8:
      self->detectedLayout_ = layoutSurround7_1;
      break;
    case 10:
      self->detectedLayout_ = layoutVimo9_1;
      break;
    case 11:
      self->detectedLayout_ = layoutVimo10_1;
      break;
    case 12:
      // Two layouts have 12 channels, and bit 7 of the mask tells them apart.
      self->detectedLayout_ = (metadata->original_layout & (1U << 7)) != 0 ? layoutVimo11_1Ext : layoutVimo11_1;
      break;
    case 13:
      self->detectedLayout_ = layoutVimo13_0Ext;
      break;
    case 14:
      self->detectedLayout_ = layoutVimo13_1Ext;
      break;
    default:
      break;
  }
  // Gains are gathered in three groups, with a flag bit for each. Within a group the highest
  // channel number wins: -1.5 dB at channel 2 and -3 dB at channel 5 leave -3 in slot 0 and set
  // flag 1. Absent and 0 dB gains are skipped and clear nothing found earlier.
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    const auto& entry = metadata->primary_gains[c];
    if (entry.present == 0 || entry.gain.value_in_dB == 0.0F) continue;
    if (c < 9) {
      self->detectedGains_[0] = entry.gain.value_in_dB;
      self->detectedFlags_ |= 1;
    } else if (c == VIMO_CHANNEL_ID_TOP) {
      self->detectedGains_[2] = entry.gain.value_in_dB;
      self->detectedFlags_ |= 4;
    } else {
      self->detectedGains_[1] = entry.gain.value_in_dB;
      self->detectedFlags_ |= 2;
    }
  }
}
