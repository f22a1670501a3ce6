#pragma once
// The user block as the codec configuration box of an MP4 track carries it:
// the user block without the stream parameters (those travel in the box's
// stream information), with a quality per programme.

#include <cstdint>

#include "comp/base/zu/user_types.h"
#include "core/std/records.h"
#include "core/std/types.h"

extern "C" {

// The fields of vimo_zu_user_Program_t followed by the programme's quality.
typedef struct vimo_zu_synchro_Program_ {
  uint32_t idx;
  uint32_t profile;
  vimo_bool_t is_native_content;
  vimo::Vector<vimo_zu_user_Name_t> names;
  vimo::Vector<vimo_zu_user_BedReference_t> beds;
  vimo::Vector<vimo_zu_user_ObjectGroupReference_t> object_groups;
  vimo::Vector<uint32_t> switch_group_idxs;
  vimo::Optional<vimo_zu_user_Loudness_t> loudness;
  vimo::Optional<vimo_zu_user_ProgramKind_t> kind;
  vimo_zu_user_Quality_t quality;
} vimo_zu_synchro_Program_t;

typedef struct vimo_zu_synchro_Block_ {
  vimo_zu_user_CodecId_t codec;
  uint8_t bit_depth;
  vimo_bool_t is_transport_mode;
  uint32_t default_program_idx;
  uint32_t default_binaural_program_idx;
  vimo::Vector<vimo_zu_synchro_Program_t> programs;
  vimo::Vector<vimo_zu_user_Bed_t> beds;
  vimo::Vector<vimo_zu_user_ObjectGroup_t> object_groups;
  vimo::Vector<vimo_zu_user_SwitchGroup_t> switch_groups;
  vimo::Vector<vimo_zu_user_Extension_t> extensions;
} vimo_zu_synchro_Block_t;

}  // extern "C"

namespace vimo::zu::synchro {

using Program = vimo_zu_synchro_Program_t;
using Block = vimo_zu_synchro_Block_t;

}  // namespace vimo::zu::synchro
