/*
 * Defines the records and enumerations through which clients see a stream, some of which the
 * stream schema uses as well. The block at the end gathers the codec, the block size and the lists
 * of programs, beds, object groups and switch groups. Programs and switch group elements refer to
 * entries by index, as in the schema, but without the gains. The records have C linkage and fixed
 * layouts, and the aliases in the C++ namespace name the same types, so a changed field affects
 * both views.
 */
#pragma once
// Value types shared by the Zu stream schema and the user-level stream
// description that the decoder hands to its clients.

#include <cstdint>

#include "core/std/records.h"
#include "core/std/types.h"

extern "C" {

// Two padding bytes follow version, so compare the two fields and not the raw bytes.
typedef struct vimo_zu_user_CodecId_ {
  uint16_t version;
  uint32_t profile;
} vimo_zu_user_CodecId_t;

// Samples per channel of one block (see comp/base/zu/block_size.h).
typedef enum vimo_zu_user_BlockSizeId_ : uint32_t {
  // Values 0 to 22 name sizes, and the name table in block_size_id_name is indexed by them.
  // Renumbering or inserting a value here would shift the names there.
  VIMO_ZU_USER_BS_256 = 0,
  VIMO_ZU_USER_BS_400 = 1,
  // Alternates between two sizes: the pattern of five blocks is 400, 400, 402, 400, 400, or 2002
  // samples in all.
  VIMO_ZU_USER_BS_400_402 = 2,
  VIMO_ZU_USER_BS_480 = 3,
  VIMO_ZU_USER_BS_500 = 4,
  VIMO_ZU_USER_BS_512 = 5,
  VIMO_ZU_USER_BS_768 = 6,
  VIMO_ZU_USER_BS_800 = 7,
  // Five blocks of 800 or 802 samples add up to 4004.
  VIMO_ZU_USER_BS_800_802 = 8,
  VIMO_ZU_USER_BS_960 = 9,
  VIMO_ZU_USER_BS_1000 = 10,
  VIMO_ZU_USER_BS_1001 = 11,
  VIMO_ZU_USER_BS_1024 = 12,
  VIMO_ZU_USER_BS_1536 = 13,
  VIMO_ZU_USER_BS_1600 = 14,
  // Five blocks add up to 8008 samples: four of 1602 and one of 1600 in the middle.
  VIMO_ZU_USER_BS_1600_1602 = 15,
  VIMO_ZU_USER_BS_1920 = 16,
  VIMO_ZU_USER_BS_2000 = 17,
  VIMO_ZU_USER_BS_2002 = 18,
  VIMO_ZU_USER_BS_2048 = 19,
  VIMO_ZU_USER_BS_3072 = 20,
  VIMO_ZU_USER_BS_3840 = 21,
  VIMO_ZU_USER_BS_4096 = 22,
  // Has a name but no size: block_size_of_id gives 0 for it. The values 24 to 30 have neither.
  VIMO_ZU_USER_BS_Reserved = 23,
  // Marks a size that has no id of its own, such as 4095; the real size then has to come from the
  // block_size field.
  VIMO_ZU_USER_BS_Custom = 31,
} vimo_zu_user_BlockSizeId_t;

// The two orders number the same components differently, so a component id has a meaning only
// together with this value.
typedef enum vimo_zu_user_ChannelOrder_ : uint32_t {
  VIMO_ZU_USER_CHANNEL_ORDER_FuMa = 0,
  VIMO_ZU_USER_CHANNEL_ORDER_AmbiX = 1,
} vimo_zu_user_ChannelOrder_t;

// A pair of limits, used once for gain and once for each axis of a position.
typedef struct vimo_zu_user_Range_ {
  float min;
  float max;
} vimo_zu_user_Range_t;

// Muting is allowed or forbidden apart from the range, because a muted gain is a flag and not a
// level at the lower limit.
typedef struct vimo_zu_user_GainInteractivity_ {
  vimo_bool_t allow_mute;
  vimo_zu_user_Range_t relative_range;
} vimo_zu_user_GainInteractivity_t;

// The axes have separate ranges, so movement can be limited on one and left wide on another.
typedef struct vimo_zu_user_PositionInteractivity_ {
  vimo_zu_user_Range_t relative_x;
  vimo_zu_user_Range_t relative_y;
  vimo_zu_user_Range_t relative_z;
} vimo_zu_user_PositionInteractivity_t;

// Value 0 is a real kind, so an unknown kind must be expressed by the optional around it and not
// by 0.
typedef enum vimo_zu_user_ProgramKind_ : uint32_t {
  VIMO_ZU_USER_PROGRAM_KIND_IntegratedTVLoudspeaker = 0,
  VIMO_ZU_USER_PROGRAM_KIND_HighQualityLoudspeaker = 1,
  VIMO_ZU_USER_PROGRAM_KIND_MobileLoudspeaker = 2,
  VIMO_ZU_USER_PROGRAM_KIND_MobileHeadphones = 3,
  VIMO_ZU_USER_PROGRAM_KIND_HearingImpaired_Light = 4,
  VIMO_ZU_USER_PROGRAM_KIND_HearingImpaired_Heavy = 5,
  VIMO_ZU_USER_PROGRAM_KIND_VisuallyImpaired = 6,
  VIMO_ZU_USER_PROGRAM_KIND_SpokenSubtitle = 7,
  VIMO_ZU_USER_PROGRAM_KIND_LoudnessDRC = 8,
  VIMO_ZU_USER_PROGRAM_KIND_Other = 9,
  VIMO_ZU_USER_PROGRAM_KIND_EmergencyWarning_Optional = 10,
  VIMO_ZU_USER_PROGRAM_KIND_EmergencyWarning_Mandatory = 11,
} vimo_zu_user_ProgramKind_t;

// The values 0 to 7 are all named, two of them as reserved. ITU_R_BS_1770_4 is 4 here but 0 as a
// method, so the two enumerations must not be mixed.
typedef enum vimo_zu_user_LoudnessStandard_ : uint32_t {
  VIMO_ZU_USER_LOUDNESS_STANDARD_EBU_R_128 = 0,
  VIMO_ZU_USER_LOUDNESS_STANDARD_ATSC_A_85 = 1,
  VIMO_ZU_USER_LOUDNESS_STANDARD_ARIB_TR_B32 = 2,
  VIMO_ZU_USER_LOUDNESS_STANDARD_FreeTV_OP_59 = 3,
  VIMO_ZU_USER_LOUDNESS_STANDARD_ITU_R_BS_1770_4 = 4,
  VIMO_ZU_USER_LOUDNESS_STANDARD_Manual = 5,
  VIMO_ZU_USER_LOUDNESS_STANDARD__reserved1 = 6,
  VIMO_ZU_USER_LOUDNESS_STANDARD__reserved2 = 7,
} vimo_zu_user_LoudnessStandard_t;

// Tells how the loudness was measured, apart from the standard it follows; both are stored because
// one does not determine the other.
typedef enum vimo_zu_user_LoudnessMethod_ : uint32_t {
  VIMO_ZU_USER_LOUDNESS_METHOD_ITU_R_BS_1770_4 = 0,
  VIMO_ZU_USER_LOUDNESS_METHOD_User = 1,
  VIMO_ZU_USER_LOUDNESS_METHOD_DB_RMS = 2,
  VIMO_ZU_USER_LOUDNESS_METHOD__reserved = 3,
} vimo_zu_user_LoudnessMethod_t;

typedef enum vimo_zu_user_LoudnessNormalization_ : uint32_t {
  VIMO_ZU_USER_LOUDNESS_NORMALIZATION_None = 0,
  VIMO_ZU_USER_LOUDNESS_NORMALIZATION_FileBased = 1,
  VIMO_ZU_USER_LOUDNESS_NORMALIZATION_Live = 2,
  VIMO_ZU_USER_LOUDNESS_NORMALIZATION__reserved = 3,
} vimo_zu_user_LoudnessNormalization_t;

// Nine optional levels: "Program Integrated", "Program Loudness Range",
// "Program Short Term", "Program Momentary", "Program True Peak",
// "Program Short Term Max", "Program Momentary Max", "Program True Peak Max",
// "Speech Integrated".
typedef struct vimo_zu_user_LoudnessDataSet_ {
  // The index is the level kind, in the order listed above: 0 is the integrated level and 8 that
  // of speech. A downmix set may carry 0, 4, 5, 6 and 8, so one with a level at index 1 fails
  // is_valid_downmix_data_set.
  vimo::Optional<float> levels[9];
} vimo_zu_user_LoudnessDataSet_t;

// Names the standard, method and normalization once for up to four sets of levels, each of which
// can be absent.
typedef struct vimo_zu_user_Loudness_ {
  vimo_zu_user_LoudnessStandard_t standard;
  vimo_zu_user_LoudnessMethod_t method;
  vimo_zu_user_LoudnessNormalization_t normalization;
  vimo::Optional<vimo_zu_user_LoudnessDataSet_t> programme_data_set;
  vimo::Optional<vimo_zu_user_LoudnessDataSet_t> album_data_set;
  // The two downmix sets are bound by the narrower choice of level kinds; the programme and album
  // sets can use all nine.
  vimo::Optional<vimo_zu_user_LoudnessDataSet_t> primary_downmix_data_set;
  vimo::Optional<vimo_zu_user_LoudnessDataSet_t> secondary_downmix_data_set;
} vimo_zu_user_Loudness_t;

typedef struct vimo_zu_user_ExtensionVimoMatic_ {
  uint8_t preset;
  uint8_t strength;
} vimo_zu_user_ExtensionVimoMatic_t;

// Six floats, 24 bytes in all. The levels are in decibels, unlike the gains of the schema, which
// are whole centibels.
typedef struct vimo_zu_user_ExtensionVimoHeadphones_ {
  float room_size;
  float speaker_distance;
  float lfe_level_dB;
  float er_level_dB;
  float lr_level_dB;
  float damping;
} vimo_zu_user_ExtensionVimoHeadphones_t;

typedef struct vimo_zu_user_ExtensionVimoEncoderVersion_ {
  uint8_t major;
  uint8_t minor;
  uint8_t patch;
  // Holds 16 bits, or four hexadecimal digits, of a hash, so two different revisions can share a
  // value.
  uint16_t git_hash;
} vimo_zu_user_ExtensionVimoEncoderVersion_t;

typedef struct vimo_zu_user_ExtensionVimoEncodingDateTime_ {
  // A day adds 1440, and 32 bits last for more than 8000 years. Seconds are lost.
  uint32_t minutes_since_2023;
} vimo_zu_user_ExtensionVimoEncodingDateTime_t;

// Keeps the payload as raw bytes next to the vendor numbers, as there is no typed record for it.
// The bytes lie outside the record, behind the vector's pointer.
typedef struct vimo_zu_user_ExtensionUnknown_ {
  uint32_t vendor;
  uint32_t vendor_category;
  vimo::Vector<uint8_t> payload;
} vimo_zu_user_ExtensionUnknown_t;

// Value i selects the alternative at position i of the union in the extension record below, so add
// to both in the same order.
typedef enum vimo_zu_user_ExtensionTag_ : uint32_t {
  VIMO_ZU_USER_EXTENSION_VimoMatic = 0,
  VIMO_ZU_USER_EXTENSION_VimoHeadphones = 1,
  VIMO_ZU_USER_EXTENSION_VimoEncoderVersion = 2,
  VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime = 3,
  VIMO_ZU_USER_EXTENSION_Unknown = 4,
} vimo_zu_user_ExtensionTag_t;

typedef struct vimo_zu_user_Extension_ {
  // Must be read before the union. Only under the Unknown tag is there a payload pointer; under
  // other tags those bytes are floats or small integers.
  uint32_t tag;  // vimo_zu_user_ExtensionTag_t
  union {
    vimo_zu_user_ExtensionVimoMatic_t vimo_matic;
    vimo_zu_user_ExtensionVimoHeadphones_t vimo_headphones;
    vimo_zu_user_ExtensionVimoEncoderVersion_t vimo_encoder_version;
    vimo_zu_user_ExtensionVimoEncodingDateTime_t vimo_encoding_date_time;
    vimo_zu_user_ExtensionUnknown_t unknown;
  };
} vimo_zu_user_Extension_t;

// ---- the user block -------------------------------------------------------
// The description of a stream that applications and containers see, built
// from the stream configuration (see comp/zu/user/block_builder.h). Lists are
// {count, pointer} pairs in memory of the builder's block manager.

// A language code is three characters without terminator; `value` is
// NUL-terminated, or null when its copy could not be allocated.
typedef struct vimo_zu_user_Name_ {
  // The pointer is aligned to 8, so five padding bytes follow the code and the record takes 16
  // bytes.
  char lang[3];
  const char* value;
} vimo_zu_user_Name_t;

// The schema's counterpart also has a gain, which is not passed on to clients here.
typedef struct vimo_zu_user_BedReference_ {
  vimo_bool_t allow_interactivity;
  uint32_t ref_idx;
} vimo_zu_user_BedReference_t;

typedef struct vimo_zu_user_ObjectGroupReference_ {
  vimo_bool_t allow_interactivity;
  uint32_t ref_idx;
} vimo_zu_user_ObjectGroupReference_t;

typedef enum vimo_zu_user_QualityLevel_ : uint32_t {
  // The values rise with quality but have gaps (0, 1, 3, 7, 11, 15). They can be compared, yet
  // must not serve as an index into a table of six names.
  VIMO_ZU_USER_QUALITY_LEVEL_Undefined = 0,
  VIMO_ZU_USER_QUALITY_LEVEL_UltraLow = 1,
  VIMO_ZU_USER_QUALITY_LEVEL_Low = 3,
  VIMO_ZU_USER_QUALITY_LEVEL_Medium = 7,
  VIMO_ZU_USER_QUALITY_LEVEL_High = 11,
  VIMO_ZU_USER_QUALITY_LEVEL_Perfect = 15,
} vimo_zu_user_QualityLevel_t;

// All zero ("Undefined", no flag) until the encoder fills it from its settings.
typedef struct vimo_zu_user_Quality_ {
  vimo_bool_t lossless;
  vimo_bool_t vimo_codec;
  vimo_bool_t transparent;
  vimo_bool_t lossy;
  // A level of 0 means undefined and not the lowest quality, which is 1, so test for it before
  // comparing levels.
  vimo_zu_user_QualityLevel_t quality_level;
} vimo_zu_user_Quality_t;

// Reduces the variants of a bed, up to four in the schema, to the first one and the binauralized
// one.
typedef struct vimo_zu_user_BedConfigChannels_ {
  uint32_t primary_layout;  // channel mask of the first variant
  // A channel mask, where the schema stores the id of the variant; the conversion has to look the
  // mask up.
  vimo::Optional<uint32_t> binauralized_layout;
} vimo_zu_user_BedConfigChannels_t;

typedef struct vimo_zu_user_BedConfigAmbisonics_ {
  // Component id 3 sets bit 3, and so would id 35. The number of set bits can therefore be lower
  // than the number of channels.
  uint32_t layout;  // bit (id & 31) for every ambisonic channel of the bed
  vimo_zu_user_ChannelOrder_t channel_order;
} vimo_zu_user_BedConfigAmbisonics_t;

typedef enum vimo_zu_user_BedConfigTag_ : uint32_t {
  // The same values as the bed tags of the schema, though the records they select are different.
  VIMO_ZU_USER_BED_CONFIG_Channels = 0,
  VIMO_ZU_USER_BED_CONFIG_Ambisonics = 1,
} vimo_zu_user_BedConfigTag_t;

typedef struct vimo_zu_user_BedConfig_ {
  // Both alternatives start with a mask, but the bits stand for speaker channels in one and for
  // ambisonic components in the other.
  uint32_t tag;  // vimo_zu_user_BedConfigTag_t
  union {
    vimo_zu_user_BedConfigChannels_t channels;
    vimo_zu_user_BedConfigAmbisonics_t ambisonics;
  };
} vimo_zu_user_BedConfig_t;

// What a client learns of a bed: names, permissions, layout and quality, without the list of
// channels and their stream indexes.
typedef struct vimo_zu_user_Bed_ {
  uint32_t idx;
  vimo::Vector<vimo_zu_user_Name_t> names;
  vimo_bool_t allow_binaural_rendering;
  vimo_bool_t compensate_head_movement;
  vimo::Optional<vimo_zu_user_GainInteractivity_t> gain_interactivity;
  vimo_zu_user_BedConfig_t config;
  vimo_zu_user_Quality_t quality;
} vimo_zu_user_Bed_t;

typedef struct vimo_zu_user_ObjectGroup_ {
  uint32_t idx;
  vimo::Vector<vimo_zu_user_Name_t> names;
  // Just the number: the objects themselves, with their positions and gains, stay in the schema.
  uint32_t nr_objects;
  // Called language in the schema's object group. Three characters without a terminator,
  // meaningful when the flag is set.
  vimo::Optional<char[3]> content_language;
  vimo::Optional<vimo_zu_user_GainInteractivity_t> gain_interactivity;
  vimo::Optional<vimo_zu_user_PositionInteractivity_t> position_interactivity;
  vimo_bool_t allow_binaural_rendering;
  vimo_bool_t compensate_head_movement;
  vimo_zu_user_Quality_t quality;
} vimo_zu_user_ObjectGroup_t;

typedef struct vimo_zu_user_SwitchGroupElement_ {
  vimo::Vector<vimo_zu_user_Name_t> names;
  vimo::Optional<char[3]> language;
  // Starts again at 0 in each group, so an element is identified by the group's idx and this one
  // together.
  uint32_t idx;  // position within the group
  vimo::Vector<vimo_zu_user_ObjectGroupReference_t> object_groups;
  vimo::Vector<vimo_zu_user_BedReference_t> beds;
} vimo_zu_user_SwitchGroupElement_t;

typedef struct vimo_zu_user_SwitchGroup_ {
  uint32_t idx;
  vimo::Vector<vimo_zu_user_Name_t> names;
  vimo::Vector<vimo_zu_user_SwitchGroupElement_t> elements;
} vimo_zu_user_SwitchGroup_t;

typedef struct vimo_zu_user_Program_ {
  uint32_t idx;
  // Not optional, unlike the schema's field, so a client cannot tell from it whether the stream
  // gave a profile.
  uint32_t profile;
  vimo_bool_t is_native_content;
  vimo::Vector<vimo_zu_user_Name_t> names;
  vimo::Vector<vimo_zu_user_BedReference_t> beds;
  vimo::Vector<vimo_zu_user_ObjectGroupReference_t> object_groups;
  // Refers to switch groups of the block by index, with no interactivity flag at this level.
  vimo::Vector<uint32_t> switch_group_idxs;
  vimo::Optional<vimo_zu_user_Loudness_t> loudness;
  vimo::Optional<vimo_zu_user_ProgramKind_t> kind;
} vimo_zu_user_Program_t;

// The root of the description. Its lists point to memory held by the builder's block manager, so
// the block must not be used after that memory is released.
typedef struct vimo_zu_user_Block_ {
  vimo_zu_user_CodecId_t codec;
  uint32_t sample_rate;
  uint8_t bit_depth;
  vimo_zu_user_BlockSizeId_t block_size_id;
  // With a truncated size this no longer has to match block_size_id; take the number of samples
  // from here and not from the id.
  uint32_t block_size;  // the truncated size when the stream has one
  vimo_bool_t is_transport_mode;
  // Like the index below, it selects an entry of programs, so check it against the count before
  // use when the list can be empty.
  uint32_t default_program_idx;
  uint32_t default_binaural_program_idx;
  vimo::Vector<vimo_zu_user_Program_t> programs;
  vimo::Vector<vimo_zu_user_Bed_t> beds;
  vimo::Vector<vimo_zu_user_ObjectGroup_t> object_groups;
  vimo::Vector<vimo_zu_user_SwitchGroup_t> switch_groups;
  // Uses the same extension record as the schema, so the tag has to be checked here too.
  vimo::Vector<vimo_zu_user_Extension_t> extensions;
} vimo_zu_user_Block_t;

}  // extern "C"

// The element lists are 8-byte aligned records; the flat interfaces and the
// codec box rely on these sizes.
static_assert(sizeof(vimo_zu_user_Name_t) == 16);
// 16 bytes of names, 8 of language, 4 of idx, 4 of padding and two lists of 16 make 64. A new
// field would break this, except where it fits into the padding.
static_assert(sizeof(vimo_zu_user_SwitchGroupElement_t) == 64);

namespace vimo::zu::user {

using CodecId = vimo_zu_user_CodecId_t;
using BlockSizeId = vimo_zu_user_BlockSizeId_t;
using ChannelOrder = vimo_zu_user_ChannelOrder_t;
using Range = vimo_zu_user_Range_t;
using GainInteractivity = vimo_zu_user_GainInteractivity_t;
using PositionInteractivity = vimo_zu_user_PositionInteractivity_t;
using ProgramKind = vimo_zu_user_ProgramKind_t;
using LoudnessStandard = vimo_zu_user_LoudnessStandard_t;
using LoudnessMethod = vimo_zu_user_LoudnessMethod_t;
using LoudnessNormalization = vimo_zu_user_LoudnessNormalization_t;
using LoudnessDataSet = vimo_zu_user_LoudnessDataSet_t;
using Loudness = vimo_zu_user_Loudness_t;
using Extension = vimo_zu_user_Extension_t;
using Name = vimo_zu_user_Name_t;
using BedReference = vimo_zu_user_BedReference_t;
using ObjectGroupReference = vimo_zu_user_ObjectGroupReference_t;
using QualityLevel = vimo_zu_user_QualityLevel_t;
using Quality = vimo_zu_user_Quality_t;
using BedConfigChannels = vimo_zu_user_BedConfigChannels_t;
using BedConfigAmbisonics = vimo_zu_user_BedConfigAmbisonics_t;
using BedConfig = vimo_zu_user_BedConfig_t;
using Bed = vimo_zu_user_Bed_t;
using ObjectGroup = vimo_zu_user_ObjectGroup_t;
using SwitchGroupElement = vimo_zu_user_SwitchGroupElement_t;
using SwitchGroup = vimo_zu_user_SwitchGroup_t;
using Program = vimo_zu_user_Program_t;
using Block = vimo_zu_user_Block_t;

namespace ext {
using VimoMatic = vimo_zu_user_ExtensionVimoMatic_t;
using VimoEncoderVersion = vimo_zu_user_ExtensionVimoEncoderVersion_t;
using VimoEncodingDateTime = vimo_zu_user_ExtensionVimoEncodingDateTime_t;
using Unknown = vimo_zu_user_ExtensionUnknown_t;
}  // namespace ext

}  // namespace vimo::zu::user
