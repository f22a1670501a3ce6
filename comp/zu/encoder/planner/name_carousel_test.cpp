/*
 * Checks the rotation of names first on a single NameCarousel and then through NameCarousels on
 * the sample document. The helper name() builds input names, while block() and texts() turn
 * emitted parts into short strings that can be compared whole. Since every call to block() or
 * refresh() advances the rotation, the order of the expectations in a test is part of what it
 * checks.
 */
#include "comp/zu/encoder/planner/name_carousel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::zu::encoder::planner {
namespace comp_zu_encoder_planner_name_carousel_test {

// The result keeps the `text` pointer itself, so the text must outlive it; the tests pass literals
// or null. Exactly three bytes of `lang` are copied, without a terminator.
vimo_vpm_v1_Name_t name(const char* lang, const char* text) {
  vimo_vpm_v1_Name_t n{};
  std::memcpy(n.language_code, lang, 3);
  n.value = text;
  return n;
}

// One block's names as "lang:part" with markers for first (<) and last (>).
std::vector<std::string> block(NameCarousel& carousel) {
  // The parts are copied into strings before returning, because they live only until the
  // carousel's next call.
  std::vector<vimo_zu_schema_Name_t> names;
  EXPECT_TRUE(carousel.next(names));
  std::vector<std::string> out;
  for (const auto& n : names) {
    // The language code has no terminator, so its length is given explicitly.
    std::string s(n.lang, 3);
    s += ':';
    if (n.value.is_first_part) s += '<';
    // A removal carries no text, and its data pointer may be null; the empty literal stands in so
    // that no string is built from a null pointer. Such an entry reads "deu:<>".
    s += std::string(n.value.part.data == nullptr ? "" : n.value.part.data, n.value.part.count);
    if (n.value.is_last_part) s += '>';
    out.push_back(s);
  }
  return out;
}

TEST(NameCarousel, OneSlotCyclesThroughTheNames) {
  const vimo_vpm_v1_Name_t names[] = {name("eng", "Music"), name("deu", "Musik"), name("fra", "Musique")};
  NameCarousel carousel;
  // One slot and parts of 4 bytes: "Music" goes out as "Musi" and "c", "Musique" as "Musi" and
  // "que". Three names of two parts each take six blocks, and the seventh starts again with eng.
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
  // fra completes and its slot returns to eng, the first free name after it. deu then completes as
  // well, and its search passes over deu itself and lands on fra, which gives the third block.
  EXPECT_EQ(block(carousel), (std::vector<std::string>{"fra:<gh>", "deu:ef>"}));
  EXPECT_EQ(block(carousel), (std::vector<std::string>{"eng:<ab>", "fra:<gh>"}));
}

TEST(NameCarousel, AnnouncesVanishedLanguagesFirst) {
  const vimo_vpm_v1_Name_t before[] = {name("eng", "ab"), name("deu", "cd"), name("fra", "ef")};
  const vimo_vpm_v1_Name_t after[] = {name("eng", "ab"), name("fra", "ef")};
  NameCarousel carousel;
  ASSERT_TRUE(carousel.configure(before, 2, 8));
  (void)block(carousel);
  // The slot count stays at 2, so it is the changed language list that triggers the rebuild and
  // queues deu.
  ASSERT_TRUE(carousel.configure(after, 2, 8));
  // The announcement uses one of the two places, leaving room for eng alone. The second slot is
  // not served and still starts fra from its first part in the next block.
  EXPECT_EQ(block(carousel), (std::vector<std::string>{"deu:<>", "eng:<ab>"}));
  EXPECT_EQ(block(carousel), (std::vector<std::string>{"eng:<ab>", "fra:<ef>"}));
}

TEST(NameCarousel, NotesOnlyTheLanguagesThatVanished) {
  const vimo_vpm_v1_Name_t before[] = {name("eng", "ab"), name("deu", "cd"), name("fra", "ef")};
  const vimo_vpm_v1_Name_t after[] = {name("fra", "x"), name("eng", "y"), name("spa", "z")};
  NameCarousel carousel;
  ASSERT_TRUE(carousel.configure(before, 1, 8));
  // Called directly, note_removed leaves the senders alone, so both calls compare against the
  // languages of `before`.
  carousel.note_removed(before);
  EXPECT_TRUE(carousel.removed().empty());
  carousel.note_removed(after);  // order and new languages do not matter
  // eng and fra are still present at other positions, and spa is not among the current senders,
  // which leaves deu.
  ASSERT_EQ(carousel.removed().size(), 1u);
  EXPECT_EQ(std::string(carousel.removed()[0].data(), 3), "deu");
}

TEST(NameCarousel, RefusesEmptyTextsAndStopsWithoutRoom) {
  NameCarousel carousel;
  const vimo_vpm_v1_Name_t empty[] = {name("eng", "")};
  EXPECT_FALSE(carousel.configure(empty, 1, 4));
  const vimo_vpm_v1_Name_t missing[] = {name("eng", nullptr)};
  // The refused call above already stored eng as the language, so this one skips the rebuild and
  // meets the null check directly.
  EXPECT_FALSE(carousel.configure(missing, 1, 4));
  const vimo_vpm_v1_Name_t names[] = {name("eng", "ab")};
  NameCarousel no_room;
  // A part size of 0 is accepted by configure. It shows in next(), which succeeds but stops at the
  // first part that is not valid, so the block holds no names.
  ASSERT_TRUE(no_room.configure(names, 1, 0));
  EXPECT_TRUE(block(no_room).empty());
}

// Unlike block(), this leaves out the first and last markers and reads what refresh() left in the
// configuration without advancing anything.
std::vector<std::string> texts(const vimo::Vector<vimo_zu_schema_Name_t>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    out.push_back(std::string(n.lang, 3) + ':' +
                  std::string(n.value.part.data == nullptr ? "" : n.value.part.data, n.value.part.count));
  }
  return out;
}

// The sample document's programme ("Main", "Haupt"), bed ("Music"), switch
// group and three object groups (no names) in a 48 kHz configuration of
// 1024-sample blocks.
struct Carousels {
  vpm::v1::testing::SampleDocument doc;
  vimo_zu_schema_Program_t program{};
  vimo_zu_schema_Bed_t bed{};
  vimo_zu_schema_SwitchGroup_t switch_group{};
  vimo_zu_schema_ObjectGroup_t groups[3] = {};
  // Its lists point at the members above, so a copied or moved Carousels would still refer to the
  // original's elements.
  vimo_zu_schema_Config_t config{};
  IdMaps ids;
  NameCarousels carousels;

  Carousels() {
    config.header.sample_rate = 48000;
    config.header.block_size = 1024;
    config.data.programs = {1, &program};
    config.data.beds = {1, &bed};
    config.data.switch_groups = {1, &switch_group};
    config.data.object_groups = {3, groups};
    ids.programs[1] = 0;
    ids.beds[1] = 0;
    ids.switch_groups[30] = 0;
    // Document ids 10, 11 and 12 map to positions 0, 1 and 2.
    for (uint32_t g = 0; g < 3; ++g) ids.object_groups[10 + g] = g;
  }
};

TEST(NameCarousels, EveryElementTakesItsNamesBlockByBlock) {
  {
    // Nine characters at most per element: ceil(9 x 1024 / 48000) = 1 fits
    // one bit, so parts of one character, one name at a time.
    Carousels c;
    ASSERT_TRUE(c.carousels.build(c.config, c.doc.config, c.ids, c.doc.zu()));
    EXPECT_EQ(c.config.header.txt_size_bw, 1u);
    ASSERT_TRUE(c.carousels.refresh(c.config));
    EXPECT_EQ(texts(c.config.data.programs.data[0].names), std::vector<std::string>{"eng:M"});
    EXPECT_EQ(texts(c.config.data.beds.data[0].names), std::vector<std::string>{"eng:M"});
    // The second refresh continues "Main" at its second character, since one bit of width allows
    // parts of one byte.
    ASSERT_TRUE(c.carousels.refresh(c.config));
    EXPECT_EQ(texts(c.config.data.programs.data[0].names), std::vector<std::string>{"eng:a"});
    // An element without names is still given a carousel; it has no slots and yields an empty
    // list, not a failure.
    EXPECT_EQ(c.config.data.object_groups.data[0].names.count, 0u);
  }
  {
    // The encode's own settings: two names at once, parts of 7 characters.
    Carousels c;
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    // The two values are the number of names shown at once, 2, and the width in bits, 3. Three
    // bits allow 2^3 - 1 = 7 bytes, so "Main" and "Haupt" each fit into one part.
    internal.names = vpm::v1::testing::DocumentBuilder::some(vimo_vpm_v1_ZuV1InternalNamesParameters_t{2, 3});
    c.doc.zu().internal_parameters = vpm::v1::testing::DocumentBuilder::some(internal);
    ASSERT_TRUE(c.carousels.build(c.config, c.doc.config, c.ids, c.doc.zu()));
    EXPECT_EQ(c.config.header.txt_size_bw, 3u);
    ASSERT_TRUE(c.carousels.refresh(c.config));
    EXPECT_EQ(texts(c.config.data.programs.data[0].names), (std::vector<std::string>{"eng:Main", "deu:Haupt"}));
  }
  {
    // An element the maps place beyond the configuration.
    Carousels c;
    // The configuration holds a single bed, so position 1 is past its end and build refuses it.
    c.ids.beds[1] = 1;
    EXPECT_FALSE(c.carousels.build(c.config, c.doc.config, c.ids, c.doc.zu()));
  }
}

}  // namespace comp_zu_encoder_planner_name_carousel_test
}  // namespace vimo::zu::encoder::planner
