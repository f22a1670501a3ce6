/*
 * Drives the sasc element from its record to a running processor: header conversion, the entries a
 * Controller adds to an AssetStore, the plan read back from them, and the processor made to match.
 * Most tests take one path: initialize a store from the configuration, add the controller's
 * entries, set an entry's state to 1 in place of a planner, then call update and look at the
 * processor. Fixture owns the configuration and pool that its contexts point to, so it has to
 * outlive them. HalfRateBed adds a store whose streams are already claimed at half rate, because
 * the controller checks its element against the divisors of those claims.
 */
#include "comp/zu/decoder/sasc/processor.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/testing/channel_bed.h"

namespace vimo::zu::decoder::pdu::transformation::sasc {
namespace comp_zu_decoder_sasc_processor_test {

using namespace layout::ch;

// Bed 0 of L, R and C (streams 100 to 102) and object group 0 of two objects
// (streams 0 and 1).
struct Fixture {
  zu::testing::ChannelBed bed = zu::testing::ChannelBed::of({L, R, C});
  std::vector<vimo_zu_schema_Bed_t> beds;
  // A count, not a list: two value-initialized objects. Object 0 keeps stream 0 and only object 1
  // has its stream set in the constructor.
  std::vector<vimo_zu_schema_Object_t> objects{2};
  std::vector<vimo_zu_schema_ObjectGroup_t> groups{1};
  std::vector<vimo_zu_schema_BedReference_t> refs{{0, {0, 0}, 0}};
  std::vector<vimo_zu_schema_Program_t> programs{1};
  vimo_zu_schema_Config_t config{};
  StreamPool pool;

  Fixture() {
    beds = {*bed.as_bed()};
    objects[1].audio_stream_idx = 1;
    // The configuration holds counts and pointers into these vectors. They must not grow after
    // this, and a copied Fixture would still point into the vectors of the one it was copied from.
    groups[0].objects = {objects.size(), objects.data()};
    programs[0].beds = {refs.size(), refs.data()};
    config.header.nr_beds = 1;
    config.header.nr_object_groups = 1;
    config.data.beds = {beds.size(), beds.data()};
    config.data.object_groups = {groups.size(), groups.data()};
    config.data.programs = {programs.size(), programs.data()};
    EXPECT_EQ(pool.configure(memory::Manager::heap(), 0, 48000, 24, 400), VIMO_RC_OK);
    // 64 is the unit's length at the full rate; a half-rate stream of the same unit is claimed
    // with 32 samples.
    pool.reset(64);
  }
  // Leaves the store unset. A test that wants the plan to decide layer and factor sets ctx.store
  // itself; otherwise the header's own factor counts.
  UnitContext context() {
    UnitContext ctx;
    ctx.config = &config;
    ctx.manager = memory::Manager::heap();
    ctx.pool = &pool;
    return ctx;
  }
};

// A record of object group 0, whose range {0, 2} ends before 2 and so covers streams 0 and 1. The
// factor words are relative to the rate as sent: two stages give {2, 4}.
SascRecord group_record(uint32_t factor, uint64_t stages) {
  SascRecord r;
  r.range = {0, 2};
  r.element_kind = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  r.element_words = {0};
  r.values = {factor, 0};
  for (uint64_t s = 0; s < stages; ++s) {
    // A stage without companions still needs its list, with one empty place per stream; a factor
    // of 2 with no list at all is refused.
    r.programs.push_back({std::nullopt, std::nullopt});
    r.program_words.push_back(s == 0 ? 2 : 4);
  }
  return r;
}

// A record of bed 0, variant 0, with the LFE kept and no object groups. It has no companion
// stages, so tests of rebuilt rates add programs and program_words themselves.
SascRecord bed_record(uint32_t factor, bool scg) {
  SascRecord r;
  r.range = {100, 103};
  r.element_kind = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  r.element_words = {0, 0, 0};
  r.values = {factor, scg ? 1u : 0u};
  return r;
}

TEST(SascProcessor, RecordAndHeaderRoundTrip) {
  std::vector<uint32_t> groups{4, 7};
  // Each pair is a presence flag and a value: {1, 30} becomes stream 30 in the record and {0, 0}
  // becomes nullopt.
  std::vector<vimo::Optional<uint64_t>> a{{1, 30}, {0, 0}}, b{{0, 0}, {1, 41}};
  vimo_zu_schema_pdu_sasc_Header_t h{};
  h.audio_stream_idx_range = {10, 12};
  h.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  h.element.channel_bed = {3, 1, 1, {groups.size(), groups.data()}};
  h.downsample_factor = 4;
  h.process_scg = 1;
  h.upsample_info.count = 2;
  h.upsample_info.data[0] = {2, {a.size(), a.data()}};
  h.upsample_info.data[1] = {4, {b.size(), b.data()}};
  const SascRecord rec = record_of(h);
  // The bed's fixed words come first, index 3, variant 1 and drop_lfe 1, and the object groups 4
  // and 7 follow without a count of their own.
  EXPECT_EQ(rec.element_words, (std::vector<uint32_t>{3, 1, 1, 4, 7}));
  EXPECT_EQ(rec.programs, (std::vector<std::vector<std::optional<uint64_t>>>{{30, std::nullopt}, {std::nullopt, 41}}));
  Layer layer;
  ASSERT_TRUE(layer.assign(rec));
  // The group and stream lists reached through this header are stored in `layer`, so the reference
  // is good only until the next assign.
  const auto& back = layer.header();
  EXPECT_EQ(back.audio_stream_idx_range.first, 10u);
  EXPECT_EQ(back.audio_stream_idx_range.last, 12u);
  EXPECT_EQ(back.element.channel_bed.schema_idx, 3u);
  EXPECT_EQ(back.element.channel_bed.variant, 1u);
  EXPECT_EQ(back.element.channel_bed.skip_lfe, 1u);
  ASSERT_EQ(back.element.channel_bed.linked_object_group_idxs.count, 2u);
  EXPECT_EQ(back.element.channel_bed.linked_object_group_idxs.data[1], 7u);
  EXPECT_EQ(back.downsample_factor, 4u);
  EXPECT_EQ(back.upsample_info.count, 2u);
  EXPECT_EQ(back.upsample_info.data[1].factor, 4u);
  EXPECT_EQ(back.upsample_info.data[1].streams.data[1].value, 41u);
  // Converting back must lose nothing, including which places of a companion list are empty.
  EXPECT_TRUE(record_of(back) == rec);

  SascRecord bad = rec;
  // Two words are one short of the three a channel bed needs before its groups.
  bad.element_words.resize(2);
  EXPECT_FALSE(layer.assign(bad));
  bad = rec;
  bad.element_kind = 5;
  EXPECT_FALSE(layer.assign(bad));
}

TEST(SascProcessor, MakesWhatTheElementNeeds) {
  struct Case {
    SascRecord record;
    bool made, scg, decoder;
  };
  // The half-rate group needs only a decoder and the layered full-rate bed only an SCG context.
  // The plain full-rate bed needs neither, yet initialize still succeeds.
  const Case cases[] = {
      {group_record(2, 1), true, false, true},
      {bed_record(1, true), true, true, false},
      {bed_record(1, false), true, false, false},
      {group_record(3, 1), false, false, false},  // no decoder for a factor of 3
      {group_record(2, 0), false, false, false},  // factor 2 without its companion list
  };
  for (const Case& c : cases) {
    Fixture f;
    Processor p(c.record);
    EXPECT_EQ(p.initialize(f.context()) == VIMO_RC_OK, c.made);
    if (!c.made) continue;
    EXPECT_EQ(p.scg() != nullptr, c.scg);
    EXPECT_EQ(p.sample_rate_decoder() != nullptr, c.decoder);
  }
  Fixture f;
  UnitContext ctx = f.context();
  // The same record succeeds in the first case above, so the error comes from the absent
  // configuration alone.
  ctx.config = nullptr;
  Processor p(group_record(2, 1));
  EXPECT_EQ(p.initialize(ctx), VIMO_RC_ERROR);
}

// Half-rate objects come back at the full rate through the processor.
TEST(SascProcessor, ExecuteRebuildsTheFullRate) {
  Fixture f;
  // Set before the store is initialized from the configuration. With a divisor of 2 the objects
  // are sent at 48 kHz.
  f.config.header.sample_rate = 96000;
  Controller controller(group_record(2, 1));
  UnitContext ctx = f.context();
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 2));
  ctx.store = &store;
  ASSERT_EQ(controller.claim_streams(store, ctx), VIMO_RC_OK);
  // The group as sent and rebuilt at the full rate.
  const std::vector<Variant>& v = store.object_rows()[0].variants;
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].rate_divisor, 2u);
  EXPECT_EQ(v[0].resampled, 0u);
  EXPECT_EQ(v[1].rate_divisor, 1u);
  EXPECT_EQ(v[1].resampled, 1u);
  EXPECT_EQ(v[1].resample_factor, 2u);
  // With no entry chosen, update succeeds and makes no processor: an element that is not needed is
  // not an error.
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  EXPECT_EQ(controller.processor(), nullptr) << "no entry of the group is chosen";
  // Chooses the rebuilt entry as a planner would. Its resample factor of 2 becomes the processor's
  // factor; entry 0 would give 1.
  store.object_rows()[0].variants[1].state = 1;
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  ASSERT_NE(controller.processor(), nullptr);
  EXPECT_EQ(static_cast<Processor*>(controller.processor())->factor(), 2u);
  for (uint64_t s : {0, 1}) {
    // Half of the unit's 64 samples, at a position whose first number is the divisor 2.
    AudioStream* a = f.pool.claim(s, 32, {2, 0}, 24, 0, AudioStream::kInt);
    ASSERT_NE(a, nullptr);
    std::fill(a->ints(), a->ints() + 32, 1000);
  }
  // The unit locates no PDU for the element: it runs all the same.
  ASSERT_EQ(controller.bind(PduLocation{}, bitstream::Span{}, ctx), VIMO_RC_OK);
  for (uint64_t s : {0, 1}) {
    const AudioStream* a = f.pool.find_used(s);
    ASSERT_NE(a, nullptr);
    // 32 samples times the factor 2 fill the unit, and the position's divisor drops from 2 to 1 to
    // match. The sample values themselves are not compared.
    EXPECT_EQ(a->sample_count, 64u);
    EXPECT_EQ(a->position(), (StreamPosition{1, 0}));
  }
  // The end of the stream is run on a pool reset for a new unit; only the return code is checked.
  f.pool.reset(64);
  EXPECT_EQ(controller.describe_streams(ctx), VIMO_RC_OK);
}

// The encoder places a set's element behind its layers with an empty range:
// the chosen entries tell which layers must be undone. The record of such a
// 48 kHz bed, with `ctx` on a plan `store` of its 103 streams.
SascRecord layered_bed(Fixture& f, AssetStore& store, UnitContext& ctx) {
  // `ctx` is replaced as a whole and points to both `f` and `store`. Other fields, such as scgs,
  // have to be set after this call.
  f.config.header.sample_rate = 48000;
  SascRecord r = bed_record(1, true);
  // First and last are equal, so the range names no stream, and the layer can be learned only from
  // the chosen entries.
  r.range = {103, 103};
  ctx = f.context();
  EXPECT_TRUE(store.initialize(f.config, 103));
  ctx.store = &store;
  return r;
}

TEST(SascProcessor, ALayeredBedRunsAtTheLayerItsPlanChose) {
  Fixture f;
  AssetStore store;
  UnitContext ctx;
  SascRecord r = layered_bed(f, store, ctx);
  Controller controller(r);
  ASSERT_EQ(controller.claim_streams(store, ctx), VIMO_RC_OK);
  std::vector<Variant>& v = store.bed_rows()[0].variants;
  ASSERT_EQ(v.size(), 4u);
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  EXPECT_EQ(controller.processor(), nullptr);
  for (uint32_t layer = 0; layer < 4; ++layer) {
    SCOPED_TRACE(layer);
    // Exactly one layer is chosen per round, since the plan takes the highest chosen one and a
    // leftover choice would hide a lower layer.
    for (uint64_t k = 0; k < v.size(); ++k) v[k].state = k == layer ? 1 : 0;
    ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
    // Fetched again in each round: a move to another layer makes update replace the processor, and
    // an older pointer is then dangling.
    auto* p = static_cast<Processor*>(controller.processor());
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->scg(), nullptr);
    EXPECT_EQ(p->plan().layer, layer);
    EXPECT_EQ(p->sample_rate_decoder(), nullptr) << "no stages";
  }
  for (Variant& e : v) e.state = 0;
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  EXPECT_EQ(controller.processor(), nullptr);
  // An element the configuration does not hold is an error, not silence.
  r.element_words = {5, 0, 0};
  Controller missing(r);
  EXPECT_EQ(missing.update(ctx), VIMO_RC_ERROR);
}

TEST(SascProcessor, ItsCodingGroupContextIsSharedWithThePlan) {
  Fixture f;
  AssetStore store;
  UnitContext ctx;
  Controller controller(layered_bed(f, store, ctx));
  context::ScgContexts contexts;
  ctx.scgs = &contexts;
  ASSERT_EQ(controller.claim_streams(store, ctx), VIMO_RC_OK);
  store.bed_rows()[0].variants[3].state = 1;
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  auto* p = static_cast<Processor*>(controller.processor());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(contexts.size(), 1u);
  // The addresses are compared, not the contents: the shared contexts must hand out the very plan
  // the processor's SCG runs, not a copy.
  EXPECT_EQ(contexts.plans(), (std::vector<std::vector<context::PlanStep>*>{&p->scg()->plan()}));
  contexts.release_unused();
  EXPECT_EQ(contexts.size(), 1u) << "the processor holds it";
  store.bed_rows()[0].variants[3].state = 0;
  // This update has to come before release_unused, because the context is kept as long as the
  // processor holds its share. `p` must not be used after it.
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  ASSERT_EQ(controller.processor(), nullptr);
  contexts.release_unused();
  EXPECT_EQ(contexts.size(), 0u) << "gone with its processor";
}

TEST(SascProcessor, LayeredEntriesChainTheirLayersAndHandTheGroupsToTheTop) {
  Fixture f;
  f.config.header.sample_rate = 48000;
  SascRecord r = bed_record(1, true);
  r.element_words = {0, 0, 0, 0};  // with object group 0
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 103));
  // The streams are claimed first, at divisor 1, as the elements that code them would do. The
  // controller's claim follows, and finalize comes last.
  for (uint64_t s : {0, 1, 100, 101, 102}) ASSERT_NE(store.claim_stream(s, 1), nullptr);
  UnitContext ctx = f.context();
  ctx.store = &store;
  // The entries are kept in the store, so they outlast this temporary controller.
  ASSERT_EQ(Controller(r).claim_streams(store, ctx), VIMO_RC_OK);
  ASSERT_NE(store.finalize(f.config), 0u);
  const std::vector<Variant>& v = store.bed_rows()[0].variants;
  ASSERT_EQ(v.size(), 4u) << "the store's own entry of the bed is the top layer";
  // Layer 0 plays from L and R alone; stream 102, the C channel, joins from layer 1 on.
  const std::vector<uint64_t> core{100, 101}, all{100, 101, 102};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].layered, 1u);
    EXPECT_EQ(v[i].layer, i);
    EXPECT_EQ(v[i].streams, i == 0 ? core : all);
    const std::vector<uint64_t> groups{0}, none;
    EXPECT_EQ(v[i].object_groups, i < 3 ? groups : none);
    EXPECT_EQ(v[i].present, 1u);
    if (i > 0) {
      EXPECT_EQ(v[i].derivation, 2u);
      // The last number of a VariantRef is the entry's index in its row, so layer 2 is derived
      // from entry 1 and lists entry 3 in its links.
      EXPECT_EQ(v[i].link, (VariantRef{0, 6, 0, i - 1}));
    }
    if (i < 3) {
      EXPECT_EQ(v[i].links, (std::vector<VariantRef>{{0, 6, 0, i + 1}}));
    }
  }
  EXPECT_TRUE(v[3].links.empty());
  // The groups' own entry comes with the top layer and needs layer 2.
  EXPECT_EQ(v[3].dependencies, (std::vector<VariantRef>{{1, 6, 0, 0}}));
  const std::vector<Variant>& o = store.object_rows()[0].variants;
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].streams, (std::vector<uint64_t>{0, 1}));
  // This link goes one way: layer 2 lists only layer 3 among its links, while the top layer names
  // this entry as a dependency.
  EXPECT_EQ(o[0].link, (VariantRef{0, 6, 0, 2}));

  // Claimed twice into one store, the chain cannot be joined again.
  SascRecord missing_group = r;
  missing_group.element_words = {0, 0, 0, 4};
  AssetStore other;
  ASSERT_TRUE(other.initialize(f.config, 103));
  EXPECT_EQ(Controller(missing_group).claim_streams(other, ctx), VIMO_RC_ERROR) << "no such group";
}

// L, R and C sent at half the rate with the high bands of L and C on
// streams 110 and 112.
struct HalfRateBed : Fixture {
  SascRecord record = bed_record(2, true);
  AssetStore store;

  // EXPECT with a null check by hand, because the fatal ASSERT macros return from the function and
  // cannot be used in a constructor.
  HalfRateBed() {
    record.range = {113, 113};
    // One place per bed channel in order: L has 110, R has nothing and C has 112.
    record.programs = {{110, std::nullopt, 112}};
    record.program_words = {2};
    config.header.sample_rate = 96000;
    // Room for stream indices up to 119, which covers the highest companion, 112.
    EXPECT_TRUE(store.initialize(config, 120));
    for (uint64_t s : {100, 101, 102, 110, 112}) {
      StreamEntry* e = store.claim_stream(s, 2);
      EXPECT_NE(e, nullptr) << s;
      if (e != nullptr) e->flag = 1;
    }
  }
  // The controller's claims in the store, which the context reads.
  UnitContext claimed(Controller& controller) {
    // Finalize runs only after the controller's entries are in, so that they are part of what it
    // settles. The context points to this object's store.
    UnitContext ctx = context();
    ctx.store = &store;
    EXPECT_EQ(controller.claim_streams(store, ctx), VIMO_RC_OK);
    EXPECT_NE(store.finalize(config), 0u);
    return ctx;
  }
  // Chooses the bed's entry at that rate, as a planner would.
  void choose(float rate) {
    // Chooses all entries of that rate at once, which for this bed means all four layers. The
    // exact comparison works as the rates are whole numbers a float holds exactly, and a rate of 0
    // chooses nothing.
    for (Variant& v : store.bed_rows()[0].variants) v.state = v.rate == rate ? 1 : 0;
  }
};

TEST(SascProcessor, AHalfRateBedOffersItsLayerAndTheRebuiltFullRate) {
  HalfRateBed f;
  Controller controller(f.record);
  // This context has no store: claim_streams puts its entries into the store it is passed.
  UnitContext ctx = f.context();
  ASSERT_EQ(controller.claim_streams(f.store, ctx), VIMO_RC_OK);
  ASSERT_NE(f.store.finalize(f.config), 0u);
  const std::vector<Variant>& v = f.store.bed_rows()[0].variants;
  ASSERT_EQ(v.size(), 8u) << "four layers as sent, four rebuilt; the store's own publication finds the top layer";
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The layer as sent: its own streams at its own rate.
    EXPECT_EQ(v[i].rate_divisor, 2u);
    EXPECT_EQ(v[i].resampled, 0u);
    EXPECT_EQ(v[i].layer, i);
    EXPECT_EQ(v[i].usable, 1u);
    // Rebuilt: twice the rate, and whatever plays it needs the high bands;
    // the rebuilt layers chain like the ones as sent.
    const Variant& r = v[4 + i];
    EXPECT_EQ(r.rate_divisor, 1u);
    EXPECT_EQ(r.rate, 96000.0f);
    EXPECT_EQ(r.resampled, 1u);
    EXPECT_EQ(r.resample_factor, 2u);
    EXPECT_EQ(r.layered, 1u);
    EXPECT_EQ(r.layer, i);
    EXPECT_EQ(r.usable, 1u);
    // Companions come only with their own channel: layer 0 has L and R and so gains 110, while 112
    // waits for C in layer 1.
    const std::vector<uint64_t> core{100, 101, 110}, all{100, 101, 102, 110, 112};
    EXPECT_EQ(r.streams, i == 0 ? core : all);
    if (i > 0) {
      // The rebuilt chain stays within its own rate: entry 6 is derived from entry 5, not from
      // entry 2.
      EXPECT_EQ(r.link, (VariantRef{0, 6, 0, 4 + i - 1}));
    }
    if (i < 3) {
      EXPECT_EQ(r.links, (std::vector<VariantRef>{{0, 6, 0, 4 + i + 1}}));
    }
  }

  // Without stages only the layers are offered; a companion beyond the
  // streams is an error.
  AssetStore other;
  ASSERT_TRUE(other.initialize(f.config, 120));
  EXPECT_EQ(Controller(bed_record(2, true)).claim_streams(other, ctx), VIMO_RC_OK);
  EXPECT_EQ(other.bed_rows()[0].variants.size(), 4u);
  // Starts from an empty store, since the four entries just added would otherwise still be in the
  // row.
  other = AssetStore();
  ASSERT_TRUE(other.initialize(f.config, 120));
  SascRecord r = f.record;
  r.programs = {{110, std::nullopt, 500}};
  EXPECT_EQ(Controller(r).claim_streams(other, ctx), VIMO_RC_ERROR);
}

TEST(SascProcessor, AQuarterRateSetOffersTheRateOfEachStage) {
  // A 192 kHz set of a 48 kHz layer: rebuilt at 96 kHz by the first list,
  // at 192 kHz by both.
  Fixture f;
  f.config.header.sample_rate = 192000;
  SascRecord r = bed_record(4, false);
  r.range = {116, 116};
  r.programs = {{110, std::nullopt, 112}, {114, 115, std::nullopt}};
  // Both factors count from the layer's rate, not from the stage before: 4 / 2 leaves divisor 2
  // (96 kHz) and 4 / 4 leaves 1 (192 kHz).
  r.program_words = {2, 4};
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 120));
  for (uint64_t s : {100, 101, 102, 110, 112, 114, 115}) {
    StreamEntry* e = store.claim_stream(s, 4);
    ASSERT_NE(e, nullptr);
    e->flag = 1;
  }
  Controller controller(r);
  UnitContext ctx = f.context();
  ctx.store = &store;
  ASSERT_EQ(controller.claim_streams(store, ctx), VIMO_RC_OK);
  ASSERT_NE(store.finalize(f.config), 0u);
  std::vector<Variant>& v = store.bed_rows()[0].variants;
  ASSERT_EQ(v.size(), 3u);
  const std::vector<uint64_t> layer{100, 101, 102};
  EXPECT_EQ(v[0].rate_divisor, 4u);
  EXPECT_EQ(v[0].streams, layer);
  EXPECT_EQ(v[1].rate_divisor, 2u);
  EXPECT_EQ(v[1].resample_factor, 2u);
  EXPECT_EQ(v[1].streams, (std::vector<uint64_t>{100, 101, 102, 110, 112}));
  EXPECT_EQ(v[2].rate_divisor, 1u);
  EXPECT_EQ(v[2].resample_factor, 4u);
  // Stages add up: the second keeps 110 and 112 from the first and adds its own 114 and 115.
  EXPECT_EQ(v[2].streams, (std::vector<uint64_t>{100, 101, 102, 110, 112, 114, 115}));
  for (const Variant& e : v) EXPECT_EQ(e.usable, 1u);
  // The processor follows the chosen stage.
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    for (uint32_t j = 0; j < 3; ++j) v[j].state = j == k ? 1 : 0;
    ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
    auto* p = static_cast<Processor*>(controller.processor());
    ASSERT_NE(p, nullptr);
    // The factors are 1, 2 and 4 for entries 0, 1 and 2; entry 0 plays the layer at its own rate.
    EXPECT_EQ(p->factor(), 1u << k);
    EXPECT_EQ(p->scg(), nullptr);
  }
  // A stage whose factor does not divide the layer's divisor is refused.
  r.program_words = {2, 8};
  AssetStore other;
  ASSERT_TRUE(other.initialize(f.config, 120));
  EXPECT_EQ(Controller(r).claim_streams(other, ctx), VIMO_RC_ERROR);
}

TEST(SascProcessor, ASetWhoseChannelsDifferInRateIsRefused) {
  // C decoded at the full rate beside L and R at half: one factor cannot
  // join them.
  HalfRateBed f;
  // A store of its own is used in place of f.store, whose streams are already claimed at divisor
  // 2.
  AssetStore store;
  ASSERT_TRUE(store.initialize(f.config, 120));
  for (const auto& [s, d] : {std::pair<uint64_t, uint32_t>{100, 2}, {101, 2}, {102, 1}, {110, 2}, {112, 2}})
    ASSERT_NE(store.claim_stream(s, d), nullptr);
  EXPECT_EQ(Controller(f.record).claim_streams(store, f.context()), VIMO_RC_ERROR);
  // A set claimed at a quarter of the rate with a factor of 2 neither.
  AssetStore quarter;
  ASSERT_TRUE(quarter.initialize(f.config, 120));
  // All channels agree here, but on divisor 4, and the element's factor of 2 does not match it.
  for (uint64_t s : {100, 101, 102, 110, 112}) ASSERT_NE(quarter.claim_stream(s, 4), nullptr);
  EXPECT_EQ(Controller(f.record).claim_streams(quarter, f.context()), VIMO_RC_ERROR);
}

TEST(SascProcessor, ThePlannedEntryDecidesTheFactor) {
  HalfRateBed f;
  Controller controller(f.record);
  const UnitContext ctx = f.claimed(controller);
  ASSERT_EQ(f.store.bed_rows()[0].variants.size(), 8u);
  // Supplies the header form of the record that the queries take; it has to live as long as that
  // header is used.
  Layer layer;
  ASSERT_TRUE(layer.assign(f.record));

  struct Case {
    float chosen;
    // The 48 kHz entries are not resampled, so the factor falls back to 1 even though the header
    // says 2.
    uint32_t factor;
  } cases[] = {{48000.0f, 1}, {96000.0f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    f.choose(c.chosen);
    const Requirements q = query_requirements(layer.header(), f.store);
    EXPECT_TRUE(q.valid);
    EXPECT_EQ(q.needed, 1u);
    EXPECT_TRUE(q.layer_found);
    EXPECT_TRUE(q.factor_found);
    EXPECT_EQ(q.max_factor, c.factor);
    // planned reads the choice through ctx.store, which is the f.store that choose has just
    // changed.
    EXPECT_EQ(planned(layer.header(), ctx).factor, c.factor);
  }
  // Nothing of the bed chosen: nothing needed; a bed the store lacks is
  // not a valid answer.
  f.choose(0.0f);
  EXPECT_EQ(query_requirements(layer.header(), f.store).needed, 0u);
  SascRecord missing = f.record;
  missing.element_words = {7, 0, 0};
  ASSERT_TRUE(layer.assign(missing));
  EXPECT_FALSE(query_requirements(layer.header(), f.store).valid);
}

TEST(SascProcessor, AProcessorIsMadeAfreshWhenThePlanMovesTheRate) {
  HalfRateBed f;
  Controller controller(f.record);
  const UnitContext ctx = f.claimed(controller);
  ASSERT_EQ(f.store.bed_rows()[0].variants.size(), 8u);
  f.store.streams()[100].used = 1;
  f.choose(96000.0f);
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  auto* p = static_cast<Processor*>(controller.processor());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->factor(), 2u);
  EXPECT_NE(dynamic_cast<zu::sasc::sample_rate::decoder::Factor2*>(p->sample_rate_decoder()), nullptr);
  // The same plan keeps the processor.
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  // The same address shows that an unchanged plan does not rebuild the processor, so the state it
  // holds carries over between units.
  EXPECT_EQ(controller.processor(), p);
  // The layer at its own rate: no Factor2, only the level correction.
  f.choose(48000.0f);
  ASSERT_EQ(controller.update(ctx), VIMO_RC_OK);
  // Read again because update has destroyed the old processor. The factor is checked rather than
  // the address, as a new object may be placed where the old one was.
  p = static_cast<Processor*>(controller.processor());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->factor(), 1u);
  EXPECT_NE(dynamic_cast<zu::sasc::sample_rate::decoder::Factor1*>(p->sample_rate_decoder()), nullptr);
}

}  // namespace comp_zu_decoder_sasc_processor_test
}  // namespace vimo::zu::decoder::pdu::transformation::sasc
