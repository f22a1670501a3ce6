#include "comp/codec/api/unit_decoder_api.h"

#include <algorithm>
#include <new>

#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/layouts.h"
#include "comp/codec/unit_decoder.h"

namespace vimo::codec::v3::unit::decoder {
namespace {

// The published instance size; the object's own size where it needs more.
constexpr uint32_t kPublishedSize = 13680;
constexpr uint32_t kInstanceSize = std::max<uint32_t>(kPublishedSize, sizeof(Decoder));

Decoder* as_decoder(void* instance) { return static_cast<Decoder*>(instance); }

uint32_t instance_size(const void*) { return kInstanceSize; }

void* construct(void* memory, const void* statics) {
  if (memory == nullptr || statics == nullptr) return nullptr;
  const auto& p = *static_cast<const vimo_codec_decoder_v3_unit_decoder_Parameters_t*>(statics);
  Decoder* d = nullptr;
  if (vimo::guarded([&] {
        d = new (memory) Decoder(Parameters{p.carrier_layout, p.block_size, p.sample_rate});
        return VIMO_RC_OK;
      }) != VIMO_RC_OK) {
    return nullptr;
  }
  if (!d->constructed()) {
    d->~Decoder();
    return nullptr;
  }
  return d;
}

void destruct(void* instance) {
  if (instance != nullptr) as_decoder(instance)->~Decoder();
}

vimo_ReturnCode_t validate(const vimo_codec_decoder_v3_unit_decoder_Parameters_t* p) {
  if (p == nullptr) return VIMO_RC_NULLPTR;
  if (!is_supported_carrier_layout(p->carrier_layout)) return VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;
  if (!is_supported_block_size(p->block_size)) return VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE;
  if (!is_supported_sample_rate(p->sample_rate)) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t max_output_layout(uint32_t* out, uint32_t carrier) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  return max_output_layout_of_carrier(out, carrier) ? VIMO_RC_OK : VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;
}

vimo_ReturnCode_t decode(void* instance, const vimo_Frames_const_int32_t* carrier, vimo_Frames_void_t* output,
                         uint32_t* original_layout) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (carrier == nullptr || output == nullptr || original_layout == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return as_decoder(instance)->decode(carrier, output, original_layout); });
}

}  // namespace
}  // namespace vimo::codec::v3::unit::decoder

vimo_codec_decoder_v3_api_UnitDecoder_t* vimo_codec_decoder_v3_api_UnitDecoder_get(void) {
  using namespace vimo::codec::v3::unit::decoder;
  static vimo_codec_decoder_v3_api_UnitDecoder_t table = [] {
    vimo_codec_decoder_v3_api_UnitDecoder_t t{};
    t.header = vimo::api::make_header(
        vimo::codec::v3::kVersionMajor, vimo::codec::v3::kVersionMinor, vimo::codec::v3::kVersionPatch,
        VIMO_API_BETA_RELEASE, vimo::codec::v3::kDecoderLibrary, "UnitDecoder", &instance_size, &construct, &destruct);
    t.validate = &validate;
    t.max_output_layout = &max_output_layout;
    t.decode = &decode;
    return t;
  }();
  return &table;
}
