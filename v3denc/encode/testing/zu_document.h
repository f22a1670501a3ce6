#pragma once
// Test support: a production-metadata document with beds coded by one Zu
// encode (id 7), and the plan the encoder's initialisation makes of it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comp/vpm/block.h"
#include "comp/vpm/testing/document_builder.h"
#include "v3denc/encode/zu/concurrent_configure.h"

namespace vimo::v3denc::v1::encode::testing {

struct ZuDocument {
  ::vimo::vpm::v1::testing::DocumentBuilder b;
  std::vector<vimo_vpm_v1_Source_t> sources;
  std::vector<vimo_vpm_v1_Bed_t> beds;
  std::vector<vimo_vpm_v1_ObjectGroup_t> object_groups;
  std::vector<vimo_vpm_v1_ZuV1EncodeGroup_t> groups;
  std::vector<vimo_vpm_v1_GroupReference_t> program_refs;
  // Binaural renders of the programme (id 1).
  std::vector<vimo_vpm_v1_ZuV1BinauralRender_t> renders;
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  // Stream-switch data fixed by the document; without it every encode draws
  // fresh data, so two encodes of the same material differ.
  std::optional<vimo_vpm_v1_ZuV1StreamSwitchData_t> stream_switch;
  // Sample-rate scalable coding of the beds, off unless a test asks.
  bool scalable = false;
  uint32_t rate = 48000;
  uint32_t block_size = 1024;
  vimo_vpm_v1_Block_t block{};

  // A bed of the given channel ids, its sources on consecutive written
  // channels, coded by a group of `type`.
  void add_bed(std::vector<int32_t> channels, vimo_vpm_v1_ZuV1WaveformCodingType_t type,
               std::optional<uint32_t> bit_depth = std::nullopt) {
    const auto id = static_cast<uint32_t>(beds.size()) + 1;
    std::vector<vimo_vpm_v1_Channel_t> list;
    for (int32_t c : channels) {
      vimo_vpm_v1_Source_t s{};
      s.id = static_cast<uint32_t>(sources.size()) + 100;
      s.audio_stream_idx = static_cast<uint32_t>(sources.size());
      if (bit_depth) s.quantization_bit_depth = ::vimo::vpm::v1::testing::DocumentBuilder::some(*bit_depth);
      sources.push_back(s);
      list.push_back(::vimo::vpm::v1::testing::DocumentBuilder::channel(c, s.id));
    }
    vimo_vpm_v1_BedVariant_t v{};
    v.id = 1;
    v.channels.tag = VIMO_VPM_V1_BED_CHANNELS_PLAIN;
    v.channels.plain.binaural_rendering_mode = VIMO_VPM_V1_BINAURAL_RENDERING_MODE_DISALLOW;
    v.channels.plain.channels = b.list(list);
    vimo_vpm_v1_Bed_t bed{};
    bed.id = id;
    bed.variants = b.list({v});
    beds.push_back(bed);
    const auto ref = ::vimo::vpm::v1::testing::DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, id);
    program_refs.push_back(ref);
    vimo_vpm_v1_ZuV1EncodeGroup_t g{};
    g.waveform_coding_type = type;
    g.quality = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM;
    g.references = b.list({ref});
    groups.push_back(g);
  }

  // A bed that arrives VimoCodec-coded: the carrier channel ids on
  // consecutive written channels, hiding `original_layout` in units of
  // `unit` samples; coded by a group of `type` (VimoCodec with the encode's
  // block size passes it through, another type decodes it).
  void add_coded_bed(const std::vector<int32_t>& carrier, uint32_t original_layout, uint32_t unit,
                     vimo_vpm_v1_ZuV1WaveformCodingType_t type) {
    add_bed(carrier, type);
    auto& v = beds.back().variants.data[0];
    v.channels.tag = VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC;
    v.vc_bed_config = ::vimo::vpm::v1::testing::DocumentBuilder::some(
        vimo_vpm_v1_VimoCodecInputBedConfig_t{original_layout, unit, false});
  }

  // An object group of `objects` objects, their sources on the next
  // written channels, played by the programme; coded by no group of its
  // own: the caller adds the returned reference to a group.
  vimo_vpm_v1_GroupReference_t add_object_group(uint32_t objects) {
    const auto id = static_cast<uint32_t>(object_groups.size()) + 50;
    std::vector<vimo_vpm_v1_Object_t> list;
    for (uint32_t i = 0; i < objects; ++i) {
      vimo_vpm_v1_Source_t s{};
      s.id = static_cast<uint32_t>(sources.size()) + 100;
      s.audio_stream_idx = static_cast<uint32_t>(sources.size());
      sources.push_back(s);
      vimo_vpm_v1_Object_t o{};
      o.id = id * 100 + i;
      o.source_id = s.id;
      list.push_back(o);
    }
    vimo_vpm_v1_ObjectGroup_t g{};
    g.id = id;
    g.objects = b.list(list);
    object_groups.push_back(g);
    const auto ref = ::vimo::vpm::v1::testing::DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, id);
    program_refs.push_back(ref);
    return ref;
  }

  // A headphone render of the programme, its ear signals coded by a group
  // of `type`.
  vimo_vpm_v1_ZuV1BinauralRender_t& add_headphone_render(vimo_vpm_v1_ZuV1WaveformCodingType_t type) {
    vimo_vpm_v1_ZuV1BinauralRender_t render{};
    render.program_id = 1;
    render.quality = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM;
    render.waveform_coding_type = type;
    render.config.tag = VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_VIMO_HEADPHONES_V2;
    renders.push_back(render);
    return renders.back();
  }

  const vimo_vpm_v1_Block_t& finish() {
    auto& config = block.config;
    config.sources = b.list(sources);
    config.beds = b.list(beds);
    if (!object_groups.empty()) config.object_groups = b.list(object_groups);
    vimo_vpm_v1_Program_t p{};
    p.id = 1;
    p.references = b.list(program_refs);
    config.programs = b.list({p});
    vimo_vpm_v1_Encode_t encode{};
    encode.id = 7;
    encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
    auto& zu = encode.parameters.vzuv1;
    zu.block_size = ::vimo::vpm::v1::testing::DocumentBuilder::some(block_size);
    zu.sample_rate = ::vimo::vpm::v1::testing::DocumentBuilder::some(rate);
    zu.encode_groups = b.list(groups);
    if (!renders.empty()) zu.binaural_renders = b.list(renders);
    if (stream_switch) zu.stream_switch.data = ::vimo::vpm::v1::testing::DocumentBuilder::some(*stream_switch);
    internal.sasc.is_enabled = ::vimo::vpm::v1::testing::DocumentBuilder::some<vimo_bool_t>(scalable ? 1 : 0);
    zu.internal_parameters = ::vimo::vpm::v1::testing::DocumentBuilder::some(internal);
    config.encodes = b.list({encode});
    return block;
  }

  // The plan of encode 7 as the encoder's initialisation makes it, on a
  // grid of the document's block size and rate.
  vimo_ReturnCode_t plan(Plan& out, const msg::Sender& sender, uint64_t bit_depth = 24) {
    const auto& document = finish();
    out = Plan();
    out.id = 7;
    out.grid = time::BlockGrid(sender, time::BlockGridConfig{block_size, rate, false, 0});
    out.bit_depth = bit_depth;
    out.delivers_data = true;
    Plan::ZuConcurrent payload;
    payload.sender = sender;
    payload.view = vpm::BlockView{&document};
    payload.config = std::make_shared<::vimo::zu::schema::ManagedConfig>();
    out.kind = std::move(payload);
    return zu::configure_concurrent(out, document.config, 7, sender);
  }
};

}  // namespace vimo::v3denc::v1::encode::testing
