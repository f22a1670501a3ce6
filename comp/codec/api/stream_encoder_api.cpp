// The "StreamEncoder" table of the encoder library.

#include <new>

#include "comp/codec/api/encoder_api.h"
#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/api/unit_encoder_api.h"
#include "comp/codec/stream_encoder.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::stream {
namespace {

static_assert(sizeof(StreamEncoder) <= kStreamEncoderInstanceSize,
              "the stream encoder outgrew its published instance size");
static_assert(alignof(StreamEncoder) <= 16, "caller memory is aligned for 16 bytes at most");

uint32_t instance_size(const void* parameters) { return parameters == nullptr ? 0 : kStreamEncoderInstanceSize; }

void* construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters == nullptr) return nullptr;
  StreamEncoder* e = nullptr;
  if (vimo::guarded([&] {
        e = new (memory) StreamEncoder(*static_cast<const StreamEncoderParameters*>(parameters));
        return VIMO_RC_OK;
      }) != VIMO_RC_OK) {
    return nullptr;
  }
  if (!e->ok()) {
    e->~StreamEncoder();
    return nullptr;
  }
  return e;
}

void destruct(void* instance) {
  if (instance != nullptr) static_cast<StreamEncoder*>(instance)->~StreamEncoder();
}

vimo_ReturnCode_t latency(uint32_t* out, uint32_t block_size, uint32_t unit_block_size, uint64_t start_position,
                          uint64_t unit_origin) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return smallest_latency(out, block_size, unit_block_size, start_position, unit_origin); });
}

vimo_ReturnCode_t validate(const void* parameters) {
  if (parameters == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no stream encoder parameters");
  return vimo::guarded([&] { return check_parameters(*static_cast<const StreamEncoderParameters*>(parameters)); });
}

vimo_ReturnCode_t carrier_layout(uint32_t* out, uint32_t original) {
  return vimo_codec_encoder_v3_api_UnitEncoder_get()->carrier_layout(out, original);
}

vimo_ReturnCode_t encode(void* instance, vimo_Frames_void_t* carrier, const vimo_Frames_const_int32_t* mix) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (carrier == nullptr || mix == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return static_cast<StreamEncoder*>(instance)->encode(carrier, mix); });
}

vimo_ReturnCode_t drain(void* instance) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] {
    static_cast<StreamEncoder*>(instance)->drain();
    return VIMO_RC_OK;
  });
}

}  // namespace
}  // namespace vimo::codec::v3::stream

vimo_codec_encoder_v3_api_StreamEncoder_t* vimo_codec_encoder_v3_api_StreamEncoder_get(void) {
  using namespace vimo::codec::v3::stream;
  static vimo_codec_encoder_v3_api_StreamEncoder_t table = [] {
    vimo_codec_encoder_v3_api_StreamEncoder_t t{};
    t.header =
        vimo::api::make_header(vimo::codec::v3::kVersionMajor, vimo::codec::v3::kVersionMinor,
                               vimo::codec::v3::kVersionPatch, VIMO_API_BETA_RELEASE, vimo::codec::v3::kEncoderLibrary,
                               "StreamEncoder", &instance_size, &construct, &destruct);
    t.latency = &latency;
    t.validate = &validate;
    t.carrier_layout = &carrier_layout;
    t.encode = &encode;
    t.drain = &drain;
    return t;
  }();
  return &table;
}
