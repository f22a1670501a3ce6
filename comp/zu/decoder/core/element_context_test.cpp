/*
 * Exercises the element context on a small real store and pool, and the in-place test of Update on
 * a table of cases. The context tests share one pattern: add variants, set their state to 1 to
 * pick them, call reset, then run, and look at both the stage lists and what is left in the pool.
 * Failing runs are provoked by changing the configuration or the pool after a variant was picked.
 * The update test starts from a target that is accepted and spoils one property at a time.
 */
#include "comp/zu/decoder/core/element_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vimo::zu::decoder {
namespace comp_zu_decoder_core_element_context_test {

// A first-order ambisonics bed on streams 0-3 and an object group on
// streams 4 and 5; stream 6 is claimed by nothing the plan picks.
struct Scene {
  // The bed and the group point into these vectors and the configuration points at the bed and the
  // group, so a Scene has to stay where it was built, and the vectors must not grow afterwards.
  std::vector<vimo_zu_schema_AmbisonicsChannel_t> components;
  std::vector<vimo_zu_schema_Object_t> objects;
  vimo_zu_schema_Bed_t bed{};
  vimo_zu_schema_ObjectGroup_t group{};
  vimo_zu_schema_Config_t config{};
  AssetStore store;
  StreamPool pool;

  Scene() {
    for (uint32_t k = 0; k < 4; ++k) {
      vimo_zu_schema_AmbisonicsChannel_t c{};
      c.id = static_cast<decltype(c.id)>(k);
      c.audio_stream_idx = k;
      components.push_back(c);
    }
    for (uint64_t s : {4u, 5u}) {
      vimo_zu_schema_Object_t o{};
      o.audio_stream_idx = s;
      objects.push_back(o);
    }
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    bed.config.ambisonics.variants[0] = 0xf;
    // Taken after the last push_back, since growing the vector could move its data.
    bed.config.ambisonics.channels = {components.size(), components.data()};
    group.objects = {objects.size(), objects.data()};
    config.header.sample_rate = 48000;
    config.data.beds = {1, &bed};
    config.data.object_groups = {1, &group};
    EXPECT_TRUE(store.initialize(config, 7));
    // Claims all seven streams in the store; an unclaimed one would not be listed as unused, even
    // with nobody reading it.
    for (uint64_t i = 0; i < 7; ++i) EXPECT_NE(store.claim_stream(i, 1), nullptr);
    EXPECT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, 24, 7), VIMO_RC_OK);
    pool.reset(64);
    for (uint64_t i = 0; i < 7; ++i) EXPECT_NE(pool.claim_zeroed(i, 64, {1, 0}, 24, 0, AudioStream::kFloat), nullptr);
  }
};

TEST(ElementContext, PickedElementsGetStagesAndTheRestIsFreed) {
  Scene s;
  // Mask 0x3 keeps component ids 0 and 1, which ride on streams 0 and 1.
  Variant* ambisonic = s.store.add_ambisonics_variant(0, s.bed.config.ambisonics, 1, 0x3, false);
  Variant* objects = s.store.add_object_variant(0, s.group, 1, false);
  ASSERT_NE(ambisonic, nullptr);
  ASSERT_NE(objects, nullptr);
  // Adding a variant does not pick it; the context passes over variants whose state is not 1.
  ambisonic->state = 1;
  objects->state = 1;
  ElementContext c(memory::Manager::heap());
  ASSERT_EQ(c.reset(s.store), VIMO_RC_OK);
  EXPECT_TRUE(c.dirty());
  for (const uint64_t i : ambisonic->streams) EXPECT_TRUE(c.used_streams().contains(i));
  EXPECT_TRUE(c.used_streams().contains(4));
  EXPECT_FALSE(c.used_streams().contains(6));
  ASSERT_EQ(c.run(s.store, s.config, s.pool), 1u);
  EXPECT_FALSE(c.dirty());
  ASSERT_EQ(c.ambisonics_nodes().size(), 1u);
  ASSERT_EQ(c.group_nodes().size(), 1u);
  // Only W and X of the bed are picked, so only their streams are connected.
  EXPECT_EQ(c.ambisonics_nodes()[0].data->adapters().size(), 2u);
  EXPECT_EQ(c.group_nodes()[0].data->adapters().size(), 2u);
  // Claimed 0 to 6, less the read 0, 1, 4 and 5. Streams 2 and 3 belong to the bed but lie outside
  // the picked mask, so they are freed like stream 6.
  EXPECT_EQ(c.unused_streams(), (std::vector<uint64_t>{2, 3, 6}));
  for (const uint64_t i : {2u, 3u, 6u}) EXPECT_EQ(s.pool.find_used(i), nullptr) << i;
  for (const uint64_t i : {0u, 1u, 4u, 5u}) EXPECT_NE(s.pool.find_used(i), nullptr) << i;
}

TEST(ElementContext, NothingPickedFreesEveryClaimedStream) {
  Scene s;
  ElementContext c(memory::Manager::heap());
  ASSERT_EQ(c.reset(s.store), VIMO_RC_OK);
  ASSERT_EQ(c.run(s.store, s.config, s.pool), 1u);
  EXPECT_EQ(c.unused_streams().size(), 7u);
  EXPECT_TRUE(c.ambisonics_nodes().empty());
  EXPECT_EQ(s.pool.used_end(), 0u);
  // A picked element the configuration no longer has fails the rebuild.
  Variant* objects = s.store.add_object_variant(0, s.group, 1, false);
  ASSERT_NE(objects, nullptr);
  objects->state = 1;
  s.config.data.object_groups = {0, nullptr};
  // reset still succeeds, as it reads the store's rows alone; the missing group shows when run
  // rebuilds and finds index 0 not below a count of 0.
  ASSERT_EQ(c.reset(s.store), VIMO_RC_OK);
  EXPECT_EQ(c.run(s.store, s.config, s.pool), 0u);
}

TEST(ElementContext, APickedChannelBedGetsAStageThatOwnsItsStreams) {
  Scene s;
  // A second bed: a channel bed whose centre rides on stream 6.
  std::vector<vimo_zu_schema_Channel_t> channels(1);
  channels[0].id = VIMO_CHANNEL_ID_CENTER;
  channels[0].audio_stream_idx = 6;
  channels[0].variant_mask = 1;
  vimo_zu_schema_Bed_t beds[2] = {s.bed, {}};
  beds[1].config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
  beds[1].config.channels = {};
  beds[1].config.channels.variants.count = 1;
  beds[1].config.channels.variants.data[0] = 0x4;
  beds[1].config.channels.channels = {channels.size(), channels.data()};
  s.config.data.beds = {2, beds};
  // A store of its own, because the scene's was initialized while the configuration had a single
  // bed; the variant below needs row 1.
  AssetStore store;
  ASSERT_TRUE(store.initialize(s.config, 7));
  for (uint64_t i = 0; i < 7; ++i) ASSERT_NE(store.claim_stream(i, 1), nullptr);
  Variant* centre = store.add_channel_bed_variant(1, beds[1].config.channels, 1, 0, std::nullopt, false);
  ASSERT_NE(centre, nullptr);
  centre->state = 1;
  // A marker sample, to show further down that the stage left the content unchanged.
  s.pool.find_used(6)->floats()[3] = 0.5f;
  ElementContext c(memory::Manager::heap());
  ASSERT_EQ(c.reset(store), VIMO_RC_OK);
  EXPECT_TRUE(c.used_streams().contains(6));
  ASSERT_EQ(c.run(store, s.config, s.pool), 1u);
  ASSERT_EQ(c.bed_stages().size(), 1u);
  EXPECT_EQ(c.bed_stages()[0].element, 1u);
  ASSERT_EQ(c.bed_stages()[0].stage.entries().size(), 1u);
  EXPECT_EQ(c.bed_stages()[0].stage.entries()[0].stream, 6u);
  // The stream is the stage's now, its samples as they were.
  const AudioStream* six = s.pool.find_used(6);
  ASSERT_NE(six, nullptr);
  ASSERT_TRUE(six->extra.has_value());
  EXPECT_EQ(*six->extra, 0u);
  EXPECT_EQ(six->floats()[3], 0.5f);
  EXPECT_TRUE(c.ambisonics_nodes().empty());
  // Its stream gone from the next unit, the stage cannot run.
  s.pool.slots[6].used = 0;
  // No reset came in between, so nothing is rebuilt: the failure comes from the existing stage,
  // which cannot bind its stream again.
  EXPECT_EQ(c.run(store, s.config, s.pool), 0u);
}

TEST(ElementContext, UpdatesThatApplyInPlace) {
  Update::Target bed;
  // The accepted baseline: `selected` stays 0, so layouts[0] equals the channel mask 0x3f, and no
  // change is pending. Selecting index 1 compares 0x7 with 0x3f and fails; index 2 is past the two
  // layouts.
  bed.channel_bed = true;
  bed.channel_mask = 0x3f;
  bed.layouts = {0x3f, 0x7};
  struct Case {
    const char* what;
    uint8_t kind;
    uint32_t count;
    std::function<void(Update::Target&)> change;
    uint8_t expected;
  } cases[] = {
      {"kind 0", 0, 1, [](Update::Target&) {}, 0},
      {"kind 2", 2, 5, [](Update::Target& t) { t.disabled = 1; }, 2},
      {"a plain bed update", 1, 1, [](Update::Target&) {}, 1},
      {"two elements", 1, 2, [](Update::Target&) {}, 0},
      {"disabled", 1, 1, [](Update::Target& t) { t.disabled = 1; }, 0},
      {"not a channel bed", 1, 1, [](Update::Target& t) { t.channel_bed = false; }, 0},
      {"outside the render mask", 1, 1, [](Update::Target& t) { t.channel_mask = 0x103f; }, 0},
      {"selected beyond the layouts", 1, 1, [](Update::Target& t) { t.selected = 2; }, 0},
      {"another layout selected", 1, 1, [](Update::Target& t) { t.selected = 1; }, 0},
      {"changes pending", 1, 1, [](Update::Target& t) { t.changes[1] = 1; }, 0},
      {"a channel change pending", 1, 1,
       [](Update::Target& t) {
         // The first pair is all zero, so the refusal depends on the loop reaching the second one.
         t.channel_changes = {{0, 0}, {0, 3}};
       },
       0},
  };
  for (const Case& c : cases) {
    // Each case changes a copy, so a refusal comes from that case's own change and the baseline
    // stays intact for the check after the loop. The kind 2 case has five elements and a disabled
    // target, yet expects 2, because kinds other than 1 are answered before either is read.
    Update::Target target = bed;
    c.change(target);
    Update u{c.kind, 0, c.count, &target};
    EXPECT_EQ(u.applies_in_place(0xfff), c.expected) << c.what;
  }
  // Everything else about this update would pass, so the non-zero `extra` alone makes the answer
  // 0.
  Update extra{1, 7, 1, &bed};
  EXPECT_EQ(extra.applies_in_place(0xfff), 0);
}

}  // namespace comp_zu_decoder_core_element_context_test
}  // namespace vimo::zu::decoder
