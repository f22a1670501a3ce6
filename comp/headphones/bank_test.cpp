/*
 * Tests bank lookup, direction interpolation and the registry on a small synthetic bank, then the
 * grid cell, filter and delay helpers the renderers build on. TinyBank stores each entry's own
 * position as its weights and delay, so an expected value directly names the grid entry that
 * should have been picked. The filter tests feed constant ones and look at the settled output, and
 * the delay test feeds a ramp whose values give the sample's index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "comp/headphones/bank.h"
#include "comp/headphones/cascade.h"
#include "comp/headphones/chains.h"
#include "comp/headphones/fixed.h"

namespace vimo::headphones {
namespace comp_headphones_bank_test {

// A tiny version-1 family: 2 components, rates 48000 and 96000, a 24 x 13
// grid whose weights and delays encode their own position.
struct TinyBank {
  TinyBank() {
    for (int r = 0; r < 2; ++r) {
      for (int e = 0; e < 13; ++e) {
        for (int a = 0; a < 24; ++a) {
          weights.push_back(float(e));
          weights.push_back(float(a));
        }
      }
    }
    // Runs after weights is complete, because the grid keeps pointers into it and a growing vector
    // would move its elements. The delay is the running entry index: second rate, row 6, column 0
    // gives 312 + 144 = 456.
    for (size_t i = 0; i < weights.size(); i += 2) grid.push_back({int32_t(i / 2), &weights[i], &weights[i]});
    for (int rate : {48000, 96000}) {
      // Three groups per rate, one more than the two components, as PCABankLumV2 expects. Entry
      // index is rate * 6 + group * 2 + order position, 12 entries in all.
      for (int c = 0; c < 3; ++c) {
        for (uint8_t o = 0; o < 2; ++o) filters.push_back({rate, 0.5f, uint8_t(o + 3), sections});
      }
    }
  }
  int32_t rates[2] = {48000, 96000};
  uint8_t orders[2] = {3, 4};
  PCASection sections[3] = {};
  std::vector<float> weights;
  std::vector<PCADirection> grid;
  std::vector<PCAFilter> filters;
};

TEST(PcaBanks, DirectionCells) {
  TinyBank t;
  PCABankLumV1 bank("tiny", 2, 2, 24, 13, t.rates, t.filters.data(), t.filters.data(), t.grid.data());
  const PCADirection* cells[4];
  double fractions[2];
  constexpr double deg = std::numbers::pi / 180.0;
  // -15 degrees is one column of 15 degrees below zero and wraps to the last of 24.
  bank.direction_cells(-15 * deg, 0, 48000, cells, fractions);
  EXPECT_EQ(cells[0]->right_weights[1], 23.0f);  // azimuth column 23
  EXPECT_EQ(cells[0]->right_weights[0], 6.0f);   // elevation row 6
  bank.direction_cells(0, 90 * deg, 48000, cells, fractions);
  EXPECT_EQ(cells[0]->left_weights[0], 12.0f);
  // At the pole the high row is clamped to the low one, so the last corner reads row 12 as well.
  EXPECT_EQ(cells[3]->left_weights[0], 12.0f);
  bank.direction_cells(7.5 * deg, 0, 96000, cells, fractions);
  EXPECT_NEAR(fractions[0], 0.5, 1e-9);
  EXPECT_EQ(cells[0]->delay, 24 * 13 + 6 * 24);  // the second rate's grid
  DirectionWeights w{};
  bank.interpolate_weights(cells, fractions, w, 5);
  // Halfway between columns 0 and 1 the second weight is 0.5 * 0 + 0.5 * 1. Asking for 5
  // components is cut to the bank's 2.
  EXPECT_NEAR(w.left[1], 0.5f, 1e-6);
  // 456.5 is cut to 456, not rounded.
  EXPECT_EQ(w.delay, int32_t(24 * 13 + 6 * 24 + 0.5f));
  EXPECT_EQ(bank.filter_kind(), 2);
}

TEST(PcaBanks, FilterLookupAndRegistry) {
  TinyBank t;
  PCABankLumV1 v1("B_W_order3", 3, 2, 24, 13, t.rates, t.filters.data(), t.filters.data(), t.grid.data());
  EXPECT_EQ(v1.filter(1, 0, 48000), &t.filters[1]);
  EXPECT_EQ(v1.filter(0, 0, 176400), nullptr);
  // 3 components at 2 rates make 6 entries, so index 6 is the first one outside the table.
  EXPECT_EQ(v1.filter(6, 0, 48000), nullptr);
  // Two orders: per rate (components + 1) groups of two entries.
  PCABankLumV2 v2("runtime", 2, 2, 2, 24, 13, t.rates, t.orders, t.filters.data(), t.filters.data(), t.grid.data());
  EXPECT_EQ(v2.filter(0, 0, 48000), nullptr);  // no order selected yet

  BankRegistry registry;
  EXPECT_FALSE(registry.register_bank("", 3, &v1));
  EXPECT_TRUE(registry.register_bank("family", 3, &v1));
  EXPECT_FALSE(registry.register_bank("family", 3, &v1));
  // Registration has replaced the name given at construction.
  EXPECT_EQ(v1.name, "family");
  EXPECT_TRUE(registry.add_bank(&v2));
  EXPECT_FALSE(registry.add_bank(&v2));
  EXPECT_EQ(registry.find("family", 3), &v1);
  // The name is known but holds order 3 alone.
  EXPECT_EQ(registry.find("family", 4), nullptr);
  const IPCABank* order4 = registry.find("runtime", 4);
  const IPCABank* order3 = registry.find("runtime", 3);
  ASSERT_NE(order4, nullptr);
  ASSERT_NE(order3, nullptr);
  // Each caller keeps its own order: a later find does not change an
  // earlier caller's filters.
  EXPECT_EQ(order4->filter(1, 0, 96000), &t.filters[6 + 1 * 2 + 1]);
  EXPECT_EQ(order3->filter(1, 0, 96000), &t.filters[6 + 1 * 2 + 0]);
  EXPECT_EQ(order4->filter(1, 0, 96000)->order, 4);
  EXPECT_EQ(registry.find("runtime", 11), nullptr);
  EXPECT_FALSE(v2.order_selected);  // the registered bank itself is never changed

  BankRegistry::Info info;
  ASSERT_TRUE(registry.info(0, info));
  EXPECT_EQ(info.name, "family");
  EXPECT_EQ(info.nr_components, 3u);
  // Index 1 is past the single registered name, so it reaches the bank added at run time.
  ASSERT_TRUE(registry.info(1, info));
  EXPECT_EQ(info.min_filter_order, 3u);
  EXPECT_EQ(info.max_filter_order, 4u);
  EXPECT_FALSE(registry.info(2, info));
}

TEST(GridCell, PolesWrapAndThresholds) {
  const int32_t deg = fixed::kOne;
  GridCell c;
  // 180 degrees falls exactly on a column, 180 / 15 = 12, so both neighbours are the same.
  ASSERT_TRUE(grid_cell(180 * deg, 0, 24, 13, c));
  EXPECT_EQ(c.a_lo, 12);
  EXPECT_EQ(c.a_hi, 12);
  ASSERT_TRUE(grid_cell(180 * deg, 0, 25, 13, c));  // 25 does not divide 360: index 0 at -180
  EXPECT_EQ(c.a_lo, 0);
  EXPECT_EQ(c.a_hi, 0);
  ASSERT_TRUE(grid_cell(0, 90 * deg, 24, 13, c));
  // At the top row there is no higher neighbour, so both rows are 12 and the fraction is 0.
  EXPECT_EQ(c.e_lo, 12);
  EXPECT_EQ(c.e_hi, 12);
  EXPECT_EQ(c.fe, 0);
  ASSERT_TRUE(grid_cell(-15 * deg, -90 * deg, 24, 13, c));
  EXPECT_EQ(c.a_lo, 23);
  EXPECT_EQ(c.e_lo, 0);
  EXPECT_FALSE(grid_cell(0, 0, 0, 13, c));
}

TEST(WarpedIirCascade, OrdersAndDcGain) {
  const PCASection rows[2] = {{0.5f, 0.0f, 0.0f, 1.0f, -0.5f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}};
  std::vector<float> scratch;
  WarpedIirCascade cascade;
  cascade.build({48000, 0.4f, 3, rows}, scratch);
  EXPECT_EQ(scratch.size(), 8u);
  std::vector<float> ones(256, 1.0f), out(256);
  cascade.process(ones.data(), out.data(), 256);
  // The first section settles at 0.5 / (1 - 0.5) = 1 and the second passes its input through. The
  // all-pass that replaces a unit delay has gain 1 at DC, so warping leaves this value alone.
  EXPECT_NEAR(out[255], 1.0f, 1e-4);  // warping keeps the DC gain
  WarpedIirCascade empty;
  empty.build({48000, 0.4f, 0, rows}, scratch);
  out.assign(256, 7.0f);
  empty.process(ones.data(), out.data(), 256);
  // Order 0 has no sections, and process leaves the output buffer as it was.
  EXPECT_EQ(out[0], 7.0f);
}

TEST(SosFilter, FirstOrderAndSections) {
  SosFilter one;
  // Ordered b0, b1, a1 without an a0, unlike the bank's sections of six: y[n] = 0.5 x[n] + 0.5
  // y[n-1], which starts at 0.5 and settles at 1.
  const float first[3] = {0.5f, 0.0f, -0.5f};
  one.configure(1, first);
  EXPECT_EQ(one.section_count, 0);
  std::vector<float> ones(64, 1.0f), out(64);
  one.process(ones.data(), out.data(), 64);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_NEAR(out[63], 1.0f, 1e-5);
  // Order 4: two sections, no first-order section; in place.
  dsp::BiquadCoefficients c;
  dsp::design_biquad({dsp::low_pass, 1000, 0.7f, 0}, 48000, c);
  // Five values per section, with a0 left out.
  const float two[10] = {c.b0, c.b1, c.b2, c.a1, c.a2, c.b0, c.b1, c.b2, c.a1, c.a2};
  SosFilter four;
  four.configure(4, two);
  EXPECT_EQ(four.section_count, 2);
  std::vector<float> x(512, 1.0f);
  four.process(x.data(), x.data(), 512);
  EXPECT_NEAR(x[511], 1.0f, 1e-3);
}

TEST(DelayLine, DelaysAndResizes) {
  DelayLine line;
  line.set_length(0);
  std::vector<float> in(64), out(64);
  for (int i = 0; i < 64; ++i) in[i] = float(i + 1);
  line.process(in.data(), out.data(), 64);
  EXPECT_EQ(out, in);
  line.set_length(100);
  std::vector<float> all;
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 64; ++i) in[i] = float(b * 64 + i + 1);
    line.process(in.data(), out.data(), 64);
    all.insert(all.end(), out.begin(), out.end());
  }
  // The first 100 outputs are the silent line. After that output i carries input i - 100, whose
  // value is i - 99, so the last one is 156.
  EXPECT_EQ(all[99], 0.0f);
  EXPECT_EQ(all[100], 1.0f);
  EXPECT_EQ(all[255], 156.0f);
  // From 100 to 50: the next 50 pending samples stay, the other 50 go.
  line.resize(50);
  for (int i = 0; i < 64; ++i) in[i] = 1000.0f + float(i);
  line.process(in.data(), out.data(), 64);
  // Samples 157 to 256 were pending. The shorter line keeps 157 to 206, drops the rest, and new
  // input follows from output 50.
  EXPECT_EQ(out[0], 157.0f);
  EXPECT_EQ(out[49], 206.0f);
  EXPECT_EQ(out[50], 1000.0f);
}

}  // namespace comp_headphones_bank_test
}  // namespace vimo::headphones
