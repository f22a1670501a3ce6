/*
 * Checks album from the outside: metadata edits, timecodes, the import of event lists, marker
 * lists and XML tables of contents, the JSON state entry, and tracks read from request JSON. The
 * import tests write small files into a temp_folder, pass their paths to importEdl and compare the
 * resulting tracks. The state tests turn an album into a JSON entry and read such entries back
 * with fromJson. Small helpers at the top build the tracks and flatten the metadata, so that
 * expectations fit on one line.
 */
#include "service/core/album.h"

#include "service/core/json_document.h"
#include "service/core/metadata_list.h"
#include "service/core/temp_folder.h"
#include "service/json/json_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using io::swagger::server::model::Metadata_kv;

namespace service_core_album_test {

// Binary mode keeps line ends and zero bytes as given. The stream is a temporary that closes at
// the end of its statement, so the file is complete on disk before the path is returned.
std::string writeFile(const temp_folder& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Joins each entry as key=value in stored order, so one comparison covers order, keys and values.
// An entry without a value shows as "artist=".
std::vector<std::string> keysOf(const album& a) {
  std::vector<std::string> keys;
  for (const Metadata_kv& kv : a.getMetadata()) keys.push_back(kv.getId() + "=" + kv.getValue());
  return keys;
}

// Fields not set here keep the defaults of album_track; TrackNr, for one, stays at -1 until
// something numbers the track.
album_track track(std::int32_t source, const std::string& name, float start, float dur) {
  album_track t;
  t.SourceId = source;
  t.TrackName = name;
  t.Start = start;
  t.Dur = dur;
  return t;
}

// The expected name, start and length of one track, both times in seconds.
struct Cut {
  std::string name;
  float start;
  float dur;
};

void expectCuts(const std::vector<album_track>& tracks, const std::vector<Cut>& cuts) {
  // Stops this helper when the sizes differ, so the loop cannot index past the end of tracks. The
  // calling test still goes on.
  ASSERT_EQ(tracks.size(), cuts.size());
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tracks[i].TrackName, cuts[i].name);
    EXPECT_FLOAT_EQ(tracks[i].Start, cuts[i].start);
    EXPECT_FLOAT_EQ(tracks[i].Dur, cuts[i].dur);
  }
}

TEST(Album, NewAlbumIsEmpty) {
  const album a(4, 77);
  EXPECT_EQ(a.getId(), 4);
  EXPECT_EQ(a.getUserId(), 77);
  EXPECT_EQ(a.getName(), "");
  EXPECT_EQ(a.getUpcEan(), "");
  EXPECT_EQ(a.getImagePath(), "");
  EXPECT_EQ(a.getImportedFile(), "");
  // The OR of the four numbers is 0 only when each of them is 0.
  EXPECT_EQ(a.getGapless() | a.getOutput2SameFile() | a.getPrerollTr0Only() | albumTypeNumber(a.getAlbumType()), 0);
  EXPECT_TRUE(a.getTracks().empty());
  EXPECT_TRUE(a.getMetadata().empty());
}

TEST(Album, MetadataEditsKeepTheOrderOfTheEntries) {
  album a(1, 1);
  a.setMetadataValue("album", "First");
  a.setMetadataValue("artist", "");
  a.setMetadataValue("genre", "Jazz");
  a.setMetadataValue("album", "Second");  // replaced in place
  a.addMetadataKey("genre");              // present: unchanged
  a.addMetadataKey("year");
  EXPECT_EQ(keysOf(a), (std::vector<std::string>{"album=Second", "artist=", "genre=Jazz", "year="}));

  a.removeEmptyMetadata();
  EXPECT_EQ(keysOf(a), (std::vector<std::string>{"album=Second", "genre=Jazz"}));

  a.setMetadataValue("composer", "X");
  a.setMetadataValue("Genre", "case counts");
  // Blanks and tabs around the names are trimmed, and case counts, so "Genre" is dropped. The list
  // only selects: genre stays ahead of composer as in the album, although the list names composer
  // first.
  a.keepMetadataKeys("  composer ,\tgenre  ");
  EXPECT_EQ(keysOf(a), (std::vector<std::string>{"genre=Jazz", "composer=X"}));

  // An empty list keeps nothing, rather than meaning no filter.
  a.keepMetadataKeys("");
  EXPECT_TRUE(a.getMetadata().empty());
}

// A value is kept up to its bound and cut there at a character boundary,
// however it is set.
TEST(Album, MetadataValuesAreCutAtTheirBoundOnACharacterBoundary) {
  const std::size_t bound = maxMetadataValueBytes;
  // Two-byte characters, so a cut at an even bound falls between two of them. The "x" put in front
  // shifts each by one byte: with a bound of 10, "x" and four whole characters make 9 bytes, and
  // the tenth would split the fifth character, so 9 are kept. The expected values hold only while
  // the bound is even.
  std::string accents;
  while (accents.size() < bound + 8) accents += "\xC3\xA9";
  const std::pair<std::string, std::string> cases[] = {
      {std::string(bound, 't'), std::string(bound, 't')},
      {std::string(bound + 1, 't'), std::string(bound, 't')},
      {std::string(1 << 20, 't'), std::string(bound, 't')},
      {"x" + accents, "x" + accents.substr(0, bound - 2)},  // the cut falls inside a character
      {accents, accents.substr(0, bound)},
      {"", ""},
  };
  for (const auto& [value, kept] : cases) {
    EXPECT_EQ(boundedMetadataValue(value), kept) << value.size();
    album a(1, 0);
    a.setMetadataValue("title", value);
    // An empty value set this way still makes an entry, so front() is valid for the last case too.
    EXPECT_EQ(a.getMetadata().front().getValue(), kept) << value.size();
  }
}

TEST(Album, TimecodesReadEachFieldFromItsPosition) {
  struct Case {
    const char* text;
    float seconds;
  };
  // At 24 frames a second, 12 frames are half a second: 01:00:10:12 is 3600 + 10 + 0.5 = 3610.5,
  // and 00:02:03:06 is 120 + 3 + 6/24 = 123.25. Minutes and seconds above 59 are not rejected. The
  // frame field of sixteen nines is expected to count as 1e9 frames, so an overlong number has a
  // ceiling instead of overflowing.
  const Case cases[] = {
      {"01:00:00:12", 3600.5f},
      {"01:00:10:12", 3610.5f},
      {"00:02:03:06", 123.25f},
      {"00:xx:03:00", 3.0f},  // a field that is no number reads as 0
      {"01:00", 3600.0f},     // fields past the end read as 0
      {"", 0.0f},
      {"99:99:99:9999999999999999", 99 * 3600.0f + 99 * 60.0f + 99.0f + 1e9f / 24.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(timecodeToSeconds(24.0f, c.text), c.seconds) << c.text;
}

TEST(Album, EditDecisionListEventsBecomeTracksWithTheHourKept) {
  temp_folder dir;
  // Only 001 and 005 become tracks. Event 002 is audio, 000 has no event number above zero, 003
  // has a start timecode one character short, and 004 is zero at both ends. Event 005 shows that
  // single spaces between the fields are enough, and the mixed line ends must not matter.
  const std::string path = writeFile(dir, "cuts.edl",
                                     "TITLE: Live set\r\n"
                                     "FCM: NON-DROP FRAME\r\n"
                                     "* FROM CLIP NAME: take.wav\r\n"
                                     "# note\n"
                                     "001  AX       V     C        01:00:10:12 01:00:20:00 01:00:10:12 01:00:20:00\r\n"
                                     "002  AX       A     C        01:00:20:00 01:00:30:00 01:00:20:00 01:00:30:00\n"
                                     "000  AX       V     C        01:00:20:00 01:00:30:00\n"
                                     "003  AX       V     C        1:00:20:00 01:00:30:00\n"
                                     "004  AX       V     C        00:00:00:00 00:00:00:00\n"
                                     "005  AX V C 00:00:05:00 00:00:07:00\n");
  album a(1, 1);
  // A track that is there before the import, with values that an event list does not carry; they
  // have to survive.
  album_track named = track(9, "kept name", 0, 0);
  named.ISRC = "GBXYZ0000001";
  named.Silence = 2.0f;
  a.setTracks({named});
  a.importEdl(path);

  EXPECT_EQ(a.getImportedFile(), path);
  const auto tracks = a.getTracks();
  ASSERT_EQ(tracks.size(), 2u);
  // 01:00:10:12 is 3610.5 s with the hour kept, and the end at 01:00:20:00 is 3620 s, which leaves
  // a length of 9.5 s.
  EXPECT_FLOAT_EQ(tracks[0].Start, 3610.5f);
  EXPECT_FLOAT_EQ(tracks[0].Dur, 9.5f);
  EXPECT_EQ(tracks[0].TrackNr, 0);
  EXPECT_EQ(tracks[0].TrackName, "kept name");
  EXPECT_EQ(tracks[0].ISRC, "GBXYZ0000001");
  EXPECT_FLOAT_EQ(tracks[0].Silence, 2.0f);
  EXPECT_FLOAT_EQ(tracks[1].Start, 5.0f);
  EXPECT_FLOAT_EQ(tracks[1].Dur, 2.0f);
  // Numbers follow the position in the album, counted from 0, not the event number 005.
  EXPECT_EQ(tracks[1].TrackNr, 1);
  // This track is new and takes the source of the album's first track.
  EXPECT_EQ(tracks[1].SourceId, 9);
}

TEST(Album, MarkerListsDropTheFirstHourAndSkipShortTimecodes) {
  temp_folder dir;
  const std::string text =
      "TRACK NAME,START,END\n"
      "Intro,01:00:10:12,01:00:20:00\n"
      "Short,1:00:20:00,01:00:30:00\n"
      "Silent,00:00:00:00,00:00:00:00\n"
      "Verse,,01:00:20:00,01:00:50:00\n";  // empty fields do not count
  // The same text has to give the same tracks under a .csv name, under an upper-case .EDL name and
  // with no extension at all.
  for (const std::string name : {"markers.csv", "MARKERS.EDL", "markers"}) {
    SCOPED_TRACE(name);
    album a(1, 1);
    a.importEdl(writeFile(dir, name, text));
    // The hour comes off here, unlike in the event list above: Intro starts at 3610.5 - 3600 =
    // 10.5 s and ends at 20 s, so it lasts 9.5 s. Verse runs from 20 s to 50 s. The heading line,
    // the start timecode that is too short and the all-zero entry give no track.
    expectCuts(a.getTracks(), {{"Intro", 10.5f, 9.5f}, {"Verse", 20.0f, 30.0f}});
  }

  // Starts below one hour are taken as they are.
  album early(1, 1);
  // B starts at exactly one hour and keeps its 3600 s in a list whose first entry starts at 10 s.
  early.importEdl(writeFile(dir, "early.txt", "A,00:00:10:00,00:01:00:00\nB,01:00:00:00,01:00:05:00\n"));
  ASSERT_EQ(early.getTracks().size(), 2u);
  EXPECT_FLOAT_EQ(early.getTracks()[1].Start, 3600.0f);

  // An extension in a folder name is no extension of the file.
  album folder(1, 1);
  // The folder has to exist first, since opening a file for writing does not create its parent
  // folders.
  std::filesystem::create_directories(dir.path() + "/lists.edl");
  folder.importEdl(writeFile(dir, "lists.edl/markers", "A,00:00:10:00,00:01:00:00\n"));
  EXPECT_EQ(folder.getTracks().size(), 1u);
}

TEST(Album, ImportedEntriesOverwriteLeadingTracksAndShareTheFirstSource) {
  temp_folder dir;
  const std::string three = writeFile(dir, "three.csv",
                                      "a,00:00:01:00,00:00:02:00\nb,00:00:02:00,00:00:03:00\n"
                                      "c,00:00:03:00,00:00:04:00\n");
  album grown(1, 1);
  // One track against three entries: the first is overwritten and two are appended, all with
  // source 7.
  grown.setTracks({track(7, "one", 0, 60)});
  grown.importEdl(three);
  const auto added = grown.getTracks();
  ASSERT_EQ(added.size(), 3u);
  for (std::size_t i = 0; i < added.size(); ++i) {
    EXPECT_EQ(added[i].SourceId, 7);
    EXPECT_EQ(added[i].TrackNr, static_cast<int>(i));
  }
  EXPECT_FLOAT_EQ(added[2].Silence, 0.0f);  // appended tracks start from the defaults

  album longer(1, 1);
  std::vector<album_track> five;
  // Sources 3 to 7 with starts from 100 s, so an overwritten track is easy to tell from one left
  // alone.
  for (int i = 0; i < 5; ++i) five.push_back(track(3 + i, "t" + std::to_string(i), 100.0f + i, 10));
  longer.setTracks(five);
  longer.importEdl(writeFile(dir, "two.csv", "x,00:00:01:00,00:00:02:00\ny,00:00:05:00,00:00:09:00\n"));
  const auto kept = longer.getTracks();
  ASSERT_EQ(kept.size(), 5u);
  // This track came with source 4; the import gave it the source of the first track.
  EXPECT_EQ(kept[1].SourceId, 3);
  EXPECT_EQ(kept[1].TrackName, "y");
  // From 5 s to 9 s.
  EXPECT_FLOAT_EQ(kept[1].Dur, 4.0f);
  // Two entries reach only the first two tracks; the other three keep their source, name and
  // start.
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(kept[i].SourceId, five[i].SourceId);
    EXPECT_EQ(kept[i].TrackName, five[i].TrackName);
    EXPECT_FLOAT_EQ(kept[i].Start, five[i].Start);
  }
}

TEST(Album, TableOfContentsGivesNameAndTracks) {
  temp_folder dir;
  // Time counts samples: at 48000 a second, 96000 gives a start of 2 s and 480000 one of 10 s. The
  // last track gets length 0.
  const std::string path =
      writeFile(dir, "master.xml",
                "<MTICComposition SamplingRateValue=\"48000\"><MTICAlbum><MTICDisc DiscTitle=\"Blue\"><MTICArea>"
                "<T Name=\"Opening\" Type=\"1\" Number=\"1\" Time=\"96000\"><MTICCDMarker Offset=\"0\"/></T>"
                "<T Name=\"Closing\" Type=\"1\" Number=\"2\" Time=\"480000\"><MTICCDMarker Offset=\"0\"/></T>"
                "</MTICArea></MTICDisc></MTICAlbum></MTICComposition>");
  album a(1, 1);
  a.setName("before");
  // Gives the import a first track whose source, 5, both tracks of the table must end up with.
  a.setTracks({track(5, "", 0, 0)});
  a.importEdl(path);
  EXPECT_EQ(a.getName(), "Blue");
  expectCuts(a.getTracks(), {{"Opening", 2.0f, 10.0f}, {"Closing", 10.0f, 0.0f}});
  EXPECT_EQ(a.getTracks()[1].SourceId, 5);

  // A table without tracks renames the album and leaves the tracks alone.
  a.importEdl(writeFile(dir, "empty.xml",
                        "<MTICComposition><MTICAlbum><MTICDisc DiscTitle=\"Empty\"><MTICArea/>"
                        "</MTICDisc></MTICAlbum></MTICComposition>"));
  EXPECT_EQ(a.getName(), "Empty");
  EXPECT_EQ(a.getTracks().size(), 2u);
}

TEST(Album, FilesThatYieldNothingOnlyRecordTheirPath) {
  temp_folder dir;
  // A path that does not exist, a folder, an empty file, bytes that are no list, and XML that
  // breaks off. The noise is built with an explicit length because its first byte is zero, which
  // would otherwise end the string at once.
  const std::vector<std::string> paths = {
      dir.path() + "/missing.edl",
      dir.path(),
      writeFile(dir, "empty.edl", ""),
      writeFile(dir, "noise.csv", std::string("\0\xff,\n,,,\n", 9) + std::string(1000, 'x')),
      writeFile(dir, "broken.xml", "<MTICComposition><MTICAlbum>"),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    album a(1, 1);
    a.setName("kept");
    a.setTracks({track(2, "t", 1, 2)});
    a.importEdl(path);
    EXPECT_EQ(a.getImportedFile(), path);
    EXPECT_EQ(a.getName(), "kept");
    ASSERT_EQ(a.getTracks().size(), 1u);
    EXPECT_EQ(a.getTracks()[0].TrackName, "t");
    // Still the default: an import that finds nothing does not renumber the tracks either.
    EXPECT_EQ(a.getTracks()[0].TrackNr, -1);
  }
}

// The object is reference counted. Ptr holds it while toJson fills it, and the returned var takes
// its own reference, so it outlives this function.
juce::var entryOf(const album& a) {
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  a.toJson(*entry);
  return juce::var(entry.get());
}

TEST(Album, StateEntryKeysInOrderWithoutEmptyMetadata) {
  // The user id does not fit in 32 bits, so a narrower type on the way to JSON would change it.
  album a(3, 12345678901LL);
  const juce::var entry = entryOf(a);
  const auto& props = entry.getDynamicObject()->getProperties();
  // The properties keep the order in which they were set, which makes the order of the keys
  // testable. Without metadata its key is left out, whereas trklist is written even when it is an
  // empty array.
  std::vector<std::string> keys;
  for (const auto& p : props) keys.push_back(p.name.toString().toStdString());
  EXPECT_EQ(keys, (std::vector<std::string>{"alb_id", "usr_id", "name", "gapless", "output2samefile", "ImagePath",
                                            "PrerollTr0Only", "AlbumType", "trklist"}));
  ASSERT_TRUE(entry["trklist"].isArray());
  EXPECT_EQ(entry["trklist"].size(), 0);
  EXPECT_EQ(static_cast<juce::int64>(entry["usr_id"]), 12345678901LL);

  a.setTracks({track(1, "x", 0, 1)});
  a.setMetadataValue("artist", "A");
  const juce::var full = entryOf(a);
  std::vector<std::string> trackKeys;
  for (const auto& p : full["trklist"][0].getDynamicObject()->getProperties())
    trackKeys.push_back(p.name.toString().toStdString());
  EXPECT_EQ(trackKeys, (std::vector<std::string>{"source_id", "silence", "start", "albumstart", "dur", "track_name",
                                                 "isrc", "track_nr"}));
  ASSERT_TRUE(full["metadata"].isArray());
  // Each metadata entry is a string that itself holds JSON, not a nested object, so it is parsed a
  // second time below.
  ASSERT_TRUE(full["metadata"][0].isString());
  Metadata_kv kv;
  kv.fromJsonString(full["metadata"][0].toString().toStdString());
  EXPECT_EQ(kv.getId(), "artist");
  EXPECT_EQ(kv.getValue(), "A");
}

TEST(Album, StateEntryRoundTripsThroughItsText) {
  album a(8, 42);
  // Quotes, a backslash and two-byte characters have to come through JSON escaping unchanged.
  a.setName("Live \"at\" the Hall \\ \xC3\xA9t\xC3\xA9");
  a.setImagePath("/srv/VES/usr_42/Albums/A_8/cover.png");
  a.setGapless(1);
  a.setOutput2SameFile(1);
  a.setPrerollTr0Only(1);
  a.setAlbumType(albumTracksCut);
  album_track t1 = track(5, "Intro, part \"1\"", 0.1f, 12.345678f);
  t1.Silence = 1.5f;
  t1.AlbumStart = 0.0f;
  t1.ISRC = "GBXYZ0000001";
  t1.TrackNr = 0;
  // A negative length has to survive as it is; the entry must not replace it with 0. The album
  // start of the next line is the first track's silence plus its length, 1.5 + 12.345678.
  album_track t2 = track(6, "", 3.3333333f, -1.0f);
  t2.AlbumStart = 13.845678f;
  t2.TrackNr = 1;
  a.setTracks({t1, t2});
  a.setMetadataValue("album", "Live");
  a.setMetadataValue("comment", "line\nbreak, \"quoted\"");

  // Goes through text rather than handing the var over, so the writing and reading of numbers and
  // escapes is covered too.
  const std::string text = juce::JSON::toString(entryOf(a)).toStdString();
  // Starts with both ids at 0, so the 8 and 42 below can only come from the text.
  album back(0, 0);
  EXPECT_EQ(back.fromJson(parseJsonDocument(text)), 0);
  EXPECT_EQ(back.getId(), 8);
  EXPECT_EQ(back.getUserId(), 42);
  EXPECT_EQ(back.getName(), a.getName());
  EXPECT_EQ(back.getImagePath(), a.getImagePath());
  EXPECT_EQ(back.getGapless(), 1);
  EXPECT_EQ(back.getOutput2SameFile(), 1);
  EXPECT_EQ(back.getPrerollTr0Only(), 1);
  EXPECT_EQ(back.getAlbumType(), albumTracksCut);
  const auto tracks = back.getTracks();
  const auto original = a.getTracks();
  ASSERT_EQ(tracks.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(tracks[i].SourceId, original[i].SourceId);
    EXPECT_EQ(tracks[i].TrackNr, original[i].TrackNr);
    EXPECT_EQ(tracks[i].TrackName, original[i].TrackName);
    EXPECT_EQ(tracks[i].ISRC, original[i].ISRC);
    // Exact: the floats pass through double precision unchanged.
    EXPECT_EQ(tracks[i].Silence, original[i].Silence);
    EXPECT_EQ(tracks[i].Start, original[i].Start);
    EXPECT_EQ(tracks[i].AlbumStart, original[i].AlbumStart);
    EXPECT_EQ(tracks[i].Dur, original[i].Dur);
  }
  EXPECT_EQ(keysOf(back), keysOf(a));
}

TEST(Album, ReadingAnEntrySkipsIncompleteTracksAndMergesMetadata) {
  // "no number" lacks track_nr and is dropped, as are the two list items that are no objects.
  // "bare" has a number and stays, although it has no times. Among the metadata, the broken string
  // is skipped, and an entry is read both as a string of JSON and as a plain object.
  const std::string text = R"({
        "alb_id": 2, "usr_id": 9, "name": "N",
        "trklist": [
            {"source_id": 1, "silence": 0.5, "track_name": "full", "track_nr": 0, "start": 1, "albumstart": 2,
             "dur": 3, "isrc": "I"},
            {"source_id": 2, "silence": 0, "track_name": "no number"},
            {"source_id": 3, "silence": 0, "track_name": "bare", "track_nr": 2},
            "not a track", 17
        ],
        "metadata": ["{\"Id\":\"genre\",\"Value\":\"Pop\"}", "not json {", "{\"Id\":\"genre\",\"Value\":\"Rock\"}",
                     {"Id": "mood", "Value": "calm"}]
    })";
  album a(0, 0);
  // Old track, old metadata and gapless flag must all be gone after reading: an entry replaces the
  // album's content instead of adding to it.
  a.setTracks({track(99, "old", 0, 0)});
  a.setMetadataValue("old", "x");
  a.setGapless(1);
  // Keeps what the reading prints out of the test's own output; the captured text is dropped.
  testing::internal::CaptureStdout();
  EXPECT_EQ(a.fromJson(parseJsonDocument(text)), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.getId(), 2);
  EXPECT_EQ(a.getGapless(), 0);  // missing keys read as 0
  const auto tracks = a.getTracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].TrackName, "full");
  EXPECT_EQ(tracks[0].ISRC, "I");
  EXPECT_FLOAT_EQ(tracks[0].Dur, 3.0f);
  EXPECT_EQ(tracks[1].TrackName, "bare");
  EXPECT_FLOAT_EQ(tracks[1].Dur, 0.0f);
  EXPECT_FLOAT_EQ(tracks[1].Start, 0.0f);
  EXPECT_EQ(tracks[1].ISRC, "");
  // The second genre entry overwrites the first in place, so Rock stands before mood.
  EXPECT_EQ(keysOf(a), (std::vector<std::string>{"genre=Rock", "mood=calm"}));

  // Something that is no entry at all empties the album.
  album other(5, 5);
  other.setTracks({track(1, "t", 0, 0)});
  // The text is cut off, yet the result is 0 as for a good entry; what shows the difference is the
  // id and the tracks, both reset.
  EXPECT_EQ(other.fromJson(parseJsonDocument("[1, 2")), 0);
  EXPECT_EQ(other.getId(), 0);
  EXPECT_TRUE(other.getTracks().empty());
}

TEST(Album, TrackFromRequestJsonKeepsTheDuration) {
  album_track t = track(1, "old", 5, 42.0f);
  t.ISRC = "OLD";
  // Dur is given as 99 here but must be ignored, so the track keeps its 42.
  album::setTracksFromJson(t, R"({"SourceId": 3, "TrackNr": 2, "TrackName": "new", "Silence": 1,
                                    "Start": 2.5, "AlbumStart": 7, "Dur": 99})");
  EXPECT_EQ(t.SourceId, 3);
  EXPECT_EQ(t.TrackNr, 2);
  EXPECT_EQ(t.TrackName, "new");
  EXPECT_EQ(t.ISRC, "");  // absent: empty, not the old value
  EXPECT_FLOAT_EQ(t.Silence, 1.0f);
  EXPECT_FLOAT_EQ(t.Start, 2.5f);
  EXPECT_FLOAT_EQ(t.AlbumStart, 7.0f);
  EXPECT_FLOAT_EQ(t.Dur, 42.0f);

  // Keys that are absent reset their fields: with only ISRC given, TrackNr goes from 2 to 0, not
  // to the default of -1.
  album::setTracksFromJson(t, R"({"ISRC": "NEW"})");
  EXPECT_EQ(t.ISRC, "NEW");
  EXPECT_EQ(t.TrackNr, 0);

  // The first two are valid JSON but no objects, the others do not parse; all four throw. The ISRC
  // is still there afterwards, so the track is not cleared before the text has been accepted.
  for (const char* bad : {"[1]", "12", "{", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(album::setTracksFromJson(t, bad), io::swagger::server::model::json_tree::parse_error);
    EXPECT_EQ(t.ISRC, "NEW");
  }
}

}  // namespace service_core_album_test
