#pragma once
// The Zu encoder object behind the "Encoder" table of "vimo_zu_encoder": it
// creates the core encoder on the first block and hands every access unit to
// its caller as one framed blob (header, then the masked payload).

#include <cstdint>
#include <functional>
#include <optional>

#include "comp/vpm/encode.h"
#include "comp/zu/encoder/core/core_encoder.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::zu::encoder::v1 {

// The caller's buffer callbacks: prepare receives the size needed and sets
// the data pointer; ready receives the finished frame.
using BufferCallback = void (*)(vimo_binary_Buffer_t* buffer, void* user_data);

struct StaticParameters {
  uint32_t encode_id = 0;
  uint32_t reserved[3] = {};
};

// Where new encoders get their planner and model; hosts and tests may
// replace it before the first block.
std::function<CoreParts()>& core_parts_source();

// Sets up process-wide file logging into "logging.naft" in the directory: 0,
// or 1 when the directory or file cannot be made or the installation is
// refused (encoding goes on either way).
vimo_ReturnCode_t enable_logging(const char* directory);

// The decoder latency for a block size and rate: 0 with both figures, 1 when
// the rule gives none (the outputs are left alone).
vimo_ReturnCode_t decoder_latency(uint32_t block_size, uint32_t sample_rate, uint32_t& samples, uint32_t& blocks);

// The header bytes of a frame of packet type 1 with a payload of p bytes.
uint64_t frame_header_bytes(uint64_t payload_bytes);

class Encoder {
 public:
  explicit Encoder(const StaticParameters& parameters) : parameters_(parameters) {}

  vimo_ReturnCode_t encode(const vimo_Frames_const_int32_t* input, const vimo_vpm_v1_Block_t& metadata,
                           BufferCallback prepare, BufferCallback ready, void* user_data);
  vimo_ReturnCode_t flush(BufferCallback prepare, BufferCallback ready, void* user_data);

  CoreEncoder* core() { return core_ ? &*core_ : nullptr; }

 private:
  // The two wrappers of one encode or flush call; they share the payload
  // size and the success flag. The wrapped callbacks and the packet type
  // are kept here too, so that each wrapper holds one reference and fits
  // the callback's own storage (no heap allocation per call).
  struct Framing {
    uint64_t payload = 0;
    bool success = true;
    uint32_t type = 1;
    BufferCallback prepare = nullptr;
    BufferCallback ready = nullptr;
  };
  CoreEncoder::Callback decorate_on_buffer_prepare_(Framing& framing, BufferCallback prepare) const;
  CoreEncoder::Callback decorate_on_buffer_ready_(Framing& framing, BufferCallback ready) const;

  StaticParameters parameters_;
  std::optional<CoreEncoder> core_;
  uint32_t packet_type_ = 1;
  vimo_ReturnCode_t result_ = VIMO_RC_OK;
  bool initialized_ = false;
};

}  // namespace vimo::zu::encoder::v1
