/*
 * Checks on small hand-built stores how the planner chooses variants, spends its budget and marks
 * what the choice needs. Scene owns the schema arrays, the asset store and the programme. A
 * Selection test adds variants, calls build for the first choice and in some cases refine for a
 * richer one, then inspects the candidates and the marks left in the store. The RequirementMarker
 * tests skip the planner: they set variant states by hand and call mark_required, or check
 * rate_scale alone.
 */
#include "comp/zu/decoder/planner/selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comp/zu/decoder/planner/requirement_marker.h"

namespace vimo::zu::decoder::v1::planner {
namespace comp_zu_decoder_planner_selection_test {

// A configuration of channel beds and object groups played by program 0;
// the variants are added to the store by hand.
struct Scene {
  // config holds raw pointers into these vectors. Editing an element in place shows through
  // config, as several tests rely on, but growing a vector after construction could leave config
  // pointing at freed memory, and a copied Scene would still point into the original.
  std::vector<vimo_zu_schema_Bed_t> beds;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  std::vector<vimo_zu_schema_BedReference_t> bed_refs;
  std::vector<vimo_zu_schema_ObjectGroupReference_t> group_refs;
  std::vector<vimo_zu_schema_Program_t> programs;
  vimo_zu_schema_Config_t config{};
  AssetStore store;
  ProgramSelection programme;

  Scene(uint32_t bed_count, uint32_t group_count, uint64_t streams, uint32_t rate = 96000)
      : beds(bed_count), groups(group_count), programs(1) {
    for (uint32_t i = 0; i < bed_count; ++i) {
      beds[i] = {};
      beds[i].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
      beds[i].config.channels = {};
      bed_refs.push_back({0, {0, 0}, i});
      programme.program_beds.push_back({0, 0, i, i, {i, std::nullopt}, false});
    }
    for (uint32_t i = 0; i < group_count; ++i) {
      groups[i] = {};
      group_refs.push_back({0, {0, 0}, i});
      programme.program_object_groups.push_back({0, 0, i, i, {i, std::nullopt, std::nullopt}, false});
    }
    programs[0] = {};
    // Taken only after the loops above, because each push_back may move the reference arrays.
    programs[0].beds = {bed_refs.size(), bed_refs.data()};
    programs[0].object_groups = {group_refs.size(), group_refs.data()};
    config.header.sample_rate = rate;
    config.data.beds = {beds.size(), beds.data()};
    config.data.object_groups = {groups.size(), groups.data()};
    config.data.programs = {programs.size(), programs.data()};
    programme.program = 0;
    EXPECT_TRUE(store.initialize(config, streams));
    for (uint64_t i = 0; i < streams; ++i) store.claim_stream(i, 1);
  }
  // A present variant of a bed or group row on the given streams.
  Variant& add(bool bed, uint64_t row, uint32_t mask, float rate, std::vector<uint64_t> streams,
               std::vector<uint64_t> groups_in = {}) {
    Variant v;
    v.present = 1;
    v.channel_mask = mask;
    v.rate = rate;
    v.streams = std::move(streams);
    v.object_groups = std::move(groups_in);
    auto& row_variants = (bed ? store.bed_rows() : store.object_rows())[row].variants;
    row_variants.push_back(v);
    // The reference lasts until the next variant is added to the same row, which may reallocate
    // it; callers use it at once or drop it.
    return row_variants.back();
  }
  // stream_cost takes a stream entry, not a variant, so a test that counts cost has to set the
  // rate here as well as in add.
  void set_rate(uint64_t stream, float rate) { store.streams()[stream].rate = rate; }
};

// Returns 0 when nothing is selected, so a variant with an empty mask would look the same.
uint32_t selected_mask(const Selection& s, uint64_t bed) {
  const Candidate* c = s.channel_beds[bed].selected_candidate();
  return c == nullptr ? 0 : c->asset->channel_mask;
}

TEST(PlannerSelection, BudgetDecidesHowFarCoverageGoes) {
  struct Case {
    uint64_t limit;
    uint32_t expected;
  };
  // At 48 kHz each stream costs 1. The six-channel variant therefore costs 6, which is over a
  // limit of 4 but within 32, while the two-channel one costs 2 and fits both.
  for (const Case& c : {Case{4, 0x3u}, Case{32, 0x3fu}}) {
    Scene scene(1, 0, 8);
    for (uint64_t i = 0; i < 8; ++i) scene.set_rate(i, 48000);
    // The richer variant goes in first, so the initial pick of 0x3 cannot come from insertion
    // order.
    scene.add(true, 0, 0x3f, 48000, {2, 3, 4, 5, 6, 7});
    scene.add(true, 0, 0x3, 48000, {0, 1});
    Selection s;
    ASSERT_EQ(s.build(scene.store, scene.programme, scene.config, {}), VIMO_RC_OK);
    EXPECT_EQ(selected_mask(s, 0), 0x3u) << "fewer channels sort first";
    Budget budget;
    budget.limit = c.limit;
    budget.enabled = true;
    ASSERT_EQ(s.refine(budget, Targets{0x3f, 0, 15, 48000}), VIMO_RC_OK);
    EXPECT_EQ(selected_mask(s, 0), c.expected) << c.limit;
    // What the choice needs is marked in the store.
    const auto& variants = scene.store.bed_rows()[0].variants;
    // Store positions follow the order of the add calls: 0 is the six-channel variant and 1 the
    // two-channel one.
    const uint32_t chosen = c.expected == 0x3f ? 0 : 1;
    EXPECT_EQ(variants[chosen].state, 1u);
    EXPECT_EQ(variants[1 - chosen].state, 0u);
    // Stream 0 feeds only the two-channel variant and stream 7 only the six-channel one, so each
    // shows which choice was marked.
    EXPECT_EQ(scene.store.streams()[0].used, chosen == 1 ? 2u : 0u);
    EXPECT_EQ(scene.store.streams()[7].used, chosen == 0 ? 2u : 0u);
  }
}

TEST(PlannerSelection, RatePassStopsAtTheDeviceRate) {
  Scene scene(0, 1, 2);
  scene.set_rate(0, 48000);
  scene.set_rate(1, 96000);
  scene.add(false, 0, 0, 96000, {1});
  scene.add(false, 0, 0, 48000, {0});
  Selection s;
  ASSERT_EQ(s.build(scene.store, scene.programme, scene.config, {}), VIMO_RC_OK);
  // A default budget is not enabled, so the target rate alone holds the selection back here.
  Budget budget;
  ASSERT_EQ(s.refine(budget, Targets{0x3, 0, 15, 48000}), VIMO_RC_OK);
  EXPECT_EQ(s.object_groups[0].selected_candidate()->asset->rate, 48000.0f);
  // Continues from the state the first refine left, without a new build.
  ASSERT_EQ(s.refine(budget, Targets{0x3, 0, 15, 96000}), VIMO_RC_OK);
  EXPECT_EQ(s.object_groups[0].selected_candidate()->asset->rate, 96000.0f);
  // Only the chosen variant's stream 1 is counted, and at 96 kHz it costs 2.
  EXPECT_EQ(budget.cost(s), 2u);
  EXPECT_EQ(stream_cost(scene.store.streams()[1]), 2.0f);
}

TEST(PlannerSelection, ObjectPermissionKeepsTheGroupInsideTheBed) {
  Scene scene(1, 1, 4);
  for (uint64_t i = 0; i < 4; ++i) scene.set_rate(i, 48000);
  scene.add(true, 0, 0x3, 48000, {0, 1}, {0});  // the group is mixed in
  scene.add(true, 0, 0x7, 48000, {0, 1, 2});    // richer, but the group plays alone
  scene.add(false, 0, 0, 48000, {3});
  Selection s;
  ASSERT_EQ(s.build(scene.store, scene.programme, scene.config, {}), VIMO_RC_OK);
  // The chosen 0x3 variant lists group 0 among its object groups, so the group is already heard
  // through the bed and must not be played a second time.
  EXPECT_TRUE(s.object_groups[0].consumed);
  EXPECT_TRUE(s.is_consistent());
  // No limit is enabled, so objects_allowed is the only thing against the richer variant: taking
  // it would make the group play from its own stream.
  Budget strict;
  strict.objects_allowed = false;
  ASSERT_EQ(s.refine(strict, Targets{0x7, 0, 15, 48000}), VIMO_RC_OK);
  EXPECT_EQ(selected_mask(s, 0), 0x3u);
  Budget open;
  ASSERT_EQ(s.refine(open, Targets{0x7, 0, 15, 48000}), VIMO_RC_OK);
  EXPECT_EQ(selected_mask(s, 0), 0x7u);
  // Moving to a bed variant without the group releases it, and it then needs a selected candidate
  // of its own.
  EXPECT_FALSE(s.object_groups[0].consumed);
  EXPECT_NE(s.object_groups[0].selected_candidate(), nullptr);
}

TEST(PlannerSelection, AvailabilityAndConsistency) {
  Scene scene(2, 2, 4);
  scene.beds[1].config.channels.binauralized_variant = {1, VIMO_ZU_SCHEMA_VARIANT_Secondary};
  // Bed 0 has no usable variant on plain loudspeakers: this one carries an HDMI code, and the next
  // contains group 1, which the programme leaves out.
  scene.add(true, 0, 0x3, 48000, {0, 1}).hdmi_code = 1;
  scene.add(true, 0, 0x3, 48000, {0, 1}, {1});
  scene.add(true, 1, 0x3, 48000, {2, 3});
  scene.add(true, 1, 0x3, 48000, {2, 3}).layout_variant = 1;  // the binauralized variant
  // Group 1 is not played.
  scene.programme.program_object_groups.resize(1);
  Selection s;
  ASSERT_EQ(s.build(scene.store, scene.programme, scene.config, {}), VIMO_RC_OK);
  // Refused variants stay in the list, marked unavailable, so selected equal to the list's size of
  // 2 means no choice.
  for (const Candidate& c : s.channel_beds[0].candidates) EXPECT_FALSE(c.available);
  EXPECT_EQ(s.channel_beds[0].selected, 2u) << "nothing to select";
  EXPECT_FALSE(s.is_consistent());
  EXPECT_EQ(s.channel_beds[1].selected_candidate()->asset->layout_variant, 0u);

  Selection hp;
  // Sets hdmi and headphones but not binaural; bed 1 still goes to its binauralized variant,
  // because the configuration names one.
  ASSERT_EQ(hp.build(scene.store, scene.programme, scene.config, {true, true, false, false}), VIMO_RC_OK);
  EXPECT_EQ(hp.channel_beds[1].mode, ElementState::kBinauralized);
  EXPECT_EQ(hp.channel_beds[1].selected_candidate()->asset->layout_variant, 1u);
  EXPECT_TRUE(hp.channel_beds[0].candidates[0].available) << "HDMI-only variants on HDMI";
}

TEST(PlannerSelection, BuildRefusals) {
  Scene scene(1, 0, 2);
  scene.add(true, 0, 0x3, 48000, {0, 1});
  Selection s;
  EXPECT_EQ(s.build(scene.store, scene.programme, scene.config, {false, false, false, true}),
            VIMO_ZU_V1_DECODER_RC_UNABLE_TO_PLAN)
      << "no fallback bed";
  // Seen by the next build because config points at this array.
  scene.programs[0].fallback_bed_idx = {1, 0};
  EXPECT_EQ(s.build(scene.store, scene.programme, scene.config, {false, false, false, true}), VIMO_RC_OK);
  ProgramSelection none = scene.programme;
  none.program.reset();
  EXPECT_EQ(s.build(scene.store, none, scene.config, {}), VIMO_RC_ERROR);
  ProgramSelection beyond = scene.programme;
  // The scene has a single bed, so index 3 lies beyond the configuration.
  beyond.program_beds[0].bed = 3;
  EXPECT_EQ(s.build(scene.store, beyond, scene.config, {}), VIMO_RC_ERROR);
}

TEST(PlannerSelection, CyclicDerivationEndsWithAnError) {
  Scene scene(1, 1, 3);
  // Variant 0 is derived from variant 1, which is derived from variant 2,
  // which links back to variant 1.
  auto& row = scene.store.bed_rows()[0].variants;
  row.resize(3);
  for (Variant& v : row) {
    v.present = 1;
    v.channel_mask = 0x3;
    v.rate = 48000;
    v.streams = {0, 1};
    v.derivation = 2;
    v.object_groups = {0};
  }
  row[0].object_groups.clear();
  // The chain runs 0, 1, 2, 1, 2 and so on, never returning to its start. A walk that only watched
  // for variant 0 would not end, so the repetition has to be caught wherever it occurs.
  row[0].link = VariantRef{0, 0, 0, 1};
  row[1].link = VariantRef{0, 0, 0, 2};
  row[2].link = VariantRef{0, 0, 0, 1};
  scene.add(false, 0, 0, 48000, {2});
  Selection s;
  EXPECT_EQ(s.build(scene.store, scene.programme, scene.config, {}), VIMO_RC_ERROR);
}

TEST(RequirementMarker, MarksWhatTheRootsNeed) {
  Scene scene(1, 1, 5);
  // Stream 0 is listed twice, yet has to end with the same mark as a stream listed once.
  scene.add(true, 0, 0x3, 48000, {0, 0});
  scene.add(true, 0, 0x3, 48000, {1});
  scene.add(true, 0, 0x3, 48000, {2});
  scene.add(false, 0, 0, 48000, {3});
  auto& row = scene.store.bed_rows()[0].variants;
  // State 1 makes this variant the only root. Its link leads to bed variant 1, whose dependencies
  // lead to the object variant and back to the root; the object variant points to bed variant 1
  // again. Bed variant 2 and stream 2 are never reached, and no variant uses stream 4.
  row[0].state = 1;
  row[0].link = VariantRef{0, 0, 0, 1};
  row[1].dependencies = {VariantRef{1, 0, 0, 0}, VariantRef{0, 0, 0, 0}};
  scene.store.object_rows()[0].variants[0].dependencies = {VariantRef{0, 0, 0, 1}};  // a cycle
  RequirementMarker marker;
  ASSERT_TRUE(marker.mark_required(scene.store));
  EXPECT_EQ(row[0].state, 1u) << "roots stay roots";
  EXPECT_EQ(row[1].state, 2u);
  EXPECT_EQ(row[2].state, 0u);
  EXPECT_EQ(scene.store.object_rows()[0].variants[0].state, 2u);
  const uint32_t used[5] = {2, 2, 0, 2, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(scene.store.streams()[i].used, used[i]) << i;
  // No roots: nothing stays marked.
  row[0].state = 0;
  ASSERT_TRUE(marker.mark_required(scene.store));
  for (const StreamEntry& e : scene.store.streams()) EXPECT_EQ(e.used, 0u);
  // The 2 from the first call is gone: derived marks are worked out anew from the roots each time.
  EXPECT_EQ(row[1].state, 0u);
  // A stream or variant beyond the store fails.
  row[2].state = 1;
  // The store has five streams, so index 9 does not exist.
  row[2].streams = {9};
  EXPECT_FALSE(marker.mark_required(scene.store));
  // Emptied so that the next two failures can only come from the link: first a row 4 that the
  // store lacks, then a leading value of 2, where 0 stands for beds and 1 for object groups.
  row[2].streams = {};
  row[2].link = VariantRef{1, 0, 4, 0};
  EXPECT_FALSE(marker.mark_required(scene.store));
  row[2].link = VariantRef{2, 0, 0, 0};
  EXPECT_FALSE(marker.mark_required(scene.store));
}

TEST(RequirementMarker, RateScale) {
  // The upper bounds belong to the lower step, so 24000 gives 0.5 and 48000 gives 1. NaN compares
  // false with every bound and has to end at the highest scale.
  const std::pair<float, float> cases[] = {{1000, 0},  {22050, 0.5f}, {24000, 0.5f}, {44100, 1},        {48000, 1},
                                           {88200, 2}, {96000, 2},    {176400, 4},   {std::nanf(""), 4}};
  for (auto [rate, scale] : cases) EXPECT_EQ(rate_scale(rate), scale) << rate;
}

}  // namespace comp_zu_decoder_planner_selection_test
}  // namespace vimo::zu::decoder::v1::planner
