/*
 * Fills one complete Metadata value in a constructor. The records are filled first, then the block
 * whose lists point at them, and last the two stream descriptions and the encoder version. Each
 * list is a count followed by a raw pointer into another member of the same object. The object
 * must therefore stay alive while metadata is read, and a copy's lists still point into the object
 * it was copied from.
 */
#pragma once
// Test helper: the stream metadata of a small Zu stream with one programme
// referencing a 5.1 bed and an ambisonics bed, one object group and one
// switch group; every list lives in the helper.

#include <cstdint>
#include <cstring>

#include "comp/zu/synchro/metadata.h"

namespace vimo::zu::mp4::testing {

struct SampleMetadata {
  vimo_zu_user_Name_t program_names[1] = {{{'e', 'n', 'g'}, "Main"}};
  vimo_zu_user_Name_t bed_names[1] = {{{'d', 'e', 'u'}, "Bett"}};
  vimo_zu_user_Name_t group_names[2] = {{{'e', 'n', 'g'}, "Dialog"}, {{'f', 'r', 'a'}, ""}};
  // The second values 0 and 1 match the idx of the two beds below; 7 matches neither of them.
  vimo_zu_user_BedReference_t bed_refs[3] = {{1, 0}, {0, 1}, {0, 7}};
  vimo_zu_user_ObjectGroupReference_t group_refs[1] = {{1, 0}};
  uint32_t switch_idxs[1] = {0};
  // The record arrays start zeroed, so whatever the constructor does not set stays zero: beds[1]
  // has an empty name list, and switch_groups[0] keeps idx 0, the value in switch_idxs.
  vimo_zu_synchro_Program_t programs[1]{};
  vimo_zu_user_Bed_t beds[2]{};
  vimo_zu_user_ObjectGroup_t groups[1]{};
  vimo_zu_user_SwitchGroupElement_t elements[2]{};
  vimo_zu_user_SwitchGroup_t switch_groups[1]{};
  vimo_zu_user_Extension_t extensions[1]{};
  vimo_zu_synchro_Metadata_t metadata{};

  SampleMetadata() {
    vimo_zu_synchro_Program_t& p = programs[0];
    p.idx = 0;
    p.profile = 3;
    p.is_native_content = 1;
    p.names = {1, program_names};
    p.beds = {3, bed_refs};
    p.object_groups = {1, group_refs};
    p.switch_group_idxs = {1, switch_idxs};
    p.kind = {1, VIMO_ZU_USER_PROGRAM_KIND_HighQualityLoudspeaker};
    p.quality = {0, 0, 1, 0, VIMO_ZU_USER_QUALITY_LEVEL_High};
    p.loudness.valid = 1;
    p.loudness.value.standard = VIMO_ZU_USER_LOUDNESS_STANDARD_ITU_R_BS_1770_4;
    p.loudness.value.method = VIMO_ZU_USER_LOUDNESS_METHOD_User;
    p.loudness.value.normalization = VIMO_ZU_USER_LOUDNESS_NORMALIZATION_FileBased;
    p.loudness.value.programme_data_set.valid = 1;
    // Only entries 0 and 8 are filled in this set; the others keep a zero flag.
    p.loudness.value.programme_data_set.value.levels[0] = {1, -23.0f};
    p.loudness.value.programme_data_set.value.levels[8] = {1, -20.5f};
    p.loudness.value.primary_downmix_data_set.valid = 1;
    p.loudness.value.primary_downmix_data_set.value.levels[7] = {1, -1.5f};

    beds[0].idx = 0;
    beds[0].names = {1, bed_names};
    beds[0].allow_binaural_rendering = 1;
    beds[0].gain_interactivity = {1, {1, {-12.0f, 6.0f}}};
    beds[0].config.tag = VIMO_ZU_USER_BED_CONFIG_Channels;
    beds[0].config.channels.primary_layout = 0x3F;  // 5.1
    beds[0].quality = {1, 0, 0, 0, VIMO_ZU_USER_QUALITY_LEVEL_Perfect};
    beds[1].idx = 1;
    beds[1].config.tag = VIMO_ZU_USER_BED_CONFIG_Ambisonics;
    beds[1].config.ambisonics = {0xF, VIMO_ZU_USER_CHANNEL_ORDER_AmbiX};

    groups[0].idx = 0;
    groups[0].names = {2, group_names};
    groups[0].nr_objects = 2;
    groups[0].content_language.valid = 1;
    // Copies the three letters without the literal's terminating null.
    std::memcpy(groups[0].content_language.value, "eng", 3);
    groups[0].position_interactivity = {1, {{-1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, 1.0f}}};
    groups[0].compensate_head_movement = 1;
    groups[0].quality = {0, 0, 0, 1, VIMO_ZU_USER_QUALITY_LEVEL_Medium};

    // The name and reference arrays are shared between records, so editing program_names changes
    // both the programme and this element.
    elements[0].names = {1, program_names};
    elements[0].language.valid = 1;
    std::memcpy(elements[0].language.value, "eng", 3);
    elements[0].object_groups = {1, group_refs};
    elements[1].idx = 1;
    // A count of 1 takes just the first entry, {1, 0}, of the array the programme lists with a
    // count of 3.
    elements[1].beds = {1, bed_refs};
    switch_groups[0].names = {1, bed_names};
    switch_groups[0].elements = {2, elements};

    extensions[0].tag = VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime;
    extensions[0].vimo_encoding_date_time.minutes_since_2023 = 12345;

    vimo_zu_synchro_Block_t& b = metadata.vzud_box.block;
    b.codec = {1, 2};
    b.bit_depth = 24;
    b.programs = {1, programs};
    b.beds = {2, beds};
    b.object_groups = {1, groups};
    b.switch_groups = {1, switch_groups};
    b.extensions = {1, extensions};
    // Values go by position: rate, block size, its id, then target, average and peak bitrate.
    metadata.vzud_box.current_stream_info = {48000, 1024, VIMO_ZU_USER_BS_1024, 256000, 0, 0};
    metadata.vzud_box.maximum_stream_info = {48000, 1024, VIMO_ZU_USER_BS_1024, 512000, 0, 600000};
    metadata.encoder_version = {"vimo_zu_encoder", nullptr, 2, 0, 15, 0x7fffffff, "abc123"};
  }
};

}  // namespace vimo::zu::mp4::testing
