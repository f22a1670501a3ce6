/*
 * Builds small units in memory, plans them with the planner of each target device and compares the
 * outcome with fixed expectations. PlanScene holds a unit together with its asset store and
 * programme selection, device() supplies valid static parameters, and run() creates a planner,
 * gives it the rate and plans the scene. The tests then look at the names and order of the render
 * descriptions, the filled channels and the gains. Others cover parameter validation, the change
 * flag, the HDMI layout choice and the base latency.
 */
#include "comp/zu/decoder/planner/planner.h"

#include "comp/codec/layouts.h"
#include "comp/zu/decoder/render/operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vimo::zu::decoder::v1::planner {
namespace comp_zu_decoder_planner_planner_test {

// One programme over channel beds (one variant each, mask given), ambisonic
// beds and object groups of one object, all at 48 kHz.
struct PlanScene {
  // The configuration below stores raw pointers into these vectors, so they must outlive it and
  // must not grow once the constructor has run. A copied scene would still point into its source.
  std::vector<vimo_zu_schema_Bed_t> beds;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  std::vector<vimo_zu_schema_Object_t> objects;
  std::vector<vimo_zu_schema_BedReference_t> bed_refs;
  std::vector<vimo_zu_schema_ObjectGroupReference_t> group_refs;
  std::vector<vimo_zu_schema_Program_t> programs;
  vimo_zu_schema_Config_t config{};
  AssetStore store;
  ProgramSelection programme;

  // Channel beds come first and ambisonic beds after them, in the configuration, the references
  // and the store rows alike. With two channel beds, the first ambisonic bed has index 2.
  PlanScene(std::vector<uint32_t> channel_beds, std::vector<uint32_t> ambisonic_beds, uint32_t group_count,
            bool binaural = false)
      : programs(1) {
    // Just the number of channel beds matters here. Their masks enter through the store's variants
    // at the end of the constructor.
    for (size_t i = 0; i < channel_beds.size(); ++i) {
      vimo_zu_schema_Bed_t b{};
      b.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
      b.config.channels = {};
      b.allow_binaural_rendering = binaural ? 1 : 0;
      beds.push_back(b);
    }
    for (uint32_t m : ambisonic_beds) {
      vimo_zu_schema_Bed_t b{};
      b.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
      b.config.ambisonics = {};
      b.config.ambisonics.variants[0] = m;
      beds.push_back(b);
    }
    objects.resize(1);
    objects[0] = {};
    groups.resize(group_count);
    for (auto& g : groups) {
      g = {};
      // All groups share the single object, which is why objects is sized before its address is
      // taken.
      g.objects = {1, objects.data()};
      g.allow_binaural_rendering = binaural ? 1 : 0;
    }
    // Reference i names bed i and the selection repeats the same index, so both lists must be
    // filled in step.
    for (uint32_t i = 0; i < beds.size(); ++i) {
      bed_refs.push_back({0, {0, 0}, i});
      programme.program_beds.push_back({0, 0, i, i, {i, std::nullopt}, false});
    }
    for (uint32_t i = 0; i < group_count; ++i) {
      group_refs.push_back({0, {0, 0}, i});
      programme.program_object_groups.push_back({0, 0, i, i, {i, std::nullopt, std::nullopt}, false});
    }
    programs[0] = {};
    // The addresses are taken after the loops because push_back may move a vector's buffer and
    // leave an earlier pointer dangling.
    programs[0].beds = {bed_refs.size(), bed_refs.data()};
    programs[0].object_groups = {group_refs.size(), group_refs.data()};
    config.header.sample_rate = 48000;
    config.header.block_size = 1024;
    config.data.beds = {beds.size(), beds.data()};
    config.data.object_groups = {groups.size(), groups.data()};
    config.data.programs = {programs.size(), programs.data()};
    programme.program = 0;
    // The store is set up from the finished configuration, before its rows are touched. ASSERT
    // macros return from the function and cannot be used in a constructor, so a failure here is
    // recorded and construction goes on.
    EXPECT_TRUE(store.initialize(config, 64));
    // Covers every stream index the scenes use: the ones counted up from 0 below and the 20 to 23
    // that the pass-through test sets by hand.
    for (uint64_t i = 0; i < 64; ++i) store.claim_stream(i, 1);
    uint64_t stream = 0;
    // The stream counter is captured by reference, so no two variants made here share a stream.
    // For a channel bed 0x3 and an ambisonic bed 15, the first gets streams 0 and 1 and the second
    // 2 to 5.
    auto variant = [&](uint32_t mask, uint32_t streams) {
      Variant v;
      v.present = 1;
      v.usable = 1;
      v.channel_mask = mask;
      // Matches the header's rate and the one run() sets; change the three together.
      v.rate = 48000;
      for (uint32_t k = 0; k < streams; ++k) v.streams.push_back(stream++);
      return v;
    };
    // One stream per channel: mask 0x3f has six bits set and so takes six streams.
    for (uint64_t i = 0; i < channel_beds.size(); ++i)
      store.bed_rows()[i].variants.push_back(variant(channel_beds[i], std::popcount(channel_beds[i])));
    // The offset skips the rows of the channel beds, following the order in which the beds were
    // added.
    for (uint64_t i = 0; i < ambisonic_beds.size(); ++i)
      store.bed_rows()[channel_beds.size() + i].variants.push_back(
          variant(ambisonic_beds[i], std::popcount(ambisonic_beds[i])));
    // An object group's variant has no channel mask and a single stream, for its one object.
    for (uint64_t i = 0; i < group_count; ++i) store.object_rows()[i].variants.push_back(variant(0, 1));
  }
  // Changes the programme in place. The configuration points at it, so a call after construction
  // but before planning takes effect.
  void stereo_mode(vimo_zu_schema_StereoDownmixMode_t mode) {
    programs[0].downmix_mode.valid = 1;
    programs[0].downmix_mode.value = {};
    programs[0].downmix_mode.value.stereo = mode;
  }
};

StaticParameters device(int32_t target, uint32_t layout) {
  StaticParameters p;
  p.target_device = target;
  p.channel_layout = layout;
  p.has_profile = 1;
  p.profile = 3;
  // HDMI validation refuses sample type 0 and a bit depth of 16, as the validation test shows, so
  // a usable HDMI device needs both fields set.
  if (target == kTargetHdmi) {
    p.sample_type = 1;
    p.bit_depth = 24;
  }
  return p;
}

std::vector<std::string> names(const render::Plan& plan) {
  std::vector<std::string> out;
  for (uint64_t i = 0; i < plan.chain.size(); ++i) out.push_back(plan.chain[i].name());
  return out;
}

// Replaces whatever planner the slot held. If none could be made, the default result carries the
// not-initialised code, so the caller's check of the code stops the test.
PlanResult run(PlanScene& scene, const StaticParameters& p, std::unique_ptr<Base>& planner, bool binaural = false) {
  EXPECT_EQ(make_planner(planner, p), VIMO_RC_OK);
  if (!planner) return {};
  EXPECT_EQ(planner->set_sample_rate(48000), VIMO_RC_OK);
  if (binaural) {
    EXPECT_EQ(planner->set_binaural(true), VIMO_RC_OK);
  }
  return planner->plan(scene.store, scene.config, scene.programme);
}

TEST(DevicePlanners, ChainsPerDevice) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    int32_t device;
    uint32_t layout;
    std::vector<uint32_t> channel_beds, ambisonic_beds;
    uint32_t groups;
    Names chain;
    // Channels the chain is expected to fill on the output, not those of the content: the
    // ambisonic bed 15 on 5.1 ends as 0x3f, and an empty bed fills none.
    uint32_t mask;
  };
  // The chains are compared in order. An ambisonics device leaves channel beds out, so a unit with
  // nothing else still plans successfully, as an empty bed. Layout 0x10003f adds bit 20 to 5.1,
  // which brings in the LFE mixer after the object renderer. The HDMI chain has no headroom
  // processor.
  const Case cases[] = {
      {"5.1 from 5.1",
       kTargetLoudspeakers,
       0x3f,
       {0x3f},
       {},
       0,
       Names{"channel-bed-extractor", "headroom-processor"},
       0x3f},
      {"7.1.4 from 7.1.4",
       kTargetLoudspeakers,
       0x307bf,
       {0x307bf},
       {},
       0,
       Names{"channel-bed-extractor", "headroom-processor"},
       0x307bf},
      {"nothing selected", kTargetLoudspeakers, 0x3f, {}, {}, 0, Names{"empty-bed-creator"}, 0},
      {"objects with both LFE",
       kTargetLoudspeakers,
       0x10003f,
       {},
       {},
       1,
       Names{"object-renderer", "object-lfe-mixer", "headroom-processor"},
       0x10003f},
      {"first-order ambisonics",
       kTargetAmbisonics,
       15,
       {0x3},
       {15},
       0,
       Names{"ambisonics-bed-extractor", "headroom-processor"},
       15},
      {"ambisonics ignores channel beds", kTargetAmbisonics, 15, {0x3}, {}, 0, Names{"empty-bed-creator"}, 0},
      {"ambisonic bed on 5.1",
       kTargetLoudspeakers,
       0x3f,
       {},
       {15},
       0,
       Names{"ambisonics-bed-extractor", "ambisonics-decoder", "bed-resetter", "headroom-processor"},
       0x3f},
      {"HDMI renders 5.1", kTargetHdmi, 0x3f, {0x3f}, {}, 0, Names{"channel-bed-extractor"}, 0x3f},
  };
  // Each case gets its own scene and planner, so no state carries over and the change flag is
  // expected every time. A failed ASSERT ends the whole test and skips the remaining cases.
  for (const Case& c : cases) {
    PlanScene scene(c.channel_beds, c.ambisonic_beds, c.groups);
    std::unique_ptr<Base> planner;
    const PlanResult r = run(scene, device(c.device, c.layout), planner);
    ASSERT_EQ(r.code, VIMO_RC_OK) << c.what;
    ASSERT_TRUE(r.plan && r.plan->present) << c.what;
    EXPECT_EQ(names(*r.plan), c.chain) << c.what;
    EXPECT_EQ(r.plan->channel_mask, c.mask) << c.what;
    EXPECT_TRUE(r.changed) << "the first plan reports a change";
    // Every planned chain has its operations.
    std::vector<std::unique_ptr<render::operation::Interface>> ops;
    EXPECT_EQ(render::operation::build_operations(r.plan->chain, ops), VIMO_RC_OK) << c.what;
    EXPECT_EQ(ops.size(), r.plan->chain.size()) << c.what;
  }
}

// Quad content 0x33 on a stereo output: the encoder's mask names its four input channels, while
// the headroom processor after it sees just the stereo pair, 3.
TEST(DevicePlanners, StereoFromSurroundThroughLtRt) {
  PlanScene scene({0x33}, {}, 0);
  scene.stereo_mode(VIMO_ZU_SCHEMA_STEREO_DOWNMIX_LtRtWithPhaseShift);
  std::unique_ptr<Base> planner;
  const PlanResult r = run(scene, device(kTargetLoudspeakers, 3), planner);
  ASSERT_EQ(r.code, VIMO_RC_OK);
  EXPECT_EQ(names(*r.plan),
            (std::vector<std::string>{"channel-bed-extractor", "ltrt-stereo-encoder", "headroom-processor"}));
  const auto* headroom = r.plan->chain.get<render::description::HeadroomProcessor>(2);
  ASSERT_NE(headroom, nullptr);
  EXPECT_EQ(headroom->channel_mask, 3u);
  const auto* encoder = r.plan->chain.get<render::description::LtRtStereoEncoder>(1);
  EXPECT_EQ(encoder->channel_mask, 0x33u);
  std::vector<std::unique_ptr<render::operation::Interface>> ops;
  EXPECT_EQ(render::operation::build_operations(r.plan->chain, ops), VIMO_RC_OK);
  // Checked first because two empty optionals compare equal, which would let the next line pass
  // without any gain. Channel 4 exists in the content but no longer after the encoder, so it has
  // none.
  ASSERT_TRUE(r.plan->gains[0].has_value());
  EXPECT_EQ(r.plan->gains[0], r.plan->gains[1]);
  EXPECT_FALSE(r.plan->gains[4].has_value());
}

// Layout 0x3000003 is stereo plus the binaural pair in bits 24 and 25. Binaural rendering is not
// requested here, so the bed goes through the combiner and the output is the pair alone,
// 0x3000000.
TEST(DevicePlanners, HeadphonesCombineTheBinauralPair) {
  PlanScene scene({0x3f}, {}, 0);
  std::unique_ptr<Base> planner;
  const PlanResult r = run(scene, device(kTargetHeadphones, 0x3000003), planner);
  ASSERT_EQ(r.code, VIMO_RC_OK);
  EXPECT_EQ(names(*r.plan), (std::vector<std::string>{"channel-bed-extractor", "binaural-combiner", "bed-resetter",
                                                      "headroom-processor"}));
  EXPECT_EQ(r.plan->channel_mask, 0x3000000u);
  EXPECT_TRUE(r.plan->gains[24].has_value());
  EXPECT_EQ(planner->main_layout(), 3u);
  // The two binaural bits are masked off: 0x3000003 & 0xfcffffff = 3.
  EXPECT_EQ(planner->second_layout(), 3u);
}

TEST(DevicePlanners, ValidationPerDevice) {
  struct Case {
    StaticParameters p;
    vimo_ReturnCode_t code;
  };
  // Takes the parameters by value, so each case alters its own copy of a valid device and fails
  // for one reason.
  auto with = [](StaticParameters p, auto f) {
    f(p);
    return p;
  };
  const Case cases[] = {
      {device(kTargetHeadphones, 0x3000003), VIMO_RC_OK},
      {device(kTargetHeadphones, 0x3000001), VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID_FOR_OUTPUT_DEVICE},
      {device(kTargetAmbisonics, 15), VIMO_RC_OK},
      {device(kTargetAmbisonics, 16), VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID_FOR_OUTPUT_DEVICE},
      {with(device(kTargetHdmi, 0x3f), [](StaticParameters& p) { p.bit_depth = 16; }),
       VIMO_ZU_V1_DECODER_RC_BIT_DEPTH_MISMATCH},
      {with(device(kTargetHdmi, 0x3f), [](StaticParameters& p) { p.sample_type = 0; }),
       VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_MISMATCH},
      {with(device(kTargetLoudspeakers, 3), [](StaticParameters& p) { p.sample_type = 2; }),
       VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_INVALID},
      {with(device(kTargetLoudspeakers, 3),
            [](StaticParameters& p) {
              p.sample_type = 1;
              p.bit_depth = 20;
            }),
       VIMO_ZU_V1_DECODER_RC_BIT_DEPTH_MISMATCH},
      {with(device(kTargetLoudspeakers, 3),
            [](StaticParameters& p) {
              // Profile 1 together with 96 kHz is the refused pair; device() otherwise selects
              // profile 3 and requests no rate.
              p.profile = 1;
              p.has_sample_rate = 1;
              p.sample_rate = 96000;
            }),
       VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_SAMPLE_RATE},
      {with(device(kTargetLoudspeakers, 0x5), [](StaticParameters& p) { p.profile = 0; }),
       VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_OUTPUT_LAYOUT},
      {device(1, 3), VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID},
      {device(6, 3), VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_static_parameters(c.p), c.code) << c.p.target_device;
  std::unique_ptr<Base> slot;
  ASSERT_EQ(make_planner(slot, device(kTargetLoudspeakers, 3)), VIMO_RC_OK);
  // Kept for comparing addresses. It dangles once the failed initialisation below has emptied the
  // slot.
  Base* kept = slot.get();
  EXPECT_EQ(make_planner(slot, device(2, 3)), VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID);
  EXPECT_EQ(slot.get(), kept) << "an unknown device leaves the slot";
  // Ambisonics is a known device with a bad layout, so this reaches initialisation and empties the
  // slot, unlike device 2 above, which is turned down before the slot is touched.
  EXPECT_EQ(make_planner(slot, device(kTargetAmbisonics, 16)),
            VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID_FOR_OUTPUT_DEVICE);
  EXPECT_EQ(slot, nullptr) << "a failed initialisation leaves no planner";
}

TEST(DevicePlanners, BinauralOnlyOnHeadphones) {
  std::unique_ptr<Base> planner;
  ASSERT_EQ(make_planner(planner, device(kTargetLoudspeakers, 3)), VIMO_RC_OK);
  EXPECT_EQ(planner->set_binaural(true), VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE);
  EXPECT_FALSE(*planner->binaural());
  PlanScene scene({0x3}, {}, 0);
  EXPECT_EQ(planner->set_sample_rate(48000), VIMO_RC_OK);
  PlanResult first = planner->plan(scene.store, scene.config, scene.programme);
  ASSERT_EQ(first.code, VIMO_RC_OK);
  EXPECT_TRUE(first.changed);
  // Planning the same unit again with no setting touched reports no change.
  EXPECT_FALSE(planner->plan(scene.store, scene.config, scene.programme).changed);
  EXPECT_EQ(planner->set_binaural(true), VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE);
  // Even a refused request marks the next plan as changed, although the stored flag remains false.
  EXPECT_TRUE(planner->plan(scene.store, scene.config, scene.programme).changed);
  // Headphones render binaural beds directly and the rest through the pair.
  PlanScene binaural({0x3f}, {}, 1, true);
  std::unique_ptr<Base> hp;
  // Both the bed and the object group allow binaural rendering and it is requested, so no combiner
  // is planned and the output is 0x3 instead of the pair in bits 24 and 25.
  const PlanResult r = run(binaural, device(kTargetHeadphones, 0x3000003), hp, true);
  ASSERT_EQ(r.code, VIMO_RC_OK);
  EXPECT_EQ(names(*r.plan),
            (std::vector<std::string>{"channel-bed-extractor", "object-renderer", "headroom-processor"}));
  EXPECT_EQ(r.plan->channel_mask, 0x3u);
}

TEST(DevicePlanners, HdmiPassesThroughTheDerivedLayout) {
  PlanScene scene({1587}, {}, 0);
  auto& variants = scene.store.bed_rows()[0].variants;
  variants[0].hdmi_code = 2;
  // Copied so that presence, usability and rate carry over; the code, mask and streams are then
  // replaced. Mask 51 is 0x33, four channels, hence four streams, clear of the 0 to 5 used by the
  // six channels of 1587 (0x633).
  Variant only = variants[0];
  only.hdmi_code = 1;
  only.channel_mask = 51;
  only.streams = {20, 21, 22, 23};
  variants.push_back(only);
  StaticParameters p = device(kTargetHdmi, 0x3f);
  p.has_hdmi_layouts = 1;
  p.hdmi_layouts = {{0, 0, 1, 0, 0, 0, 0}};  // only 51
  std::unique_ptr<Base> planner;
  const PlanResult r = run(scene, p, planner);
  ASSERT_EQ(r.code, VIMO_RC_OK);
  // run() hands back the planner as its base type, and the mode and mask accessors exist on HDMI
  // alone.
  auto* hdmi = dynamic_cast<HDMI*>(planner.get());
  ASSERT_NE(hdmi, nullptr);
  EXPECT_EQ(hdmi->mode(), 1);
  EXPECT_EQ(hdmi->pass_through_mask(), 51u);
  EXPECT_EQ(names(*r.plan), (std::vector<std::string>{"channel-bed-extractor"}));
  // Channels 0, 1, 4 and 5 are the bits of 51. Passed through, they keep a gain of exactly 1, and
  // channel 2 lies outside the mask and has no gain.
  for (uint32_t c : {0, 1, 4, 5}) EXPECT_EQ(r.plan->gains[c], 1.0f) << c;
  EXPECT_FALSE(r.plan->gains[2].has_value());
}

// The HDMI output takes the layout the container's HDMI table names for the
// content: a standard layout up to 7.1 as it is, a larger one the VimoCodec
// carrier that holds it; with the HDMI format on, the carried original itself.
TEST(DevicePlanners, HdmiChoosesTheCarrierOfTheContent) {
  struct Case {
    const char* what;
    uint32_t content;
    bool format;
    uint32_t expected;
  };
  // In the rows without the format, the expected layout is the content limited to 0x1bf: 0x7fbf
  // gives 0x1bf and 0x67b7 gives 0x1b7. With the format on, the content's own mask is expected,
  // heights included.
  const Case cases[] = {
      {"stereo", 0x3, false, 0x3},
      {"quad", 0x33, false, 0x33},
      {"5.1", 0x3f, false, 0x3f},
      {"7.1", 0x1bf, false, 0x1bf},
      {"5.1.2", 0x63f, false, 0x3f},
      {"5.1.4", 0x663f, false, 0x3f},
      {"7.1.4", 0x7fbf, false, 0x1bf},
      {"7.0.4", 0x67b7, false, 0x1b7},
      {"5.1.4 in HDMI format", 0x663f, true, 0x663f},
      {"7.1 in HDMI format", 0x1bf, true, 0x1bf},
  };
  for (const Case& c : cases) {
    // Selects content with channels beyond 7.1: 0x63f leaves 0x600 and is checked against the
    // codec's table, while 0x1bf leaves 0 and needs no carrier.
    if (!c.format && (c.content & ~0x1bfu) != 0) {
      uint32_t carrier = 0;
      ASSERT_TRUE(vimo::codec::v3::carrier_layout_of(&carrier, c.content)) << c.what;
      EXPECT_EQ(carrier, c.expected) << c.what << ": the container's HDMI table agrees";
    }
    PlanScene scene({c.content}, {}, 0);
    // This layout contains every content mask of the table, so the device itself never narrows the
    // choice.
    StaticParameters p = device(kTargetHdmi, 0x7fbf);
    p.hdmi_output[0] = c.format ? 1 : 0;
    std::unique_ptr<Base> planner;
    const PlanResult r = run(scene, p, planner);
    ASSERT_EQ(r.code, VIMO_RC_OK) << c.what;
    auto* hdmi = dynamic_cast<HDMI*>(planner.get());
    ASSERT_NE(hdmi, nullptr);
    EXPECT_EQ(hdmi->mode(), 0) << c.what;
    EXPECT_EQ(hdmi->chosen_layout(), c.expected) << c.what;
    EXPECT_EQ(r.plan->channel_mask, c.expected) << c.what;
  }
}

// Only the allowed layouts take part, and a carried original must lie inside
// the device's channel layout.
TEST(DevicePlanners, HdmiKeepsToTheAllowedLayoutsAndTheDevice) {
  PlanScene scene({0x663f}, {}, 0);
  StaticParameters p = device(kTargetHdmi, 0x7fbf);
  p.hdmi_output[0] = 1;
  p.has_hdmi_layouts = 1;
  // Entries 0 and 2 stand for the masks 0x3 and 0x33. Quad then carries the content without bits 2
  // and 3: 0x663f becomes 0x6633, with the height channels 0x6600 kept.
  p.hdmi_layouts = {{1, 0, 1, 0, 0, 0, 0}};  // stereo and quad only
  std::unique_ptr<Base> planner;
  PlanResult r = run(scene, p, planner);
  ASSERT_EQ(r.code, VIMO_RC_OK);
  EXPECT_EQ(dynamic_cast<HDMI*>(planner.get())->chosen_layout(), 0x6633u) << "quad carries 4.0.4";

  PlanScene narrow_scene({0x663f}, {}, 0);
  // The heights 0x6600 fall outside 0x3f, so the carried original does not fit the device and
  // plain 5.1 is chosen although the format is on.
  StaticParameters narrow = device(kTargetHdmi, 0x3f);  // no height speakers
  narrow.hdmi_output[0] = 1;
  r = run(narrow_scene, narrow, planner);
  ASSERT_EQ(r.code, VIMO_RC_OK);
  EXPECT_EQ(dynamic_cast<HDMI*>(planner.get())->chosen_layout(), 0x3fu);
}

TEST(DevicePlanners, HdmiFormatFlagAndLatency) {
  EXPECT_TRUE(hdmi_format_flag(1, 0));
  for (int32_t second : {0, 1, 2, 3}) EXPECT_FALSE(hdmi_format_flag(0, second)) << second;
  // Any value outside 0 to 3 sets the flag, negative ones included.
  for (int32_t second : {4, 5, 6, -1}) EXPECT_TRUE(hdmi_format_flag(0, second)) << second;
  struct Case {
    uint32_t rate;
    std::optional<uint32_t> block;
    uint64_t latency;
  };
  // At 96 kHz a block must be a multiple of 2048: 2048 gives 1280 * 2 = 2560, but 1024 gives 256 *
  // 2 = 512. At 22050 Hz a block of 1024 still gives 256, and so does a missing block length at
  // 44100 Hz.
  const Case cases[] = {{48000, 2048, 1280},  {48000, 1000, 256}, {96000, 2048, 2560},       {96000, 1024, 512},
                        {192000, 4096, 5120}, {22050, 1024, 256}, {44100, std::nullopt, 256}};
  for (const Case& c : cases) {
    const SampleTime t = base_latency(c.rate, c.block);
    EXPECT_EQ(t.count, c.latency) << c.rate;
    // The count is in samples at the stream's own rate, so 2560 at 96 kHz lasts as long as 1280 at
    // 48 kHz.
    EXPECT_EQ(t.rate, c.rate);
  }
}

}  // namespace comp_zu_decoder_planner_planner_test
}  // namespace vimo::zu::decoder::v1::planner
