/*
 * Checks that window mode 1 alone picks the eight-window tables, and pins the bit widths of coded
 * fields together with the helpers that refuse values those fields cannot hold.
 */
#include "comp/zu/pwc/window_groups.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "comp/zu/schema/pdu_widths.h"

namespace vimo::zu {
namespace comp_zu_pwc_window_groups_test {

std::vector<uint64_t> as_vector(std::span<const uint64_t> s) { return {s.begin(), s.end()}; }

TEST(PwcWindowGroups, ModeOneIsShortEveryOtherModeLong) {
  EXPECT_EQ(as_vector(pwc::window_groups(1)), std::vector<uint64_t>(8, 1));
  EXPECT_EQ(as_vector(pwc::line_groups(1)), (std::vector<uint64_t>{8, 8, 16, 32, 64}));
  // The selectors compare with 1 only, so even 0xFFFFFFFF gets the long tables and is not refused.
  for (uint32_t mode : {0u, 2u, 3u, 0xFFFFFFFFu}) {
    EXPECT_EQ(as_vector(pwc::window_groups(mode)), std::vector<uint64_t>{1}) << mode;
    EXPECT_EQ(as_vector(pwc::line_groups(mode)), (std::vector<uint64_t>{64, 64, 128, 256, 512})) << mode;
  }
  const auto sum = [](std::span<const uint64_t> s) { return std::accumulate(s.begin(), s.end(), uint64_t{0}); };
  EXPECT_EQ(sum(pwc::line_groups_short), 128u);
  EXPECT_EQ(sum(pwc::line_groups_long), 1024u);
  // Eight short windows share the 1024 lines of a long one, so each short group times 8 gives its
  // long group: 8 * 8 = 64, up to 64 * 8 = 512.
  for (size_t i = 0; i < pwc::line_groups_long.size(); ++i)
    EXPECT_EQ(pwc::line_groups_short[i] * 8, pwc::line_groups_long[i]);
}

TEST(PduFieldWidths, WidthsAndTheirRefusals) {
  using namespace schema;
  const uint64_t widths[] = {pcc_resolution_ix_bits,   poc_resolution_ix_bits,      pwc_bwe_resolution_ix_bits,
                             pwc_pca_angle_bits,       awc_pca_angle_bits_lossless, awc_pca_angle_bits_transparent,
                             awc_lpc_coefficient_bits, awc_scale_factor_bits};
  EXPECT_EQ(std::vector<uint64_t>(std::begin(widths), std::end(widths)),
            (std::vector<uint64_t>{2, 2, 2, 5, 6, 4, 6, 8}));
  EXPECT_TRUE(is_valid_resolution_ix(3));
  EXPECT_FALSE(is_valid_resolution_ix(4));
  uint64_t code = 99;
  // Four bits hold 0..15, so indices 1..16 are coded one lower: 16 gives 15, while 0 and 17 have
  // no code.
  EXPECT_TRUE(transparent_angle_code(16, code));
  EXPECT_EQ(code, 15u);
  EXPECT_TRUE(transparent_angle_code(1, code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(transparent_angle_code(17, code));
  EXPECT_FALSE(transparent_angle_code(0, code));
}

}  // namespace comp_zu_pwc_window_groups_test
}  // namespace vimo::zu
