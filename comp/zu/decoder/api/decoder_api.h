#pragma once
// The two published function tables of library "vimo_zu_decoder" 1.0.0
// beta 13: "Decoder" (access units in, rendered frames out) and
// "UserBlockParser" (the user-level description of a stream out of one
// encoded buffer).

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/base/zu/user_types.h"
#include "comp/zu/decoder/core/asset_list.h"
#include "comp/zu/decoder/render/unit_renderer.h"
#include "comp/zu/decoder/static_parameters.h"
#include "core/std/memory_handle.h"
#include "core/std/types.h"

extern "C" {

typedef vimo::zu::decoder::StaticParameters vimo_zu_decoder_v1_parameter_Static_t;
typedef vimo::zu::decoder::BinauralSetting vimo_zu_decoder_v1_BinauralArguments_t;
typedef vimo::zu::decoder::v1::ChannelHeadroom vimo_zu_decoder_v1_ChannelHeadroom_t;
typedef vimo_zu_user_Block_t vimo_zu_decoder_v1_UserBlock_t;

struct vimo_zu_decoder_v1_SwitchGroupChoice_t {
  uint32_t switch_group_idx;
  uint32_t element_idx;
};

struct vimo_zu_decoder_v1_BedSetting_t {
  uint32_t bed_idx;
  uint32_t has_gain;
  uint32_t is_mute;
  float gain_db;
};

struct vimo_zu_decoder_v1_ObjectGroupSetting_t {
  uint32_t object_group_idx;
  uint32_t has_gain;
  uint32_t is_mute;
  float gain_db;
  uint32_t has_position;
  float x, y, z;
};

// The listener's choices; the decoder copies what it is given.
struct vimo_zu_decoder_v1_UserSelection_t {
  uint32_t has_program;
  uint32_t program_idx;
  uint64_t switch_group_count;
  const vimo_zu_decoder_v1_SwitchGroupChoice_t* switch_groups;
  uint64_t bed_count;
  const vimo_zu_decoder_v1_BedSetting_t* beds;
  uint64_t object_group_count;
  const vimo_zu_decoder_v1_ObjectGroupSetting_t* object_groups;
};

struct vimo_zu_decoder_v1_api_Decoder_t {
  vimo_api_Descriptor_t header;
  // Version 1 and the profile the decoder supports; 1 when it supports none.
  vimo_ReturnCode_t (*get_codec)(vimo_zu_user_CodecId_t* out);
  vimo_ReturnCode_t (*validate)(const vimo_zu_decoder_v1_parameter_Static_t* parameters);
  vimo_ReturnCode_t (*set_binaural_arguments)(void* instance, const vimo_zu_decoder_v1_BinauralArguments_t* arguments);
  vimo_ReturnCode_t (*get_binaural_arguments)(void* instance, vimo_zu_decoder_v1_BinauralArguments_t* out);
  vimo_ReturnCode_t (*set_buffer)(void* instance, vimo_binary_Buffer_const_t buffer, uint32_t* word,
                                  vimo_zu_decoder_v1_UserBlock_t* block);
  // The decoder's delay in output frames; 0 before the first unit.
  vimo_ReturnCode_t (*get_latency)(void* instance, uint32_t* out);
  vimo_ReturnCode_t (*get_channel_headroom)(void* instance, int32_t channel, vimo_zu_decoder_v1_ChannelHeadroom_t* out);
  vimo_ReturnCode_t (*set_channel_headroom)(void* instance, int32_t channel, float headroom_db);
  vimo_ReturnCode_t (*set_user_selection)(void* instance, const vimo_zu_decoder_v1_UserSelection_t* selection);
  vimo_ReturnCode_t (*decode)(void* instance, const vimo_zu_decoder_v1_ExternalTrackList_t* tracks);
  vimo_ReturnCode_t (*flush)(void* instance, const vimo_zu_decoder_v1_ExternalTrackList_t* tracks);
  vimo_ReturnCode_t (*render)(void* instance, vimo_Frames_void_t* frames);
  // Rendered frames not yet read.
  vimo_ReturnCode_t (*get_frames_available)(void* instance, int32_t* out);
};

struct vimo_zu_decoder_v1_api_UserBlockParser_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*parse)(void* instance, vimo_zu_decoder_v1_UserBlock_t* block,
                             const vimo_binary_Buffer_const_t* buffer, const vimo_memory_Manager_* manager);
};

vimo_zu_decoder_v1_api_Decoder_t* vimo_zu_decoder_v1_api_Decoder_get(void);
vimo_zu_decoder_v1_api_UserBlockParser_t* vimo_zu_decoder_v1_api_UserBlockParser_get(void);

}  // extern "C"
