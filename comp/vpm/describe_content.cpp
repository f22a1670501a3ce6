/*
 * Turns programmes, groups, sources, settings and updates into text by listing, for a record, the
 * printed name of each field, its member pointer and the describer for its type. describe_struct
 * prints from that list, and the order written here is the order the tests expect in the dump. The
 * VIMO_NAFT_DEFINE macros build the vector and optional forms on top of a record's describer.
 * Those forms are declared in the headers, which lets a field list use one before its definition
 * further down.
 */
#include "comp/vpm/describe_content.h"

#include "comp/vpm/describe_beds.h"
#include "comp/vpm/describe_enums.h"
#include "comp/vpm/describe_loudness.h"
#include "comp/vpm/describe_objects.h"

namespace vimo::naft {

namespace {

// Kept apart from describe_vpm_Program so that it can be passed to describe_inline as the step
// that prints the fields.
Result program_fields(Scope& s, const vimo_vpm_v1_Program_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Program_t;
  // The flag goes through describe_bool, which prints both number and word, such as value:1 with
  // str:True. Renaming or moving a field here changes text that the tests match exactly.
  return describe_struct(s, v, o, vpm_type("Program"), field("is_native_content", &T::is_native_content, describe_bool),
                         field("names", &T::names, describe_vector_vpm_Name), field("id", &T::id, describe_uint32),
                         field("references", &T::references, describe_vector_GroupReference),
                         field("downmix_mode", &T::downmix_mode, describe_optional_DownmixMode),
                         field("kind", &T::kind, describe_optional_vpm_ProgramKind));
}

// The field list for describe_vpm_ObjectGroup, split off for the same reason as program_fields.
Result object_group_fields(Scope& s, const vimo_vpm_v1_ObjectGroup_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ObjectGroup_t;
  // language_code is an optional around a char array, so its validity is printed first: {1, {'d',
  // 'e', 'u'}} gives valid:1 and opens a block for the characters.
  return describe_struct(
      s, v, o, vpm_type("ObjectGroup"), field("id", &T::id, describe_uint32),
      field("names", &T::names, describe_vector_vpm_Name),
      field("language_code", &T::language_code, describe_optional_array),
      field("gain_interactivity", &T::gain_interactivity, describe_optional_vpm_GainInteractivity),
      field("binaural_rendering_mode", &T::binaural_rendering_mode, describe_BinauralRenderingMode),
      field("position_interactivity", &T::position_interactivity, describe_optional_vpm_PositionInteractivity),
      field("objects", &T::objects, describe_vector_Object));
}

}  // namespace

Result describe_GroupReference(Scope& s, const vimo_vpm_v1_GroupReference_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_GroupReference_t;
  // The type and value are printed as they stand. No group is looked up, so a reference to a group
  // that does not exist prints like any other.
  return describe_struct(s, v, o, vpm_type("GroupReference"), field("type", &T::type, describe_GroupType),
                         field("value", &T::value, describe_uint32), field("gain", &T::gain, describe_Gain));
}

// Defines describe_vector_GroupReference, which program_fields uses above. The third argument
// names the element alone; the output puts the container in front, as in "vector of
// vimo_vpm_v1_GroupReference_t".
VIMO_NAFT_DEFINE_VECTOR(GroupReference, vimo_vpm_v1_GroupReference_t, vpm_type("GroupReference"),
                        describe_GroupReference)

Result describe_DownmixMode(Scope& s, const vimo_vpm_v1_DownmixMode_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_DownmixMode_t;
  return describe_struct(s, v, o, vpm_type("DownmixMode"), field("stereo", &T::stereo, describe_StereoDownmixMode),
                         field("surround", &T::surround, describe_SurroundDownmixMode));
}

// An absent mode prints valid:0 and neither of the two fields.
VIMO_NAFT_DEFINE_OPTIONAL(DownmixMode, vimo_vpm_v1_DownmixMode_t, vpm_type("DownmixMode"), describe_DownmixMode)

Result describe_vpm_Program(Scope& s, const vimo_vpm_v1_Program_t* v, const PrintOptions& o) {
  // The scope is closed on return, so a caller must not write further members to s afterwards.
  return describe_inline(s, v, o, program_fields);
}

VIMO_NAFT_DEFINE_VECTOR(vpm_Program, vimo_vpm_v1_Program_t, vpm_type("Program"), describe_vpm_Program)

Result describe_ProgramUpdate(Scope& s, const vimo_vpm_v1_ProgramUpdate_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ProgramUpdate_t;
  // The reference is printed as a bare number and is not matched against any programme. A
  // programme without new loudness shows that field as valid:0.
  return describe_struct(s, v, o, vpm_type("ProgramUpdate"), field("reference", &T::reference, describe_uint32),
                         field("loudness", &T::loudness, describe_optional_vpm_Loudness));
}

VIMO_NAFT_DEFINE_VECTOR(ProgramUpdate, vimo_vpm_v1_ProgramUpdate_t, vpm_type("ProgramUpdate"), describe_ProgramUpdate)

Result describe_vpm_ObjectGroup(Scope& s, const vimo_vpm_v1_ObjectGroup_t* v, const PrintOptions& o) {
  // Same contract as describe_vpm_Program: s cannot take more members after this call.
  return describe_inline(s, v, o, object_group_fields);
}

VIMO_NAFT_DEFINE_VECTOR(vpm_ObjectGroup, vimo_vpm_v1_ObjectGroup_t, vpm_type("ObjectGroup"), describe_vpm_ObjectGroup)

Result describe_vpm_SwitchGroup(Scope& s, const vimo_vpm_v1_SwitchGroup_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_SwitchGroup_t;
  // The default is not compared with object_group_ids, so a default outside the list still prints.
  return describe_struct(s, v, o, vpm_type("SwitchGroup"), field("id", &T::id, describe_uint32),
                         field("names", &T::names, describe_vector_vpm_Name),
                         field("object_group_ids", &T::object_group_ids, describe_vector_uint32),
                         field("default_group_id", &T::default_group_id, describe_uint32));
}

VIMO_NAFT_DEFINE_VECTOR(vpm_SwitchGroup, vimo_vpm_v1_SwitchGroup_t, vpm_type("SwitchGroup"), describe_vpm_SwitchGroup)

Result describe_Source(Scope& s, const vimo_vpm_v1_Source_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Source_t;
  // As the bit depth is an optional, a missing one prints valid:0 and reads differently from a
  // stored depth of 0, which prints valid:1 and its value.
  return describe_struct(s, v, o, vpm_type("Source"), field("id", &T::id, describe_uint32),
                         field("audio_stream_idx", &T::audio_stream_idx, describe_uint32),
                         field("names", &T::names, describe_vector_vpm_Name),
                         field("quantization_bit_depth", &T::quantization_bit_depth, describe_optional_uint32));
}

VIMO_NAFT_DEFINE_VECTOR(Source, vimo_vpm_v1_Source_t, vpm_type("Source"), describe_Source)

Result describe_vpm_VimoMatic(Scope& s, const vimo_vpm_v1_VimoMatic_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_VimoMatic_t;
  // Both members are single bytes and print as numbers, not as characters or names.
  return describe_struct(s, v, o, vpm_type("VimoMatic"), field("preset", &T::preset, describe_uint8),
                         field("strength", &T::strength, describe_uint8));
}

VIMO_NAFT_DEFINE_OPTIONAL(vpm_VimoMatic, vimo_vpm_v1_VimoMatic_t, vpm_type("VimoMatic"), describe_vpm_VimoMatic)

Result describe_VimoHeadphones(Scope& s, const vimo_vpm_v1_VimoHeadphones_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_VimoHeadphones_t;
  // The version is an integer and the other six members are floats. A whole float prints without a
  // decimal point, so a damping of 6 appears as value:6.
  return describe_struct(
      s, v, o, vpm_type("VimoHeadphones"), field("version", &T::version, describe_uint32),
      field("room_size", &T::room_size, describe_float),
      field("speaker_distance", &T::speaker_distance, describe_float),
      field("lfe_level", &T::lfe_level, describe_float), field("er_level", &T::er_level, describe_float),
      field("lr_level", &T::lr_level, describe_float), field("damping", &T::damping, describe_float));
}

VIMO_NAFT_DEFINE_OPTIONAL(VimoHeadphones, vimo_vpm_v1_VimoHeadphones_t, vpm_type("VimoHeadphones"),
                          describe_VimoHeadphones)

Result print_update(Scope& s, const vimo_vpm_v1_Update_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Update_t;
  // Brings the three kinds of update together under one time. Each list prints as a vector, and an
  // empty one takes a single line with size:0.
  return describe_struct(s, v, o, vpm_type("Update"), field("time", &T::time, describe_uint64),
                         field("beds", &T::beds, describe_vector_BedUpdate),
                         field("objects", &T::objects, describe_vector_ObjectUpdate),
                         field("programs", &T::programs, describe_vector_ProgramUpdate),
                         field("start_new_track", &T::start_new_track, describe_bool));
}

// The macro takes the element describer as an argument, so print_update works here without the
// describe_ prefix.
VIMO_NAFT_DEFINE_VECTOR(Update, vimo_vpm_v1_Update_t, vpm_type("Update"), print_update)

}  // namespace vimo::naft
