/*
 * Tests a growable set of stream indices and the functions that gather the audio streams one
 * element draws from a configuration. StreamsFixture builds a small configuration by hand, the
 * *_element helpers describe what to ask of it, and collect turns the answer into a sorted vector.
 * Results are checked by exact stream numbers, so the numbers in the fixture and in the
 * expectations must change together. Allocation is checked with a counting manager, whose request
 * count is compared before and after a step.
 */
#include "comp/zu/schema/element_streams.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "comp/vpm/testing/counting_manager.h"

namespace vimo::zu {
namespace comp_zu_schema_element_streams_test {

using vpm::v1::testing::CountingManager;

// Probes each index below `below` in ascending order, so the result is sorted and free of
// duplicates. A member at or above the bound goes unseen, so callers pass a bound above any index
// they expect.
std::vector<uint64_t> members(const BitSet& set, uint64_t below) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < below; ++i)
    if (set.contains(i)) out.push_back(i);
  return out;
}

TEST(BitSet, GrowsToTheWordOfTheHighestMemberAndKeepsTheOldOnes) {
  // Declared outside the inner block so that it outlives the set and can be asked about
  // outstanding blocks once the set is gone.
  CountingManager counting;
  {
    BitSet set(memory::Manager::borrow(counting.get()));
    const size_t base = counting.requests().size();  // the borrowed handle's own block
    ASSERT_TRUE(set.set(0, true));
    ASSERT_TRUE(set.set(63, true));
    // Two words cover 0 to 63, which makes a word 32 bits wide. They are there without a request
    // to the manager.
    EXPECT_EQ(set.word_count(), 2u);
    EXPECT_EQ(counting.requests().size(), base);

    ASSERT_TRUE(set.set(64, true));
    // Index 64 lies in word 64 / 32 = 2, so three words are needed: one request of 3 * 4 = 12
    // bytes.
    EXPECT_EQ(set.word_count(), 3u);
    ASSERT_EQ(counting.requests().size(), base + 1);
    EXPECT_EQ(counting.requests().back().size, 12u);
    EXPECT_EQ(set.count(), 3u);
    EXPECT_EQ(members(set, 200), (std::vector<uint64_t>{0, 63, 64}));

    ASSERT_TRUE(set.set(100, true));
    // 100 / 32 = 3, so the set grows to four words and must carry over the members stored before.
    EXPECT_EQ(set.word_count(), 4u);
    EXPECT_EQ(members(set, 200), (std::vector<uint64_t>{0, 63, 64, 100}));

    // Twice counts once; clearing an absent member changes nothing.
    ASSERT_TRUE(set.set(100, true));
    ASSERT_TRUE(set.set(7, false));
    EXPECT_EQ(set.count(), 4u);
    ASSERT_TRUE(set.set(63, false));
    EXPECT_EQ(set.count(), 3u);
  }
  EXPECT_EQ(counting.outstanding(), 0u);
}

TEST(BitSet, RefusedGrowthLeavesTheSet) {
  // With a default-constructed manager the set still holds 0 to 63, but growth past the first two
  // words fails.
  BitSet set{memory::Manager()};
  ASSERT_TRUE(set.set(5, true));
  EXPECT_FALSE(set.set(64, true));
  // The largest index would need (2^64 - 1) / 32 + 1 = 2^59 words; it has to be refused as plainly
  // as 64 is.
  EXPECT_FALSE(set.set(~uint64_t{0}, true));
  EXPECT_EQ(set.count(), 1u);
  EXPECT_EQ(set.word_count(), 2u);
}

// A configuration of two beds and two object groups. `config` points into the arrays of the same
// object, so a copy would still refer to the original's arrays; the tests keep it as a local and
// edit the arrays in place.
struct StreamsFixture {
  std::array<vimo_zu_schema_Channel_t, 5> channels{};
  std::array<vimo_zu_schema_AmbisonicsChannel_t, 9> ambi{};
  std::array<vimo_zu_schema_Object_t, 3> objects{};
  std::array<vimo_zu_schema_ObjectGroup_t, 2> groups{};
  std::array<vimo_zu_schema_Bed_t, 2> beds{};
  vimo_zu_schema_Config_t config{};

  StreamsFixture() {
    // Variant 0: L, R, C, LFE; a second R of variant 1 only; stream 2 shared.
    const std::array<std::pair<int, uint8_t>, 5> spec{{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {1, 2}}};
    const uint64_t stream[] = {0, 1, 2, 2, 4};
    for (size_t i = 0; i < channels.size(); ++i) {
      channels[i].id = static_cast<vimo_channel_Id_t>(spec[i].first);
      channels[i].variant_mask = spec[i].second;
      channels[i].audio_stream_idx = stream[i];
    }
    beds[0].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    beds[0].config.channels.variants.count = 2;
    // One mask per variant with a bit per channel id: 0xF is ids 0 to 3, and 0x2 is id 1 alone.
    // They must agree with the variant_mask values in `spec`.
    beds[0].config.channels.variants.data[0] = 0xF;
    beds[0].config.channels.variants.data[1] = 0x2;
    beds[0].config.channels.channels = {channels.size(), channels.data()};
    for (size_t i = 0; i < ambi.size(); ++i) {
      ambi[i].id = static_cast<vimo_ambisonics_channel_Id_t>(i);
      ambi[i].audio_stream_idx = 10 + i;
    }
    beds[1].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    beds[1].config.ambisonics.variants[0] = 0xF;
    // Four of the nine components are exposed, matching the mask 0xF. Streams 14 to 18 are
    // therefore outside the bed.
    beds[1].config.ambisonics.channels = {4, ambi.data()};
    for (size_t i = 0; i < objects.size(); ++i) objects[i].audio_stream_idx = 20 + i;
    groups[0].objects = {objects.size(), objects.data()};
    // An empty list with a null pointer is valid, unlike a null pointer with a non-zero count.
    groups[1].objects = {0, nullptr};
    config.header.nr_beds = 2;
    config.header.nr_object_groups = 2;
    config.header.audio_stream_idx_bw = 5;
    config.data.beds = {beds.size(), beds.data()};
    config.data.object_groups = {groups.size(), groups.data()};
  }
};

vimo_zu_schema_pdu_sasc_ElementDescription_t group_element(uint32_t idx) {
  vimo_zu_schema_pdu_sasc_ElementDescription_t e{};
  e.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  e.object_group.schema_idx = idx;
  return e;
}
// The element borrows the storage of `links`, so that vector has to outlive it. The cast is needed
// because the struct's list holds a non-const pointer; the tests only read through it.
vimo_zu_schema_pdu_sasc_ElementDescription_t bed_element(uint32_t variant,
                                                         const std::vector<uint32_t>* links = nullptr) {
  vimo_zu_schema_pdu_sasc_ElementDescription_t e{};
  e.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  e.channel_bed.variant = variant;
  if (links != nullptr) e.channel_bed.linked_object_group_idxs = {links->size(), const_cast<uint32_t*>(links->data())};
  return e;
}
vimo_zu_schema_pdu_sasc_ElementDescription_t ambisonics_element() {
  vimo_zu_schema_pdu_sasc_ElementDescription_t e{};
  e.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed;
  e.ambisonics_bed.schema_idx = 1;
  return e;
}

// Tells a refusal, nullopt, from a success without streams, an empty vector. The bound of 64 is
// enough because the fixture's highest stream is 22.
std::optional<std::vector<uint64_t>> collect(const StreamsFixture& f,
                                             const vimo_zu_schema_pdu_sasc_ElementDescription_t& e,
                                             std::optional<uint32_t> level) {
  BitSet set(memory::Manager::heap());
  if (!collect_element_streams(e, schema::Composer(&f.config), level, set)) return std::nullopt;
  return members(set, 64);
}

TEST(ElementStreams, ChannelBedLevelsObjectGroupsAndAmbisonicMasks) {
  StreamsFixture f;
  using V = std::vector<uint64_t>;
  // Stereo base at level 0: the first L and R of the variant only.
  EXPECT_EQ(collect(f, bed_element(0), 0u), (V{0, 1}));
  // All levels: the shared stream counts once; variant 1's R is not there.
  EXPECT_EQ(collect(f, bed_element(0), std::nullopt), (V{0, 1, 2}));
  // Variant 0 has four channels, but two of them use stream 2, so three distinct streams are
  // counted.
  EXPECT_EQ(element_stream_count(bed_element(0), schema::Composer(&f.config), std::nullopt, memory::Manager::heap()),
            3u);
  EXPECT_EQ(collect(f, bed_element(1), std::nullopt), (V{4}));
  const std::vector<uint32_t> links{0};
  // Linked object groups join at level 3; at level 2 the same links add nothing.
  EXPECT_EQ(collect(f, bed_element(0, &links), 3u), (V{0, 1, 2, 20, 21, 22}));
  EXPECT_EQ(collect(f, bed_element(0, &links), 2u), (V{0, 1, 2}));

  EXPECT_EQ(collect(f, group_element(0), std::nullopt), (V{20, 21, 22}));
  EXPECT_EQ(collect(f, group_element(1), std::nullopt), V{});

  EXPECT_EQ(collect(f, ambisonics_element(), std::nullopt), (V{10, 11, 12, 13}));
  // For an ambisonics bed the level is a mask of components: 0x5 has bits 0 and 2, hence streams
  // 10 and 12.
  EXPECT_EQ(collect(f, ambisonics_element(), 0x5u), (V{10, 12}));

  const std::vector<uint32_t> missing_link{7};
  // In order: a level on an object group, a group index past the two present, a level above 3, a
  // variant past the two present, a mask naming component 4 of a four-component bed, and a link to
  // a group that does not exist.
  const struct {
    vimo_zu_schema_pdu_sasc_ElementDescription_t element;
    std::optional<uint32_t> level;
  } refused[] = {
      {group_element(0), 0u},         {group_element(5), std::nullopt}, {bed_element(0), 4u},
      {bed_element(2), std::nullopt}, {ambisonics_element(), 0x1Fu},    {bed_element(0, &missing_link), 3u},
  };
  for (const auto& c : refused) EXPECT_FALSE(collect(f, c.element, c.level).has_value());
  auto bad_tag = group_element(0);
  bad_tag.tag = 3;
  EXPECT_FALSE(collect(f, bad_tag, std::nullopt).has_value());
}

// The walk hands out layers too, and refuses what the set alone would not
// show: a channel id outside the mask in the variant, an unreadable group list.
TEST(ElementStreams, WalkGivesLayersAndRefusesIdsOutsideTheMask) {
  StreamsFixture f;
  const std::vector<uint32_t> links{0};
  std::vector<std::pair<uint64_t, uint32_t>> seen;
  const auto record = [&](uint64_t s, uint32_t l) {
    seen.emplace_back(s, l);
    return true;
  };
  ASSERT_TRUE(for_each_element_stream(StreamElement::of(bed_element(0, &links)), f.config, std::nullopt, record));
  // The walk reports per channel, not per stream, so stream 2 appears twice; merging duplicates is
  // the set's work. Linked objects come last, in layer 3.
  EXPECT_EQ(seen,
            (std::vector<std::pair<uint64_t, uint32_t>>{{0, 0}, {1, 0}, {2, 1}, {2, 1}, {20, 3}, {21, 3}, {22, 3}}));
  seen.clear();
  ASSERT_TRUE(for_each_element_stream(StreamElement::of(ambisonics_element()), f.config, std::nullopt, record));
  // The order follows the layers, not the indices: components 0 and 2 in layer 0, then 1 and 3 in
  // layer 1.
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint32_t>>{{10, 0}, {12, 0}, {11, 1}, {13, 1}}));

  f.channels[4].id = static_cast<vimo_channel_Id_t>(40);  // variant 1 only
  EXPECT_TRUE(for_each_element_stream(StreamElement::of(bed_element(0)), f.config, std::nullopt, record));
  EXPECT_FALSE(for_each_element_stream(StreamElement::of(bed_element(1)), f.config, std::nullopt, record));
  auto broken = bed_element(0);
  // A count of one with no data. It is refused at level 3, where the links are read, and goes
  // unnoticed at level 2.
  broken.channel_bed.linked_object_group_idxs = {1, nullptr};
  EXPECT_FALSE(for_each_element_stream(StreamElement::of(broken), f.config, 3u, record));
  EXPECT_TRUE(for_each_element_stream(StreamElement::of(broken), f.config, 2u, record));
}

TEST(ElementStreams, AStreamBeyondTheIndexWidthIsRefusedBeforeAnyAllocation) {
  StreamsFixture f;
  f.objects[1].audio_stream_idx = uint64_t{1} << 40;
  CountingManager counting;
  {
    BitSet set(memory::Manager::borrow(counting.get()));
    const size_t base = counting.requests().size();
    EXPECT_FALSE(collect_element_streams(group_element(0), schema::Composer(&f.config), std::nullopt, set));
    // An unchanged request count shows that the index is checked before the set grows; stream 2^40
    // would otherwise ask for 2^35 + 1 words.
    EXPECT_EQ(counting.requests().size(), base);
  }
}

TEST(ElementStreams, HighestVariantOfAStream) {
  vimo_zu_schema_Channel_t channels[2]{};
  channels[0].id = static_cast<vimo_channel_Id_t>(0);
  channels[0].audio_stream_idx = 7;
  // 5 is binary 101, variants 0 and 2, so the highest is 2; the 8 below is variant 3 alone.
  channels[0].variant_mask = 5;
  channels[1].id = static_cast<vimo_channel_Id_t>(2);
  channels[1].audio_stream_idx = 8;
  channels[1].variant_mask = 8;
  vimo_zu_schema_BedConfigChannels_t bed{};
  bed.channels = {2, channels};
  EXPECT_EQ(variant_mask_for(bed, 7), std::optional<uint32_t>(2));
  EXPECT_EQ(variant_mask_for(bed, 8), std::optional<uint32_t>(3));
  EXPECT_EQ(variant_mask_for(bed, 9), std::nullopt);
  // The third argument is a mask of channel ids to skip; bit 0 removes the one channel that uses
  // stream 7.
  EXPECT_EQ(variant_mask_for(bed, 7, 1u), std::nullopt);  // L ignored
}

}  // namespace comp_zu_schema_element_streams_test
}  // namespace vimo::zu
