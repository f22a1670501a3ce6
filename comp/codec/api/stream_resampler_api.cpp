// The "StreamResampler" table of the encoder library: the instance is one
// pointer to a resampler on the heap.

#include <memory>
#include <new>

#include "comp/codec/api/encoder_api.h"
#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/stream_resampler.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::stream::resampler {
namespace {

using Holder = std::unique_ptr<Interface>;
static_assert(sizeof(Holder) <= kStreamResamplerInstanceSize, "the instance holds one pointer");

Holder* as_holder(void* instance) { return static_cast<Holder*>(instance); }

uint32_t instance_size(const void* parameters) { return parameters == nullptr ? 0 : kStreamResamplerInstanceSize; }

void* construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters == nullptr) return nullptr;
  Holder* holder = new (memory) Holder();
  const vimo_ReturnCode_t rc =
      vimo::guarded([&] { return create(*holder, *static_cast<const Parameters*>(parameters)); });
  if (rc != VIMO_RC_OK) {
    holder->~Holder();
    return nullptr;
  }
  return holder;
}

void destruct(void* instance) {
  if (instance != nullptr) as_holder(instance)->~Holder();
}

vimo_ReturnCode_t validate(const Parameters* parameters) {
  if (parameters == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no resampler parameters");
  return vimo::guarded([&] { return check_parameters(*parameters); });
}

const Interface* object(void* instance) { return instance == nullptr ? nullptr : as_holder(instance)->get(); }

vimo_ReturnCode_t latency(void* instance, uint32_t* out) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  const Interface* r = object(instance);
  *out = r == nullptr ? 0 : r->latency();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t is_transcoding(void* instance, uint32_t* out) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  const Interface* r = object(instance);
  *out = r != nullptr && r->is_transcoding() ? 1 : 0;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t original_layout(void* instance, uint32_t* out) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  const Interface* r = object(instance);
  *out = r == nullptr ? 0 : r->original_layout();
  return VIMO_RC_OK;
}

View view_of(uint32_t count, uint32_t rate, const void* const* channels) {
  View v{count, rate, {}};
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c)
    v.channels[c] = static_cast<int32_t*>(const_cast<void*>(channels[c]));
  return v;
}

vimo_ReturnCode_t process(void* instance, const vimo_Frames_const_int32_t* input, vimo_Frames_void_t* output) {
  if (input == nullptr || output == nullptr) return VIMO_RC_NULLPTR;
  if (instance == nullptr || as_holder(instance)->get() == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "the resampler instance holds no resampler");
  const View in = view_of(input->frame_size, input->sample_rate, reinterpret_cast<const void* const*>(input->channels));
  View out = view_of(output->frame_size, output->sample_rate, output->channels);
  return vimo::guarded([&] { return as_holder(instance)->get()->process(in, out); });
}

}  // namespace
}  // namespace vimo::codec::v3::stream::resampler

vimo_codec_encoder_v3_api_StreamResampler_t* vimo_codec_encoder_v3_api_StreamResampler_get(void) {
  using namespace vimo::codec::v3::stream::resampler;
  static vimo_codec_encoder_v3_api_StreamResampler_t table = [] {
    vimo_codec_encoder_v3_api_StreamResampler_t t{};
    t.header =
        vimo::api::make_header(vimo::codec::v3::kVersionMajor, vimo::codec::v3::kVersionMinor,
                               vimo::codec::v3::kVersionPatch, VIMO_API_BETA_RELEASE, vimo::codec::v3::kEncoderLibrary,
                               "StreamResampler", &instance_size, &construct, &destruct);
    t.validate = &validate;
    t.latency = &latency;
    t.is_transcoding = &is_transcoding;
    t.original_layout = &original_layout;
    t.process = &process;
    return t;
  }();
  return &table;
}
