#pragma once
// A stream decoder for tests: doubles every carrier channel into the same
// engine channel of the output, records each decode's length, and can refuse
// construction or fail a decode.

#include "service/sources/engines/vimo_decoder_wrapper.h"

#include <new>
#include <vector>

namespace fake_stream_decoder {

struct FakeDecoder {
  vimo_codec_decoder_v3_stream_decoder_Parameters_t parameters{};
  std::vector<uint32_t> calls;
};
inline FakeDecoder* last = nullptr;
inline bool refuse = false;
inline bool failDecode = false;

// Doubles every carrier channel into the same engine channel of the output.
inline const vimoDecoderWrapper::Table* fakeTable() {
  static vimoDecoderWrapper::Table t = [] {
    vimoDecoderWrapper::Table t{};
    t.header = vimo::api::make_header(
        3, 3, 6, VIMO_API_BETA_RELEASE, "vimo_codec_decoder", "StreamDecoder",
        [](const void*) -> uint32_t { return sizeof(FakeDecoder); },
        [](void* memory, const void* p) -> void* {
          if (refuse) return nullptr;
          last = new (memory) FakeDecoder;
          last->parameters = *static_cast<const vimo_codec_decoder_v3_stream_decoder_Parameters_t*>(p);
          return last;
        },
        [](void* i) { static_cast<FakeDecoder*>(i)->~FakeDecoder(); });
    t.latency = [](void*, uint32_t* out) {
      *out = 1600;
      return VIMO_RC_OK;
    };
    t.decode = [](void* i, const vimo_Frames_const_int32_t* in, uint32_t, vimo_Frames_void_t* out, uint32_t* mask) {
      auto* d = static_cast<FakeDecoder*>(i);
      if (failDecode) return VIMO_RC_ERROR;
      if (in->frame_size != d->parameters.block_size) return VIMO_RC_ERROR;  // as the engine refuses
      d->calls.push_back(in->frame_size);
      for (uint32_t e = 0; e < VIMO_CHANNEL_ID_COUNT; ++e) {
        if (in->channels[e] == nullptr || out->channels[e] == nullptr) continue;
        auto* o = static_cast<int32_t*>(out->channels[e]);
        for (uint32_t k = 0; k < in->frame_size; ++k) o[k] = 2 * in->channels[e][k];
      }
      *mask = d->parameters.max_output_layout;
      return VIMO_RC_OK;
    };
    return t;
  }();
  return &t;
}

}  // namespace fake_stream_decoder
