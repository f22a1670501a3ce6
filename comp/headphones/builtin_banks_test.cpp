/*
 * Checks the built-in banks against fixed reference values, structural rules and the lookups that
 * callers use. Helpers gather the banks and view their untyped tables as filter and direction
 * records, so tests can compare a lookup's result with the exact table entry it should come from.
 * The banks and the registry are process-wide and registration renames the single-order banks, so
 * the test that needs the earlier names runs in its own process. The last tests cover
 * registration, order selection in the ten-order bank, and several threads selecting different
 * orders at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "comp/headphones/bank.h"

namespace vimo::headphones::builtin_test {
namespace comp_headphones_builtin_banks_test {

constexpr int32_t kRates[6] = {32000, 44100, 48000, 88200, 96000, 192000};
constexpr double kDeg = std::numbers::pi / 180.0;

// Element n - 1 is the bank of order n; the tests index by that rule.
std::vector<PCABankLumV1*> single_order_banks() {
  return {&generic_1_bank_1(), &generic_1_bank_2(), &generic_1_bank_3(), &generic_1_bank_4(), &generic_1_bank_5(),
          &generic_1_bank_6(), &generic_1_bank_7(), &generic_1_bank_8(), &generic_1_bank_9(), &generic_1_bank_10()};
}

std::vector<IPCABank*> all_banks() {
  std::vector<IPCABank*> banks;
  for (auto* b : single_order_banks()) banks.push_back(b);
  banks.push_back(&generic_2_bank());
  return banks;
}

// The tables carry no length. A filter table has 6 * 9 = 54 records in a single-order bank and 6 *
// 10 * 10 = 600 in the ten-order bank, and callers must supply the right count.
const PCAFilter* left_table(const IPCABank& b) { return static_cast<const PCAFilter*>(b.tables[0]); }
const PCAFilter* right_table(const IPCABank& b) { return static_cast<const PCAFilter*>(b.tables[1]); }
const PCADirection* directions(const IPCABank& b) { return static_cast<const PCADirection*>(b.tables[2]); }

// Exact comparison is intended: dividing the stored millionths gives the float nearest to the
// decimal value, which is also what the literals in the tests become.
void expect_section(const PCASection& s, const std::vector<float>& expected, const std::string& what) {
  const float got[6] = {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], expected[i]) << what << " coefficient " << i;
}

// Every record of both ears' filter tables, with its order.
template <typename Visit>
void for_each_filter(const IPCABank& bank, uint32_t records, Visit visit) {
  for (const PCAFilter* table : {left_table(bank), right_table(bank)}) {
    for (uint32_t i = 0; i < records; ++i) visit(table[i]);
  }
}

// The construction names only exist until registration renames the banks,
// so they are read in a fresh process.
TEST(BuiltinBanksDeathTest, ConstructionNamesLastUntilRegistration) {
  // The threadsafe style runs the test binary again for the child instead of only forking, so the
  // child does not inherit banks that an earlier test has already registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed expectation inside the child would not reach the parent, so the checks are gathered
  // in one flag and passed back as the exit code. The names must be read before builtin_banks() is
  // called, since that call renames them.
  EXPECT_EXIT(
      {
        bool ok = true;
        const auto banks = single_order_banks();
        for (size_t n = 0; n < banks.size(); ++n) ok = ok && banks[n]->name == "B_W_order" + std::to_string(n + 1);
        ok = ok && banks[9]->name.size() == 11 && banks[0]->name.size() == 10;
        ok = ok && generic_2_bank().name == kGeneric2Id;
        builtin_banks();
        for (auto* b : banks) ok = ok && b->name == kGeneric1Id;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BuiltinBanks, ShapesAndFilterRecords) {
  for (IPCABank* bank : all_banks()) {
    EXPECT_EQ(bank->nr_components, 9);
    EXPECT_EQ(bank->nr_sample_rates, 6);
    EXPECT_EQ(bank->nr_azimuths, 24);
    EXPECT_EQ(bank->nr_elevations, 13);
    EXPECT_TRUE(std::equal(kRates, kRates + 6, bank->sample_rates));
    EXPECT_EQ(bank->filter_kind(), 2);
  }
  const float warping[6] = {0.712762f, 0.756414f, 0.766017f, 0.816186f, 0.821076f, 0.848629f};
  const auto banks = single_order_banks();
  for (uint32_t n = 1; n <= 10; ++n) {
    const PCABankLumV1& bank = *banks[n - 1];
    // Comparing the pointers shows that the ten banks use the same table, not merely equal
    // contents.
    EXPECT_EQ(bank.tables[2], banks[0]->tables[2]) << "one shared direction table";
    for (uint32_t r = 0; r < 6; ++r) {
      for (uint8_t k = 0; k < 9; ++k) {
        for (int ear = 0; ear < 2; ++ear) {
          const PCAFilter* f = bank.filter(k, ear, kRates[r]);
          // The lookup must return the table's own record at r * 9 + k. For 48000 Hz and component
          // 4 that is 2 * 9 + 4 = 22.
          ASSERT_EQ(f, (ear == 0 ? left_table(bank) : right_table(bank)) + r * 9 + k);
          EXPECT_EQ(f->sample_rate, kRates[r]);
          EXPECT_EQ(f->warping, warping[r]);
          EXPECT_EQ(f->order, n);
          // The gain is the same at every order.
          const PCAFilter* first = banks[0]->filter(k, ear, kRates[r]);
          EXPECT_EQ(f->sections[0].b0, first->sections[0].b0);
        }
      }
    }
    EXPECT_EQ(bank.filter(8, 1, 192000), right_table(bank) + 53);  // the last record
  }
  // The bank of ten orders: record (r * 10 + k) * 10 + j has order j + 1.
  const IPCABank& v2 = generic_2_bank();
  // Record 237, for example, belongs to rate index 2 (48000 Hz), slot 3 and order 8. Its gain is
  // compared with record 230, the order 1 filter of the same slot.
  for (uint32_t i = 0; i < 600; ++i) {
    EXPECT_EQ(left_table(v2)[i].order, i % 10 + 1);
    EXPECT_EQ(right_table(v2)[i].sample_rate, kRates[i / 100]);
    EXPECT_EQ(left_table(v2)[i].sections[0].b0, left_table(v2)[i - i % 10].sections[0].b0);
  }
}

TEST(BuiltinBanks, ReferenceFilters) {
  expect_section(generic_1_bank_1().filter(0, 0, 32000)->sections[0], {0.580978f, 0.138338f, 0, 1, 0.08915f, 0},
                 "order 1 left");
  expect_section(generic_1_bank_1().filter(0, 1, 32000)->sections[0], {0.615534f, 0.182597f, 0, 1, 0.157845f, 0},
                 "order 1 right");
  // The even order starts with a full second-order section, yet its b0 equals that of order 1
  // above.
  expect_section(generic_1_bank_10().filter(0, 0, 32000)->sections[0],
                 {0.580978f, 0.821892f, 0.329896f, 1, 1.319804f, 0.464475f}, "order 10 left");
  // Read straight from the table, because the ten-order bank's own filter lookup returns null.
  expect_section(left_table(generic_2_bank())[0].sections[0], {0.582348f, 0.271087f, 0, 1, 0.310899f, 0},
                 "ten orders, order 1 left");
}

TEST(BuiltinBanks, SectionsAreWellFormedAndStable) {
  // A failing ASSERT leaves only this lambda, so the remaining filters are still visited.
  const auto check = [](const PCAFilter& f) {
    const uint32_t count = (f.order + 1u) / 2u;
    for (uint32_t i = 0; i < count; ++i) {
      const PCASection& s = f.sections[i];
      ASSERT_EQ(s.a0, 1.0f);
      if (i > 0) {
        ASSERT_EQ(s.b0, 1.0f);
      }
      if (i == 0 && f.order % 2 == 1) {
        ASSERT_EQ(s.b2, 0.0f);
        ASSERT_EQ(s.a2, 0.0f);
        ASSERT_LT(std::fabs(s.a1), 1.0f);  // the pole -a1
      } else {
        // Both roots of z^2 + a1 z + a2 inside the unit circle.
        ASSERT_LT(std::fabs(s.a2), 1.0f);
        // Together with the bound on a2 this is the stability triangle of a second-order section.
        // The order 10 reference section passes with 1.319804 < 1 + 0.464475.
        ASSERT_LT(std::fabs(s.a1), 1.0f + s.a2);
      }
    }
  };
  for (auto* bank : single_order_banks()) {
    for_each_filter(*bank, 54, check);
  }
  // The count of 600 includes the tenth slot of each rate, which lies beyond the nine components
  // the bank reports.
  for_each_filter(generic_2_bank(), 600, check);
}

TEST(BuiltinBanks, DirectionTables) {
  const PCADirection* v1 = directions(generic_1_bank_1());
  const PCADirection* v2 = directions(generic_2_bank());
  // Finds the first azimuth of elevation row e at rate index r. Rows are 24 columns of 15 degrees,
  // and row 6 is the horizontal plane, so column 6 there is 90 degrees.
  const auto row = [](const PCADirection* d, int r, int e) { return d + (r * 13 + e) * 24; };
  // Horizontal plane: 0, 90, 180 and 270 degrees.
  const PCADirection* h32 = row(v1, 0, 6);
  EXPECT_EQ(h32[0].delay, 0);
  EXPECT_EQ(h32[6].delay, -16);
  EXPECT_EQ(h32[12].delay, 0);
  // The two sides are not mirror images: 17 samples here against -16 at 90 degrees.
  EXPECT_EQ(h32[18].delay, 17);
  EXPECT_EQ(row(v1, 5, 6)[6].delay, -96);
  EXPECT_EQ(row(v1, 5, 6)[18].delay, 99);

  struct Range {
    const PCADirection* table;
    int r;
    int32_t low, high;
  };
  for (const Range& c :
       {Range{v1, 0, -22, 23}, Range{v1, 5, -135, 139}, Range{v2, 0, -25, 25}, Range{v2, 5, -152, 148}}) {
    // Row 13 of a rate is row 0 of the next one, or the end of the table for the last rate, so the
    // range covers exactly the 312 directions of one rate.
    const auto [low, high] = std::minmax_element(row(c.table, c.r, 0), row(c.table, c.r, 13),
                                                 [](const auto& x, const auto& y) { return x.delay < y.delay; });
    EXPECT_EQ(low->delay, c.low) << c.r;
    EXPECT_EQ(high->delay, c.high) << c.r;
  }
  // Magnitude of the delay at the poles for each rate: positive in row 0, negative in row 12.
  const int32_t pole_delay[6] = {1, 1, 1, 2, 2, 4};
  bool some_delays_differ = false;
  for (int r = 0; r < 6; ++r) {
    for (const PCADirection* table : {v1, v2}) {
      // Both poles hold one record for every azimuth.
      for (int e : {0, 12}) {
        for (int a = 0; a < 24; ++a) {
          const PCADirection& d = row(table, r, e)[a];
          EXPECT_EQ(d.delay, e == 0 ? pole_delay[r] : -pole_delay[r]) << r;
          EXPECT_TRUE(std::equal(d.left_weights, d.left_weights + 10, row(table, r, e)->left_weights));
          EXPECT_TRUE(std::equal(d.right_weights, d.right_weights + 10, row(table, r, e)->right_weights));
        }
      }
    }
    for (int i = 0; i < 13 * 24; ++i) {
      // The delays grow with the rate.
      EXPECT_LE(std::abs(row(v1, 0, 0)[i].delay), std::abs(row(v1, r, 0)[i].delay));
      // One difference is enough to show that the two models do not share their delays.
      some_delays_differ = some_delays_differ || row(v1, r, 0)[i].delay != row(v2, r, 0)[i].delay;
    }
  }
  EXPECT_TRUE(some_delays_differ);

  EXPECT_EQ(v1[0].delay, 1);
  // Index 0 is the constant component, so index 1 is the first weight taken from the generated
  // table.
  EXPECT_EQ(v1[0].left_weights[1], -0.138589f);
  EXPECT_EQ(v1[0].left_weights[2], -0.07447f);
  EXPECT_EQ(v1[0].right_weights[1], -0.106939f);
  EXPECT_EQ(v1[0].right_weights[2], -0.140914f);

  // Component 0 is the mean; components 1 to 8 stay within the models' ranges.
  struct Weights {
    const PCADirection* table;
    float low, high;
  };
  for (const Weights& c : {Weights{v1, -2.52f, 2.91f}, Weights{v2, -1.66f, 2.30f}}) {
    float low = 0, high = 0;
    for (int i = 0; i < 6 * 13 * 24; ++i) {
      for (const float* w : {c.table[i].left_weights, c.table[i].right_weights}) {
        ASSERT_EQ(w[0], 1.0f);
        // The range w + 1 to w + 9 covers components 1 to 8 and leaves out both the constant and
        // the unused tenth entry.
        low = std::min(low, *std::min_element(w + 1, w + 9));
        high = std::max(high, *std::max_element(w + 1, w + 9));
      }
    }
    // The limits are given to two decimals, hence the tolerance.
    EXPECT_NEAR(low, c.low, 0.01f);
    EXPECT_NEAR(high, c.high, 0.01f);
  }
}

TEST(BuiltinBanks, DirectionLookups) {
  const IPCABank& bank = generic_1_bank_4();
  DirectionWeights top{};
  // Angles are in radians, azimuth first, then elevation. The last argument is the number of
  // components wanted.
  ASSERT_TRUE(bank.lookup_direction(0.0, 90 * kDeg, 48000, top, 9));
  EXPECT_EQ(top.delay, -1);
  // Steps of 25 degrees mostly fall between the 15 degree columns, so interpolation takes part; at
  // the pole the result must still not depend on azimuth.
  for (int a = 0; a < 360; a += 25) {
    DirectionWeights w{};
    ASSERT_TRUE(bank.lookup_direction(a * kDeg, 90 * kDeg, 48000, w, 9));
    EXPECT_EQ(w.delay, -1);
    for (int k = 0; k < 9; ++k) {
      EXPECT_NEAR(w.left[k], top.left[k], 1e-6f) << a;
      EXPECT_NEAR(w.right[k], top.right[k], 1e-6f) << a;
    }
  }
  // 352.5 degrees: half column 23, half column 0 of the horizontal row.
  const PCADirection* h = directions(bank) + (2 * 13 + 6) * 24;
  DirectionWeights mid{};
  // 352.5 / 15 = 23.5, so the lookup has to wrap from the last column to the first.
  ASSERT_TRUE(bank.lookup_direction(352.5 * kDeg, 0.0, 48000, mid, 9));
  for (int k = 0; k < 9; ++k) {
    EXPECT_NEAR(mid.left[k], 0.5f * (h[23].left_weights[k] + h[0].left_weights[k]), 1e-6f);
    EXPECT_NEAR(mid.right[k], 0.5f * (h[23].right_weights[k] + h[0].right_weights[k]), 1e-6f);
  }
  // The mean delay is cut toward zero, not rounded: a sum of -3 gives -1.5 and then -1.
  EXPECT_EQ(mid.delay, int32_t(0.5f * float(h[23].delay + h[0].delay)));
  // Ten or more components give the nine the bank has.
  for (uint32_t n : {10u, 16u}) {
    DirectionWeights w{};
    // The marker value shows whether the lookup writes past the ninth component.
    std::fill(w.left, w.left + 16, 7.0f);
    ASSERT_TRUE(bank.lookup_direction(352.5 * kDeg, 0.0, 48000, w, n));
    EXPECT_EQ(w.left[8], mid.left[8]);
    EXPECT_EQ(w.left[9], 7.0f);
  }
  // 176400 Hz is no rate of any built-in bank.
  for (IPCABank* b : all_banks()) {
    DirectionWeights w{};
    // Starts from a nonzero delay so that the check below proves a failed lookup resets it.
    w.delay = 5;
    EXPECT_FALSE(b->lookup_direction(0.3, 0.2, 176400, w, 9));
    EXPECT_EQ(w.delay, 0);
    EXPECT_EQ(b->filter(0, 0, 176400), nullptr);
  }
}

TEST(BuiltinBanks, RegistryFindsByIdentifierAndOrder) {
  BankRegistry& registry = builtin_banks();
  EXPECT_EQ(&builtin_banks(), &registry);
  const auto banks = single_order_banks();
  for (uint32_t n = 1; n <= 10; ++n) EXPECT_EQ(registry.find(kGeneric1Id, n), banks[n - 1]);
  EXPECT_EQ(generic_1_bank_10().name, kGeneric1Id);
  for (uint32_t order : {0u, 11u}) {
    EXPECT_EQ(registry.find(kGeneric1Id, order), nullptr);
    EXPECT_EQ(registry.find(kGeneric2Id, order), nullptr);
  }
  // The construction name is no key in the registry, even though the order matches.
  EXPECT_EQ(registry.find("B_W_order1", 1), nullptr);

  // The bank of ten orders is never changed by a find: before and after,
  // its own lookups find nothing.
  PCABankLumV2& v2 = generic_2_bank();
  EXPECT_EQ(v2.filter(0, 0, 48000), nullptr);
  // The find returns a bank bound to order 3, while the ten-order bank itself stays without an
  // order.
  const IPCABank* third = registry.find(kGeneric2Id, 3);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->name, kGeneric2Id);
  for (uint32_t r = 0; r < 6; ++r) {
    for (uint8_t k = 0; k < 9; ++k) {
      for (int ear = 0; ear < 2; ++ear) {
        const PCAFilter* table = ear == 0 ? left_table(v2) : right_table(v2);
        // Order 3 is offset 2 in each group of ten, and the stride is ten slots although only nine
        // components are asked for. At 44100 Hz, component 0 is record 102. Equal pointers show
        // that the selection reads the shared table.
        ASSERT_EQ(third->filter(k, ear, kRates[r]), table + (r * 10 + k) * 10 + 2) << r << " " << int(k);
      }
    }
  }
  EXPECT_EQ(registry.find(kGeneric2Id, 11), nullptr);
  // Neither the failed find for order 11 nor the later one for order 7 may change what this
  // pointer selects.
  EXPECT_EQ(third->filter(0, 0, 48000)->order, 3);  // the earlier selection stays
  EXPECT_EQ(registry.find(kGeneric2Id, 7)->filter(0, 0, 48000)->order, 7);
  EXPECT_EQ(third->filter(0, 0, 48000)->order, 3);
  EXPECT_EQ(v2.filter(0, 0, 48000), nullptr);

  // Registered identifiers first, in identifier order; then the added bank.
  bool generic_1 = false, generic_2 = false;
  BankRegistry::Info info;
  // The loop ends when info() returns false for an index past the last entry.
  for (uint32_t i = 0; registry.info(i, info); ++i) {
    if (info.name == kGeneric1Id || info.name == kGeneric2Id) {
      EXPECT_EQ(info.min_filter_order, 1u);
      EXPECT_EQ(info.max_filter_order, 10u);
      EXPECT_EQ(info.nr_components, 9u);
      (info.name == kGeneric1Id ? generic_1 : generic_2) = true;
    }
  }
  EXPECT_TRUE(generic_1 && generic_2);

  // Registering the single-order banks again is refused at the first.
  BankRegistry other;
  EXPECT_TRUE(register_generic_1_banks(other));
  EXPECT_FALSE(register_generic_1_banks(other));
  EXPECT_TRUE(register_generic_2_bank(other));
  EXPECT_FALSE(register_generic_2_bank(other));
}

// Callers of different orders of the ten-order bank, on several threads,
// each read their own order's filters (also when their calls are the first).
TEST(BuiltinBanks, ConcurrentCallersKeepTheirOrders) {
  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The order is captured by value because i belongs to the loop and changes while the threads
    // run.
    threads.emplace_back([&, order = uint8_t(i % 2 == 0 ? 3 : 7)] {
      ready.fetch_add(1);
      // Spins until the four threads have started, so that their first finds overlap as closely as
      // possible.
      while (ready.load() < kThreads) {
      }
      for (int round = 0; round < 200; ++round) {
        const IPCABank* bank = builtin_banks().find(kGeneric2Id, order);
        if (bank == nullptr) {
          wrong.fetch_add(1);
          continue;
        }
        for (uint8_t k = 0; k < 9; ++k) {
          const PCAFilter* f = bank->filter(k, round % 2, kRates[round % 6]);
          // Failures are counted in an atomic and checked once on the main thread. The order test
          // would catch a thread that was handed the other order's filters.
          if (f == nullptr || f->order != order || f->sample_rate != kRates[round % 6]) wrong.fetch_add(1);
        }
      }
    });
  }
  // The threads hold references to the local counters, so they must be joined before the result is
  // read and the locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace comp_headphones_builtin_banks_test
}  // namespace vimo::headphones::builtin_test
