/*
 * Checks the default tag list against fixed numbers: its size and order, chosen rows in full, the
 * set of included tags and the genre choices. A helper splits the genre string into names. Rows
 * are read by position, so inserting a tag in the middle of the list means updating the positions
 * here.
 */
#include "service/tables/default_meta_tags.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace service_tables_default_meta_tags_test {

// Cuts only at two slashes in a row, so "Pop//Pop/Funk//Jungle" gives three parts and the single
// slash survives. An empty text gives one empty part.
std::vector<std::string> splitAtDoubleSlash(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("//", start)) != std::string::npos; start = at + 2) {
    parts.push_back(text.substr(start, at - start));
  }
  // The last name has no separator after it, so the loop ends before taking it.
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace service_tables_default_meta_tags_test

TEST(DefaultMetaTags, FiftyFourTagsInOrderWithEmptyValues) {
  // ASSERT stops the test on a wrong size, because the fixed index further down needs the elements
  // to exist.
  ASSERT_EQ(defaultMetaTags.size(), 54u);
  std::set<std::string> ids;
  for (const auto& tag : defaultMetaTags) {
    EXPECT_EQ(tag.getValue(), "") << tag.getId();
    ids.insert(tag.getId());
    if (tag.getId() != "genre") {
      EXPECT_EQ(tag.getOptions(), "") << tag.getId();
    }
  }
  // A set drops repeats, so 54 entries mean that no id occurs twice.
  EXPECT_EQ(ids.size(), 54u);
  const auto& tags = defaultMetaTags.get();
  EXPECT_EQ(tags.front().getId(), "title");
  // Position 16 is the first tag of group 4, after the 16 rows of groups 0 to 3.
  EXPECT_EQ(tags[16].getId(), "acknowledgement");
  EXPECT_EQ(tags.back().getId(), "writer");
}

TEST(DefaultMetaTags, SelectedRows) {
  struct Row {
    std::size_t position;
    const char* id;
    const char* label;
    const char* type;
    int32_t group;
    int32_t included;
    const char* desc;
  };
  const Row rows[] = {
      {0, "title", "Title", "text", 0, 3, "The name of the track or project."},
      {3, "tracknum", "Track Number", "number", 0, 3, ""},
      {4, "created", "Date", "date", 0, 3, "The recording or release date."},
      {9, "keywords", "Keywords", "text", 1, 0, "keywords"},
      {13, "upc", "UPC/EAN", "text", 2, 1, "Universal Product Code"},
      {15, "artwork", "Album Artwork", "image", 3, 3, "Embedded image files for cover art."},
      {17, "album_artist", "Album Artist", "txt", 4, 2, ""},
      {25, "disk", "Disc", "number", 4, 0, ""},
      {37, "network", "TV Network", "number", 4, 0, ""},
      {52, "url", "URL", "txt", 4, 0, ""},
  };
  for (const Row& row : rows) {
    // Adds the id to each failure message in this round, since the checks below do not name the
    // row.
    SCOPED_TRACE(row.id);
    const auto& tag = defaultMetaTags.get()[row.position];
    EXPECT_EQ(tag.getId(), row.id);
    EXPECT_EQ(tag.getLabel(), row.label);
    EXPECT_EQ(tag.getType(), row.type);
    EXPECT_EQ(tag.getGroup(), row.group);
    EXPECT_EQ(tag.getIncluded(), row.included);
    EXPECT_EQ(tag.getDesc(), row.desc);
  }
}

// A new source of a user with default tags gets a key for every included tag.
TEST(DefaultMetaTags, IncludedTags) {
  std::vector<std::string> included;
  for (const auto& tag : defaultMetaTags) {
    // Any nonzero number counts, so tags with 1, 2 and 3 are collected alike.
    if (tag.getIncluded() != 0) included.push_back(tag.getId());
  }
  EXPECT_EQ(included, (std::vector<std::string>{"title", "artist", "album", "tracknum", "created", "genre", "composer",
                                                "upc", "isrc", "artwork", "album_artist"}));
}

TEST(DefaultMetaTags, GenreOptions) {
  const auto& genre = defaultMetaTags.get()[5];
  // Makes sure that position 5 still is the genre tag before its options are judged.
  ASSERT_EQ(genre.getId(), "genre");
  // The text is joined from many literals. A separator lost at a line end would fuse two names and
  // make it two characters shorter.
  EXPECT_EQ(genre.getOptions().size(), 1967u);
  std::vector<std::string> names = service_tables_default_meta_tags_test::splitAtDoubleSlash(genre.getOptions());
  ASSERT_EQ(names.size(), 195u);
  EXPECT_EQ(names.front(), "Blues");
  EXPECT_EQ(names[1], "Classic Rock");
  EXPECT_EQ(names[62], "Pop/Funk");
  EXPECT_EQ(names[191], "Psybient");
  EXPECT_EQ(names.back(), "Remix");
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(genre.getOptions().rfind("Blues//Classic Rock//Country", 0), 0u);
}
