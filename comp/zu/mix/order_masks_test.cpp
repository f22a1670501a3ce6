/*
 * Table-driven checks of the order prefix found in a channel mask, of the run scan over keyed
 * entries, and of layout_kind_of from the layout mask header.
 */
#include "comp/zu/mix/order_masks.h"

#include "comp/base/layout_mask.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu {
namespace comp_zu_mix_order_masks_test {

TEST(OrderMasks, ContainedOrdersStopAtTheFirstMissing) {
  struct Case {
    uint32_t mask;
    size_t count;
  };
  // 0x10F holds 0x5 and 0xF but lacks bits 4 to 7 of 0x1FF, so the count stops at 2. 0x4 lacks bit
  // 0 of 0x5 and gives 0.
  for (const Case c :
       {Case{0x4, 0}, Case{0xFFFF, 4}, Case{0x1FF, 3}, Case{0x10F, 2}, Case{0x5, 1}, Case{0xFFFFFFFF, 4}}) {
    const auto span = contained_order_masks(c.mask);
    EXPECT_EQ(span.size(), c.count) << std::hex << c.mask;
    // The span starts at the constant table even when it is empty, as for 0x4.
    EXPECT_EQ(span.data(), kAmbisonicOrderMasks);
  }
}

TEST(OrderMasks, EveryRunActive) {
  using E = EntryTable::Entry;
  // Fills words 0 and 5, the two that every_run_active reads.
  const auto entry = [](uint64_t key, uint64_t active) { return E{{key, 0, 0, 0, 0, active}}; };
  struct Case {
    const char* name;
    std::vector<E> entries;
    bool expect;
  };
  const std::vector<Case> cases = {
      {"empty", {}, true},
      {"one active run", {entry(1, 0), entry(1, 9)}, true},
      {"last run idle", {entry(1, 1), entry(2, 0), entry(2, 0)}, false},
      {"first run idle", {entry(1, 0), entry(2, 1)}, false},
      // The same key again after another run starts a new run.
      {"key repeats later", {entry(1, 1), entry(2, 1), entry(1, 0)}, false},
  };
  for (const Case& c : cases) {
    const EntryTable t{c.entries.size(), c.entries.data()};
    EXPECT_EQ(t.every_run_active(), c.expect) << c.name;
  }
}

TEST(OrderMasks, LayoutKindIgnoresTopChannels) {
  struct Case {
    uint32_t mask;
    uint32_t kind;
  };
  // T alone is the empty mask's kind; TL/TR do not make a layout elevated.
  for (const Case c : {Case{1u << 12, 1}, Case{0, 1}, Case{0x3, 1}, Case{0x3F | (3u << 28), 2},
                       Case{0x3F | (1u << 9), 3}, Case{1u << 30, 1}}) {
    // With 0x3F set, bit 9 gives kind 3, while bits 28 and 29 leave it at 2.
    EXPECT_EQ(layout_kind_of(c.mask), c.kind) << std::hex << c.mask;
  }
}

}  // namespace comp_zu_mix_order_masks_test
}  // namespace vimo::zu
