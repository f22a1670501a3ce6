/*
 * Checks the list edits of an enc_source: metadata pairs, programmes, and elements with their
 * groups. Each test builds its own source, applies edits through the source's calls and reads the
 * outcome back through its getters. Metadata is compared as a whole list, so order and leftovers
 * count as well as presence. Where notifications matter, a notification_log is attached before the
 * edits under test and its entries are compared too.
 */
#include "service/sources/enc_source.h"

#include "service/sources/testing/source_test_support.h"

#include <gtest/gtest.h>

namespace service_sources_enc_source_lists_test {

using io::swagger::server::model::Metadata_kv;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens the metadata into plain pairs in stored order, so one comparison covers keys, values
// and order.
Pairs pairsOf(const enc_source& source) {
  Pairs result;
  for (const Metadata_kv& pair : source.getMetadata()) result.emplace_back(pair.getId(), pair.getValue());
  return result;
}

// Goes through setMetadataValue, which appends an absent key and overwrites a present one:
// distinct keys land in the given order, and a repeated key would not add a second pair.
void fill(enc_source& source, const Pairs& pairs) {
  for (const auto& [key, value] : pairs) source.setMetadataValue(key, value);
}

TEST(enc_source_metadata, KeepsOnlyListedKeysIncludingNeighboursOfRemovedPairs) {
  struct row {
    std::string keyList;
    // Expected pairs in the source's order, not in that of keyList.
    Pairs kept;
  };
  const Pairs start = {{"Title", "t"}, {"Album", "a"}, {"Genre", "g"}, {"Artist", "r"}};
  // The first row drops Album and Genre, which lie side by side: a loop that erased one and then
  // stepped on would leave Genre behind. The second names Genre before Album, with blanks and a
  // tab around the names, and still expects Album first.
  const std::vector<row> rows = {
      {"Title, Artist", {{"Title", "t"}, {"Artist", "r"}}},
      {" Genre ,Album\t", {{"Album", "a"}, {"Genre", "g"}}},
      {"title", {}},  // case counts
      {"", {}},
      {"Title,,Artist", {{"Title", "t"}, {"Artist", "r"}}},
  };
  for (const auto& r : rows) {
    enc_source source(1, 42);
    fill(source, start);
    source.keepMetadataKeys(r.keyList);
    EXPECT_EQ(pairsOf(source), r.kept) << "\"" << r.keyList << "\"";
  }
}

TEST(enc_source_metadata, EditsKeepKeysUnique) {
  enc_source source(1, 42);
  notification_log log;
  log.attach(source);
  source.addMetadataKey("Title");
  source.setMetadataValue("Title", "Song");
  source.addMetadataKey("Title");  // present: nothing
  source.setMetadataValue("Year", "1999");
  source.addMetadataKey("Genre");
  EXPECT_EQ(pairsOf(source), (Pairs{{"Title", "Song"}, {"Year", "1999"}, {"Genre", ""}}));
  EXPECT_EQ(source.getMetadataValue("Year"), "1999");
  EXPECT_EQ(source.getMetadataValue("Composer"), "");

  source.removeMetadataKey("Year");
  source.removeMetadataKey("Composer");
  EXPECT_EQ(pairsOf(source), (Pairs{{"Title", "Song"}, {"Genre", ""}}));
  // The log was attached before the first edit, so this covers adding, setting and removing alike:
  // none of them notifies.
  EXPECT_TRUE(log.entries.empty());
}

TEST(enc_source_metadata, RemovesEmptyValues) {
  enc_source source(1, 42);
  // The empty values stand at both ends, so removal has to handle the first and the last pair.
  fill(source, {{"A", ""}, {"B", "b"}, {"C", ""}});
  source.removeEmptyMetadata();
  EXPECT_EQ(pairsOf(source), (Pairs{{"B", "b"}}));
}

TEST(enc_source_programmes, AddedProgrammesCountOnFromTheDefaultOne) {
  enc_source source(1, 42);
  notification_log log;
  log.attach(source);
  EXPECT_EQ(source.addProgram(), 1);
  EXPECT_EQ(source.addProgram(), 2);
  EXPECT_EQ(log.kinds(), (std::vector<source_change>{sourceChanged, sourceChanged}));
  const auto programs = source.getPrograms();
  ASSERT_EQ(programs.size(), 3u);
  EXPECT_EQ(programs[2].getId(), 2);
  EXPECT_EQ(programs[2].getName(), "");
  EXPECT_EQ(programs[2].getRenderingLayout(), layoutUnset);

  // The programmes are touched directly from here on, through getProgram's pointers and the
  // programs member, so the lock is held to the end of the test.
  std::lock_guard<std::mutex> guard(source.programLock);
  ASSERT_NE(source.getProgram(2), nullptr);
  EXPECT_EQ(source.getProgram(2)->getId(), 2);
  EXPECT_EQ(source.getProgram(7), nullptr);
  // If the first programme's own id were 0, a plain id search would find it as well; with id 5
  // only the special case can.
  source.programs.front().setId(5);  // id 0 names the first programme whatever its id
  EXPECT_EQ(source.getProgram(0), &source.programs.front());
}

TEST(enc_source_programmes, ProgrammeLayoutMapping) {
  // The first four rows are replaced by another layout, the last three stored as given. Both kinds
  // must notify exactly once.
  const std::vector<std::pair<LayoutId, LayoutId>> rows = {
      {LayoutId{-5}, layoutVimo13_1Ext}, {layoutUnset, layoutVimo13_1Ext}, {layout7_1_2, layoutVimo11_1Ext},
      {layout5_1_2, layoutVimo9_1},      {layoutLcrs, layoutLcrs},         {layoutMono, layoutMono},
      {layout9_0_4, layout9_0_4}};
  for (const auto& [given, stored] : rows) {
    enc_source source(1, 42);
    notification_log log;
    log.attach(source);
    source.setProgramLayout(given);
    EXPECT_EQ(source.getPrograms().front().getRenderingLayout(), stored) << given;
    EXPECT_EQ(log.kinds(), (std::vector<source_change>{sourceChanged}));
  }
}

// One counter serves both kinds: if the element gets n, the group gets n + 1 and the next element
// n + 2. An id therefore names an element or a group, and the lookup for the other kind returns
// null.
TEST(enc_source_groups, GroupsShareTheElementCounterAndLiveApart) {
  enc_source source(1, 42);
  notification_log log;
  log.attach(source);
  const std::int32_t element = source.createElement();
  const std::int32_t group = source.createGroup();
  EXPECT_EQ(group, element + 1);
  EXPECT_EQ(source.createElement(), group + 1);
  EXPECT_EQ(source.getGroupIds(), (std::set<std::int32_t>{group}));
  EXPECT_EQ(source.getElement(group), nullptr);
  EXPECT_EQ(source.getGroup(element), nullptr);
  EXPECT_EQ(source.getGroup(0), nullptr);
  const auto made = source.getGroup(group);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->type, enc_source_element::typeGroup);
  EXPECT_EQ(made->priority, group);
  EXPECT_EQ(log.entries[2], (notification_log::entry{sourceChanged, 1, -1, -1, false}));
}

TEST(enc_source_groups, MembersFollowTheGroupAndGoWithIt) {
  enc_source source(1, 42);
  const std::int32_t a = source.createElement();
  const std::int32_t b = source.createElement();
  const std::int32_t c = source.createElement();
  const std::int32_t group = source.createGroup();

  // No element has id 99. The group keeps it in its set all the same, and there is just no element
  // whose groupId could be set.
  source.setGroupElements(group, {a, b, 99});
  EXPECT_EQ(source.getGroup(group)->groupElements, (std::set<std::int32_t>{a, b, 99}));
  EXPECT_EQ(source.getElement(a)->groupId, group);
  EXPECT_EQ(source.getElement(c)->groupId, 0);

  // The new set replaces the old one: a leaves and its groupId returns to 0, the value for no
  // group, while b stays a member.
  source.setGroupElements(group, {b});
  EXPECT_EQ(source.getElement(a)->groupId, 0);
  EXPECT_EQ(source.getElement(b)->groupId, group);

  source.setGroupElements(group, {});
  EXPECT_TRUE(source.getGroup(group)->groupElements.empty());
  EXPECT_EQ(source.getElement(b)->groupId, 0);

  source.setGroupElements(77, {a});  // unknown group: nothing
  EXPECT_EQ(source.getElement(a)->groupId, 0);

  source.setGroupElements(group, {a, c, 99});
  // Attached only now, so the log holds what removeGroup sends and nothing from the setup.
  notification_log log;
  log.attach(source);
  source.removeGroup(group);
  // The members a and c are deleted along with the group; b had left it earlier and survives.
  EXPECT_EQ(source.getElementIds(), (std::set<std::int32_t>{b}));
  EXPECT_TRUE(source.getGroupIds().empty());
  // Each member removed is told, while it is still there; the unknown 99 is not.
  EXPECT_EQ(log.entries, (std::vector<notification_log::entry>{{sourceElementRemoved, 1, a, -1, true},
                                                               {sourceElementRemoved, 1, c, -1, true}}));
}

}  // namespace service_sources_enc_source_lists_test
