#pragma once
// Turning the bytes of a Zu stream into decoded units. The stream parser owns
// a frame parser and gives it payload buffers (each with the bit reader's zero
// tail), reads every complete packet with the reader of its kind, collects a
// unit's configurations and audio packets, decides when the unit is complete
// and hands it, or an error code, to its owner through a callback.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/decoder/frame_parser.h"
#include "comp/zu/decoder/packet_reader.h"
#include "comp/zu/decoder/pdu/framework.h"
#include "comp/zu/decoder/sequence_tracker.h"
#include "comp/zu/decoder/stream_info.h"
#include "comp/zu/decoder/sync_packet.h"
#include "core/std/dynamic_vector.h"
#include "core/std/inplace_function.h"
#include "core/std/memory_pool.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

// One configuration of a unit with the audio packets that followed it; the
// manager keeps the packet bytes the unit positions point into.
struct UnitConfig {
  ConfigEntry entry;
  vimo::vector::Dynamic<AudioRecord> audio;
  memory::Manager bytes;
};

struct DecodedUnit {
  memory::Manager manager;
  StreamInfo info;
  vimo::vector::Dynamic<UnitConfig> configs;
  bool has_selection = false;
  UserSelection selection;  // the listener's selection, when has_selection
  // 0 broken, 1 continuous, 2 unknown (see ContinuityTracker).
  uint32_t continuity_status = 2;
};

struct ParsedUnit {
  Version version;
  bool has_version = false;
  std::optional<DecodedUnit> unit;
  vimo_ReturnCode_t error = VIMO_RC_OK;
};

// Whether consecutive units continue the stream-switch sequence of their
// configurations.
class ContinuityTracker {
 public:
  uint32_t check(const DecodedUnit& unit);

 private:
  SequenceTracker sequence_;
  bool active_ = false;
  uint32_t grace_ = 0;
  std::optional<StreamInfo> previous_;
};

// How a caller describes a track it supplies beside the stream.
struct PcmTrackDescription {
  uint32_t sample_type = 0;  // 0 float, 1 32-bit integer
  uint32_t sample_rate = 0;
  uint32_t channel_count = 0;
  uint32_t bit_depth = 0;
  uint32_t lossless = 0;
  uint64_t auxiliary = 0;
  uint64_t stride = 0;  // bytes from channel to channel; 0: 4 * block_length
  uint32_t block_length = 0;
};

struct ExternalTrackDescription {
  static constexpr uint32_t kCodecKind = 1;
  static constexpr uint32_t kReference = 0;
  static constexpr uint32_t kPcm = 1;

  uint32_t track_id = 0;
  uint32_t codec_kind = kCodecKind;
  uint32_t track_kind = kPcm;
  const PcmTrackDescription* pcm = nullptr;             // kPcm
  const std::vector<pdu::Element>* embedded = nullptr;  // kReference: the embedded stream's elements
};

class StreamParser {
 public:
  // The asset of a supplied track: PCM channels point into `data` at the
  // description's stride; a reference to an embedded Zu stream keeps its
  // elements and takes `data` as its unit payload (with the zero tail). 1 for
  // a missing description or data or another codec kind; 121 for a sample
  // type other than 0 or 1; 125 when the data is too small for the channels;
  // 120 for an unknown track kind.
  static vimo_ReturnCode_t external_track(TrackAsset& out, const ExternalTrackDescription& description,
                                          const bitstream::Span* data);

  using ResultCallback = InplaceFunction<void(ParsedUnit&&)>;

  StreamParser() = default;
  StreamParser(const StreamParser&) = delete;
  StreamParser& operator=(const StreamParser&) = delete;

  // single_unit: every fed buffer is one whole access unit.
  vimo_ReturnCode_t initialize(uint32_t supported_profile, ResultCallback on_result, bool single_unit);

  // 0 when the input was consumed; 1 when the frame parser stopped with
  // input left or, in single-unit mode, a packet was cut off at the end; a
  // delivery error otherwise. Results reach the owner inside.
  vimo_ReturnCode_t feed(const uint8_t* data, uint64_t size);

 private:
  struct HeldPayload {
    memory::Manager manager;
    uint32_t kind = 0;
    bitstream::Span span;
    bool held = false;
  };

  ByteSpan allocate_payload(uint32_t kind, uint64_t size);
  void on_packet();
  void on_report(uint32_t code);
  vimo_ReturnCode_t on_config(HeldPayload payload);
  vimo_ReturnCode_t on_audio(HeldPayload payload);
  vimo_ReturnCode_t on_sync(HeldPayload payload);
  vimo_ReturnCode_t deliver_unit();
  void report_error(vimo_ReturnCode_t code);
  void release_held() { held_ = HeldPayload{}; }
  void clear_pending();
  ParsedUnit take_result();

  ResultCallback on_result_;
  FrameParser frame_parser_;
  bool ready_ = true;
  bool single_unit_ = false;
  HeldPayload held_;
  memory::manager::pool::Pool pool_;
  Version version_;
  bool has_version_ = false;
  std::optional<DecodedUnit> pending_;
  uint64_t audio_count_ = 0;
  bool complete_ = false;
  StreamInfo previous_info_;
  bool previous_known_ = false;
  uint64_t previous_count_ = 0;
  ConfigParser config_parser_;
  SyncPacket sync_packet_;
  ContinuityTracker continuity_;
};

}  // namespace vimo::zu::decoder
