#pragma once
// Restores the original channels from a continuous stream of carrier PCM,
// one fixed-size block per call, without knowing where units begin. The
// output is the input delayed by block x (n + 1) samples (n blocks cover the
// longest unit): where a unit was found, received whole and verified in
// every data channel, its original channels are written; everywhere else the
// delayed carrier passes through unchanged. Units are parsed piece by piece
// as their samples arrive; their residuals are decoded as they are output. Lives in caller memory; nothing
// is allocated after construction.

#include <cstdint>

#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/group_restore.h"
#include "comp/codec/sync_detector.h"
#include "comp/codec/unit_format.h"
#include "core/std/arena.h"

namespace vimo::codec::v3::stream::decoder {

using Parameters = vimo_codec_decoder_v3_stream_decoder_Parameters_t;
using UnitInfo = vimo_codec_decoder_v3_stream_decoder_UnitInfo_t;

struct Settings {
  uint64_t block = 0;
  uint64_t sub_blocks = 0;
  uint32_t ring_slots = 0;
  uint32_t parse_delay = 1;
  uint32_t output_delay = 0;
  uint32_t n = 0;
  uint32_t sample_rate = 0;
  uint32_t max_input_layout = 0;
  uint32_t max_output_layout = 0;
  uint32_t input_channels = 0;
  uint32_t output_channels = 0;
  uint32_t decode_backs = 0;
  uint32_t pass_through = 0;
};

vimo_ReturnCode_t derive_parameters(const Parameters& parameters, Settings* out);

// (context, new state): detection 0/1, decoding an original layout or 0.
using StateListener = void (*)(void* context, uint32_t state);

class Decoder {
 public:
  // Bytes of the arena behind the object for these parameters; 0 when they
  // do not derive.
  static uint64_t arena_size(const Parameters& parameters);

  Decoder() = default;
  ~Decoder();
  // Builds the decoder over `arena`; false when the parameters do not derive
  // or the arena is too small.
  bool init(memory::Arena& arena, const Parameters& parameters);

  void set_state_listener_0(StateListener function, void* context);
  void set_state_listener_1(StateListener function, void* context);
  void set_user_callback(vimo_codec_decoder_v3_stream_decoder_UnitCallback_t function, void* context);
  uint64_t latency() const { return latency_; }

  vimo_ReturnCode_t decode(const vimo_Frames_const_int32_t& input, uint32_t input_layout, vimo_Frames_void_t& output,
                           uint32_t* output_layout);

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

 private:
  struct Detected;
  struct Parsed;
  template <typename T>
  struct Queue;
  struct Storage;

  template <typename Carver>
  static bool carve(Carver& carver, const Settings& s, Storage** out);

  static void on_sync_event(void* self, int32_t kind, int32_t offset, uint32_t length);
  void sync_event(int32_t kind, int32_t offset, uint32_t length);
  void sync_stage(const vimo_Frames_const_int32_t& input, uint32_t layout);
  void parse_stage();
  void output_stage(vimo_Frames_void_t& output, uint32_t* output_layout);
  bool begin_unit(const Detected& unit, Parsed& out);
  bool step_unit(const Detected& unit, Parsed& out, int64_t from, int64_t to);
  bool finish_unit(Parsed& out) const;
  const int32_t* ring_at(int64_t position, uint32_t channel) const;
  uint32_t ring_layout_at(int64_t position) const;
  void set_detection(uint32_t state);
  void set_decoding(uint32_t state);

  Settings settings_;
  Storage* storage_ = nullptr;
  int64_t input_position_ = 0;
  uint32_t current_slot_ = 0;
  // Sync stage.
  format::ChannelState sync_;
  StateListener detection_listener_ = nullptr;
  void* detection_context_ = nullptr;
  uint32_t input_layout_ = 0xFFFFFFFFu;
  uint32_t in_unit_ = 0;
  int64_t sync_position_ = 0;
  int64_t last_unit_end_ = 0;
  // Parse stage.
  int64_t parse_position_ = 0;
  StateListener decoding_listener_ = nullptr;
  void* decoding_context_ = nullptr;
  uint32_t decoding_state_ = 0;
  // The unit being parsed (the head of the detected queue); its parsers live
  // in the arena.
  bool parsing_ = false;
  bool parse_ok_ = false;
  int64_t parsing_start_ = 0;
  // Output stage.
  GroupRestorer restorers_[9];
  vimo_codec_decoder_v3_stream_decoder_UnitCallback_t unit_callback_ = nullptr;
  void* unit_context_ = nullptr;
  int64_t output_position_ = 0;
  UnitInfo info_{};
  uint64_t latency_ = 0;
};

}  // namespace vimo::codec::v3::stream::decoder
