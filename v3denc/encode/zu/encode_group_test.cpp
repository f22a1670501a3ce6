/*
 * Checks encode-group building and the plan entries made from it, using a sample document that
 * each test edits first. The BuildEncodeGroup tests call build_encode_group directly and look at
 * mask, streams and lists, or at an untouched group after a failure. The GroupEntries tests go
 * through a Plan and look at its entries, its stream map and the requests left for the input
 * preparation. The sample programme holds a switch group, which the build refuses, so tests that
 * expect success first narrow the programme with play().
 */
#include "v3denc/encode/zu/encode_group.h"

#include <gtest/gtest.h>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_encode_group_test {

using ::vimo::vpm::v1::testing::DocumentBuilder;
using ::vimo::vpm::v1::testing::SampleDocument;

// Programme 1 of the sample document holding only the given elements.
void play(SampleDocument& doc, std::initializer_list<vimo_vpm_v1_GroupReference_t> elements) {
  // Replaces the whole reference list, which also removes the sample's switch group.
  doc.program().references = doc.b.list(elements);
}

const auto kBed1 = DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1);
const auto kGroup10 = DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 10);

TEST(BuildEncodeGroup, FiveOneBedAloneAndWithObjects) {
  // In this document a source's stream index is its id minus one: sources 1 to 6 give streams 0 to
  // 5, and source 8 gives stream 7.
  SampleDocument doc;
  // A 5.1 bed: L R C LFE Ls Rs.
  doc.variant().channels.plain.channels =
      doc.b.list({DocumentBuilder::channel(0, 1), DocumentBuilder::channel(1, 2), DocumentBuilder::channel(2, 3),
                  DocumentBuilder::channel(3, 4), DocumentBuilder::channel(4, 5), DocumentBuilder::channel(5, 6)});
  play(doc, {kBed1});
  vimo_vpm_v1_VimoHeadphonesV2Parameters_t settings{};
  EncodeGroupConfig group;
  // No programme id is passed; that works because the sample holds exactly one programme.
  ASSERT_TRUE(build_encode_group(group, doc.config, std::nullopt, settings, 5));
  // Channels 0 to 5 set bits 0 to 5, which is 0x3F.
  EXPECT_EQ(group.channel_mask, 0x3Fu);
  EXPECT_EQ(group.program_id, 1u);
  EXPECT_EQ(group.flag, 5u);
  EXPECT_EQ(group.stream_indices, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(group.beds_a.size(), 1u);
  EXPECT_EQ(group.beds_a[0], (algo::zu::BedChoice{1, 1}));
  EXPECT_EQ(group.headphones.performance_preset, 2u);  // default when absent
  EXPECT_FALSE(group.headphones.head_size.has_value());

  // Group 10 is rendered binaurally, so the mask widens from the bed's six channels to the full
  // rendered set, and the group's object adds stream 6.
  play(doc, {kBed1, kGroup10});
  settings.head_size = DocumentBuilder::some(0.5f);
  settings.enable_limiter = 1;
  EncodeGroupConfig with_objects;
  ASSERT_TRUE(build_encode_group(with_objects, doc.config, 1, settings, 1));
  EXPECT_EQ(with_objects.channel_mask, 0x67BFu);
  EXPECT_EQ(with_objects.object_groups_a, (std::vector<uint64_t>{10}));
  EXPECT_EQ(with_objects.stream_indices, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(with_objects.headphones.head_size, 0.5f);
  EXPECT_TRUE(with_objects.enable_limiter);
}

TEST(BuildEncodeGroup, MaskKeepsOnlyRenderedChannelsAndStreamsOnce) {
  SampleDocument doc;
  // Channel 12 lies outside the rendered set; two channels share source 1.
  doc.variant().channels.plain.channels =
      doc.b.list({DocumentBuilder::channel(0, 1), DocumentBuilder::channel(1, 1), DocumentBuilder::channel(12, 2)});
  play(doc, {kBed1});
  EncodeGroupConfig group;
  ASSERT_TRUE(build_encode_group(group, doc.config, std::nullopt, {}, 1));
  // Bits 0, 1 and 12 make 0x1003; bit 12 is masked away and 0x3 is left. Its stream 1 stays in the
  // list all the same, since streams are collected without regard to the mask.
  EXPECT_EQ(group.channel_mask, 0x3u);
  EXPECT_EQ(group.stream_indices, (std::vector<uint64_t>{0, 1}));
}

TEST(BuildEncodeGroup, FailuresLeaveTheGroupUnchanged) {
  // Each case edits a fresh sample document so that the build fails for the named reason, at
  // different depths of the build.
  struct Case {
    const char* what;
    void (*prepare)(SampleDocument&);
  } cases[] = {
      {"two programmes, none named",
       [](SampleDocument& d) {
         auto second = d.program();
         second.id = 2;
         d.config.programs = d.b.list({d.program(), second});
       }},
      {"switch group element", [](SampleDocument& d) { (void)d; }},  // the sample programme holds switch group 30
      {"missing source", [](SampleDocument& d) { d.config.sources.count = 2, play(d, {kBed1}); }},
      {"ambisonic variant",
       [](SampleDocument& d) { d.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS, play(d, {kBed1}); }},
      {"two variants, none named",
       [](SampleDocument& d) {
         // Both copies share one id, but the build already fails on the count: with no variant
         // named, a bed must have exactly one.
         d.bed().variants = d.b.list({d.variant(), d.variant()});
         play(d, {kBed1});
       }},
  };
  for (const auto& c : cases) {
    SampleDocument doc;
    c.prepare(doc);
    EncodeGroupConfig group;
    // A marker value: the build is asked for flag 1, so 42 afterwards shows that nothing was
    // written back.
    group.flag = 42;
    EXPECT_FALSE(build_encode_group(group, doc.config, std::nullopt, {}, 1)) << c.what;
    EXPECT_EQ(group.flag, 42u) << c.what;
    EXPECT_TRUE(group.stream_indices.empty()) << c.what;
  }
}

TEST(BuildEncodeGroup, NamedVariantIsChosen) {
  SampleDocument doc;
  auto second = doc.variant();
  second.id = 2;
  // Source 8 is used by this variant and not by the first, so stream 7 alone in the result proves
  // which one was taken.
  second.channels.plain.channels = doc.b.list({DocumentBuilder::channel(0, 8)});
  doc.bed().variants = doc.b.list({doc.variant(), second});
  play(doc, {kBed1});
  vimo_vpm_v1_VimoHeadphonesV2Parameters_t settings{};
  settings.bed_variants = doc.b.list({vimo_vpm_v1_Bed_Variant_t{1, 2}});
  EncodeGroupConfig group;
  ASSERT_TRUE(build_encode_group(group, doc.config, std::nullopt, settings, 1));
  EXPECT_EQ(group.stream_indices, (std::vector<uint64_t>{7}));
  // Bed 1 has no variant 3. The build must fail and not fall back to another variant.
  settings.bed_variants = doc.b.list({vimo_vpm_v1_Bed_Variant_t{1, 3}});
  EXPECT_FALSE(build_encode_group(group, doc.config, std::nullopt, settings, 1));
}

TEST(GroupEntries, ElementIdsAndCarrierGroupEntries) {
  SampleDocument doc;
  Plan plan;
  // The ids are deliberately out of order: the entry must keep 4 before 2, unlike the sorted
  // stream list of an encode group.
  ASSERT_EQ(add_element_id_entry(plan, {4, 2}), VIMO_RC_OK);
  EXPECT_EQ(std::get<algo::zu::ElementIds>(*plan.entries.back().content).ids, (std::vector<uint64_t>{4, 2}));
  EXPECT_EQ(plan.stream_table.at(2), 2u);

  vimo_vpm_v1_Encode_t hp{};
  hp.id = 9;
  hp.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2;
  // The sample's own encode stays first under id 1, giving one encode of the wrong kind and one
  // headphone render to ask for.
  doc.config.encodes = doc.b.list({doc.config.encodes.data[0], hp});
  bool failed = false;
  EXPECT_EQ(add_carrier_group_entry(plan, doc.config, 1, failed), VIMO_RC_ERROR);  // a Zu encode
  ASSERT_EQ(add_carrier_group_entry(plan, doc.config, 9, failed), VIMO_RC_OK);
  // The call returned OK all the same: a programme that cannot be rendered is reported through
  // this flag, and its entry is still appended.
  EXPECT_TRUE(failed);  // the sample programme holds a switch group
  const auto& group = std::get<EncodeGroupConfig>(*plan.entries.back().content);
  // The id list took id 0, so id 1 here also shows that the refused call for encode 1 appended
  // nothing.
  EXPECT_EQ(plan.entries.back().id, 1u);
  EXPECT_EQ(group.flag, 1u);
  EXPECT_EQ(group.pairs, (algo::zu::PairList{{0, 0}, {1, 1}}));
  EXPECT_TRUE(plan.requests.renders.empty());  // nothing to render

  // A programme the render can take: the plan asks the input preparation
  // for the ear signals of its bed, at the plan's own rate, into its
  // streams 0 and 1.
  play(doc, {kBed1});
  Plan renderable;
  // Has to be lowered again, because a raised flag would make the next call skip the build.
  failed = false;
  ASSERT_EQ(add_carrier_group_entry(renderable, doc.config, 9, failed), VIMO_RC_OK);
  ASSERT_FALSE(failed);
  ASSERT_EQ(renderable.requests.renders.size(), 1u);
  const auto& request = renderable.requests.renders[0];
  const auto& built = std::get<EncodeGroupConfig>(*renderable.entries.back().content);
  EXPECT_EQ(request.factor, 1u);
  EXPECT_EQ(request.layout, built.channel_mask);
  EXPECT_EQ(request.beds, built.beds_a);
  EXPECT_EQ(request.targets, (algo::zu::PairList{{0, 0}, {1, 1}}));

  // Source and destination are one object here, and the list must come through intact.
  std::vector<uint64_t> ids{1, 2};
  ::vimo::vpm::v1::copy_id_list(ids, ids);
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2}));
}

// The whole Zu encoder reads every source's written channel under the
// source's own stream index, each index once, in floats at its rate.
TEST(GroupEntries, SourceChannelsAreRequestedUnderTheirOwnIndex) {
  DocumentBuilder b;
  vimo_vpm_v1_Config_t config{};
  std::vector<vimo_vpm_v1_Source_t> sources(4);
  // Index 3 occurs twice and the order is not ascending, so the test covers both the single
  // request per index and the order of first appearance.
  const uint32_t indices[] = {3, 0, 3, 7};
  for (size_t i = 0; i < sources.size(); ++i) {
    sources[i].id = static_cast<uint32_t>(i) + 1;
    sources[i].audio_stream_idx = indices[i];
  }
  config.sources = b.list(sources);
  Plan plan;
  // A leftover pair that must be gone afterwards, since the request replaces the list and does not
  // add to it.
  plan.requests.channel_pairs.push_back({9, 9});
  request_source_input(plan, config);
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  for (const auto& p : plan.requests.channel_pairs) pairs.emplace_back(p.stream, p.channel);
  EXPECT_EQ(pairs, (std::vector<std::pair<uint64_t, uint64_t>>{{3, 3}, {0, 0}, {7, 7}}));
  ASSERT_EQ(plan.entries.size(), 1u);
  const auto& input = std::get<algo::zu::FloatInput>(*plan.entries.back().content);
  EXPECT_EQ(input.streams, (std::vector<uint64_t>{3, 0, 7}));
  EXPECT_EQ(input.rate_divisor, 1u);
}

}  // namespace v3denc_encode_zu_encode_group_test
}  // namespace vimo::v3denc::v1::encode::zu
