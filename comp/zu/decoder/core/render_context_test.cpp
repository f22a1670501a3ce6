#include "comp/zu/decoder/core/render_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu::decoder {
namespace comp_zu_decoder_core_render_context_test {

// A unit of the given elements with no PDU data.
struct UnitScene {
  std::vector<pdu::Element> elements;
  bitstream::Span payload{};
  ContextUnit unit(uint32_t rate = 48000) {
    ContextUnit u;
    u.elements = elements;
    u.payload = &payload;
    u.block_size_id = VIMO_ZU_USER_BS_1024;
    u.sample_rate = rate;
    u.bit_depth = 24;
    u.block_size = 1024;
    u.block_length = 1024;
    return u;
  }
};

TEST(RenderContext, StepsFollowTheDecodingStates) {
  RenderContext c;
  ASSERT_EQ(c.configure({}, memory::Manager::heap()), VIMO_RC_OK);
  ASSERT_TRUE(c.tables());
  UnitScene s;
  // Nothing is prepared or closed before a plan.
  EXPECT_EQ(c.decode(false).code, VIMO_RC_ERROR);
  EXPECT_EQ(c.prepare(s.unit(), nullptr).code, VIMO_RC_ERROR);
  ASSERT_EQ(c.plan(s.unit(), nullptr), VIMO_RC_OK);
  EXPECT_EQ(c.state(), RenderContext::kPlanned);
  // The first unit after a plan brings a stream table; later ones do not.
  ContextBinding first = c.prepare(s.unit(), nullptr);
  ASSERT_TRUE(first.ok());
  ASSERT_NE(first.pool, nullptr);
  EXPECT_TRUE(first.stream_table.has_value());
  ContextBinding second = c.prepare(s.unit(), nullptr);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second.stream_table.has_value());
  ContextBinding closed = c.decode(true);
  ASSERT_TRUE(closed.ok());
  EXPECT_TRUE(closed.value);
  EXPECT_EQ(c.state(), RenderContext::kClosed);
  // After the closing step nothing more until the next plan.
  EXPECT_EQ(c.prepare(s.unit(), nullptr).code, VIMO_RC_ERROR);
  EXPECT_EQ(c.decode(false).code, VIMO_RC_ERROR);
  // A plan drops the pool; the next prepare makes one at the new rate.
  ASSERT_EQ(c.plan(s.unit(96000), nullptr), VIMO_RC_OK);
  EXPECT_EQ(c.streams(), nullptr);
  ContextBinding again = c.prepare(s.unit(96000), nullptr);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.pool->sample_rate, 96000u);
}

// The shared tables are built when the first unit whose elements read them
// is planned: lossless waveform coding, the LFE channel and external tracks
// read none, lossy and parametric coding both.
TEST(RenderContext, BuildsItsTablesForTheFirstElementThatReadsThem) {
  struct Case {
    const char* name;
    pdu::ElementDescription description;
    bool built;
  };
  const std::vector<Case> cases = {
      {"lossless", pdu::AwcRecord{}, false}, {"lfe", pdu::LfeRecord{}, false}, {"external", pdu::ExtRecord{}, false},
      {"lossy", pdu::PwcRecord{}, true},     {"pcc", pdu::PccRecord{}, true},  {"poc", pdu::PocRecord{}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RenderContext c;
    ASSERT_EQ(c.configure({}, memory::Manager::heap()), VIMO_RC_OK);
    ASSERT_TRUE(c.tables());
    EXPECT_FALSE(c.tables()->lossy || c.tables()->pxc);
    // The elements carry no PDU: the plan itself may refuse them, the
    // tables are built before.
    UnitScene s;
    s.elements.push_back(pdu::Element{k.description, {}});
    (void)c.plan(s.unit(), nullptr);
    EXPECT_EQ(static_cast<bool>(c.tables()->lossy), k.built);
    EXPECT_EQ(static_cast<bool>(c.tables()->pxc), k.built);
  }
  // A unit without elements plans without them.
  RenderContext c;
  ASSERT_EQ(c.configure({}, memory::Manager::heap()), VIMO_RC_OK);
  UnitScene s;
  ASSERT_EQ(c.plan(s.unit(), nullptr), VIMO_RC_OK);
  EXPECT_FALSE(c.tables()->lossy || c.tables()->pxc);
}

// Every step runs on a fresh arena of the context's unit pool: a binding's
// stream table lives there, and once the bindings are dropped the next step
// reuses the same block instead of asking for more memory.
TEST(RenderContext, EachStepTakesAFreshArenaFromItsUnitPool) {
  RenderContext c;
  ASSERT_EQ(c.configure({}, memory::Manager::heap()), VIMO_RC_OK);
  UnitScene s;
  ASSERT_EQ(c.plan(s.unit(), nullptr), VIMO_RC_OK);
  const auto blocks = [&] { return c.unit_memory().get()->entries.size(); };
  ASSERT_TRUE(c.unit_manager());
  {
    ContextBinding first = c.prepare(s.unit(), nullptr);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.stream_table.has_value());
    EXPECT_EQ(first.stream_table->manager().get(), c.unit_manager().get());
    // The binding keeps its arena: the next step needs another block.
    ContextBinding second = c.prepare(s.unit(), nullptr);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(blocks(), 2u);
  }
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(c.prepare(s.unit(), nullptr).ok());
  EXPECT_EQ(blocks(), 2u) << "steady steps reuse the pooled blocks";
  ContextBinding closed = c.decode(false);
  ASSERT_TRUE(closed.ok());
  ASSERT_TRUE(closed.stream_table.has_value());
  EXPECT_EQ(closed.stream_table->manager().get(), c.unit_manager().get());
  EXPECT_EQ(blocks(), 2u);
}

TEST(RenderContext, AUnitOfAnotherStreamCountIsRefused) {
  RenderContext c;
  ASSERT_EQ(c.configure({}, memory::Manager::heap()), VIMO_RC_OK);
  UnitScene planned;
  planned.elements.push_back({pdu::AwcRecord{{0, 2}, 1, 1}, {}});
  ASSERT_EQ(c.plan(planned.unit(), nullptr), VIMO_RC_OK);
  EXPECT_EQ(c.slot_count(), 2u);
  UnitScene wider;
  wider.elements.push_back({pdu::AwcRecord{{0, 3}, 1, 1}, {}});
  EXPECT_EQ(c.prepare(wider.unit(), nullptr).code, VIMO_RC_ERROR);
  EXPECT_EQ(c.state(), RenderContext::kPlanned);
}

// The planner chooses on a copy of the offered assets; its choice reaches
// the elements: a stream it does not need is no longer needed by the PDU
// step. A choice for another stream set, or one outside a plan, is refused.
TEST(RenderContext, ThePlannersChoiceReachesTheElements) {
  RenderContext c;
  ASSERT_EQ(c.configure({}, memory::Manager::heap()), VIMO_RC_OK);
  UnitScene s;
  s.elements.push_back({pdu::AwcRecord{{0, 2}, 1, 1}, {}});
  s.elements.push_back({pdu::AwcRecord{{2, 4}, 1, 1}, {}});
  AssetStore none;
  EXPECT_EQ(c.bind_assets(s.unit(), nullptr), VIMO_RC_ERROR);
  ASSERT_EQ(c.plan(s.unit(), nullptr), VIMO_RC_OK);
  ASSERT_EQ(c.bind_assets(s.unit(), nullptr), VIMO_RC_OK);
  AssetStore chosen = c.store();
  ASSERT_EQ(chosen.streams().size(), 4u);
  for (const StreamEntry& e : chosen.streams()) EXPECT_NE(e.used, 0u);
  chosen.streams()[2].used = 0;
  chosen.streams()[3].used = 0;
  ASSERT_EQ(c.use(chosen, s.unit(), nullptr), VIMO_RC_OK);
  const std::vector<uint32_t> used{1, 1, 0, 0};
  for (size_t i = 0; i < used.size(); ++i) EXPECT_EQ(c.store().streams()[i].used, used[i]) << "stream " << i;
  // The same elements keep the plan and the choice.
  ASSERT_EQ(c.bind_assets(s.unit(), nullptr), VIMO_RC_OK);
  EXPECT_EQ(c.store().streams()[2].used, 0u);
  EXPECT_EQ(c.plans(), 1u);
  // Elements that no longer fit the controllers are planned again, and the
  // store offers every stream of the new ones.
  UnitScene moved;
  moved.elements.push_back({pdu::AwcRecord{{0, 1}, 1, 1}, {}});
  moved.elements.push_back({pdu::AwcRecord{{1, 4}, 1, 1}, {}});
  ASSERT_EQ(c.bind_assets(moved.unit(), nullptr), VIMO_RC_OK);
  ASSERT_EQ(c.store().streams().size(), 4u);
  for (const StreamEntry& e : c.store().streams()) EXPECT_NE(e.used, 0u);
  ASSERT_EQ(c.bind_assets(s.unit(), nullptr), VIMO_RC_OK);
  // Another stream set is refused.
  AssetStore other;
  ASSERT_TRUE(other.initialize(48000, 3));
  EXPECT_EQ(c.use(other, s.unit(), nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(c.use(none, s.unit(), nullptr), VIMO_RC_ERROR);
}

// Elements that no longer fit the controllers are planned again when a
// unit is prepared: the new processors still share the context's lossy
// table instead of building one each.
TEST(RenderContext, ElementsPlannedAgainShareTheTables) {
  RenderContext c;
  ASSERT_EQ(c.configure({}, memory::Manager::heap()), VIMO_RC_OK);
  const int32_t alone = c.tables()->lossy.use_count();
  UnitScene one;
  one.elements.push_back({pdu::PwcRecord{{0, 2}}, {}});
  ASSERT_EQ(c.plan(one.unit(), nullptr), VIMO_RC_OK);
  const int32_t planned = c.tables()->lossy.use_count();
  EXPECT_GT(planned, alone);
  UnitScene two;
  two.elements.push_back({pdu::PwcRecord{{0, 1}}, {}});
  two.elements.push_back({pdu::PwcRecord{{1, 2}}, {}});
  // The scene carries no PDUs: the unit fails once its elements are planned.
  (void)c.prepare(two.unit(), nullptr);
  EXPECT_EQ(c.tables()->lossy.use_count(), planned + 1);
}

TEST(RenderContext, AGivenTableStoreIsShared) {
  RenderContext first;
  ASSERT_EQ(first.configure({}, memory::Manager::heap()), VIMO_RC_OK);
  RenderContext second;
  ASSERT_EQ(second.configure(first.tables(), memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(second.tables().get(), first.tables().get());
  EXPECT_EQ(second.tables()->lossy.get(), first.tables()->lossy.get());
}

// Two-channel float tracks of four samples each.
struct Tracks {
  std::vector<float> samples = std::vector<float>(8, 0.5f);
  PcmTrackDescription pcm{0, 48000, 2, 32, 0, 0, 0, 4};

  vimo_zu_decoder_v1_Asset_t asset(uint64_t id) const {
    return {id, pcm, {samples.size() * 4, reinterpret_cast<const uint8_t*>(samples.data())}};
  }
  vimo_zu_decoder_v1_ExternalTrack_t track(uint32_t id) const {
    vimo_zu_decoder_v1_ExternalTrack_t t{};
    t.description.track_id = id;
    t.description.pcm = &pcm;
    t.data = {samples.size() * 4, reinterpret_cast<const uint8_t*>(samples.data())};
    return t;
  }
};

TEST(AssetList, TracksBecomeAssetsSortedById) {
  Tracks f;
  const vimo_zu_decoder_v1_ExternalTrack_t tracks[] = {f.track(7), f.track(3), f.track(9)};
  const vimo_zu_decoder_v1_ExternalTrackList_t list{3, tracks};
  std::vector<vimo_zu_decoder_v1_Asset_t> storage;
  vimo_zu_decoder_v1_AssetList_t assets{};
  ASSERT_EQ(make_asset_list(&list, storage, assets), VIMO_RC_OK);
  ASSERT_EQ(assets.count, 3u);
  EXPECT_EQ(assets.assets[0].id, 3u);
  EXPECT_EQ(assets.assets[1].id, 7u);
  EXPECT_EQ(assets.assets[2].id, 9u);
  EXPECT_EQ(assets.assets[1].data.data, tracks[0].data.data);

  AssetTable table;
  std::vector<TrackAsset> scratch;
  ASSERT_EQ(load_asset_list(assets, scratch, table), VIMO_RC_OK);
  EXPECT_EQ(table.size(), 3u);
  const TrackAsset* found = table.find_asset(7);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->kind, TrackAsset::kFloatPcm);
  ASSERT_EQ(found->channels.size(), 2u);
  EXPECT_EQ(found->channels[1], f.samples.data() + 4);
  EXPECT_EQ(table.find_asset(8), nullptr);

  // No list, or an empty one, loads an empty table.
  EXPECT_EQ(make_asset_list(nullptr, storage, assets), VIMO_RC_OK);
  EXPECT_EQ(assets.count, 0u);
  ASSERT_EQ(load_asset_list(assets, scratch, table), VIMO_RC_OK);
  EXPECT_EQ(table.size(), 0u);
}

TEST(AssetList, BadListsAreRefusedAndLeaveAnEmptyTable) {
  Tracks f;
  const vimo_zu_decoder_v1_Asset_t unsorted[] = {f.asset(5), f.asset(2)};
  const vimo_zu_decoder_v1_Asset_t twice[] = {f.asset(2), f.asset(2)};
  // An id beyond the elements' 32-bit track ids is kept whole, found by
  // none of them.
  const vimo_zu_decoder_v1_Asset_t wide[] = {f.asset(1), f.asset((uint64_t{1} << 32) + 1)};
  vimo_zu_decoder_v1_Asset_t short_data = f.asset(4);
  short_data.data.size = 7 * 4 - 1;
  struct Case {
    const char* name;
    vimo_zu_decoder_v1_AssetList_t list;
    vimo_ReturnCode_t rc;
  } cases[] = {
      {"unsorted", {2, unsorted}, VIMO_RC_ERROR},
      {"an id twice", {2, twice}, VIMO_RC_ERROR},
      {"entries missing behind the count", {3, nullptr}, VIMO_RC_NULLPTR},
      {"an absurd count", {~uint64_t{0}, unsorted}, VIMO_RC_ERROR},
      {"too little data", {1, &short_data}, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_DATA_INSUFFICIENT},
      {"a 64-bit id", {2, wide}, VIMO_RC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssetTable table;
    std::vector<TrackAsset> scratch;
    const vimo_zu_decoder_v1_Asset_t good = f.asset(1);
    ASSERT_EQ(load_asset_list({1, &good}, scratch, table), VIMO_RC_OK);
    EXPECT_EQ(load_asset_list(c.list, scratch, table), c.rc);
    if (c.rc != VIMO_RC_OK) {
      EXPECT_EQ(table.size(), 0u) << "nothing of the previous step stays";
    } else {
      EXPECT_NE(table.find_asset(1), nullptr);
      EXPECT_NE(table.find_asset((uint64_t{1} << 32) + 1), nullptr);
    }
  }

  std::vector<vimo_zu_decoder_v1_Asset_t> storage;
  vimo_zu_decoder_v1_AssetList_t assets{};
  const vimo_zu_decoder_v1_ExternalTrack_t same[] = {f.track(6), f.track(6)};
  vimo_zu_decoder_v1_ExternalTrackList_t list{2, same};
  EXPECT_EQ(make_asset_list(&list, storage, assets), VIMO_RC_ERROR);
  list = {kMaxAssets + 1, same};
  EXPECT_EQ(make_asset_list(&list, storage, assets), VIMO_RC_ERROR);
  list = {1, nullptr};
  EXPECT_EQ(make_asset_list(&list, storage, assets), VIMO_RC_NULLPTR);
  EXPECT_EQ(assets.count, 0u);
}

}  // namespace comp_zu_decoder_core_render_context_test
}  // namespace vimo::zu::decoder
