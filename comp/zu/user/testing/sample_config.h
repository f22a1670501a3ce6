#pragma once
// Test helper: a small stream configuration with every kind of element, built
// in code. Lists live in the builder's arena, so tests can change records in
// place before building.

#include <cstring>
#include <string>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/testing/document_builder.h"

namespace vimo::zu::user::testing {

class SampleConfig {
 public:
  SampleConfig() { fill(); }

  // One text part of a name.
  vimo_zu_schema_Name_t name(const char* lang, const std::string& part, bool first = true, bool last = true) {
    vimo_zu_schema_Name_t n{};
    std::memcpy(n.lang, lang, 3);
    n.value.is_first_part = first ? 1 : 0;
    n.value.is_last_part = last ? 1 : 0;
    n.value.part = part.empty() ? vimo::Vector<char>{0, nullptr} : b.list(std::vector<char>(part.begin(), part.end()));
    return n;
  }

  static vimo_zu_schema_BedReference_t bed_ref(bool interactive, uint32_t idx) {
    return {interactive ? 1 : 0, {0, -30}, idx};
  }
  static vimo_zu_schema_ObjectGroupReference_t group_ref(bool interactive, uint32_t idx) {
    return {interactive ? 1 : 0, {1, 0}, idx};
  }
  static vimo_zu_user_LoudnessDataSet_t levels(std::initializer_list<std::pair<int, float>> given) {
    vimo_zu_user_LoudnessDataSet_t set{};
    for (const auto& [slot, value] : given) set.levels[slot] = {1, value};
    return set;
  }

  vimo_zu_schema_Program_t& program(std::size_t i) { return config.data.programs.data[i]; }
  vimo_zu_schema_Bed_t& bed(std::size_t i) { return config.data.beds.data[i]; }

  vimo::vpm::v1::testing::DocumentBuilder b;
  vimo_zu_schema_Config_t config{};

 private:
  void fill() {
    vimo_zu_schema_ConfigHeader_t& h = config.header;
    h.codec = {1, 7};
    h.sample_rate = 48000;
    h.bit_depth = 24;
    h.block_size_id = VIMO_ZU_USER_BS_1024;
    h.block_size = 1024;
    h.nr_subblocks = 1;
    h.is_transport_mode = 1;
    h.default_program_idx = 1;
    h.default_binaural_program_idx = 0;

    vimo_zu_schema_Program_t main{};
    main.names = b.list({name("eng", "Main")});
    main.kind = {1, VIMO_ZU_USER_PROGRAM_KIND_MobileHeadphones};
    main.is_native_content = 1;
    main.beds = b.list({bed_ref(true, 0)});
    main.object_groups = b.list({group_ref(false, 0)});
    main.switch_group_idxs = b.list<uint32_t>({0});
    vimo_zu_user_Loudness_t loudness{};
    loudness.standard = VIMO_ZU_USER_LOUDNESS_STANDARD_ATSC_A_85;
    loudness.method = VIMO_ZU_USER_LOUDNESS_METHOD_User;
    loudness.normalization = VIMO_ZU_USER_LOUDNESS_NORMALIZATION_FileBased;
    loudness.programme_data_set = {1, levels({{0, -23.0f}, {4, -1.0f}})};
    main.loudness = {1, loudness};

    vimo_zu_schema_Program_t second{};
    second.profile = {1, 9};
    second.beds = b.list({bed_ref(false, 0), bed_ref(true, 1)});
    second.switch_group_idxs = b.list<uint32_t>({0, 4, 2});
    config.data.programs = b.list({main, second});

    vimo_zu_schema_Bed_t channels{};
    channels.names = b.list({name("deu", "Musik"), name("eng", "Music")});
    channels.gain_interactivity = {1, {1, {-6.0f, 3.0f}}};
    channels.allow_binaural_rendering = 1;
    channels.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    channels.config.channels.variants.count = 2;
    channels.config.channels.variants.data[0] = 0x3f;
    channels.config.channels.variants.data[1] = 0x3;
    channels.config.channels.binauralized_variant = {1, VIMO_ZU_SCHEMA_VARIANT_Secondary};
    vimo_zu_schema_Bed_t ambisonics{};
    ambisonics.compensate_head_movement = 1;
    ambisonics.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    ambisonics.config.ambisonics.variants[0] = 0xf;
    ambisonics.config.ambisonics.channel_order = VIMO_ZU_USER_CHANNEL_ORDER_AmbiX;
    ambisonics.config.ambisonics.channels = b.list<vimo_zu_schema_AmbisonicsChannel_t>(
        {{VIMO_AMBISONICS_CHANNEL_ID_W, 4}, {VIMO_AMBISONICS_CHANNEL_ID_X, 5}, {VIMO_AMBISONICS_CHANNEL_ID_Z, 6}});
    config.data.beds = b.list({channels, ambisonics});

    vimo_zu_schema_ObjectGroup_t dialogue{};
    dialogue.names = b.list({name("eng", "Dialogue")});
    dialogue.language.valid = 1;
    std::memcpy(dialogue.language.value, "eng", 3);
    dialogue.gain_interactivity = {1, {0, {-12.0f, 6.0f}}};
    dialogue.position_interactivity = {1, {{-1.0f, 1.0f}, {-0.5f, 0.5f}, {0.0f, 0.25f}}};
    dialogue.allow_binaural_rendering = 1;
    dialogue.objects = b.list(std::vector<vimo_zu_schema_Object_t>(3));
    config.data.object_groups = b.list({dialogue});

    vimo_zu_schema_SwitchGroupElement_t english{};
    english.names = b.list({name("eng", "never shown")});
    english.language.valid = 1;
    std::memcpy(english.language.value, "eng", 3);
    english.object_groups = b.list({group_ref(true, 0)});
    vimo_zu_schema_SwitchGroupElement_t german{};
    german.beds = b.list({bed_ref(false, 1)});
    vimo_zu_schema_SwitchGroup_t language{};
    language.names = b.list({name("eng", "Language")});
    language.elements = b.list({english, german});
    config.data.switch_groups = b.list({language});

    vimo_zu_user_Extension_t matic{};
    matic.tag = VIMO_ZU_USER_EXTENSION_VimoMatic;
    matic.vimo_matic = {3, 4};
    vimo_zu_user_Extension_t vendor{};
    vendor.tag = VIMO_ZU_USER_EXTENSION_Unknown;
    vendor.unknown.vendor = 77;
    vendor.unknown.vendor_category = 2;
    vendor.unknown.payload = b.list<uint8_t>({1, 2, 3});
    vimo_zu_user_Extension_t version{};
    version.tag = VIMO_ZU_USER_EXTENSION_VimoEncoderVersion;
    version.vimo_encoder_version = {2, 3, 0, 0xbeef};
    config.data.extensions = b.list({matic, vendor, version});

    h.nr_programs = 2;
    h.nr_beds = 2;
    h.nr_object_groups = 1;
    h.nr_switch_groups = 1;
    h.nr_extensions = 3;
  }
};

}  // namespace vimo::zu::user::testing
