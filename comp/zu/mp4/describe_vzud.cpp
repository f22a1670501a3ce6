/*
 * Turns the box's structs into a tree of named, typed text nodes. Each describer hands
 * describe_struct a type name and a list of fields, each field pairing a label and a member
 * pointer with the describer for that member's type. Control runs downwards from describe_VzudBox
 * through the stream infos and the block to the programmes and user types. The order of the fields
 * is the order of the output, and a Result that stops the walk cuts off what would follow.
 */
#include "comp/zu/mp4/describe_vzud.h"

#include "comp/naft/enums.h"
#include "comp/naft/zu_block.h"
#include "comp/naft/zu_user.h"

namespace vimo::naft {

namespace {

// Builds the printed C name, so "StreamInfo" becomes "vimo_zu_synchro_StreamInfo_t".
std::string synchro_type(const char* short_name) { return c_type_name({"vimo", "zu", "synchro"}, short_name); }

}  // namespace

// Serves both stream infos of the box, so a field added here shows up twice in a dump.
Result describe_StreamInfo(Scope& s, const vimo_zu_synchro_StreamInfo_t* v, const PrintOptions& o) {
  using T = vimo_zu_synchro_StreamInfo_t;
  return describe_struct(s, v, o, synchro_type("StreamInfo"), field("sample_rate", &T::sample_rate, describe_uint32),
                         field("block_size", &T::block_size, describe_uint32),
                         field("block_size_id", &T::block_size_id, describe_BlockSizeId),
                         field("target_bitrate_bps", &T::target_bitrate_bps, describe_uint32),
                         field("average_bitrate_bps", &T::average_bitrate_bps, describe_uint32),
                         field("peak_bitrate_bps", &T::peak_bitrate_bps, describe_uint32));
}

Result describe_synchro_Program(Scope& s, const vimo_zu_synchro_Program_t* v, const PrintOptions& o) {
  using T = vimo_zu_synchro_Program_t;
  // Beds and object groups are printed here as references; the full records are printed by the
  // block.
  return describe_struct(
      s, v, o, synchro_type("Program"), field("idx", &T::idx, describe_uint32),
      field("profile", &T::profile, describe_uint32), field("is_native_content", &T::is_native_content, describe_bool),
      field("names", &T::names, describe_vector_user_Name), field("beds", &T::beds, describe_vector_user_BedReference),
      field("object_groups", &T::object_groups, describe_vector_user_ObjectGroupReference),
      field("switch_group_idxs", &T::switch_group_idxs, describe_vector_uint32),
      field("loudness", &T::loudness, describe_optional_user_Loudness),
      field("kind", &T::kind, describe_optional_user_ProgramKind),
      field("quality", &T::quality, describe_user_Quality));
}

// Supplies describe_vector_synchro_Program, which the block's programs field needs.
VIMO_NAFT_DEFINE_VECTOR(synchro_Program, vimo_zu_synchro_Program_t, synchro_type("Program"), describe_synchro_Program)

Result describe_synchro_Block(Scope& s, const vimo_zu_synchro_Block_t* v, const PrintOptions& o) {
  using T = vimo_zu_synchro_Block_t;
  // Extensions come last, so a bed that stops the walk also keeps object groups, switch groups and
  // extensions out of the text.
  return describe_struct(s, v, o, synchro_type("Block"), field("codec", &T::codec, describe_CodecId),
                         field("bit_depth", &T::bit_depth, describe_uint8),
                         field("is_transport_mode", &T::is_transport_mode, describe_bool),
                         field("default_program_idx", &T::default_program_idx, describe_uint32),
                         field("default_binaural_program_idx", &T::default_binaural_program_idx, describe_uint32),
                         field("programs", &T::programs, describe_vector_synchro_Program),
                         field("beds", &T::beds, describe_vector_user_Bed),
                         field("object_groups", &T::object_groups, describe_vector_user_ObjectGroup),
                         field("switch_groups", &T::switch_groups, describe_vector_user_SwitchGroup),
                         field("extensions", &T::extensions, describe_vector_Extension));
}

Result describe_VzudBox(Scope& s, const vimo_zu_mp4_VzudBox_t* v, const PrintOptions& o) {
  using T = vimo_zu_mp4_VzudBox_t;
  // The type lives under mp4, so synchro_type does not fit. Both stream infos precede the block
  // and are already printed if something inside the block stops the walk.
  return describe_struct(s, v, o, c_type_name({"vimo", "zu", "mp4"}, "VzudBox"),
                         field("maximum_stream_info", &T::maximum_stream_info, describe_StreamInfo),
                         field("current_stream_info", &T::current_stream_info, describe_StreamInfo),
                         field("block", &T::block, describe_synchro_Block));
}

}  // namespace vimo::naft
