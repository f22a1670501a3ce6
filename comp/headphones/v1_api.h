#pragma once
// Function tables of the first-generation headphone interfaces, version
// 1.0.1: the built-in 9.1 speaker layout, the default personalization per
// quality level and the named room presets, with the records they hand out.

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/headphones/bank.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

struct vimo_headphones_v1_parameter_Speaker_t {
  uint32_t channel;  // a vimo_channel_Id_t; also indexes the input channels
  float azimuth;     // radians, positive to the left
  float elevation;   // radians, positive up
  float distance;    // metres
};

struct vimo_headphones_v1_parameter_HeadShadowing_t {
  float interaural_strength;
  float head_shadowing_strength;
  float angle;  // radians
  float distance;
};

struct vimo_headphones_v1_parameter_Configuration_t {
  uint32_t stereo;
  float output_gain;
  float early_reflections_gain;
  float late_reverb_gain;
  float lfe_gain;
  float stereo_gain;
  float wall_distances[6];  // -x, +x, floor, ceiling, front, back
  float late_reverb_pre_delay;
  float late_reverb_damping;
  float late_reverb_rt60;
  float damping_frequency;
  uint32_t render_reflections;
  float reflections_delay_factor;
  vimo_headphones_v1_parameter_HeadShadowing_t head_shadowing;
};

// Static parameters of Renderer 1.0.1; the built-in layout's speaker and
// LFE records plug in directly.
struct vimo_headphones_v1_parameter_Static_t {
  vimo_headphones_v1_parameter_PersonalizationInfo_t personalization;
  uint8_t late_reverb_enabled;
  uint32_t sample_rate;
  uint32_t block_size;  // largest frame count per process call
  uint64_t speaker_count;
  const vimo_headphones_v1_parameter_Speaker_t* speakers;
  uint64_t lfe_channel_count;
  const uint32_t* lfe_channels;
};

struct vimo_headphones_v1_PCABankInfo_t {
  const char* name;
  uint32_t min_filter_order;
  uint32_t max_filter_order;
  uint32_t nr_components;
};

struct vimo_headphones_v1_api_Renderer_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*configure)(void* instance, const vimo_headphones_v1_parameter_Configuration_t* configuration);
  // Inputs indexed by channel id; left and right receive frame_count samples.
  vimo_ReturnCode_t (*process)(void* instance, const float* const* inputs, float* left, float* right,
                               uint32_t frame_count);
};

struct vimo_headphones_v1_api_PCABank_t {
  vimo_api_Descriptor_t header;
  vimo_bool_t (*info)(uint32_t index, vimo_headphones_v1_PCABankInfo_t* info);
  const void* (*find)(const char* name, uint32_t filter_order);  // a vimo::headphones::IPCABank
  uint32_t (*nr_components)(const void* bank);
};

struct vimo_headphones_v1_api_SpeakerLayout_t {
  vimo_api_Descriptor_t header;
  vimo_bool_t (*speakers)(const void* layout, const vimo_headphones_v1_parameter_Speaker_t** speakers, uint64_t* count);
  vimo_bool_t (*lfe_channels)(const void* layout, const uint32_t** channels, uint64_t* count);
};

struct vimo_headphones_v1_api_Personalization_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*default_personalization)(vimo_headphones_v1_parameter_PersonalizationInfo_t* info, int32_t level);
};

struct vimo_headphones_v1_api_Presets_t {
  vimo_api_Descriptor_t header;
  const char* (*name)(int32_t index);
  vimo_ReturnCode_t (*by_name)(vimo_headphones_v1_parameter_Configuration_t* configuration, const char* name);
};

vimo_headphones_v1_api_SpeakerLayout_t* vimo_headphones_v1_api_SpeakerLayout_get(void);
vimo_headphones_v1_api_Personalization_t* vimo_headphones_v1_api_Personalization_get(void);
vimo_headphones_v1_api_Presets_t* vimo_headphones_v1_api_Presets_get(void);
vimo_headphones_v1_api_Renderer_t* vimo_headphones_v1_api_Renderer_get(void);
vimo_headphones_v1_api_PCABank_t* vimo_headphones_v1_api_PCABank_get(void);

}  // extern "C"

namespace vimo::headphones {

// Channel mask of the one built-in layout (9.1 with four height speakers).
inline constexpr uint32_t kLayout91Mask = 0x663F;

namespace v1 {

class ISpeakerLayout {
 public:
  virtual ~ISpeakerLayout() = default;
};

template <int Speakers, int Lfe>
class SpeakerLayout final : public ISpeakerLayout {
 public:
  SpeakerLayout();

  const vimo_headphones_v1_parameter_Speaker_t* speakers;
  const uint32_t* lfe_channels;
  uint64_t speaker_count = Speakers;
  uint64_t lfe_count = Lfe;
  vimo_headphones_v1_parameter_Speaker_t speaker_records[Speakers];
  uint32_t lfe_records[Lfe];
};

}  // namespace v1

// VIMO_RC_OUT_OF_RANGE when a value of the record lies outside the range
// the version-1 renderer accepts (a NaN fails every range), else OK.
vimo_ReturnCode_t check_configuration(const vimo_headphones_v1_parameter_Configuration_t& configuration);

struct Presets {
  static constexpr int32_t kCount = 5;
  // 0 after writing every field; 1 for a null record or another index.
  static vimo_ReturnCode_t by_index(vimo_headphones_v1_parameter_Configuration_t* configuration, int32_t index);
  static const char* name(int32_t index);
};

}  // namespace vimo::headphones
