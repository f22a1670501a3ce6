#include "v3denc/runner/runner.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <tuple>

#include "v3denc/core/async/thread_pool.h"
#include "v3denc/runner/testing/runner_test_support.h"

#include "v3denc/core/msg/message_inbox.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_runner_runner_test {

using runner_testing::Dependency;
using runner_testing::Log;
using runner_testing::TaskShape;
using runner_testing::TestRunner;

time::BlockGrid grid_of(uint64_t size, bool alternating = false) {
  return time::BlockGrid(time::BlockGridConfig{size, 48000, alternating, 0});
}

// A plan entry: stateful entries keep the default spec (a stateful type),
// the others hold a stateless one.
Plan::Entry& add_entry(Plan& plan, bool stateful) {
  Plan::Entry& e = plan.add(plan.size(), DataType::AudioBlockFloat);
  if (!stateful) e.spec.emplace<44>();
  return e;
}

using Inbox = msg::MessageInbox;

// Runs every job the runner produces on this thread until nothing is ready.
void drain(Runner& runner, async::JobQueue& queue) {
  uint64_t count = 0;
  for (;;) {
    ASSERT_EQ(runner.schedule(queue, count, Mode::Normal), VIMO_RC_OK);
    if (!queue.has_chunks()) return;
    async::Job job;
    while (queue.take_newest(job)) ASSERT_EQ(job.execute(), VIMO_RC_OK);
  }
}

TEST(RunnerSetUp, HistoryBlocksFromSamplesAndLookBack) {
  struct Case {
    uint64_t history_samples;
    int64_t lookback_offset;  // 0: no look-back input
    uint64_t expected;
  };
  const Case cases[] = {{0, 0, 1}, {1, 0, 2}, {256, 0, 2}, {257, 0, 3}, {0, -3, 3}, {256, -1, 2}};
  for (const auto& c : cases) {
    Log log;
    Plan plan;
    add_entry(plan, false);
    std::vector<TaskShape> shapes = {{}};
    if (c.lookback_offset != 0) {
      add_entry(plan, false).add_input(plan.entries().front(), {c.lookback_offset, 0});
      shapes.push_back({});
    }
    TestRunner runner(&log, shapes);
    Runner::Settings settings;
    settings.history_samples = c.history_samples;
    ASSERT_EQ(runner.initialize(settings, plan, grid_of(256)), VIMO_RC_OK);
    EXPECT_EQ(runner.history_blocks(), c.expected) << c.history_samples << " " << c.lookback_offset;
  }
}

TEST(RunnerSetUp, WindowsBecomeOffsets) {
  Log log;
  Plan plan;
  Plan::Entry& source = add_entry(plan, false);
  add_entry(plan, false).add_time_input(source, {0, 0, 1});
  add_entry(plan, false).add_time_input(source, {1, 0, 1});
  add_entry(plan, false).add_time_input(source, {256, 1, 1});
  add_entry(plan, false).add_time_input(source, {257, 0, 2});  // 128 samples per block at half rate
  TestRunner runner(&log, std::vector<TaskShape>(5));
  ASSERT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_OK);
  std::vector<Plan::StageOffsets> got;
  for (const auto& e : plan.entries())
    for (const auto& in : e.inputs) got.push_back(*in.stage_offsets);
  EXPECT_EQ(got, (std::vector<Plan::StageOffsets>{{0}, {-1, 0}, {-1, 0, 1}, {-3, -2, -1, 0}}));
  EXPECT_EQ(runner.history_blocks(), 3u);
  EXPECT_EQ(runner.lookahead_blocks(), 1u);
}

TEST(RunnerSetUp, LatencyFigures) {
  struct Case {
    std::optional<uint64_t> granted;
    vimo_ReturnCode_t rc;
    uint64_t in_flight;
  };
  // One block of look-ahead: the smallest latency is 2 x 256 - 1 = 511.
  const Case cases[] = {
      {std::nullopt, VIMO_RC_OK, 2},
      {511, VIMO_RC_OK, 2},
      {510, VIMO_V3DENC_V1_RC_LATENCY_TOO_SMALL, 0},
      {511 + 3 * 256, VIMO_RC_OK, 5},
      {511 + 3 * 256 + 255, VIMO_RC_OK, 5},
  };
  for (const auto& c : cases) {
    Inbox inbox;
    auto connection = inbox.connect();
    Log log;
    Plan plan;
    Plan::Entry& source = add_entry(plan, false);
    add_entry(plan, false).add_input(source, {0, 1});
    TestRunner runner(&log, {{}, {}}, msg::Sender(connection));
    Runner::Settings settings;
    settings.latency = c.granted;
    ASSERT_EQ(runner.initialize(settings, plan, grid_of(256)), c.rc);
    EXPECT_EQ(runner.lookahead_latency(), 511u);
    if (c.rc != VIMO_RC_OK) {
      ASSERT_EQ(inbox.texts.size(), 1u);
      EXPECT_EQ(inbox.texts[0], "Latency should be increased with '1' samples");
      EXPECT_EQ(inbox.codes[0], 154);
      continue;
    }
    EXPECT_TRUE(inbox.texts.empty());
    EXPECT_EQ(runner.ring().max_in_flight(), c.in_flight);
    EXPECT_EQ(runner.latency(), c.in_flight * 256 - 1);
  }
}

TEST(RunnerSetUp, WithoutLookAheadOneBlockIsInFlight) {
  Log log;
  Plan plan;
  add_entry(plan, true);
  TestRunner runner(&log, {{}});
  ASSERT_EQ(runner.initialize({}, plan, grid_of(480)), VIMO_RC_OK);
  EXPECT_EQ(runner.lookahead_blocks(), 0u);
  EXPECT_EQ(runner.lookahead_latency(), 479u);
  EXPECT_EQ(runner.ring().max_in_flight(), 1u);
  // One entry without inputs: a ring of N + 1 slots, one task per stage.
  EXPECT_EQ(runner.stages().size(), runner.history_blocks() + 1);
  for (const auto& stage : runner.stages()) EXPECT_EQ(stage.tasks.size(), 1u);
}

TEST(RunnerSetUp, RefusedPlansAndGrids) {
  Log log;
  {
    Plan plan;
    add_entry(plan, false);
    TestRunner runner(&log, {{}});
    time::BlockGrid never_set;
    EXPECT_EQ(runner.initialize({}, plan, never_set), VIMO_RC_NOT_INITIALIZED);
    time::BlockGrid bad(time::BlockGridConfig{401, 48000, true, 0});
    EXPECT_EQ(runner.initialize({}, plan, bad), VIMO_V3DENC_V1_RC_INVALID_ALTERNATING_BLOCK_SIZE);
  }
  {
    // An input with neither offsets nor a window.
    Plan plan;
    Plan::Entry& a = add_entry(plan, false);
    Plan::Entry& b = add_entry(plan, false);
    b.inputs.push_back(Plan::Input{a.id, a.data_type, std::nullopt, std::nullopt});
    TestRunner runner(&log, {{}, {}});
    EXPECT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_ERROR);
  }
  {
    // A look-ahead dependency between two entries without same-block edges.
    Plan plan;
    Plan::Entry& a = add_entry(plan, false);
    add_entry(plan, false).add_input(a, {1});
    TestRunner runner(&log, {{}, {}});
    EXPECT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_ERROR);
  }
  {
    // A same-block cycle with look-ahead elsewhere: refused, not recursed forever.
    Plan plan;
    Plan::Entry& a = add_entry(plan, false);
    Plan::Entry& b = add_entry(plan, false);
    a.add_input(b, {0});
    b.add_input(a, {0, 1});
    TestRunner runner(&log, {{}, {}});
    EXPECT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_ERROR);
  }
  {
    // A hook whose target is its own head.
    Plan plan;
    Plan::Entry& a = add_entry(plan, false);
    a.hook = Plan::Hook{[](Interface&, Interface&) { return VIMO_RC_STOP; }, a.id};
    TestRunner runner(&log, {{}});
    EXPECT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_ERROR);
  }
}

TEST(ScheduleMap, LatencySpanAccumulatesAlongChains) {
  // X needs Y one block later, Y needs Z of its own block, Z needs W one block later.
  const uint64_t W = 0, Z = 1, Y = 2, X = 3;
  schedule::Map map = {
      {{1, W}, {}},
      {{1, Z}, {{2, W}}},
      {{1, Y}, {{1, Z}}},
      {{1, X}, {{2, Y}, {0, X}}},
  };
  EXPECT_EQ(schedule::latency_span(map), 2u);
  EXPECT_EQ(schedule::max_entry(map), 3u);
  EXPECT_EQ(schedule::max_block(map), 2);
  map.erase({1, Z});
  map[{1, Z}] = {};
  EXPECT_EQ(schedule::latency_span(map), 1u);
  EXPECT_EQ(schedule::latency_span({}), 0u);
}

TEST(ScheduleMap, Validation) {
  struct Case {
    schedule::Map map;
    vimo_ReturnCode_t expected;
  };
  const Case cases[] = {
      {{{{1, 0}, {}}, {{1, 1}, {{1, 0}, {0, 1}}}}, VIMO_RC_OK},
      {{{{1, 0}, {}}, {{2, 1}, {}}}, VIMO_RC_UNKNOWN_FORMAT},                // two blocks
      {{{{1, 0}, {}}, {{1, 1}, {{1, 0}, {1, 0}}}}, VIMO_RC_UNKNOWN_FORMAT},  // duplicate
      // Look-ahead along the order: 0 -> 1 same block, 2 reads 1 one block later.
      {{{{1, 0}, {}}, {{1, 1}, {{1, 0}}}, {{1, 2}, {{2, 1}, {1, 1}}}}, VIMO_RC_OK},
      // Look-ahead against the order: 0 reads 1 one block later, but 1 needs 0.
      {{{{1, 0}, {{2, 1}}}, {{1, 1}, {{1, 0}}}}, VIMO_RC_UNKNOWN_FORMAT},
      // A same-block cycle with look-ahead present.
      {{{{1, 0}, {{1, 1}}}, {{1, 1}, {{1, 0}}}, {{1, 2}, {{2, 0}}}}, VIMO_RC_ERROR},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(schedule::validate(cases[i].map), cases[i].expected) << i;
}

TEST(StageRing, ReadinessAtStart) {
  // Entry 0 stateful, 1 and 2 without dependencies, 3 reads 0 one block back.
  schedule::Map map = {
      {{1, 0}, {{0, 0}}},
      {{1, 1}, {}},
      {{1, 2}, {}},
      {{1, 3}, {{0, 0}}},
  };
  StageRing ring;
  ASSERT_EQ(ring.set_up(map, {}, 1), VIMO_RC_OK);
  EXPECT_EQ(ring.size(), 2u);
  // Block 0's stateful task and its look-back reader are ready before any claim.
  EXPECT_EQ(ring.ready_list(0), (std::vector<uint64_t>{0, 3}));
  uint64_t slot = 99;
  ASSERT_TRUE(ring.claim_slot(slot));
  EXPECT_EQ(slot, 0u);
  EXPECT_FALSE(ring.claim_slot(slot));  // c = 1
  // Tasks without dependencies join at the claim; the highest id pops first.
  EXPECT_EQ(ring.pop_ready(0), 2u);
  EXPECT_EQ(ring.pop_ready(0), 1u);
  EXPECT_EQ(ring.pop_ready(0), 3u);
  EXPECT_EQ(ring.pop_ready(0), 0u);
  EXPECT_FALSE(ring.pop_ready(0));
  EXPECT_FALSE(ring.advance());
  for (uint64_t e : {2, 1, 3}) ASSERT_TRUE(ring.job_done(0, e, false));
  EXPECT_FALSE(ring.is_block_complete(0));
  ASSERT_TRUE(ring.job_done(0, 0, false));
  EXPECT_TRUE(ring.is_block_complete(0));
  // Block 1's stateful task and look-back reader became ready when block 0's task 0 completed.
  EXPECT_EQ(ring.ready_list(1), (std::vector<uint64_t>{0, 3}));
  EXPECT_FALSE(ring.job_done(0, 0, false));  // nothing queued any more
  EXPECT_TRUE(ring.advance());
  ASSERT_TRUE(ring.claim_slot(slot));
  EXPECT_EQ(slot, 1u);
}

// Taking a slot's ready tasks at once gives them in the order one by one
// does and counts them as taken alike: each completes once, the block
// completes, the owner is left idle.
TEST(StageRing, TakingAllReadyTasksMatchesTakingThemOneByOne) {
  schedule::Map map = {
      {{1, 0}, {{0, 0}}},
      {{1, 1}, {}},
      {{1, 2}, {}},
      {{1, 3}, {{0, 0}}},
  };
  StageRing one;
  StageRing all;
  ASSERT_EQ(one.set_up(map, {}, 1), VIMO_RC_OK);
  ASSERT_EQ(all.set_up(map, {}, 1), VIMO_RC_OK);
  uint64_t slot = 99;
  ASSERT_TRUE(one.claim_slot(slot));
  ASSERT_TRUE(all.claim_slot(slot));
  std::vector<uint64_t> one_by_one;
  for (uint64_t id = 0; one.pop_ready(slot, id);) one_by_one.push_back(id);
  std::vector<uint64_t> at_once{7};  // appended to
  ASSERT_TRUE(all.pop_all_ready(slot, at_once));
  EXPECT_EQ(one_by_one, (std::vector<uint64_t>{2, 1, 3, 0}));
  EXPECT_EQ(at_once, (std::vector<uint64_t>{7, 2, 1, 3, 0}));
  EXPECT_FALSE(all.pop_all_ready(slot, at_once));
  EXPECT_EQ(at_once.size(), 5u);
  for (StageRing* ring : {&one, &all}) {
    EXPECT_TRUE(ring->ready_list(slot).empty());
    ASSERT_TRUE(ring->open_claimed());
    EXPECT_TRUE(ring->owner_idle());
    for (uint64_t e : {2, 1, 3, 0}) EXPECT_TRUE(ring->job_done(slot, e, false)) << e;
    EXPECT_FALSE(ring->job_done(slot, 0, false));  // nothing queued any more
    EXPECT_TRUE(ring->is_block_complete(slot));
    EXPECT_TRUE(ring->oldest_complete());
  }
}

TEST(StageRing, AdvanceWaitsForTheOldestBlock) {
  schedule::Map map = {{{1, 0}, {}}, {{1, 1}, {{1, 0}, {2, 0}}}};
  StageRing ring;
  ASSERT_EQ(ring.set_up(map, {}, 1), VIMO_RC_OK);
  EXPECT_EQ(ring.max_in_flight(), 2u);  // raised to the span + 1
  uint64_t s0 = 0, s1 = 0;
  ASSERT_TRUE(ring.claim_slot(s0));
  ASSERT_TRUE(ring.claim_slot(s1));
  ASSERT_EQ(ring.pop_ready(s0), 0u);
  ASSERT_TRUE(ring.job_done(s0, 0, false));
  // Block 0's entry 1 needs block 1's entry 0 (look-ahead): not ready yet.
  EXPECT_FALSE(ring.has_ready(s0));
  ASSERT_EQ(ring.pop_ready(s1), 0u);
  ASSERT_TRUE(ring.job_done(s1, 0, false));
  EXPECT_EQ(ring.ready_list(s0), std::vector<uint64_t>{1});
  EXPECT_FALSE(ring.has_ready(s1));  // block 1's entry 1 waits for block 2
  // Complete block 1 by hand first: block 0 still holds the ring.
  ASSERT_EQ(ring.pop_ready(s0), 1u);
  EXPECT_FALSE(ring.advance());
  ASSERT_TRUE(ring.job_done(s0, 1, false));
  EXPECT_TRUE(ring.advance());
  EXPECT_FALSE(ring.advance());
}

// Block 0's entry 0 also notifies the look-ahead consumer of block -1, whose
// slot block 2 inherits; set-up takes that notification back, so block 2's
// entry 1 still waits for block 3.
TEST(StageRing, LookAheadNotificationsOfEarlyBlocksAreTakenBack) {
  schedule::Map map = {{{1, 0}, {}}, {{1, 1}, {{1, 0}, {2, 0}}}};
  StageRing ring;
  ASSERT_EQ(ring.set_up(map, {}, 1), VIMO_RC_OK);
  ASSERT_EQ(ring.size(), 3u);
  auto run = [&](uint64_t slot, uint64_t entry) {
    ASSERT_EQ(ring.pop_ready(slot), entry);
    ASSERT_TRUE(ring.job_done(slot, entry, false));
  };
  uint64_t b0 = 9, b1 = 9, b2 = 9, b3 = 9;
  ASSERT_TRUE(ring.claim_slot(b0));
  ASSERT_TRUE(ring.claim_slot(b1));
  run(b0, 0);
  run(b1, 0);
  run(b0, 1);
  ASSERT_TRUE(ring.advance());
  ASSERT_TRUE(ring.claim_slot(b2));
  ASSERT_EQ(b2, 2u);
  run(b2, 0);
  EXPECT_EQ(ring.slot_state(b2).satisfied[1], 1);
  EXPECT_FALSE(ring.has_ready(b2));  // block 3's entry 0 has not run
  run(b1, 1);
  ASSERT_TRUE(ring.advance());
  ASSERT_TRUE(ring.claim_slot(b3));
  run(b3, 0);
  EXPECT_EQ(ring.ready_list(b2), std::vector<uint64_t>{1});
}

// A finished task takes what it frees in every slot whose input is handed
// over (all claimed slots, once none has ready tasks left), never in a slot
// claimed after that; advancing closes the slot again.
TEST(StageRing, FinishedTasksTakeReadyTasksOnlyFromOpenSlots) {
  using Taken = std::vector<std::pair<uint64_t, uint64_t>>;
  // Entry 0 stateful, entry 1 reads entry 0 of the same block and the next.
  schedule::Map map = {{{1, 0}, {{0, 0}}}, {{1, 1}, {{1, 0}, {2, 0}}}};
  StageRing ring;
  ASSERT_EQ(ring.set_up(map, {}, 3), VIMO_RC_OK);
  uint64_t b0 = 9, b1 = 9, b2 = 9;
  ASSERT_TRUE(ring.claim_slot(b0));
  ASSERT_TRUE(ring.claim_slot(b1));
  EXPECT_FALSE(ring.open_claimed());  // block 0's entry 0 is still ready
  ASSERT_EQ(ring.pop_ready(b0), 0u);
  ASSERT_TRUE(ring.open_claimed());
  ASSERT_TRUE(ring.claim_slot(b2));  // claimed after the opening: closed

  Taken taken;
  ASSERT_TRUE(ring.job_done(b0, 0, false, &taken));
  EXPECT_EQ(taken, (Taken{{b1, 0}}));  // the next block's state
  taken.clear();
  ASSERT_TRUE(ring.job_done(b1, 0, false, &taken));
  // Block 0's reader of block 1; block 2's state waits for the owner.
  EXPECT_EQ(taken, (Taken{{b0, 1}}));
  EXPECT_EQ(ring.ready_list(b2), std::vector<uint64_t>{0});
  EXPECT_FALSE(ring.slot_state(b2).open);
  taken.clear();
  ASSERT_TRUE(ring.job_done(b0, 1, false, &taken));
  EXPECT_TRUE(taken.empty());
  ASSERT_TRUE(ring.advance());
  EXPECT_FALSE(ring.slot_state(b0).open);
  EXPECT_TRUE(ring.slot_state(b1).open);
}

// A finished task takes what it freed in other open slots in block order,
// also once the blocks wrap round the ring, in a ring small enough for a
// bit per slot and in one beyond that.
TEST(StageRing, FinishedTasksTakeInBlockOrderRoundTheRing) {
  using Taken = std::vector<std::pair<uint64_t, uint64_t>>;
  // Entry 0 stateful, entry 1 reads entry 0 of the same block and the next.
  schedule::Map map = {{{1, 0}, {{0, 0}}}, {{1, 1}, {{1, 0}, {2, 0}}}};
  for (const uint64_t in_flight : {3u, 70u}) {
    StageRing ring;
    ASSERT_EQ(ring.set_up(map, {}, in_flight), VIMO_RC_OK);
    const uint64_t n = ring.size();
    const auto slot = [&](int64_t block) { return schedule::slot_of(block, n); };
    uint64_t claimed = 0;
    ASSERT_TRUE(ring.claim_slot(claimed));
    ASSERT_EQ(ring.pop_ready(slot(0)), 0u);
    for (int64_t k = 0; k < static_cast<int64_t>(3 * n); ++k) {
      // Block k + 1 is claimed and opened before block k's state completes.
      ASSERT_TRUE(ring.claim_slot(claimed));
      ASSERT_EQ(claimed, slot(k + 1));
      ASSERT_TRUE(ring.open_claimed());
      Taken taken;
      ASSERT_TRUE(ring.job_done(slot(k), 0, false, &taken));
      const Taken expected = k == 0 ? Taken{{slot(1), 0}} : Taken{{slot(k - 1), 1}, {slot(k + 1), 0}};
      ASSERT_EQ(taken, expected) << in_flight << " " << k;
      if (k == 0) continue;
      ASSERT_TRUE(ring.job_done(slot(k - 1), 1, false));
      ASSERT_TRUE(ring.advance()) << k;
      EXPECT_TRUE(ring.owner_idle());
    }
  }
}

// The answers read without the lock follow the locked state: the owner is
// idle exactly when open_claimed would change nothing (nothing ready in a
// claimed slot, every claimed slot open), and the oldest block counts as
// complete from its last task until the ring advances.
TEST(StageRing, LockFreeAnswersFollowTheState) {
  using Taken = std::vector<std::pair<uint64_t, uint64_t>>;
  // Entry 0 stateful, entry 1 reads entry 0 of the same block and the next.
  schedule::Map map = {{{1, 0}, {{0, 0}}}, {{1, 1}, {{1, 0}, {2, 0}}}};
  StageRing ring;
  ASSERT_EQ(ring.set_up(map, {}, 3), VIMO_RC_OK);
  // Block 0's state is ready before the claim, in a slot nobody claimed.
  EXPECT_TRUE(ring.owner_idle());
  EXPECT_FALSE(ring.oldest_complete());
  uint64_t b0 = 9, b1 = 9, b2 = 9;
  ASSERT_TRUE(ring.claim_slot(b0));
  EXPECT_FALSE(ring.owner_idle());
  ASSERT_TRUE(ring.claim_slot(b1));
  ASSERT_EQ(ring.pop_ready(b0), 0u);
  EXPECT_FALSE(ring.owner_idle());  // claimed, not yet opened
  ASSERT_TRUE(ring.open_claimed());
  EXPECT_TRUE(ring.owner_idle());

  // A finished task off the pool leaves what it frees to the owner.
  ASSERT_TRUE(ring.job_done(b0, 0, false));
  EXPECT_FALSE(ring.owner_idle());
  ASSERT_EQ(ring.pop_ready(b1), 0u);
  EXPECT_TRUE(ring.owner_idle());
  // On the pool it takes it itself, unless the slot is not open yet.
  Taken taken;
  ASSERT_TRUE(ring.job_done(b1, 0, false, &taken));
  EXPECT_EQ(taken, (Taken{{b0, 1}}));
  EXPECT_TRUE(ring.owner_idle());
  ASSERT_TRUE(ring.claim_slot(b2));
  EXPECT_EQ(ring.ready_list(b2), std::vector<uint64_t>{0});  // made ready before its claim
  EXPECT_FALSE(ring.owner_idle());
  EXPECT_FALSE(ring.open_claimed());
  ASSERT_EQ(ring.pop_ready(b2), 0u);
  ASSERT_TRUE(ring.open_claimed());
  EXPECT_TRUE(ring.owner_idle());

  EXPECT_FALSE(ring.oldest_complete());
  taken.clear();
  ASSERT_TRUE(ring.job_done(b0, 1, false, &taken));
  EXPECT_TRUE(ring.oldest_complete());
  EXPECT_TRUE(ring.is_block_complete(b0));
  ASSERT_TRUE(ring.advance());
  EXPECT_FALSE(ring.oldest_complete());  // block 1's reader waits for block 2
  EXPECT_TRUE(ring.owner_idle());
}

// Repeat groups must be disjoint or nested (6), and only a group's head may
// feed tasks outside it, in its own block or a later one (7).
TEST(StageRing, GroupsThatOverlapOrLeakAreRefused) {
  using Groups = std::map<uint64_t, uint64_t>;  // head -> target
  // 0 -> 1 -> 2 -> 3 within a block.
  const schedule::Map chain = {{{1, 0}, {}}, {{1, 1}, {{1, 0}}}, {{1, 2}, {{1, 1}}}, {{1, 3}, {{1, 2}}}};
  // 0 -> 1 -> 2, and 3 reads 1.
  const schedule::Map side = {{{1, 0}, {}}, {{1, 1}, {{1, 0}}}, {{1, 2}, {{1, 1}}}, {{1, 3}, {{1, 1}}}};
  // 0 -> 1 -> 2, and 0 reads 1 of the block before: a member outside its block.
  const schedule::Map side_back = {{{1, 0}, {{0, 1}}}, {{1, 1}, {{1, 0}}}, {{1, 2}, {{1, 1}}}};
  const schedule::Map from_head = {{{1, 0}, {}}, {{1, 1}, {{1, 0}}}, {{1, 2}, {{1, 1}}}, {{1, 3}, {{0, 2}}}};
  const struct {
    const schedule::Map& map;
    Groups groups;
    vimo_ReturnCode_t expected;
  } cases[] = {
      {chain, {{2, 0}, {1, 0}}, VIMO_RC_OK},                // {0, 1} inside {0, 1, 2}
      {chain, {{2, 0}, {3, 2}}, VIMO_RC_BUFFER_TOO_SMALL},  // {0, 1, 2} and {2, 3} share 2
      {chain, {{2, 0}, {3, 1}}, VIMO_RC_BUFFER_TOO_SMALL},  // {0, 1, 2} and {1, 2, 3} share 1 and 2
      {side, {{2, 0}}, VIMO_RC_INVALID_ARGUMENT},           // member 1 feeds 3
      {side_back, {{2, 0}}, VIMO_RC_INVALID_ARGUMENT},      // member 1 feeds 0 of the next block
      {from_head, {{2, 0}}, VIMO_RC_OK},                    // only the head feeds 3, of the next block
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    StageRing ring;
    EXPECT_EQ(ring.set_up(cases[i].map, cases[i].groups, 1), cases[i].expected) << i;
    uint64_t slot = 0;
    EXPECT_EQ(ring.claim_slot(slot), cases[i].expected == VIMO_RC_OK) << i;
  }
}

TEST(Runner, BlockRangesWindowsAndRelease) {
  Log log;
  Plan plan;
  add_entry(plan, true);
  TestRunner runner(&log, {{0, {{0, -1}}}});
  Runner::Settings settings;
  settings.history_samples = 256;  // N = 2
  ASSERT_EQ(runner.initialize(settings, plan, grid_of(256)), VIMO_RC_OK);
  ASSERT_EQ(runner.history_blocks(), 2u);
  ASSERT_EQ(runner.stages().size(), 3u);
  EXPECT_EQ(runner.done_window().range, (time::Range{-512, 0, 48000}));

  time::Range block{};
  ASSERT_EQ(runner.start_block(block), VIMO_RC_OK);
  EXPECT_EQ(block, (time::Range{0, 256, 48000}));
  // c = 1 block in flight and N = 2 completed blocks held: no free stage.
  EXPECT_TRUE(runner.next_block_range().empty());
  EXPECT_EQ(runner.start_block(block), VIMO_V3DENC_V1_RC_NO_FREE_STAGE);
  EXPECT_EQ(runner.complete_block(), VIMO_V3DENC_V1_RC_STAGE_NOT_READY);

  async::JobQueue queue;
  drain(runner, queue);
  time::Range completed{};
  ASSERT_EQ(runner.complete_block(&completed), VIMO_RC_OK);
  EXPECT_EQ(completed, (time::Range{0, 256, 48000}));
  EXPECT_EQ(runner.done_window().size(), 3u);
  EXPECT_TRUE(runner.next_block_range().empty());

  uint64_t released = 0;
  EXPECT_EQ(runner.queue_blocks_until(257, &released), VIMO_RC_ERROR);  // after the last completed sample
  ASSERT_EQ(runner.queue_blocks_until(256, &released), VIMO_RC_OK);
  EXPECT_EQ(released, 1u);  // never below N = 2
  EXPECT_EQ(runner.done_window().range, (time::Range{-256, 256, 48000}));
  EXPECT_EQ(runner.next_block_range(), (time::Range{256, 512, 48000}));
}

TEST(Runner, RepeatHookRunsTheGroupAgainForTheSameBlock) {
  // g -> m -> h (head, hook targets g) -> x outside the group.
  Log log;
  Plan plan;
  Plan::Entry& g = add_entry(plan, false);
  Plan::Entry& m = add_entry(plan, false);
  m.add_input(g, {0});
  Plan::Entry& h = add_entry(plan, false);
  h.add_input(m, {0});
  Plan::Entry& x = add_entry(plan, false);
  x.add_input(h, {0});
  int calls = 0;
  h.hook = Plan::Hook{[&calls](Interface& target, Interface& task) {
                        EXPECT_EQ(target.id(), 0u);
                        EXPECT_EQ(task.id(), 2u);
                        return ++calls < 3 ? VIMO_RC_OK : VIMO_RC_STOP;
                      },
                      g.id};
  TestRunner runner(&log, {{1, {}}, {2, {{0, 0}}}, {0, {{1, 0}}}, {1, {{2, 0}}}});
  ASSERT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_OK);
  ASSERT_EQ(runner.ring().groups().size(), 1u);
  EXPECT_EQ(runner.ring().groups()[0].members, (std::vector<uint64_t>{0, 1, 2}));

  time::Range block{};
  ASSERT_EQ(runner.start_block(block), VIMO_RC_OK);
  async::JobQueue queue;
  drain(runner, queue);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ((log.runs[{0, 0}]), 3);
  EXPECT_EQ((log.runs[{0, 1}]), 3);
  EXPECT_EQ((log.runs[{0, 2}]), 3);
  EXPECT_EQ((log.runs[{0, 3}]), 1);
  EXPECT_EQ(log.completion_order.back(), (std::pair<int64_t, uint64_t>{0, 3}));
  EXPECT_EQ(log.violations, 0);
  EXPECT_EQ(runner.complete_block(), VIMO_RC_OK);
}

TEST(Runner, FailingHookFailsTheJob) {
  Log log;
  Plan plan;
  Plan::Entry& g = add_entry(plan, false);
  Plan::Entry& h = add_entry(plan, false);
  h.add_input(g, {0});
  h.hook = Plan::Hook{[](Interface&, Interface&) { return VIMO_RC_ERROR; }, g.id};
  TestRunner runner(&log, {{1, {}}, {1, {{0, 0}}}});
  ASSERT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_OK);
  time::Range block{};
  ASSERT_EQ(runner.start_block(block), VIMO_RC_OK);
  async::JobQueue queue;
  uint64_t count = 0;
  ASSERT_EQ(runner.schedule(queue, count, Mode::Normal), VIMO_RC_OK);
  async::Job job;
  ASSERT_TRUE(queue.take_newest(job));
  ASSERT_EQ(job.execute(), VIMO_RC_OK);  // g
  ASSERT_EQ(runner.schedule(queue, count, Mode::Normal), VIMO_RC_OK);
  ASSERT_TRUE(queue.take_newest(job));
  EXPECT_EQ(job.execute(), VIMO_V3DENC_V1_RC_JOB_FAILURE);  // h: its hook fails
}

// An owner that drives the runner from the pool's poll, as the encoder's
// stages do: retire finished blocks, release history, start new blocks,
// schedule ready tasks.
class Owner : public async::Scheduler {
 public:
  Owner(Runner& runner, int64_t blocks_to_start, int64_t blocks_wanted)
      : runner_(runner), to_start_(blocks_to_start), wanted_(blocks_wanted) {}

  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t& progress) override {
    time::Range range{};
    for (;;) {
      const auto rc = runner_.complete_block(&range);
      if (rc == VIMO_V3DENC_V1_RC_STAGE_NOT_READY) break;
      if (rc != VIMO_RC_OK) return rc;
      completed.push_back(range);
      ++progress;
    }
    if (static_cast<int64_t>(completed.size()) >= wanted_) {
      if (!finished_) done.set_value();
      finished_ = true;
      return VIMO_RC_OUT_OF_DATA;
    }
    if (const auto rc = runner_.queue_blocks_until(runner_.done_window().range.stop, nullptr); rc != VIMO_RC_OK)
      return rc;
    while (started_ < to_start_) {
      const auto rc = runner_.start_block(range);
      if (rc == VIMO_V3DENC_V1_RC_NO_FREE_STAGE) break;
      if (rc != VIMO_RC_OK) return rc;
      ++started_;
      ++progress;
    }
    // Every task scheduled is progress, also one that completed at once
    // without a job.
    uint64_t tasks = 0;
    const auto rc = runner_.schedule(queue, tasks, Mode::Normal);
    progress += tasks;
    polled_tasks += tasks;
    return rc;
  }

  std::vector<time::Range> completed;
  uint64_t polled_tasks = 0;  // tasks the polls scheduled
  std::promise<void> done;

 private:
  Runner& runner_;
  int64_t to_start_;
  int64_t wanted_;
  int64_t started_ = 0;
  bool finished_ = false;
};

// Runs the owner's blocks on a pool of `workers` until it has all it wants.
void run_on_pool(Owner& owner, uint64_t workers) {
  async::ThreadPool pool(true);
  ASSERT_TRUE(pool.add(&owner));
  ASSERT_TRUE(pool.start(workers));
  owner.done.get_future().get();
  pool.stop();
  EXPECT_EQ(pool.report_errors(), VIMO_RC_OK);
}

void expect_each_ran_once(Log& log, int64_t blocks, uint64_t entries) {
  for (int64_t b = 0; b < blocks; ++b)
    for (uint64_t e = 0; e < entries; ++e) EXPECT_EQ((log.runs[{b, e}]), 1) << b << " " << e;
}

// Which row followers a plan asks for the runner takes: only where the
// follower reads its source in the same block and every other input of it
// comes before the source, one follower per source, none in a repeat group.
TEST(RunnerSetUp, RowFollowersThePlanAllows) {
  constexpr uint64_t kNone = StageRing::kNoFollower;
  struct Case {
    const char* name;
    // Entries 0 (first), 1 (the source, reads 0), 2 (beside it, reads 0)
    // and 3 (reads 1), which the case connects further; `extra` adds 4.
    void (*connect)(Plan::Entry& first, Plan::Entry& source, Plan::Entry& beside, Plan::Entry& follower);
    bool extra;
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {"an input before the source",
       [](auto& first, auto& source, auto&, auto& f) {
         f.add_input(first, {0});
         f.row_source = source.id;
       },
       false,
       {kNone, 3, kNone, kNone}},
      {"an input beside the source",
       [](auto&, auto& source, auto& beside, auto& f) {
         f.add_input(beside, {0});
         f.row_source = source.id;
       },
       false,
       {kNone, kNone, kNone, kNone}},
      {"the source's previous block too",
       [](auto&, auto& source, auto&, auto& f) {
         f.add_input(source, {-1});
         f.row_source = source.id;
       },
       false,
       {kNone, kNone, kNone, kNone}},
      {"a source it does not read",
       [](auto&, auto&, auto& beside, auto& f) { f.row_source = beside.id; },
       false,
       {kNone, kNone, kNone, kNone}},
      {"a second follower of one source",
       [](auto&, auto& source, auto&, auto& f) { f.row_source = source.id; },
       true,
       {kNone, 3, kNone, kNone, kNone}},
      {"a repeat group",
       [](auto&, auto& source, auto&, auto& f) {
         f.row_source = source.id;
         f.hook = Plan::Hook{[](Interface&, Interface&) { return VIMO_RC_STOP; }, source.id};
       },
       false,
       {kNone, kNone, kNone, kNone}},
  };
  for (const auto& c : cases) {
    Log log;
    Plan plan;
    const auto reading = [&plan](const Plan::Entry& producer) -> Plan::Entry& {
      return add_entry(plan, false).add_input(producer, {0});
    };
    Plan::Entry& first = add_entry(plan, false);
    Plan::Entry& source = reading(first);
    Plan::Entry& beside = reading(first);
    Plan::Entry& follower = reading(source);
    c.connect(first, source, beside, follower);
    if (c.extra) reading(source).row_source = source.id;
    TestRunner runner(&log, std::vector<TaskShape>(plan.size()));
    ASSERT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_OK) << c.name;
    EXPECT_EQ(runner.followers(), c.expected) << c.name;
  }
}

// A chain of row followers (1 -> 2, two rows of 2 per row of 1 -> 3; 3
// also reads 1 row by row) and a task after it that reads the whole of 1
// and 3: each row of a follower runs after the row of what it follows,
// before that task completed, and everything else waits as before; on the
// pool with several blocks in flight too, and for a chain that has no jobs.
TEST(Runner, FollowersRunRowByRow) {
  const auto make_plan = [](Plan& plan) {
    Plan::Entry& e0 = add_entry(plan, false);
    Plan::Entry& e1 = add_entry(plan, true);
    e1.add_input(e0, {0});
    Plan::Entry& e2 = add_entry(plan, false);
    e2.add_input(e1, {0}).add_input(e0, {0}).row_source = e1.id;
    e2.rows_per_source_row = 2;
    Plan::Entry& e3 = add_entry(plan, false);
    e3.add_input(e2, {0}).add_input(e1, {0}).row_source = e2.id;
    add_entry(plan, false).add_input(e3, {0}).add_input(e1, {0});
  };
  // 2 rows of 1 are followed by 3 rows of 2 (the last row of 1 by one).
  const auto shapes = [](int rows) {
    const int followed = rows == 0 ? 0 : 2 * rows - 1;
    return std::vector<TaskShape>{{1, {}},
                                  {rows, {{0, 0}, {1, -1}}},
                                  {followed, {{1, 0}, {0, 0}}, {{1, 2}}},
                                  {followed, {{2, 0}, {1, 0}}, {{1, 2}, {2, 1}}},
                                  {2, {{3, 0}, {1, 0}}}};
  };
  {
    Log log;
    Plan plan;
    make_plan(plan);
    TestRunner runner(&log, shapes(2));
    ASSERT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_OK);
    EXPECT_EQ(runner.followers(),
              (std::vector<uint64_t>{StageRing::kNoFollower, 2, 3, StageRing::kNoFollower, StageRing::kNoFollower}));
    for (int64_t b = 0; b < 3; ++b) {
      time::Range block{};
      ASSERT_EQ(runner.start_block(block), VIMO_RC_OK);
      async::JobQueue queue;
      drain(runner, queue);
      ASSERT_EQ(runner.complete_block(), VIMO_RC_OK) << b;
      ASSERT_EQ(runner.queue_blocks_until(block.stop, nullptr), VIMO_RC_OK);
    }
    EXPECT_EQ(log.violations, 0);
    EXPECT_GT(log.early_rows, 0);
    expect_each_ran_once(log, 3, 5);
  }
  // One row: every task of the chain makes one job, which completes it
  // without a count and still releases its follower's row.
  for (const auto& [workers, rows] : {std::pair{1, 2}, {4, 3}, {4, 0}, {1, 1}, {4, 1}}) {
    Log log;
    Plan plan;
    make_plan(plan);
    TestRunner runner(&log, shapes(rows));
    Runner::Settings settings;
    settings.latency = 3 * 256 - 1;  // three blocks in flight
    ASSERT_EQ(runner.initialize(settings, plan, grid_of(256)), VIMO_RC_OK);
    constexpr int64_t kBlocks = 24;
    Owner owner(runner, kBlocks, kBlocks);
    run_on_pool(owner, static_cast<uint64_t>(workers));
    EXPECT_EQ(log.violations, 0) << workers << " " << rows;
    expect_each_ran_once(log, kBlocks, 5);
  }
}

// A follower whose job count does not fit the task it follows (one or two
// jobs per row of it: 2 to 4 jobs for 2 rows) cannot be run row by row: the
// schedule fails.
TEST(Runner, FollowerWithOtherRowsFails) {
  for (const auto& [step, jobs, fits] :
       {std::tuple{1, 3, false}, {1, 1, false}, {2, 5, false}, {2, 2, false}, {2, 3, true}, {2, 4, true}}) {
    Log log;
    Plan plan;
    Plan::Entry& e0 = add_entry(plan, false);
    Plan::Entry& e1 = add_entry(plan, false);
    e1.add_input(e0, {0}).row_source = e0.id;
    e1.rows_per_source_row = static_cast<uint64_t>(step);
    TestRunner runner(&log, {{2, {}}, {jobs, {{0, 0}}, {{0, step}}}});
    ASSERT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_OK);
    time::Range block{};
    ASSERT_EQ(runner.start_block(block), VIMO_RC_OK);
    async::JobQueue queue;
    uint64_t count = 0;
    EXPECT_EQ(runner.schedule(queue, count, Mode::Normal), fits ? VIMO_RC_OK : VIMO_RC_ERROR) << step << " " << jobs;
  }
}

// A small plan with a stateful source, look-back, look-ahead, a windowed
// input and a task without jobs runs block by block on the thread pool:
// every block completes, in order, and no task ran before its producers;
// also when the workers build the tasks the owner finds ready.
TEST(Runner, PlanRunsBlockByBlockOnTheThreadPool) {
  for (const auto& [workers, on_workers] : {std::pair{1, false}, {4, false}, {1, true}, {4, true}}) {
    Log log;
    Plan plan;
    Plan::Entry& e0 = add_entry(plan, true);
    Plan::Entry& e1 = add_entry(plan, false);
    e1.add_input(e0, {-1, 0});
    Plan::Entry& e2 = add_entry(plan, false);
    e2.add_input(e1, {0, 1});
    Plan::Entry& e3 = add_entry(plan, false);
    e3.add_input(e2, {0});
    Plan::Entry& e4 = add_entry(plan, true);
    e4.add_time_input(e0, {300, 0, 1});
    const std::vector<TaskShape> shapes = {
        {2, {{0, -1}}},
        {3, {{0, -1}, {0, 0}}},
        {1, {{1, 0}, {1, 1}}},
        {0, {{2, 0}}},
        {1, {{4, -1}, {0, -2}, {0, -1}, {0, 0}}},
    };
    TestRunner runner(&log, shapes);
    Runner::Settings settings;
    settings.latency = 3 * 256 - 1;  // one block beyond the look-ahead
    settings.build_on_workers = on_workers;
    ASSERT_EQ(runner.initialize(settings, plan, grid_of(256)), VIMO_RC_OK);
    EXPECT_EQ(runner.history_blocks(), 2u);
    EXPECT_EQ(runner.lookahead_blocks(), 1u);
    EXPECT_EQ(runner.ring().max_in_flight(), 3u);

    constexpr int64_t kBlocks = 24;
    Owner owner(runner, kBlocks + 1, kBlocks);
    run_on_pool(owner, static_cast<uint64_t>(workers));

    ASSERT_GE(owner.completed.size(), static_cast<std::size_t>(kBlocks));
    for (std::size_t b = 0; b < owner.completed.size(); ++b)
      EXPECT_EQ(owner.completed[b],
                (time::Range{static_cast<int64_t>(b) * 256, static_cast<int64_t>(b + 1) * 256, 48000}));
    EXPECT_EQ(log.violations, 0) << workers << on_workers;
    expect_each_ran_once(log, kBlocks, 5);
  }
}

// A completion the task has no job left for fails, whether the task never
// made jobs in the slot or all of them completed, and changes nothing: the
// task's later blocks run as usual, in the same stages.
TEST(Runner, CompletionsBeyondTheJobsAreRefused) {
  Log log;
  Plan plan;
  add_entry(plan, true);
  TestRunner runner(&log, {{2, {{0, -1}}}});
  ASSERT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_OK);
  const uint64_t stages = runner.stages().size();
  Stage& first = runner.stages()[0];
  ASSERT_NE(first.task_at(0), nullptr);
  EXPECT_FALSE(runner.on_job_complete(*first.task_at(0), 0, 0, first));       // nothing made yet
  EXPECT_FALSE(runner.on_job_complete(*first.task_at(0), stages, 0, first));  // no such slot
  EXPECT_FALSE(runner.on_job_complete(*first.task_at(0), 0, 1, first));       // no such entry
  const auto blocks = static_cast<int64_t>(2 * stages + 1);
  for (int64_t b = 0; b < blocks; ++b) {
    time::Range block{};
    ASSERT_EQ(runner.start_block(block), VIMO_RC_OK) << b;
    async::JobQueue queue;
    drain(runner, queue);
    const uint64_t slot = schedule::slot_of(b, stages);
    Stage& stage = runner.stages()[slot];
    for (int extra = 0; extra < 2; ++extra)
      EXPECT_FALSE(runner.on_job_complete(*stage.task_at(0), slot, 0, stage)) << b;
    ASSERT_EQ(runner.complete_block(), VIMO_RC_OK) << b;
    ASSERT_EQ(runner.queue_blocks_until(block.stop, nullptr), VIMO_RC_OK);
  }
  EXPECT_EQ(log.violations, 0);
  expect_each_ran_once(log, blocks, 1);
}

// Off the pool a start job runs the jobs it makes at once; what they free
// (here through a task without jobs) waits for the owner's next schedule.
TEST(Runner, StartJobsOffThePoolRunTheirJobsAtOnce) {
  Log log;
  Plan plan;
  Plan::Entry& e0 = add_entry(plan, true);
  Plan::Entry& e1 = add_entry(plan, false);
  e1.add_input(e0, {0});
  Plan::Entry& e2 = add_entry(plan, false);
  e2.add_input(e1, {0});
  TestRunner runner(&log, {{2, {{0, -1}}}, {0, {{0, 0}}}, {3, {{1, 0}}}});
  Runner::Settings settings;
  settings.build_on_workers = true;
  ASSERT_EQ(runner.initialize(settings, plan, grid_of(256)), VIMO_RC_OK);
  for (int64_t b = 0; b < 3; ++b) {
    time::Range block{};
    ASSERT_EQ(runner.start_block(block), VIMO_RC_OK);
    async::JobQueue queue;
    uint64_t count = 0;
    ASSERT_EQ(runner.schedule(queue, count, Mode::Normal), VIMO_RC_OK);
    EXPECT_EQ(count, 1u);  // e0's start job, not its jobs
    drain(runner, queue);
    ASSERT_EQ(runner.complete_block(), VIMO_RC_OK) << b;
    ASSERT_EQ(runner.queue_blocks_until(block.stop, nullptr), VIMO_RC_OK);
  }
  EXPECT_EQ(log.violations, 0);
  expect_each_ran_once(log, 3, 3);
}

TEST(Runner, DefaultStagesUseThePlansTaskTypes) {
  Plan plan;
  plan.add(DataType::TimeRange, spec::time::range::Task{24000});
  Runner runner;
  ASSERT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_OK);
  EXPECT_EQ(runner.time_range_tasks(), std::vector<uint64_t>{0});
  time::Range block{};
  ASSERT_EQ(runner.start_block(block), VIMO_RC_OK);
  auto* range_task = output_of<time::Range>(*runner.stages()[0].task_at(0), DataType::TimeRange);
  ASSERT_NE(range_task, nullptr);
  EXPECT_EQ(*range_task, (time::Range{0, 128, 24000}));
  async::JobQueue queue;
  drain(runner, queue);
  EXPECT_EQ(runner.complete_block(), VIMO_RC_OK);
}

// A finished task's worker schedules the tasks of its block that it freed,
// also through a task without jobs, so the polls hand out only what no
// finished task in the block frees: here each block's first task.
TEST(Runner, WorkersScheduleTheTasksTheyFreeInTheirBlock) {
  for (int workers : {1, 3}) {
    Log log;
    Plan plan;
    Plan::Entry& e0 = add_entry(plan, false);
    Plan::Entry& e1 = add_entry(plan, false);
    e1.add_input(e0, {0});
    Plan::Entry& e2 = add_entry(plan, false);
    e2.add_input(e1, {0});
    Plan::Entry& e3 = add_entry(plan, false);
    e3.add_input(e1, {0});
    Plan::Entry& e4 = add_entry(plan, false);
    e4.add_input(e2, {0});
    e4.add_input(e3, {0});
    TestRunner runner(&log, {{1, {}}, {2, {{0, 0}}}, {0, {{1, 0}}}, {3, {{1, 0}}}, {1, {{2, 0}, {3, 0}}}});
    ASSERT_EQ(runner.initialize({}, plan, grid_of(256)), VIMO_RC_OK);

    constexpr int64_t kBlocks = 6;
    Owner owner(runner, kBlocks, kBlocks);
    run_on_pool(owner, static_cast<uint64_t>(workers));

    EXPECT_EQ(owner.polled_tasks, static_cast<uint64_t>(kBlocks)) << workers;
    EXPECT_EQ(log.violations, 0) << workers;
    expect_each_ran_once(log, kBlocks, 5);
  }
}

// A stateful task frees its next block's run, in a later slot: with several
// blocks in flight the workers schedule those runs themselves once the
// owner has seen the blocks, so at most the first block of each batch the
// owner starts waits for a poll (fewer when a worker polls as soon as a
// block completes, starting the next before the state is handed on).
TEST(Runner, WorkersScheduleTheStateOfLaterBlocksTheOwnerHandedOver) {
  for (int workers : {1, 3}) {
    Log log;
    Plan plan;
    Plan::Entry& e0 = add_entry(plan, true);
    Plan::Entry& e1 = add_entry(plan, false);
    e1.add_input(e0, {0});
    TestRunner runner(&log, {{1, {{0, -1}}}, {1, {{0, 0}}}});
    Runner::Settings settings;
    settings.latency = 3 * 256 - 1;  // three blocks in flight
    ASSERT_EQ(runner.initialize(settings, plan, grid_of(256)), VIMO_RC_OK);
    ASSERT_EQ(runner.ring().max_in_flight(), 3u);

    constexpr int64_t kBlocks = 12;
    Owner owner(runner, kBlocks, kBlocks);
    run_on_pool(owner, static_cast<uint64_t>(workers));

    if (workers == 1) {
      EXPECT_GE(owner.polled_tasks, 1u);
      EXPECT_LE(owner.polled_tasks, static_cast<uint64_t>(kBlocks / 3));
    }
    EXPECT_LT(owner.polled_tasks, static_cast<uint64_t>(kBlocks)) << workers;
    EXPECT_EQ(log.violations, 0) << workers;
    expect_each_ran_once(log, kBlocks, 2);
  }
}

}  // namespace v3denc_runner_runner_test
}  // namespace vimo::v3denc::v1::task
