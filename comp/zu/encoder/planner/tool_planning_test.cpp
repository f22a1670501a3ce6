#include "comp/zu/encoder/planner/tool_planning.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/codec/layouts.h"
#include "comp/vpm/testing/document_builder.h"

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_tool_planning_test {

constexpr uint32_t kLfe = 1u << 3;

TEST(ToolPlanning, CarrierOfAPrimaryLayout) {
  struct Case {
    uint32_t layout;
    std::optional<uint32_t> explicit_carrier;
    std::optional<uint32_t> carrier;
  };
  const std::vector<Case> cases = {
      {3, {}, 4},                                      // stereo onto C
      {55 | kLfe, {}, 3 | kLfe},                       // 5.1 onto stereo, LFE kept
      {26167 | kLfe, {}, 55 | kLfe},                   // 9.1 onto 5.1
      {15728631, {}, 26551},                           // everything onto 7.1.4 without LFE
      {(1u << 9) | (1u << 10) | 3, {}, 3},             // elevated, not in the table: its horizontal part
      {(1u << 9) | 3, {}, std::nullopt},               // an incomplete pair
      {(1u << 9) | (1u << 10) | 4, {}, std::nullopt},  // no L R
      {3 | (1u << 6), {}, 3},                          // L R Cs: onto stereo
      {4, {}, std::nullopt},                           // C alone
      {55, 3 | kLfe, 3},                               // explicit carrier loses its LFE
  };
  for (const Case& c : cases) EXPECT_EQ(pcc_carrier(c.layout, c.explicit_carrier), c.carrier) << c.layout;
}

TEST(ToolPlanning, ParametricCodingByRate) {
  const RateShape at48{48, 1.0, true};
  const RateShape at49{49, 1.0, true};
  // A lossy stereo bed: at most 48 kbit/s.
  EXPECT_TRUE(pcc_by_rate(at48, 3, 2, 2, 0));
  EXPECT_FALSE(pcc_by_rate(at49, 3, 2, 2, 0));
  EXPECT_TRUE(pcc_by_rate(at49, 3, 1, 2, 0));               // transparent: 150
  EXPECT_FALSE(pcc_by_rate(at48, 3, 0, 2, 0));              // lossless never
  EXPECT_FALSE(pcc_by_rate({48, 1.0, false}, 3, 2, 2, 0));  // 44.1 kHz, 1000-sample blocks
  EXPECT_FALSE(pcc_by_rate({std::nullopt, 1.0, true}, 3, 2, 2, 0));
  // Objects coded by the waveform coder take their part of the rate.
  EXPECT_TRUE(pcc_by_rate({96, 1.0, true}, 3, 2, 2, 2));
  EXPECT_EQ(pcc_rate_ceiling(15728631, 1), 1500u);
  EXPECT_EQ(pcc_rate_ceiling(30263, 2), 288u);
  EXPECT_FALSE(pcc_rate_ceiling(7, 2).has_value());

  // Objects: below 64 kbit/s per source for lossy, 150 for transparent.
  EXPECT_TRUE(poc_by_rate({255, 1.0, true}, 2, 2, 2));
  EXPECT_FALSE(poc_by_rate({256, 1.0, true}, 2, 2, 2));
  EXPECT_TRUE(poc_by_rate({256, 1.0, true}, 1, 2, 2));
  EXPECT_FALSE(poc_by_rate({10, 1.0, true}, 0, 2, 2));
  EXPECT_TRUE(poc_direct_layout(26167));
  EXPECT_FALSE(poc_direct_layout(30263));
}

TEST(ToolPlanning, StreamGroupEdits) {
  UnitPlan unit;
  unit.stream_groups = {{{0, 1, 2}, {}}, {{3}, {}}};
  remove_streams(unit, std::vector<uint64_t>{3, 1});
  ASSERT_EQ(unit.stream_groups.size(), 1u);
  EXPECT_EQ(unit.stream_groups[0].streams, (std::vector<uint64_t>{0, 2}));
  remove_streams(unit, std::vector<uint64_t>{0, 2}, true);
  ASSERT_EQ(unit.stream_groups.size(), 1u);
  EXPECT_TRUE(unit.stream_groups[0].streams.empty());
  unit.stream_groups = {{{5, 6}, {}}, {{7}, {}}};
  rebuild_stream_order(unit);
  EXPECT_EQ(unit.stream_order, (std::vector<uint64_t>{5, 6, 7}));
}

TEST(ToolPlanning, PairsOfTheRotationTable) {
  // 5.1 in two groups: L R C | LFE Ls Rs.
  UnitPlan unit;
  unit.stream_groups = {{{10, 11, 12}, {}}, {{14, 15}, {}}};
  rebuild_stream_order(unit);
  const BedChannel channels[] = {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {0, 99}};
  plan_pca_pairs(unit, channels);
  EXPECT_EQ(unit.pca_pairs, (std::vector<PcaPair>{{0, 1}, {3, 4}}));
  EXPECT_EQ(unit.stream_groups[0].pca_pairs, (std::vector<PcaPair>{{0, 1}}));
  EXPECT_EQ(unit.stream_groups[1].pca_pairs, (std::vector<PcaPair>{{0, 1}}));
}

TEST(ToolPlanning, BandwidthExtensionByRatePerStream) {
  struct Case {
    uint64_t streams;
    uint64_t total;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {3, 150, true},   // 50 kbit/s per stream
      {3, 192, false},  // 64 per stream
      {1, 64, false},  {1, 63, true}, {2, 95, true}, {2, 96, false},
  };
  for (const Case& c : cases) {
    UnitPlan unit;
    unit.bit_rate_share = 1.0;
    unit.stream_groups.resize(1);
    for (uint64_t s = 0; s < c.streams; ++s) unit.stream_groups[0].streams.push_back(s);
    UnitPlan* units[] = {&unit};
    ASSERT_TRUE(plan_bwe(units, c.total, {}));
    EXPECT_EQ(unit.bwe.enabled_long, c.enabled) << c.streams << " " << c.total;
    EXPECT_EQ(unit.bwe.enabled_short, c.enabled) << c.streams << " " << c.total;
    EXPECT_EQ(unit.bwe.gain_step, 3);
    EXPECT_EQ(unit.bwe.power_step, 3);
    EXPECT_EQ(unit.bwe.mode, 0);
  }
}

TEST(ToolPlanning, BandwidthExtensionSettings) {
  UnitPlan unit;
  UnitPlan* units[] = {&unit};
  // A unit without a share under a valid total fails.
  EXPECT_FALSE(plan_bwe(units, 128, {}));
  // Without a total nothing is enabled unless asked for.
  ASSERT_TRUE(plan_bwe(units, std::nullopt, {true, 0}));
  EXPECT_TRUE(unit.bwe.enabled_long);
  EXPECT_EQ(unit.bwe.resolution, 1);
  ASSERT_TRUE(plan_bwe(units, std::nullopt, {false, 1}));
  EXPECT_FALSE(unit.bwe.enabled_short);
  EXPECT_EQ(unit.bwe.resolution, 0);
  ASSERT_TRUE(plan_bwe(units, std::nullopt, {{}, 2}));
  EXPECT_EQ(unit.bwe.resolution, 2);
  EXPECT_FALSE(plan_bwe(units, std::nullopt, {{}, 3}));
}

}  // namespace comp_zu_encoder_planner_tool_planning_test
}  // namespace vimo::zu::encoder::planner

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_tool_planning_test {

// A 5.1 bed in one variant (streams 0 to 5; channel 3 is the LFE).
struct SascFixture {
  vimo_zu_schema_Channel_t channels[6] = {};
  vimo_zu_schema_Bed_t bed = {};
  vimo_zu_schema_Config_t config = {};
  UnitPlan unit;

  SascFixture() {
    const uint32_t ids[] = {0, 1, 2, 3, 4, 5};
    for (int c = 0; c < 6; ++c) {
      channels[c].id = static_cast<vimo_channel_Id_t>(ids[c]);
      channels[c].audio_stream_idx = static_cast<uint64_t>(c);
      channels[c].variant_mask = 1;
    }
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    bed.config.channels.variants.count = 1;
    bed.config.channels.variants.data[0] = 0x3F;
    bed.config.channels.channels = {6, channels};
    config.header.nr_beds = 1;
    config.data.beds = {1, &bed};
    unit.waveform_coding.kind = 2;
    unit.stream_groups = {{{0, 1, 2, 4, 5}, {}}};
    unit.lfe_streams = {3};
  }
};

TEST(ToolPlanning, SascPlansOfChannelBeds) {
  SascFixture f;
  const uint64_t beds[] = {0};
  ASSERT_TRUE(plan_sasc(f.config, f.unit, beds, {}));
  ASSERT_EQ(f.unit.sasc_plans.size(), 1u);
  EXPECT_EQ(f.unit.sasc_plans[0].bed, 0u);
  EXPECT_EQ(f.unit.sasc_plans[0].variant, 0u);
  EXPECT_TRUE(f.unit.sasc_plans[0].skip_lfe);
}

TEST(ToolPlanning, SascRefusesSplitStreams) {
  {
    // A lossy unit codes the layers in one stream group.
    SascFixture f;
    f.unit.stream_groups = {{{0, 1, 2}, {}}, {{4, 5}, {}}};
    const uint64_t beds[] = {0};
    EXPECT_FALSE(plan_sasc(f.config, f.unit, beds, {}));
    f.unit.waveform_coding.kind = 1;
    EXPECT_TRUE(plan_sasc(f.config, f.unit, beds, {}));
  }
  {
    // A channel outside every stream group.
    SascFixture f;
    f.unit.stream_groups = {{{0, 1, 2, 4}, {}}};
    const uint64_t beds[] = {0};
    EXPECT_FALSE(plan_sasc(f.config, f.unit, beds, {}));
  }
  {
    // The LFE coded by the waveform coder takes part in the layers.
    SascFixture f;
    f.unit.lfe_streams.clear();
    f.unit.stream_groups = {{{0, 1, 2, 3, 4, 5}, {}}};
    const uint64_t beds[] = {0};
    ASSERT_TRUE(plan_sasc(f.config, f.unit, beds, {}));
    ASSERT_EQ(f.unit.sasc_plans.size(), 1u);
    EXPECT_FALSE(f.unit.sasc_plans[0].skip_lfe);
  }
  {
    // An object group the configuration lacks: the planner refuses, no plan.
    SascFixture f;
    const uint64_t beds[] = {0};
    const uint32_t groups[] = {4};
    ASSERT_TRUE(plan_sasc(f.config, f.unit, beds, groups));
    EXPECT_TRUE(f.unit.sasc_plans.empty());
  }
}

}  // namespace comp_zu_encoder_planner_tool_planning_test
}  // namespace vimo::zu::encoder::planner

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_tool_planning_test {

vimo_zu_schema_Channel_t channel(uint32_t id, uint64_t stream, uint8_t variants) {
  vimo_zu_schema_Channel_t c{};
  c.id = static_cast<vimo_channel_Id_t>(id);
  c.audio_stream_idx = stream;
  c.variant_mask = variants;
  return c;
}

TEST(ToolPlanning, CarrierCodecInputCodesTheCarrierChannels) {
  // 7.1 (439 with LFE) whose Secondary variant is the 5.1 carrier: L R C
  // LFE Ls Rs in both variants, Lb Rb in the Primary only, one channel in
  // the Secondary only.
  vimo_zu_schema_Channel_t channels[] = {channel(0, 0, 3), channel(1, 1, 3), channel(2, 2, 3),
                                         channel(3, 3, 3), channel(4, 4, 3), channel(5, 5, 3),
                                         channel(7, 6, 1), channel(8, 7, 1), channel(6, 8, 2)};
  vimo_zu_schema_BedConfigChannels_t bed{};
  bed.channels = {9, channels};
  UnitPlan unit;
  unit.streams = {0, 1, 2, 3, 4, 5, 6, 7};
  unit.stream_groups = {{{0, 1, 2, 3, 4, 5, 6, 7}, {}}};
  apply_vimo_codec_input(unit, 2, bed);
  EXPECT_TRUE(unit.vimo_codec.valid);
  EXPECT_EQ(unit.vimo_codec.mode, 0);
  EXPECT_EQ(unit.vimo_codec.bed, 2u);
  EXPECT_EQ(unit.vimo_codec.original_variant, 0);
  EXPECT_EQ(unit.vimo_codec.carrier_variant, 1);
  ASSERT_EQ(unit.stream_groups.size(), 1u);
  EXPECT_EQ(unit.stream_groups[0].streams, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 8}));
  EXPECT_EQ(unit.streams.back(), 8u);
}

TEST(ToolPlanning, ParametricCodingMovesStreams) {
  // Stereo coded onto a new centre channel (stream 9), and two objects.
  vimo_zu_schema_Channel_t channels[] = {channel(0, 0, 1), channel(1, 1, 1), channel(2, 9, 2)};
  vimo_zu_schema_BedConfigChannels_t bed{};
  bed.channels = {3, channels};
  UnitPlan unit;
  unit.streams = {0, 1, 5, 6};
  unit.stream_groups = {{{0, 1, 5, 6}, {}}};
  unit.pcc.on = true;
  unit.pcc.carrier = 4;
  unit.pcc.removed = 3;
  unit.poc.on = true;
  const uint64_t objects[] = {5, 6};
  apply_pcc_and_poc(unit, &bed, objects);
  ASSERT_EQ(unit.stream_groups.size(), 1u);
  EXPECT_EQ(unit.stream_groups[0].streams, std::vector<uint64_t>{9});
  EXPECT_EQ(unit.stream_order, std::vector<uint64_t>{9});
  EXPECT_EQ(unit.streams, (std::vector<uint64_t>{0, 1, 5, 6, 9}));
  EXPECT_EQ(unit.pcc.carriers, (std::vector<std::pair<uint64_t, uint32_t>>{{9, 2}}));
}

}  // namespace comp_zu_encoder_planner_tool_planning_test
}  // namespace vimo::zu::encoder::planner

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_tool_planning_test {

// One bed (document id 1) in one lossy unit at 48 kHz with 1024-sample
// blocks, the unit holding the whole rate; the configuration edits are
// played by the fixture, handing out fresh streams from 100.
struct BedPlanning {
  std::vector<vimo_zu_schema_Channel_t> channels;
  vimo_zu_schema_Bed_t bed{};
  vimo_zu_schema_Config_t config{};
  vpm::v1::testing::DocumentBuilder b;
  vimo_vpm_v1_Config_t document{};
  vimo_vpm_v1_ZuV1Encode_t settings{};
  vimo_vpm_v1_ZuV1EncodeGroup_t encode_group{};
  std::vector<UnitPlan> units{1};
  std::vector<uint64_t> bed_unit{0};
  std::vector<uint64_t> object_group_unit;
  std::vector<BedFlags> flags{1};
  std::vector<ToolGroup> groups;
  ToolPlanning planning;
  uint64_t next_stream = 100;

  // Channel ids in stream order; LFE streams go to the LFE tool.
  BedPlanning(std::vector<uint32_t> ids, uint64_t kbps) {
    uint32_t layout = 0;
    UnitPlan& unit = units[0];
    unit.waveform_coding.kind = 2;
    unit.bit_rate_share = 1.0;
    StreamGroup group;
    for (uint64_t s = 0; s < ids.size(); ++s) {
      channels.push_back(channel(ids[s], s, 1));
      layout |= 1u << ids[s];
      unit.streams.push_back(s);
      if (ids[s] == 3) {
        unit.lfe_streams.push_back(s);
      } else {
        group.streams.push_back(s);
      }
    }
    unit.stream_groups = {group};
    rebuild_stream_order(unit);
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    bed.config.channels.variants.count = 1;
    bed.config.channels.variants.data[0] = layout;
    point_();
    config.data.beds = {1, &bed};
    config.header.nr_beds = 1;

    vimo_vpm_v1_Bed_t document_bed{};
    document_bed.id = 1;
    document.beds = b.list({document_bed});
    encode_group.references = b.list({vpm::v1::testing::DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1)});
    groups = {ToolGroup{{0}, {}, &encode_group}};

    planning.config = &config;
    planning.document = &document;
    planning.settings = &settings;
    planning.units = &units;
    planning.bed_unit = &bed_unit;
    planning.object_group_unit = &object_group_unit;
    planning.bed_flags = &flags;
    planning.total_kbps = kbps;
    planning.sample_rate = 48000;
    planning.block_size = 1024;
    planning.edits.set_secondary_variant = [this](uint64_t, uint32_t mask, bool register_new) {
      uint32_t present = 0;
      for (auto& c : channels) {
        present |= 1u << c.id;
        if ((mask >> c.id) & 1u) c.variant_mask |= 2;
      }
      for (uint32_t id = 0; id < 32 && register_new; ++id) {
        if (((mask & ~present) >> id) & 1u) channels.push_back(channel(id, next_stream++, 2));
      }
      bed.config.channels.variants.count = 2;
      bed.config.channels.variants.data[1] = mask;
      point_();
      return true;
    };
    planning.edits.convert_primary_to_secondary = [this](uint64_t) {
      for (auto& c : channels) c.variant_mask = 2;
      auto& variants = bed.config.channels.variants;
      variants.count = 2;
      variants.data[1] = variants.data[0];
      variants.data[0] = 0;
      return true;
    };
    planning.edits.replace_variant = [this](uint64_t, uint32_t slot, uint32_t mask) {
      uint32_t present = 0;
      for (auto& c : channels) {
        const bool in = ((mask >> c.id) & 1u) != 0;
        c.variant_mask = static_cast<uint8_t>(in ? c.variant_mask | (1u << slot) : c.variant_mask & ~(1u << slot));
        present |= 1u << c.id;
      }
      for (uint32_t id = 0; id < 32; ++id) {
        if (((mask & ~present) >> id) & 1u)
          channels.push_back(channel(id, next_stream++, static_cast<uint8_t>(1u << slot)));
      }
      auto& variants = bed.config.channels.variants;
      variants.count = std::max<uint64_t>(variants.count, slot + 1);
      variants.data[slot] = mask;
      point_();
      return true;
    };
  }

 private:
  void point_() { bed.config.channels.channels = {channels.size(), channels.data()}; }
};

TEST(ToolPlanning, ParametricChannelCodingOfBeds) {
  {
    // Stereo at 48 kbit/s: a new centre channel carries it.
    BedPlanning f({0, 1}, 48);
    ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups));
    const UnitPlan& unit = f.units[0];
    ASSERT_TRUE(unit.pcc.on);
    EXPECT_EQ(unit.pcc.carrier, 4u);
    EXPECT_EQ(unit.pcc.removed, 3u);
    EXPECT_EQ(f.bed.config.channels.variants.data[1], 4u);
    EXPECT_EQ(unit.pcc.carriers, (std::vector<std::pair<uint64_t, uint32_t>>{{100, 2}}));
    EXPECT_EQ(unit.stream_order, std::vector<uint64_t>{100});
    EXPECT_FALSE(unit.poc.on);
    // Every channel of the bed, the new one included, is coded
    // parametrically.
    UnitPlan listed = unit;
    ASSERT_TRUE(collect_parametric_lists(f.config, listed));
    ASSERT_EQ(listed.parametric_channels.size(), 3u);
    EXPECT_EQ(listed.parametric_channels[2].stream, 100u);
  }
  {
    // At 49 kbit/s the bed stays as it is...
    BedPlanning f({0, 1}, 49);
    ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups));
    EXPECT_FALSE(f.units[0].pcc.on);
    EXPECT_EQ(f.units[0].stream_order, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(f.bed.config.channels.variants.count, 1u);
  }
  {
    // ... unless its encode group names it.
    BedPlanning f({0, 1}, 49);
    f.encode_group.channel_coding_references =
        f.b.list({vpm::v1::testing::DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1)});
    ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups));
    EXPECT_TRUE(f.units[0].pcc.on);
  }
  {
    // 9.1 with LFE at 256 kbit/s: the 5.1 part carries the four heights.
    BedPlanning f({0, 1, 2, 3, 4, 5, 9, 10, 13, 14}, 256);
    ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups));
    const UnitPlan& unit = f.units[0];
    ASSERT_TRUE(unit.pcc.on);
    EXPECT_EQ(unit.pcc.carrier, 55u | kLfe);
    EXPECT_EQ(f.bed.config.channels.variants.data[1], 55u | kLfe);
    EXPECT_EQ(unit.pcc.removed, (1u << 9) | (1u << 10) | (1u << 13) | (1u << 14));
    EXPECT_TRUE(unit.pcc.carriers.empty());
    EXPECT_EQ(unit.stream_order, (std::vector<uint64_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(unit.lfe_streams, std::vector<uint64_t>{3});
  }
  {
    // The settings' resolutions reach the tool switched on, each on its own.
    struct Case {
      int frequency, time;
    };
    for (const Case c : {Case{1, 0}, Case{0, 1}}) {
      BedPlanning f({0, 1}, 48);
      vimo_vpm_v1_ZuV1InternalParameters_t internal{};
      internal.pcc.is_frequency_resolution_high =
          vpm::v1::testing::DocumentBuilder::some<vimo_bool_t>(static_cast<vimo_bool_t>(c.frequency));
      internal.pcc.is_time_resolution_high =
          vpm::v1::testing::DocumentBuilder::some<vimo_bool_t>(static_cast<vimo_bool_t>(c.time));
      f.settings.internal_parameters = vpm::v1::testing::DocumentBuilder::some(internal);
      ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups));
      ASSERT_TRUE(f.units[0].pcc.on);
      EXPECT_EQ(f.units[0].pcc.frequency_resolution, c.frequency != 0) << c.frequency << c.time;
      EXPECT_EQ(f.units[0].pcc.time_resolution, c.time != 0) << c.frequency << c.time;
    }
  }
  {
    // A tool forced on where the block size does not allow it.
    BedPlanning f({0, 1}, 48);
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    internal.pcc.is_enabled = vpm::v1::testing::DocumentBuilder::some<vimo_bool_t>(1);
    f.settings.internal_parameters = vpm::v1::testing::DocumentBuilder::some(internal);
    f.planning.block_size = 1000;
    EXPECT_FALSE(plan_parametric_tools(f.planning, f.groups));
    // By rate it is never chosen then.
    BedPlanning g({0, 1}, 48);
    g.planning.block_size = 1000;
    ASSERT_TRUE(plan_parametric_tools(g.planning, g.groups));
    EXPECT_FALSE(g.units[0].pcc.on);
  }
}

// A group that no unit codes (no bed, no object group) is passed over, and
// the groups after it are still planned.
TEST(ToolPlanning, ParametricPlanningPassesOverAGroupWithoutAUnit) {
  BedPlanning f({0, 1}, 48);
  f.groups.insert(f.groups.begin(), ToolGroup{{}, {}, nullptr});
  ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups));
  EXPECT_TRUE(f.units[0].pcc.on);
}

TEST(ToolPlanning, ObjectCodingKeepsChannelCodingOffUnlessMoreChannelsGoThanItsBedHolds) {
  // A stereo bed at 48 kbit/s with one object, coded by objects by rate: PCC
  // would remove two channels. With the default stereo empty-bed layout that
  // is not more than the bed the objects need, so the channels stay; with a
  // one-channel layout PCC goes on by rate.
  for (const bool one_channel_layout : {false, true}) {
    BedPlanning f({0, 1}, 48);
    vimo_zu_schema_Object_t object{};
    object.audio_stream_idx = 50;
    vimo_zu_schema_ObjectGroup_t objects{};
    objects.objects = {1, &object};
    f.config.data.object_groups = {1, &objects};
    f.config.header.nr_object_groups = 1;
    vimo_vpm_v1_ObjectGroup_t document_group{};
    document_group.id = 10;
    f.document.object_groups = f.b.list({document_group});
    f.groups[0].object_groups = {0};
    f.units[0].streams.push_back(50);
    f.units[0].stream_groups[0].streams.push_back(50);
    rebuild_stream_order(f.units[0]);
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    if (one_channel_layout) internal.poc.empty_bed_layout = vpm::v1::testing::DocumentBuilder::some<uint32_t>(4u);
    f.settings.internal_parameters = vpm::v1::testing::DocumentBuilder::some(internal);
    ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups)) << one_channel_layout;
    EXPECT_EQ(f.units[0].pcc.on, one_channel_layout);
    if (!one_channel_layout) {
      EXPECT_TRUE(f.units[0].poc.on);
      EXPECT_EQ(f.units[0].poc.empty_bed, 0u);
    }
  }
}

TEST(ToolPlanning, CarrierCodecBeds) {
  {
    // A 7.1 input carrying carrier-codec data is coded through its 5.1
    // carrier.
    BedPlanning f({0, 1, 2, 3, 4, 5, 7, 8}, 48);
    f.flags[0].input_is_vimo_codec = true;
    // A carrier coded with loss could not restore the original: refused.
    EXPECT_FALSE(plan_vimo_codec_beds(f.planning, f.groups));
    f.units[0].is_lossless = true;
    ASSERT_TRUE(plan_vimo_codec_beds(f.planning, f.groups));
    EXPECT_TRUE(f.units[0].vimo_codec.valid);
    EXPECT_EQ(f.units[0].vimo_codec.mode, 0);
    uint32_t carrier = 0;
    ASSERT_TRUE(codec::v3::carrier_layout_of(&carrier, 439u | kLfe));
    EXPECT_EQ(f.bed.config.channels.variants.data[1], carrier);
  }
  {
    // A bed to be coded with the codec keeps its layout as the Secondary
    // variant; the Primary slot becomes the carrier (a new centre for a
    // stereo bed), which is all the unit codes.
    BedPlanning f({0, 1}, 48);
    f.flags[0].coded_as_vimo_codec = true;
    ASSERT_TRUE(plan_vimo_codec_beds(f.planning, f.groups));
    const VimoCodecPlan& plan = f.units[0].vimo_codec;
    EXPECT_TRUE(plan.valid);
    EXPECT_EQ(plan.mode, 1);
    EXPECT_EQ(plan.original_variant, 1);
    EXPECT_EQ(plan.carrier_variant, 0);
    EXPECT_EQ(f.bed.config.channels.variants.data[0], 4u);
    EXPECT_EQ(f.bed.config.channels.variants.data[1], 3u);
    ASSERT_EQ(f.units[0].stream_groups.size(), 1u);
    EXPECT_EQ(f.units[0].stream_groups[0].streams, (std::vector<uint64_t>{100}));
    EXPECT_EQ(f.units[0].stream_order, (std::vector<uint64_t>{100}));
    EXPECT_EQ(f.units[0].streams, (std::vector<uint64_t>{0, 1, 100}));
  }
  {
    // A bed that lists the carrier channels of a declared 5.0: the Primary
    // variant becomes the 5.0 (the missing channels get streams), the
    // Secondary the carrier, whose streams the unit codes.
    BedPlanning f({0, 1}, 48);
    f.flags[0].input_is_vimo_codec = true;
    f.flags[0].declared_original = 55;
    f.units[0].is_lossless = true;
    ASSERT_TRUE(plan_vimo_codec_beds(f.planning, f.groups));
    EXPECT_EQ(f.units[0].vimo_codec.mode, 0);
    EXPECT_EQ(f.bed.config.channels.variants.data[0], 55u);
    EXPECT_EQ(f.bed.config.channels.variants.data[1], 3u);
    EXPECT_EQ(f.bed.config.channels.channels.count, 5u);
    EXPECT_EQ(f.units[0].stream_order, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(f.units[0].streams, (std::vector<uint64_t>{0, 1}));
  }
  {
    // Listed channels that are not the declared original's carrier.
    BedPlanning f({0, 1, 2}, 48);
    f.flags[0].input_is_vimo_codec = true;
    f.flags[0].declared_original = 55;
    f.units[0].is_lossless = true;
    EXPECT_FALSE(plan_vimo_codec_beds(f.planning, f.groups));
  }
  {
    // Two beds in one group.
    BedPlanning f({0, 1}, 48);
    f.flags[0].input_is_vimo_codec = true;
    f.groups[0].beds = {0, 0};
    EXPECT_FALSE(plan_vimo_codec_beds(f.planning, f.groups));
  }
}

// One object group (document id 10) of `count` objects on streams 10 and
// up in a lossy unit of its own, referenced by programme 0; new beds are
// appended by the fixture with fresh streams from 100.
struct ObjectPlanning {
  std::vector<vimo_zu_schema_Object_t> objects;
  vimo_zu_schema_ObjectGroup_t object_group{};
  vimo_zu_schema_ObjectGroupReference_t program_groups[1] = {};
  vimo_zu_schema_Program_t program{};
  std::vector<vimo_zu_schema_Channel_t> channels;
  vimo_zu_schema_Bed_t bed{};
  vimo_zu_schema_Config_t config{};
  vpm::v1::testing::DocumentBuilder b;
  vimo_vpm_v1_Config_t document{};
  vimo_vpm_v1_ZuV1Encode_t settings{};
  vimo_vpm_v1_ZuV1EncodeGroup_t encode_group{};
  std::vector<UnitPlan> units{1};
  std::vector<uint64_t> bed_unit;
  std::vector<uint64_t> object_group_unit{0};
  std::vector<BedFlags> flags;
  std::vector<ToolGroup> groups{ToolGroup{{}, {0}, &encode_group}};
  std::vector<std::pair<uint64_t, uint64_t>> references;
  ToolPlanning planning;

  explicit ObjectPlanning(uint64_t count) {
    UnitPlan& unit = units[0];
    unit.waveform_coding.kind = 2;
    unit.bit_rate_share = 1.0;
    StreamGroup group;
    for (uint64_t o = 0; o < count; ++o) {
      vimo_zu_schema_Object_t object{};
      object.audio_stream_idx = 10 + o;
      objects.push_back(object);
      unit.streams.push_back(10 + o);
      group.streams.push_back(10 + o);
    }
    unit.stream_groups = {group};
    rebuild_stream_order(unit);
    object_group.objects = {objects.size(), objects.data()};
    config.data.object_groups = {1, &object_group};
    config.header.nr_object_groups = 1;
    program.object_groups = {1, program_groups};
    config.data.programs = {1, &program};
    config.header.nr_programs = 1;

    vimo_vpm_v1_ObjectGroup_t document_group{};
    document_group.id = 10;
    document.object_groups = b.list({document_group});
    planning.config = &config;
    planning.document = &document;
    planning.settings = &settings;
    planning.units = &units;
    planning.bed_unit = &bed_unit;
    planning.object_group_unit = &object_group_unit;
    planning.bed_flags = &flags;
    planning.total_kbps = 64;
    planning.sample_rate = 48000;
    planning.block_size = 1024;
    planning.edits.add_channel_bed = [this](uint32_t layout) -> std::optional<uint64_t> {
      if (config.data.beds.count != 0) return std::nullopt;
      for (uint32_t id = 0; id < 32; ++id) {
        if ((layout >> id) & 1u) channels.push_back(channel(id, 100 + channels.size(), 1));
      }
      bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
      bed.config.channels.variants.count = 1;
      bed.config.channels.variants.data[0] = layout;
      bed.config.channels.channels = {channels.size(), channels.data()};
      config.data.beds = {1, &bed};
      config.header.nr_beds = 1;
      return 0;
    };
    planning.edits.add_bed_reference = [this](uint64_t bed_index, uint64_t program_index) {
      references.emplace_back(bed_index, program_index);
      return true;
    };
  }
};

TEST(ToolPlanning, ParametricObjectCodingOntoANewBed) {
  {
    // Four objects at 16 kbit/s each: a stereo bed is added for them.
    ObjectPlanning f(4);
    ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups));
    const UnitPlan& unit = f.units[0];
    ASSERT_TRUE(unit.poc.on);
    EXPECT_EQ(unit.poc.empty_bed, 0u);
    EXPECT_EQ(unit.poc.object_groups, std::vector<uint64_t>{0});
    EXPECT_EQ(f.bed.config.channels.variants.data[0], 3u);
    EXPECT_EQ(f.references, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
    EXPECT_EQ(f.bed_unit, std::vector<uint64_t>{0});
    EXPECT_EQ(f.groups[0].beds, std::vector<uint64_t>{0});
    EXPECT_EQ(unit.stream_order, (std::vector<uint64_t>{100, 101}));
    UnitPlan listed = unit;
    ASSERT_TRUE(collect_parametric_lists(f.config, listed));
    EXPECT_EQ(listed.parametric_channels.size(), 2u);
    EXPECT_EQ(listed.parametric_objects.size(), 4u);
  }
  {
    // Two objects fit the stereo bed's count: object coding goes off again.
    ObjectPlanning f(2);
    ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups));
    EXPECT_FALSE(f.units[0].poc.on);
    EXPECT_TRUE(f.references.empty());
    EXPECT_EQ(f.units[0].stream_order, (std::vector<uint64_t>{10, 11}));
  }
  {
    // At a rate where object coding does not pay it stays off, unless the
    // encode group names the object group for object coding.
    ObjectPlanning f(4);
    f.planning.total_kbps = 1024;
    ASSERT_TRUE(plan_parametric_tools(f.planning, f.groups));
    EXPECT_FALSE(f.units[0].poc.on);
    ObjectPlanning g(4);
    g.planning.total_kbps = 1024;
    g.encode_group.object_coding_references =
        g.b.list({vpm::v1::testing::DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 10)});
    ASSERT_TRUE(plan_parametric_tools(g.planning, g.groups));
    EXPECT_TRUE(g.units[0].poc.on);
    EXPECT_EQ(g.units[0].poc.object_groups, std::vector<uint64_t>{0});
  }
  {
    // An empty-bed layout with an LFE channel is refused.
    ObjectPlanning f(4);
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    internal.poc.empty_bed_layout = vpm::v1::testing::DocumentBuilder::some<uint32_t>(3u | kLfe);
    f.settings.internal_parameters = vpm::v1::testing::DocumentBuilder::some(internal);
    EXPECT_FALSE(plan_parametric_tools(f.planning, f.groups));
  }
}

}  // namespace comp_zu_encoder_planner_tool_planning_test
}  // namespace vimo::zu::encoder::planner
