/*
 * Writes MP4 files from generated blocks, reads them back through read_file and read_mp4_info, and
 * compares what the extraction reports with what went in. The ReadBack fixture keeps the blocks
 * and durations handed to the writer, so a test can hold the reported sizes, offsets and durations
 * against them and against the raw file bytes. Damaged copies of a whole file check the refusals:
 * the return code, the recorded reason and a result without tracks. The Extract tests cover the
 * text helpers and a file that has no VZUD track.
 */
#include "comp/zu/mp4/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comp/zu/mp4/parser/box_parser.h"
#include "comp/zu/mp4/testing/writer_fixture.h"
#include "comp/zu/mp4/vzud_payload.h"
#include "comp/zu/mp4/writer/factory.h"
#include "comp/zu/mp4/writer/fragmented.h"
#include "comp/zu/mp4/writer/single.h"
#include "core/std/debug_check.h"
#include "core/std/testing/source_tree.h"

namespace vimo::zu::mp4::v1 {
namespace comp_zu_mp4_extract_test {

using mp4::testing::block_bytes;
using mp4::testing::span_of;

// Codec boxes are compared by their serialized bytes, because the struct refers to arrays and two
// equal boxes keep these in different places.
std::vector<uint8_t> payload_of(const VzudBox& box) {
  std::vector<uint8_t> bytes(vzud_payload_size(box));
  ByteSpan span(bytes.data(), bytes.size());
  EXPECT_TRUE(write_vzud_payload(span, box));
  return bytes;
}

class ReadBack : public ::testing::Test {
 protected:
  // Appends to blocks and durations, so several calls for one writer build up a single sequence.
  // The index is read before the push, so the first block is generated from 0. A failed ASSERT
  // returns from this helper alone; the calling test goes on.
  void write(writer::Interface& w, const std::vector<uint64_t>& sizes, uint64_t samples = 1024) {
    for (uint64_t size : sizes) {
      blocks.push_back(block_bytes(blocks.size(), size));
      durations.push_back(static_cast<uint32_t>(samples));
      ASSERT_EQ(w.write(samples, span_of(blocks.back())), VIMO_RC_OK);
    }
  }

  mp4::testing::SampleMetadata sample;
  vimo::testing::TempDir dir;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint32_t> durations;
};

TEST_F(ReadBack, EverySingleFileModeReadsBackExactly) {
  for (uint32_t mode : {writer::kDefault, writer::kNoFastStart, writer::kFastStart}) {
    SCOPED_TRACE(mode);
    // The fixture lives through all three modes, so the blocks of the previous file must go, or
    // the sample count would not match the new file.
    blocks.clear();
    durations.clear();
    writer::Config config;
    const std::string path = dir / ("mode" + std::to_string(mode) + ".mp4");
    mp4::testing::configure(config, mode, path, sample.metadata);
    config.set_string_list({"a", "b"});
    if (mode == writer::kFastStart) config.set_optional_pair(48000);
    std::unique_ptr<writer::Interface> w = writer::make_writer(mode);
    ASSERT_EQ(w->initialize(config), VIMO_RC_OK);
    write(*w, {1000, 1200, 800, 1000});
    // A shorter last block makes the durations uneven: 4 * 1024 + 512 = 4608 ticks, which at 48000
    // per second is 0.096 s.
    write(*w, {50}, 512);
    ASSERT_EQ(w->finalize(), VIMO_RC_OK);

    ExtractedMp4 info;
    ASSERT_EQ(read_file(path.c_str(), info), VIMO_RC_OK);
    EXPECT_FALSE(info.fragmented);
    ASSERT_EQ(info.info.track_count, 1u);
    const vimo_zu_mp4_v1_serde_Track_t& t = info.info.tracks[0];
    EXPECT_EQ(t.timescale, 48000u);
    EXPECT_EQ(t.duration, 4u * 1024 + 512);
    EXPECT_STREQ(t.duration_text, "0:00:00.096");
    EXPECT_STREQ(t.creation_time_text, "2026-01-01 00:00:00");
    ASSERT_EQ(t.sample_count, blocks.size());
    const std::vector<uint8_t> file = mp4::testing::read_file(path);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      ASSERT_EQ(t.samples[i].size, blocks[i].size()) << i;
      EXPECT_EQ(t.samples[i].duration, durations[i]) << i;
      ASSERT_LE(t.samples[i].offset + t.samples[i].size, file.size());
      EXPECT_TRUE(std::equal(blocks[i].begin(), blocks[i].end(), file.begin() + t.samples[i].offset)) << i;
    }
    // The downcast relies on make_writer returning a Single for the modes in this loop; with
    // another class it would be undefined behaviour.
    const VzudBox& written = static_cast<writer::Single&>(*w).track().vzud_box;
    EXPECT_EQ(payload_of(t.vzud_box), payload_of(written));
    EXPECT_EQ(t.vzud_box.block.bit_depth, 24);
    EXPECT_EQ(t.vzud_box.current_stream_info.sample_rate, 48000u);
    ASSERT_EQ(info.info.tool_version_count, 3u);
    EXPECT_STREQ(info.info.tool_versions[0], "a");
    EXPECT_STREQ(info.info.tool_versions[1], "b");
    EXPECT_STREQ(info.info.tool_versions[2], "vimo_zu_encoder-2.0.15-abc123");
    ASSERT_EQ(info.info.item_count, 1u);
    EXPECT_EQ(info.info.items[0].item, 32);
    EXPECT_STREQ(info.info.items[0].name, "\xC2\xA9too");
  }
}

TEST_F(ReadBack, FragmentedInitAndSegmentsReadBack) {
  writer::Config config;
  mp4::testing::configure(config, writer::kFragmented, dir / "out/song.mp4", sample.metadata);
  config.set_value(100);
  writer::Fragmented w;
  ASSERT_EQ(w.initialize(config), VIMO_RC_OK);
  write(w, {100, 120, 90, 80, 70, 60, 50, 40, 30, 20});
  ASSERT_EQ(w.finalize(), VIMO_RC_OK);

  ::testing::internal::CaptureStderr();
  ExtractedMp4 info;
  ASSERT_EQ(read_file((dir / "out/song.mp4_init.mp4").c_str(), info), VIMO_RC_OK);
  // The warning goes to standard error while the call still succeeds. The init file describes the
  // track but lists no samples, hence the null array below.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Warning: fragmented MP4"), std::string::npos);
  EXPECT_TRUE(info.fragmented);
  ASSERT_EQ(info.info.track_count, 1u);
  EXPECT_EQ(info.info.tracks[0].sample_count, 0u);
  EXPECT_EQ(info.info.tracks[0].samples, nullptr);
  EXPECT_EQ(payload_of(info.info.tracks[0].vzud_box), payload_of(w.track().vzud_box));

  // Every segment's runs name the blocks in order, and the data offsets
  // point at their bytes.
  std::size_t next = 0;
  // Segments are numbered from 0 with nine digits, as in song.mp4_000000000.m4s. The bound on n
  // ends the loop if segments bring no samples, and the check after the loop then reports the
  // shortfall.
  for (uint64_t n = 0; next < blocks.size() && n < blocks.size(); ++n) {
    char name[64];
    std::snprintf(name, sizeof(name), "out/song.mp4_%09llu.m4s", static_cast<unsigned long long>(n));
    const std::string path = dir / name;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::vector<parser::Box> boxes;
    ASSERT_EQ(parser::BoxParser().parse(in, boxes), VIMO_RC_OK) << path;
    const parser::Box* moof = parser::find_child(boxes, fourcc("moof"));
    ASSERT_NE(moof, nullptr);
    const parser::Box* trun_box = parser::find_descendant(*moof, {fourcc("traf"), fourcc("trun")});
    ASSERT_NE(trun_box, nullptr);
    const auto& trun = std::get<parser::TrackRunBoxData>(trun_box->data);
    ASSERT_TRUE(trun.data_offset);
    const std::vector<uint8_t> file = mp4::testing::read_file(path);
    // The data offset counts from the first byte of the moof box. It is signed, and the cast to 64
    // bits keeps the sum right for a negative one too, as unsigned addition wraps.
    uint64_t at = moof->offset + static_cast<uint64_t>(*trun.data_offset);
    for (const auto& s : trun.samples) {
      ASSERT_LT(next, blocks.size());
      // An absent size compares unequal to a block size, so past this line the optional holds a
      // value and may be dereferenced.
      ASSERT_EQ(s.sample_size, blocks[next].size()) << next;
      ASSERT_LE(at + *s.sample_size, file.size());
      EXPECT_TRUE(std::equal(blocks[next].begin(), blocks[next].end(), file.begin() + static_cast<long>(at))) << next;
      at += *s.sample_size;
      ++next;
    }
  }
  EXPECT_EQ(next, blocks.size());
}

// A written file, damaged one way each, is refused with the code and the
// reason the reader recorded (in every build): a box cut short, a box
// renamed so that the track misses it, or no movie or track at all.
TEST_F(ReadBack, DamagedFilesAreRefusedWithTheirReason) {
  writer::Config config;
  const std::string path = dir / "whole.mp4";
  mp4::testing::configure(config, writer::kDefault, path, sample.metadata);
  std::unique_ptr<writer::Interface> w = writer::make_writer(writer::kDefault);
  ASSERT_EQ(w->initialize(config), VIMO_RC_OK);
  write(*w, {1000, 1200});
  ASSERT_EQ(w->finalize(), VIMO_RC_OK);
  const std::vector<uint8_t> whole = mp4::testing::read_file(path);

  // The file with the first box of `type` renamed, so that no reader finds it.
  const auto renamed = [&](const char* type) {
    // Works on a copy and changes one byte, so box sizes and offsets stay as they were. 'X' is a
    // valid type character: the header still parses, and parse_unknown skips the box together with
    // its children.
    std::vector<uint8_t> bytes = whole;
    const auto at = std::search(bytes.begin(), bytes.end(), type, type + 4);
    EXPECT_NE(at, bytes.end()) << type;
    if (at != bytes.end()) *at = 'X';
    return bytes;
  };
  const std::vector<uint8_t> empty_moov{0, 0, 0, 8, 'm', 'o', 'o', 'v'};
  std::vector<uint8_t> two_moovs = empty_moov;
  two_moovs.insert(two_moovs.end(), empty_moov.begin(), empty_moov.end());
  // An empty input parses without an error into no boxes, so its refusal comes from the count of
  // moov boxes, with the same reason as for two of them. Renaming v3ds also hides the vzud box
  // inside it, so the track is no longer found as a VZUD track.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 100),
       "a box is larger than what is left of its parent"},
      {"no box at all", {}, "not exactly 1 moov root box"},
      {"two movie boxes", two_moovs, "not exactly 1 moov root box"},
      {"a movie without tracks", empty_moov, "no trak box in the moov box"},
      {"no track header", renamed("tkhd"), "no tkhd box in a trak box"},
      {"no media header", renamed("mdhd"), "no mdhd box in an mdia box"},
      {"no sample sizes", renamed("stsz"), "could not find or parse stsz box in MP4 file."},
      {"no chunk offsets", renamed("stco"), "could not find stco or co64 box in MP4 file."},
      {"no codec sample entry", renamed("v3ds"), "no VZUD track in the MP4 file"},
  };
  for (const auto& c : cases) {
    std::istringstream stream(std::string(c.bytes.begin(), c.bytes.end()));
    ExtractedMp4 info;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The failure record outlives the call that made it. Without this, a reason left by the
    // previous case could pass for the reason of this one.
    vimo::debug::clear_last_failure();
    const vimo_ReturnCode_t rc = read_mp4_info(stream, info);
    const vimo::debug::Failure failure = vimo::debug::last_failure();
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, VIMO_RC_ERROR) << c.name;
    EXPECT_EQ(failure.code, VIMO_RC_ERROR) << c.name;
    EXPECT_STREQ(failure.reason != nullptr ? failure.reason : "(none)", c.reason) << c.name;
    EXPECT_EQ(info.info.track_count, 0u) << c.name;
  }
}

TEST(Extract, FormatsAndSplits) {
  // 2^32 ms are 4294967.296 s: 1193 hours take 4294800 s, and the remaining 167.296 s are 2
  // minutes and 47.296 s. The value does not fit in 32 bits.
  EXPECT_EQ(format_duration(uint64_t{1} << 32, 1000), "1193:02:47.296");
  EXPECT_EQ(format_duration(480000, 48000), "0:00:10.000");
  EXPECT_EQ(format_duration(5, 0), "");
  // MP4 times count seconds from 1904-01-01, which lies 2082844800 s before the Unix epoch. A time
  // of 0 gives an empty text, not the year 1904.
  EXPECT_EQ(format_mp4_time(2082844800), "1970-01-01 00:00:00");
  EXPECT_EQ(format_mp4_time(0), "");
  EXPECT_EQ(split("x;;y"), (std::vector<std::string>{"x", "y"}));
  // gnre sits at index 64 of kItemTypes and has kind 65, which leaves 0 free as the answer for a
  // type such as keyw that is not in the table.
  EXPECT_EQ(ilst_item_kind(fourcc("gnre")), 65);
  EXPECT_EQ(ilst_item_kind(fourcc("keyw")), 0);
}

// A file of an outside encoder (an ALAC tone made with ffmpeg) carries no Zu
// track: it parses, and the extraction says so.
TEST(Extract, OutsideAlacFileHasNoCodecTrack) {
  const std::string path = ::vimo::testing::source_path("comp/zu/mp4/testing/alac_tone.m4a");
  std::ifstream in(path, std::ios::binary);
  std::vector<parser::Box> boxes;
  ASSERT_EQ(parser::BoxParser().parse(in, boxes), VIMO_RC_OK);
  const parser::Box* moov = nullptr;
  ASSERT_EQ(parser::find_moov(boxes, moov), VIMO_RC_OK);
  EXPECT_EQ(parser::find_traks(*moov).size(), 1u);
  ::testing::internal::CaptureStderr();
  ExtractedMp4 info;
  vimo::debug::clear_last_failure();
  EXPECT_EQ(read_file(path.c_str(), info), VIMO_RC_ERROR);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error: expected to find at least 1 VZUD track"),
            std::string::npos);
  EXPECT_STREQ(vimo::debug::last_failure().reason, "no VZUD track in the MP4 file");
  EXPECT_EQ(info.info.track_count, 0u);
}

}  // namespace comp_zu_mp4_extract_test
}  // namespace vimo::zu::mp4::v1
