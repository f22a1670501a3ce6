/*
 * Declares the functions that turn the XML tree into the output records, from the document's root
 * down to single values. read_root starts the chain: file sources first, then the configuration,
 * then the timed updates, with the shared ElementContext moved to a child before that child's
 * reader runs. Several configuration readers take two records, the fixed description and the
 * matching entry of the initial update, so that one pass over an element fills both. A false
 * result is passed up and ends the read.
 */
#pragma once
// Element readers of the production-metadata XML document. Each takes the
// context with its current element on the element it reads and the records
// it fills; false after a failure (with a message unless noted).

#include <cstdint>

#include "comp/vpm/block.h"
#include "comp/vpm/reader/element_context.h"
#include "comp/vpm/reader/reader.h"

namespace vimo::vpm::v1::reader::xml {

// Largest number of channels of a loudspeaker bed.
inline constexpr uint64_t max_bed_channels = 31;
inline constexpr uint64_t max_ambisonics_channels = 16;

// Document level.
[[nodiscard]] bool read_root(ElementContext& ctx, vimo_vpm_v1_reader_xml_Output_t& output);
// Continues into read_config_and_updates after the list is read, so one call fills both the file
// sources and the block.
bool read_file_sources(ElementContext& ctx, vimo_vpm_v1_reader_xml_Output_t& output);
// The stored file name points into the parsed document's text; it ends with that document and must
// not be freed.
[[nodiscard]] bool read_file_source(ElementContext& ctx, vimo_vpm_v1_reader_xml_FileSource_t& out);
// Needs the root as the current element: Updates and the parts of the configuration are siblings
// directly below it.
bool read_config_and_updates(ElementContext& ctx, vimo_vpm_v1_Block_t& block);
// Clears both records before reading, so anything set in them earlier is lost. The program and bed
// lists of `initial` match those of `config` index by index, while its objects form one flat list
// over all groups.
[[nodiscard]] bool read_config(ElementContext& ctx, vimo_vpm_v1_Config_t& config, vimo_vpm_v1_Update_t& initial);

// Programmes, groups, sources, settings and shared elements.
[[nodiscard]] bool read_program(ElementContext& ctx, vimo_vpm_v1_Program_t& program,
                                vimo_vpm_v1_ProgramUpdate_t& update, vimo_bool_t& is_default);
// `updates` points at this group's slice of the flat object list and needs room for every object
// of the group. The caller steps it on by group.objects.count, so that count must be set on
// success.
[[nodiscard]] bool read_object_group(ElementContext& ctx, vimo_vpm_v1_ObjectGroup_t& group,
                                     vimo_vpm_v1_ObjectUpdate_t* updates);
bool read_object(ElementContext& ctx, vimo_vpm_v1_Object_t& object, vimo_vpm_v1_ObjectUpdate_t& update);
[[nodiscard]] bool read_switch_group(ElementContext& ctx, vimo_vpm_v1_SwitchGroup_t& group);
bool read_source(ElementContext& ctx, vimo_vpm_v1_Source_t& source);
[[nodiscard]] bool read_names(ElementContext& ctx, vimo::Vector<vimo_vpm_v1_Name_t>& names);
bool read_name(ElementContext& ctx, vimo_vpm_v1_Name_t& name);
[[nodiscard]] bool read_language(ElementContext& ctx, char (&code)[3]);
bool read_references(ElementContext& ctx, vimo::Vector<vimo_vpm_v1_GroupReference_t>& references, uint64_t minimum);
[[nodiscard]] bool read_reference(ElementContext& ctx, vimo_vpm_v1_GroupReference_t& reference);
bool read_gain_interactivity(ElementContext& ctx, vimo_vpm_v1_GainInteractivity_t& out);
[[nodiscard]] bool read_position_interactivity(ElementContext& ctx, vimo_vpm_v1_PositionInteractivity_t& out);
bool read_range(ElementContext& ctx, const char* min_name, const char* max_name, vimo_vpm_v1_Range_t& out);
[[nodiscard]] bool read_xyz(ElementContext& ctx, float& x, float& y, float& z);
bool read_vimo_matic(ElementContext& ctx, vimo_vpm_v1_VimoMatic_t& out);
[[nodiscard]] bool read_vimo_headphones(ElementContext& ctx, vimo_vpm_v1_VimoHeadphones_t& out);
bool read_binaural_rendering_mode(ElementContext& ctx, vimo_vpm_v1_BinauralRenderingMode_t& out);

// Beds, channels, gains and downmix.
[[nodiscard]] bool read_bed(ElementContext& ctx, vimo_vpm_v1_Bed_t& bed, vimo_vpm_v1_BedUpdate_t& update);
bool read_bed_channels(ElementContext& ctx, vimo_vpm_v1_BedConfigurationChannels_t& channels,
                       vimo_vpm_v1_BedUpdate_t& update);
[[nodiscard]] bool read_channel(ElementContext& ctx, vimo_vpm_v1_Channel_t& channel,
                                vimo_vpm_v1_ChannelUpdate_t& update);
bool read_ambisonics_channel(ElementContext& ctx, vimo_vpm_v1_AmbisonicsChannel_t& channel);
[[nodiscard]] bool read_channel_downmix(ElementContext& ctx, vimo_vpm_v1_ChannelDownmix_t& declared,
                                        vimo_vpm_v1_ChannelDownmixUpdate_t& update);
[[nodiscard]] bool read_channel_downmix_update(ElementContext& ctx, vimo_vpm_v1_ChannelDownmixUpdate_t& update);
bool read_top_downmix(ElementContext& ctx, vimo::Optional<vimo_vpm_v1_TopDownmixMovement_t>* movement,
                      vimo::Optional<vimo_vpm_v1_TopDownmix_t>& update);
[[nodiscard]] bool read_top_downmix_gains(ElementContext& ctx, vimo_vpm_v1_TopDownmix_t& out);
bool read_intra_layer_gains(ElementContext& ctx, vimo_vpm_v1_IntraLayerGains_t& out);
[[nodiscard]] bool read_gain(ElementContext& ctx, vimo_Gain_t& out);
bool read_lfe_gain(ElementContext& ctx, vimo_Gain_t& out);
[[nodiscard]] bool read_downmix_gain(ElementContext& ctx, vimo_vpm_v1_ChannelDownmixGain_t& out);
bool read_gain_without_default(ElementContext& ctx, vimo_Gain_t& out);
vimo_channel_Id_t channel_id_of(const char* text);
vimo_ambisonics_channel_Id_t ambisonics_id_of(const char* text);

// Timed updates and loudness.
[[nodiscard]] bool read_update(ElementContext& ctx, vimo_vpm_v1_Update_t& update);
bool read_bed_update(ElementContext& ctx, vimo_vpm_v1_BedUpdate_t& update);
[[nodiscard]] bool read_channel_update(ElementContext& ctx, vimo_vpm_v1_ChannelUpdate_t& update);
bool read_object_update(ElementContext& ctx, vimo_vpm_v1_ObjectUpdate_t& update);
[[nodiscard]] bool read_program_update(ElementContext& ctx, vimo_vpm_v1_ProgramUpdate_t& update);
bool read_loudness(ElementContext& ctx, vimo_vpm_v1_Loudness_t& loudness);
[[nodiscard]] bool read_loudness_data_set(ElementContext& ctx, vimo_vpm_v1_LoudnessDataSet_t& set, int32_t& target);
bool read_loudness_level(ElementContext& ctx, vimo_vpm_v1_LoudnessDataSet_t& set);

// Encoders.
[[nodiscard]] bool read_encode(ElementContext& ctx, vimo_vpm_v1_Encode_t& encode);
// Runs on the same element as read_encode, which has already taken its id and type.
bool read_zu_v1_encode(ElementContext& ctx, vimo_vpm_v1_ZuV1Encode_t& encode);
// The coding type stored here later decides which bit rate settings the surrounding encode must
// have and which it refuses.
[[nodiscard]] bool read_zu_v1_encode_group(ElementContext& ctx, vimo_vpm_v1_ZuV1EncodeGroup_t& group);
// Clears `out` first. Each direct child is optional, and an absent one leaves its field unset.
bool read_zu_v1_internal_parameters(ElementContext& ctx, vimo_vpm_v1_ZuV1InternalParameters_t& out);

}  // namespace vimo::vpm::v1::reader::xml
