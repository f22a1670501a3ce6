/*
 * Checks how a text is cut, repeated, replaced and refused. A helper draws parts from a source and
 * copies them into comparable values, so each test can state the expected bytes and first and last
 * flags directly.
 */
#include "comp/zu/encoder/planner/text_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_text_source_test {

struct Part {
  std::string text;
  bool first, last;
  bool operator==(const Part&) const = default;
};

// Takes `count` parts, freeing their bytes.
std::vector<Part> take(TextSource& source, uint64_t limit, int count) {
  const memory::Manager manager = memory::Manager::heap();
  std::vector<Part> parts;
  for (int i = 0; i < count; ++i) {
    const TextPart p = source.next_part(limit, manager);
    EXPECT_TRUE(p.valid);
    parts.push_back(
        {std::string(p.txt.part.data, p.txt.part.count), p.txt.is_first_part != 0, p.txt.is_last_part != 0});
    // The caller owns the bytes, and they have been copied into the string by now.
    manager.deallocate(p.txt.part.data);
  }
  return parts;
}

TEST(TextSource, CutsTheTextIntoPartsAndStartsOver) {
  TextSource source;
  ASSERT_TRUE(source.set_text("0123456789"));
  EXPECT_EQ(take(source, 4, 3),
            (std::vector<Part>{{"0123", true, false}, {"4567", false, false}, {"89", false, true}}));
  // The position stays at the end until the next call wraps it, so the state can be seen between
  // calls.
  EXPECT_TRUE(source.at_end());
  EXPECT_EQ(take(source, 4, 1), (std::vector<Part>{{"0123", true, false}}));
  EXPECT_FALSE(source.at_end());
}

TEST(TextSource, ShortAndEmptyTextsAreWholeOnEveryCall) {
  TextSource shorter;
  ASSERT_TRUE(shorter.set_text("abc"));
  EXPECT_EQ(take(shorter, 8, 2), (std::vector<Part>{{"abc", true, true}, {"abc", true, true}}));
  TextSource empty;
  ASSERT_TRUE(empty.set_text(""));
  // Position and length are both 0, so each part is first and last at once.
  EXPECT_EQ(take(empty, 8, 2), (std::vector<Part>{{"", true, true}, {"", true, true}}));
  // An empty text needs no bytes, so a zero limit still gives its part.
  EXPECT_EQ(take(empty, 0, 1), (std::vector<Part>{{"", true, true}}));
}

TEST(TextSource, OnlyAChangedTextRestarts) {
  TextSource source;
  ASSERT_TRUE(source.set_text("abcdef"));
  (void)take(source, 2, 1);
  ASSERT_TRUE(source.set_text("abcdef"));
  EXPECT_EQ(source.position(), 2u);
  // The length is the same and only the last byte differs, so the content decides.
  ASSERT_TRUE(source.set_text("abcdeg"));
  EXPECT_EQ(source.position(), 0u);
  EXPECT_FALSE(source.set_text(nullptr));
  EXPECT_EQ(source.text(), "abcdeg");
}

TEST(TextSource, NoPartWithoutRoomOrMemory) {
  TextSource source;
  ASSERT_TRUE(source.set_text("abcdef"));
  const memory::Manager heap = memory::Manager::heap();
  EXPECT_FALSE(source.next_part(0, heap).valid);
  // A default-made manager provides no memory, so here the allocation fails, not the limit.
  EXPECT_FALSE(source.next_part(4, memory::Manager()).valid);
  // Neither refusal consumed any text.
  EXPECT_EQ(source.position(), 0u);
}

}  // namespace comp_zu_encoder_planner_text_source_test
}  // namespace vimo::zu::encoder::planner
