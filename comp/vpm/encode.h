/*
 * Describes one encode as a tree of plain structs with vimo_vpm_v1_Encode_t at its root, where a
 * tag selects Zu, VimoCodec or headphone settings. The Zu branch is the deepest: it holds encode
 * groups, binaural renders and an optional tuning record. An Optional keeps "not given" apart from
 * zero or false, while plain fields always hold a value. Code that reads a union has to look at
 * its tag first. The enumerator values also serve as table positions in enum_text.cpp, so a change
 * here needs the same change there.
 */
#pragma once
// Production-metadata records that describe the encodes to produce: Zu codec
// encodes, encodes of the earlier VimoCodec and headphone renders, with the
// parameter records of those encoders that a document embeds. Conventions are
// those of content.h.

#include <cstdint>

#include "comp/vpm/content.h"

// ---- Parameters of the VimoCodec v3 encoder embedded in documents ----

enum vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t : int32_t {
  // Zero stands for the default and is not part of the scale, which falls from BEST at 1 to
  // MINIMAL at 5. A larger number therefore means lower quality, the reverse of
  // vimo_vpm_v1_ZuV1QualityLevel_t, and the two must not be compared or converted by value.
  VIMO_CODEC_ENCODER_V3_QUALITY_DEFAULT = 0,
  VIMO_CODEC_ENCODER_V3_QUALITY_BEST = 1,
  VIMO_CODEC_ENCODER_V3_QUALITY_HIGH = 2,
  VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM = 3,
  VIMO_CODEC_ENCODER_V3_QUALITY_LOW = 4,
  VIMO_CODEC_ENCODER_V3_QUALITY_MINIMAL = 5,
};

// A value added at the end also needs a text at the end of kClusterAlgo; until then text_of()
// returns null for it.
enum vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t : int32_t {
  VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_GVM = 0,
  VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_GVM_OLD_REF = 1,
  VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_GVM_OLD_FAST = 2,
  VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_QUANTIZATION = 3,
};

// The two limits are given or left out together, because the encode's internal parameters wrap the
// pair in one Optional.
struct vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t {
  uint32_t min;
  uint32_t max;
};

// All fields are Optional, so a record with none of them set is valid and means that nothing was
// specified. That is why the parent embeds this struct directly instead of wrapping it in another
// Optional.
struct vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t {
  vimo::Optional<uint32_t> centers_max;
  vimo::Optional<vimo_bool_t> force_origin_center;
  vimo::Optional<vimo_bool_t> randomize_deltas;
  // A seed of 0 can be asked for explicitly and differs from giving no seed.
  vimo::Optional<uint32_t> seed;
  vimo::Optional<vimo_bool_t> allow_merge;
  vimo::Optional<vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t> algo;
  vimo::Optional<vimo_bool_t> gvm_update_after_insert;
  vimo::Optional<vimo_bool_t> gvm_update_after_merge;
  vimo::Optional<vimo_bool_t> gvm_use_sorted_centers;
};

// The codec's carrier instruction set; documents only store and copy it.
enum vimo_codec_v3_metadata_DazaOpcode_t : int32_t {};

// The opcode enum has no enumerators, but its fixed int32_t base lets it carry any 32-bit value
// unchanged.
struct vimo_codec_v3_metadata_DazaInstruction_t {
  vimo_codec_v3_metadata_DazaOpcode_t opcode;
  uint32_t data;
};

struct vimo_codec_v3_metadata_CarrierDazaInstruction_t {
  vimo_channel_Id_t channel;
  vimo_codec_v3_metadata_DazaInstruction_t instruction;
};

// NOT_INDICATED is a value that a document can state. It differs from an unset room_type in the
// VimoCodec internal parameters, where nothing was stated at all.
enum vimo_RoomType_t : int32_t {
  VIMO_ROOM_TYPE_NOT_INDICATED = 0,
  VIMO_ROOM_TYPE_X_CURVE1 = 1,
  VIMO_ROOM_TYPE_X_CURVE2 = 2,
  VIMO_ROOM_TYPE_SMALL = 3,
};

// ---- Parameters of the headphone renderer embedded in documents ----

enum vimo_headphones_v2_parameter_UserPreset_t : int32_t {
  // Zero is a real preset here, so "no preset chosen" can be expressed only by the Optional around
  // it.
  VIMO_HEADPHONES_V2_USER_PRESET_HOME_CINEMA = 0,
  VIMO_HEADPHONES_V2_USER_PRESET_LOUNGE = 1,
  VIMO_HEADPHONES_V2_USER_PRESET_MOVIE_THEATER = 2,
  VIMO_HEADPHONES_V2_USER_PRESET_CONCERT_HALL = 3,
};

enum vimo_headphones_v2_parameter_HRTFPreset_t : int32_t {
  VIMO_HEADPHONES_V2_HRTF_PRESET_HPV2 = 0,
  VIMO_HEADPHONES_V2_HRTF_PRESET_GENERIC2 = 1,
};

enum vimo_headphones_v2_parameter_PerformancePreset_t : int32_t {
  VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_LOW = 0,
  VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_MEDIUM = 1,
  VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_HIGH = 2,
  VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_FULL = 3,
};

// ---- Zu v1 encode ----

enum vimo_vpm_v1_ZuV1BitRateType_t : int32_t {
  VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CBR = 0,
  VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CVBR = 1,
};

enum vimo_vpm_v1_ZuV1PerformanceType_t : int32_t {
  VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_MAXIMUM_EFFICIENCY = 0,
  VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_JUST_IN_TIME = 1,
  VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_MAXIMUM_SPEED = 2,
};

// The scale is centred on MEDIUM, which is also what a zeroed record holds. Because it starts at
// -2, a table lookup has to shift it: -2 becomes row 0 and HIGH, at 1, becomes row 3. CUSTOM has
// the largest number but is not a step above HIGH.
enum vimo_vpm_v1_ZuV1QualityLevel_t : int32_t {
  VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_ULTRA_LOW = -2,
  VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW = -1,
  VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM = 0,
  VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_HIGH = 1,
  VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM = 2,
};

enum vimo_vpm_v1_ZuV1WaveformCodingType_t : int32_t {
  VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS = 0,
  VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT = 1,
  VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY = 2,
  VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC = 3,
};

enum vimo_vpm_v1_DownmixToInputLayoutType_t : int32_t {
  VIMO_VPM_V1_DOWNMIX_TO_INPUT_LAYOUT_TYPE_BUILT_IN = 0,
  VIMO_VPM_V1_DOWNMIX_TO_INPUT_LAYOUT_TYPE_FALLBACK = 1,
  VIMO_VPM_V1_DOWNMIX_TO_INPUT_LAYOUT_TYPE_FORCED = 2,
};

struct vimo_vpm_v1_DownmixToInputLayout_t {
  vimo_vpm_v1_DownmixToInputLayoutType_t type;
  uint32_t layout;
};

// Settings of an encode group coded with the earlier VimoCodec.
struct vimo_vpm_v1_ZuV1VimoCodecV3Parameters_t {
  vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality;
  vimo_vpm_v1_DownmixToInputLayout_t downmix_to_input_layout;
};

struct vimo_vpm_v1_ZuV1EncodeGroup_t {
  vimo::Vector<vimo_vpm_v1_GroupReference_t> references;
  vimo_vpm_v1_ZuV1QualityLevel_t quality;
  // Quality always has a value, but the bit rate may be missing; test the Optional instead of
  // comparing with 0.
  vimo::Optional<uint32_t> bit_rate;
  vimo_vpm_v1_ZuV1WaveformCodingType_t waveform_coding_type;
  vimo::Vector<vimo_vpm_v1_GroupReference_t> channel_coding_references;
  vimo::Vector<vimo_vpm_v1_GroupReference_t> object_coding_references;
  vimo_bool_t force_lossless_decoding;
  // Stored in each group whatever its coding type, with no tag or Optional around it, so check
  // waveform_coding_type before relying on it.
  vimo_vpm_v1_ZuV1VimoCodecV3Parameters_t vimo_codec_v3_parameters;
};

// Which variant of a bed a headphone render uses.
struct vimo_vpm_v1_Bed_Variant_t {
  uint32_t bed_id;
  uint32_t variant_id;
};

// Headphone renderer settings (a headphone encode, or a binaural render of a
// Zu encode).
struct vimo_vpm_v1_VimoHeadphonesV2Parameters_t {
  vimo::Vector<vimo_vpm_v1_Bed_Variant_t> bed_variants;
  vimo::Optional<vimo_headphones_v2_parameter_UserPreset_t> user_preset;
  vimo::Optional<vimo_headphones_v2_parameter_HRTFPreset_t> hrtf_preset;
  vimo::Optional<vimo_headphones_v2_parameter_PerformancePreset_t> performance_preset;
  // The numbers from here to damping are Optional so that 0 can be requested as a setting of its
  // own. The limiter flag is plain, so a zeroed record has it off.
  vimo::Optional<float> head_size;
  vimo::Optional<float> room_size;
  vimo::Optional<float> speaker_distance;
  vimo::Optional<float> lfe_level;
  vimo::Optional<float> er_level;
  vimo::Optional<float> lr_level;
  vimo::Optional<float> damping;
  vimo_bool_t enable_limiter;
};

struct vimo_vpm_v1_ZuV1BinauralRenderedChannel_t {
  vimo_channel_Id_t id;
  uint32_t source_id;
};

// A binaural signal has exactly two channels, so a fixed array is enough and no count is stored.
// Each entry pairs a channel with the id of its source.
struct vimo_vpm_v1_ZuV1BinauralRenderedChannels_t {
  vimo_vpm_v1_ZuV1BinauralRenderedChannel_t channels[2];
};

enum vimo_vpm_v1_ZuV1BinauralRenderConfig_Tag_t : uint32_t {
  VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_VIMO_HEADPHONES_V2 = 0,
  VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_PRE_RENDERED = 1,
};

// Tagged union: where the binaural signal of a render comes from.
struct vimo_vpm_v1_ZuV1BinauralRenderConfig_t {
  // Says which union member may be read: with tag 0, reading pre_rendered would take headphone
  // settings for channel ids. The type is a plain integer, so a value outside the enum can be
  // stored and readers need a branch for it.
  uint32_t tag;
  union {
    vimo_vpm_v1_VimoHeadphonesV2Parameters_t vimo_headphones_render;
    vimo_vpm_v1_ZuV1BinauralRenderedChannels_t pre_rendered;
  };
};

struct vimo_vpm_v1_ZuV1BinauralRender_t {
  // Required here, whereas a standalone headphone encode may leave its program_id out.
  uint32_t program_id;
  vimo_vpm_v1_ZuV1QualityLevel_t quality;
  vimo::Optional<uint32_t> bit_rate;
  vimo_vpm_v1_ZuV1WaveformCodingType_t waveform_coding_type;
  vimo_vpm_v1_ZuV1BinauralRenderConfig_t config;
};

struct vimo_vpm_v1_ZuV1StreamSwitchData_t {
  uint16_t a;
  uint16_t b;
  uint16_t n;
};

// The three numbers of data are set or missing as one unit, independently of random.
struct vimo_vpm_v1_ZuV1StreamSwitch_t {
  vimo::Optional<vimo_bool_t> random;
  vimo::Optional<vimo_vpm_v1_ZuV1StreamSwitchData_t> data;
};

// This switch has the opposite sense to the is_enabled flags of the records below: true turns the
// tool off.
struct vimo_vpm_v1_ZuV1InternalPCAParameters_t {
  vimo::Optional<vimo_bool_t> is_force_disabled;
};

// Each field has three states. For is_enabled, unset expresses no wish, while true and false are
// both explicit requests.
struct vimo_vpm_v1_ZuV1InternalPCCParameters_t {
  vimo::Optional<vimo_bool_t> is_enabled;
  vimo::Optional<uint32_t> partial_bed_layout;
  vimo::Optional<uint32_t> carrier_layout;
  vimo::Optional<vimo_bool_t> is_frequency_resolution_high;
  vimo::Optional<vimo_bool_t> is_time_resolution_high;
};

struct vimo_vpm_v1_ZuV1InternalPOCParameters_t {
  vimo::Optional<vimo_bool_t> is_enabled;
  vimo::Optional<vimo_bool_t> is_frequency_resolution_high;
  vimo::Optional<vimo_bool_t> is_time_resolution_high;
  vimo::Optional<uint32_t> empty_bed_layout;
  vimo::Optional<vimo_bool_t> force_all_layouts_supported;
};

struct vimo_vpm_v1_ZuV1InternalPWCParameters_t {
  vimo::Optional<uint8_t> nr_scale_factor_bands_per_critical_band;
};

struct vimo_vpm_v1_ZuV1InternalBWEParameters_t {
  vimo::Optional<vimo_bool_t> is_enabled;
  vimo::Optional<uint8_t> resolution;
};

struct vimo_vpm_v1_ZuV1InternalLFEParameters_t {
  vimo::Optional<uint32_t> force_downsample_factor;
};

struct vimo_vpm_v1_ZuV1InternalSASCParameters_t {
  vimo::Optional<vimo_bool_t> is_enabled;
};

struct vimo_vpm_v1_ZuV1InternalFallbackBedParameters_t {
  vimo::Optional<uint32_t> bit_rate_kbps;
};

// The fields are plain because the parent makes the whole record Optional, so both limits come
// together. A size field of 5 bits, for example, can hold text sizes up to 31.
struct vimo_vpm_v1_ZuV1InternalNamesParameters_t {
  uint32_t max_nr_names;    // most names written per entity
  uint8_t max_txt_size_bw;  // bit width of a name's text size field
};

// There are two levels of absence: the parent can leave this record out, or include it with value
// unset, which asks for constant quality without naming a number.
struct vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t {
  vimo::Optional<float> value;
};

// Tuning of the Zu encoder's tools. An encode without this record behaves as
// if an all-zero record were given.
struct vimo_vpm_v1_ZuV1InternalParameters_t {
  // A switch, unrelated to the decoder_profile number further down. In an all-zero record it is
  // off and profile_dir is null.
  vimo_bool_t profile;
  const char* profile_dir;
  vimo_vpm_v1_ZuV1InternalPCAParameters_t pca;
  vimo_vpm_v1_ZuV1InternalPCCParameters_t pcc;
  vimo_vpm_v1_ZuV1InternalPOCParameters_t poc;
  vimo_vpm_v1_ZuV1InternalPWCParameters_t pwc;
  vimo_vpm_v1_ZuV1InternalBWEParameters_t bwe;
  vimo_vpm_v1_ZuV1InternalLFEParameters_t lfe;
  vimo_vpm_v1_ZuV1InternalSASCParameters_t sasc;
  vimo_vpm_v1_ZuV1InternalFallbackBedParameters_t fallback_bed;
  vimo::Optional<vimo_vpm_v1_ZuV1InternalNamesParameters_t> names;
  vimo::Optional<vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t> use_constant_quality;
  vimo::Optional<vimo_bool_t> clamp_gains;
  vimo_bool_t transmit_vimo_extension_data_always;
  vimo::Optional<vimo_bool_t> add_encoder_details_to_vimo_extension;
  vimo::Optional<vimo_bool_t> add_encoding_date_time_to_vimo_extension;
  vimo_bool_t add_dynamic_range_control;
  // Separate from the decoder_profile of vimo_vpm_v1_ZuV1Encode_t, which is always present; this
  // one can be unset.
  vimo::Optional<uint32_t> decoder_profile;
  vimo::Optional<uint32_t> audio_stream_idx_bw;
  vimo_bool_t disable_audio_scaling;
};

// The rate type, block size and sample rate apply to the encode as a whole, while quality and bit
// rate are chosen separately by each group and each binaural render.
struct vimo_vpm_v1_ZuV1Encode_t {
  uint32_t decoder_profile;
  vimo::Optional<uint32_t> block_size;
  vimo_bool_t is_block_size_alternating;
  vimo::Optional<uint32_t> sample_rate;
  vimo_vpm_v1_ZuV1BitRateType_t bit_rate_type;
  vimo::Optional<uint32_t> buffer_size;  // constrained-variable bit rate only
  vimo_vpm_v1_ZuV1PerformanceType_t performance_type;
  vimo::Optional<uint32_t> nr_metadata_subblocks;
  vimo::Vector<vimo_vpm_v1_ZuV1EncodeGroup_t> encode_groups;
  vimo::Vector<vimo_vpm_v1_ZuV1BinauralRender_t> binaural_renders;
  vimo_vpm_v1_ZuV1StreamSwitch_t stream_switch;
  vimo::Optional<vimo_vpm_v1_ZuV1InternalParameters_t> internal_parameters;
};

// ---- VimoCodec v3 encode ----

struct vimo_vpm_v1_VimoCodecV3InternalParameters_t {
  vimo::Optional<vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t> bit_line;
  vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t clustering;
  vimo::Optional<vimo_bool_t> native_content;
  vimo::Optional<vimo_bool_t> dither;
  // Needs no Optional, since an empty list already says that there are no additional instructions.
  vimo::Vector<vimo_codec_v3_metadata_CarrierDazaInstruction_t> additional_daza_instructions;
  vimo::Optional<vimo_RoomType_t> room_type;
  vimo::Optional<uint8_t> nr_threads;
};

struct vimo_vpm_v1_VimoCodecV3Encode_t {
  vimo::Optional<uint32_t> block_size;
  vimo::Optional<uint32_t> sample_rate;
  // Not Optional, because the enum has its own DEFAULT at 0 for the case where no quality was
  // chosen.
  vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality;
  vimo::Optional<vimo_bool_t> downmix_limiter_enabled;
  uint32_t program_id;
  vimo::Optional<vimo_vpm_v1_VimoCodecV3InternalParameters_t> internal_parameters;
};

// ---- Headphone render ----

struct vimo_vpm_v1_VimoHeadphonesV2Encode_t {
  vimo::Optional<uint32_t> program_id;
  vimo_vpm_v1_VimoHeadphonesV2Parameters_t parameters;
  vimo::Optional<uint32_t> sample_rate;
};

// ---- The encode ----

enum vimo_vpm_v1_EncodeParameters_Tag_t : uint32_t {
  // The numbers are also rows of kEncodeParametersTag, so tag 1 reads as "VimoCodecV3".
  VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1 = 0,
  VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3 = 1,
  VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2 = 2,
};

// Tagged union selecting the encode kind.
struct vimo_vpm_v1_EncodeParameters_t {
  uint32_t tag;
  // The members share storage, so each encode takes the space of the largest one whatever its tag
  // says.
  union {
    vimo_vpm_v1_ZuV1Encode_t vzuv1;
    vimo_vpm_v1_VimoCodecV3Encode_t vcv3;
    vimo_vpm_v1_VimoHeadphonesV2Encode_t vhpv2;
  };
};

struct vimo_vpm_v1_Encode_t {
  // Kept outside the union, so an encode can be found by its id before its kind is known.
  uint32_t id;
  vimo_vpm_v1_EncodeParameters_t parameters;
};
