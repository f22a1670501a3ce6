/*
 * Checks how plan entries are built, weighed, numbered and grouped into scalable sets, using small
 * hand-made plans whose results can be worked out on paper. Each case creates its own fixture,
 * fills the plan through the builders or by appending raw entries, runs one step over them and
 * reads back the fields it changed. State lives in the fixture's plan and configuration, so the
 * order of calls within a case matters: weights come before shares, and totals pile up across
 * calls. The scalable-set cases share a 5.1 bed and two object groups, and vary only the coding
 * types, layer classes and rate factors.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "v3denc/encode/zu/entry_checks.h"
#include "v3denc/encode/zu/entry_construction.h"
#include "v3denc/encode/zu/sasc_group.h"
#include "v3denc/encode/zu/testing/plan_fixture.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_entry_steps_test {

using namespace algo::zu;
using testing::ConfigBuilder;
using Streams = std::vector<uint64_t>;
using T = vimo::zu::WaveformCodingType;

using Fixture = testing::PlanFixture;

TEST(EntryConstruction, IdsDefaultsAndAlternatives) {
  Fixture f;
  uint64_t a = 0, b = 0, c = 0;
  // The groups go to the main list, the side list and the main list again, so that a per-list id
  // counter would show up as a repeated id.
  ASSERT_EQ(add_transparent_group(f.config, f.plan.entries, {{1, 2}, {}, 7, std::nullopt, 1, 0}, a), VIMO_RC_OK);
  ASSERT_EQ(add_lossy_group(f.config, f.plan.side_entries, {{3}, {}, std::nullopt, 1, 2, 1}, b), VIMO_RC_OK);
  ASSERT_EQ(make_lfe_entry(f.config, f.plan.entries, {4}, c), VIMO_RC_OK);
  EXPECT_EQ(b, a + 1);  // consecutive across both lists
  EXPECT_EQ(c, b + 1);
  EXPECT_EQ(f.plan.order, (Streams{a, b, c}));
  const auto& transparent = std::get<Transparent>(*f.plan.entries.front().content);
  // 30 appears nowhere in the request, so it comes from construction. It holds only until a share
  // pass with an override replaces it, as WeightsAndShares shows with 12.
  EXPECT_EQ(transparent.setting, 30.0F);
  EXPECT_EQ(transparent.rate_divisor, 1u);
  EXPECT_EQ(transparent.input, 7u);
  const auto& lossy = std::get<Lossy>(*f.plan.side_entries.front().content);
  EXPECT_EQ(lossy.halving, 1u);
  EXPECT_EQ(lossy.rate_divisor, 2u);
  EXPECT_EQ(require_kind8(f.plan.entries.back()).streams, (Streams{4}));
  // The require functions throw on a wrong alternative, while the group_list lookups further down
  // answer null; callers pick by whether a mismatch is expected.
  EXPECT_THROW(require_kind9(f.plan.entries.back()), std::bad_variant_access);

  uint64_t set = 0;
  // The flag sends the set to the side list, which is why the lookups read side_entries.back().
  ASSERT_EQ(add_parametric_set15(f.config, {3, 1, {5, 6}, 0, 0}, true, set), VIMO_RC_OK);
  auto* list15 = group_list15(f.plan.side_entries.back());
  ASSERT_NE(list15, nullptr);
  EXPECT_EQ(list15->object_groups, (Streams{5, 6}));
  EXPECT_EQ(group_list14(f.plan.side_entries.back()), nullptr);
  // An entry that has never been filled has no content at all, so the lookup has to test for
  // content before it looks at the alternative.
  Plan::Entry empty;
  EXPECT_EQ(group_list15(empty), nullptr);

  EXPECT_EQ(as_zu_encode(f.plan), nullptr);
  // The answer depends on the plan's kind alone; the entries already in the plan play no part, and
  // the pointer returned is the plan passed in.
  f.plan.kind = Plan::ZuConcurrent{};
  EXPECT_EQ(as_zu_encode(f.plan), &f.plan);
}

// The stage is spliced in front of the group: it takes over input 9, the streams and the rate
// divisor, and the group then reads from the stage's id. The chain 9 to group becomes 9 to stage
// to group.
TEST(EntryConstruction, PrestageTakesOverTheGroupsInput) {
  Fixture f;
  uint64_t group = 0;
  ASSERT_EQ(add_lossless_group(f.config, f.plan.entries, {{1, 2}, 9, 2, 0, 0}, group), VIMO_RC_OK);
  // This reference is still used after the next append to the same list, so the test relies on the
  // list keeping its elements in place as it grows.
  Plan::Entry& lossless = f.plan.entries.back();
  Plan::Entry& stage = f.plan.append_entry_with_id(f.plan.entries);
  ASSERT_EQ(insert_lossless_prestage(stage, lossless), VIMO_RC_OK);
  const auto& pre = std::get<LosslessPrestage>(*stage.content);
  EXPECT_EQ(pre.streams, (Streams{1, 2}));
  EXPECT_EQ(pre.input, 9u);
  EXPECT_EQ(pre.rate_divisor, 2u);
  EXPECT_EQ(require_kind9(lossless).input, stage.id);
}

TEST(EntryConstruction, SourceEntryNeedsKnownSources) {
  Fixture f;
  // Source 10 reads stream 3 and source 11 reads stream 5. Ids and stream indices differ on
  // purpose, so mixing them up would change the expected lists.
  vimo_vpm_v1_Source_t sources[2] = {{10, 3, {0, nullptr}, {0, 0}}, {11, 5, {0, nullptr}, {0, 0}}};
  vimo_vpm_v1_Config_t metadata{};
  metadata.sources = {2, sources};
  // Built by hand around the fixture's plan so that it points at this metadata. The configuration
  // keeps a pointer, so the metadata and its source array must outlive it.
  ConcurrentConfig config{f.plan, f.managed, &metadata, msg::Sender()};
  Plan::Entry& entry = f.plan.append_entry_with_id(f.plan.side_entries);
  ASSERT_EQ(fill_source_entry(config, entry, {{1, 2, 3, 4}, {11, 10}, {{7, 8}}, 0, 0}), VIMO_RC_OK);
  const auto& coded = std::get<CodedSources>(*entry.content);
  // The streams follow the order of the requested ids, not of the metadata: 11 then 10 gives 5
  // then 3. Each pair holds the stream first and the source id second.
  EXPECT_EQ(coded.streams, (Streams{5, 3}));
  EXPECT_EQ(coded.pairs, (PairList{{5, 11}, {3, 10}}));
  EXPECT_EQ(coded.firsts, (Streams{7}));
  // Source 12 is not in the metadata, so the call must fail even though the entry was filled
  // before.
  EXPECT_EQ(fill_source_entry(config, entry, {{}, {12}, {}, 0, 0}), VIMO_RC_ERROR);
}

TEST(EntryChecks, WeightsAndShares) {
  Fixture f;
  // The last field is the slot's total: 300, 100 and none. The last number of each group request
  // below picks the slot by position.
  f.config.slots = {{T::Transparent, 0, 300}, {T::Lossy, 0, 100}, {T::Lossy, 0, std::nullopt}};
  uint64_t id = 0;
  // Only the number of streams enters the weights, so the ids are simply 0 to n - 1.
  const auto streams = [](uint64_t n) {
    Streams s(n);
    for (uint64_t i = 0; i < n; ++i) s[i] = i;
    return s;
  };
  (void)add_transparent_group(f.config, f.plan.entries, {streams(2), {}, std::nullopt, std::nullopt, 1, 0}, id);
  (void)add_transparent_group(f.config, f.plan.entries, {streams(6), {}, std::nullopt, std::nullopt, 1, 0}, id);
  (void)add_lossy_group(f.config, f.plan.entries, {streams(46), {}, std::nullopt, 1, 1, 1}, id);  // halved
  (void)add_lossy_group(f.config, f.plan.entries, {streams(47), {}, std::nullopt, std::nullopt, 1, 2}, id);
  (void)add_lossy_group(f.config, f.plan.entries, {streams(47), {}, std::nullopt, std::nullopt, 1, 2}, id);
  // Set before the share pass, which copies the 12 into the transparent groups; the assertion on
  // t2.setting depends on it.
  f.config.overrides = {true, 12.0F};
  SlotWeights weights;
  // Every group has to be weighed before the first share is taken, since a share divides by the
  // finished sum of its slot.
  for (auto& e : f.plan.entries) add_group_weight(f.config, e, weights);
  // A group of n streams weighs n * ((47 - n) / 46)^2. Two streams give about 1.914 and six about
  // 4.767, so slot 0 sums to about 6.681.
  const float w2 = 2 * std::pow(45.0F / 46.0F, 2.0F), w6 = 6 * std::pow(41.0F / 46.0F, 2.0F);
  EXPECT_FLOAT_EQ(weights.weight[0], w2 + w6);
  // The halved group of 46 streams weighs 0.5 * 46 * (1 / 46)^2, about 0.0109. At 47 streams the
  // factor reaches 0, which is why slot 2 sums to exactly 0.
  EXPECT_FLOAT_EQ(weights.weight[1], 0.5F * 46 * std::pow(1.0F / 46.0F, 2.0F));
  EXPECT_EQ(weights.weight[2], 0.0F);
  EXPECT_EQ(f.config.plan_setting, 2);
  for (auto& e : f.plan.entries) set_group_share(f.config, e, weights, 400.0F);
  auto it = f.plan.entries.begin();
  const auto& t2 = std::get<Transparent>(*(it++)->content);
  const auto& t6 = std::get<Transparent>(*(it++)->content);
  const auto& l46 = std::get<Lossy>(*(it++)->content);
  const auto& l47a = std::get<Lossy>(*(it++)->content);
  EXPECT_FLOAT_EQ(t2.share, w2 / (w2 + w6));
  EXPECT_FLOAT_EQ(t6.share, w6 / (w2 + w6));
  // The fraction is the slot's part of the whole times the group's share of the slot: 300 / 400 *
  // 0.2865, about 0.215. For the lossy slot it is 100 / 400 * 1.
  EXPECT_FLOAT_EQ(t2.budget_fraction, 300.0F / 400.0F * t2.share);
  EXPECT_EQ(t2.setting, 12.0F);
  EXPECT_FLOAT_EQ(l46.share, 1.0F);
  EXPECT_FLOAT_EQ(l46.budget_fraction, 0.25F);
  // Both groups of slot 2 weigh 0: equal shares rather than 0/0.
  EXPECT_FLOAT_EQ(l47a.share, 0.5F);
  // Slot 2 has neither a weight nor a total, so this guards against both a zero division and a
  // missing total leaking into the result.
  EXPECT_FALSE(std::isnan(l47a.budget_fraction));
}

TEST(EntryChecks, PairsNumbersAndToolEntries) {
  Fixture f;
  uint64_t id = 0;
  (void)add_lossless_group(f.config, f.plan.entries, {{4, 5, 4, 6}, std::nullopt, 1, 0, 0}, id);
  // Pairs name streams and are stored as positions in the group. Stream 4 takes its first
  // position, 0, and 6 is at 3, giving {0, 3}; {6, 5} gives {3, 1}. The pair {5, 9} is dropped
  // because 9 is not in the group.
  assign_stream_pairs(f.plan.entries.back(), {{4, 6}, {5, 9}, {6, 5}});
  EXPECT_EQ(require_kind9(f.plan.entries.back()).pairs, (PairList{{0, 3}, {3, 1}}));

  auto& vc = f.plan.append_entry_with_id(f.plan.entries).content.emplace().emplace<VimoCodecGroup>();
  vc.second_streams = {1};
  vc.third_streams = {7, 8};
  std::map<uint64_t, uint64_t> numbers;
  uint64_t counter = 0;
  bool error = false;
  // One counter and one map run through all entries, so numbers depend on entry order. The
  // repeated 4 takes no new number, and the third streams 7 and 8 are numbered before the second
  // stream 1.
  for (const auto& e : f.plan.entries) number_streams(e, counter, numbers, error);
  EXPECT_FALSE(error);
  // A stream keeps its first number (no holes); the carrier's hidden
  // channels follow its own.
  EXPECT_EQ(numbers, (std::map<uint64_t, uint64_t>{{4, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {1, 5}}));
  // Streams 7 and 8 already hold numbers 3 and 4 from the first pass, and 8 now stands in both the
  // second and the third list. The step raises the flag for this.
  vc.second_streams = {8};
  number_streams(f.plan.entries.back(), counter, numbers, error);
  EXPECT_TRUE(error);

  // Only the codec group is collected; the lossless group in front of it must leave no id.
  for (const auto& e : f.plan.entries) collect_tool_entry(f.config, e);
  EXPECT_EQ(f.config.tool_entries, (Streams{*f.plan.entries.back().id}));
}

TEST(EntryChecks, SlotBits) {
  Fixture f;
  // Each slot starts from a different state: a total of 0 to add to, an offset that keeps it out
  // of the estimate, and no total at all.
  f.config.slots = {{T::Lossy, 0, 0}, {T::Transparent, 2, 0}, {T::Lossy, 0, std::nullopt}};
  auto& pcc = f.plan.append_entry_with_id(f.plan.entries).content.emplace().emplace<ParametricChannels>();
  // 0x3F sets six bits, one for each channel of the 5.1 carrier. Neither parametric entry is given
  // a slot here, yet both are counted in slot 0.
  pcc.carrier_mask = 0x3F;
  auto& poc = f.plan.append_entry_with_id(f.plan.entries).content.emplace().emplace<ParametricObjects>();
  poc.streams = {1, 2};
  uint64_t id = 0;
  (void)add_lossy_group(f.config, f.plan.entries, {{1, 2}, {}, std::nullopt, std::nullopt, 1, 0}, id);
  (void)add_transparent_group(f.config, f.plan.entries, {{1}, {}, std::nullopt, std::nullopt, 1, 1}, id);
  bool error = false;
  for (const auto& e : f.plan.entries) add_slot_bits(f.config, e, 48000, error);
  EXPECT_FALSE(error);
  EXPECT_EQ(f.config.slots[0].estimated_total, 30u + 10u + 189u);  // 5.1 carrier, two objects, 2 lossy channels
  EXPECT_EQ(f.config.slots[1].estimated_total, 0u);                // offset 2 takes part in no estimate
  (void)add_lossy_group(f.config, f.plan.entries, {{1}, {}, std::nullopt, std::nullopt, 1, 2}, id);
  add_slot_bits(f.config, f.plan.entries.back(), 48000, error);
  EXPECT_TRUE(error);  // the slot has no total
  // Cleared by hand so that the next failure is known to come from the 8 kHz call and not from the
  // one above.
  error = false;
  add_slot_bits(f.config, f.plan.entries.front(), 48000, error);
  f.config.slots[0].estimated_total = 0;
  (void)add_lossy_group(f.config, f.plan.entries, {{1}, {}, std::nullopt, std::nullopt, 1, 0}, id);
  add_slot_bits(f.config, f.plan.entries.back(), 8000, error);
  EXPECT_TRUE(error);  // no estimate at 8 kHz
}

TEST(EntryChecks, OrderMovesAfterAParametricSet) {
  Fixture f;
  // The bed's streams 0 and 1 are what a coding group must cover for the ordering step to find it.
  f.zu.add_bed({0, 1}, {0, 1});
  f.use_built();
  auto& pcc_entry = f.plan.append_entry_with_id(f.plan.entries);
  auto& pcc = pcc_entry.content.emplace().emplace<ParametricChannels>();
  pcc.bed = 0;
  auto& vc = f.plan.append_entry_with_id(f.plan.entries).content.emplace().emplace<VimoCodecGroup>();
  vc.streams = {0, 1};
  const uint64_t set = 40;
  // The order is written by hand; 99 is an unrelated id that shows what happens to entries the
  // step is not about.
  f.plan.order = {*pcc_entry.id, set, 99};
  EXPECT_EQ(order_after_parametric_set(f.config, 0, 0, set), VIMO_RC_OK);
  // The set and the parametric channels entry move to the end, in that order, so the set now comes
  // before the entry. The unrelated 99 keeps its place ahead of them.
  EXPECT_EQ(f.plan.order, (Streams{99, set, *pcc_entry.id}));
  EXPECT_EQ(order_after_parametric_set(f.config, 0, 0, std::nullopt), VIMO_RC_ERROR);
  auto& second = f.plan.append_entry_with_id(f.plan.entries).content.emplace().emplace<VimoCodecPassThrough>();
  // The same two streams in reverse order still cover the bed, since covering does not depend on
  // order. The covering group is then no longer unique and the step refuses.
  second.streams = {1, 0};
  EXPECT_EQ(order_after_parametric_set(f.config, 0, 0, set), VIMO_RC_ERROR);  // two covering groups
}

TEST(EntryChecks, MarkedStreamsGiveBedCosts) {
  Fixture f;
  f.zu.add_bed({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
  f.zu.config().header.sample_rate = 48000;
  uint64_t id = 0;
  (void)add_lossless_group(f.config, f.plan.entries, {{0, 1, 2, 3, 4, 5}, std::nullopt, 1, 0, 0}, id);
  StreamTables tables;
  for (const auto& e : f.plan.entries) mark_streams(e, 0, tables, f.zu.config());
  // Six streams, all marked by the lossless group, cost 6.
  EXPECT_EQ(bed_cost(0, f.zu.config(), tables).value, 6.0F);
  (void)make_lfe_entry(f.config, f.plan.entries, {3}, id);
  // Marks are added to the same tables, so the LFE entry changes what was recorded for stream 3.
  // It then drops out of the cost, leaving 5.
  mark_streams(f.plan.entries.back(), 0, tables, f.zu.config());
  EXPECT_EQ(bed_cost(0, f.zu.config(), tables).value, 5.0F);
}

// ---- sample-rate scalable sets ----

struct SascFixture : Fixture {
  // The elements must be added before use_built() hands them to the configuration. Streams 0 to 5
  // are the bed, 10 and 11 belong to object group 0, and 12 to group 1.
  SascFixture() {
    zu.add_bed({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});  // 5.1
    zu.add_object_group({10, 11});
    zu.add_object_group({12});
    use_built();
  }
  // Builds a request for bed and object groups 0 to n - 1. The group vectors are parallel and must
  // stay the same length. Groups start at rate factor 1 and layer class 0, and a case overwrites
  // single elements when it needs others.
  SascGroupSpec spec(T bed, uint64_t bed_class, std::vector<T> groups, uint64_t factor) {
    SascGroupSpec s;
    s.bed_type = bed;
    s.bed_layer_class = bed_class;
    s.rate_factor = factor;
    for (uint64_t g = 0; g < groups.size(); ++g) {
      s.group_ids.push_back(g);
      s.group_types.push_back(groups[g]);
      s.group_settings.push_back(std::nullopt);
      s.group_rate_factors.push_back(1);
      s.group_layer_classes.push_back(0);
      s.group_layer_settings.push_back(0);
    }
    return s;
  }
};

TEST(SascGroup, CollectsElementsWithTheirLayerClass) {
  // The class counts the halvings between the two arguments: 4 / 1 gives 2, 4 / 2 gives 1 and 1 /
  // 0.5 gives 1. A ratio below one, such as 2 / 4, stays at 0.
  EXPECT_EQ(layer_class_of(4, 1), 2u);
  EXPECT_EQ(layer_class_of(4, 2), 1u);
  EXPECT_EQ(layer_class_of(2, 4), 0u);
  EXPECT_EQ(layer_class_of(1, 0.5), 1u);
  SascGroupSpec spec;
  spec.rate_factor = 4;
  // The class is derived from the spec's rate factor, so that must be set first: 4 against the
  // element's 2 is one halving, class 1.
  collect_element(spec, 7, T::Transparent, 3, 2, 9);
  EXPECT_EQ(spec.group_ids, (Streams{7}));
  EXPECT_EQ(spec.group_layer_classes, (Streams{1}));
  EXPECT_EQ(spec.group_settings[0], 3u);
  EXPECT_EQ(spec.group_layer_settings, (Streams{9}));
}

TEST(SascGroup, AllLossyKeepsOneSet) {
  SascFixture f;
  ASSERT_EQ(add_sasc_group(f.config, f.spec(T::Lossy, 0, {T::Lossy, T::Lossy}, 1), false), VIMO_RC_OK);
  ASSERT_EQ(f.plan.entries.size(), 1u);
  const auto* set = group_list14(f.plan.entries.back());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->all_lossy, 1u);
  // The list is sorted by stream and leaves out 0 and 1, the bed's front pair, which form the
  // base.
  EXPECT_EQ(set->list_a, (Streams{2, 3, 4, 5, 10, 11, 12}));  // C LFE Ls Rs and the objects
  EXPECT_TRUE(set->list_b.empty());                           // 5.1 lies inside the first enhancement
  EXPECT_EQ(set->object_groups, (Streams{0, 1}));
  // The set is the only entry made, so it alone is reported as new.
  EXPECT_EQ(f.config.new_entry_ids, (Streams{*f.plan.entries.back().id}));
}

TEST(SascGroup, LayeredSets) {
  {
    // A lossy bed with a transparent object group is refused.
    SascFixture f;
    EXPECT_EQ(add_sasc_group(f.config, f.spec(T::Lossy, 0, {T::Transparent}, 1), false), VIMO_RC_ERROR);
  }
  {
    // Half-rate lossless bed at rate factor 2: 45 samples of latency.
    SascFixture f;
    ASSERT_EQ(add_sasc_group(f.config, f.spec(T::Lossless, 1, {T::Transparent}, 2), true), VIMO_RC_OK);
    // The set is created before the entries for its layers and bands, so it is at the front; the
    // second halving's group is read from the back in the next case.
    auto* set = group_list15(f.plan.entries.front());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->latency, 45u);
    EXPECT_EQ(set->all_lossy, 0u);
    // Streams are filed by layer class: the bed at half rate under 1, the object group at full
    // rate under 0.
    EXPECT_EQ(set->class_streams[1], (Streams{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(set->class_streams[0], (Streams{10, 11}));
    // Each of the six half-rate bed streams gets one new stream; the full-rate objects get none.
    EXPECT_EQ(set->half_new.size(), 6u);
    // The object group has the bed's setting and rate factor: one unit.
    ASSERT_EQ(set->units.size(), 1u);
    EXPECT_EQ(set->units[0].streams, (Streams{0, 1, 2, 3, 4, 5, 10, 11}));
    // The half-rate signals are new streams, listed as outside the core.
    for (uint64_t s : set->half_new) EXPECT_TRUE(std::binary_search(set->list_a.begin(), set->list_a.end(), s));
  }
  {
    // Quarter-rate lossless bed at rate factor 4: 109 samples. An object
    // group with its own rate factor gets its own unit.
    SascFixture f;
    auto s = f.spec(T::Lossless, 2, {T::Lossless}, 4);
    // The differing rate factor alone is enough to split the object group from the bed's unit,
    // although both are lossless.
    s.group_rate_factors[0] = 2;
    ASSERT_EQ(add_sasc_group(f.config, s, true), VIMO_RC_OK);
    auto* set = group_list15(f.plan.entries.front());
    ASSERT_EQ(set->units.size(), 2u);
    EXPECT_EQ(set->units[1].streams, (Streams{10, 11}));
    EXPECT_EQ(set->latency, 109u);
    EXPECT_EQ(set->quarter_new_a.size(), 6u);
    EXPECT_EQ(set->quarter_new_b.size(), 6u);
    EXPECT_EQ(set->quarter_rate.size(), 8u);  // 6 bed streams set, 2 object streams at full rate
    // The second halving's group is the last entry and takes the object group's position at the
    // end of the plan, with variant value 2 marking the halving.
    const auto& last = require_kind9(f.plan.entries.back());
    EXPECT_EQ(last.variant_value, 2u);
    EXPECT_EQ(last.rate_factor, 2u);
    // The bands' rates: the layers' own entries and the first halving's at
    // a quarter of the rate (the object layer stays at the full rate), the
    // second halving's at half the rate.
    EXPECT_EQ(last.rate_divisor, 2u);
    std::vector<uint64_t> divisors;
    // Layer entries are stored as ids, so each is looked up in the plan; require_kind9 also proves
    // that every one is lossless.
    for (uint64_t id : set->layer_entries) divisors.push_back(require_kind9(*f.plan.find_entry(id)).rate_divisor);
    EXPECT_EQ(divisors, (Streams{4, 4, 1}));
    for (const auto& e : f.plan.entries) {
      // Entries without content are passed over before the variant is read, and the set itself is
      // passed over as another alternative.
      const auto* band = e.content ? std::get_if<algo::zu::Lossless>(&*e.content) : nullptr;
      if (band != nullptr && band->variant_value == 1) {
        EXPECT_EQ(band->rate_divisor, 4u);
      }
    }
  }
  {
    // A quarter-rate lossy layer cannot be coded.
    SascFixture f;
    // The same types and rate factor are accepted while the lossy group stays at class 0, so the
    // refusal below comes from the class alone.
    EXPECT_EQ(add_sasc_group(f.config, f.spec(T::Transparent, 0, {T::Lossy}, 4), false), VIMO_RC_OK);
    // A fresh fixture is needed because the successful call has already added its entries to the
    // first plan.
    SascFixture g;
    auto s = g.spec(T::Transparent, 0, {T::Lossy}, 4);
    s.group_layer_classes[0] = 2;
    EXPECT_EQ(add_sasc_group(g.config, s, false), VIMO_RC_ERROR);
  }
  {
    // Missing elements fail.
    SascFixture f;
    auto s = f.spec(T::Lossless, 0, {}, 1);
    // The fixture has a single bed, so id 3 finds nothing; likewise object group 9 below, where
    // only 0 and 1 exist.
    s.bed_id = 3;
    EXPECT_EQ(add_sasc_group(f.config, s, true), VIMO_RC_ERROR);
    auto t = f.spec(T::Lossless, 0, {T::Lossless}, 1);
    t.group_ids[0] = 9;
    EXPECT_EQ(add_sasc_group(f.config, t, true), VIMO_RC_ERROR);
  }
}

}  // namespace v3denc_encode_zu_entry_steps_test
}  // namespace vimo::v3denc::v1::encode::zu
