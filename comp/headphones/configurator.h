/*
 * Declares the setup side of the renderer: code that fills in parameter records rather than
 * processing audio. A Configurator lives in memory the caller supplies, so instance_size is asked
 * first and construct then receives that memory with the same loading argument. Its member
 * functions take the records to fill as separate pointers, while the free functions need only a
 * record and no Configurator.
 */
#pragma once
// Configurator 2.0.3: turns a room description and a channel mask into the
// parameter records of Renderer 2.0.3, applies quality presets, and selects
// or loads the HRTF bank.

#include <cstdint>

#include "comp/headphones/api.h"
#include "comp/headphones/bank.h"

namespace vimo::headphones::v2 {

struct Configurator {
  vimo_headphones_v2_parameter_Source_t sources[14];
  float sends[14];
  uint32_t loading_enabled;
  BankBuffer buffers[2];
  uint32_t current;

  static uint32_t instance_size(const uint32_t* loading);
  static Configurator* construct(void* memory, const uint32_t* loading);

  // The description c is const and the mask is passed by value; s and d are the writable records,
  // so results reach the caller through them and failure through the return code.
  vimo_ReturnCode_t configure(vimo_headphones_v2_parameter_Static_t* s, vimo_headphones_v2_parameter_Dynamic_t* d,
                              const vimo_headphones_v2_parameter_Configuration_t* c, uint32_t mask);
  vimo_ReturnCode_t load_bank(vimo_headphones_v2_parameter_Static_t* s, const vimo_binary_Buffer_const_t* image,
                              const char* name);
};

// The free functions below report through the same return code type, except write_personalization,
// which returns nothing.
vimo_ReturnCode_t set_format(vimo_headphones_v2_parameter_Static_t* s, uint32_t sample_rate, uint32_t block_size);
vimo_ReturnCode_t get_user_preset(vimo_headphones_v2_parameter_Configuration_t* c,
                                  vimo_headphones_v2_parameter_UserPreset_t preset);
vimo_ReturnCode_t select_hrtf_preset(vimo_headphones_v2_parameter_Static_t* s,
                                     vimo_headphones_v2_parameter_HRTFPreset_t preset);
vimo_ReturnCode_t set_performance_preset(vimo_headphones_v2_parameter_Static_t* s,
                                         vimo_headphones_v2_parameter_PerformancePreset_t preset);
vimo_ReturnCode_t fit_sources_to_room(vimo_headphones_v2_parameter_Static_t* s, const void* unused,
                                      const float* margins, vimo_bool_t same_distance);
vimo_ReturnCode_t clamp_personalization(vimo_headphones_v2_parameter_Static_t* s);
void write_personalization(vimo_headphones_v2_parameter_PersonalizationInfo_t& p,
                           const vimo_headphones_v2_PCABank_t& bank);

}  // namespace vimo::headphones::v2
