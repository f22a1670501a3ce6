/*
 * Checks the table of contents reader on documents built in memory and on files in a temporary
 * directory. tocDocument writes well-formed input from a list of entries, while broken or unusual
 * documents are spelled out in the tests. Several tests fill the result object before the call, so
 * that they also show what the reader clears and what it leaves alone.
 */
#include "service/core/pq_toc_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using io::swagger::server::model::PQ_TOC;
using io::swagger::server::model::PQ_Track;

namespace service_core_pq_toc_reader_test {

// One track element to write: time becomes its Time attribute and offset the Offset of its marker,
// both in samples.
struct Entry {
  const char* name;
  int type;
  std::int64_t time;
  std::int64_t offset;
};

// A document in the mastering tool's layout; `rate` empty leaves the rate out.
std::string tocDocument(const std::vector<Entry>& entries, const std::string& rate = "48000",
                        const std::string& albumTag = "MTICAlbum") {
  // Name, rate and tag go in unescaped, so a caller can pass a rate that is no number, but a name
  // must not hold XML special characters. The title is written with an entity and has to be read
  // back as "Night & Day".
  std::string xml = "<?xml version=\"1.0\"?>\n<MTICComposition";
  if (!rate.empty()) xml += " SamplingRateValue=\"" + rate + "\"";
  xml += ">\n <" + albumTag + ">\n  <MTICDisc DiscTitle=\"Night &amp; Day\">\n   <MTICArea>\n";
  // Numbers follow the list position and count type 2 entries too, so a track listed after one has
  // a gap before its number.
  int number = 1;
  for (const Entry& e : entries) {
    xml += "    <MTICTrack Name=\"" + std::string(e.name) + "\" Type=\"" + std::to_string(e.type) + "\" Number=\"" +
           std::to_string(number++) + "\" Time=\"" + std::to_string(e.time) + "\">\n     <MTICCDMarker Offset=\"" +
           std::to_string(e.offset) + "\"/>\n    </MTICTrack>\n";
  }
  xml += "   </MTICArea>\n  </MTICDisc>\n </" + albumTag + ">\n</MTICComposition>\n";
  return xml;
}

// The opened elements are never closed, so this is no well-formed document at any depth; the depth
// is there to show that the parser gives up with an error instead of exhausting the stack.
std::string deeplyNested(int depth) {
  std::string xml = "<MTICComposition>";
  for (int i = 0; i < depth; ++i) xml += "<MTICAlbum>";
  return xml;
}

// A directory for one test, removed with its content when the object goes out of scope, also when
// a failed ASSERT leaves the test early. The test's name is part of the path, so tests of this
// suite do not share one. Create it only inside a running test: current_test_info() is null
// elsewhere.
class TempDir {
 public:
  TempDir()
      : path_(std::filesystem::temp_directory_path() /
              ("pq_toc_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    const auto file = path_ / name;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is handed out.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  std::filesystem::path path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(PqTocReader, TracksGetStartsPausesAndLengthsFromTheFollowingEntry) {
  PQ_TOC toc;
  // The document carries no such code; the value is set first to show that reading leaves it
  // untouched.
  toc.setUPC_EAN("0123456789012");
  ASSERT_EQ(readPqTocText(
                tocDocument({{"One", 1, 96000, 48000}, {"Two", 1, 480000, 456000}, {"Three", 1, 960000, 936000}}), toc),
            PQ_TOC_OK);
  EXPECT_EQ(toc.getAlbumName(), "Night & Day");
  EXPECT_EQ(toc.getUPC_EAN(), "0123456789012");
  const auto& tracks = toc.getTracks();
  ASSERT_EQ(tracks.size(), 3u);

  struct Expected {
    const char* name;
    int nr;
    std::int64_t length;
    const char* lengthText;
    const char* startAudio;
    const char* startSilence;
    double startSeconds;
  };
  // Samples are divided by 48000: the pause at 456000 gives 9.5 s. The first length is 480000 - 0,
  // not 480000 - 96000, and the second 960000 - 480000. The last track's length is never set, so
  // its text stays empty instead of reading "00:00:000".
  const Expected expected[] = {
      {"One", 1, 480000, "00:10:000", "00:02:000", "00:01:000", 2.0},  // measured from position 0
      {"Two", 2, 480000, "00:10:000", "00:10:000", "00:09:500", 10.0},
      {"Three", 3, 0, "", "00:20:000", "00:19:500", 20.0},  // nothing follows the last track
  };
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tracks[i].getName(), expected[i].name);
    EXPECT_EQ(tracks[i].getNr(), expected[i].nr);
    EXPECT_EQ(tracks[i].getMarkerType(), 1);
    EXPECT_EQ(tracks[i].getLengthSamples(), expected[i].length);
    EXPECT_EQ(tracks[i].getLength(), expected[i].lengthText);
    EXPECT_DOUBLE_EQ(tracks[i].getLengthSeconds(), expected[i].length / 48000.0);
    EXPECT_EQ(tracks[i].getStartAudio(), expected[i].startAudio);
    EXPECT_EQ(tracks[i].getStartSilence(), expected[i].startSilence);
    EXPECT_DOUBLE_EQ(tracks[i].getStartSeconds(), expected[i].startSeconds);
    EXPECT_EQ(tracks[i].getISRC(), "");
  }
}

TEST(PqTocReader, TypeTwoEntriesExtendTheTrackBeforeThem) {
  PQ_TOC toc;
  // The entry at 100000 closes A at 100000 samples and is itself closed by B with 200000 - 100000.
  // Its end, 100000 + 100000, less A's start of 0 gives A the 200000 checked below.
  ASSERT_EQ(readPqTocText(tocDocument({{"A", 1, 0, 0}, {"gap", 2, 100000, 100000}, {"B", 1, 200000, 200000}}), toc),
            PQ_TOC_OK);
  ASSERT_EQ(toc.getTracks().size(), 2u);
  EXPECT_EQ(toc.getTracks()[0].getName(), "A");
  EXPECT_EQ(toc.getTracks()[0].getLengthSamples(), 200000);
  EXPECT_EQ(toc.getTracks()[0].getLength(), formatSampleTime(48000, 200000));
  EXPECT_DOUBLE_EQ(toc.getTracks()[0].getLengthSeconds(), 200000 / 48000.0);
  EXPECT_EQ(toc.getTracks()[1].getName(), "B");

  // One before any listed track has nothing to extend and is dropped.
  ASSERT_EQ(readPqTocText(tocDocument({{"lead", 2, 0, 0}, {"A", 1, 50000, 50000}}), toc), PQ_TOC_OK);
  ASSERT_EQ(toc.getTracks().size(), 1u);
  EXPECT_EQ(toc.getTracks()[0].getName(), "A");
  // The dropped entry leaves nothing behind: A is the last entry, so no later one gives it a
  // length.
  EXPECT_EQ(toc.getTracks()[0].getLengthSamples(), 0);
}

TEST(PqTocReader, RateFallsBackToTheDefaultWhenAbsentOrUnusable) {
  // The empty text leaves the attribute out and "fast" fails to convert, so both take the default
  // from the attribute lookup; "0" and "-44100" do convert and are replaced by the check for a
  // positive rate.
  for (const std::string rate : {"", "0", "-44100", "fast"}) {
    SCOPED_TRACE(rate);
    PQ_TOC toc;
    ASSERT_EQ(readPqTocText(tocDocument({{"One", 1, 2 * 352800, 0}, {"Two", 1, 3 * 352800, 0}}, rate), toc), PQ_TOC_OK);
    ASSERT_EQ(toc.getTracks().size(), 2u);
    EXPECT_DOUBLE_EQ(toc.getTracks()[0].getStartSeconds(), 2.0);
    EXPECT_EQ(toc.getTracks()[0].getStartAudio(), "00:02:000");
    // The first track is measured from position 0 to the second entry, hence 3 s although it
    // starts at 2 s.
    EXPECT_EQ(toc.getTracks()[0].getLength(), "00:03:000");
  }
}

TEST(PqTocReader, ResultCodesForDocumentsThatAreNoTableOfContents) {
  // The entry is called T on purpose: the reader takes any child element of the area as an entry
  // and looks only for the marker inside it.
  const std::string area = "<MTICArea><T Name=\"x\" Time=\"5\"><MTICCDMarker/></T></MTICArea>";
  struct Case {
    const char* what;
    std::string xml;
    // Kept as a number, so that the test also pins the values of the codes and not just their
    // names.
    int result;
    const char* albumName;  // after the call, starting from "old"
  };
  const Case cases[] = {
      {"not xml", "TITLE: a cue sheet\n", -1, "old"},
      {"empty", "", -1, "old"},
      {"unclosed", "<MTICComposition><MTICAlbum>", -1, "old"},
      {"root in lower case",
       "<mticcomposition><MTICAlbum><MTICDisc>" + area + "</MTICDisc></MTICAlbum></mticcomposition>", -1, "old"},
      {"other root", "<Playlist/>", -1, "old"},
      {"no album", "<MTICComposition><MTICDisc/></MTICComposition>", -2, "old"},
      {"no disc", "<MTICComposition><MTICAlbum/></MTICComposition>", -3, "old"},
      {"no area", "<MTICComposition><MTICAlbum><MTICDisc DiscTitle=\"T\"/></MTICAlbum></MTICComposition>", -4, "T"},
      {"entry without marker",
       "<MTICComposition><MTICAlbum><MTICDisc DiscTitle=\"T\"><MTICArea>"
       "<T Name=\"a\" Time=\"1\"><MTICCDMarker/></T><T Name=\"b\" Time=\"2\"/>"
       "</MTICArea></MTICDisc></MTICAlbum></MTICComposition>",
       -5, "T"},
      {"nesting beyond any real document", deeplyNested(5000), -1, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PQ_TOC toc;
    toc.setAlbumName("old");
    // Two blank tracks stand in for an earlier result, so that a cleared list can be told from an
    // untouched one. In the case with a missing marker the first entry is complete, yet the list
    // ends up empty, because tracks are handed over only after all entries were read.
    toc.getTracks().resize(2);
    EXPECT_EQ(static_cast<int>(readPqTocText(c.xml, toc)), c.result);
    EXPECT_EQ(toc.getAlbumName(), c.albumName);
    // Once the disc is found the old list is gone, whatever follows.
    EXPECT_EQ(toc.getTracks().size(), c.result <= -4 ? 0u : 2u);
  }
}

TEST(PqTocReader, ElementNamesBelowTheRootIgnoreCaseAndEmptyAreaGivesNoTracks) {
  PQ_TOC toc;
  // Only the album tag changes case; the root has to match exactly, as the lower-case root among
  // the result code cases shows.
  ASSERT_EQ(readPqTocText(tocDocument({{"One", 1, 48000, 0}}, "48000", "mticalbum"), toc), PQ_TOC_OK);
  EXPECT_EQ(toc.getTracks().size(), 1u);

  // Leftover tracks make sure the empty list below comes from the reader; an area without entries
  // is a success, unlike a missing area.
  toc.getTracks().resize(3);
  ASSERT_EQ(readPqTocText(tocDocument({}), toc), PQ_TOC_OK);
  EXPECT_TRUE(toc.getTracks().empty());
  EXPECT_EQ(toc.getAlbumName(), "Night & Day");
}

TEST(PqTocReader, MissingOrForeignAttributesReadAsZeroOrEmpty) {
  PQ_TOC toc;
  // "later", "-" and "x" do not convert and read as 0. Neither entry states a type, which also
  // reads as 0, so both are listed. The second time is the largest 64-bit value, and less the
  // starting position 0 it becomes the first track's length unchanged.
  ASSERT_EQ(readPqTocText("<MTICComposition SamplingRateValue=\"48000\"><MTICAlbum><MTICDisc><MTICArea>"
                          "<Entry Time=\"later\"><MTICCDMarker Offset=\"-\"/></Entry>"
                          "<Entry Time=\"9223372036854775807\" Number=\"x\"><MTICCDMarker/></Entry>"
                          "</MTICArea></MTICDisc></MTICAlbum></MTICComposition>",
                          toc),
            PQ_TOC_OK);
  EXPECT_EQ(toc.getAlbumName(), "");
  ASSERT_EQ(toc.getTracks().size(), 2u);
  const PQ_Track& first = toc.getTracks()[0];
  EXPECT_EQ(first.getName(), "");
  EXPECT_EQ(first.getNr(), 0);
  EXPECT_EQ(first.getStartSamples(), 0);
  EXPECT_EQ(first.getStartAudio(), "00:00:000");
  EXPECT_EQ(first.getStartSilence(), "00:00:000");
  // An absurd position still gives a length and a text, never an overflow.
  EXPECT_EQ(first.getLengthSamples(), INT64_MAX);
  // Only checked for being there: the time is clamped to 1e9 seconds before it is formatted, so
  // the text does not show the real position.
  EXPECT_FALSE(toc.getTracks()[1].getStartAudio().empty());
}

TEST(PqTocReader, TimeTexts) {
  struct Case {
    std::int64_t samples;
    std::int32_t rate;
    const char* text;
  };
  // The fractions .5 and .25 are exact in binary, so the float arithmetic cannot shift the last
  // digit. Milliseconds are cut, not rounded: 47 samples are 0.98 ms and give 000.
  const Case cases[] = {
      {4344000, 48000, "01:30:500"},  // 90.5 s
      {3000000, 48000, "01:02:500"},
      {0, 48000, "00:00:000"},
      {47, 48000, "00:00:000"},                   // below a millisecond
      {48000LL * 3600 * 2, 48000, "120:00:000"},  // minutes take the digits they need
      {352800 * 61 + 352800 / 4, 352800, "01:01:250"},
      {1000, 0, "00:00:000"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatSampleTime(c.rate, c.samples), c.text) << c.samples << " at " << c.rate;
  // At a rate of 1 the count is the number of seconds, so both extremes reach the clamp that keeps
  // the conversion to integers defined.
  EXPECT_FALSE(formatSampleTime(1, INT64_MAX).empty());
  EXPECT_FALSE(formatSampleTime(1, INT64_MIN).empty());
}

TEST(PqTocReader, ReadsFilesAndRefusesWhatIsNoReadableDocument) {
  TempDir dir;
  PQ_TOC toc;
  const std::string path = dir.write("master.xml", tocDocument({{"One", 1, 0, 0}, {"Two", 1, 48000, 0}}));
  ASSERT_EQ(readPqTocFile(path, toc), PQ_TOC_OK);
  EXPECT_EQ(toc.getTracks().size(), 2u);

  // A path that cannot be read gives the same code as a document that is no table of contents;
  // callers cannot tell the two apart by the result.
  EXPECT_EQ(readPqTocFile((dir.path() / "missing.xml").string(), toc), PQ_TOC_NOT_A_TOC);
  EXPECT_EQ(readPqTocFile(dir.path().string(), toc), PQ_TOC_NOT_A_TOC);

  // A file beyond the bound is refused before it is read (sparse, so cheap).
  const std::string big = dir.write("big.xml", tocDocument({{"One", 1, 0, 0}}));
  // One byte over is the smallest size refused, as a file of exactly the limit still passes the
  // size check. The valid document at its start does not matter, and the album name stays because
  // the parser is never reached.
  std::filesystem::resize_file(big, pqTocMaxFileBytes + 1);
  toc.setAlbumName("kept");
  EXPECT_EQ(readPqTocFile(big, toc), PQ_TOC_NOT_A_TOC);
  EXPECT_EQ(toc.getAlbumName(), "kept");
}

}  // namespace service_core_pq_toc_reader_test
