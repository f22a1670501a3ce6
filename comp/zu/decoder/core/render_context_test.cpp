#include "comp/zu/decoder/core/render_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu::decoder {
namespace {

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
  EXPECT_TRUE(c.tables()->lossy);
  EXPECT_TRUE(c.tables()->pxc);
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

}  // namespace
}  // namespace vimo::zu::decoder
