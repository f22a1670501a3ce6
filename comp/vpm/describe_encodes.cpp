#include "comp/vpm/describe_encodes.h"

#include "comp/naft/enums.h"
#include "comp/naft/zu_user.h"
#include "comp/vpm/describe_beds.h"
#include "comp/vpm/describe_content.h"
#include "comp/vpm/describe_enums.h"

namespace vimo::naft {

namespace {

std::string unit_encoder_type(const char* short_name) {
  return c_type_name({"vimo", "codec", "encoder", "v3", "unit_encoder", "parameter"}, short_name);
}

std::string codec_metadata_type(const char* short_name) {
  return c_type_name({"vimo", "codec", "v3", "metadata"}, short_name);
}

const char* encode_parameters_tag_text(uint32_t tag) {
  switch (tag) {
    case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1:
      return "VimoZuV1";
    case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3:
      return "VimoCodecV3";
    case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2:
      return "VimoHeadphonesV2";
    default:
      return nullptr;
  }
}

const char* binaural_render_config_tag_text(uint32_t tag) {
  switch (tag) {
    case VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_VIMO_HEADPHONES_V2:
      return "VimoHeadphonesV2";
    case VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_PRE_RENDERED:
      return "PreRendered";
    default:
      return nullptr;
  }
}

}  // namespace

// ---- VimoCodec v3 and headphone encodes ----

Result describe_BitLine(Scope& s, const vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t* v,
                        const PrintOptions& o) {
  using T = vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t;
  return describe_struct(s, v, o, unit_encoder_type("BitLine"), field("min", &T::min, describe_uint32),
                         field("max", &T::max, describe_uint32));
}

VIMO_NAFT_DEFINE_OPTIONAL(BitLine, vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t, unit_encoder_type("BitLine"),
                          describe_BitLine)

VIMO_NAFT_DEFINE_OPTIONAL(ClusterAlgo, vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t,
                          unit_encoder_type("ClusterAlgo"), describe_ClusterAlgo)

Result describe_Clustering(Scope& s, const vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t* v,
                           const PrintOptions& o) {
  using T = vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t;
  return describe_struct(
      s, v, o, unit_encoder_type("Clustering"), field("centers_max", &T::centers_max, describe_optional_uint32),
      field("force_origin_center", &T::force_origin_center, describe_optional_bool),
      field("randomize_deltas", &T::randomize_deltas, describe_optional_bool),
      field("seed", &T::seed, describe_optional_uint32), field("allow_merge", &T::allow_merge, describe_optional_bool),
      field("algo", &T::algo, describe_optional_ClusterAlgo),
      field("gvm_update_after_insert", &T::gvm_update_after_insert, describe_optional_bool),
      field("gvm_update_after_merge", &T::gvm_update_after_merge, describe_optional_bool),
      field("gvm_use_sorted_centers", &T::gvm_use_sorted_centers, describe_optional_bool));
}

Result describe_DazaInstruction(Scope& s, const vimo_codec_v3_metadata_DazaInstruction_t* v, const PrintOptions& o) {
  using T = vimo_codec_v3_metadata_DazaInstruction_t;
  return describe_struct(s, v, o, codec_metadata_type("DazaInstruction"),
                         field("opcode", &T::opcode, describe_DazaOpcode), field("data", &T::data, describe_uint32));
}

Result describe_CarrierDazaInstruction(Scope& s, const vimo_codec_v3_metadata_CarrierDazaInstruction_t* v,
                                       const PrintOptions& o) {
  using T = vimo_codec_v3_metadata_CarrierDazaInstruction_t;
  return describe_struct(s, v, o, codec_metadata_type("CarrierDazaInstruction"),
                         field("channel", &T::channel, describe_channel_Id),
                         field("instruction", &T::instruction, describe_DazaInstruction));
}

VIMO_NAFT_DEFINE_VECTOR(CarrierDazaInstruction, vimo_codec_v3_metadata_CarrierDazaInstruction_t,
                        codec_metadata_type("CarrierDazaInstruction"), describe_CarrierDazaInstruction)

VIMO_NAFT_DEFINE_OPTIONAL(RoomType, vimo_RoomType_t, c_type_name({"vimo"}, "RoomType"), describe_RoomType)

Result describe_VimoCodecV3InternalParameters(Scope& s, const vimo_vpm_v1_VimoCodecV3InternalParameters_t* v,
                                              const PrintOptions& o) {
  using T = vimo_vpm_v1_VimoCodecV3InternalParameters_t;
  return describe_struct(
      s, v, o, vpm_type("VimoCodecV3InternalParameters"), field("bit_line", &T::bit_line, describe_optional_BitLine),
      field("clustering", &T::clustering, describe_Clustering),
      field("native_content", &T::native_content, describe_optional_bool),
      field("dither", &T::dither, describe_optional_bool),
      field("additional_daza_instructions", &T::additional_daza_instructions, describe_vector_CarrierDazaInstruction),
      field("room_type", &T::room_type, describe_optional_RoomType),
      field("nr_threads", &T::nr_threads, describe_optional_uint8));
}

VIMO_NAFT_DEFINE_OPTIONAL(VimoCodecV3InternalParameters, vimo_vpm_v1_VimoCodecV3InternalParameters_t,
                          vpm_type("VimoCodecV3InternalParameters"), describe_VimoCodecV3InternalParameters)

Result describe_VimoCodecV3Encode(Scope& s, const vimo_vpm_v1_VimoCodecV3Encode_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_VimoCodecV3Encode_t;
  return describe_struct(
      s, v, o, vpm_type("VimoCodecV3Encode"), field("block_size", &T::block_size, describe_optional_uint32),
      field("sample_rate", &T::sample_rate, describe_optional_uint32),
      field("quality", &T::quality, describe_parameter_Quality),
      field("downmix_limiter_enabled", &T::downmix_limiter_enabled, describe_optional_bool),
      field("program_id", &T::program_id, describe_uint32),
      field("internal_parameters", &T::internal_parameters, describe_optional_VimoCodecV3InternalParameters));
}

VIMO_NAFT_DEFINE_OPTIONAL(UserPreset, vimo_headphones_v2_parameter_UserPreset_t, headphones_type("UserPreset"),
                          describe_UserPreset)
VIMO_NAFT_DEFINE_OPTIONAL(HRTFPreset, vimo_headphones_v2_parameter_HRTFPreset_t, headphones_type("HRTFPreset"),
                          describe_HRTFPreset)
VIMO_NAFT_DEFINE_OPTIONAL(PerformancePreset, vimo_headphones_v2_parameter_PerformancePreset_t,
                          headphones_type("PerformancePreset"), describe_PerformancePreset)

Result describe_VimoHeadphonesV2Parameters(Scope& s, const vimo_vpm_v1_VimoHeadphonesV2Parameters_t* v,
                                           const PrintOptions& o) {
  using T = vimo_vpm_v1_VimoHeadphonesV2Parameters_t;
  return describe_struct(s, v, o, vpm_type("VimoHeadphonesV2Parameters"),
                         field("bed_variants", &T::bed_variants, describe_vector_Bed_Variant),
                         field("user_preset", &T::user_preset, describe_optional_UserPreset),
                         field("hrtf_preset", &T::hrtf_preset, describe_optional_HRTFPreset),
                         field("performance_preset", &T::performance_preset, describe_optional_PerformancePreset),
                         field("head_size", &T::head_size, describe_optional_float),
                         field("room_size", &T::room_size, describe_optional_float),
                         field("speaker_distance", &T::speaker_distance, describe_optional_float),
                         field("lfe_level", &T::lfe_level, describe_optional_float),
                         field("er_level", &T::er_level, describe_optional_float),
                         field("lr_level", &T::lr_level, describe_optional_float),
                         field("damping", &T::damping, describe_optional_float),
                         field("enable_limiter", &T::enable_limiter, describe_bool));
}

Result describe_VimoHeadphonesV2Encode(Scope& s, const vimo_vpm_v1_VimoHeadphonesV2Encode_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_VimoHeadphonesV2Encode_t;
  return describe_struct(s, v, o, vpm_type("VimoHeadphonesV2Encode"),
                         field("program_id", &T::program_id, describe_optional_uint32),
                         field("parameters", &T::parameters, describe_VimoHeadphonesV2Parameters),
                         field("sample_rate", &T::sample_rate, describe_optional_uint32));
}

Result describe_DownmixToInputLayout(Scope& s, const vimo_vpm_v1_DownmixToInputLayout_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_DownmixToInputLayout_t;
  return describe_struct(s, v, o, vpm_type("DownmixToInputLayout"),
                         field("type", &T::type, describe_DownmixToInputLayoutType),
                         field("layout", &T::layout, describe_uint32));
}

Result describe_ZuV1VimoCodecV3Parameters(Scope& s, const vimo_vpm_v1_ZuV1VimoCodecV3Parameters_t* v,
                                          const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1VimoCodecV3Parameters_t;
  return describe_struct(s, v, o, vpm_type("ZuV1VimoCodecV3Parameters"),
                         field("quality", &T::quality, describe_parameter_Quality),
                         field("downmix_to_input_layout", &T::downmix_to_input_layout, describe_DownmixToInputLayout));
}

// ---- The Zu encode ----

Result describe_ZuV1EncodeGroup(Scope& s, const vimo_vpm_v1_ZuV1EncodeGroup_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1EncodeGroup_t;
  return describe_struct(
      s, v, o, vpm_type("ZuV1EncodeGroup"), field("references", &T::references, describe_vector_GroupReference),
      field("quality", &T::quality, describe_ZuV1QualityLevel),
      field("bit_rate", &T::bit_rate, describe_optional_uint32),
      field("waveform_coding_type", &T::waveform_coding_type, describe_ZuV1WaveformCodingType),
      field("channel_coding_references", &T::channel_coding_references, describe_vector_GroupReference),
      field("object_coding_references", &T::object_coding_references, describe_vector_GroupReference),
      field("force_lossless_decoding", &T::force_lossless_decoding, describe_bool),
      field("vimo_codec_v3_parameters", &T::vimo_codec_v3_parameters, describe_ZuV1VimoCodecV3Parameters));
}

VIMO_NAFT_DEFINE_VECTOR(ZuV1EncodeGroup, vimo_vpm_v1_ZuV1EncodeGroup_t, vpm_type("ZuV1EncodeGroup"),
                        describe_ZuV1EncodeGroup)

Result describe_ZuV1BinauralRenderedChannel(Scope& s, const vimo_vpm_v1_ZuV1BinauralRenderedChannel_t* v,
                                            const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1BinauralRenderedChannel_t;
  return describe_struct(s, v, o, vpm_type("ZuV1BinauralRenderedChannel"), field("id", &T::id, describe_channel_Id),
                         field("source_id", &T::source_id, describe_uint32));
}

Result describe_array_ZuV1BinauralRenderedChannel(Scope& s, const RenderedChannelPair* v, const PrintOptions& o) {
  return describe_array(s, v, o, vpm_type("ZuV1BinauralRenderedChannel"), describe_ZuV1BinauralRenderedChannel);
}

Result describe_ZuV1BinauralRenderedChannels(Scope& s, const vimo_vpm_v1_ZuV1BinauralRenderedChannels_t* v,
                                             const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1BinauralRenderedChannels_t;
  return describe_struct(s, v, o, vpm_type("ZuV1BinauralRenderedChannels"),
                         field("channels", &T::channels, describe_array_ZuV1BinauralRenderedChannel));
}

Result describe_ZuV1BinauralRenderConfig(Scope& s, const vimo_vpm_v1_ZuV1BinauralRenderConfig_t* v,
                                         const PrintOptions& o) {
  if (!describe_union_tag(s, vpm_type("ZuV1BinauralRenderConfig"), binaural_render_config_tag_text(v->tag)))
    return kStopped;
  if (v->tag == VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_VIMO_HEADPHONES_V2)
    return describe_member(s, "vimo_headphones_render", &v->vimo_headphones_render, o,
                           describe_VimoHeadphonesV2Parameters);
  return describe_member(s, "pre_rendered", &v->pre_rendered, o, describe_ZuV1BinauralRenderedChannels);
}

Result describe_ZuV1BinauralRender(Scope& s, const vimo_vpm_v1_ZuV1BinauralRender_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1BinauralRender_t;
  return describe_struct(s, v, o, vpm_type("ZuV1BinauralRender"), field("program_id", &T::program_id, describe_uint32),
                         field("quality", &T::quality, describe_ZuV1QualityLevel),
                         field("bit_rate", &T::bit_rate, describe_optional_uint32),
                         field("waveform_coding_type", &T::waveform_coding_type, describe_ZuV1WaveformCodingType),
                         field("config", &T::config, describe_ZuV1BinauralRenderConfig));
}

VIMO_NAFT_DEFINE_VECTOR(ZuV1BinauralRender, vimo_vpm_v1_ZuV1BinauralRender_t, vpm_type("ZuV1BinauralRender"),
                        describe_ZuV1BinauralRender)

Result describe_ZuV1StreamSwitchData(Scope& s, const vimo_vpm_v1_ZuV1StreamSwitchData_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1StreamSwitchData_t;
  return describe_struct(s, v, o, vpm_type("ZuV1StreamSwitchData"), field("a", &T::a, describe_uint16),
                         field("b", &T::b, describe_uint16), field("n", &T::n, describe_uint16));
}

VIMO_NAFT_DEFINE_OPTIONAL(ZuV1StreamSwitchData, vimo_vpm_v1_ZuV1StreamSwitchData_t, vpm_type("ZuV1StreamSwitchData"),
                          describe_ZuV1StreamSwitchData)

Result describe_ZuV1StreamSwitch(Scope& s, const vimo_vpm_v1_ZuV1StreamSwitch_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1StreamSwitch_t;
  return describe_struct(s, v, o, vpm_type("ZuV1StreamSwitch"), field("random", &T::random, describe_optional_bool),
                         field("data", &T::data, describe_optional_ZuV1StreamSwitchData));
}

Result describe_ZuV1InternalPCAParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalPCAParameters_t* v,
                                          const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalPCAParameters_t;
  return describe_struct(s, v, o, vpm_type("ZuV1InternalPCAParameters"),
                         field("is_force_disabled", &T::is_force_disabled, describe_optional_bool));
}

Result describe_ZuV1InternalPCCParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalPCCParameters_t* v,
                                          const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalPCCParameters_t;
  return describe_struct(
      s, v, o, vpm_type("ZuV1InternalPCCParameters"), field("is_enabled", &T::is_enabled, describe_optional_bool),
      field("partial_bed_layout", &T::partial_bed_layout, describe_optional_uint32),
      field("carrier_layout", &T::carrier_layout, describe_optional_uint32),
      field("is_frequency_resolution_high", &T::is_frequency_resolution_high, describe_optional_bool),
      field("is_time_resolution_high", &T::is_time_resolution_high, describe_optional_bool));
}

Result describe_ZuV1InternalPOCParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalPOCParameters_t* v,
                                          const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalPOCParameters_t;
  return describe_struct(
      s, v, o, vpm_type("ZuV1InternalPOCParameters"), field("is_enabled", &T::is_enabled, describe_optional_bool),
      field("is_frequency_resolution_high", &T::is_frequency_resolution_high, describe_optional_bool),
      field("is_time_resolution_high", &T::is_time_resolution_high, describe_optional_bool),
      field("empty_bed_layout", &T::empty_bed_layout, describe_optional_uint32),
      field("force_all_layouts_supported", &T::force_all_layouts_supported, describe_optional_bool));
}

Result describe_ZuV1InternalPWCParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalPWCParameters_t* v,
                                          const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalPWCParameters_t;
  return describe_struct(s, v, o, vpm_type("ZuV1InternalPWCParameters"),
                         field("nr_scale_factor_bands_per_critical_band", &T::nr_scale_factor_bands_per_critical_band,
                               describe_optional_uint8));
}

Result describe_ZuV1InternalBWEParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalBWEParameters_t* v,
                                          const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalBWEParameters_t;
  return describe_struct(s, v, o, vpm_type("ZuV1InternalBWEParameters"),
                         field("is_enabled", &T::is_enabled, describe_optional_bool),
                         field("resolution", &T::resolution, describe_optional_uint8));
}

Result describe_ZuV1InternalLFEParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalLFEParameters_t* v,
                                          const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalLFEParameters_t;
  return describe_struct(s, v, o, vpm_type("ZuV1InternalLFEParameters"),
                         field("force_downsample_factor", &T::force_downsample_factor, describe_optional_uint32));
}

Result describe_ZuV1InternalSASCParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalSASCParameters_t* v,
                                           const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalSASCParameters_t;
  return describe_struct(s, v, o, vpm_type("ZuV1InternalSASCParameters"),
                         field("is_enabled", &T::is_enabled, describe_optional_bool));
}

Result describe_ZuV1InternalFallbackBedParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalFallbackBedParameters_t* v,
                                                  const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalFallbackBedParameters_t;
  return describe_struct(s, v, o, vpm_type("ZuV1InternalFallbackBedParameters"),
                         field("bit_rate_kbps", &T::bit_rate_kbps, describe_optional_uint32));
}

Result describe_ZuV1InternalNamesParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalNamesParameters_t* v,
                                            const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalNamesParameters_t;
  return describe_struct(s, v, o, vpm_type("ZuV1InternalNamesParameters"),
                         field("max_nr_names", &T::max_nr_names, describe_uint32),
                         field("max_txt_size_bw", &T::max_txt_size_bw, describe_uint8));
}

VIMO_NAFT_DEFINE_OPTIONAL(ZuV1InternalNamesParameters, vimo_vpm_v1_ZuV1InternalNamesParameters_t,
                          vpm_type("ZuV1InternalNamesParameters"), describe_ZuV1InternalNamesParameters)

Result describe_ZuV1InternalConstantQualityParameters(Scope& s,
                                                      const vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t* v,
                                                      const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t;
  return describe_struct(s, v, o, vpm_type("ZuV1InternalConstantQualityParameters"),
                         field("value", &T::value, describe_optional_float));
}

VIMO_NAFT_DEFINE_OPTIONAL(ZuV1InternalConstantQualityParameters, vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t,
                          vpm_type("ZuV1InternalConstantQualityParameters"),
                          describe_ZuV1InternalConstantQualityParameters)

Result describe_ZuV1InternalParameters(Scope& s, const vimo_vpm_v1_ZuV1InternalParameters_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1InternalParameters_t;
  return describe_struct(
      s, v, o, vpm_type("ZuV1InternalParameters"), field("profile", &T::profile, describe_bool),
      field("profile_dir", &T::profile_dir, describe_cstring),
      field("pca", &T::pca, describe_ZuV1InternalPCAParameters),
      field("pcc", &T::pcc, describe_ZuV1InternalPCCParameters),
      field("poc", &T::poc, describe_ZuV1InternalPOCParameters),
      field("pwc", &T::pwc, describe_ZuV1InternalPWCParameters),
      field("bwe", &T::bwe, describe_ZuV1InternalBWEParameters),
      field("lfe", &T::lfe, describe_ZuV1InternalLFEParameters),
      field("sasc", &T::sasc, describe_ZuV1InternalSASCParameters),
      field("fallback_bed", &T::fallback_bed, describe_ZuV1InternalFallbackBedParameters),
      field("names", &T::names, describe_optional_ZuV1InternalNamesParameters),
      field("use_constant_quality", &T::use_constant_quality, describe_optional_ZuV1InternalConstantQualityParameters),
      field("clamp_gains", &T::clamp_gains, describe_optional_bool),
      field("transmit_vimo_extension_data_always", &T::transmit_vimo_extension_data_always, describe_bool),
      field("add_encoder_details_to_vimo_extension", &T::add_encoder_details_to_vimo_extension, describe_optional_bool),
      field("add_encoding_date_time_to_vimo_extension", &T::add_encoding_date_time_to_vimo_extension,
            describe_optional_bool),
      field("add_dynamic_range_control", &T::add_dynamic_range_control, describe_bool),
      field("decoder_profile", &T::decoder_profile, describe_optional_uint32),
      field("audio_stream_idx_bw", &T::audio_stream_idx_bw, describe_optional_uint32),
      field("disable_audio_scaling", &T::disable_audio_scaling, describe_bool));
}

VIMO_NAFT_DEFINE_OPTIONAL(ZuV1InternalParameters, vimo_vpm_v1_ZuV1InternalParameters_t,
                          vpm_type("ZuV1InternalParameters"), describe_ZuV1InternalParameters)

Result describe_ZuV1Encode(Scope& s, const vimo_vpm_v1_ZuV1Encode_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ZuV1Encode_t;
  return describe_struct(
      s, v, o, vpm_type("ZuV1Encode"), field("decoder_profile", &T::decoder_profile, describe_uint32),
      field("block_size", &T::block_size, describe_optional_uint32),
      field("is_block_size_alternating", &T::is_block_size_alternating, describe_bool),
      field("sample_rate", &T::sample_rate, describe_optional_uint32),
      field("bit_rate_type", &T::bit_rate_type, describe_ZuV1BitRateType),
      field("buffer_size", &T::buffer_size, describe_optional_uint32),
      field("performance_type", &T::performance_type, describe_ZuV1PerformanceType),
      field("nr_metadata_subblocks", &T::nr_metadata_subblocks, describe_optional_uint32),
      field("encode_groups", &T::encode_groups, describe_vector_ZuV1EncodeGroup),
      field("binaural_renders", &T::binaural_renders, describe_vector_ZuV1BinauralRender),
      field("stream_switch", &T::stream_switch, describe_ZuV1StreamSwitch),
      field("internal_parameters", &T::internal_parameters, describe_optional_ZuV1InternalParameters));
}

// ---- The encode union, the configuration and the block ----

Result describe_EncodeParameters(Scope& s, const vimo_vpm_v1_EncodeParameters_t* v, const PrintOptions& o) {
  if (!describe_union_tag(s, vpm_type("EncodeParameters"), encode_parameters_tag_text(v->tag))) return kStopped;
  switch (v->tag) {
    case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1:
      return describe_member(s, "vzuv1", &v->vzuv1, o, describe_ZuV1Encode);
    case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3:
      return describe_member(s, "vcv3", &v->vcv3, o, describe_VimoCodecV3Encode);
    default:
      return describe_member(s, "vhpv2", &v->vhpv2, o, describe_VimoHeadphonesV2Encode);
  }
}

Result describe_Encode(Scope& s, const vimo_vpm_v1_Encode_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Encode_t;
  return describe_struct(s, v, o, vpm_type("Encode"), field("id", &T::id, describe_uint32),
                         field("parameters", &T::parameters, describe_EncodeParameters));
}

VIMO_NAFT_DEFINE_VECTOR(Encode, vimo_vpm_v1_Encode_t, vpm_type("Encode"), describe_Encode)

Result describe_Config(Scope& s, const vimo_vpm_v1_Config_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Config_t;
  return describe_struct(
      s, v, o, vpm_type("Config"), field("programs", &T::programs, describe_vector_vpm_Program),
      field("beds", &T::beds, describe_vector_Bed),
      field("object_groups", &T::object_groups, describe_vector_vpm_ObjectGroup),
      field("switch_groups", &T::switch_groups, describe_vector_vpm_SwitchGroup),
      field("sources", &T::sources, describe_vector_Source),
      field("vimo_matic", &T::vimo_matic, describe_optional_vpm_VimoMatic),
      field("vimo_headphones", &T::vimo_headphones, describe_optional_VimoHeadphones),
      field("update_time_scale", &T::update_time_scale, describe_uint32),
      field("encodes", &T::encodes, describe_vector_Encode),
      field("default_program_id", &T::default_program_id, describe_optional_uint32),
      field("default_binaural_program_id", &T::default_binaural_program_id, describe_optional_uint32));
}

Result describe_vpm_Block(Scope& s, const vimo_vpm_v1_Block_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Block_t;
  return describe_struct(s, v, o, vpm_type("Block"), field("config", &T::config, describe_Config),
                         field("updates", &T::updates, describe_vector_Update));
}

Result print_block(Scope& s, const vimo_vpm_v1_Block_t* v, const PrintOptions& o) {
  return describe_inline(s, v, o, describe_vpm_Block);
}

}  // namespace vimo::naft
