/*
 * Checks tag parsing, text decoding and the import of tags into an enc_source. Small builders
 * assemble tags byte by byte for edge cases, while files from testdata stand for complete tags.
 * The parser tests expect ISO-8859-1 bytes; the import tests expect the same texts as UTF-8.
 * Tables of cases name or print their input on failure, so one run shows every row that fails an
 * EXPECT.
 */
#include "service/sources/media/id3_tag.h"
#include "service/sources/enc_source.h"
#include "service/sources/media/audio_file_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "core/std/testing/source_tree.h"

namespace service_sources_media_id3_tag_test {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(::vimo::testing::source_path("service/sources/media/testdata/") + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A tag of the given version around the frames, with a sync-safe size.
std::vector<std::uint8_t> tagOf(int version, const std::string& frames) {
  // The size counts the frames without the ten-byte header. For 200 bytes the last two size bytes
  // are 1 and 72, as 128 + 72 = 200. Version byte, revision and flags come before it.
  const std::size_t n = frames.size();
  std::string head = "ID3";
  head += static_cast<char>(version);
  head += '\0';
  head += '\0';
  for (int shift : {21, 14, 7, 0}) head += static_cast<char>((n >> shift) & 0x7F);
  return bytes(head + frames);
}

// Builds the six-byte header of version 2.2: three id letters and a three-byte size, with no
// flags.
std::string frame22(const char* id, const std::string& body) {
  const std::size_t n = body.size();
  return std::string(id, 3) + static_cast<char>(n >> 16) + static_cast<char>(n >> 8) + static_cast<char>(n) + body;
}

// Builds the ten-byte header of version 2.3: four id letters, a plain big-endian size and two zero
// flag bytes. The size uses all eight bits of each byte, unlike the one in tagOf.
std::string frame23(const char* id, const std::string& body) {
  const std::size_t n = body.size();
  return std::string(id, 4) + static_cast<char>(n >> 24) + static_cast<char>(n >> 16) + static_cast<char>(n >> 8) +
         static_cast<char>(n) + std::string(2, '\0') + body;
}

TEST(Id3Tag, ReadsAVersion23TagFromAnIndependentWriter) {
  const auto data = fixture("tag_v23.id3");
  // Separates a missing fixture from a parser that refuses the tag.
  ASSERT_FALSE(data.empty());
  auto tag = parseId3Tag(data.data(), data.size());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->title, "Say \"yes\"");
  // The literal is split because a hex escape takes in every hex digit after it, and the next
  // letter is an "e".
  EXPECT_EQ(tag->artist,
            "Ren\xe9"
            "e");  // ISO-8859-1 byte for byte
  EXPECT_EQ(tag->trackNumber, "3");
  EXPECT_EQ(tag->trackTotal, "12");
  EXPECT_EQ(tag->discNumber, "1");
  EXPECT_EQ(tag->year, "1999");
  EXPECT_EQ(tag->comment, "A comment");
  ASSERT_EQ(tag->pictures.size(), 1u);
  EXPECT_EQ(tag->pictures[0].mimeType, "image/png");
  EXPECT_EQ(tag->pictures[0].description, "front");
  EXPECT_EQ(tag->pictures[0].type, 3);
  EXPECT_EQ(tag->pictures[0].data.size(), 32u);
  freeId3Tag(tag);
  // The owner is passed by reference, so the release shows in the test's own pointer.
  EXPECT_EQ(tag, nullptr);
}

TEST(Id3Tag, ReadsAVersion24TagWithSyncSafeSizes) {
  const auto data = fixture("tag_v24.id3");
  auto tag = parseId3Tag(data.data(), data.size());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->title, "Caf\xe9 - live...");
  EXPECT_EQ(tag->album, "oeuvres");
  EXPECT_EQ(tag->isrc, "GBAYE0000351");
  EXPECT_EQ(tag->lyrics, "la la");
  EXPECT_EQ(tag->fileUrl, "http://example.org/song");
  // The optional must be unset, not hold the text "0".
  EXPECT_FALSE(tag->trackNumber);  // "0/12": no number
  EXPECT_EQ(tag->trackTotal, "12");
}

TEST(Id3Tag, ReadsVersion22FramesAndTheirPictureFormat) {
  // Bodies with zero bytes need an explicit length, or the string would end at the first one. In
  // the picture body the encoding byte is followed by the format "PNG", type 3, the description
  // "d" with its terminator, then the data. The twelve zeros at the end are padding, which stops
  // the walk.
  const auto data = tagOf(2, frame22("TT2", std::string("\0Old", 4)) + frame22("TT2", std::string("\0New", 4)) +
                                 frame22("PIC", std::string("\0PNG\x03", 5) + std::string("d\0", 2) + "pixels") +
                                 std::string(12, '\0'));
  auto tag = parseId3Tag(data.data(), data.size());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->title, "Old");  // the first frame of an id wins
  ASSERT_EQ(tag->pictures.size(), 1u);
  EXPECT_EQ(tag->pictures[0].mimeType, "image/png");
  EXPECT_EQ(tag->pictures[0].description, "d");
  // The description's terminator must not end up in the data, which starts right after it.
  EXPECT_EQ(std::string(tag->pictures[0].data.begin(), tag->pictures[0].data.end()), "pixels");
}

TEST(Id3Tag, RefusesWhatIsNoTagAndStopsAtDamagedFrames) {
  // One 15-byte frame: ten bytes of header and five of body. In a tag of its own it reaches
  // exactly to the end.
  const std::string titled = frame23("TIT2", std::string("\0Kept", 5));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    // `tag` says whether parseId3Tag returns anything, `title` whether the first frame was read.
    // They differ where the header is good but the frame yields nothing.
    bool tag;
    bool title;
  };
  std::vector<std::uint8_t> noMagic = tagOf(3, titled);
  noMagic[0] = 'X';
  std::vector<std::uint8_t> badSize = tagOf(3, titled);
  // Index 7 is the second of the four header size bytes.
  badSize[7] = 0x80;
  std::vector<std::uint8_t> version255 = tagOf(3, titled);
  version255[3] = 255;
  std::vector<std::uint8_t> truncated = tagOf(3, titled);
  // Leaves 24 bytes where the header asks for 15 + 10 = 25.
  truncated.pop_back();
  std::vector<std::uint8_t> huge = tagOf(3, titled);
  huge[6] = 0x7F;  // 254 MiB claimed
  std::vector<std::uint8_t> oversizedFrame = tagOf(3, titled + frame23("TPE1", "\0x"));
  // "\0x" converts to an empty string, so the last ten bytes are the second frame's header and
  // this is the second of its four size bytes. 0x40 there claims 4 MiB with no bytes left; the
  // title before it must survive.
  oversizedFrame[oversizedFrame.size() - 5] = 0x40;  // size byte of the second frame
  const Case cases[] = {
      {"too short", bytes("ID3\3\0\0\0"), false, false},
      {"no magic", noMagic, false, false},
      {"size byte with its top bit", badSize, false, false},
      {"version 255", version255, false, false},
      {"fewer bytes than the size", truncated, false, false},
      {"above the size limit", huge, false, false},
      {"padding first", tagOf(3, std::string(20, '\0') + titled), true, false},
      {"frame filling the tag", tagOf(3, titled), true, true},
      {"frame larger than the tag", oversizedFrame, true, true},
      {"encoding byte 7", tagOf(3, frame23("TIT2", std::string("\7Lost", 5))), true, false},
  };
  for (const Case& c : cases) {
    auto tag = parseId3Tag(c.data.data(), c.data.size());
    EXPECT_EQ(tag != nullptr, c.tag) << c.what;
    // Guarded because the refused cases have no tag to look into.
    if (tag) EXPECT_EQ(tag->title.has_value(), c.title) << c.what;
  }
}

TEST(Id3Tag, TextDecodingStaysWithinItsBytes) {
  struct Case {
    std::uint8_t encoding;
    std::string in;
    std::string out;
    std::size_t consumed;
  };
  // `consumed` counts source bytes, not characters: 1D 20 is read as U+201D and becomes one quote,
  // yet counts two bytes. The cut sequence E2 80 gives (2 << 6) | 0 = 0x80, one byte of text from
  // two.
  const Case cases[] = {
      {0, std::string("ab\0cd", 5), "ab", 3},
      {0, "abc", "abc", 3},  // no terminator: never past the bytes
      {3, "caf\xc3\xa9", "caf\xe9", 5},
      {3, "\xe2\x80", "\x80", 2},  // truncated UTF-8: what is there
      {1,
       std::string("\xff\xfe"
                   "a\0b\0\0\0",
                   8),
       "ab", 8},                                                // little-endian mark
      {1, std::string("\xfe\xff\0a\0b", 6), "ab", 6},           // big-endian mark
      {1, std::string("a\0\x1d\x20", 4), "a\"", 4},             // no mark: little-endian
      {2, std::string("\0a\0", 3), "a", 2},                     // odd count: the half unit is left
      {1, std::string("\xff\xfe\x3d\xd8", 4), "?", 4},          // lone high surrogate
      {1, std::string("\xff\xfe\x3d\xd8\x00\xde", 6), " ", 6},  // U+1F600
  };
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so a call that never sets it is noticed.
    std::size_t consumed = 99;
    const auto text =
        decodeId3Text(c.encoding, reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size(), &consumed);
    ASSERT_TRUE(text.has_value());
    // The encoding is cast to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(*text, c.out) << int(c.encoding) << " " << c.in.size();
    EXPECT_EQ(consumed, c.consumed) << int(c.encoding) << " " << c.in.size();
  }
  // Encodings end at 3. The null pointer also shows that the byte count is optional.
  EXPECT_FALSE(decodeId3Text(4, reinterpret_cast<const std::uint8_t*>("x"), 1, nullptr));
}

TEST(Id3Tag, TransliteratesToLatin1) {
  // Some literals are split so that a following "b", "c" or "d" is not taken as part of the hex
  // escape. E4 B8 AD is U+4E2D, which lies above U+00FF and has no plain form here, so it becomes
  // a space.
  const std::pair<std::string, std::string> cases[] = {
      {"\xe2\x80\x98q\xe2\x80\x99", "'q'"},
      {"\xe2\x80\x9c"
       "d\xe2\x80\x9d",
       "\"d\""},
      {"a\xe2\x80\x90"
       "b\xe2\x80\x93"
       "c",
       "a-b-c"},
      {"wait\xe2\x80\xa6", "wait..."},
      {"\xc5\x93", "oe"},
      {"\xc4\x87", "c"},
      {"\xe2\x98\x85", "*"},
      {"\xe2\x84\xa2", " "},
      {"\xef\xbf\xbd", "?"},
      {"\xc3\xa9", "\xe9"},
      {"\xe4\xb8\xad", " "},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) {
    // Works on a copy, since the function rewrites its argument and `in` is still needed for the
    // message.
    std::string text = in;
    transliterateToLatin1(text);
    EXPECT_EQ(text, out) << in;
  }
}

TEST(MetadataImport, InfoItemsAndTheId3ChunkOfAWav) {
  int channels = 0;
  std::uint64_t length = 0;
  int bits = 0;
  bool isFloat = false;
  float rate = 0;
  juce::AudioChannelSet set;
  juce::StringArray keys, values;
  ASSERT_EQ(getAudioFileInfo(::vimo::testing::source_path("service/sources/media/testdata/tagged.wav"), channels,
                             length, bits, isFloat, rate, set, &keys, &values),
            0);
  // Must hold before going on: indexOf below gives -1 for an absent key, and there would be no tag
  // to import.
  ASSERT_TRUE(keys.contains("ID3")) << keys.joinIntoString(",");
  // The reader's pairs, then items it does not report, the tag last.
  juce::StringPairArray pairs;
  // keys and values are parallel arrays, so one index serves both. The tag is held back here and
  // added after the other items.
  for (int i = 0; i < keys.size(); ++i)
    if (keys[i] != "ID3") pairs.set(keys[i], values[i]);
  pairs.set("Cue0Identifier", "1");
  pairs.set("bwavOriginator", "desk");
  pairs.set("ChannelMask", "3");
  pairs.set("TITL", "Other");
  // set replaces the value of a key that is already there, so the genre item is empty whatever the
  // reader reported.
  pairs.set("IGNR", "");
  pairs.set("ID3", values[keys.indexOf("ID3")]);

  enc_source source(1, 1);
  source.importFileMetadata(pairs);
  EXPECT_EQ(source.getMetadataValue("title"), "Song");    // INAM first; TITL and the tag's title later
  EXPECT_EQ(source.getMetadataValue("genre"), "Jazz");    // an empty IGNR is filled by the tag
  EXPECT_EQ(source.getMetadataValue("ISBJ"), "Subject");  // unknown ids keep their name
  // Goes through everything stored, so an item kept under its own name would be found.
  for (const auto& pair : source.getMetadata())
    for (const char* never : {"Cue0Identifier", "bwavOriginator", "ChannelMask"}) EXPECT_NE(pair.getId(), never);
}

TEST(MetadataImport, TagTextsPicturesAndTheOwnersSetting) {
  const auto data = fixture("tag_v23.id3");
  juce::MemoryBlock block(data.data(), data.size());
  juce::StringPairArray pairs;
  // The text form is JUCE's own: the byte count, a dot, then the encoded bytes.
  pairs.set("ID3", block.toBase64Encoding());

  enc_source source(1, 1);
  source.importFileMetadata(pairs);
  EXPECT_EQ(source.getMetadataValue("title"), "Say \"yes\"");
  // The single byte E9 of the tag is stored as the two bytes C3 A9.
  EXPECT_EQ(source.getMetadataValue("artist"),
            "Ren\xc3\xa9"
            "e");  // kept as UTF-8
  // Number and total are joined again for the track, while the disc has a number alone.
  EXPECT_EQ(source.getMetadataValue("tracknum"), "3/12");
  EXPECT_EQ(source.getMetadataValue("disc"), "1");
  EXPECT_EQ(source.getMetadataValue("created"), "1999");
  EXPECT_EQ(source.picture.mimeType, "image/png");
  EXPECT_EQ(source.picture.bytes.size(), 32u);

  enc_source off(2, 7);
  // Answers 0 only for user 7 with option 1 and 1 for anything else. The source is built with 7 as
  // its second argument, and the same pairs as above must then leave both metadata and picture
  // empty.
  off.optionCallback = [](std::int64_t user, int option) { return user == 7 && option == 1 ? 0 : 1; };
  off.importFileMetadata(pairs);
  EXPECT_TRUE(off.getMetadata().empty());
  EXPECT_TRUE(off.picture.bytes.empty());

  // A claimed byte count beyond any tag is refused before it is allocated.
  juce::StringPairArray bogus;
  // The count before the dot claims 4,000,000,000 bytes, against the tag limit of 16,777,216.
  bogus.set("ID3", "4000000000.abcd");
  enc_source untouched(3, 1);
  untouched.importFileMetadata(bogus);
  EXPECT_TRUE(untouched.getMetadata().empty());
}

}  // namespace service_sources_media_id3_tag_test
