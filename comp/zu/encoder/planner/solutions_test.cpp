/*
 * Exercises the attempts of a unit's search with a fake coder state, whose list of values tells
 * which state a Solution holds, and with PDUs that carry no payload and count only by address. The
 * tests build a set from an input and a unit plan, change the current attempt, copy it with
 * keep_best and read the best back, then restart or move the set. Others cover the staged signal,
 * the cache's reuse of objects and the recycling of PDUs.
 */
#include "comp/zu/encoder/planner/solutions.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "comp/zu/encoder/model/testing/fake_waveform_coding.h"

namespace vimo::zu::encoder {
namespace comp_zu_encoder_planner_solutions_test {

using model::testing::FakeState;

// A PDU that only tells itself apart.
class NullPdu final : public pdu::Interface {
 public:
  // These overrides only make the class concrete: the tests compare PDU pointers and call none of
  // them.
  std::optional<uint64_t> payload_bit_size(view::View&, pdu::StreamIndexMapper) override { return 0; }
  bool write_payload(schema::BitWriter&, view::View&, pdu::StreamIndexMapper) override { return true; }
  std::optional<pdu::HeaderRecord> header(uint64_t, const memory::Manager&) const override { return std::nullopt; }
  std::span<const uint64_t> stream_indices() const override { return {}; }
};

// The value marks the state: parameters() gives it back, so a test can see whether a state was
// cloned, overwritten or replaced.
std::unique_ptr<FakeState> state_with(uint64_t value) {
  auto state = std::make_unique<FakeState>();
  state->values = {value};
  return state;
}

TEST(Solutions, ANewSetHasNoBest) {
  planner::UnitPlan unit;
  InputSignal input;
  SolutionSet set(input, state_with(1), &unit);
  EXPECT_FALSE(set.has_best());
  EXPECT_EQ(set.best(), nullptr);
  EXPECT_EQ(set.current().bit_size(), 0u);
  EXPECT_TRUE(set.current().lfe_pdus.empty());
  // The waveform-coding PDU has its place in the list even while it is null, so a fresh attempt
  // gives one null entry and not an empty list.
  EXPECT_EQ(set.current().pdus(), PduList{nullptr});
}

TEST(Solutions, KeepBestCopiesCurrentWithAClonedState) {
  planner::UnitPlan unit;
  InputSignal input;
  SolutionSet set(input, state_with(1), &unit);
  AccountList accounts;
  accounts.results.push_back({9, nullptr});
  // set_bits swaps the two lists, so `accounts` comes back with what current held before, here
  // nothing.
  set.current().set_bits(100, accounts);
  EXPECT_TRUE(accounts.results.empty());
  set.keep_best();
  set.current().set_bits(200, accounts);
  EXPECT_EQ(accounts.results.size(), 1u);  // swapped out
  accounts.shared.push_back({3, nullptr});
  // By now `accounts` holds the result under key 9 and the shared entry under key 3. Both move
  // into current, and the second keep_best replaces the 100-bit best with this 200-bit one.
  set.current().set_bits(200, accounts);
  set.keep_best();
  // Later changes of current leave the best alone.
  set.current().set_bits(300, accounts);
  // The state is changed in place, so a best that merely shared the pointer would report 7 below
  // instead of 1.
  static_cast<FakeState*>(set.current().state())->values = {7};
  ASSERT_TRUE(set.has_best());
  EXPECT_EQ(set.best()->bit_size(), 200u);
  std::vector<uint64_t> parameters;
  set.best()->state()->parameters(parameters);
  EXPECT_EQ(parameters, std::vector<uint64_t>{1});
  EXPECT_NE(set.best()->state(), set.current().state());
  EXPECT_EQ(set.best()->account_list().shared.size(), 1u);
}

TEST(Solutions, PdusListTheWaveformCoderFirstAndObjectsLast) {
  Solution solution(state_with(0));
  // The array is in the expected output order, and each PDU has its own address, so exchanging two
  // of the lists in pdus() would fail the comparison.
  std::array<std::shared_ptr<pdu::Interface>, 6> made;
  for (auto& p : made) p = std::make_shared<NullPdu>();
  solution.waveform_coding_pdu = made[0];
  solution.lfe_pdus = {made[1]};
  solution.sasc_pdus = {made[2]};
  solution.vcc_pdus = {made[3]};
  solution.pcc_pdus = {made[4]};
  solution.poc_pdus = {made[5]};
  EXPECT_EQ(solution.pdus(), PduList(made.begin(), made.end()));
  // Copies share the PDUs.
  const Solution copy(solution);
  // Shared pointers compare by address, so equality here means the same objects and not equal
  // clones.
  EXPECT_EQ(copy.pdus(), solution.pdus());
}

TEST(Solutions, TheUnitSignalViewsTheInputAndFillsGapsWithSilence) {
  // Full scale at 24 bits is 1 << 23, so these samples are half of it and become 0.5 and -0.5 as
  // floats.
  std::vector<int32_t> left(8, 1 << 22), right(8, -(1 << 22));
  vimo_Frames_const_int32_t frames{};
  frames.channels[0] = left.data();
  frames.channels[1] = right.data();
  frames.channel_count = 2;
  frames.frame_size = 8;
  frames.bit_depth = 24;
  frames.sample_rate = 48000;
  InputSignal input;
  input.block_size = 8;
  input.sample_rate = 48000;
  input.channel_count = 2;
  input.bit_depth = 24;
  // Only the frame pointer and the two ready flags change here; the shape fields set above stay as
  // they are.
  input.reset(&frames);

  planner::UnitPlan unit;
  // The input has channels 0 and 1 only, so stream 4 is the gap that must come out silent.
  unit.streams = {1, 4};
  unit.lfe_streams = {0};
  SolutionSet set(input, nullptr, &unit);
  EXPECT_TRUE(input.float_ready);
  // Only the sample type the unit codes is staged; the integer form waits for a lossless unit.
  EXPECT_FALSE(input.int_ready);
  auto& signal = set.float_signal();
  ASSERT_NE(signal.streams.get(1), nullptr);
  ASSERT_NE(signal.streams.get(4), nullptr);
  EXPECT_FLOAT_EQ(signal.streams.get(1)->data()[0], -0.5f);
  EXPECT_FLOAT_EQ(signal.streams.get(4)->data()[3], 0.0f);
  EXPECT_FLOAT_EQ(signal.lfe_streams.get(0)->data()[0], 0.5f);
  // A view: writing the unit's stream writes the staged input.
  signal.streams.get(1)->data()[2] = 0.25f;
  EXPECT_FLOAT_EQ(input.float_streams.get(1)->data()[2], 0.25f);
  const SignalFormat format = set.signal_format();
  EXPECT_EQ(format.block_size, 8u);
  // Streams 1 and 4 are counted; the LFE stream is not.
  EXPECT_EQ(format.stream_count, 2u);

  // Lossless units see integer samples.
  planner::UnitPlan lossless = unit;
  lossless.is_lossless = true;
  // The same block now gets its integer form as well, with the samples at their raw values and not
  // scaled to -0.5.
  SolutionSet ints(input, nullptr, &lossless);
  EXPECT_TRUE(input.int_ready);
  EXPECT_EQ(ints.int_signal().streams.get(1)->data()[0], -(1 << 22));
  EXPECT_EQ(ints.signal_format().bit_depth, 24u);
}

TEST(Solutions, SilentBlocksMakeSilentStreams) {
  InputSignal input;
  input.block_size = 4;
  input.sample_rate = 48000;
  input.channel_count = 3;
  input.bit_depth = 16;
  input.silent_input_allowed = true;
  planner::UnitPlan unit;
  unit.streams = {0, 2};
  SolutionSet set(input, nullptr, &unit);
  // Staging covers all three input channels, while the unit's own signal holds just the two
  // streams its plan names.
  EXPECT_EQ(input.float_streams.size(), 3u);
  EXPECT_EQ(set.signal_format().stream_count, 2u);
  EXPECT_EQ(set.signal_format().bit_depth, 16u);
}

TEST(Solutions, ResetStartsTheNextUnitAfresh) {
  InputSignal input;
  input.block_size = 4;
  input.sample_rate = 48000;
  input.channel_count = 3;
  input.bit_depth = 16;
  input.silent_input_allowed = true;
  planner::UnitPlan first;
  first.streams = {0, 1};
  planner::UnitPlan second;
  second.streams = {2};
  SolutionSet set(input, state_with(1), &first);
  AccountList accounts;
  set.current().set_bits(50, accounts);
  set.current().waveform_coding_pdu = std::make_shared<NullPdu>();
  set.keep_best();
  set.lookup(4) = std::make_shared<int>(4);
  ASSERT_TRUE(set.reset(input, state_with(2), &second));
  EXPECT_FALSE(set.has_best());
  EXPECT_EQ(set.best(), nullptr);
  // The entry is emptied; its place stays for the next unit.
  EXPECT_EQ(set.cache().size(), 1u);
  // This has to follow the size check: lookup creates a missing entry, so calling it first would
  // give a size of 1 even if the key had been lost.
  EXPECT_EQ(set.lookup(4), nullptr);
  EXPECT_EQ(set.current().bit_size(), 0u);
  EXPECT_EQ(set.current().waveform_coding_pdu, nullptr);
  EXPECT_EQ(set.float_signal().streams.size(), 1u);
  // Stream 0 belonged to the first unit only; a view left over from it would show here.
  EXPECT_EQ(set.float_signal().streams.get(0), nullptr);
  EXPECT_NE(set.float_signal().streams.get(2), nullptr);
  set.current().set_bits(70, accounts);
  // The first unit's best had 50 bits and state value 1; both must be overwritten, as the checks
  // below show with 70 and 2.
  set.keep_best();
  EXPECT_EQ(set.best()->bit_size(), 70u);
  std::vector<uint64_t> parameters;
  set.best()->state()->parameters(parameters);
  EXPECT_EQ(parameters, std::vector<uint64_t>{2});
}

TEST(Solutions, KeptStatesAreReusedFromUnitToUnit) {
  InputSignal input;
  planner::UnitPlan unit;
  SolutionSet set(input, state_with(1), &unit);
  set.keep_best();
  // Kept to compare addresses after the next keep_best, and read again below, which relies on the
  // state object surviving that copy.
  const auto* kept = set.best()->state();
  // A new best is copied into the kept state, not into a new one.
  static_cast<FakeState*>(set.current().state())->values = {5};
  set.keep_best();
  EXPECT_EQ(set.best()->state(), kept);
  std::vector<uint64_t> parameters;
  kept->parameters(parameters);
  EXPECT_EQ(parameters, std::vector<uint64_t>{5});

  // The next unit restarts the current state instead of making one.
  view::WaveformCodingFields fields;
  model::testing::FakeWaveformCoding coder(&fields, {});
  const auto* current = set.current().state();
  // Ownership passes from current through renew_state to `renewed`, leaving current without a
  // state. The address noted before shows that the object is the same one.
  auto renewed = coder.renew_state(set.current().take_state());
  EXPECT_EQ(renewed.get(), current);
  renewed->parameters(parameters);
  EXPECT_TRUE(parameters.empty());
  // Without a state to restart, a new one is made.
  EXPECT_NE(coder.renew_state(nullptr), nullptr);
}

TEST(Solutions, MovingASetEmptiesTheTargetsCache) {
  planner::UnitPlan unit;
  InputSignal input;
  SolutionSet first(input, nullptr, &unit);
  first.lookup(1) = std::make_shared<int>(1);
  SolutionSet second(input, nullptr, &unit);
  second.lookup(2) = std::make_shared<int>(2);
  // The two caches hold different keys, so an empty result shows that neither the target's key 1
  // nor the source's key 2 survives the move.
  first = std::move(second);
  EXPECT_TRUE(first.cache().empty());
  EXPECT_EQ(first.unit(), &unit);
}

}  // namespace comp_zu_encoder_planner_solutions_test
}  // namespace vimo::zu::encoder

namespace vimo::zu::encoder {
namespace comp_zu_encoder_planner_solutions_test {

// A unit's cache entries come back for the next unit's `reuse` only when
// nobody else holds them; an emptied entry stays absent to readers.
TEST(Solutions, ReuseRefillsWhatNobodyHolds) {
  SolutionSet set;
  std::vector<int32_t>& first = set.reuse<std::vector<int32_t>>(7);
  first.assign({1, 2, 3});
  const std::vector<int32_t>* address = &first;
  // The entry is assigned first and then copied, so the double has two holders and reuse may not
  // hand it out.
  std::shared_ptr<void> held_elsewhere = set.lookup(8) = std::make_shared<double>(1.0);
  double& held = set.reuse<double>(8);  // held elsewhere: a new object
  EXPECT_NE(static_cast<void*>(&held), held_elsewhere.get());

  set.clear_cache();
  EXPECT_EQ(set.lookup(7), nullptr);  // absent until refilled
  std::vector<int32_t>& again = set.reuse<std::vector<int32_t>>(7);
  EXPECT_EQ(&again, address);  // the same object, its storage kept
  // reuse does not clear what it returns: the old 1, 2, 3 are still there, which is why a caller
  // must fill the object completely.
  EXPECT_EQ(again, (std::vector<int32_t>{1, 2, 3}));

  // An entry still shared at the clear is dropped, not kept aside.
  std::shared_ptr<void> copy = set.lookup(7);
  set.clear_cache();
  // `copy` keeps the old vector alive, so its address cannot be given to a new one and the
  // comparison is reliable.
  EXPECT_NE(static_cast<void*>(&set.reuse<std::vector<int32_t>>(7)), copy.get());
}

TEST(Solutions, RecycledPdusAreOnlyThoseNobodyHolds) {
  pdu::Recycler<NullPdu> recycler;
  std::shared_ptr<NullPdu> a = recycler.take();
  std::shared_ptr<NullPdu> b = recycler.take();
  EXPECT_NE(a, b);  // a is still held
  // The raw pointer does not count as a holder, so after the reset below the recycler alone has
  // the PDU and may hand it out again.
  NullPdu* const first = a.get();
  a.reset();
  EXPECT_EQ(recycler.take().get(), first);
  // Beyond the kept count new PDUs are made and not kept.
  std::vector<std::shared_ptr<NullPdu>> held;
  // `held` keeps each PDU in use, so the requests outrun what the recycler stores; its count stops
  // at kKept and the surplus PDUs belong to `held` alone.
  for (std::size_t i = 0; i < pdu::Recycler<NullPdu>::kKept + 4; ++i) held.push_back(recycler.take());
  EXPECT_EQ(recycler.kept(), pdu::Recycler<NullPdu>::kKept);
}

}  // namespace comp_zu_encoder_planner_solutions_test
}  // namespace vimo::zu::encoder
