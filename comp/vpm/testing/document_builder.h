#pragma once
// Test helper: builds production-metadata documents in code. Lists live in
// the builder's arena, so records can point into them and tests can change
// them in place.

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "comp/vpm/block.h"

namespace vimo::vpm::v1::testing {

class DocumentBuilder {
 public:
  template <typename T>
  vimo::Vector<T> list(std::initializer_list<T> items) {
    auto storage = std::make_shared<std::vector<T>>(items);
    arena_.push_back(storage);
    return {storage->size(), storage->data()};
  }

  template <typename T>
  vimo::Vector<T> list(const std::vector<T>& items) {
    auto storage = std::make_shared<std::vector<T>>(items);
    arena_.push_back(storage);
    return {storage->size(), storage->data()};
  }

  static vimo_vpm_v1_Name_t name(const char* code, const char* value) {
    vimo_vpm_v1_Name_t n{};
    std::memcpy(n.language_code, code, 3);
    n.value = value;
    return n;
  }

  static vimo_Gain_t gain(float db, bool mute = false) { return {mute ? 1 : 0, db}; }

  static vimo_vpm_v1_GroupReference_t ref(vimo_vpm_v1_GroupType_t type, uint32_t id, float db = 0.0f) {
    return {type, id, gain(db)};
  }

  static vimo_vpm_v1_Channel_t channel(int32_t id, uint32_t source_id) {
    vimo_vpm_v1_Channel_t c{};
    c.id = static_cast<vimo_channel_Id_t>(id);
    c.source_id = source_id;
    return c;
  }

  template <typename T>
  static vimo::Optional<T> some(T value) {
    vimo::Optional<T> o{};
    o.valid = 1;
    o.value = value;
    return o;
  }

  vimo_vpm_v1_BedVariant_t plain_variant(uint32_t id, std::initializer_list<vimo_vpm_v1_Channel_t> channels) {
    vimo_vpm_v1_BedVariant_t v{};
    v.id = id;
    v.channels.tag = VIMO_VPM_V1_BED_CHANNELS_PLAIN;
    v.channels.plain.channels = list(channels);
    return v;
  }

 private:
  std::vector<std::shared_ptr<void>> arena_;
};

// One small document that passes validation:
//   sources 1..8 (stream index = id - 1);
//   bed 1, variant 1: L R C Ls Rs T (sources 1..6), T with top_to_height Corners;
//   object groups 10 (object 100), 11 (object 101), 12 (object 102);
//   switch group 30 of groups 11 and 12, default 11;
//   programme 1 playing bed 1, object group 10 and switch group 30;
//   encode 1, Zu, block size 1024, one lossy group of bed 1 and group 10.
struct SampleDocument {
  DocumentBuilder b;
  vimo_vpm_v1_Config_t config{};

  SampleDocument() {
    std::vector<vimo_vpm_v1_Source_t> sources;
    for (uint32_t id = 1; id <= 8; ++id) {
      vimo_vpm_v1_Source_t s{};
      s.id = id;
      s.audio_stream_idx = id - 1;
      sources.push_back(s);
    }
    config.sources = b.list(sources);

    auto top = DocumentBuilder::channel(12, 6);
    top.downmix.top_to_height = DocumentBuilder::some(VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS);
    vimo_vpm_v1_Bed_t bed{};
    bed.id = 1;
    bed.names = b.list({DocumentBuilder::name("eng", "Music")});
    bed.variants = b.list({b.plain_variant(
        1, {DocumentBuilder::channel(0, 1), DocumentBuilder::channel(1, 2), DocumentBuilder::channel(2, 3),
            DocumentBuilder::channel(4, 4), DocumentBuilder::channel(5, 5), top})});
    config.beds = b.list({bed});

    std::vector<vimo_vpm_v1_ObjectGroup_t> groups;
    for (uint32_t i = 0; i < 3; ++i) {
      vimo_vpm_v1_ObjectGroup_t g{};
      g.id = 10 + i;
      vimo_vpm_v1_Object_t o{};
      o.id = 100 + i;
      o.source_id = i == 0 ? 7 : 8;
      g.objects = b.list({o});
      groups.push_back(g);
    }
    config.object_groups = b.list(groups);

    vimo_vpm_v1_SwitchGroup_t sg{};
    sg.id = 30;
    sg.object_group_ids = b.list<uint32_t>({11, 12});
    sg.default_group_id = 11;
    config.switch_groups = b.list({sg});

    vimo_vpm_v1_Program_t p{};
    p.id = 1;
    p.names = b.list({DocumentBuilder::name("eng", "Main"), DocumentBuilder::name("deu", "Haupt")});
    p.references = b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1),
                           DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 10),
                           DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP, 30)});
    config.programs = b.list({p});

    vimo_vpm_v1_ZuV1EncodeGroup_t group{};
    group.references = b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1),
                               DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 10)});
    group.waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
    vimo_vpm_v1_Encode_t encode{};
    encode.id = 1;
    encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
    encode.parameters.vzuv1.block_size = DocumentBuilder::some<uint32_t>(1024);
    encode.parameters.vzuv1.encode_groups = b.list({group});
    config.encodes = b.list({encode});
    config.update_time_scale = 48000;
  }

  vimo_vpm_v1_Program_t& program(std::size_t i = 0) { return config.programs.data[i]; }
  vimo_vpm_v1_Bed_t& bed(std::size_t i = 0) { return config.beds.data[i]; }
  vimo_vpm_v1_BedVariant_t& variant(std::size_t bed_index = 0) { return config.beds.data[bed_index].variants.data[0]; }
  vimo_vpm_v1_ObjectGroup_t& object_group(std::size_t i) { return config.object_groups.data[i]; }
  vimo_vpm_v1_SwitchGroup_t& switch_group() { return config.switch_groups.data[0]; }
  vimo_vpm_v1_ZuV1Encode_t& zu() { return config.encodes.data[0].parameters.vzuv1; }
  vimo_vpm_v1_ZuV1EncodeGroup_t& encode_group(std::size_t i = 0) { return zu().encode_groups.data[i]; }
};

}  // namespace vimo::vpm::v1::testing
