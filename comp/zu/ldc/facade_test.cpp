#include "comp/zu/ldc/facade.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "comp/zu/ldc/matrix_decode.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/ldc/vector_decode.h"
#include "comp/zu/ldc/vector_facade.h"
#include "comp/zu/schema/testing/bits.h"

namespace vimo::zu::ldc {
namespace comp_zu_ldc_facade_test {

using schema::BitWriter;
using schema::testing::bits_of;
using testing::ReadBack;
using SignedFacade = matrix::encoder::Facade<1, int>;
using PlainFacade = matrix::encoder::Facade<0, int>;
using UnsignedFacade = matrix::encoder::Facade<0, unsigned int>;
using VectorFacade = vector::encoder::Facade<1, int>;

std::span<const uint64_t> span_of(const vector::List<uint64_t>& l) { return {l.data(), l.size()}; }

TEST(LdcFacadeStamps, EachClassHasItsOwnStamp) {
  // Dimensions and element size hashed as 8 bytes, variant and signedness as
  // one byte each, folded from 0.
  EXPECT_EQ(PlainFacade::stamp, 0xb180b8465dc85e9fULL);
  EXPECT_EQ(SignedFacade::stamp, 0xb18178865dc82ca3ULL);
  EXPECT_EQ(UnsignedFacade::stamp, 0xb180bf465dc858c2ULL);
  EXPECT_EQ(VectorFacade::stamp, 0x8134d05d6917a9deULL);
}

TEST(LdcFingerprint, AValueChangedAnywhereChangesIt) {
  // The values go through lanes 32 at a time and a tail one by one: a
  // change at any place of lists shorter than a round, of one, two or three
  // rounds and a tail, a swap of two neighbours and one value more or less
  // each give another fingerprint.
  auto of = [](const std::vector<int32_t>& values) {
    Fingerprint fp;
    fp.add_values(values);
    return fp.value();
  };
  std::mt19937 rng(9);
  for (uint64_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 32, 33, 63, 64, 65, 96, 101}) {
    std::vector<int32_t> values(n);
    for (auto& v : values) v = static_cast<int32_t>(rng() % 7) - 3;
    const uint64_t base = of(values);
    EXPECT_EQ(of(values), base);
    for (uint64_t i = 0; i < n; ++i) {
      std::vector<int32_t> changed = values;
      changed[i] += 1;
      EXPECT_NE(of(changed), base) << n << " at " << i;
      if (i + 1 < n && values[i] != values[i + 1]) {
        std::swap(changed[i], changed[i + 1]);
        changed[i + 1] -= 1;
        EXPECT_NE(of(changed), base) << n << " swapped at " << i;
      }
    }
    std::vector<int32_t> longer = values;
    longer.push_back(0);
    EXPECT_NE(of(longer), base) << n;
    EXPECT_NE(of({values.begin(), values.end() - 1}), base) << n;
  }
}

// A matrix, its default groups and a facade bound to a region of it.
struct MatrixCase {
  std::vector<int32_t> data;
  uint64_t rows = 0, columns = 0;
  matrix::Constraints properties;

  MatrixCase(uint64_t r, uint64_t c, uint64_t rows_per_group, uint64_t columns_per_group) : rows(r), columns(c) {
    data.resize(r * c);
    EXPECT_TRUE(properties.assign(r, c, rows_per_group, columns_per_group));
  }
  template <typename F>
  void bind(F& f, const matrix::Range& region, uint32_t mode) {
    using T = std::conditional_t<F::is_signed, int, unsigned int>;
    ASSERT_TRUE(f.configure(reinterpret_cast<const T*>(data.data()), rows, columns, static_cast<int64_t>(columns),
                            region, Techniques::all(mode), properties));
  }
  // Reads what `w` holds back into a fresh matrix; the region must match.
  void expect_round_trip(const BitWriter& w, const matrix::Range& region, bool raw_signed) {
    ReadBack back(w);
    std::vector<int32_t> out(rows * columns, 0);
    const ldc::decoder::MatrixView view{out.data(), rows, columns, static_cast<int64_t>(columns), 1};
    const ldc::decoder::MatrixRegion r{region.row_begin, region.row_end, region.column_begin, region.column_end};
    const ldc::decoder::MatrixGroups groups{span_of(properties.raw_row_groups), span_of(properties.raw_column_groups),
                                            span_of(properties.delta_row_groups),
                                            span_of(properties.delta_column_groups)};
    const auto manager = memory::Manager::heap();
    ASSERT_TRUE(raw_signed ? ldc::decoder::decode_matrix_signed(back.reader, view, r, groups, manager)
                           : ldc::decoder::decode_matrix_unsigned(back.reader, view, r, groups, manager));
    EXPECT_EQ(back.reader.bits_left, 0);
    for (uint64_t i = region.row_begin; i < region.row_end; ++i)
      for (uint64_t j = region.column_begin; j < region.column_end; ++j)
        ASSERT_EQ(out[i * columns + j], data[i * columns + j]) << i << "," << j;
  }
};

TEST(LdcMatrixFacade, ModesDecideTheLeadingBitsAndTheCount) {
  MatrixCase m(4, 6, 1, 3);
  for (uint64_t i = 0; i < m.data.size(); ++i) m.data[i] = static_cast<int32_t>(3 * (i / 6) + i % 6) - 4;
  const matrix::Range all{0, 4, 0, 6};
  struct Row {
    uint32_t mode;
    const char* first_bits;
  };
  for (const Row& row : {Row{0, "0"}, Row{2, "10"}, Row{3, "11"}}) {
    SCOPED_TRACE(row.mode);
    SignedFacade f;
    m.bind(f, all, row.mode);
    uint64_t bits = 0;
    ASSERT_TRUE(f.encode(bits));
    BitWriter w;
    ASSERT_TRUE(f.write(w));
    EXPECT_EQ(bits_of(w).substr(0, std::string(row.first_bits).size()), row.first_bits);
    EXPECT_EQ(w.bit_size(), bits);
    EXPECT_EQ(f.header_bits + f.data_bits, bits);
    EXPECT_GE(f.header_bits, std::string(row.first_bits).size());
    m.expect_round_trip(w, all, true);
  }
}

TEST(LdcMatrixFacade, EmptyRegionCountsAndWritesNothing) {
  MatrixCase m(3, 4, 1, 4);
  SignedFacade f;
  m.bind(f, {0, 3, 2, 2}, 4);
  uint64_t bits = 9;
  ASSERT_TRUE(f.encode(bits));
  EXPECT_EQ(bits, 0U);
  BitWriter w;
  f.header_bits = f.data_bits = 5;
  ASSERT_TRUE(f.write(w));
  EXPECT_EQ(w.bit_size(), 0U);
  EXPECT_EQ(f.header_bits, 0U);
  EXPECT_EQ(f.data_bits, 0U);
}

TEST(LdcMatrixFacade, RandomRegionsOfEveryClassCountExactlyAndReadBack) {
  std::mt19937 rng(29);
  for (int trial = 0; trial < 90; ++trial) {
    SCOPED_TRACE(trial);
    const uint64_t rows = 1 + rng() % 5, columns = 1 + rng() % 8;
    const uint64_t r0 = rng() % rows, r1 = r0 + rng() % (rows - r0 + 1);
    const uint64_t c0 = rng() % columns, c1 = c0 + 1 + rng() % (columns - c0);
    MatrixCase m(r1 - r0, c1 - c0, 1 + rng() % 2, 1 + rng() % 3);
    // The groups describe the region; the data are the whole matrix.
    m.rows = rows;
    m.columns = columns;
    m.data.assign(rows * columns, 0);
    const int kind = trial % 3;
    for (auto& v : m.data) v = kind == 2 ? static_cast<int32_t>(rng() % 9) : static_cast<int32_t>(rng() % 9) - 4;
    m.properties.truncatable = rng() % 2;
    const uint32_t mode = rng() % 5;
    const matrix::Range region{r0, r1, c0, c1};
    BitWriter w;
    uint64_t bits = 0;
    auto run = [&](auto& f) {
      m.bind(f, region, mode);
      ASSERT_TRUE(f.encode(bits));
      ASSERT_TRUE(f.write(w));
      ASSERT_EQ(w.bit_size(), bits);
      ASSERT_EQ(f.header_bits + f.data_bits, bits);
    };
    if (kind == 0) {
      SignedFacade f;
      run(f);
    } else if (kind == 1) {
      PlainFacade f;
      for (auto& v : m.data) v = v < 0 ? -v : v;  // written as they stand
      run(f);
    } else {
      UnsignedFacade f;
      run(f);
    }
    if (r1 > r0) m.expect_round_trip(w, region, kind == 0);
  }
}

TEST(LdcMatrixFacade, WritesOnlyChoicesMadeForItsInput) {
  MatrixCase m(2, 5, 1, 5);
  for (uint64_t i = 0; i < m.data.size(); ++i) m.data[i] = static_cast<int32_t>(i);
  SignedFacade f;
  BitWriter w;
  m.bind(f, {0, 2, 0, 5}, 4);
  EXPECT_EQ(f.params(), nullptr);
  EXPECT_FALSE(f.write(w)) << "no choices yet";
  uint64_t bits = 0;
  ASSERT_TRUE(f.encode(bits));
  const auto kept = f.params();
  // Other numbers bound under the same facade: the old choices are refused.
  const std::vector<int32_t> original = m.data;
  m.data[3] = 40;
  m.bind(f, {0, 2, 0, 5}, 4);
  EXPECT_FALSE(f.write(w));
  // The same numbers at another address are the same input.
  m.data = original;
  m.data.reserve(4 * m.data.size());
  m.bind(f, {0, 2, 0, 5}, 4);
  w.clear();
  ASSERT_TRUE(f.write(w));
  EXPECT_EQ(w.bit_size(), bits);
  // Choices of another class are not taken; a kept reference survives
  // later encodes.
  VectorFacade v;
  ASSERT_TRUE(v.encode(bits));
  EXPECT_FALSE(f.set_params(v.params()));
  ASSERT_TRUE(f.encode(bits));
  EXPECT_NE(f.params(), kept);
  EXPECT_TRUE(f.set_params(kept));
  EXPECT_EQ(f.params(), kept);
}

// A facade keeps the default groups it was bound with while the next
// binding brings the same ones (each frame of a rate search's passes); a
// binding with other groups, or back to earlier ones, codes and writes as a
// fresh facade bound to it, with the fingerprint of a fresh binding.
TEST(LdcMatrixFacade, ABindingWithOtherGroupsCodesAsAFreshFacade) {
  struct Groups {
    std::vector<uint64_t> rows, columns;
    uint8_t truncatable = 0;
  };
  const Groups long_frame{{1}, {4, 4, 8, 16, 32}};
  const Groups short_frame{{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 2, 4, 8}};
  const std::vector<Groups> steps = {
      long_frame,
      long_frame,
      short_frame,                      // another shape
      long_frame,                       // back to the first
      {{1}, {4, 8, 4, 16, 32}},         // the same sizes, in another order
      {{1}, {4, 4, 8, 16, 32}, 1},      // truncatable
      {{1}, {4, 4, 8, 16}},             // one group fewer
      {{2, 2, 2, 2}, {1, 1, 2, 4, 8}},  // other row groups, the same columns
      short_frame,
      short_frame,
  };
  std::mt19937 rng(12);
  std::vector<int32_t> data(8 * 64);
  SignedFacade kept;
  for (uint64_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE(step);
    const Groups& g = steps[step];
    uint64_t rows = 0;
    for (uint64_t r : g.rows) rows += r;
    uint64_t columns = 0;
    for (uint64_t c : g.columns) columns += c;
    for (auto& v : data) v = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 9) - 4 : 0;
    const matrix::Range region{0, rows, 0, columns - 3};
    auto bind = [&](SignedFacade& f) {
      ASSERT_TRUE(f.configure(data.data(), rows, columns, static_cast<int64_t>(columns), region, Techniques::all(1),
                              g.rows, g.columns, g.truncatable));
    };
    SignedFacade fresh;
    bind(kept);
    bind(fresh);
    EXPECT_EQ(kept.fingerprint(), fresh.fingerprint());
    EXPECT_TRUE(std::equal(g.columns.begin(), g.columns.end(), kept.properties().raw_column_groups.begin(),
                           kept.properties().raw_column_groups.end()));
    uint64_t kept_bits = 0;
    uint64_t fresh_bits = 0;
    ASSERT_TRUE(kept.encode(kept_bits));
    ASSERT_TRUE(fresh.encode(fresh_bits));
    EXPECT_EQ(kept_bits, fresh_bits);
    BitWriter a;
    BitWriter b;
    ASSERT_TRUE(kept.write(a));
    ASSERT_TRUE(fresh.write(b));
    EXPECT_EQ(bits_of(a), bits_of(b));
    EXPECT_EQ(a.bit_size(), kept_bits);
  }
}

TEST(LdcMatrixFacade, HeldChoicesStayAndReleasedOnesAreReused) {
  // Callers keep one frame's choices while the facade codes the next: each
  // held choice keeps its own values, and storage nobody holds any more
  // serves the next encode instead of a new allocation.
  MatrixCase m(2, 5, 1, 5);
  for (uint64_t i = 0; i < m.data.size(); ++i) m.data[i] = static_cast<int32_t>(i);
  SignedFacade f;
  m.bind(f, {0, 2, 0, 5}, 4);
  uint64_t bits = 0;
  ASSERT_TRUE(f.encode(bits));
  auto first = f.params();
  ASSERT_TRUE(f.encode(bits));
  auto second = f.params();
  EXPECT_NE(first, second);
  const auto* released = first.get();
  first.reset();
  ASSERT_TRUE(f.encode(bits));
  EXPECT_EQ(f.params().get(), released);
  EXPECT_NE(f.params(), second);
  BitWriter w;
  ASSERT_TRUE(f.write(w));
  EXPECT_EQ(w.bit_size(), bits);
  m.expect_round_trip(w, {0, 2, 0, 5}, true);
}

TEST(LdcVectorFacade, ModesChooseDirectOrDifferences) {
  std::vector<int32_t> ramp(40);
  for (uint64_t i = 0; i < ramp.size(); ++i) ramp[i] = 1000 + 3 * static_cast<int32_t>(i);
  const uint64_t groups[] = {10, 10, 10, 10};
  struct Row {
    std::vector<int32_t> values;
    uint32_t mode;
    uint8_t delta;
  };
  const std::vector<Row> rows = {
      {ramp, 1, 1},  // a slow ramp: differences win
      {ramp, 0, 0},  // mode 0 never tries them
      {ramp, 2, 1},  // mode 2 always codes them
      {{-7}, 1, 0},  // one value: equal sizes, direct
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    VectorFacade f;
    EXPECT_EQ(f.params(), nullptr);
    const std::vector<uint64_t> one = {row.values.size()};
    const std::span<const uint64_t> g = row.values.size() == 40 ? std::span<const uint64_t>(groups) : one;
    ASSERT_TRUE(f.load(row.values, Techniques::all(row.mode), g, false));
    uint64_t bits = 0;
    ASSERT_TRUE(f.encode(bits));
    ASSERT_NE(f.decision(), nullptr);
    EXPECT_EQ(f.decision()->delta, row.delta);
    BitWriter w;
    ASSERT_TRUE(f.write(w));
    EXPECT_EQ(bits_of(w)[0], row.delta ? '1' : '0');
    EXPECT_EQ(w.bit_size(), bits);
    EXPECT_EQ(f.header_bits + f.data_bits, bits);
    if (row.values.size() == 1) {
      uint64_t delta_bits = 0;
      VectorFacade d;
      ASSERT_TRUE(d.load(row.values, Techniques::all(2), g, false));
      ASSERT_TRUE(d.encode(delta_bits));
      EXPECT_EQ(delta_bits, bits) << "a tie";
    }
    if (row.delta) {
      EXPECT_EQ(f.decision()->delta_values[0], row.values[0]);
      EXPECT_EQ(f.decision()->delta_values[1], row.values[1] - row.values[0]);
    }
    ReadBack back(w);
    ldc::decoder::VectorContext context{memory::Manager::heap()};
    std::vector<int32_t> out(row.values.size());
    ASSERT_TRUE(ldc::decoder::decode_vector(back.reader, context, out, true,
                                            {span_of(f.groups().raw_groups), span_of(f.groups().delta_groups)}));
    EXPECT_EQ(out, row.values);
  }
}

TEST(LdcVectorFacade, EdgesOfTheInput) {
  VectorFacade f;
  BitWriter w;
  uint64_t bits = 7;
  // Empty: 0 bits, nothing written, no choices needed.
  ASSERT_TRUE(f.encode(bits));
  EXPECT_EQ(bits, 0U);
  ASSERT_TRUE(f.write(w));
  EXPECT_EQ(w.bit_size(), 0U);
  // Values but no choices: refused, not dereferenced.
  const std::vector<int32_t> values = {1, -2, 3};
  const uint64_t groups[] = {3};
  ASSERT_TRUE(f.load(values, Techniques::all(0), groups, false));
  ASSERT_TRUE(f.set_params(nullptr));
  EXPECT_FALSE(f.write(w));
  // Differences wrap at 32 bits and read back.
  const std::vector<int32_t> extremes = {INT32_MAX, INT32_MIN, INT32_MAX, 0};
  const uint64_t four[] = {4};
  ASSERT_TRUE(f.load(extremes, Techniques::all(2), four, false));
  ASSERT_TRUE(f.encode(bits));
  EXPECT_EQ(f.decision()->delta_values[1], 1);
  w.clear();
  ASSERT_TRUE(f.write(w));
  ReadBack back(w);
  ldc::decoder::VectorContext context{memory::Manager::heap()};
  std::vector<int32_t> out(4);
  ASSERT_TRUE(ldc::decoder::decode_vector(back.reader, context, out, true,
                                          {span_of(f.groups().raw_groups), span_of(f.groups().delta_groups)}));
  EXPECT_EQ(out, extremes);
  // A mode no reader follows fails.
  ASSERT_TRUE(f.load(values, Techniques::all(3), groups, false));
  EXPECT_FALSE(f.encode(bits));
}

TEST(LdcVectorFacade, RandomListsCountExactlyAndReadBack) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const uint64_t n = 1 + rng() % 60;
    std::vector<int32_t> values(n);
    int32_t walk = static_cast<int32_t>(rng() % 200) - 100;
    for (auto& v : values) {
      walk += static_cast<int32_t>(rng() % 7) - 3;
      v = trial % 5 == 0 ? (rng() % 4 == 0 ? walk : 0) : walk;
    }
    vector::List<uint64_t> list(memory::Manager::heap());
    ASSERT_TRUE(group_sizes::assign_even(list, n, 1 + rng() % 5, 1 + rng() % 16));
    Techniques t = Techniques::all(rng() % 3);
    t.flags[0] = rng() % 3 != 0;
    VectorFacade f;
    ASSERT_TRUE(f.load(values, t, span_of(list), rng() % 2 == 0));
    uint64_t bits = 0;
    ASSERT_TRUE(f.encode(bits));
    BitWriter w;
    ASSERT_TRUE(f.write(w));
    ASSERT_EQ(w.bit_size(), bits);
    ReadBack back(w);
    ldc::decoder::VectorContext context{memory::Manager::heap()};
    std::vector<int32_t> out(n);
    ASSERT_TRUE(ldc::decoder::decode_vector(back.reader, context, out, true,
                                            {span_of(f.groups().raw_groups), span_of(f.groups().delta_groups)}));
    ASSERT_EQ(out, values);
  }
}

// A facade that counts its encodes.
class CountingFacade final : public details::IEncoderFacade {
 public:
  static constexpr uint64_t stamp = 12345;
  CountingFacade() : IEncoderFacade(stamp) {}
  bool encode(uint64_t& bits) override {
    ++encodes;
    volatile uint64_t spin = 0;
    for (int i = 0; i < 20000; ++i) spin = spin + 1;  // widen the window in which others miss
    bits = 42;
    return fail == 0;
  }
  bool write(schema::BitWriter&) override { return true; }
  std::shared_ptr<const details::ParamsBase> params() const override { return nullptr; }
  bool set_params(std::shared_ptr<const details::ParamsBase>) override { return true; }
  void set_fingerprint(uint64_t fp) { fingerprint_ = fp; }
  std::atomic<int> encodes{0};
  int fail = 0;
};

TEST(LdcFacadeTable, ReadyFacadeReplacesOtherClassesAndReusesItsOwn) {
  FacadeTable table;
  auto* plain = table.ready_facade<PlainFacade>(7);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(table.find_facade(7), plain);
  auto* signed_facade = table.ready_facade<SignedFacade>(7);
  EXPECT_EQ(signed_facade->kind_stamp, SignedFacade::stamp);
  EXPECT_EQ(table.ready_facade<SignedFacade>(7), signed_facade);
  EXPECT_EQ(table.facade_count(), 1U);
  // make_facade keeps what the table holds.
  EXPECT_EQ(table.make_facade<VectorFacade>(7), signed_facade);
  EXPECT_EQ(vector::encoder::make_facade(table, 8)->kind_stamp, VectorFacade::stamp);
  // lock_lookup of an absent key leaves an empty entry that a later
  // creation fills.
  EXPECT_EQ(table.lock_lookup(9), nullptr);
  EXPECT_NE(table.ready_facade<VectorFacade>(9), nullptr);
  {
    std::lock_guard lock(table.facade_lock());
    EXPECT_TRUE(table.erase_facade(9));
    EXPECT_FALSE(table.erase_facade(9));
  }
}

TEST(LdcFacadeTable, SizesAreCodedOncePerKeyAndInput) {
  FacadeTable table;
  auto* f = static_cast<CountingFacade*>(table.insert_facade(1, std::make_unique<CountingFacade>()));
  f->set_fingerprint(100);
  EXPECT_EQ(table.cached_size(1), std::nullopt);
  EXPECT_EQ(table.cached_bit_size(1, 100), 42U);
  EXPECT_EQ(table.cached_bit_size(1, 100), 42U);
  EXPECT_EQ(f->encodes, 1);
  EXPECT_EQ(table.cached_size(1), 42U);
  // Other input under the key codes again.
  f->set_fingerprint(101);
  EXPECT_EQ(table.cached_bit_size(1, 101), 42U);
  EXPECT_EQ(f->encodes, 2);
  // Saved sizes come back after the cache was emptied.
  const auto saved = table.sizes();
  table.clear_sizes();
  EXPECT_EQ(table.cached_size(1), std::nullopt);
  table.restore_sizes(saved);
  EXPECT_EQ(table.cached_bit_size(1, 101), 42U);
  EXPECT_EQ(f->encodes, 2);
  // No facade, or a failing coder: no size, nothing stored.
  EXPECT_EQ(table.cached_bit_size(2, 0), std::nullopt);
  EXPECT_EQ(table.cached_size(2), std::nullopt);
  f->fail = 1;
  f->set_fingerprint(102);
  EXPECT_EQ(table.cached_bit_size(1, 102), std::nullopt);
  EXPECT_EQ(table.cached_size(1), std::nullopt);
}

TEST(LdcFacadeTable, ThreadsMissingOneKeyCodeItOnce) {
  FacadeTable table;
  auto* f = static_cast<CountingFacade*>(table.insert_facade(3, std::make_unique<CountingFacade>()));
  f->set_fingerprint(5);
  std::atomic<int> go{0};
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      while (go.load() == 0) {
      }
      if (table.cached_bit_size(3, 5) == 42U) ++right;
    });
  go = 1;
  for (auto& t : threads) t.join();
  EXPECT_EQ(right, 6);
  EXPECT_EQ(f->encodes, 1);
}

}  // namespace comp_zu_ldc_facade_test
}  // namespace vimo::zu::ldc
