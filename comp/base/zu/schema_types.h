/*
 * Lays out the configuration as nested records that a program can read without knowing the
 * bitstream. A config joins a header, with the counts, widths and defaults, to a data part with
 * the lists. Programs and switch group elements do not contain beds or object groups: they refer
 * to them by index and add a gain and an interactivity flag for that use. Where a record has
 * alternatives, a 32-bit tag in front of a union tells which one is filled, and it has to be read
 * first.
 */
#pragma once
// The Zu stream configuration: a tree of plain records, filled by the encoder,
// written bit by bit into the stream and read back by the decoder. Field order
// is declaration and printing order; the bitstream order is the serialiser's.

#include <cstdint>

#include "comp/base/zu/user_types.h"
#include "core/std/records.h"
#include "core/std/types.h"

extern "C" {

// A gain in whole centibels, so -40 is 4 dB down. Mute is a flag of its own because no value can
// express silence; while it is set, gain_delta and gain_add_delta ignore the value.
typedef struct vimo_IntegralGain_ {
  vimo_bool_t is_mute;
  int32_t value_in_cB;
} vimo_IntegralGain_t;

// ---- text -----------------------------------------------------------------

// One part of a text; a part that is not the last is full (it holds the
// largest length the header's txt_size_bw allows).
typedef struct vimo_zu_schema_Txt_ {
  // A text that fits in one part is both first and last, so such a part has both flags set.
  vimo_bool_t is_first_part;
  vimo_bool_t is_last_part;
  // The length comes from the vector's count; string functions that look for a NUL would run past
  // the end.
  vimo::Vector<char> part;  // no terminator
} vimo_zu_schema_Txt_t;

// A text tagged with its language; the records that can be named hold a list of these.
typedef struct vimo_zu_schema_Name_ {
  // The three letters fill the array, so there is no terminator: compare and copy exactly three
  // characters.
  char lang[3];  // three lower-case letters
  vimo_zu_schema_Txt_t value;
} vimo_zu_schema_Name_t;

// ---- beds -----------------------------------------------------------------

typedef enum vimo_zu_schema_VariantId_ : uint32_t {
  // The four values match the four entries that the variants list of a channel bed can hold.
  VIMO_ZU_SCHEMA_VARIANT_Primary = 0,
  VIMO_ZU_SCHEMA_VARIANT_Secondary = 1,
  VIMO_ZU_SCHEMA_VARIANT_Ternary = 2,
  VIMO_ZU_SCHEMA_VARIANT_Quaternary = 3,
} vimo_zu_schema_VariantId_t;

// Tags shared by the mono and the stereo top downmix unions; each union uses
// three of the four.
typedef enum vimo_zu_schema_TopDownmixTag_ : uint32_t {
  // The mono union uses 0, 1 and 2, the stereo union 0, 2 and 3. A tag is therefore not the
  // position of its alternative: mid is the third member of the stereo union but has tag 3.
  VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners = 0,
  VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio = 1,
  VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front = 2,
  VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid = 3,
} vimo_zu_schema_TopDownmixTag_t;

// Has a gain for each of four target channels, the largest of the mono alternatives: 4 * 8 = 32
// bytes.
typedef struct vimo_zu_schema_MonoTopToCornersDownmix_ {
  vimo_IntegralGain_t ch_L;
  vimo_IntegralGain_t ch_R;
  vimo_IntegralGain_t ch_Ls;
  vimo_IntegralGain_t ch_Rs;
} vimo_zu_schema_MonoTopToCornersDownmix_t;

typedef struct vimo_zu_schema_MonoTopToTrioDownmix_ {
  vimo_IntegralGain_t ch_C;
  vimo_IntegralGain_t ch_Ls;
  vimo_IntegralGain_t ch_Rs;
} vimo_zu_schema_MonoTopToTrioDownmix_t;

typedef struct vimo_zu_schema_MonoTopToFrontDownmix_ {
  vimo_IntegralGain_t ch_C;
} vimo_zu_schema_MonoTopToFrontDownmix_t;

typedef struct vimo_zu_schema_MonoTopDownmix_ {
  // Selects the member to read. The alternatives overlap in memory, so reading trio under the
  // Corners tag would take the gain of ch_L for that of ch_C.
  uint32_t tag;  // Corners, Trio or Front
  union {
    vimo_zu_schema_MonoTopToCornersDownmix_t corners;
    vimo_zu_schema_MonoTopToTrioDownmix_t trio;
    vimo_zu_schema_MonoTopToFrontDownmix_t front;
  };
} vimo_zu_schema_MonoTopDownmix_t;

// Two gains serve here where the mono record for corners has four.
typedef struct vimo_zu_schema_StereoTopToCornersDownmix_ {
  vimo_IntegralGain_t ch_X;
  vimo_IntegralGain_t ch_Xs;
} vimo_zu_schema_StereoTopToCornersDownmix_t;

typedef struct vimo_zu_schema_StereoTopToFrontDownmix_ {
  vimo_IntegralGain_t ch_X;
} vimo_zu_schema_StereoTopToFrontDownmix_t;

typedef struct vimo_zu_schema_StereoTopToMidDownmix_ {
  vimo_IntegralGain_t ch_T;
} vimo_zu_schema_StereoTopToMidDownmix_t;

typedef struct vimo_zu_schema_StereoTopDownmix_ {
  // Trio has no alternative in this union, so code shared with the mono record must not assume
  // that tag 1 can be handled.
  uint32_t tag;  // Corners, Front or Mid
  union {
    vimo_zu_schema_StereoTopToCornersDownmix_t corners;
    vimo_zu_schema_StereoTopToFrontDownmix_t front;
    vimo_zu_schema_StereoTopToMidDownmix_t mid;
  };
} vimo_zu_schema_StereoTopDownmix_t;

// The parts of a channel's downmix, present or absent independently of one another. An absent gain
// is not the same as a gain of 0 cB or a muted one, so test the flag before the value.
typedef struct vimo_zu_schema_ChannelDownmix_ {
  // The height and lower targets use the same record type and are told apart by the field alone.
  vimo::Optional<vimo_zu_schema_MonoTopDownmix_t> mono_top_to_height;
  vimo::Optional<vimo_zu_schema_MonoTopDownmix_t> mono_top_to_lower;
  vimo::Optional<vimo_zu_schema_StereoTopDownmix_t> stereo_top_to_height;
  vimo::Optional<vimo_zu_schema_StereoTopDownmix_t> stereo_top_to_lower;
  vimo::Optional<vimo_IntegralGain_t> primary_gain;
  vimo::Optional<vimo_IntegralGain_t> secondary_gain;
  // Holds at most two gains. intra_layer_gain_count gives the number for the channel id: 2 for ids
  // 4, 5, 26 and 27, 1 for 6, 7, 8 and 15 to 17, and 0 otherwise.
  vimo::Optional<vimo::StaticVector<vimo_IntegralGain_t, 2>> intra_layer_gains;
} vimo_zu_schema_ChannelDownmix_t;

// One channel of a channel bed, tied to its audio by a stream index. A channel that several
// variants share is stored once, with a bit set for each of them.
typedef struct vimo_zu_schema_Channel_ {
  vimo_channel_Id_t id;
  uint64_t audio_stream_idx;
  // The value 5 (binary 101) puts the channel in variants 0 and 2. Bits 4 to 7 have no variant,
  // since a bed holds at most four.
  uint8_t variant_mask;  // bit i: the channel belongs to variant i
  vimo_IntegralGain_t gain;
  vimo_bool_t is_on_screen;
  vimo::Optional<vimo_zu_schema_ChannelDownmix_t> downmix;
} vimo_zu_schema_Channel_t;

// Unlike a channel of a channel bed, a component has no gain, variant mask or downmix of its own.
typedef struct vimo_zu_schema_AmbisonicsChannel_ {
  vimo_ambisonics_channel_Id_t id;
  uint64_t audio_stream_idx;
} vimo_zu_schema_AmbisonicsChannel_t;

typedef struct vimo_zu_schema_BedConfigChannels_ {
  // Entry i: mask of the ids of the channels of variant i.
  vimo::StaticVector<uint32_t, 4> variants;
  // Tells by its id which variant is the binauralized one; absent is different from Primary, whose
  // value is 0.
  vimo::Optional<vimo_zu_schema_VariantId_t> binauralized_variant;
  // The variants masks above restate what the id and variant_mask of these channels say. Adding,
  // removing or moving a channel means updating both, or the masks no longer describe the list.
  vimo::Vector<vimo_zu_schema_Channel_t> channels;
} vimo_zu_schema_BedConfigChannels_t;

typedef struct vimo_zu_schema_BedConfigAmbisonics_ {
  // An array of one entry: an ambisonic bed has a single variant, read as variants[0] like the
  // first variant of a channel bed.
  uint32_t variants[1];  // mask of the ids of the components present
  vimo_zu_user_ChannelOrder_t channel_order;
  vimo::Vector<vimo_zu_schema_AmbisonicsChannel_t> channels;
} vimo_zu_schema_BedConfigAmbisonics_t;

typedef enum vimo_zu_schema_BedConfigTag_ : uint32_t {
  VIMO_ZU_SCHEMA_BED_CONFIG_Channels = 0,
  VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics = 1,
} vimo_zu_schema_BedConfigTag_t;

typedef struct vimo_zu_schema_BedConfig_ {
  // Decides which of the two records is valid. Both contain a vector, so reading the wrong one
  // would yield a false count and pointer. The union starts at offset 8 because of the pointers
  // inside it.
  uint32_t tag;  // vimo_zu_schema_BedConfigTag_t
  union {
    vimo_zu_schema_BedConfigChannels_t channels;
    vimo_zu_schema_BedConfigAmbisonics_t ambisonics;
  };
} vimo_zu_schema_BedConfig_t;

typedef struct vimo_zu_schema_Bed_ {
  vimo::Vector<vimo_zu_schema_Name_t> names;
  vimo::Optional<vimo_zu_user_GainInteractivity_t> gain_interactivity;
  vimo_bool_t allow_binaural_rendering;
  vimo_bool_t compensate_head_movement;
  vimo_zu_schema_BedConfig_t config;
} vimo_zu_schema_Bed_t;

// One use of a bed. Gain and interactivity belong to the use and not to the bed, so two programs
// can refer to the same bed with different gains.
typedef struct vimo_zu_schema_BedReference_ {
  vimo_bool_t allow_interactivity;
  vimo_IntegralGain_t gain;
  // An index, not a pointer: inserting or removing a bed shifts the meaning of the references
  // behind it.
  uint32_t ref_idx;
} vimo_zu_schema_BedReference_t;

// ---- objects --------------------------------------------------------------

typedef enum vimo_zu_schema_ObjectKind_ : uint32_t {
  // Value 0 is None, so a zeroed record reads as having no particular kind.
  VIMO_ZU_SCHEMA_OBJECT_KIND_None = 0,
  VIMO_ZU_SCHEMA_OBJECT_KIND_Dialog = 1,
  VIMO_ZU_SCHEMA_OBJECT_KIND_Music = 2,
  VIMO_ZU_SCHEMA_OBJECT_KIND_Effect = 3,
  VIMO_ZU_SCHEMA_OBJECT_KIND_Ambiance = 4,
  VIMO_ZU_SCHEMA_OBJECT_KIND_Mixed = 5,
  VIMO_ZU_SCHEMA_OBJECT_KIND_Commentary = 6,
  VIMO_ZU_SCHEMA_OBJECT_KIND_HearingImpaired = 7,
  VIMO_ZU_SCHEMA_OBJECT_KIND_AudioDescription = 8,
} vimo_zu_schema_ObjectKind_t;

typedef struct vimo_zu_schema_ObjectDAWInfo_ {
  uint64_t uid;
  vimo_zu_schema_ObjectKind_t kind;
} vimo_zu_schema_ObjectDAWInfo_t;

// quantize_position limits each axis to [-1, 1], so values beyond that come back from the stream
// as -1 or 1.
typedef struct vimo_zu_schema_Position_ {
  float x;
  float y;
  float z;
} vimo_zu_schema_Position_t;

// Same shape as a position but another range: quantize_spread_axis limits an axis to [0, 1], so a
// negative spread becomes 0.
typedef struct vimo_zu_schema_Spread_ {
  float x;
  float y;
  float z;
} vimo_zu_schema_Spread_t;

// A gain together with a flag for interpolation; positions and spreads are wrapped in the same way
// below.
typedef struct vimo_zu_schema_ExtGain_ {
  vimo_IntegralGain_t value;
  vimo_bool_t is_interpolated;
} vimo_zu_schema_ExtGain_t;

typedef struct vimo_zu_schema_ExtPosition_ {
  vimo_zu_schema_Position_t value;
  vimo_bool_t is_interpolated;
} vimo_zu_schema_ExtPosition_t;

typedef struct vimo_zu_schema_ExtSpread_ {
  vimo_zu_schema_Spread_t value;
  vimo_bool_t is_interpolated;
} vimo_zu_schema_ExtSpread_t;

// One audio object: its stream index, its fixed properties and three separate lists for gain,
// position and spread. The lists carry their own counts, so do not take the length of one for
// another.
typedef struct vimo_zu_schema_Object_ {
  vimo::Optional<vimo_zu_schema_ObjectDAWInfo_t> daw_info;
  uint64_t audio_stream_idx;
  vimo_bool_t is_snapped_to_nearest_speaker;
  vimo_bool_t is_on_screen;
  vimo_IntegralGain_t lfe_gain;
  vimo::Vector<vimo_zu_schema_ExtGain_t> gains;
  vimo::Vector<vimo_zu_schema_ExtPosition_t> positions;
  vimo::Vector<vimo_zu_schema_ExtSpread_t> spreads;
  // For each of 16 zones an optional gain; absent as a whole is a different
  // value from present with every zone absent.
  vimo::Optional<vimo::Optional<vimo_IntegralGain_t>[16]> zone_exclusion;
} vimo_zu_schema_Object_t;

typedef struct vimo_zu_schema_ObjectGroup_ {
  vimo::Vector<vimo_zu_schema_Name_t> names;
  // Three characters without a terminator, as in a name. Check the flag first, since the bytes of
  // an absent language mean nothing.
  vimo::Optional<char[3]> language;
  vimo::Optional<vimo_zu_user_GainInteractivity_t> gain_interactivity;
  vimo::Optional<vimo_zu_user_PositionInteractivity_t> position_interactivity;
  vimo_bool_t allow_binaural_rendering;
  vimo_bool_t compensate_head_movement;
  vimo::Vector<vimo_zu_schema_Object_t> objects;
} vimo_zu_schema_ObjectGroup_t;

// Has the fields of a bed reference but is a type of its own, which keeps an index of an object
// group from being passed as that of a bed.
typedef struct vimo_zu_schema_ObjectGroupReference_ {
  vimo_bool_t allow_interactivity;
  vimo_IntegralGain_t gain;
  uint32_t ref_idx;
} vimo_zu_schema_ObjectGroupReference_t;

// ---- programs and switch groups -------------------------------------------

typedef struct vimo_zu_schema_DynamicRangeControl_ {
  // Plain bytes, not interpreted by this record. The program holds it as an optional, so a present
  // but empty payload differs from no payload.
  vimo::Vector<uint8_t> payload;
} vimo_zu_schema_DynamicRangeControl_t;

typedef enum vimo_zu_schema_SurroundDownmixMode_ : uint32_t {
  // The values 0 and 1 mean the same as in the stereo enumeration, but its value 2 has no
  // counterpart here, so one cannot be cast to the other.
  VIMO_ZU_SCHEMA_SURROUND_DOWNMIX_LoRo = 0,
  VIMO_ZU_SCHEMA_SURROUND_DOWNMIX_LtRtWithoutPhaseShift = 1,
} vimo_zu_schema_SurroundDownmixMode_t;

typedef enum vimo_zu_schema_StereoDownmixMode_ : uint32_t {
  VIMO_ZU_SCHEMA_STEREO_DOWNMIX_LoRo = 0,
  VIMO_ZU_SCHEMA_STEREO_DOWNMIX_LtRtWithoutPhaseShift = 1,
  VIMO_ZU_SCHEMA_STEREO_DOWNMIX_LtRtWithPhaseShift = 2,
} vimo_zu_schema_StereoDownmixMode_t;

typedef struct vimo_zu_schema_DownmixMode_ {
  vimo_zu_schema_SurroundDownmixMode_t surround;
  vimo_zu_schema_StereoDownmixMode_t stereo;
} vimo_zu_schema_DownmixMode_t;

// One selectable presentation, put together from references to beds, object groups and switch
// groups.
typedef struct vimo_zu_schema_Program_ {
  // Optional here but a plain number in the user-level program, so a conversion has to settle on a
  // value when it is absent.
  vimo::Optional<uint32_t> profile;
  vimo::Vector<vimo_zu_schema_Name_t> names;
  vimo::Optional<vimo_zu_user_ProgramKind_t> kind;
  vimo_bool_t is_native_content;
  vimo::Vector<vimo_zu_schema_BedReference_t> beds;
  vimo::Vector<vimo_zu_schema_ObjectGroupReference_t> object_groups;
  // Bare indexes: a switch group is referred to without a gain or flag, which sit on the
  // references inside its elements.
  vimo::Vector<uint32_t> switch_group_idxs;
  vimo::Optional<vimo_zu_user_Loudness_t> loudness;
  vimo::Optional<vimo_zu_schema_DynamicRangeControl_t> dynamic_range_control;
  vimo::Optional<vimo_zu_schema_DownmixMode_t> downmix_mode;
  // Index 0 is a valid bed, so having no fallback is expressed by the flag and not by a value.
  vimo::Optional<uint32_t> fallback_bed_idx;
} vimo_zu_schema_Program_t;

// One choice of a switch group. It refers to beds and object groups with the same records as a
// program does.
typedef struct vimo_zu_schema_SwitchGroupElement_ {
  vimo::Vector<vimo_zu_schema_Name_t> names;
  vimo::Optional<char[3]> language;
  vimo::Vector<vimo_zu_schema_ObjectGroupReference_t> object_groups;
  vimo::Vector<vimo_zu_schema_BedReference_t> beds;
} vimo_zu_schema_SwitchGroupElement_t;

typedef struct vimo_zu_schema_SwitchGroup_ {
  vimo::Vector<vimo_zu_schema_Name_t> names;
  vimo::Vector<vimo_zu_schema_SwitchGroupElement_t> elements;
} vimo_zu_schema_SwitchGroup_t;

// ---- the configuration ----------------------------------------------------

typedef struct vimo_zu_schema_ConfigHeader_ {
  vimo_zu_user_CodecId_t codec;
  vimo_bool_t is_supplemental_abr_block;
  uint32_t sample_rate;
  uint8_t bit_depth;
  // The id alone does not always give the size: 2 allows 400 or 402, and 31 stands for sizes
  // without an id. Hence block_size is stored as well, and the two must agree.
  vimo_zu_user_BlockSizeId_t block_size_id;
  uint16_t block_size;
  uint8_t nr_subblocks;
  // When present, this is the size that the user-level block reports in place of block_size.
  vimo::Optional<uint16_t> truncated_block_size;
  uint32_t audio_stream_idx_bw;
  // Sets how long a text part can be, so changing it changes where long texts are split.
  uint32_t txt_size_bw;
  vimo::Optional<uint16_t> stream_switch;
  vimo_bool_t is_transport_mode;
  // These counts repeat the lengths of the lists in the data part and must be kept in step with
  // them.
  uint32_t nr_programs;
  uint32_t nr_beds;
  uint32_t nr_object_groups;
  uint32_t nr_switch_groups;
  uint32_t default_program_idx;
  uint32_t default_binaural_program_idx;
  // Selects 16 instead of 8 bits per axis in quantize_position, which shrinks the step from 1/127
  // to 1/32767. Writer and reader must use the same value.
  vimo_bool_t position_high_resolution;
  uint32_t nr_extensions;
} vimo_zu_schema_ConfigHeader_t;

// The lists that the indexes in programs and switch groups point into; their order is part of the
// meaning.
typedef struct vimo_zu_schema_ConfigData_ {
  vimo::Vector<vimo_zu_schema_Program_t> programs;
  vimo::Vector<vimo_zu_schema_Bed_t> beds;
  vimo::Vector<vimo_zu_schema_ObjectGroup_t> object_groups;
  vimo::Vector<vimo_zu_schema_SwitchGroup_t> switch_groups;
  vimo::Vector<vimo_zu_user_Extension_t> extensions;
} vimo_zu_schema_ConfigData_t;

typedef struct vimo_zu_schema_Config_ {
  vimo_zu_schema_ConfigHeader_t header;
  vimo_zu_schema_ConfigData_t data;
} vimo_zu_schema_Config_t;

}  // extern "C"

namespace vimo::zu::schema {

// Text name of an engine sample type ("float", "int32", "int16", "double"), or
// `fallback` for any other value.
const char* sample_type_name(vimo_audio_sample_Type_t type, const char* fallback);

// A gain that changes nothing: not muted, 0 cB.
inline bool is_unity(const vimo_IntegralGain_t& gain) { return !gain.is_mute && gain.value_in_cB == 0; }

}  // namespace vimo::zu::schema
