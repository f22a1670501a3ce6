#include "comp/codec/api/unit_encoder_api.h"

#include <new>

#include "comp/codec/api/encoder_api.h"
#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/layouts.h"
#include "comp/codec/unit_encoder.h"

namespace vimo::codec::v3::unit::encoder {
namespace {

// The published size must hold the object: construction never writes past
// the caller's memory.
static_assert(sizeof(Encoder) <= kUnitEncoderInstanceSize, "the unit encoder outgrew its published instance size");
static_assert(alignof(Encoder) <= 16, "caller memory is aligned for 16 bytes at most");

Encoder* as_encoder(void* instance) { return static_cast<Encoder*>(instance); }

uint32_t instance_size(const void*) { return kUnitEncoderInstanceSize; }

void* construct(void* memory, const void* statics) {
  if (memory == nullptr || statics == nullptr) return nullptr;
  Parameters p;
  p.statics = *static_cast<const vimo_codec_encoder_v3_unit_encoder_Parameters_t*>(statics);
  p.use_seed = false;
  Encoder* e = nullptr;
  if (vimo::guarded([&] {
        e = new (memory) Encoder(p);
        return VIMO_RC_OK;
      }) != VIMO_RC_OK) {
    return nullptr;
  }
  if (!e->ok()) {
    e->~Encoder();
    return nullptr;
  }
  return e;
}

void destruct(void* instance) {
  if (instance != nullptr) as_encoder(instance)->~Encoder();
}

vimo_ReturnCode_t carrier_layout(uint32_t* out, uint32_t original) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  return carrier_layout_of(out, original) ? VIMO_RC_OK : VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;
}

vimo_ReturnCode_t set_metadata(void* instance, const vimo_codec_v3_Metadata_t* metadata) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (metadata == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return as_encoder(instance)->set_metadata(*metadata); });
}

vimo_ReturnCode_t encode(void* instance, vimo_Frames_void_t* carrier, const vimo_Frames_const_int32_t* mix) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (carrier == nullptr || mix == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return as_encoder(instance)->encode(carrier, mix); });
}

vimo_ReturnCode_t encode_with_manager(void* instance, void* unit_block, vimo_Frames_void_t* carrier,
                                      const vimo_Frames_const_int32_t* mix, void* manager) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (unit_block == nullptr || carrier == nullptr || mix == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] {
    return as_encoder(instance)->encode_with_manager(static_cast<vimo_codec_v3_MetadataUnitBlock_t*>(unit_block),
                                                     carrier, mix, static_cast<vimo_memory_Manager_*>(manager), true);
  });
}

}  // namespace
}  // namespace vimo::codec::v3::unit::encoder

vimo_codec_encoder_v3_api_UnitEncoder_t* vimo_codec_encoder_v3_api_UnitEncoder_get(void) {
  using namespace vimo::codec::v3::unit::encoder;
  static vimo_codec_encoder_v3_api_UnitEncoder_t table = [] {
    vimo_codec_encoder_v3_api_UnitEncoder_t t{};
    t.header = vimo::api::make_header(
        vimo::codec::v3::kVersionMajor, vimo::codec::v3::kVersionMinor, vimo::codec::v3::kVersionPatch,
        VIMO_API_BETA_RELEASE, vimo::codec::v3::kEncoderLibrary, "UnitEncoder", &instance_size, &construct, &destruct);
    t.validate = &vimo::codec::v3::validate_unit_encoder_parameters;
    t.carrier_layout = &carrier_layout;
    t.set_metadata = &set_metadata;
    t.encode = &encode;
    t.encode_with_manager = &encode_with_manager;
    return t;
  }();
  return &table;
}
