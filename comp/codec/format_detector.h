#pragma once
// Watches a PCM stream for units and reports consecutive segments of it as
// codec or not codec, with a confirmation hysteresis; optionally verifies
// every unit's CRCs and reads the original layout, channel roles and downmix
// gains out of confirmed units. Lives in caller memory: `instance_size`
// bytes, nothing allocated after construction.

#include <cstdint>

#include "comp/codec/api/format_detector_api.h"
#include "comp/codec/sync_detector.h"
#include "comp/codec/unit_format.h"

namespace vimo::codec::v3::format {

using Parameters = vimo_codec_decoder_v3_format_detector_Parameters_t;
using Segment = vimo_codec_decoder_v3_format_detector_Segment_t;
using UnitEvent = vimo_codec_decoder_v3_format_detector_UnitEvent_t;
using Metadata = vimo_codec_decoder_v3_format_detector_Metadata_t;

class Detector {
 public:
  // Bytes for the detector with these parameters: the published size, or
  // the real one where the object needs more.
  static uint64_t instance_size(const Parameters& parameters);
  // Builds the detector in `memory` (8-aligned, `bytes` long); null when the
  // memory does not suffice.
  static Detector* create(void* memory, uint64_t bytes, const Parameters& parameters);
  ~Detector();

  vimo_ReturnCode_t process(const vimo_Frames_const_int32_t& frames, uint32_t layout);

  void set_segment_callback(void* user, vimo_codec_decoder_v3_format_detector_SegmentCallback_t function);
  void set_unit_event_callback(void* user, vimo_codec_decoder_v3_format_detector_UnitEventCallback_t function);
  void set_metadata_callback(void* user, vimo_codec_decoder_v3_format_detector_MetadataCallback_t function);
  uint64_t position() const { return position_; }

  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

 private:
  struct CrcState;
  struct Analyser;

  explicit Detector(const Parameters& parameters);
  static void on_event(void* self, int32_t kind, int32_t offset, uint32_t length);
  void handle_event(int32_t kind, int32_t offset, uint32_t length);
  void report(uint64_t end, uint32_t observed);
  vimo_ReturnCode_t analyse_block(uint32_t layout);
  vimo_ReturnCode_t analyse_segment();

  Parameters parameters_;
  void* segment_user_ = nullptr;
  vimo_codec_decoder_v3_format_detector_SegmentCallback_t segment_callback_ = nullptr;
  void* event_user_ = nullptr;
  vimo_codec_decoder_v3_format_detector_UnitEventCallback_t event_callback_ = nullptr;
  uint32_t confirmation_max_;
  uint32_t report_interval_;
  uint64_t position_;
  Segment pending_;
  ChannelState sync_;
  bool in_unit_ = false;
  // The block being processed: the listed channels' samples (silence for
  // an absent buffer), null elsewhere.
  const int32_t* const* block_channels_ = nullptr;
  uint32_t layout_ = 0;
  uint32_t* channels_ = nullptr;  // max_channel_count ids, increasing
  uint32_t channel_count_ = 0;
  int32_t crc_start_offset_ = 0;
  CrcState* crc_ = nullptr;       // with check_crc
  Analyser* analyser_ = nullptr;  // with analyse_metadata
};

}  // namespace vimo::codec::v3::format
