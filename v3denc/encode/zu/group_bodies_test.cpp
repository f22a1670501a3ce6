/*
 * Checks three groups of functions: the fill bodies that turn a request into a plan entry, the
 * lookups that map streams, beds and elements to groups and carriers, and the ordering of settings
 * records. In most body tests a request travels through a Filler into a make call, which creates
 * the entry and runs the body on it; the test then reads that entry back from the end of the plan.
 * The lookup tests run against small hand-made configurations or plans and check failing inputs
 * beside good ones. No test relies on state left by another.
 */
#include <gtest/gtest.h>

#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/entry_construction.h"
#include "v3denc/encode/zu/group_bodies.h"
#include "v3denc/encode/zu/testing/plan_fixture.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_group_bodies_test {

using namespace algo::zu;
using Streams = std::vector<uint64_t>;
using T = vimo::zu::WaveformCodingType;

// Joins the signature of the bodies, which take one GroupContext, to that of a Filler, which gets
// a content and an id. The context is put together at call time from these two and the fixture's
// own config.
struct BodyFixture : testing::PlanFixture {
  // A filler that runs body `f` on the new entry.
  Filler body(std::function<vimo_ReturnCode_t(const GroupContext&)> f) {
    // f is copied, but config is reached through this, so a Filler must not outlive its fixture.
    // The lambdas that the tests pass in capture their request by reference and have the same
    // limit.
    return [this, f](Content& content, uint64_t id) { return f({content, config, id}); };
  }
};

// ---- bodies ----

TEST(GroupBodies, ObjectStepStreamConfiguration) {
  // Both values run in a fresh fixture. The parameter has to show up as flag 1 or 0 and leave
  // every other checked field alone.
  for (const bool first : {true, false}) {
    BodyFixture f;
    uint64_t id = 0;
    const StreamConfigRequest request{{4, 5}, {9}, 48000, true, std::nullopt, 7, {2, 3}};
    ASSERT_EQ(make_poc_entry(f.config, f.plan.entries,
                             f.body([&](const auto& c) { return fill_stream_config(c, request, first); }), id),
              VIMO_RC_OK);
    // std::get throws when the content holds another alternative, so this line also checks which
    // kind of entry was made. The ASSERT has to come first, because back() needs an entry to
    // exist.
    const auto& step = std::get<ParametricObjects>(*f.plan.entries.back().content);
    EXPECT_EQ(step.streams, (Streams{4, 5}));
    EXPECT_EQ(step.second_streams, (Streams{9}));
    EXPECT_EQ(step.rate, 48000u);
    EXPECT_TRUE(step.enable_a);
    EXPECT_FALSE(step.enable_b);  // an absent flag reads as off
    EXPECT_EQ(step.setting, 7u);
    EXPECT_EQ(step.values, (std::pair<uint64_t, uint64_t>{2, 3}));
    EXPECT_EQ(step.index, id);
    EXPECT_EQ(step.flag, first ? 1u : 0u);
  }
}

// The first list {5, 1, 3, 1} becomes {1, 3, 5}. The second, {3, 8, 8, 6}, keeps the order of the
// request: 3 goes because the first list has it, the repeated 8 goes, and {8, 6} remains. Sorting
// the second list as well would give {6, 8} and fail here.
TEST(GroupBodies, ChannelStepListsAndCarrierContainment) {
  struct Case {
    uint32_t bed_mask;
    uint32_t carrier_mask;
    // The bed mask itself when the carrier covers all of its bits, otherwise none. 0x663F has the
    // bits 0x6600 outside 0x3F, so it gives none.
    std::optional<uint32_t> contained;
  };
  const Case cases[] = {
      {0x0B, 0x3F, 0x0B},           // L R LFE inside 5.1
      {0x3F, 0x3F, 0x3F},           // equal layouts
      {0x663F, 0x3F, std::nullopt}  // heights outside the carrier
  };
  for (const Case& c : cases) {
    BodyFixture f;
    uint64_t id = 0;
    const ChannelCodingRequest request{{5, 1, 3, 1}, {3, 8, 8, 6}, 11,         12,
                                       std::nullopt, false,        c.bed_mask, c.carrier_mask};
    ASSERT_EQ(make_pcc_entry(f.config, f.plan.entries,
                             f.body([&](const auto& ctx) { return fill_channel_coding_config(ctx, request); }), id),
              VIMO_RC_OK);
    const auto& step = std::get<ParametricChannels>(*f.plan.entries.back().content);
    EXPECT_EQ(step.streams, (Streams{1, 3, 5}));      // sorted, no duplicates
    EXPECT_EQ(step.second_streams, (Streams{8, 6}));  // only the streams not yet listed
    EXPECT_EQ(step.kind, 2u);
    EXPECT_EQ(step.carrier_mask, c.carrier_mask);
    EXPECT_EQ(step.contained_mask, c.contained) << std::hex << c.bed_mask;
    EXPECT_EQ(step.setting_a, 11u);
    EXPECT_EQ(step.setting_b, 12u);
    EXPECT_EQ(step.index, id);
  }
}

// Streams and channel ids are paired by position: stream 10 with id 0 and stream 11 with id 1. The
// body has two outputs, the content of the new entry and the records that the caller passes in.
TEST(GroupBodies, ObjectConfigurationBuildsChannelRecords) {
  BodyFixture f;
  uint64_t id = 0;
  vimo_zu_schema_BedConfigChannels_t records{};
  const ObjectConfigRequest request{
      {10, 11}, {20}, 96000, {static_cast<vimo_channel_Id_t>(0), static_cast<vimo_channel_Id_t>(1)}};
  ASSERT_EQ(make_poc_entry(f.config, f.plan.entries,
                           f.body([&](const auto& c) { return fill_object_config(c, request, records); }), id),
            VIMO_RC_OK);
  ASSERT_EQ(records.channels.count, 2u);
  EXPECT_EQ(records.channels.data[1].id, static_cast<vimo_channel_Id_t>(1));
  EXPECT_EQ(records.channels.data[1].audio_stream_idx, 11u);
  // Bit 0 alone, so the record belongs to variant 0 only.
  EXPECT_EQ(records.channels.data[0].variant_mask, 1u);
  EXPECT_EQ(std::get<ParametricObjects>(*f.plan.entries.back().content).rate, 96000u);

  // Lists of different lengths and a content of another alternative fail.
  auto bad = request;
  // Two streams now stand against one channel id, which leaves stream 11 without a partner.
  bad.channel_ids.pop_back();
  Content other = Lossy{};
  EXPECT_EQ(fill_object_config({*f.plan.entries.back().content, f.config, id}, bad, records), VIMO_RC_ERROR);
  EXPECT_EQ(fill_object_config({other, f.config, id}, request, records), VIMO_RC_ERROR);
  // The refused calls leave the count of the first, good call in place.
  EXPECT_EQ(records.channels.count, 2u);
}

// The lossless body runs on an entry that add_lossless_group has already appended from a default
// request, so the lists and settings found afterwards are the body's work. The list entry goes the
// other way and is filled while make_entry7 creates it.
TEST(GroupBodies, LosslessAndListEntries) {
  BodyFixture f;
  uint64_t id = 0;
  const LosslessEntryRequest lossless{{1, 2}, {7}, 5, 1, 2};
  ASSERT_EQ(add_lossless_group(f.config, f.plan.entries, {}, id), VIMO_RC_OK);
  ASSERT_EQ(fill_lossless_entry({*f.plan.entries.back().content, f.config, id}, lossless), VIMO_RC_OK);
  const auto& group = require_kind9(f.plan.entries.back());
  EXPECT_EQ(group.streams, (Streams{1, 2}));
  EXPECT_EQ(group.second_streams, (Streams{7}));
  EXPECT_EQ(group.setting, 5u);
  EXPECT_EQ(group.variant_value, 1u);
  EXPECT_EQ(group.rate_factor, 2u);
  EXPECT_EQ(group.index, id);
  // add_lossless_group puts the new id into new_entry_ids. The count is still 1 at the end of the
  // test, so neither make_entry7 nor the fill bodies may add to that list.
  EXPECT_EQ(f.config.new_entry_ids, (Streams{id}));

  uint64_t list_id = 0;
  const ListEntryRequest list{{1, 2}, {3}, {4, std::nullopt}, {std::nullopt}, 6, 7, 8};
  ASSERT_EQ(
      make_entry7(f.config, f.plan.entries, f.body([&](const auto& c) { return fill_list_entry(c, list); }), list_id),
      VIMO_RC_OK);
  const auto& entry = require_kind7(f.plan.entries.back());
  EXPECT_EQ(entry.ids_a, (Streams{1, 2}));
  // An absent value keeps its place as an empty optional, so positions still match those of the
  // request.
  EXPECT_EQ(entry.values_a, (std::vector<std::optional<uint64_t>>{4, std::nullopt}));
  EXPECT_EQ(entry.value, 6u);
  EXPECT_EQ(entry.value_b, 8u);
  EXPECT_EQ(entry.index, list_id);

  // Each body refuses a content of another alternative.
  Content lfe = Lfe{};
  const GroupContext wrong{lfe, f.config, 0};
  EXPECT_EQ(fill_lossless_entry(wrong, lossless), VIMO_RC_ERROR);
  EXPECT_EQ(fill_list_entry(wrong, list), VIMO_RC_ERROR);
  EXPECT_EQ(fill_stream_config(wrong, {}, true), VIMO_RC_ERROR);
  EXPECT_EQ(fill_channel_coding_config(wrong, {}), VIMO_RC_ERROR);
  EXPECT_EQ(f.config.new_entry_ids.size(), 1u);
}

// ---- lookups ----

TEST(GroupLookups, GroupOfStream) {
  BodyFixture f;
  f.zu.add_bed({0, 1}, {0, 1});
  f.zu.add_object_group({10, 11});
  f.zu.add_object_group({12});
  f.use_built();
  // Stream 0 is in the configuration but belongs to the bed, so the answer for it is none.
  const std::pair<uint64_t, std::optional<uint64_t>> cases[] = {{10, 0}, {11, 0}, {12, 1}, {0, std::nullopt}};
  for (const auto& [stream, group] : cases) EXPECT_EQ(group_of_stream(f.config, stream), group) << stream;
}

// The transparent entry holds streams 1 to 3 for element 0. The set holds 4 and 5 in a unit, and 6
// and 7 in the second of its groups.
TEST(GroupLookups, EncodeGroupOfElement) {
  BodyFixture f;
  uint64_t a = 0, set_id = 0;
  ASSERT_EQ(add_transparent_group(f.config, f.plan.entries, {{1, 2, 3}, {}, std::nullopt, std::nullopt, 1, 0}, a),
            VIMO_RC_OK);
  ASSERT_EQ(add_parametric_set14(f.config, {}, false, set_id), VIMO_RC_OK);
  auto& set = *group_list14(f.plan.entries.back());
  set.units.push_back({std::nullopt, 1, {4, 5}});
  set.groups.resize(2);
  set.groups[1].streams = {6, 7};
  using M = GroupMatch;
  struct Case {
    uint64_t element;
    Streams streams;
    std::optional<M> match;
  };
  // A match needs all the asked streams in one place, in any order: {3, 1} lies inside {1, 2, 3},
  // while {3, 4} has only one of its two there. {5, 6} fails although the set has both, because 5
  // is in the unit and 6 in groups[1]. Streams of the unit give the set's id alone; those of the
  // group give a second value with it.
  const Case cases[] = {
      {0, {3, 1}, M{a, std::nullopt}}, {0, {3, 4}, std::nullopt}, {1, {5}, M{set_id, std::nullopt}},
      {1, {7, 6}, M{set_id, 1}},       {1, {5, 6}, std::nullopt}, {2, {1}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_group_of_element(f.config, c.element, c.streams), c.match) << c.element << " " << c.streams[0];
  }
}

TEST(GroupLookups, CarriersOfVariants) {
  struct Case {
    uint32_t mask;
    std::optional<uint32_t> fixed;
    vimo_ReturnCode_t rc;
    uint32_t carrier;
  };
  // A fixed carrier takes the place of the derived one: 0x663F gives 0x3F by itself, but 0x0B when
  // that is fixed.
  const Case cases[] = {
      {0x3F, std::nullopt, VIMO_RC_OK, 0x0B},                                      // 5.1 → L R LFE
      {0x663F, std::nullopt, VIMO_RC_OK, 0x3F}, {0x663F, 0x0B, VIMO_RC_OK, 0x0B},  // the group's own carrier
      {0x663F, 0x03, VIMO_RC_ERROR, 0},                                            // the fixed carrier lacks the LFE
      {0x37, 0x0B, VIMO_RC_ERROR, 0},          // the fixed carrier has an LFE the variant lacks
      {0x05, std::nullopt, VIMO_RC_ERROR, 0},  // L C: no carrier
  };
  for (const Case& c : cases) {
    uint32_t carrier = 0;
    EXPECT_EQ(carrier_of_variant(c.mask, c.fixed, carrier), c.rc) << std::hex << c.mask;
    // The output is not checked after a failure, so the zeros in the failing rows promise nothing
    // about it.
    if (c.rc == VIMO_RC_OK) {
      EXPECT_EQ(carrier, c.carrier) << std::hex << c.mask;
    }
  }
}

// Programme 0 presents bed 1 and, in an element of its switch group, bed 2
// with object group 1; programme 1 presents bed 0 with object group 0, and
// bed 2 with object group 1 again, directly.
TEST(GroupLookups, EncodeGroupIsFoundInAProgrammeBeforeAnySwitchGroup) {
  vimo_zu_schema_BedReference_t beds0[] = {{0, {}, 1}};
  vimo_zu_schema_BedReference_t beds1[] = {{0, {}, 0}, {0, {}, 2}};
  vimo_zu_schema_BedReference_t element_beds[] = {{0, {}, 2}};
  vimo_zu_schema_ObjectGroupReference_t groups1[] = {{0, {}, 0}, {0, {}, 1}};
  vimo_zu_schema_ObjectGroupReference_t element_groups[] = {{0, {}, 1}};
  uint32_t switch_groups0[] = {0};
  vimo_zu_schema_SwitchGroupElement_t elements[2]{};
  // elements[0] stays empty, so the lookup has to move on to the second element and report index
  // 1.
  elements[1].beds = {1, element_beds};
  elements[1].object_groups = {1, element_groups};
  vimo_zu_schema_SwitchGroup_t switch_group{};
  switch_group.elements = {2, elements};
  vimo_zu_schema_Program_t programs[2]{};
  programs[0].beds = {1, beds0};
  programs[0].switch_group_idxs = {1, switch_groups0};
  programs[1].beds = {2, beds1};
  programs[1].object_groups = {2, groups1};
  vimo_zu_schema_Config_t config{};
  config.data.programs = {2, programs};
  config.data.switch_groups = {1, &switch_group};

  struct Case {
    uint64_t bed;
    std::vector<uint32_t> groups;
    // The first field is the programme and the last two are is_element and found. An empty {}
    // stands for not found.
    vimo::zu::ProgramLocation expected;
  };
  // Bed and object groups must meet in one programme. {1, {0}} fails because programme 0 has bed 1
  // without object group 0, and programme 1 has the group without the bed.
  const Case cases[] = {
      {1, {}, {0, 0, 0, false, true}},
      {0, {0}, {1, 0, 0, false, true}},
      {2, {1}, {1, 0, 0, false, true}},  // programme 1 itself, not programme 0's switch group
      {0, {0, 1}, {1, 0, 0, false, true}},
      {1, {0}, {}},  // never together
      {3, {}, {}},
  };
  for (const Case& c : cases) {
    const auto got = find_encode_group(c.bed, c.groups, config);
    EXPECT_EQ(got.found, c.expected.found) << c.bed;
    EXPECT_EQ(got.is_element, c.expected.is_element) << c.bed;
    // This is compared for the failing cases too, so a failed lookup has to leave program at its
    // initial value.
    EXPECT_EQ(got.program, c.expected.program) << c.bed;
  }
  // Without programme 1 the pair is found only in the switch group.
  config.data.programs.count = 1;
  const std::vector<uint32_t> one{1};
  const auto element = find_encode_group(2, one, config);
  EXPECT_TRUE(element.found);
  EXPECT_TRUE(element.is_element);
  EXPECT_EQ(element.program, 0u);
  EXPECT_EQ(element.switch_group, 0u);
  EXPECT_EQ(element.element, 1u);
}

TEST(GroupLookups, SmallestCarryingVariantAndCodedChannels) {
  BodyFixture f;
  // Variant 0: 5.1.4 (every channel); variant 1: 5.1; plus an L C variant
  // without carrier written over variant 1 below.
  const uint64_t b =
      f.zu.add_bed({0, 1, 2, 3, 4, 5, 9, 10, 13, 14}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 3, 3, 3, 3, 3, 1, 1, 1, 1});
  // The masks of 3 put six channels into both variants, and the masks of 1 put the four heights
  // into variant 0 only. The variants are therefore 0x663F and 0x3F.
  auto& bed = f.zu.config().data.beds.data[b].config.channels;
  EXPECT_EQ(smallest_carrying_variant(bed, std::nullopt), 1u);
  // With 1 given, the answer moves on to the larger variant 0, which has the carrier 0x3F.
  EXPECT_EQ(smallest_carrying_variant(bed, 1), 0u);
  bed.variants.data[1] = 0x05;
  EXPECT_EQ(smallest_carrying_variant(bed, std::nullopt), 0u);
  // Variant 1 has no carrier any more, so with 0 given nothing is left to choose.
  EXPECT_EQ(smallest_carrying_variant(bed, 0), std::nullopt);

  const Streams a{1, 2}, b2{3};
  const uint32_t with_carriers[] = {0x3F, 0x663F};  // 3 + 4 channels outside the carriers
  EXPECT_EQ(coded_channel_count(a, b2, {}), 3u);
  // The 3 listed streams count once, and each mask adds the channels that its carrier lacks: 0x3F
  // has 6 less the 3 of 0x0B, and 0x663F has 10 less the 6 of 0x3F. That makes 3 + 3 + 4 = 10.
  EXPECT_EQ(coded_channel_count(a, b2, with_carriers), 10u);
  const uint32_t without[] = {0x05};
  // One mask without a carrier makes the whole count absent.
  EXPECT_EQ(coded_channel_count(a, b2, without), std::nullopt);
}

TEST(GroupLookups, NewStreamOfAnElement) {
  BodyFixture f;
  vimo_vpm_v1_Config_t metadata{};
  vimo_vpm_v1_Source_t sources[1] = {{4, 40, {0, nullptr}, {0, 0}}};
  metadata.sources = {1, sources};
  ConcurrentConfig config{f.plan, f.managed, &metadata, msg::Sender()};
  // The table has one entry, but its key is 5. New streams must be numbered from the highest key
  // plus one, here 6, and not from the size of the table.
  f.plan.stream_table[5] = std::nullopt;
  Streams list;
  EXPECT_EQ(new_stream_of_element(config, 0, 0, list), 6u);
  EXPECT_EQ(new_stream_of_element(config, 1, 4, list), 7u);
  EXPECT_EQ(new_stream_of_element(config, 1, 9, list), std::nullopt);  // unknown source
  EXPECT_EQ(new_stream_of_element(config, 2, 4, list), std::nullopt);  // other kinds have none
  // The two failed calls leave no trace: the list holds just 6 and 7, and the table just the keys
  // 5, 6 and 7.
  EXPECT_EQ(list, (Streams{6, 7}));
  EXPECT_EQ(f.plan.stream_table.at(6), std::nullopt);
  EXPECT_EQ(f.plan.stream_table.at(7), 40u);
  EXPECT_EQ(f.plan.stream_table.size(), 3u);
}

// Only a strictly greater value replaces the stored one, so on a tie the earlier lists stay. The
// value and both lists change together.
TEST(GroupLookups, KeepTheMaximum) {
  double stored = 2.0;
  Streams a{1}, b{2};
  keep_maximum(stored, a, b, 2.0, Streams{3}, Streams{4});  // equal: kept
  EXPECT_EQ(a, (Streams{1}));
  keep_maximum(stored, a, b, 3.5, Streams{5}, Streams{6});
  EXPECT_EQ(stored, 3.5);
  EXPECT_EQ(a, (Streams{5}));
  EXPECT_EQ(b, (Streams{6}));
}

TEST(GroupLookups, SascStreamMarks) {
  BodyFixture f;
  f.zu.add_bed({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
  f.zu.add_object_group({10});
  f.use_built();
  f.plan.object_group_map.reset(1);
  (void)f.plan.object_group_map.push(70);  // object group 0 is metadata id 70
  uint64_t own = 0, foreign = 0, lonely = 0;
  ASSERT_EQ(add_parametric_set14(f.config, {0, 0, {70}, 0, 0}, false, own), VIMO_RC_OK);
  group_list14(f.plan.entries.back())->list_a = {2, 10};
  ASSERT_EQ(add_parametric_set15(f.config, {0, 0, {71}, 0, 0}, false, foreign), VIMO_RC_OK);
  group_list15(f.plan.entries.back())->list_a = {4};
  group_list15(f.plan.entries.back())->list_b = {5};
  ASSERT_EQ(add_parametric_set14(f.config, {}, false, lonely), VIMO_RC_OK);
  group_list14(f.plan.entries.back())->list_a = {3};

  SascMarks marks;
  marks.outside_base = {99};  // cleared first
  ASSERT_TRUE(mark_sasc_streams(f.config, marks));
  // The first set brings 2 and 10 and the last one brings 3. Stream 4, from list_a of the set15
  // entry, is in neither result, while 5 from its list_b lands in outside_enhancement.
  EXPECT_EQ(marks.outside_base, (std::set<uint64_t>{2, 3, 10}));
  EXPECT_EQ(marks.outside_enhancement, (std::set<uint64_t>{5}));
  // The six bed streams 0 to 5 and the object's stream 10.
  EXPECT_EQ(marks.streams.size(), 7u);

  // A stream the configuration does not have.
  group_list14(f.plan.entries.back())->list_a = {42};
  // The last entry is still the one called lonely, and the unknown stream 42 in its list fails the
  // whole call.
  EXPECT_FALSE(mark_sasc_streams(f.config, marks));
}

// ---- settings records ----

TEST(SettingsRecords, OrderedFieldByField) {
  using R = SettingsRecord;
  using E = SettingsEntry;
  // Each record sorts before the next, decided by the field named.
  const std::vector<R> sorted = {
      {1, 0, {}, std::nullopt, false, false},
      {1, 0, {}, std::nullopt, false, true},                            // second flag
      {1, 0, {}, std::nullopt, true, false},                            // first flag
      {1, 0, {}, 0, false, false},                                      // an empty value sorts first
      {1, 0, {E{0, std::nullopt, false}}, std::nullopt, false, false},  // a longer entry list
      {1, 0, {E{0, std::nullopt, true}}, std::nullopt, false, false},   // entry flag
      {1, 0, {E{0, 3, false}}, std::nullopt, false, false},             // entry value
      {1, 0, {E{1, std::nullopt, false}}, std::nullopt, false, false},  // entry stream
      {1, 1, {}, std::nullopt, false, false},                           // type
      {2, 0, {}, std::nullopt, false, false},                           // id
  };
  // The id decides first, then the type, the entry list, the optional value and the two flags: {2,
  // 0} follows {1, 1} although its type is lower. The swap below makes the input more than a plain
  // reversal, so reversing it would not pass.
  std::vector<R> shuffled(sorted.rbegin(), sorted.rend());
  std::swap(shuffled[1], shuffled[6]);
  order_settings(shuffled);
  // All ten records differ, so only one order is right and ties play no part.
  EXPECT_EQ(shuffled, sorted);
}

}  // namespace v3denc_encode_zu_group_bodies_test
}  // namespace vimo::v3denc::v1::encode::zu
