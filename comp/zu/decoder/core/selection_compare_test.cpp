#include "comp/zu/decoder/core/selection_compare.h"

#include <gtest/gtest.h>

namespace vimo::zu::decoder::v1 {
namespace comp_zu_decoder_core_selection_compare_test {

// Two streams at 48 kHz, claimed at the rate divisor `d` (0: unclaimed),
// marked used where `used`.
AssetStore store(uint32_t d, bool used = false) {
  AssetStore s;
  EXPECT_TRUE(s.initialize(48000, 2));
  if (d != 0) {
    EXPECT_NE(s.claim_stream(0, d), nullptr);
    EXPECT_NE(s.claim_stream(1, d), nullptr);
  }
  if (used) s.use_all_claimed();
  return s;
}

TEST(SelectionCompare, LayoutLeavesOutWhatIsClaimedAndUsed) {
  const AssetStore claimed = store(1), used = store(1, true), halved = store(2);
  EXPECT_TRUE(same_unit_layout(claimed, used));
  EXPECT_FALSE(same_unit_description(claimed, used));
  EXPECT_FALSE(same_unit_layout(claimed, halved));
  EXPECT_FALSE(same_unit_description(claimed, halved));
  EXPECT_TRUE(same_unit_description(used, store(1, true)));
}

// An answer is kept only for the store the caller vouches for, given again
// only while the caller vouches for the store asked about, and forgotten
// when told. Each step asks about a store whose fresh answer differs from
// the kept one wherever taking the kept one would be wrong.
TEST(StoreRecall, GivesAKeptAnswerOnlyForTheStoreItWasFoundFor) {
  const AssetStore current = store(1), same_layout = store(1, true), other = store(2);
  StoreRecall recall;
  int asked = 0;
  const auto vouch = [&asked](bool v) {
    return [&asked, v] {
      ++asked;
      return v;
    };
  };
  // Not vouched for: found afresh each time, nothing kept.
  EXPECT_FALSE(recall.same_layout(current, other, vouch(false)));
  EXPECT_TRUE(recall.same_layout(current, same_layout, vouch(false)));
  EXPECT_FALSE(recall.same_layout(current, other, vouch(false)));
  // Vouched for: found once, then given for the store vouched for.
  EXPECT_TRUE(recall.same_layout(current, same_layout, vouch(true)));
  EXPECT_TRUE(recall.same_layout(current, other, vouch(true)));
  // A store not vouched for is compared, and the kept answer stays.
  EXPECT_FALSE(recall.same_layout(current, other, vouch(false)));
  EXPECT_TRUE(recall.same_layout(current, other, vouch(true)));
  // Forgotten: found afresh, and kept again.
  recall.forget();
  EXPECT_FALSE(recall.same_layout(current, other, vouch(true)));
  EXPECT_FALSE(recall.same_layout(current, same_layout, vouch(true)));
  EXPECT_GT(asked, 0);

  // The whole store against the one planned, the same way.
  EXPECT_FALSE(recall.same_description(current, other, false));
  EXPECT_TRUE(recall.same_description(current, current, false));
  EXPECT_FALSE(recall.same_description(current, same_layout, false));
  EXPECT_TRUE(recall.same_description(current, current, true));
  EXPECT_TRUE(recall.same_description(current, other, true));
  EXPECT_FALSE(recall.same_description(current, other, false));
  EXPECT_TRUE(recall.same_description(current, same_layout, true));
  recall.forget();
  EXPECT_FALSE(recall.same_description(current, same_layout, true));
  EXPECT_FALSE(recall.same_description(current, current, true));
  // Each answer is kept apart: forgetting covers both, and the layout's
  // kept answer is not the whole store's.
  recall.forget();
  EXPECT_TRUE(recall.same_layout(current, same_layout, vouch(true)));
  EXPECT_FALSE(recall.same_description(current, same_layout, true));
  EXPECT_TRUE(recall.same_layout(current, other, vouch(true)));
  EXPECT_FALSE(recall.same_description(current, current, true));
}

}  // namespace comp_zu_decoder_core_selection_compare_test
}  // namespace vimo::zu::decoder::v1
