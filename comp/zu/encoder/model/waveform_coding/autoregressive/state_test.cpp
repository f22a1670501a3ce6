/*
 * Pins down the helpers shared by the autoregressive coders: the order chosen for a sample rate,
 * the search state's copying, resetting and flattening, the separation of store keys, and the
 * sorted depth list. The state tests read results mostly through parameters(), reusing one output
 * vector, so they also depend on that call replacing old content.
 */
#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {
namespace comp_zu_encoder_model_waveform_coding_autoregressive_state_test {

// Covers both ends of the formula: rate 0 gives 6 - 6 = 0, while 192000 would give 6 + 18 = 24 and
// is capped at 16. 8000 gives 6 - 5 = 1, which is below kMinimumOrder although the function itself
// still returns it.
TEST(AutoregressiveState, PredictionOrderByRate) {
  for (const auto& [rate, order] : std::vector<std::pair<double, uint32_t>>{{8000, 1},
                                                                            {16000, 2},
                                                                            {32000, 4},
                                                                            {44100, 6},
                                                                            {48000, 6},
                                                                            {88200, 12},
                                                                            {96000, 12},
                                                                            {176400, 16},
                                                                            {192000, 16},
                                                                            {384000, 16},
                                                                            {0, 0}})
    EXPECT_EQ(prediction_order(rate), order) << rate;
}

TEST(AutoregressiveState, FingerprintAndCloneAndKeys) {
  State state;
  state.base = 7;
  state.values[5] = {1, 2};
  state.values[2] = {3};
  // The stale 99 must vanish, showing that parameters() clears its output first.
  std::vector<uint64_t> out = {99};
  state.parameters(out);
  // Stream 2 comes before stream 5 although it was added later.
  EXPECT_EQ(out, (std::vector<uint64_t>{3, 1, 2}));
  auto copy = state.clone();
  state.values[2] = {4};
  copy->parameters(out);
  // The clone owns its lists, so changing the source afterwards leaves it at 3.
  EXPECT_EQ(out, (std::vector<uint64_t>{3, 1, 2}));
  EXPECT_EQ(static_cast<State&>(*copy).base, 7u);
  // Keys mix the identifiers in order and by width.
  EXPECT_NE(keys::coefficients(1, 2), keys::coefficients(2, 1));
  // Equal identifiers under different names must not share an entry.
  EXPECT_NE(keys::encoder(0, 1), keys::encoder_state_previous_block(0, 1));
  EXPECT_EQ(keys::icc_data(3), store_key("krif_icc_data", uint64_t{3}));
  // The variant is 32 bits wide in the helper, so passing the same number as 64 bits yields
  // another key.
  EXPECT_NE(keys::sasc_scg_plan(1, 2), store_key("sasc_scg_plan", uint64_t{1}, uint64_t{2}));
}

// A kept best copies into its own lists; a restarted state gives no
// parameters until the next unit's signal fills it, and refuses nothing.
TEST(AutoregressiveState, AssignAndRestartKeepTheState) {
  State best;
  State current;
  current.base = 3;
  current.values[1] = {5, 6};
  // best holds no streams yet, so this takes the path that copies the whole map.
  ASSERT_TRUE(best.assign_from(current));
  std::vector<uint64_t> out;
  best.parameters(out);
  EXPECT_EQ(out, (std::vector<uint64_t>{5, 6}));
  EXPECT_EQ(best.base, 3u);
  struct Other final : IState {
    std::unique_ptr<IState> clone() const override { return nullptr; }
    void parameters(std::vector<uint64_t>& o) const override { o.clear(); }
  } other;
  // The type check fails, so best keeps what it held.
  EXPECT_FALSE(best.assign_from(other));

  ASSERT_TRUE(current.restart());
  current.parameters(out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(current.base, 0u);
  // Stream 1 is still in the map with an empty list; only the two zeros of stream 2 may show up in
  // the output.
  current.values[2].resize(2, 0);
  current.parameters(out);
  EXPECT_EQ(out, (std::vector<uint64_t>{0, 0}));
}

// Keys are inserted out of order, so the expected sequence comes from placement at insertion and
// not from a later sort.
TEST(AutoregressiveState, StreamBitDepthsKeepKeyOrder) {
  StreamBitDepths depths;
  depths[7] = 24;
  depths[2] = 16;
  depths[5] = 20;
  depths[2] = 18;  // an existing key is overwritten in place
  std::vector<std::pair<uint64_t, uint32_t>> seen(depths.begin(), depths.end());
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint32_t>>{{2, 18}, {5, 20}, {7, 24}}));
  EXPECT_EQ(depths.find(5)->second, 20U);
  // The search for 4 stops at 5, the next larger key; the equality check is what turns that into
  // end().
  EXPECT_EQ(depths.find(4), depths.end());
  EXPECT_EQ(depths.at(7), 24U);
  EXPECT_THROW((void)depths.at(3), std::out_of_range);
  depths.clear();
  EXPECT_TRUE(depths.empty());
  // This read inserts the key, which is why the size is 1 afterwards.
  EXPECT_EQ(depths[9], 0U);  // absent keys come in as 0
  EXPECT_EQ(depths.size(), 1U);
}

}  // namespace comp_zu_encoder_model_waveform_coding_autoregressive_state_test
}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
