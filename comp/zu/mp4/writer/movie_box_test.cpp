/*
 * Lays out and writes the movie box of a small four-sample track in memory and checks the bytes.
 * Tests may adjust the shared track before they serialize it; layout runs first, since its total
 * sizes the buffer, and the fixture's helper expects a successful write to fill that buffer
 * exactly. Checks find a box by type and read big-endian fields at offsets from its size field, so
 * in a versioned box +8 is the version byte and +12 the first field after version and flags.
 */
#include "comp/zu/mp4/writer/movie_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comp/zu/synchro/testing/sample_metadata.h"

namespace vimo::zu::mp4::writer {
namespace comp_zu_mp4_writer_movie_box_test {

uint64_t be(const std::vector<uint8_t>& b, std::size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | b.at(at + i);
  // The shift binds tighter than the or, so bytes 0x01, 0x02 give 0x0102; at() throws on an index
  // past the end.
  return v;
}

// The start of the first box of `type` (its size field), or npos.
std::size_t find_box(const std::vector<uint8_t>& b, const char* type) {
  // Starts at 4 because a box's size field precedes its type. The scan goes byte by byte rather
  // than down the tree, so nested boxes are found too and the first match wins.
  for (std::size_t i = 4; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], type, 4) == 0) return i - 4;
  return std::string::npos;
}

class MovieBox : public ::testing::Test {
 protected:
  // The numbers agree with each other: 3 x 1024 + 512 = 3584 for the duration, 100 + 120 + 90 + 40
  // = 350 for the bytes, and one chunk holds all 4 samples at file offset 1000.
  void SetUp() override {
    track.vzud_box = sample.metadata.vzud_box;
    track.creation_time = 3000000000u;
    track.samples = {{1024, 100}, {1024, 120}, {1024, 90}, {512, 40}};
    track.duration = 3584;
    track.total_bytes = 350;
    track.chunks = {{4, 350, 1000}};
    track.tool_text = "tool";
  }

  // An empty `file_size` means the size is not known yet. With `expect_ok` false the write has to
  // fail, and how much of the buffer it filled is not checked.
  std::vector<uint8_t> moov(std::optional<uint64_t> file_size = 1000000, bool expect_ok = true) {
    MovieBoxTree tree;
    Layout layout;
    layout.file_size = file_size;
    const uint64_t size = tree.layout(layout, track);
    std::vector<uint8_t> bytes(size);
    ByteSpan span(bytes.data(), bytes.size());
    EXPECT_EQ(tree.write_all(span, layout, track), expect_ok);
    if (expect_ok) {
      EXPECT_EQ(span.size(), 0u);
    }
    return bytes;
  }

  // Declared before the track, so destroyed after it: the track's block reads the beds held here,
  // and a test that edits them changes what the track describes.
  testing::SampleMetadata sample;
  TrackState track;
};

TEST_F(MovieBox, HeadersCarryTimescaleDurationAndLanguage) {
  const std::vector<uint8_t> b = moov();
  const std::size_t mdhd = find_box(b, "mdhd");
  ASSERT_NE(mdhd, std::string::npos);
  EXPECT_EQ(be(b, mdhd, 4), 32u);     // version 0
  EXPECT_EQ(be(b, mdhd + 8, 1), 0u);  // version
  EXPECT_EQ(be(b, mdhd + 12, 4), 3000000000u);
  EXPECT_EQ(be(b, mdhd + 20, 4), 48000u);
  EXPECT_EQ(be(b, mdhd + 24, 4), 3584u);
  EXPECT_EQ(be(b, mdhd + 28, 2), 0x55C4u);
  const std::size_t tkhd = find_box(b, "tkhd");
  EXPECT_EQ(be(b, tkhd + 8, 4), 0x00000003u);  // version 0, flags 3
  const std::size_t stts = find_box(b, "stts");
  // 12 bytes up to the flags, a 4-byte count and two 8-byte runs: 3 samples of 1024, then 1 of
  // 512.
  EXPECT_EQ(be(b, stts, 4), 12u + 4 + 16);
  EXPECT_EQ(be(b, stts + 12, 4), 2u);
  EXPECT_EQ(be(b, stts + 16, 8), (uint64_t{3} << 32) | 1024);
  EXPECT_EQ(be(b, stts + 24, 8), (uint64_t{1} << 32) | 512);
  const std::size_t hdlr = find_box(b, "hdlr");
  // 20 bytes of fixed fields, the 12 letters of the name and its closing zero make 33, which puts
  // the name at offset 32.
  EXPECT_EQ(be(b, hdlr, 4), 12u + 33);
  EXPECT_EQ(std::string(b.begin() + hdlr + 32, b.begin() + hdlr + 44), "SoundHandler");
  EXPECT_NE(find_box(b, "sgpd"), std::string::npos);
  EXPECT_EQ(find_box(b, "mvex"), std::string::npos);
}

// Every sample is a roll-recovery sample with distance -1: one "sgpd"
// entry (version 1, default length 2, roll distance 0xFFFF) and one "sbgp"
// run over all samples, byte for byte.
TEST_F(MovieBox, RollGroupIsOneEntryOverEverySample) {
  const std::vector<uint8_t> b = moov();
  const std::size_t sgpd = find_box(b, "sgpd");
  ASSERT_NE(sgpd, std::string::npos);
  const std::vector<uint8_t> expected_sgpd = {0,   0,   0,   26, 's', 'g', 'p', 'd', 1, 0, 0, 0,    'r',
                                              'o', 'l', 'l', 0,  0,   0,   2,   0,   0, 0, 1, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + sgpd, b.begin() + sgpd + 26), expected_sgpd);
  const std::size_t sbgp = find_box(b, "sbgp");
  ASSERT_EQ(sbgp, sgpd + 26) << "sbgp follows sgpd";
  const std::vector<uint8_t> expected_sbgp = {0,   0,   0, 28, 's', 'b', 'g', 'p', 0, 0, 0, 0, 'r', 'o',
                                              'l', 'l', 0, 0,  0,   1,   0,   0,   0, 4, 0, 0, 0,   1};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + sbgp, b.begin() + sbgp + 28), expected_sbgp);
  EXPECT_EQ(static_cast<int16_t>(be(b, sgpd + 24, 2)), -1) << "roll distance";
}

// One version is chosen for all four boxes: a creation time past 32 bits widens "elst" too,
// although that box holds no creation time. The largest 32-bit value still gives version 0.
TEST_F(MovieBox, VersionOneWhenDurationOrCreationTimeNeedsSixtyFourBits) {
  struct Case {
    uint64_t duration;
    uint64_t creation;
    uint32_t version;
  };
  const Case cases[] = {
      {0xFFFFFFFFull, 100, 0},
      {0x100000000ull, 100, 1},
      {1000, 0xFFFFFFFFull, 0},   // 2040-02-06 06:28:15 still fits
      {1000, 0x100000000ull, 1},  // a second later needs the wide boxes
  };
  for (const Case& c : cases) {
    track.duration = c.duration;
    track.creation_time = c.creation;
    const std::vector<uint8_t> b = moov();
    for (const char* type : {"mvhd", "tkhd", "elst", "mdhd"})
      EXPECT_EQ(be(b, find_box(b, type) + 8, 1), c.version) << type << " " << c.duration << " " << c.creation;
    const std::size_t mvhd = find_box(b, "mvhd");
    // Creation time, modification time and duration grow from 4 to 8 bytes each: 108 + 3 x 4 =
    // 120.
    EXPECT_EQ(be(b, mvhd, 4), c.version ? 120u : 108u);
    if (c.version == 1) {
      EXPECT_EQ(be(b, mvhd + 12, 8), c.creation);
    }
  }
  // Without a creation time the layout still returns a size, but the write reports failure.
  track.creation_time.reset();
  (void)moov(1000000, false);
}

// The file size picks the box, not the offsets in it: the one chunk stays at 1000 in every case.
// An unknown size takes the 64-bit form, and 0xFFFFFFFF is the last size that takes the 32-bit
// one.
TEST_F(MovieBox, ChunkOffsetBoxFollowsTheKnownFileSize) {
  struct Case {
    std::optional<uint64_t> file_size;
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      {std::nullopt, "co64", "stco"}, {0xFFFFFFFFull, "stco", "co64"}, {0x100000000ull, "co64", "stco"}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = moov(c.file_size);
    const std::size_t at = find_box(b, c.present);
    ASSERT_NE(at, std::string::npos) << c.present;
    EXPECT_EQ(find_box(b, c.absent), std::string::npos);
    EXPECT_EQ(be(b, at + 12, 4), 1u);
    EXPECT_EQ(be(b, at + 16, std::strcmp(c.present, "co64") == 0 ? 8 : 4), 1000u);
  }
}

// The sample entry's rate is 16.16 fixed point: 48000 << 16 is 0xBB800000, and 65535 is the last
// whole rate that fits. Above that, as with 65536 or 48000 x 2 = 96000, the field holds 1.0, both
// versions become 1 and "srat" carries the full rate.
TEST_F(MovieBox, SampleEntryFollowsTheTimescale) {
  struct Case {
    uint32_t rate;
    uint32_t multiplier;
    bool srat;
    uint32_t samplerate_field;
  };
  const Case cases[] = {{48000, 1, false, 0xBB800000u},
                        {65535, 1, false, 0xFFFF0000u},
                        {65536, 1, true, 0x00010000u},
                        {48000, 2, true, 0x00010000u}};
  for (const Case& c : cases) {
    track.vzud_box.current_stream_info.sample_rate = c.rate;
    track.rate_multiplier = c.multiplier;
    sample.beds[1].config.ambisonics.layout = 0x1FF;
    const std::vector<uint8_t> b = moov();
    const std::size_t stsd = find_box(b, "stsd");
    const std::size_t entry = find_box(b, "v3ds");
    EXPECT_EQ(be(b, stsd + 8, 1), c.srat ? 1u : 0u);
    EXPECT_EQ(be(b, entry + 16, 2), c.srat ? 1u : 0u);  // entry_version
    EXPECT_EQ(be(b, entry + 24, 2), 6u);                // 5.1 + ambisonics bed + a reference past the list
    EXPECT_EQ(be(b, entry + 26, 2), 24u);               // bit depth
    EXPECT_EQ(be(b, entry + 32, 4), c.samplerate_field);
    const std::size_t srat = find_box(b, "srat");
    EXPECT_EQ(srat != std::string::npos, c.srat) << c.rate;
    if (c.srat) {
      EXPECT_EQ(srat, entry + 36);
      EXPECT_EQ(be(b, srat + 12, 4), uint64_t{c.rate} * c.multiplier);
    }
    EXPECT_EQ(find_box(b, "vzud"), entry + 36 + (c.srat ? 16 : 0));
  }
}

TEST_F(MovieBox, ChannelCountCountsEachChannelOnce) {
  vimo_zu_synchro_Block_t& block = track.vzud_box.block;
  // An ambisonics layout outside the 5.1 mask: counting the bed would add 3.
  sample.beds[1].config.ambisonics.layout = 0x1FF;
  EXPECT_EQ(default_program_channel_count(block), 6u);
  sample.beds[1].config.tag = VIMO_ZU_USER_BED_CONFIG_Channels;
  // Four channel bits, two of them already in the 5.1 bed, so the count rises from 6 to 8 and not
  // to 10. The tag set above has to match the config member filled here.
  sample.beds[1].config.channels.primary_layout = 0x3 | 0x300;  // L, R overlap 5.1
  EXPECT_EQ(default_program_channel_count(block), 8u);
  block.default_program_idx = 1;
  EXPECT_EQ(default_program_channel_count(block), 0u);
}

TEST_F(MovieBox, ToolItemJoinsCustomVersionsAndTool) {
  struct Case {
    std::vector<std::string> custom;
    std::string tool;
    std::string text;
  };
  // The explicit lengths keep the closing zero, which is part of the expected text. An empty
  // custom version keeps its separator: "a", "" and the tool "t" give "a;;t".
  const Case cases[] = {{{}, "", std::string("\0", 1)},
                        {{"a", "b"}, "t", std::string("a;b;t\0", 6)},
                        {{"a", ""}, "t", std::string("a;;t\0", 5)}};
  for (const Case& c : cases) {
    ASSERT_TRUE(track.set_custom_versions(c.custom));
    track.tool_text = c.tool;
    const std::vector<uint8_t> b = moov();
    const std::size_t data = find_box(b, "data");
    EXPECT_EQ(be(b, data, 4), 8 + 8 + c.text.size());
    EXPECT_EQ(be(b, data + 8, 8), uint64_t{1} << 32);
    EXPECT_EQ(std::string(b.begin() + data + 16, b.end()), c.text);
    EXPECT_EQ(be(b, find_box(b, "\xA9too"), 4), 8 + be(b, data, 4));
  }
  ::testing::internal::CaptureStderr();
  // A separator inside a version would read as two versions once joined, so the list is refused;
  // the empty entry before it draws no message.
  EXPECT_FALSE(track.set_custom_versions({"", "x;y"}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: custom version 'x;y' contains separator character: ';'\n");
}

TEST_F(MovieBox, FragmentedInitSegmentHasEmptyTablesAndExtends) {
  track.output_mode = kFragmented;
  track.samples.clear();
  track.chunks.clear();
  track.duration = 0;
  FileBoxTree tree;
  // With "mdat" absent, the returned size covers just "ftyp" and "moov", as "skip" is absent by
  // default.
  tree.mdat.present = false;
  Layout layout;
  const uint64_t size = tree.layout(layout, track);
  std::vector<uint8_t> b(size);
  ByteSpan span(b.data(), b.size());
  ASSERT_TRUE(tree.write(span, layout, track));
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "iso5");
  EXPECT_EQ(be(b, 12, 4), 0x200u);
  EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 28), "iso5iso6mp41");
  for (const char* type : {"stsc", "stco", "stts"}) EXPECT_EQ(be(b, find_box(b, type) + 12, 4), 0u) << type;
  // The count sits 4 bytes later than in the other tables, after the field for a common sample
  // size.
  EXPECT_EQ(be(b, find_box(b, "stsz") + 16, 4), 0u);
  EXPECT_EQ(find_box(b, "sgpd"), std::string::npos);
  EXPECT_EQ(find_box(b, "co64"), std::string::npos);
  EXPECT_EQ(be(b, find_box(b, "trex"), 4), 32u);
  // "ftyp" takes 8 bytes of header and 20 of payload.
  EXPECT_EQ(layout.offset(fourcc("moov")), 28u);
}

}  // namespace comp_zu_mp4_writer_movie_box_test
}  // namespace vimo::zu::mp4::writer
