/*
 * Tests the edits that change a configuration in place: bed references, gains, variants, stream
 * numbers and index arrays. One set of tests starts from a generated configuration of a fixed
 * small shape. The other starts from an empty configuration with its own pool, so that positions
 * and stream numbers can be followed from the first bed on. Edits report success as a bool or an
 * optional, and the tests check both the changed fields and the refusals, often with the first
 * index past the end.
 */
#include "comp/zu/encoder/planner/composer_edits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "comp/zu/schema/testing/config_generator.h"
#include "core/std/memory_pool.h"

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_composer_edits_test {

// With two beds, channels, objects and programmes, index 1 is the last that exists and index 2 the
// first to be refused. There is one object group, so group 1 is refused already.
schema::testing::ConfigShape shape() {
  schema::testing::ConfigShape s;
  s.beds = 2;
  s.channels_per_bed = 2;
  s.groups = 1;
  s.objects_per_group = 2;
  s.programs = 2;
  s.names = false;
  return s;
}

TEST(ComposerEdits, ABedReferenceIsAddedOnce) {
  schema::testing::GeneratedConfig g(shape(), 4);
  const memory::Manager manager = memory::Manager::heap();
  auto& program = g.config.data.programs.data[1];
  // Starts the programme without references, whatever the generator gave it, so that the counts
  // below come from the edits alone.
  program.beds.count = 0;
  // Raising the valid flag is enough to make the bed interactive; the new reference is expected to
  // take its allow_interactivity from it.
  g.config.data.beds.data[1].gain_interactivity.valid = 1;
  ASSERT_TRUE(add_bed_reference(g.config, manager, 1, 1));
  ASSERT_EQ(program.beds.count, 1u);
  EXPECT_EQ(program.beds.data[0].ref_idx, 1u);
  EXPECT_EQ(program.beds.data[0].allow_interactivity, 1u);
  EXPECT_FALSE(add_bed_reference(g.config, manager, 1, 1));
  EXPECT_EQ(program.beds.count, 1u);
  ASSERT_TRUE(add_bed_reference(g.config, manager, 0, 1));
  EXPECT_EQ(program.beds.data[0].ref_idx, 1u);  // the old reference stays first
  EXPECT_EQ(program.beds.data[1].ref_idx, 0u);
  EXPECT_FALSE(add_bed_reference(g.config, manager, 2, 1));  // no bed 2
  EXPECT_FALSE(add_bed_reference(g.config, manager, 0, 2));  // no programme 2
}

TEST(ComposerEdits, ChannelAndObjectGains) {
  schema::testing::GeneratedConfig g(shape(), 5);
  auto& bed = g.config.data.beds.data[0];
  bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
  // A non-zero fill in each byte makes a part of the gain that the edit leaves alone show up in
  // the byte comparison below.
  std::memset(&bed.config.channels.channels.data[1].gain, 0x5A, sizeof(vimo_IntegralGain_t));
  ASSERT_TRUE(clear_channel_gain(g.config, 0, 1));
  const std::vector<uint8_t> zero(sizeof(vimo_IntegralGain_t), 0);
  EXPECT_EQ(std::memcmp(&bed.config.channels.channels.data[1].gain, zero.data(), zero.size()), 0);
  EXPECT_FALSE(clear_channel_gain(g.config, 0, 2));
  // The same bed and an existing channel are refused once the tag says Ambisonics: the edit goes
  // by the tag, not by what the channel array still holds.
  bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
  EXPECT_FALSE(clear_channel_gain(g.config, 0, 0));

  std::vector<vimo_zu_schema_ExtGain_t> gains(3);
  for (auto& gain : gains) std::memset(&gain, 0x33, sizeof gain);
  auto& object = g.config.data.object_groups.data[0].objects.data[1];
  // The object only points at the vector's storage, so the vector must stay alive and keep its
  // size while the edit runs.
  object.gains = {gains.size(), gains.data()};
  ASSERT_TRUE(reset_object_gains(g.config, 0, 1));
  std::vector<uint32_t> flags;
  for (const auto& gain : gains) {
    flags.push_back(gain.is_interpolated);
    EXPECT_EQ(std::memcmp(&gain.value, zero.data(), zero.size()), 0);
  }
  // The last gain is the one left uninterpolated: three gains give 1, 1, 0.
  EXPECT_EQ(flags, (std::vector<uint32_t>{1, 1, 0}));
  object.gains = {0, nullptr};
  EXPECT_FALSE(reset_object_gains(g.config, 0, 1));
  EXPECT_FALSE(reset_object_gains(g.config, 0, 2));
  EXPECT_FALSE(reset_object_gains(g.config, 1, 0));
}

TEST(ComposerEdits, UpdatesCallTheEditInRange) {
  schema::testing::GeneratedConfig g(shape(), 6);
  const memory::Manager manager = memory::Manager::heap();
  // The counter shows that a refused call does not reach the edit: of the three update_bed calls
  // only the one for bed 1 may raise it.
  int calls = 0;
  auto bed_edit = [&](vimo_zu_schema_Bed_t& bed, const memory::Manager&) {
    ++calls;
    bed.allow_binaural_rendering = 1;
    return true;
  };
  EXPECT_TRUE(update_bed(g.config, manager, 1, bed_edit));
  EXPECT_EQ(g.config.data.beds.data[1].allow_binaural_rendering, 1u);
  EXPECT_FALSE(update_bed(g.config, manager, 2, bed_edit));
  // Bed 0 exists, so this refusal comes from the empty function alone.
  EXPECT_FALSE(update_bed(g.config, manager, 0, {}));
  EXPECT_EQ(calls, 1);
  // The edit's own false is handed back to the caller, while the next call is refused for its
  // index although its edit would return true.
  EXPECT_FALSE(update_program(g.config, manager, 0, [](auto&, const auto&) { return false; }));
  EXPECT_FALSE(update_program(g.config, manager, 5, [](auto&, const auto&) { return true; }));
}

TEST(ComposerEdits, DynamicRangeControlPayload) {
  schema::testing::GeneratedConfig g(shape(), 7);
  const memory::Manager manager = memory::Manager::heap();
  ASSERT_TRUE(add_dynamic_range_control(g.config, manager));
  for (const auto& program : g.config.data.programs) {
    ASSERT_TRUE(program.dynamic_range_control.has_value());
    const auto& payload = program.dynamic_range_control.value.payload;
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.end()),
              (std::vector<uint8_t>{0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF}));
  }
}

TEST(ComposerEdits, StreamIndexWidths) {
  // The width is the number of bits needed for the highest index, which is one less than the
  // count: 8 streams end at index 7 and take 3 bits, 9 streams end at 8 and take 4. One stream or
  // none needs no bits.
  const std::vector<std::pair<uint64_t, uint32_t>> cases{{0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {8, 3}, {9, 4}};
  for (const auto& [streams, width] : cases) EXPECT_EQ(stream_index_width(streams), width) << streams;
}

// An empty configuration with its own memory.
struct EmptyConfig {
  // The pool has to stand before the manager: members are initialized in the order of declaration,
  // and the manager is acquired from the pool.
  memory::manager::pool::Pool pool;
  memory::Manager manager = pool.acquire();
  vimo_zu_schema_Config_t config{};
  StreamCounter counter;

  const vimo_zu_schema_BedConfigChannels_t& bed(uint64_t i) const { return config.data.beds.data[i].config.channels; }
  std::vector<uint32_t> variants(uint64_t i) const {
    const auto& v = bed(i).variants;
    return {v.data, v.data + v.count};
  }
};

TEST(ComposerEdits, ChannelBedsGetNewStreams) {
  EmptyConfig c;
  // Mask 3 has bits 0 and 1 set, so channel ids 0 and 1 take streams 12 and 13. That makes 14
  // streams, whose highest index 13 needs 4 bits.
  c.counter.next = 12;
  std::map<uint32_t, uint64_t> channels;
  ASSERT_EQ(add_channel_bed(c.config, c.manager, c.counter, 3, channels), std::optional<uint64_t>(0));
  EXPECT_EQ(channels, (std::map<uint32_t, uint64_t>{{0, 12}, {1, 13}}));
  EXPECT_EQ(c.config.header.audio_stream_idx_bw, 4u);
  EXPECT_EQ(c.config.header.nr_beds, 1u);
  const auto& bed = c.config.data.beds.data[0];
  EXPECT_EQ(bed.allow_binaural_rendering, 1u);
  EXPECT_EQ(bed.compensate_head_movement, 1u);
  EXPECT_EQ(c.variants(0), (std::vector<uint32_t>{3}));
  ASSERT_EQ(c.bed(0).channels.count, 2u);
  EXPECT_EQ(c.bed(0).channels.data[1].variant_mask, 1u);

  // An explicit width wins over the derived one: 15 streams would need only 4 bits, yet the header
  // must show 6.
  c.counter.explicit_width = 6;
  channels.clear();
  ASSERT_EQ(add_channel_bed(c.config, c.manager, c.counter, 4, channels), std::optional<uint64_t>(1));
  // Mask 4 is bit 2 alone, so channel id 2 gets the next stream of the shared counter, 14.
  EXPECT_EQ(channels, (std::map<uint32_t, uint64_t>{{2, 14}}));
  EXPECT_EQ(c.config.header.audio_stream_idx_bw, 6u);
  EXPECT_EQ(c.variants(0), (std::vector<uint32_t>{3}));  // the first bed survives the growth
}

TEST(ComposerEdits, VariantsAreSetOnce) {
  EmptyConfig c;
  std::map<uint32_t, uint64_t> channels;
  ASSERT_TRUE(add_channel_bed(c.config, c.manager, c.counter, 3, channels).has_value());
  ASSERT_TRUE(set_variant(c.config, c.manager, c.counter, 0, 1, 4 | 1));
  EXPECT_EQ(c.variants(0), (std::vector<uint32_t>{3, 5}));
  ASSERT_EQ(c.bed(0).channels.count, 3u);
  EXPECT_EQ(c.bed(0).channels.data[0].variant_mask, 3u);  // L joins Secondary
  EXPECT_EQ(c.bed(0).channels.data[1].variant_mask, 1u);  // R keeps Primary only
  EXPECT_EQ(c.bed(0).channels.data[2].id, 2);             // C is new, Secondary only
  EXPECT_EQ(c.bed(0).channels.data[2].variant_mask, 2u);
  // The first two channels hold streams 0 and 1. L keeps its stream when it joins a second
  // variant; only the new channel draws one from the counter.
  EXPECT_EQ(c.bed(0).channels.data[2].audio_stream_idx, 2u);
  EXPECT_FALSE(set_variant(c.config, c.manager, c.counter, 0, 1, 8));  // set already
  EXPECT_FALSE(set_variant(c.config, c.manager, c.counter, 0, 4, 8));  // no fifth variant
  EXPECT_FALSE(set_variant(c.config, c.manager, c.counter, 1, 1, 8));  // no bed 1

  EmptyConfig d;
  ASSERT_TRUE(add_channel_bed(d.config, d.manager, d.counter, 3, channels).has_value());
  ASSERT_TRUE(set_variant(d.config, d.manager, d.counter, 0, 2, 3));
  // Setting variant 2 while variant 1 is unset leaves an empty mask in the gap, so that a position
  // in this list keeps matching a bit of variant_mask: 5 is bits 0 and 2.
  EXPECT_EQ(d.variants(0), (std::vector<uint32_t>{3, 0, 3}));
  EXPECT_EQ(d.bed(0).channels.data[0].variant_mask, 5u);
}

TEST(ComposerEdits, RegisteredVariantChannelsAreRecorded) {
  EmptyConfig c;
  std::map<uint32_t, uint64_t> channels;
  ASSERT_TRUE(add_channel_bed(c.config, c.manager, c.counter, 3, channels).has_value());
  std::vector<std::pair<uint64_t, uint32_t>> carriers;
  std::vector<uint64_t> streams;
  StreamGroup group;
  // L joins, C is new; only C is registered.
  ASSERT_TRUE(set_variant_registering(c.config, c.manager, c.counter, 0, 1, 1 | 4, {4, &carriers, &streams, &group}));
  // Stream 2 follows the bed's streams 0 and 1. L joins with the stream it already has and so
  // appears in none of the three lists.
  EXPECT_EQ(carriers, (std::vector<std::pair<uint64_t, uint32_t>>{{2, 2}}));
  EXPECT_EQ(streams, (std::vector<uint64_t>{2}));
  EXPECT_EQ(group.streams, (std::vector<uint64_t>{2}));
}

TEST(ComposerEdits, PrimaryBecomesSecondary) {
  EmptyConfig c;
  std::map<uint32_t, uint64_t> channels;
  ASSERT_TRUE(add_channel_bed(c.config, c.manager, c.counter, 3, channels).has_value());
  ASSERT_TRUE(convert_primary_to_secondary(c.config, c.manager, 0));
  // The channel mask moves from position 0 to position 1 and leaves 0 behind; each channel's
  // variant_mask moves along with it, from 1 to 2.
  EXPECT_EQ(c.variants(0), (std::vector<uint32_t>{0, 3}));
  for (const auto& channel : c.bed(0).channels) EXPECT_EQ(channel.variant_mask, 2u);
  EXPECT_FALSE(convert_primary_to_secondary(c.config, c.manager, 0));  // no longer Primary only
  EXPECT_FALSE(convert_primary_to_secondary(c.config, c.manager, 1));
}

TEST(ComposerEdits, MutedObjectsEndWithAnUninterpolatedGain) {
  vimo_zu_schema_ExtGain_t gains[3]{};
  // One gain starts away from zero, so the loop below can tell a reset from a value that was zero
  // anyway.
  gains[1].value.value_in_cB = -60;
  vimo_zu_schema_Object_t object{};
  EXPECT_FALSE(mute_object(object));
  object.gains = {3, gains};
  ASSERT_TRUE(mute_object(object));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gains[i].value.value_in_cB, 0);
    EXPECT_EQ(gains[i].is_interpolated, i < 2 ? 1u : 0u);
  }
}

TEST(ComposerEdits, IndexArraysTakeTheListCutTo32Bits) {
  memory::manager::pool::Pool pool;
  const memory::Manager manager = pool.acquire();
  vimo::Vector<uint32_t> array{};
  // The second value does not fit in 32 bits; dropping its upper half turns 0x100000005 into 5.
  const std::vector<uint64_t> three{4, 0x100000005ull, 6};
  ASSERT_TRUE(assign_index_array(array, three, manager));
  ASSERT_EQ(array.count, 3u);
  EXPECT_EQ(std::vector<uint32_t>(array.data, array.data + 3), (std::vector<uint32_t>{4, 5, 6}));
  // A shorter list keeps the array.
  const uint32_t* before = array.data;
  const std::vector<uint64_t> one{9};
  ASSERT_TRUE(assign_index_array(array, one, manager));
  EXPECT_EQ(array.count, 1u);
  EXPECT_EQ(array.data, before);
  EXPECT_EQ(array.data[0], 9u);
  ASSERT_TRUE(assign_index_array(array, {}, manager));
  EXPECT_EQ(array.count, 0u);
  // No memory for a longer list: false.
  EXPECT_FALSE(assign_index_array(array, three, memory::Manager{}));
}

}  // namespace comp_zu_encoder_planner_composer_edits_test
}  // namespace vimo::zu::encoder::planner
