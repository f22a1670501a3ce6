#pragma once
// The production-metadata configuration: everything a document says that does
// not change while the audio runs. Records are those of content.h and
// encode.h.

#include <cstdint>

#include "comp/vpm/content.h"
#include "comp/vpm/encode.h"

struct vimo_vpm_v1_Config_t {
  vimo::Vector<vimo_vpm_v1_Program_t> programs;
  vimo::Vector<vimo_vpm_v1_Bed_t> beds;
  vimo::Vector<vimo_vpm_v1_ObjectGroup_t> object_groups;
  vimo::Vector<vimo_vpm_v1_SwitchGroup_t> switch_groups;
  vimo::Vector<vimo_vpm_v1_Source_t> sources;
  vimo::Optional<vimo_vpm_v1_VimoMatic_t> vimo_matic;
  vimo::Optional<vimo_vpm_v1_VimoHeadphones_t> vimo_headphones;
  uint32_t update_time_scale;  // time units per second of every update time
  vimo::Vector<vimo_vpm_v1_Encode_t> encodes;
  vimo::Optional<uint32_t> default_program_id;
  vimo::Optional<uint32_t> default_binaural_program_id;
};
