/*
 * Wraps the core encoder so that each blob leaves with a frame header in front of its payload. The
 * first encode call looks up the Zu encode in the metadata and creates the core; its outcome is
 * kept and decides later calls. Framing runs through two callbacks sharing one Framing: prepare
 * enlarges the requested buffer by the header size, ready moves the payload back and writes the
 * header. Prepare must therefore run before ready.
 */
#include "v3denc/encode/zu/encoder_object.h"

#include <cstring>
#include <span>

#include "comp/zu/encoder/core/composite_model.h"
#include "comp/zu/encoder/model/timing.h"
#include "comp/zu/encoder/model/waveform_coding/factory.h"
#include "core/io/log/context.h"
#include "core/std/debug_check.h"
#include "v3denc/core/zu/frame_writer.h"

namespace vimo::zu::encoder::v1 {

// Returns a reference to the stored function, so assigning to it changes the parts of encoders
// whose first encode call comes later; a core already created keeps its own.
std::function<CoreParts()>& core_parts_source() {
  // The planner composes the configuration from the metadata and every unit
  // gets the waveform coder of its kind; a kind without a coder fails its
  // first block with the model's code.
  static std::function<CoreParts()> source = [] {
    return planned_core_parts(&model::waveform_coding::make_waveform_coding);
  };
  return source;
}

vimo_ReturnCode_t enable_logging(const char* directory) {
  if (directory == nullptr) return VIMO_RC_NULLPTR;
  return log2::enable_file_logging(directory) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t decoder_latency(uint32_t block_size, uint32_t sample_rate, uint32_t& samples, uint32_t& blocks) {
  const auto latency = decoder::latency_for(block_size, sample_rate);
  // The outputs are 32 bits wide, so a larger latency is an error and is not cut down. Both
  // outputs stay unwritten on failure.
  if (!latency.has_value() || latency->samples > UINT32_MAX || latency->blocks > UINT32_MAX)
    return VIMO_FAIL(VIMO_RC_ERROR, "no decoder latency for the block size and sample rate");
  samples = static_cast<uint32_t>(latency->samples);
  blocks = static_cast<uint32_t>(latency->blocks);
  return VIMO_RC_OK;
}

uint64_t frame_header_bytes(uint64_t payload_bytes) {
  return v3denc::v1::zu::frame_header_size(1, static_cast<uint32_t>(payload_bytes));
}

CoreEncoder::Callback Encoder::decorate_on_buffer_prepare_(Framing& framing, BufferCallback prepare) const {
  framing.type = packet_type_;
  framing.prepare = prepare;
  // Captures `framing` by reference, and that object is local to one encode or flush call, so the
  // callback must not be kept beyond it.
  return [&framing](vimo_binary_Buffer_t& buffer, void* user_data) {
    // The payload size is remembered because buffer.size grows right after: a payload of 100 with
    // a header of h bytes asks the caller for 100 + h.
    framing.payload = buffer.size;
    buffer.size =
        framing.payload + v3denc::v1::zu::frame_header_size(framing.type, static_cast<uint32_t>(framing.payload));
    framing.prepare(&buffer, user_data);
  };
}

CoreEncoder::Callback Encoder::decorate_on_buffer_ready_(Framing& framing, BufferCallback ready) const {
  framing.type = packet_type_;
  framing.ready = ready;
  return [&framing](vimo_binary_Buffer_t& buffer, void* user_data) {
    const uint64_t header = v3denc::v1::zu::frame_header_size(framing.type, static_cast<uint32_t>(framing.payload));
    // The buffer must still have exactly the size set in prepare, otherwise payload and header
    // would not fill it.
    if (buffer.data != nullptr && framing.payload <= UINT32_MAX && buffer.size == framing.payload + header) {
      // The core wrote its payload at the start of the buffer. Source and target overlap, hence
      // memmove, and the move has to precede the header, which would overwrite the first payload
      // bytes.
      std::memmove(buffer.data + header, buffer.data, framing.payload);
      framing.success = v3denc::v1::zu::write_frame_header(std::span<uint8_t>(buffer.data, buffer.size), framing.type,
                                                           static_cast<uint32_t>(framing.payload)) == VIMO_RC_OK;
    } else {
      framing.success = false;
    }
    // Called even when framing failed, so the caller still gets its buffer back; the failure
    // reaches it through the return code.
    framing.ready(&buffer, user_data);
  };
}

vimo_ReturnCode_t Encoder::encode(const vimo_Frames_const_int32_t* input, const vimo_vpm_v1_Block_t& metadata,
                                  BufferCallback prepare, BufferCallback ready, void* user_data) {
  if (!initialized_) {
    // Set before the checks, so a failed first call is not retried: its code stays in result_ and
    // later encode calls return it.
    initialized_ = true;
    if (find_zu_encode(metadata.config, parameters_.encode_id) == nullptr) {
      result_ = VIMO_ZU_V1_ENCODER_RC_VIMO_PRODUCTION_METADATA_UNIT_BLOCK_ENCODER_NOT_SET;
    } else if (input == nullptr) {
      result_ = VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_NOT_SET;
    } else {
      core_.reset();
      core_.emplace(*input, metadata, parameters_.encode_id, core_parts_source()());
      result_ = core_->status();
    }
  }
  if (result_ != VIMO_RC_OK) return result_;
  if (!core_) return VIMO_FAIL(VIMO_RC_ERROR, "no core encoder");
  Framing framing;
  VIMO_RETURN_IF_ERROR(core_->encode(input, metadata, decorate_on_buffer_prepare_(framing, prepare),
                                     decorate_on_buffer_ready_(framing, ready), user_data));
  // The callbacks return nothing, so a framing failure is read from the shared Framing after the
  // core has finished.
  return framing.success ? VIMO_RC_OK : VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED;
}

vimo_ReturnCode_t Encoder::flush(BufferCallback prepare, BufferCallback ready, void* user_data) {
  // Flushing needs the core, which exists only after a first encode call got past the metadata and
  // input checks.
  if (!initialized_ || !core_) return VIMO_FAIL(VIMO_RC_ERROR, "flush before the encoder was initialized");
  Framing framing;
  VIMO_RETURN_IF_ERROR(core_->flush(decorate_on_buffer_prepare_(framing, prepare),
                                    decorate_on_buffer_ready_(framing, ready), user_data));
  return framing.success ? VIMO_RC_OK : VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED;
}

}  // namespace vimo::zu::encoder::v1
