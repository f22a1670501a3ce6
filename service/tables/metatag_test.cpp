#include "service/tables/metatag.h"

#include "service/json/json_tree.h"

#include <gtest/gtest.h>

using io::swagger::server::model::Metatag;

TEST(Metatag, DefaultsAndFullConstructor) {
  const Metatag empty;
  EXPECT_EQ(empty.getIncluded(), 1);
  EXPECT_EQ(empty.getGroup(), 0);
  EXPECT_EQ(empty.getId(), "");

  const Metatag genre("genre", "Genre of the work", "Genre", "text", 2, "", 3, "Blues//Classic Rock//Country");
  EXPECT_EQ(genre.getId(), "genre");
  EXPECT_EQ(genre.getDesc(), "Genre of the work");
  EXPECT_EQ(genre.getLabel(), "Genre");
  EXPECT_EQ(genre.getType(), "text");
  EXPECT_EQ(genre.getGroup(), 2);
  EXPECT_EQ(genre.getValue(), "");
  EXPECT_EQ(genre.getIncluded(), 3);
  EXPECT_EQ(genre.getOptions(), "Blues//Classic Rock//Country");
}

TEST(Metatag, FullAndShortForms) {
  Metatag title("title", "Title", "Title", "text", 0, "", 1, "");
  EXPECT_EQ(title.toJsonString(),
            "{\"Id\":\"title\",\"Desc\":\"Title\",\"Label\":\"Title\",\"Type\":\"text\",\"Group\":\"0\","
            "\"Value\":\"\",\"Included\":\"1\",\"Options\":\"\"}\n");
  EXPECT_EQ(title.toStateJsonString(), "{\"Id\":\"title\",\"Included\":\"1\"}\n");
  title.setValue("A/B");
  EXPECT_EQ(title.toStateJsonString(), "{\"Id\":\"title\",\"Value\":\"A\\/B\",\"Included\":\"1\"}\n");
}

TEST(Metatag, ReadingShortFormChangesOnlyIdValueAndIncluded) {
  Metatag tag("genre", "Genre", "Genre", "text", 2, "Jazz", 0, "Blues//Jazz");
  tag.fromJsonString(R"({"Id":"genre","Desc":"ignored","Group":"9"})");
  EXPECT_EQ(tag.getValue(), "");      // absent value reads empty
  EXPECT_EQ(tag.getIncluded(), 1);    // absent inclusion reads 1
  EXPECT_EQ(tag.getDesc(), "Genre");  // not read
  EXPECT_EQ(tag.getGroup(), 2);
  EXPECT_EQ(tag.getOptions(), "Blues//Jazz");
}

TEST(Metatag, ShortFormRoundTripsAwkwardTexts) {
  const char* values[] = {"", "say \"hi\"", "back\\slash",
                          ("Gr\xC3\xBC\xC3\x9F"
                           "e \xE2\x99\xAB"),
                          "line\nbreak"};
  for (const char* v : values) {
    Metatag tag("title", "Title", "Title", "text", 0, v, 3, "");
    Metatag back("x", "Title", "Title", "text", 0, "old", 0, "");
    back.fromJsonString(tag.toStateJsonString());
    EXPECT_EQ(back.getId(), "title");
    EXPECT_EQ(back.getValue(), v);
    EXPECT_EQ(back.getIncluded(), 3);
  }
}

TEST(Metatag, MalformedTextLeavesTagUnchanged) {
  Metatag tag("isrc", "ISRC", "ISRC", "text", 1, "X", 0, "");
  EXPECT_THROW(tag.fromJsonString("{\"Id\":\"new\""), io::swagger::server::model::json_tree::parse_error);
  EXPECT_EQ(tag.getId(), "isrc");
  EXPECT_EQ(tag.getValue(), "X");
  EXPECT_EQ(tag.getIncluded(), 0);
  // A wrong type is no error: the key's reading default.
  tag.fromJsonString(R"({"Id":"isrc","Value":"V","Included":"2x"})");
  EXPECT_EQ(tag.getIncluded(), 1);
}
