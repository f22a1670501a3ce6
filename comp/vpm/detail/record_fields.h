/*
 * Tells the record copier how to treat each metadata record: a plain mark makes it assign the
 * record whole, while a Fields specialisation makes it visit the members one at a time. A listed
 * visit is a chain of && calls, so members are handled strictly left to right and the first false
 * skips the rest. The records whose content depends on a tag have a handwritten visit that passes
 * on the tag and then the one alternative it selects. Nested records are resolved by their own
 * type, so a walk started at a block descends through whichever entries its members need.
 */
#pragma once
// Member lists of the production-metadata records, in declaration order, for
// code that walks a record tree member by member (deep copies and their
// release); record_copy.h says how they are walked.

#include "comp/base/zu/user_types.h"
#include "comp/vpm/block.h"
#include "comp/vpm/detail/record_copy.h"

namespace vimo::vpm::v1::detail {

// Records marked plain are copied with a single assignment. If one of them gains a text or list
// member, that assignment would copy the pointer, and source and copy would then share the memory;
// the record must move to a Fields list instead. The same holds for an optional, whose absent
// value would no longer read as zero in the copy.
VIMO_VPM_PLAIN_RECORD(vimo_Gain_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_GroupReference_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_DownmixMode_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_AmbisonicsChannel_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_VimoCodecInputBedConfig_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_Range_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_GainInteractivity_t);
// Its three axes are ranges, which are plain themselves, so the whole record is plain too.
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_PositionInteractivity_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_VimoMatic_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_VimoHeadphones_t);
VIMO_VPM_PLAIN_RECORD(vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t);
VIMO_VPM_PLAIN_RECORD(vimo_codec_v3_metadata_DazaInstruction_t);
VIMO_VPM_PLAIN_RECORD(vimo_codec_v3_metadata_CarrierDazaInstruction_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_DownmixToInputLayout_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_ZuV1VimoCodecV3Parameters_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_Bed_Variant_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_ZuV1BinauralRenderedChannel_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_ZuV1BinauralRenderedChannels_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_ZuV1StreamSwitchData_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_ZuV1InternalNamesParameters_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_ChannelDownmixGain_t);
// Position and spread hold three floats each. In an object update they sit inside optionals, so
// the assignment runs only when the valid flag is set.
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_Position_t);
VIMO_VPM_PLAIN_RECORD(vimo_vpm_v1_Spread_t);

// ---- configuration ----
VIMO_VPM_FIELDS(vimo_vpm_v1_Name_t, VIMO_VPM_M(language_code) && VIMO_VPM_M(value));
// The order decides what a failed copy contains and in which order memory is requested. If copying
// names fails, is_native_content is already set, while id, references, downmix_mode and kind keep
// the zeros of the target.
VIMO_VPM_FIELDS(vimo_vpm_v1_Program_t, VIMO_VPM_M(is_native_content) && VIMO_VPM_M(names) && VIMO_VPM_M(id) &&
                                           VIMO_VPM_M(references) && VIMO_VPM_M(downmix_mode) && VIMO_VPM_M(kind));
VIMO_VPM_FIELDS(vimo_vpm_v1_ChannelDownmix_t, VIMO_VPM_M(top_to_height) && VIMO_VPM_M(top_to_lower));
VIMO_VPM_FIELDS(vimo_vpm_v1_Channel_t, VIMO_VPM_M(id) && VIMO_VPM_M(variant_id) && VIMO_VPM_M(is_on_screen) &&
                                           VIMO_VPM_M(source_id) && VIMO_VPM_M(downmix));
VIMO_VPM_FIELDS(vimo_vpm_v1_BedConfigurationChannels_t, VIMO_VPM_M(binaural_rendering_mode) && VIMO_VPM_M(channels));
VIMO_VPM_FIELDS(vimo_vpm_v1_BedConfigurationAmbisonicsChannels_t, VIMO_VPM_M(binaural_rendering_mode) &&
                                                                      VIMO_VPM_M(order) && VIMO_VPM_M(channel_order) &&
                                                                      VIMO_VPM_M(channels));
VIMO_VPM_FIELDS(vimo_vpm_v1_BedConfigurationBinauralChannels_t, VIMO_VPM_M(channels));

// Written by hand because the member to visit depends on the tag, which a fixed list cannot
// express. With the ambisonics tag, for example, the copier stores the tag, then copies ambisonics
// and touches no other alternative. A new tag value needs its own case here, or records using it
// are refused.
template <>
struct Fields<vimo_vpm_v1_BedChannels_t> {
  // The visitor is a template parameter, so other walkers than the copier can use this too. Such a
  // walker needs a call operator taking both members and a fail(), each with a result that
  // converts to bool.
  template <typename V, typename D, typename S>
  [[nodiscard]] static bool visit(V& v, D& d, const S& s) {
    // The tag goes first so that, if the alternative fails halfway, the target already says which
    // alternative its partial content belongs to.
    if (!v(d.tag, s.tag)) return false;
    switch (s.tag) {
      case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
        return v(d.plain, s.plain);
      case VIMO_VPM_V1_BED_CHANNELS_AMBISONICS:
        return v(d.ambisonics, s.ambisonics);
      case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
        return v(d.vimo_codec, s.vimo_codec);
      case VIMO_VPM_V1_BED_CHANNELS_BINAURAL:
        return v(d.binaural, s.binaural);
      default:
        // An unknown tag ends the walk, and with the copier it fails the whole copy. The tag has
        // been stored by then, so a later walk over the partial copy meets the same unknown tag
        // and lands here again.
        return v.fail();
    }
  }
};

VIMO_VPM_FIELDS(vimo_vpm_v1_BedVariant_t, VIMO_VPM_M(id) && VIMO_VPM_M(channels) && VIMO_VPM_M(vc_bed_config));
VIMO_VPM_FIELDS(vimo_vpm_v1_Bed_t,
                VIMO_VPM_M(names) && VIMO_VPM_M(gain_interactivity) && VIMO_VPM_M(id) && VIMO_VPM_M(variants));
// The optional uid keeps this record from being plain. If the source has uid.valid 0 but a
// leftover value of 7, the member walk leaves the target's value at 0, where a whole assignment
// would carry the 7 over.
VIMO_VPM_FIELDS(vimo_vpm_v1_Object_t, VIMO_VPM_M(id) && VIMO_VPM_M(uid) && VIMO_VPM_M(kind) &&
                                          VIMO_VPM_M(is_snapped_to_nearest_speaker) && VIMO_VPM_M(is_on_screen) &&
                                          VIMO_VPM_M(source_id));
VIMO_VPM_FIELDS(vimo_vpm_v1_ObjectGroup_t, VIMO_VPM_M(id) && VIMO_VPM_M(names) && VIMO_VPM_M(language_code) &&
                                               VIMO_VPM_M(gain_interactivity) && VIMO_VPM_M(binaural_rendering_mode) &&
                                               VIMO_VPM_M(position_interactivity) && VIMO_VPM_M(objects));
VIMO_VPM_FIELDS(vimo_vpm_v1_SwitchGroup_t,
                VIMO_VPM_M(id) && VIMO_VPM_M(names) && VIMO_VPM_M(object_group_ids) && VIMO_VPM_M(default_group_id));
VIMO_VPM_FIELDS(vimo_vpm_v1_Source_t, VIMO_VPM_M(id) && VIMO_VPM_M(audio_stream_idx) && VIMO_VPM_M(names) &&
                                          VIMO_VPM_M(quantization_bit_depth));

// ---- encodes ----
VIMO_VPM_FIELDS(vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t,
                VIMO_VPM_M(centers_max) && VIMO_VPM_M(force_origin_center) && VIMO_VPM_M(randomize_deltas) &&
                    VIMO_VPM_M(seed) && VIMO_VPM_M(allow_merge) && VIMO_VPM_M(algo) &&
                    VIMO_VPM_M(gvm_update_after_insert) && VIMO_VPM_M(gvm_update_after_merge) &&
                    VIMO_VPM_M(gvm_use_sorted_centers));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1EncodeGroup_t,
                VIMO_VPM_M(references) && VIMO_VPM_M(quality) && VIMO_VPM_M(bit_rate) &&
                    VIMO_VPM_M(waveform_coding_type) && VIMO_VPM_M(channel_coding_references) &&
                    VIMO_VPM_M(object_coding_references) && VIMO_VPM_M(force_lossless_decoding) &&
                    VIMO_VPM_M(vimo_codec_v3_parameters));
VIMO_VPM_FIELDS(vimo_vpm_v1_VimoHeadphonesV2Parameters_t,
                VIMO_VPM_M(bed_variants) && VIMO_VPM_M(user_preset) && VIMO_VPM_M(hrtf_preset) &&
                    VIMO_VPM_M(performance_preset) && VIMO_VPM_M(head_size) && VIMO_VPM_M(room_size) &&
                    VIMO_VPM_M(speaker_distance) && VIMO_VPM_M(lfe_level) && VIMO_VPM_M(er_level) &&
                    VIMO_VPM_M(lr_level) && VIMO_VPM_M(damping) && VIMO_VPM_M(enable_limiter));

// Follows the same pattern as the bed channels: the tag first, then only the selected render
// configuration.
template <>
struct Fields<vimo_vpm_v1_ZuV1BinauralRenderConfig_t> {
  template <typename V, typename D, typename S>
  [[nodiscard]] static bool visit(V& v, D& d, const S& s) {
    if (!v(d.tag, s.tag)) return false;
    switch (s.tag) {
      case VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_VIMO_HEADPHONES_V2:
        return v(d.vimo_headphones_render, s.vimo_headphones_render);
      case VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_PRE_RENDERED:
        return v(d.pre_rendered, s.pre_rendered);
      // Without this case an unknown tag would leave the configuration empty while the copy
      // reported success.
      default:
        return v.fail();
    }
  }
};

// config comes last, so when it fails the four members before it are already in the target.
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1BinauralRender_t, VIMO_VPM_M(program_id) && VIMO_VPM_M(quality) &&
                                                      VIMO_VPM_M(bit_rate) && VIMO_VPM_M(waveform_coding_type) &&
                                                      VIMO_VPM_M(config));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1StreamSwitch_t, VIMO_VPM_M(random) && VIMO_VPM_M(data));
// Even a record with one member is listed here unless it is marked plain: the walk then picks the
// copier's overload for that member's type. Here the list expands to a single call with no && at
// all.
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalPCAParameters_t, VIMO_VPM_M(is_force_disabled));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalPCCParameters_t,
                VIMO_VPM_M(is_enabled) && VIMO_VPM_M(partial_bed_layout) && VIMO_VPM_M(carrier_layout) &&
                    VIMO_VPM_M(is_frequency_resolution_high) && VIMO_VPM_M(is_time_resolution_high));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalPOCParameters_t,
                VIMO_VPM_M(is_enabled) && VIMO_VPM_M(is_frequency_resolution_high) &&
                    VIMO_VPM_M(is_time_resolution_high) && VIMO_VPM_M(empty_bed_layout) &&
                    VIMO_VPM_M(force_all_layouts_supported));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalPWCParameters_t, VIMO_VPM_M(nr_scale_factor_bands_per_critical_band));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalBWEParameters_t, VIMO_VPM_M(is_enabled) && VIMO_VPM_M(resolution));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalLFEParameters_t, VIMO_VPM_M(force_downsample_factor));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalSASCParameters_t, VIMO_VPM_M(is_enabled));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalFallbackBedParameters_t, VIMO_VPM_M(bit_rate_kbps));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t, VIMO_VPM_M(value));
// Nothing checks a list against its record: a member left out still compiles, and its copy
// silently reads as zero. When the record gains a member, add it here at its declared position.
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1InternalParameters_t,
                VIMO_VPM_M(profile) && VIMO_VPM_M(profile_dir) && VIMO_VPM_M(pca) && VIMO_VPM_M(pcc) &&
                    VIMO_VPM_M(poc) && VIMO_VPM_M(pwc) && VIMO_VPM_M(bwe) && VIMO_VPM_M(lfe) && VIMO_VPM_M(sasc) &&
                    VIMO_VPM_M(fallback_bed) && VIMO_VPM_M(names) && VIMO_VPM_M(use_constant_quality) &&
                    VIMO_VPM_M(clamp_gains) && VIMO_VPM_M(transmit_vimo_extension_data_always) &&
                    VIMO_VPM_M(add_encoder_details_to_vimo_extension) &&
                    VIMO_VPM_M(add_encoding_date_time_to_vimo_extension) && VIMO_VPM_M(add_dynamic_range_control) &&
                    VIMO_VPM_M(decoder_profile) && VIMO_VPM_M(audio_stream_idx_bw) &&
                    VIMO_VPM_M(disable_audio_scaling));
VIMO_VPM_FIELDS(vimo_vpm_v1_ZuV1Encode_t,
                VIMO_VPM_M(decoder_profile) && VIMO_VPM_M(block_size) && VIMO_VPM_M(is_block_size_alternating) &&
                    VIMO_VPM_M(sample_rate) && VIMO_VPM_M(bit_rate_type) && VIMO_VPM_M(buffer_size) &&
                    VIMO_VPM_M(performance_type) && VIMO_VPM_M(nr_metadata_subblocks) && VIMO_VPM_M(encode_groups) &&
                    VIMO_VPM_M(binaural_renders) && VIMO_VPM_M(stream_switch) && VIMO_VPM_M(internal_parameters));
VIMO_VPM_FIELDS(vimo_vpm_v1_VimoCodecV3InternalParameters_t,
                VIMO_VPM_M(bit_line) && VIMO_VPM_M(clustering) && VIMO_VPM_M(native_content) && VIMO_VPM_M(dither) &&
                    VIMO_VPM_M(additional_daza_instructions) && VIMO_VPM_M(room_type) && VIMO_VPM_M(nr_threads));
VIMO_VPM_FIELDS(vimo_vpm_v1_VimoCodecV3Encode_t, VIMO_VPM_M(block_size) && VIMO_VPM_M(sample_rate) &&
                                                     VIMO_VPM_M(quality) && VIMO_VPM_M(downmix_limiter_enabled) &&
                                                     VIMO_VPM_M(program_id) && VIMO_VPM_M(internal_parameters));
VIMO_VPM_FIELDS(vimo_vpm_v1_VimoHeadphonesV2Encode_t,
                VIMO_VPM_M(program_id) && VIMO_VPM_M(parameters) && VIMO_VPM_M(sample_rate));

// Each encode carries the parameters of one encoder, chosen by the tag; the other two alternatives
// are not visited.
template <>
struct Fields<vimo_vpm_v1_EncodeParameters_t> {
  template <typename V, typename D, typename S>
  [[nodiscard]] static bool visit(V& v, D& d, const S& s) {
    if (!v(d.tag, s.tag)) return false;
    switch (s.tag) {
      case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1:
        return v(d.vzuv1, s.vzuv1);
      case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3:
        return v(d.vcv3, s.vcv3);
      case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2:
        return v(d.vhpv2, s.vhpv2);
      default:
        return v.fail();
    }
  }
};

VIMO_VPM_FIELDS(vimo_vpm_v1_Encode_t, VIMO_VPM_M(id) && VIMO_VPM_M(parameters));
// The lists come before the default program ids, so a copy that fails inside encodes still holds
// the programs, beds, groups and sources, but both default ids read as zero. Code that is handed a
// partial copy cannot take a zero there as the source's value.
VIMO_VPM_FIELDS(vimo_vpm_v1_Config_t, VIMO_VPM_M(programs) && VIMO_VPM_M(beds) && VIMO_VPM_M(object_groups) &&
                                          VIMO_VPM_M(switch_groups) && VIMO_VPM_M(sources) && VIMO_VPM_M(vimo_matic) &&
                                          VIMO_VPM_M(vimo_headphones) && VIMO_VPM_M(update_time_scale) &&
                                          VIMO_VPM_M(encodes) && VIMO_VPM_M(default_program_id) &&
                                          VIMO_VPM_M(default_binaural_program_id));

// ---- updates and blocks ----
VIMO_VPM_FIELDS(vimo_vpm_v1_TopDownmix_t, VIMO_VPM_M(is_default) && VIMO_VPM_M(gains));
VIMO_VPM_FIELDS(vimo_vpm_v1_IntraLayerGains_t, VIMO_VPM_M(is_default) && VIMO_VPM_M(values));
VIMO_VPM_FIELDS(vimo_vpm_v1_ChannelDownmixUpdate_t, VIMO_VPM_M(top_to_height) && VIMO_VPM_M(top_to_lower) &&
                                                        VIMO_VPM_M(primary_gain) && VIMO_VPM_M(secondary_gain) &&
                                                        VIMO_VPM_M(intra_layer_gains));
VIMO_VPM_FIELDS(vimo_vpm_v1_ChannelUpdate_t,
                VIMO_VPM_M(id) && VIMO_VPM_M(variant_id) && VIMO_VPM_M(gain) && VIMO_VPM_M(downmix));
VIMO_VPM_FIELDS(vimo_vpm_v1_BedUpdate_t,
                VIMO_VPM_M(reference) && VIMO_VPM_M(variant_id) && VIMO_VPM_M(gain) && VIMO_VPM_M(channels));
// The four members after reference are optionals, handled one by one. For an update with only
// lfe_gain and position set, the copier assigns those two values whole, as both types are plain,
// and for gain and spread it writes just a valid flag of 0.
VIMO_VPM_FIELDS(vimo_vpm_v1_ObjectUpdate_t, VIMO_VPM_M(reference) && VIMO_VPM_M(gain) && VIMO_VPM_M(lfe_gain) &&
                                                VIMO_VPM_M(position) && VIMO_VPM_M(spread));
VIMO_VPM_FIELDS(vimo_vpm_v1_LoudnessDataSet_t, VIMO_VPM_M(levels));
VIMO_VPM_FIELDS(vimo_vpm_v1_Loudness_t, VIMO_VPM_M(standard) && VIMO_VPM_M(method) && VIMO_VPM_M(normalization) &&
                                            VIMO_VPM_M(programme_data_set) && VIMO_VPM_M(album_data_set) &&
                                            VIMO_VPM_M(primary_downmix_data_set) &&
                                            VIMO_VPM_M(secondary_downmix_data_set));
// The member names match those of the vimo_vpm_v1 loudness records, but these are separate C
// types. Fields is chosen by exact type, so each needs its own entry, and a member added to one
// record does not reach the other's list.
VIMO_VPM_FIELDS(vimo_zu_user_LoudnessDataSet_t, VIMO_VPM_M(levels));
VIMO_VPM_FIELDS(vimo_zu_user_Loudness_t, VIMO_VPM_M(standard) && VIMO_VPM_M(method) && VIMO_VPM_M(normalization) &&
                                             VIMO_VPM_M(programme_data_set) && VIMO_VPM_M(album_data_set) &&
                                             VIMO_VPM_M(primary_downmix_data_set) &&
                                             VIMO_VPM_M(secondary_downmix_data_set));
VIMO_VPM_FIELDS(vimo_vpm_v1_ProgramUpdate_t, VIMO_VPM_M(reference) && VIMO_VPM_M(loudness));
VIMO_VPM_FIELDS(vimo_vpm_v1_Update_t, VIMO_VPM_M(time) && VIMO_VPM_M(beds) && VIMO_VPM_M(objects) &&
                                          VIMO_VPM_M(programs) && VIMO_VPM_M(start_new_track));
// Configuration is visited before updates, so a failure in the configuration leaves updates
// untouched. The target block has to be zeroed beforehand; otherwise untouched members would hold
// stale counts and pointers that a release walk would follow.
VIMO_VPM_FIELDS(vimo_vpm_v1_Block_t, VIMO_VPM_M(config) && VIMO_VPM_M(updates));

}  // namespace vimo::vpm::v1::detail
