/*
 * Defines the binary contract between callers and the library: plain records and two tables of
 * function pointers. A caller fetches a table, sizes and constructs an instance through its
 * header, and passes that instance as void* to the entries that need one. Static parameters go in
 * at construction, while dynamic ones can be replaced later on a live instance. The records hold
 * raw pointers and own nothing behind them. Reordering fields or entries changes the layout that
 * callers were built with.
 */
#pragma once
// Function tables of the headphone library "vimo_headphones" version 2.0.3
// and the records that cross them: the Renderer renders loudspeaker beds and
// sources binaurally on 32-frame chunks; the Configurator turns a room
// description and a channel mask into the Renderer's parameters.

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/vpm/encode.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

// Declared without a definition, so callers can pass a bank's address around without knowing its
// layout.
struct vimo_headphones_v2_PCABank_t;

// Direction is held twice, as floats and as whole degrees; nothing in the record itself keeps the
// two in step.
struct vimo_headphones_v2_parameter_Source_t {
  float azimuth;    // degrees, positive to the left
  float elevation;  // degrees, positive up
  float distance;   // metres
  int32_t azimuth_deg;
  int32_t elevation_deg;
};

struct vimo_headphones_v2_parameter_PersonalizationInfo_t {
  const char* pca_bank_name;
  uint32_t min_nr_components;
  uint32_t max_nr_components;
  uint32_t min_filter_order;
  uint32_t max_filter_order;
  const vimo_headphones_v2_PCABank_t* pca_bank;
  // These values are 8-bit while the limits above are 32-bit, so a filter order or component count
  // beyond 255 does not fit here, whatever the maximum says.
  uint8_t filter_order;
  uint8_t explicit_source_nr_components;
  uint8_t implicit_source_nr_components;
  float interaural_time_delay_scale;
};

struct vimo_headphones_v2_parameter_Static_t {
  uint32_t sample_rate;
  uint32_t block_size;
  uint64_t source_count;
  const vimo_headphones_v2_parameter_Source_t* sources;
  uint8_t lfe_source_count;
  vimo_headphones_v2_parameter_PersonalizationInfo_t personalization_info;
  // Opposite walls sit at an even index and the next odd one, such as floor at 2 and ceiling at 3.
  float wall_distances[6];  // left, right, floor, ceiling, front, back
  int32_t early_reflections_enabled;
  float early_reflections_delay_factor;
  int32_t early_reflections_order;
  int32_t early_reflections_diffusion_enabled;
  int32_t late_reverb_type;
  float late_reverb_pre_delay;
  int32_t late_reverb_modulation_enabled;
  float late_reverb_modulation_strength;
  float late_reverb_modulation_frequency;
  float late_reverb_damping_frequency;
  int32_t late_reverb_high_pass_enabled;
  float late_reverb_high_pass_frequency;
  float room_wall_material_high_pass_frequency;
  float room_wall_material_low_pass_frequency;
  int32_t lfe_distance_normalization;
  uint64_t scratch_size;
  void* scratch;
  int32_t source_itd_mode;
  int32_t late_reverb_line_set;
  int32_t late_reverb_output_count;
  int32_t late_reverb_all_pass_count;
  int32_t keep_floating_point_mode;
  int32_t reserved_0;    // written by set_performance_preset, not read
  int32_t reserved_120;  // written by set_performance_preset, not read
};

// Levels in decibels: 0 dB leaves a signal as it is and -20 dB scales its amplitude by 0.1.
struct vimo_headphones_v2_parameter_Gains_t {
  float main_dB;
  float explicit_sources_dB;
  float early_reflections_dB;
  float late_reverb_dB;
  float lfe_sources_dB;
  // Number of floats behind source_late_reverb_dB. Copying the record copies only the pointer, so
  // the array must outlive every copy still being read.
  uint64_t source_late_reverb_dB_count;
  float* source_late_reverb_dB;
};

struct vimo_headphones_v2_parameter_HeadShadowing_t {
  float interaural_strength;
  float head_shadowing_strength;
  float angle;
  float distance;
};

// set_dynamic_parameters takes the whole record. To change one value, read the record with
// get_dynamic_parameters, edit it and pass it back.
struct vimo_headphones_v2_parameter_Dynamic_t {
  vimo_headphones_v2_parameter_Gains_t gains;
  float late_reverb_damping;
  // RT60 is the time in which reverberation falls by 60 dB, to a thousandth of its amplitude.
  float late_reverb_rt60;
  float early_reflections_diffusion_rt60;
  vimo_headphones_v2_parameter_HeadShadowing_t head_shadowing;
};

struct vimo_headphones_v2_Frames_t {
  uint32_t frame_size;
  uint32_t sample_rate;
  uint32_t bit_depth;
  uint32_t channel_count;
  uint32_t sample_type;  // only VIMO_AUDIO_SAMPLE_TYPE_FLOAT is accepted
  // One pointer per channel, not interleaved: sample n of channel c is channels[c][n], with c
  // below channel_count and n below frame_size. The const covers the pointers, not the samples.
  float* const* channels;
};

struct vimo_headphones_v2_parameter_Configuration_t {
  float room_size;         // 0..1
  float speaker_distance;  // 0..1
  float lfe_level_dB;
  float er_level_dB;
  float lr_level_dB;
  float damping;    // 0..1
  float head_size;  // becomes the interaural time delay scale
};

struct vimo_headphones_v2_api_Renderer_ {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*validate)(const vimo_headphones_v2_parameter_Static_t* parameters);
  vimo_ReturnCode_t (*get_dynamic_parameters)(const void* instance, vimo_headphones_v2_parameter_Dynamic_t* out);
  vimo_ReturnCode_t (*set_dynamic_parameters)(void* instance, const vimo_headphones_v2_parameter_Dynamic_t* parameters);
  void (*reset)(void* instance);
  vimo_ReturnCode_t (*process)(void* instance, const vimo_headphones_v2_Frames_t* sources,
                               const vimo_headphones_v2_Frames_t* lfe, vimo_Frames_void_t* output);
};
typedef vimo_headphones_v2_api_Renderer_ vimo_headphones_v2_api_Renderer_t;

// Entries with a configurator argument need a constructed instance; the others work on records
// alone. configure_user_preset does the work of get_user_preset followed by configure.
struct vimo_headphones_v2_api_Configurator_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*set_format)(vimo_headphones_v2_parameter_Static_t* parameters, uint32_t sample_rate,
                                  uint32_t block_size);
  vimo_ReturnCode_t (*get_user_preset)(vimo_headphones_v2_parameter_Configuration_t* out,
                                       vimo_headphones_v2_parameter_UserPreset_t preset);
  vimo_ReturnCode_t (*configure)(void* configurator, vimo_headphones_v2_parameter_Static_t* parameters,
                                 vimo_headphones_v2_parameter_Dynamic_t* dynamic,
                                 const vimo_headphones_v2_parameter_Configuration_t* configuration,
                                 uint32_t channel_mask);
  vimo_ReturnCode_t (*select_hrtf_preset)(vimo_headphones_v2_parameter_Static_t* parameters,
                                          vimo_headphones_v2_parameter_HRTFPreset_t preset);
  vimo_ReturnCode_t (*load_bank)(void* configurator, vimo_headphones_v2_parameter_Static_t* parameters,
                                 const vimo_binary_Buffer_const_t* image, const char* name);
  vimo_ReturnCode_t (*set_performance_preset)(vimo_headphones_v2_parameter_Static_t* parameters,
                                              vimo_headphones_v2_parameter_PerformancePreset_t preset);
  vimo_ReturnCode_t (*configure_user_preset)(void* configurator, vimo_headphones_v2_parameter_Static_t* parameters,
                                             vimo_headphones_v2_parameter_Dynamic_t* dynamic,
                                             vimo_headphones_v2_parameter_UserPreset_t preset, uint32_t channel_mask);
  vimo_ReturnCode_t (*fit_sources_to_room)(vimo_headphones_v2_parameter_Static_t* parameters, const void* unused,
                                           const float* margins, vimo_bool_t same_distance);
  vimo_ReturnCode_t (*clamp_personalization)(vimo_headphones_v2_parameter_Static_t* parameters);
};

// Both getters return a table that all callers share and that belongs to the library, so it must
// not be freed.
vimo_headphones_v2_api_Renderer_t* vimo_headphones_v2_api_Renderer_get(void);
vimo_headphones_v2_api_Configurator_t* vimo_headphones_v2_api_Configurator_get(void);

}  // extern "C"
