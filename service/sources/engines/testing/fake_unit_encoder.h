#pragma once

// A stand-in for the earlier codec's unit encoder table, shared by the tests
// of its adapter and of the sessions that drive it.

#include "service/sources/engines/vimo_codec_wrapper.h"
#include "service/tables/engine_channel_maps.h"

#include <cstdint>
#include <vector>

namespace unit_encoder_test {

// The fake unit encoder: answers a carrier mask the test chooses, keeps the
// last metadata and input, and writes each input channel's samples into the
// carrier channel of the same engine index.
struct unit_log {
  uint32_t carrier = 0;
  vimo_ReturnCode_t carrierResult = VIMO_RC_OK;
  bool refuse = false;
  vimo_codec_encoder_v3_unit_encoder_Parameters_t parameters{};
  vimo_codec_v3_Metadata_t metadata{};
  std::vector<int32_t> firstInputs;  // by engine channel, first sample
  int encodes = 0;
};
inline unit_log unit;

inline const vimoCodecWrapper::Table* unitTable() {
  static vimoCodecWrapper::Table t = [] {
    vimoCodecWrapper::Table t{};
    t.header = vimo::api::make_header(
        3, 3, 6, VIMO_API_BETA_RELEASE, "vimo_codec_encoder", "UnitEncoder", [](const void*) -> uint32_t { return 16; },
        [](void* memory, const void* p) -> void* {
          unit.parameters = *static_cast<const vimo_codec_encoder_v3_unit_encoder_Parameters_t*>(p);
          return unit.refuse ? nullptr : memory;
        },
        [](void*) {});
    t.carrier_layout = [](uint32_t* out, uint32_t) {
      *out = unit.carrier;
      return unit.carrierResult;
    };
    t.set_metadata = [](void*, const vimo_codec_v3_Metadata_t* m) {
      unit.metadata = *m;
      return VIMO_RC_OK;
    };
    t.encode = [](void*, vimo_Frames_void_t* out, const vimo_Frames_const_int32_t* in) {
      ++unit.encodes;
      unit.firstInputs.assign(31, 0);
      for (int e = 0; e < 31; ++e) {
        if (in->channels[e] != nullptr) unit.firstInputs[e] = in->channels[e][0];
        if (out->channels[e] == nullptr) continue;
        auto* o = static_cast<int32_t*>(out->channels[e]);
        for (uint32_t k = 0; k < out->frame_size; ++k) o[k] = in->channels[e] != nullptr ? in->channels[e][k] : 0;
      }
      return VIMO_RC_OK;
    };
    return t;
  }();
  return &t;
}

inline int32_t engineOf(int32_t channelId) { return *engineChannelOf(codecChannelIdToEngineChannel, channelId); }

}  // namespace unit_encoder_test
