/*
 * Checks the asset store against one small configuration with two beds and an object group. Most
 * tests initialise a store with 17 streams, claim some of them where rates or presence matter, add
 * or publish variants and compare the resulting rows, indexes and flags. The link tests build a
 * chain of three bed entries and follow object links along it, including chains that break or
 * loop. Entries are mostly looked up again by row and index after a row has grown, since growth
 * may move them.
 */
#include "comp/zu/decoder/pdu/asset_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/mix/gain_q23.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_pdu_asset_store_test {

// A 5.1 bed (layout variant 0) that also plays as stereo (variant 1) on
// streams 0 to 5, an ambisonic bed of channels 0 to 8 on streams 6 to 14,
// and an object group of two objects on streams 15 and 16.
struct AssetFixture {
  // These vectors own the storage that config points into, so they must not be resized after
  // construction, and a copied fixture would still point at the original's arrays.
  std::vector<vimo_zu_schema_Channel_t> channels;
  std::vector<vimo_zu_schema_AmbisonicsChannel_t> ambisonic;
  std::vector<vimo_zu_schema_Object_t> objects;
  std::vector<vimo_zu_schema_Bed_t> beds;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  vimo_zu_schema_Config_t config{};

  AssetFixture() {
    // Bit 0 stands for the 5.1 variant and bit 1 for stereo, so channels 0 and 1 play in both and
    // the other four in 5.1 alone.
    const uint8_t masks[6] = {0b11, 0b11, 0b01, 0b01, 0b01, 0b01};
    for (int i = 0; i < 6; ++i) {
      vimo_zu_schema_Channel_t c{};
      c.id = static_cast<vimo_channel_Id_t>(i);
      c.audio_stream_idx = static_cast<uint64_t>(i);
      c.variant_mask = masks[i];
      channels.push_back(c);
    }
    // The left channel is 3 dB down in stereo.
    channels[0].downmix.valid = 1;
    channels[0].downmix.value = {};
    // Present, not muted, -30 centibels. The secondary gain stays absent and would count as unity.
    channels[0].downmix.value.primary_gain = {1, {0, -30}};
    for (int i = 0; i < 9; ++i)
      ambisonic.push_back({static_cast<vimo_ambisonics_channel_Id_t>(i), static_cast<uint64_t>(6 + i)});
    for (int i = 0; i < 2; ++i) {
      vimo_zu_schema_Object_t o{};
      o.audio_stream_idx = static_cast<uint64_t>(15 + i);
      objects.push_back(o);
    }
    // The beds are filled in after the channel vectors are complete, because a later push_back
    // could move the arrays whose addresses are stored here.
    beds.resize(2);
    beds[0] = {};
    beds[0].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    beds[0].config.channels = {};
    beds[0].config.channels.variants.count = 2;
    beds[0].config.channels.variants.data[0] = 0x3F;
    // Bits 0 and 1, the same two channels whose variant masks include stereo.
    beds[0].config.channels.variants.data[1] = 0x3;
    beds[0].config.channels.channels = {channels.size(), channels.data()};
    beds[1] = {};
    beds[1].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    beds[1].config.ambisonics = {};
    // Nine set bits, one for each of channels 0 to 8.
    beds[1].config.ambisonics.variants[0] = 0x1FF;
    beds[1].config.ambisonics.channels = {ambisonic.size(), ambisonic.data()};
    groups.resize(1);
    groups[0] = {};
    groups[0].objects = {objects.size(), objects.data()};
    config.header.sample_rate = 48000;
    config.data.beds = {beds.size(), beds.data()};
    config.data.object_groups = {groups.size(), groups.data()};
  }
  // Shorthand for the channel bed; the ambisonic one is read through beds[1].
  const vimo_zu_schema_BedConfigChannels_t& bed() const { return beds[0].config.channels; }
};

TEST(AssetStoreVariants, FinalizeAddsEveryLayoutOrderAndGroup) {
  AssetFixture f;
  AssetStore store;
  // Six channel streams, nine ambisonic ones and two objects make 17.
  ASSERT_TRUE(store.initialize(f.config, 17));
  for (uint64_t i = 0; i < 17; ++i) {
    if (i == 2) continue;  // the centre channel stays unclaimed
    // The object streams run at half rate, so the object variant has to come out at divisor 2
    // while the beds stay at 1.
    StreamEntry* e = store.claim_stream(i, i >= 15 ? 2 : 1);
    ASSERT_NE(e, nullptr);
    // Claiming alone leaves a variant unusable; the flag is the second condition.
    e->flag = 1;
  }
  ASSERT_EQ(store.finalize(f.config), 1u);
  // The entries follow the layout variants in order, so index 0 is surround and index 1 stereo.
  ASSERT_EQ(store.bed_rows()[0].variants.size(), 2u);
  const Variant& surround = store.bed_rows()[0].variants[0];
  const Variant& stereo = store.bed_rows()[0].variants[1];
  // The entry exists all the same: its divisor comes from the claimed streams, and only its
  // present flag is taken away.
  EXPECT_EQ(surround.present, 0u) << "lists the unclaimed centre";
  EXPECT_EQ(stereo.present, 1u);
  EXPECT_EQ(stereo.usable, 1u);
  EXPECT_EQ(stereo.streams, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(stereo.channel_mask, 0x3u);
  // Channels 0 to 8: first, second and third order, not fourth.
  std::vector<uint32_t> masks;
  for (const Variant& v : store.bed_rows()[1].variants) masks.push_back(v.channel_mask);
  // 0x5 holds channels 0 and 2, 0xF channels 0 to 3 and 0x1FF all nine.
  EXPECT_EQ(masks, (std::vector<uint32_t>{0x5, 0xF, 0x1FF}));
  ASSERT_EQ(store.object_rows()[0].variants.size(), 1u);
  // Both object streams were claimed at divisor 2, and 48000 / 2 is 24000.
  EXPECT_EQ(store.object_rows()[0].variants[0].rate_divisor, 2u);
  EXPECT_FLOAT_EQ(store.object_rows()[0].variants[0].rate, 24000.0f);
}

TEST(AssetStoreVariants, AdditionsFindOrAdd) {
  AssetFixture f;
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 17));
  // 48000 leaves a remainder of 1 when divided by 7.
  EXPECT_EQ(store.add_channel_bed_variant(0, f.bed(), 7, 0, std::nullopt, true), nullptr) << "7 does not divide";
  EXPECT_EQ(store.add_channel_bed_variant(2, f.bed(), 1, 0, std::nullopt, true), nullptr) << "no such row";
  // No stream is claimed yet, so all rates are 0 and no member is too fast for the variant.
  Variant* a = store.add_channel_bed_variant(0, f.bed(), 1, 1, std::nullopt, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->usable, 0u) << "streams not claimed";
  // Even with reuse off the entry is taken again, because its reference count is still 0.
  EXPECT_EQ(store.add_channel_bed_variant(0, f.bed(), 1, 1, std::nullopt, false), a) << "reused";
  ASSERT_NE(store.add_channel_bed_variant(0, f.bed(), 1, 1, 0x1u, true), nullptr);
  EXPECT_EQ(store.bed_rows()[0].variants.size(), 2u) << "another mask, another variant";
  // A stream claimed slower than the variant's rate cannot join it.
  ASSERT_NE(store.claim_stream(15, 1), nullptr);
  // Stream 15 now runs at 48000, above the 24000 that divisor 2 allows, so the group is refused.
  EXPECT_EQ(store.add_object_variant(0, f.groups[0], 2, true), nullptr);
  // Only bit 1 is set, which selects stream 1 and with it channel 1, hence the mask 0x2 below.
  const uint64_t bits[1] = {0b10};
  Variant* partial = store.publish_bed_subset(0, f.bed(), 1, 0, bits);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->streams, (std::vector<uint64_t>{1}));
  EXPECT_EQ(partial->channel_mask, 0x2u);
  // Indexes 0 and 1 are the stereo entry and its one-channel version, so the subset comes third.
  EXPECT_EQ(store.bed_variant_at(0, 2), partial);
  EXPECT_EQ(store.bed_variant_at(0, 3), nullptr);
  EXPECT_EQ(store.publish_bed_subset(0, f.bed(), 1, 0, bits), partial) << "found again";
  // A layer of a scalable set is never the layer below it, even when both
  // carry the same channels.
  partial->layered = 1;
  Variant* next = store.publish_bed_subset(0, f.bed(), 1, 0, bits);
  ASSERT_NE(next, nullptr);
  // The older entry is looked up by index, because the append may have moved it away from the
  // address in partial.
  EXPECT_NE(next, store.bed_variant_at(0, 2));
  EXPECT_EQ(next->streams, (std::vector<uint64_t>{1}));
  // The configuration has one object group, so object row 1 does not exist.
  EXPECT_EQ(store.object_variant_at(1, 0), nullptr);
}

// An element publishes an object group's variant at its divisor and refers
// to it by row and index.
TEST(AssetStoreVariants, PublishedObjectsAreReferencedByRowAndIndex) {
  AssetFixture f;
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 17));
  EXPECT_FALSE(store.publish_object(1, f.groups[0], 1).has_value()) << "no such row";
  // A divisor of 0 is refused before the row grows, which is why the first published entry below
  // still has index 0.
  EXPECT_FALSE(store.publish_object(0, f.groups[0], 0).has_value()) << "no divisor";
  const std::optional<VariantRef> a = store.publish_object(0, f.groups[0], 2);
  ASSERT_TRUE(a.has_value());
  // Kind 1 marks an object entry; row 0 and index 0 name the first variant of the only group.
  EXPECT_EQ(*a, (VariantRef{1, 0, 0, 0}));
  ASSERT_NE(store.object_variant_at(0, 0), nullptr);
  EXPECT_EQ(store.object_variant_at(0, 0)->streams, (std::vector<uint64_t>{15, 16}));
  // Again at that divisor: the same variant; at another, a new one.
  EXPECT_EQ(store.publish_object(0, f.groups[0], 2), a);
  // The divisor tells object entries apart, so this one is appended at index 1.
  EXPECT_EQ(store.publish_object(0, f.groups[0], 1), (VariantRef{1, 0, 0, 1}));
}

// An ambisonics order group is published the same way, one entry per mask
// and divisor.
TEST(AssetStoreVariants, PublishedAmbisonicsGroupsAreReferencedByRowAndIndex) {
  AssetFixture f;
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 17));
  const vimo_zu_schema_BedConfigAmbisonics_t& bed = f.beds[1].config.ambisonics;
  EXPECT_FALSE(store.publish_channel(2, bed, 1, 0xFu).has_value()) << "no such row";
  EXPECT_FALSE(store.publish_channel(1, bed, 0, 0xFu).has_value()) << "no divisor";
  // Initialising creates the rows empty, so this is 0; the checks below count from it rather than
  // assume it.
  const uint64_t before = store.bed_rows()[1].variants.size();
  const std::optional<VariantRef> first = store.publish_channel(1, bed, 2, 0x5u);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (VariantRef{0, 0, 1, before}));
  const Variant* v = store.entry(*first);
  ASSERT_NE(v, nullptr);
  // Mask 0x5 picks channels 0 and 2, which the fixture carries on streams 6 + 0 and 6 + 2.
  EXPECT_EQ(v->streams, (std::vector<uint64_t>{6, 8}));
  EXPECT_EQ(v->channel_mask, 0x5u);
  EXPECT_EQ(store.publish_channel(1, bed, 2, 0x5u), first) << "the same group again";
  const std::optional<VariantRef> full = store.publish_channel(1, bed, 2, std::nullopt);
  ASSERT_TRUE(full.has_value());
  // The full mask 0x1FF differs from 0x5, so a second entry follows the first at the same divisor.
  EXPECT_EQ(full->variant, before + 1);
  EXPECT_EQ(store.entry(*full)->channel_mask, 0x1FFu) << "no mask: the bed's whole order";
}

TEST(AssetStoreVariants, CopiesAreDeepAndChecked) {
  AssetFixture f;
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 17));
  // The source table lives outside the store, so the copies can be compared after it changes.
  std::vector<Variant> table(2);
  table[1].present = 1;
  table[1].streams = {3, 4};
  table[1].object_groups = {0};
  table[1].link = VariantRef{0, 0, 0, 1};
  table[1].dependencies = {VariantRef{1, 0, 0, 0}};
  EXPECT_EQ((OptionalTable{nullptr, 0}).get_152(), nullptr);
  // Index 2 is one past the last of the two records.
  EXPECT_EQ((OptionalTable{&table, 2}).get_112(), nullptr);
  EXPECT_EQ((OptionalTable{&table, 1}).get_152(), &table[1]);

  EXPECT_EQ(store.add_bed_variant_copy({false, 0, {&table, 1}}), nullptr) << "not present";
  EXPECT_EQ(store.add_bed_variant_copy({true, 0, {nullptr, 1}}), nullptr) << "no table";
  EXPECT_EQ(store.add_bed_variant_copy({true, 2, {&table, 1}}), nullptr) << "no such row";
  EXPECT_EQ(store.add_object_variant_copy({true, 1, {&table, 1}}), nullptr) << "no such row";
  Variant* bed = store.add_bed_variant_copy({true, 1, {&table, 1}});
  ASSERT_NE(bed, nullptr);
  // Emptying the source after the copy shows that the vectors were duplicated and not shared.
  table[1].streams.clear();
  table[1].dependencies.clear();
  EXPECT_EQ(bed->streams, (std::vector<uint64_t>{3, 4})) << "independent of the source";
  EXPECT_EQ(bed->dependencies.size(), 1u);
  EXPECT_EQ(bed->link, (VariantRef{0, 0, 0, 1}));
  // Record 0 is a plain default with its own present flag at 0. That does not matter: the flag in
  // the copy request is what counts.
  Variant* group = store.add_object_variant_copy({true, 0, {&table, 0}});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(store.object_variant_at(0, 0), group);
  // A copy of a record of the very row it grows.
  std::vector<Variant>& row = store.bed_rows()[1].variants;
  // The source is entry 0 of the row being extended, so growth may free the record while it is
  // being copied. The store has to take its copy before appending.
  Variant* again = store.add_bed_variant_copy({true, 1, {&row, 0}});
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(store.bed_rows()[1].variants.size(), 2u);
  EXPECT_EQ(again->object_groups, (std::vector<uint64_t>{0}));
}

// A bed entry's asset record is a new entry of its row, a copy that later
// changes leave the entry itself alone.
TEST(AssetStoreVariants, ABedEntrysAssetRecordIsAnIndependentCopyInItsRow) {
  AssetFixture f;
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 17));
  ASSERT_NE(store.claim_stream(0, 1), nullptr);
  ASSERT_NE(store.claim_stream(1, 1), nullptr);
  Variant* e = store.add_channel_bed_variant(0, f.bed(), 1, 1, std::nullopt, true);
  ASSERT_NE(e, nullptr);
  // Both fields are set before the copy is made, so the record must start with them.
  e->vcc_mark = 1;
  e->object_groups = {0};
  // Kept by value, because making the record grows the row and may leave e pointing at freed
  // memory.
  const std::vector<uint64_t> streams = e->streams;
  const std::optional<VariantRef> a = store.bed_asset_range({0, 0, 0, 0});
  ASSERT_TRUE(a.has_value());
  // The row held one entry, so the copy lands at index 1.
  EXPECT_EQ(*a, (VariantRef{0, 0, 0, 1}));
  Variant* record = store.entry(*a);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->streams, streams);
  EXPECT_EQ(record->vcc_mark, 1u);
  record->object_groups.clear();
  record->vcc_mark = 2;
  EXPECT_EQ(store.bed_variant_at(0, 0)->object_groups, (std::vector<uint64_t>{0})) << "the entry keeps its own";
  EXPECT_EQ(store.bed_variant_at(0, 0)->vcc_mark, 1u);
  // In turn: a variant index past the end, a row that does not exist, and an object reference
  // where a bed is required.
  const VariantRef none[] = {{0, 0, 0, 5}, {0, 0, 3, 0}, {1, 0, 0, 0}};
  for (const VariantRef& r : none) EXPECT_FALSE(store.bed_asset_range(r).has_value()) << r.kind << r.row << r.variant;
  EXPECT_EQ(store.bed_rows()[0].variants.size(), 2u) << "a refused reference adds nothing";
}

TEST(AssetStoreVariants, RelativeGainsBetweenLayoutVariants) {
  AssetFixture f;
  // The 0x3F layout is kind 2 and the 0x3 layout kind 1, so stereo lies one step below and takes
  // the primary gain.
  EXPECT_EQ(layout_kind(f.bed(), 0), 2u);
  EXPECT_EQ(layout_kind(f.bed(), 1), 1u);
  EXPECT_FALSE(layout_kind(f.bed(), 2).has_value());
  // Channel 1 has no downmix record, so it is at unity in both variants and the ratio is 1.0 in
  // Q23.
  EXPECT_EQ(apply_element_gain(f.bed(), 1, 0, 1), 0x800000) << "no downmix gain";
  EXPECT_EQ(apply_element_gain(f.bed(), 0, 0, 1), gain_to_linear_q23({0, -30}));
  // The reverse direction: 0 minus -30 gives +30 centibels.
  EXPECT_EQ(apply_element_gain(f.bed(), 0, 1, 0), gain_to_linear_q23({0, 30}));
  EXPECT_FALSE(apply_element_gain(f.bed(), 2, 0, 1).has_value()) << "centre is not in stereo";
  // The configuration points at this vector's storage, so the change is seen without rebuilding
  // it. The gain is now a mute.
  f.channels[0].downmix.value.primary_gain = {1, {1, 0}};
  EXPECT_EQ(apply_element_gain(f.bed(), 0, 0, 1), 0) << "muted in stereo";
  // Stereo is silent here while surround is audible, and no finite gain leads from one to the
  // other.
  EXPECT_FALSE(apply_element_gain(f.bed(), 0, 1, 0).has_value());
  EXPECT_EQ(apply_element_gain(f.bed(), 0, 1, 1), 0x800000) << "both muted";
}

}  // namespace comp_zu_decoder_pdu_asset_store_test
}  // namespace vimo::zu::decoder

namespace vimo::zu::decoder {
namespace comp_zu_decoder_pdu_asset_store_test {

TEST(AssetStoreVariants, BedSubsetsAreTakenAgainOnlyWhileFree) {
  AssetFixture f;
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 17));
  // Streams 0 to 2, which carry channels 0 to 2 and give the mask 0x7.
  const uint64_t front[1] = {0b111};
  Variant* a = store.publish_bed_subset(0, f.bed(), 1, 0, front);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->channel_mask, 0x7u);
  EXPECT_EQ(store.publish_bed_subset(0, f.bed(), 1, 0, front), a) << "the same channels at the same rate";
  EXPECT_NE(store.publish_bed_subset(0, f.bed(), 2, 0, front), a) << "another rate";
  // A linked or derived entry belongs to a chain: the same channels again
  // are a new entry.
  store.bed_variant_at(0, 0)->links = {VariantRef{0, 6, 0, 1}};
  // Entry 0 now has links and entry 1 has another divisor, so neither matches and the new entry
  // gets index 2.
  Variant* b = store.publish_bed_subset(0, f.bed(), 1, 0, front);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(store.bed_rows()[0].variants.size(), 3u);
  // Setting the link alone, with no links of its own, is also enough to take an entry out of
  // reuse.
  b->link = VariantRef{0, 6, 0, 0};
  const Variant* c = store.publish_bed_subset(0, f.bed(), 1, 0, front);
  // All three earlier entries are ruled out, so the result is appended at index 3.
  EXPECT_EQ(c, store.bed_variant_at(0, 3));
}

// Entries 0 -> 1 -> 2 of bed row 0, entry 1 also linking object entry 0.
struct LinkChain {
  AssetFixture f;
  AssetStore store;

  // EXPECT is used because the fatal ASSERT macros return from the function, which a constructor
  // does not allow.
  LinkChain() {
    EXPECT_TRUE(store.initialize(f.config, 17));
    const uint64_t all[1] = {0x3F};
    // The divisors are 1, 2 and 4. They differ so that the same six streams give three separate
    // entries instead of one found again.
    for (uint32_t d : {1u, 2u, 3u}) EXPECT_NE(store.publish_bed_subset(0, f.bed(), d == 3 ? 4 : d, 0, all), nullptr);
    EXPECT_NE(store.add_object_variant(0, f.groups[0], 1, true), nullptr);
    // The links are set by index once all entries exist, since publishing may have moved the
    // earlier ones.
    store.bed_variant_at(0, 0)->links = {{0, 6, 0, 1}};
    store.bed_variant_at(0, 1)->links = {{0, 6, 0, 2}, {1, 6, 0, 0}};
  }
};

TEST(AssetStoreLinks, ObjectLinksMoveOnToTheDerivedBedEntry) {
  LinkChain c;
  ASSERT_TRUE(c.store.forward_links({0, 6, 0, 0}));
  EXPECT_EQ(c.store.bed_variant_at(0, 0)->links, (std::vector<VariantRef>{{0, 6, 0, 1}}));
  EXPECT_EQ(c.store.bed_variant_at(0, 1)->links, (std::vector<VariantRef>{{0, 6, 0, 2}}));
  // Entry 0 had only its bed link, so nothing was handed to entry 1.
  EXPECT_TRUE(c.store.bed_variant_at(0, 1)->dependencies.empty());
  // Entry 1's object link has become a dependency of entry 2, with all its fields unchanged.
  EXPECT_EQ(c.store.bed_variant_at(0, 2)->dependencies, (std::vector<VariantRef>{{1, 6, 0, 0}}));
  // Done twice, nothing changes.
  ASSERT_TRUE(c.store.forward_links({0, 6, 0, 0}));
  // On the second run entry 1 has no object link left, and an empty move must not overwrite what
  // entry 2 received.
  EXPECT_EQ(c.store.bed_variant_at(0, 2)->dependencies, (std::vector<VariantRef>{{1, 6, 0, 0}}));
}

TEST(AssetStoreLinks, EntriesWithoutOneBedLinkKeepTheirLinks) {
  struct Case {
    const char* name;
    std::vector<VariantRef> links;
    bool ok;
  };
  // Success with nothing moved is expected when there is no single bed link; a bed link that names
  // no entry is a failure.
  const Case cases[] = {
      {"no links", {}, true},
      {"objects only", {{1, 6, 0, 0}}, true},
      {"two bed links", {{0, 6, 0, 1}, {0, 6, 0, 2}, {1, 6, 0, 0}}, true},
      {"a missing entry", {{0, 6, 0, 9}, {1, 6, 0, 0}}, false},
      {"a missing row", {{0, 6, 5, 0}}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new chain for each case, because the call changes the entries it visits.
    LinkChain c;
    c.store.bed_variant_at(0, 0)->links = k.links;
    EXPECT_EQ(c.store.forward_links({0, 6, 0, 0}), k.ok);
    if (k.ok) {
      EXPECT_EQ(c.store.bed_variant_at(0, 0)->links, k.links);
    }
  }
  LinkChain c;
  EXPECT_FALSE(c.store.forward_links({2, 6, 0, 0})) << "no such kind";
  EXPECT_FALSE(c.store.forward_links({0, 6, 0, 7})) << "no such entry";
  // A crafted loop of bed links ends.
  c.store.bed_variant_at(0, 2)->links = {{0, 6, 0, 0}};
  // The walk goes 0, 1, 2 and back to 0. With three bed entries it stops after four turns and
  // reports failure.
  EXPECT_FALSE(c.store.forward_links({0, 6, 0, 0}));
}

}  // namespace comp_zu_decoder_pdu_asset_store_test
}  // namespace vimo::zu::decoder
