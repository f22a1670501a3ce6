/*
 * Checks the block accounting over a stub planner and a scripted model, comparing the counted bits
 * with the size the serializer accepts. A test that builds a block calls begin_block, then
 * Agent::run for each unit, which adds that unit's best encoding, then end_block, which measures
 * the total again. Others work on the workspace's counters and producer tables directly.
 */
#include "comp/zu/encoder/agent/accounting.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/encoder/core/testing/stub_parts.h"

namespace vimo::zu::encoder::agent {
namespace comp_zu_encoder_agent_accounting_test {

using encoder::testing::FakeModel;
using encoder::testing::FakeModelScript;

struct Block {
  // Members initialize in declaration order: ready sets up the planner before workspace takes its
  // configuration, and model and agent then bind to the workspace's view.
  explicit Block(uint32_t units) : planner(0, units), ready(encoder::testing::initialize_stub(planner)) {}
  encoder::testing::StubPlanner planner;
  bool ready;
  Workspace workspace{&planner.config(), 0, false};
  FakeModel model{workspace.view};
  Agent agent{model, workspace.view};

  // The access unit as written, in bytes.
  uint64_t written_bytes() {
    std::vector<uint8_t> bytes(workspace.bit_size() + 16, 0);
    EXPECT_EQ(serialize_access_unit(workspace.bit_account, {bytes.size(), bytes.data()}), VIMO_RC_OK);
    // One byte less than the counted size must be refused, so the count is exact and not merely
    // large enough.
    EXPECT_EQ(serialize_access_unit(workspace.bit_account, {workspace.bit_size() - 1, bytes.data()}),
              VIMO_ZU_V1_ENCODER_RC_BUFFER_TOO_SMALL);
    return workspace.bit_size();
  }
};

TEST(BitAccounting, ABlockWithoutUnitsIsItsConfigurationAndTheGroupCount) {
  Block b(0);  // no units, and a configuration without streams
  ASSERT_TRUE(begin_block(b.model, b.workspace));
  ASSERT_TRUE(end_block(b.model, b.workspace));
  // The count of zero groups: a Rice code of 0 with the index width (1).
  EXPECT_EQ(b.workspace.block_bits, b.workspace.metadata_bits + 2);
  EXPECT_EQ(b.written_bytes(), (b.workspace.metadata_bits + 2 + 7) / 8);
  EXPECT_EQ(b.model.begin_blocks, 1u);
  EXPECT_EQ(b.model.end_blocks, 1u);
}

TEST(BitAccounting, BytesRoundUp) {
  Workspace w(nullptr, 0, false);
  for (const auto& [bits, bytes] : std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {1, 1}, {8, 1}, {9, 2}}) {
    // add_bits accumulates, so each case starts from zero; otherwise the last would see 0 + 1 + 8
    // + 9 = 18 bits, which is 3 bytes.
    w.block_bits = 0;
    w.add_bits(bits);
    EXPECT_EQ(w.bit_size(), bytes) << bits;
  }
}

TEST(BitAccounting, OnlyTheBestEncodingReachesTheBlock) {
  Block b(1);
  ASSERT_TRUE(begin_block(b.model, b.workspace));
  ASSERT_EQ(b.agent.run(b.workspace, b.planner.units()[0]), VIMO_RC_OK);
  // With a single encoding, best and last would coincide and the checks below would prove nothing.
  ASSERT_GT(b.model.encodings, 1u);
  ASSERT_EQ(b.workspace.block.pdus.size(), 1u);
  ASSERT_TRUE(end_block(b.model, b.workspace));
  // The best encoding's bits, whichever encoding came last.
  EXPECT_EQ(b.workspace.block_bits, b.workspace.metadata_bits + b.workspace.view.bit_size_best);
  EXPECT_EQ(b.written_bytes(), b.workspace.bit_size());
}

TEST(BitAccounting, SeveralUnitsCountTheGroupCountOnce) {
  // Two PDUs in one access unit: the account is the written size.
  Block b(2);
  b.planner.config();
  auto& units = const_cast<std::vector<planner::UnitPlan>&>(b.planner.units());
  units[0].streams = {0};
  units[1].streams = {1};
  ASSERT_TRUE(begin_block(b.model, b.workspace));
  for (const auto& unit : b.planner.units()) ASSERT_EQ(b.agent.run(b.workspace, unit), VIMO_RC_OK);
  ASSERT_TRUE(end_block(b.model, b.workspace));
  ASSERT_EQ(b.workspace.block.pdus.size(), 2u);
  // After end_block the account holds both PDUs, so this is their joint size with one group count,
  // not a sum of two unit sizes.
  uint64_t audio = 0;
  ASSERT_EQ(b.workspace.bit_account.audio_bit_size(audio), VIMO_RC_OK);
  EXPECT_EQ(b.workspace.block_bits, b.workspace.metadata_bits + audio);
  b.written_bytes();
}

// A producer whose state is a counter.
class CountingProducer : public Producer {
 public:
  // Exports a fresh copy, so a snapshot taken at 3 stays 3 when the counter moves on to 9.
  std::shared_ptr<void> export_state() override { return std::make_shared<int>(value); }
  void import_state(std::shared_ptr<void> state) override { value = state ? *static_cast<int*>(state.get()) : -1; }
  int value = 0;
};

TEST(BitAccounting, PendingResultsAreSnapshottedAndRestored) {
  Workspace w(nullptr, 0, false);
  EXPECT_EQ(w.lock_lookup(5), nullptr);  // made empty on first look-up
  auto producer = std::make_unique<CountingProducer>();
  // Taken before the move, because the table owns the producer afterwards.
  CountingProducer* p = producer.get();
  w.pdu_tables.producers[5] = std::move(producer);
  const auto result = std::make_shared<int>(42);
  w.pdu_tables.pending[5] = result;
  p->value = 3;
  AccountList saved = w.snapshot_pending();
  ASSERT_EQ(saved.results.size(), 1u);
  p->value = 9;
  w.clear_pending();
  EXPECT_TRUE(w.pdu_tables.pending.empty());
  w.restore(saved);
  EXPECT_EQ(p->value, 3);
  EXPECT_EQ(w.pdu_tables.pending.at(5), result);
  AccountList copy;
  copy.append(saved);
  copy.append(saved);
  EXPECT_EQ(copy.shared.size(), 2u);
  EXPECT_EQ(copy.shared.front().second, saved.shared.front().second);  // shared, not copied
}

}  // namespace comp_zu_encoder_agent_accounting_test
}  // namespace vimo::zu::encoder::agent
