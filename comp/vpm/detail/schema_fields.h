/*
 * Pairs each listed member of a source record with the same member of a destination and hands the
 * pair to a visitor, which decides what happens to it. Ordinary records give their members as one
 * chain joined with &&, so a visit stops at the first member that fails. Tagged unions need
 * handwritten visits: the tag goes first, then just the member it selects. The lists run from
 * small records up to the whole configuration, and a false result means that the destination may
 * be filled only in part.
 */
#pragma once
// Member lists of the stream configuration records (the Zu schema), in
// declaration order, for the deep copies of comp/zu/schema/config_copy.h;
// record_copy.h says how they are walked.

#include "comp/base/zu/schema_types.h"
#include "comp/base/zu/user_types.h"
#include "comp/vpm/detail/record_copy.h"
#include "comp/vpm/detail/record_fields.h"

namespace vimo::vpm::v1::detail {

// The records from here to the date-time extension are named without a member list, so their
// members are not spelled out to a visitor. If one of them gains a member that needs its own
// treatment, such as a list or an owned text, it has to move to a VIMO_VPM_FIELDS entry like those
// below.
VIMO_VPM_PLAIN_RECORD(vimo_IntegralGain_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_user_CodecId_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_MonoTopToCornersDownmix_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_MonoTopToTrioDownmix_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_MonoTopToFrontDownmix_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_StereoTopToCornersDownmix_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_StereoTopToFrontDownmix_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_StereoTopToMidDownmix_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_AmbisonicsChannel_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_BedReference_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_ObjectDAWInfo_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_ExtGain_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_ExtPosition_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_ExtSpread_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_ObjectGroupReference_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_schema_DownmixMode_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_user_GainInteractivity_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_user_PositionInteractivity_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_user_ExtensionVimoMatic_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_user_ExtensionVimoHeadphones_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_user_ExtensionVimoEncoderVersion_t);
VIMO_VPM_PLAIN_RECORD(vimo_zu_user_ExtensionVimoEncodingDateTime_t);

// ---- texts and beds ----
VIMO_VPM_FIELDS(vimo_zu_schema_Txt_t, VIMO_VPM_M(is_first_part) && VIMO_VPM_M(is_last_part) && VIMO_VPM_M(part));
// The operands run from left to right: when lang fails, value is not visited and the whole visit
// is false.
VIMO_VPM_FIELDS(vimo_zu_schema_Name_t, VIMO_VPM_M(lang) && VIMO_VPM_M(value));

// Which member is live depends on the tag, and a fixed && chain cannot express that choice. With
// the tag Trio, for example, the visitor gets the tag and then trio; corners and front are left
// alone.
template <>
struct Fields<vimo_zu_schema_MonoTopDownmix_t> {
  template <typename V, typename D, typename S>
  [[nodiscard]] static bool visit(V& v, D& d, const S& s) {
    // The tag is handed over before the member, so a failure here ends the visit before any union
    // member is touched.
    if (!v(d.tag, s.tag)) return false;
    // The choice rests on the source's tag, not the destination's, so it does not depend on what
    // the visitor did with d.tag.
    switch (s.tag) {
      case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
        return v(d.corners, s.corners);
      case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio:
        return v(d.trio, s.trio);
      case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
        return v(d.front, s.front);
      // A tag that selects no member here must not count as success: the visitor's fail() supplies
      // the result.
      default:
        return v.fail();
    }
  }
};

// Works like the mono version and shares its TOP_DOWNMIX enumerators, but accepts a different set.
// Mid is valid here and fails for mono, while Trio is valid for mono and reaches the default
// branch here. A new enumerator therefore has to be considered in both switches.
template <>
struct Fields<vimo_zu_schema_StereoTopDownmix_t> {
  template <typename V, typename D, typename S>
  [[nodiscard]] static bool visit(V& v, D& d, const S& s) {
    if (!v(d.tag, s.tag)) return false;
    switch (s.tag) {
      case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
        return v(d.corners, s.corners);
      case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
        return v(d.front, s.front);
      case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid:
        return v(d.mid, s.mid);
      default:
        return v.fail();
    }
  }
};

// A member missing from a list is not visited, and nothing in this file would point that out. When
// a record gains a field, add it to its list at the place where it is declared.
VIMO_VPM_FIELDS(vimo_zu_schema_ChannelDownmix_t, VIMO_VPM_M(mono_top_to_height) && VIMO_VPM_M(mono_top_to_lower) &&
                                                     VIMO_VPM_M(stereo_top_to_height) &&
                                                     VIMO_VPM_M(stereo_top_to_lower) && VIMO_VPM_M(primary_gain) &&
                                                     VIMO_VPM_M(secondary_gain) && VIMO_VPM_M(intra_layer_gains));
VIMO_VPM_FIELDS(vimo_zu_schema_Channel_t, VIMO_VPM_M(id) && VIMO_VPM_M(audio_stream_idx) && VIMO_VPM_M(variant_mask) &&
                                              VIMO_VPM_M(gain) && VIMO_VPM_M(is_on_screen) && VIMO_VPM_M(downmix));
VIMO_VPM_FIELDS(vimo_zu_schema_BedConfigChannels_t,
                VIMO_VPM_M(variants) && VIMO_VPM_M(binauralized_variant) && VIMO_VPM_M(channels));
VIMO_VPM_FIELDS(vimo_zu_schema_BedConfigAmbisonics_t,
                VIMO_VPM_M(variants) && VIMO_VPM_M(channel_order) && VIMO_VPM_M(channels));

// The tag decides between the two bed layouts listed just above. Both have variants and channels,
// but the channel layout adds binauralized_variant and the ambisonics layout adds channel_order,
// so one list could not serve both.
template <>
struct Fields<vimo_zu_schema_BedConfig_t> {
  template <typename V, typename D, typename S>
  [[nodiscard]] static bool visit(V& v, D& d, const S& s) {
    if (!v(d.tag, s.tag)) return false;
    switch (s.tag) {
      case VIMO_ZU_SCHEMA_BED_CONFIG_Channels:
        return v(d.channels, s.channels);
      case VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics:
        return v(d.ambisonics, s.ambisonics);
      default:
        return v.fail();
    }
  }
};

// The tagged config comes last. A bed with an unknown config tag therefore fails only after its
// names and flags were visited, and the destination has to be treated as incomplete.
VIMO_VPM_FIELDS(vimo_zu_schema_Bed_t, VIMO_VPM_M(names) && VIMO_VPM_M(gain_interactivity) &&
                                          VIMO_VPM_M(allow_binaural_rendering) &&
                                          VIMO_VPM_M(compensate_head_movement) && VIMO_VPM_M(config));

// ---- objects ----
VIMO_VPM_FIELDS(vimo_zu_schema_Object_t, VIMO_VPM_M(daw_info) && VIMO_VPM_M(audio_stream_idx) &&
                                             VIMO_VPM_M(is_snapped_to_nearest_speaker) && VIMO_VPM_M(is_on_screen) &&
                                             VIMO_VPM_M(lfe_gain) && VIMO_VPM_M(gains) && VIMO_VPM_M(positions) &&
                                             VIMO_VPM_M(spreads) && VIMO_VPM_M(zone_exclusion));
VIMO_VPM_FIELDS(vimo_zu_schema_ObjectGroup_t,
                VIMO_VPM_M(names) && VIMO_VPM_M(language) && VIMO_VPM_M(gain_interactivity) &&
                    VIMO_VPM_M(position_interactivity) && VIMO_VPM_M(allow_binaural_rendering) &&
                    VIMO_VPM_M(compensate_head_movement) && VIMO_VPM_M(objects));

// ---- programmes and switch groups ----
VIMO_VPM_FIELDS(vimo_zu_schema_DynamicRangeControl_t, VIMO_VPM_M(payload));
VIMO_VPM_FIELDS(vimo_zu_schema_Program_t, VIMO_VPM_M(profile) && VIMO_VPM_M(names) && VIMO_VPM_M(kind) &&
                                              VIMO_VPM_M(is_native_content) && VIMO_VPM_M(beds) &&
                                              VIMO_VPM_M(object_groups) && VIMO_VPM_M(switch_group_idxs) &&
                                              VIMO_VPM_M(loudness) && VIMO_VPM_M(dynamic_range_control) &&
                                              VIMO_VPM_M(downmix_mode) && VIMO_VPM_M(fallback_bed_idx));
VIMO_VPM_FIELDS(vimo_zu_schema_SwitchGroupElement_t,
                VIMO_VPM_M(names) && VIMO_VPM_M(language) && VIMO_VPM_M(object_groups) && VIMO_VPM_M(beds));
VIMO_VPM_FIELDS(vimo_zu_schema_SwitchGroup_t, VIMO_VPM_M(names) && VIMO_VPM_M(elements));

// ---- extensions ----
VIMO_VPM_FIELDS(vimo_zu_user_ExtensionUnknown_t,
                VIMO_VPM_M(vendor) && VIMO_VPM_M(vendor_category) && VIMO_VPM_M(payload));

// Unknown is a regular kind with a record of its own (vendor, vendor_category and payload), so an
// extension that is not one of the four named kinds can still be visited in full.
template <>
struct Fields<vimo_zu_user_Extension_t> {
  template <typename V, typename D, typename S>
  [[nodiscard]] static bool visit(V& v, D& d, const S& s) {
    if (!v(d.tag, s.tag)) return false;
    switch (s.tag) {
      case VIMO_ZU_USER_EXTENSION_VimoMatic:
        return v(d.vimo_matic, s.vimo_matic);
      case VIMO_ZU_USER_EXTENSION_VimoHeadphones:
        return v(d.vimo_headphones, s.vimo_headphones);
      case VIMO_ZU_USER_EXTENSION_VimoEncoderVersion:
        return v(d.vimo_encoder_version, s.vimo_encoder_version);
      case VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime:
        return v(d.vimo_encoding_date_time, s.vimo_encoding_date_time);
      case VIMO_ZU_USER_EXTENSION_Unknown:
        return v(d.unknown, s.unknown);
      // Reached only by a tag that equals none of the five enumerators, which is different from a
      // tag of Unknown.
      default:
        return v.fail();
    }
  }
};

// ---- the configuration ----
VIMO_VPM_FIELDS(vimo_zu_schema_ConfigHeader_t,
                VIMO_VPM_M(codec) && VIMO_VPM_M(is_supplemental_abr_block) && VIMO_VPM_M(sample_rate) &&
                    VIMO_VPM_M(bit_depth) && VIMO_VPM_M(block_size_id) && VIMO_VPM_M(block_size) &&
                    VIMO_VPM_M(nr_subblocks) && VIMO_VPM_M(truncated_block_size) && VIMO_VPM_M(audio_stream_idx_bw) &&
                    VIMO_VPM_M(txt_size_bw) && VIMO_VPM_M(stream_switch) && VIMO_VPM_M(is_transport_mode) &&
                    VIMO_VPM_M(nr_programs) && VIMO_VPM_M(nr_beds) && VIMO_VPM_M(nr_object_groups) &&
                    VIMO_VPM_M(nr_switch_groups) && VIMO_VPM_M(default_program_idx) &&
                    VIMO_VPM_M(default_binaural_program_idx) && VIMO_VPM_M(position_high_resolution) &&
                    VIMO_VPM_M(nr_extensions));
VIMO_VPM_FIELDS(vimo_zu_schema_ConfigData_t, VIMO_VPM_M(programs) && VIMO_VPM_M(beds) && VIMO_VPM_M(object_groups) &&
                                                 VIMO_VPM_M(switch_groups) && VIMO_VPM_M(extensions));
// The root of the lists. The header's counts, such as nr_programs and nr_beds, are visited as
// members of their own, and these lists do not compare them with the programs and beds in data.
VIMO_VPM_FIELDS(vimo_zu_schema_Config_t, VIMO_VPM_M(header) && VIMO_VPM_M(data));

}  // namespace vimo::vpm::v1::detail
