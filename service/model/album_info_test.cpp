/*
 * Checks both directions of the album's JSON: toJsonString against exact expected texts, and
 * fromJsonString through the getters after a body is read. Reading is mostly tried on an album
 * that already holds values, because scalars and tracks are replaced by a body while metadata
 * pairs are merged into the stored ones. One test sends written text back through the reader. The
 * refused bodies check that a throw leaves the album as it was.
 */
#include "service/model/album_info.h"

#include <gtest/gtest.h>

#include "service/json/json_tree.h"

using namespace io::swagger::server::model;

namespace service_model_album_info_test {

// Sets three members and leaves the others at their defaults, so texts and comparisons built from
// it depend on those defaults too.
album_track track(std::int32_t sourceId, std::int32_t nr, float dur) {
  album_track t;
  t.SourceId = sourceId;
  t.TrackNr = nr;
  t.Dur = dur;
  return t;
}

}  // namespace service_model_album_info_test

TEST(AlbumInfo, NewAlbumText) {
  // Being const, the album makes the calls below pick the read-only overloads of getSources and
  // getMetadata.
  const Album_info a;
  EXPECT_EQ(a.getId(), 0);
  EXPECT_TRUE(a.getSources().empty());
  EXPECT_TRUE(a.getMetadata().empty());
  // The match is exact, spacing included: an empty array is written with two spaces between its
  // brackets and two after it.
  EXPECT_EQ(a.toJsonString(),
            "{ \"Id\" : 0 , \"Name\" : \"\" , \"Gapless\" : 0 , \"Output2SameFile\" : 0 , \"ImagePath\" : \"\" , "
            "\"PrerollTr0Only\" : 0 , \"AlbumType\" : 0 , \"sources\" : [  ]  , \"Metadata\" : [  ]  }");
}

TEST(AlbumInfo, FilledAlbumText) {
  Album_info a;
  a.setId(4);
  a.setName("Best \"of\" \\ 2");
  a.setGapless(1);
  a.setOutput2SameFile(1);
  a.setImagePath("/img/cover.png");
  a.setPrerollTr0Only(1);
  // A negative number passes through album_type and comes out as -2; nothing on the way clamps it.
  a.setAlbumType(album_type{-2});
  const album_track t1 = service_model_album_info_test::track(5, 0, 12.5f);
  const album_track t2 = service_model_album_info_test::track(6, 1, -1.0f);
  a.setSources({t1, t2});
  a.setMetadata({Metadata_kv("artist", "X")});
  // The track texts come from toJson itself, so this checks how they are joined, not what they
  // hold. The pair's text ends in a newline, which stays inside the array before the closing
  // bracket.
  EXPECT_EQ(a.toJsonString(),
            "{ \"Id\" : 4 , \"Name\" : \"Best \\\"of\\\" \\\\ 2\" , \"Gapless\" : 1 , \"Output2SameFile\" : 1 , "
            "\"ImagePath\" : \"/img/cover.png\" , \"PrerollTr0Only\" : 1 , \"AlbumType\" : -2 , \"sources\" : [ " +
                t1.toJson() + " , " + t2.toJson() +
                " ]  , \"Metadata\" : [ {\"Id\":\"artist\",\"Value\":\"X\"}\n ]  }");
}

TEST(AlbumInfo, ReadsScalarMembers) {
  struct Case {
    const char* body;
    std::int32_t id, gapless, sameFile, preroll, type;
    const char* name;
    const char* image;
  };
  // Expected values follow the member order above: id, gapless, sameFile, preroll, type, name,
  // image. Scalars convert loosely: true reads as 1, 2.9 is cut to 2, "7x" gives its leading 7,
  // and the number 12 becomes the text "12" as a name.
  const Case cases[] = {
      {"{}", 0, 0, 0, 0, 0, "", ""},
      {R"({"Id": 3, "Name": "A", "Gapless": 1, "Output2SameFile": 1, "ImagePath": "p.png",
           "PrerollTr0Only": 1, "AlbumType": 2})",
       3, 1, 1, 1, 2, "A", "p.png"},
      // The flags as the web pages send them: true, or a text holding the number.
      {R"({"Gapless": true, "Output2SameFile": "1", "PrerollTr0Only": false, "AlbumType": 2.9, "Id": "7x"})", 7, 1, 1,
       0, 2, "", ""},
      {R"({"Name": 12})", 0, 0, 0, 0, 0, "12", ""},
  };
  for (const auto& c : cases) {
    Album_info a;
    // Values set beforehand show that a missing key resets its member: the body {} turns "old"
    // into an empty name and 5 into 0.
    a.setName("old");
    a.setGapless(5);
    a.fromJsonString(c.body);
    EXPECT_EQ(a.getId(), c.id) << c.body;
    EXPECT_EQ(a.getGapless(), c.gapless) << c.body;
    EXPECT_EQ(a.getOutput2SameFile(), c.sameFile) << c.body;
    EXPECT_EQ(a.getPrerollTr0Only(), c.preroll) << c.body;
    EXPECT_EQ(albumTypeNumber(a.getAlbumType()), c.type) << c.body;
    EXPECT_EQ(a.getName(), c.name) << c.body;
    EXPECT_EQ(a.getImagePath(), c.image) << c.body;
  }
  // Null, an array or an object is no value of a scalar member: refused,
  // the album keeps what it held.
  for (const char* body : {R"({"Name": "new", "ImagePath": null})", R"({"Name": "new", "Gapless": [1]})",
                           R"({"Name": "new", "AlbumType": {"a": 1}})"}) {
    Album_info a;
    a.setName("old");
    // Name is read before the bad member in all three bodies. It survives because the reader fills
    // a copy and assigns it only at the end.
    EXPECT_THROW(a.fromJsonString(body), json_tree::parse_error) << body;
    EXPECT_EQ(a.getName(), "old") << body;
  }
}

TEST(AlbumInfo, ReadsTracks) {
  Album_info a;
  // The list starts with three tracks, so a reader that appended would end with six.
  a.setSources({service_model_album_info_test::track(1, 0, 3.0f), service_model_album_info_test::track(2, 1, 4.0f),
                service_model_album_info_test::track(3, 2, 5.0f)});

  // An object, the same object as text, and a number: each gives one track;
  // a duration the body gives is kept, a missing one reads as 0 (the
  // service fills it from the source), a number element keeps the defaults.
  a.fromJsonString(R"({"sources": [ {"SourceId": 5, "TrackNr": 2, "Dur": 8, "ISRC": "I1", "Start": 1.5},
                                    "{\"SourceId\": 5, \"TrackNr\": 2}",
                                    17 ]})");
  // ASSERT rather than EXPECT, because indexing a shorter list below would be undefined.
  ASSERT_EQ(a.getSources().size(), 3u);
  const album_track& first = a.getSources()[0];
  EXPECT_EQ(first.SourceId, 5);
  EXPECT_EQ(first.TrackNr, 2);
  EXPECT_EQ(first.Dur, 8.0f);
  EXPECT_EQ(first.ISRC, "I1");
  EXPECT_EQ(first.Start, 1.5f);
  EXPECT_EQ(a.getSources()[1].SourceId, 5);
  EXPECT_EQ(a.getSources()[1].TrackNr, 2);
  EXPECT_EQ(a.getSources()[1].Dur, 0.0f);
  // The number 17 never reaches the track reader, so TrackNr and Dur stay at the default -1. A
  // parsed object lacking those keys would give 0 instead.
  EXPECT_EQ(a.getSources()[2].SourceId, 0);
  EXPECT_EQ(a.getSources()[2].TrackNr, -1);
  EXPECT_EQ(a.getSources()[2].Dur, -1.0f);

  // A body without "sources" (or with a non-array) empties the list.
  a.fromJsonString(R"({"sources": {"SourceId": 1}})");
  // The reader clears the list before it checks for an array, so an object under "sources" leaves
  // no tracks.
  EXPECT_TRUE(a.getSources().empty());
  // Refilled so that the next body has something to empty.
  a.setSources({service_model_album_info_test::track(1, 0, 3.0f)});
  a.fromJsonString("{\"Name\": \"x\"}");
  EXPECT_TRUE(a.getSources().empty());
}

TEST(AlbumInfo, ReadsLowerCaseMetadataReplacingById) {
  Album_info a;
  a.setMetadata({Metadata_kv("artist", "old"), Metadata_kv("year", "1999")});
  a.fromJsonString(R"({"metadata": [ "{\"Id\":\"genre\",\"Value\":\"Jazz\"}",
                                     "{\"Id\":\"artist\",\"Value\":\"A\"}",
                                     {"Id": "genre", "Value": "Swing"} ],
                       "Metadata": [ {"Id": "ignored", "Value": "1"} ]})");
  // Two stored pairs plus one new Id make three. The first item appends "genre", the second
  // overwrites "artist" in place, and the third finds the "genre" just appended and turns Jazz
  // into Swing.
  ASSERT_EQ(a.getMetadata().size(), 3u);
  EXPECT_EQ(a.getMetadata()[0].getId(), "artist");
  EXPECT_EQ(a.getMetadata()[0].getValue(), "A");
  EXPECT_EQ(a.getMetadata()[1].getId(), "year");
  EXPECT_EQ(a.getMetadata()[2].getId(), "genre");
  EXPECT_EQ(a.getMetadata()[2].getValue(), "Swing");

  // Only the capitalised key: the pairs stay as they were.
  a.fromJsonString(R"({"Metadata": [ "{\"Id\":\"year\",\"Value\":\"2000\"}" ]})");
  // Unlike the track list, stored pairs outlive a body that has no lower-case key.
  EXPECT_EQ(a.getMetadata()[1].getValue(), "1999");
}

TEST(AlbumInfo, WrittenAlbumReadsBack) {
  Album_info a;
  a.setId(9);
  a.setName("Caf\xC3\xA9 \"Noir\" \\ \xF0\x9F\x8E\xB5 /x");
  a.setImagePath("C:/img/\"q\".png");
  a.setGapless(1);
  a.setAlbumType(album_type{3});
  album_track t = service_model_album_info_test::track(2, 1, 4.0f);
  t.TrackName = "Tab\there \"q\"";
  // 0.1 has no exact float form, so the Start comparison below needs the written text to carry
  // enough digits to narrow back to the same float.
  t.Start = 0.1f;
  a.setSources({t});
  a.setMetadata({Metadata_kv("title", "x/\"y\"")});

  // The written metadata key is capitalised; a client sends it back lower-case.
  std::string body = a.toJsonString();
  // The 10 is the key's eight letters plus its two quotes. Without the swap the reader would skip
  // the pairs and the metadata size check below would fail.
  body.replace(body.find("\"Metadata\""), 10, "\"metadata\"");
  Album_info back;
  back.fromJsonString(body);
  EXPECT_EQ(back.getId(), 9);
  EXPECT_EQ(back.getName(), a.getName());
  EXPECT_EQ(back.getImagePath(), a.getImagePath());
  EXPECT_EQ(back.getGapless(), 1);
  EXPECT_EQ(albumTypeNumber(back.getAlbumType()), 3);
  ASSERT_EQ(back.getSources().size(), 1u);
  EXPECT_EQ(back.getSources()[0].TrackName, t.TrackName);
  EXPECT_EQ(back.getSources()[0].Start, t.Start);
  EXPECT_EQ(back.getSources()[0].SourceId, 2);
  ASSERT_EQ(back.getMetadata().size(), 1u);
  EXPECT_EQ(back.getMetadata()[0].getValue(), "x/\"y\"");
}

TEST(AlbumInfo, MalformedBodiesChangeNothing) {
  Album_info a;
  a.setId(2);
  a.setName("keep");
  a.setSources({service_model_album_info_test::track(1, 0, 3.0f)});
  a.setMetadata({Metadata_kv("k", "v")});
  // One snapshot of the written text stands in for comparing the written members one by one.
  const std::string before = a.toJsonString();
  const char* bodies[] = {
      "",
      "{\"Name\": \"x\"",
      "{\"Name\": \"x\"} trailing",
      "[{\"Name\": \"x\"}, 1, 2, 3]",
      "\"an album\"",
      // Items that are texts must hold objects; metadata items must be objects.
      R"({"Name": "x", "sources": [ "{not json" ]})",
      R"({"Name": "x", "sources": [ "[1]" ]})",
      R"({"Name": "x", "metadata": [ "{\"Id\": " ]})",
      R"({"Name": "x", "metadata": [ 5 ]})",
      R"({"Name": "x", "metadata": [ "5" ]})",
  };
  for (const char* body : bodies) {
    // The same album takes every body in turn. In the later bodies Name is already read as "x"
    // into the copy when an item fails, and the text "5" is valid JSON but still refused because
    // it holds no object.
    EXPECT_THROW(a.fromJsonString(body), json_tree::parse_error) << body;
    EXPECT_EQ(a.toJsonString(), before) << body;
  }
}
