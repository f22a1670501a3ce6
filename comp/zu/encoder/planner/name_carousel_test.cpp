#include "comp/zu/encoder/planner/name_carousel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vimo::zu::encoder::planner {
namespace {

vimo_vpm_v1_Name_t name(const char* lang, const char* text) {
  vimo_vpm_v1_Name_t n{};
  std::memcpy(n.language_code, lang, 3);
  n.value = text;
  return n;
}

// One block's names as "lang:part" with markers for first (<) and last (>).
std::vector<std::string> block(NameCarousel& carousel) {
  std::vector<vimo_zu_schema_Name_t> names;
  EXPECT_TRUE(carousel.next(names));
  std::vector<std::string> out;
  for (const auto& n : names) {
    std::string s(n.lang, 3);
    s += ':';
    if (n.value.is_first_part) s += '<';
    s += std::string(n.value.part.data == nullptr ? "" : n.value.part.data, n.value.part.count);
    if (n.value.is_last_part) s += '>';
    out.push_back(s);
  }
  return out;
}

TEST(NameCarousel, OneSlotCyclesThroughTheNames) {
  const vimo_vpm_v1_Name_t names[] = {name("eng", "Music"), name("deu", "Musik"), name("fra", "Musique")};
  NameCarousel carousel;
  ASSERT_TRUE(carousel.configure(names, 1, 4));
  const std::vector<std::vector<std::string>> expected = {
      {"eng:<Musi"}, {"eng:c>"}, {"deu:<Musi"}, {"deu:k>"}, {"fra:<Musi"}, {"fra:que>"}, {"eng:<Musi"},
  };
  for (const auto& e : expected) EXPECT_EQ(block(carousel), e);
}

TEST(NameCarousel, TwoSlotsShowDifferentNames) {
  const vimo_vpm_v1_Name_t names[] = {name("eng", "ab"), name("deu", "cdef"), name("fra", "gh")};
  NameCarousel carousel;
  ASSERT_TRUE(carousel.configure(names, 2, 2));
  // eng is complete first and moves to fra, the one deu's slot does not show.
  EXPECT_EQ(block(carousel), (std::vector<std::string>{"eng:<ab>", "deu:<cd"}));
  EXPECT_EQ(block(carousel), (std::vector<std::string>{"fra:<gh>", "deu:ef>"}));
  EXPECT_EQ(block(carousel), (std::vector<std::string>{"eng:<ab>", "fra:<gh>"}));
}

TEST(NameCarousel, AnnouncesVanishedLanguagesFirst) {
  const vimo_vpm_v1_Name_t before[] = {name("eng", "ab"), name("deu", "cd"), name("fra", "ef")};
  const vimo_vpm_v1_Name_t after[] = {name("eng", "ab"), name("fra", "ef")};
  NameCarousel carousel;
  ASSERT_TRUE(carousel.configure(before, 2, 8));
  (void)block(carousel);
  ASSERT_TRUE(carousel.configure(after, 2, 8));
  EXPECT_EQ(block(carousel), (std::vector<std::string>{"deu:<>", "eng:<ab>"}));
  EXPECT_EQ(block(carousel), (std::vector<std::string>{"eng:<ab>", "fra:<ef>"}));
}

TEST(NameCarousel, RefusesEmptyTextsAndStopsWithoutRoom) {
  NameCarousel carousel;
  const vimo_vpm_v1_Name_t empty[] = {name("eng", "")};
  EXPECT_FALSE(carousel.configure(empty, 1, 4));
  const vimo_vpm_v1_Name_t missing[] = {name("eng", nullptr)};
  EXPECT_FALSE(carousel.configure(missing, 1, 4));
  const vimo_vpm_v1_Name_t names[] = {name("eng", "ab")};
  NameCarousel no_room;
  ASSERT_TRUE(no_room.configure(names, 1, 0));
  EXPECT_TRUE(block(no_room).empty());
}

}  // namespace
}  // namespace vimo::zu::encoder::planner
