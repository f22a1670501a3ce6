#include "service/model/album_track.h"

#include <gtest/gtest.h>

#include "service/json/json_tree.h"

using io::swagger::server::model::json_tree::parse_error;

TEST(AlbumTrack, DefaultTrackText) {
  const album_track t;
  EXPECT_EQ(t.toJson(),
            "{\r\n"
            "  \"SourceId\": 0,\r\n"
            "  \"TrackNr\": -1,\r\n"
            "  \"TrackName\": \"\",\r\n"
            "  \"Silence\": 0.0,\r\n"
            "  \"Start\": 0.0,\r\n"
            "  \"AlbumStart\": 0.0,\r\n"
            "  \"Dur\": -1.0\r\n"
            "}");
}

TEST(AlbumTrack, FilledTrackTextLeavesOutIsrc) {
  album_track t;
  t.SourceId = 12;
  t.TrackNr = 3;
  t.TrackName = "Intro";
  t.Silence = 0.1f;
  t.Start = 3610.5f;
  t.AlbumStart = 1234567.0f;
  t.Dur = 9.5f;
  t.ISRC = "DEA123456789";
  EXPECT_EQ(t.toJson(),
            "{\r\n"
            "  \"SourceId\": 12,\r\n"
            "  \"TrackNr\": 3,\r\n"
            "  \"TrackName\": \"Intro\",\r\n"
            "  \"Silence\": 0.1000000014901161,\r\n"
            "  \"Start\": 3610.5,\r\n"
            "  \"AlbumStart\": 1.234567e6,\r\n"
            "  \"Dur\": 9.5\r\n"
            "}");
}

TEST(AlbumTrack, WrittenTrackReadsBackExactly) {
  album_track t;
  t.SourceId = -4;
  t.TrackNr = 2147483647;
  t.TrackName = "Caf\xC3\xA9 \"live\" \\ take\t2 \xF0\x9F\x8E\xB5";
  t.Silence = 2.7f;
  t.Start = 1e-6f;
  t.AlbumStart = 16777216.0f;
  t.Dur = 0.333333343f;
  album_track back;
  back.ISRC = "kept";
  back.fromJson(t.toJson());
  EXPECT_EQ(back.SourceId, t.SourceId);
  EXPECT_EQ(back.TrackNr, t.TrackNr);
  EXPECT_EQ(back.TrackName, t.TrackName);
  EXPECT_EQ(back.Silence, t.Silence);
  EXPECT_EQ(back.Start, t.Start);
  EXPECT_EQ(back.AlbumStart, t.AlbumStart);
  EXPECT_EQ(back.Dur, t.Dur);
  EXPECT_EQ(back.ISRC, "kept");  // the text carries no ISRC
}

TEST(AlbumTrack, ReadingMembers) {
  album_track t;
  t.TrackNr = 5;
  t.Dur = 7.0f;
  t.TrackName = "old";
  t.ISRC = "OLD";
  // Missing members read as 0 and the empty name; a missing ISRC is kept.
  t.fromJson("{\"SourceId\": 9}");
  EXPECT_EQ(t.SourceId, 9);
  EXPECT_EQ(t.TrackNr, 0);
  EXPECT_EQ(t.Dur, 0.0f);
  EXPECT_EQ(t.TrackName, "");
  EXPECT_EQ(t.ISRC, "OLD");

  // Values convert leniently: numbers truncate, texts give their leading integer.
  t.fromJson(R"({"SourceId": 7.9, "TrackNr": "12b", "TrackName": 42, "ISRC": "NEW",
                 "Silence": "1.5", "Start": true, "AlbumStart": -2, "Dur": 1e40})");
  EXPECT_EQ(t.SourceId, 7);
  EXPECT_EQ(t.TrackNr, 12);
  EXPECT_EQ(t.TrackName, "42");
  EXPECT_EQ(t.ISRC, "NEW");
  EXPECT_EQ(t.Silence, 1.5f);
  EXPECT_EQ(t.Start, 1.0f);
  EXPECT_EQ(t.AlbumStart, -2.0f);
  EXPECT_EQ(t.Dur, 3.40282347e38f);  // beyond the float range: saturated
}

TEST(AlbumTrack, TextThatIsNotAnObjectChangesNothing) {
  album_track t;
  t.SourceId = 3;
  t.TrackName = "keep";
  for (const char* bad : {"", "{\"SourceId\": ", "{\"SourceId\": 1} x", "[1, 2]", "5", "\"text\"", "null"}) {
    EXPECT_THROW(t.fromJson(bad), parse_error) << bad;
    EXPECT_EQ(t.SourceId, 3) << bad;
    EXPECT_EQ(t.TrackName, "keep") << bad;
  }
}
