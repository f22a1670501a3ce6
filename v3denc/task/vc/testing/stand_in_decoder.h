#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "comp/api/registry.h"
#include "comp/codec/api/stream_decoder_api.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

// A stand-in stream decoder, published through the registry of the test
// program that includes this header (the only descriptor in it): one test
// file per program includes it, since it defines the program's
// `linked_getters`. Its behaviour is set per test through `fake()`, which
// every test that reads it resets first.
namespace v3denc_task_vc_testing_stand_in_decoder {

using UnitInfo = vimo_codec_decoder_v3_stream_decoder_UnitInfo_t;
using Parameters = vimo_codec_decoder_v3_stream_decoder_Parameters_t;

struct FakeDecoder {
  vimo_ReturnCode_t validate_rc = VIMO_RC_OK;
  uint32_t latency = 512;
  uint32_t reported_layout = 0;  // 0: report the constructed max output layout
  std::vector<UnitInfo> units;   // reported during every decode call
  // Seen by the fake:
  int constructed = 0;
  int decodes = 0;
  Parameters parameters{};
  vimo_Frames_const_int32_t input{};
  uint32_t input_layout = 0;
};

FakeDecoder& fake() {
  static FakeDecoder f;
  return f;
}

struct FakeInstance {
  Parameters parameters;
  vimo_codec_decoder_v3_stream_decoder_UnitCallback_t on_unit;
  void* user;
};

uint32_t fake_size(const void* p) { return p != nullptr ? sizeof(FakeInstance) : 0; }
void* fake_construct(void* memory, const void* p) {
  if (memory == nullptr || p == nullptr) return nullptr;
  ++fake().constructed;
  fake().parameters = *static_cast<const Parameters*>(p);
  return new (memory) FakeInstance{fake().parameters, nullptr, nullptr};
}
void fake_destruct(void*) {}
vimo_ReturnCode_t fake_validate(const Parameters* p) { return p == nullptr ? VIMO_RC_NULLPTR : fake().validate_rc; }
vimo_ReturnCode_t fake_set_unit_callback(void* instance, vimo_codec_decoder_v3_stream_decoder_UnitCallback_t f,
                                         void* user) {
  auto* d = static_cast<FakeInstance*>(instance);
  d->on_unit = f;
  d->user = user;
  return VIMO_RC_OK;
}
vimo_ReturnCode_t fake_latency(void*, uint32_t* out) {
  *out = fake().latency;
  return VIMO_RC_OK;
}
// Writes 100 + channel id into every output channel and reports the units.
vimo_ReturnCode_t fake_decode(void* instance, const vimo_Frames_const_int32_t* input, uint32_t input_layout,
                              vimo_Frames_void_t* output, uint32_t* output_layout) {
  auto* d = static_cast<FakeInstance*>(instance);
  FakeDecoder& f = fake();
  ++f.decodes;
  f.input = *input;
  f.input_layout = input_layout;
  for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id) {
    if (output->channels[id] == nullptr) continue;
    auto* samples = static_cast<int32_t*>(output->channels[id]);
    for (uint32_t i = 0; i < output->frame_size; ++i) samples[i] = static_cast<int32_t>(100 + id);
  }
  for (const UnitInfo& u : f.units) d->on_unit(d->user, &u);
  *output_layout = f.reported_layout != 0 ? f.reported_layout : d->parameters.max_output_layout;
  return VIMO_RC_OK;
}

vimo_codec_decoder_v3_api_StreamDecoder_t* fake_get() {
  static vimo_codec_decoder_v3_api_StreamDecoder_t table = [] {
    vimo_codec_decoder_v3_api_StreamDecoder_t t{};
    t.header = vimo::api::make_header(3, 3, 6, VIMO_API_BETA_RELEASE, "vimo_codec_decoder", "StreamDecoder", &fake_size,
                                      &fake_construct, &fake_destruct);
    t.validate = &fake_validate;
    t.set_unit_callback = &fake_set_unit_callback;
    t.latency = &fake_latency;
    t.decode = &fake_decode;
    return t;
  }();
  return &table;
}

}  // namespace v3denc_task_vc_testing_stand_in_decoder

std::span<const vimo::api::Getter> vimo::api::linked_getters() {
  static const Getter getters[] = {&header_of<&v3denc_task_vc_testing_stand_in_decoder::fake_get>};
  return getters;
}
