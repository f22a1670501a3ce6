/*
 * Drives the fragmented writer against a temporary directory and judges it by the files it leaves,
 * the notices it sends and its return codes. Tests on the fixture's own writer call start,
 * register a callback where they need one, feed blocks and usually finalize; tests that compare
 * configurations build a new writer for each case. The default block of 1024 samples lasts 21.33
 * ms at 48 kHz, and the segment boundaries expected with it are worked out from that. Segment
 * sizes are spelled out box by box, while ffprobe and a Python box walker, where installed, give a
 * second reading of the output.
 */
#include "comp/zu/mp4/writer/fragmented.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "comp/zu/mp4/testing/writer_fixture.h"

namespace vimo::zu::mp4::writer {
namespace comp_zu_mp4_writer_fragmented_test {

using mp4::testing::block_bytes;
using mp4::testing::read_file;
using mp4::testing::read_text;
using mp4::testing::run;
using mp4::testing::span_of;

// One notice as received by record. The path is an owned string because the pointer in
// FileWrittenInfo is valid only during the call.
struct Reported {
  int32_t kind;
  std::string path;
  float duration_s;
  uint64_t sequence;
};

// The user pointer must be the std::vector<Reported> that was handed to set_file_written_callback;
// notices are appended in the order of arrival.
void record(void* user, FileWrittenInfo info) {
  static_cast<std::vector<Reported>*>(user)->push_back({info.kind, info.path, info.duration_s, info.sequence});
}

class FragmentedWriter : public ::testing::Test {
 protected:
  // Tests that need other metadata or flags change sample or config before calling this, since
  // initialize reads the configuration here. The limit is in milliseconds.
  vimo_ReturnCode_t start(const std::string& path, uint64_t max_ms = 2000) {
    mp4::testing::configure(config, kFragmented, path, sample.metadata);
    config.set_value(max_ms);
    return writer.initialize(config);
  }
  // Keeps each block in blocks so that a test can compare packet sizes later; the index passed to
  // block_bytes goes on counting across calls. A failed ASSERT leaves only this helper, so the
  // calling test still runs on.
  void write_blocks(uint64_t count, uint64_t size = 100, uint64_t samples = 1024) {
    for (uint64_t i = 0; i < count; ++i) {
      blocks.push_back(block_bytes(blocks.size(), size));
      ASSERT_EQ(writer.write(samples, span_of(blocks.back())), VIMO_RC_OK);
    }
  }
  // Segment numbers are padded to nine digits, so segment(1) is out/song.mp4_000000001.m4s. The
  // ".mp4" belongs to the stem and is kept.
  std::string segment(uint64_t n) const {
    char name[64];
    std::snprintf(name, sizeof(name), "song.mp4_%09llu.m4s", static_cast<unsigned long long>(n));
    return dir / ("out/" + std::string(name));
  }

  mp4::testing::SampleMetadata sample;
  // Declared before writer and therefore destroyed after it: a writer that a test leaves open
  // finalizes in its destructor and still needs the directory.
  vimo::testing::TempDir dir;
  Config config;
  Fragmented writer;
  std::vector<std::vector<uint8_t>> blocks;
};

TEST_F(FragmentedWriter, SegmentsPlaylistAndCallbacks) {
  ASSERT_EQ(start(dir / "out/song.mp4"), VIMO_RC_OK);
  std::vector<Reported> reported;
  ASSERT_EQ(writer.set_file_written_callback(&reported, record), VIMO_RC_OK);
  write_blocks(94);
  // The 94th block started the second fragment: 93 blocks of 21.333334 ms.
  ASSERT_EQ(reported.size(), 3u);
  // The playlist header and the init segment are written by initialize, before a callback can be
  // registered, yet their notices still have to reach a callback set afterwards.
  EXPECT_EQ(reported[0].kind, kPlaylistHeader);
  EXPECT_EQ(reported[0].path, dir / "out/song.mp4.m3u8");
  EXPECT_EQ(reported[1].kind, kInitSegment);
  EXPECT_EQ(reported[1].path, dir / "out/song.mp4_init.mp4");
  EXPECT_EQ(reported[2].kind, kMediaSegment);
  EXPECT_EQ(reported[2].path, segment(0));
  EXPECT_EQ(reported[2].sequence, 0u);
  // Seconds, from block durations summed in single precision; the exact value would be 93 * 1024 /
  // 48000 = 1.984.
  EXPECT_FLOAT_EQ(reported[2].duration_s, 1.9840013f);
  // 512 samples add 10.67 ms to the 21.33 ms of block 94, which gives the second segment its
  // 0.032000 s in the playlist.
  write_blocks(1, 60, 512);  // a shorter last block
  ASSERT_EQ(writer.finalize(), VIMO_RC_OK);
  ASSERT_EQ(reported.size(), 5u);
  EXPECT_EQ(reported[3].sequence, 1u);
  EXPECT_EQ(reported[4].kind, kPlaylistComplete);
  // Finalizing succeeds once; a repeated call is an error and not a silent success.
  EXPECT_EQ(writer.finalize(), VIMO_RC_ERROR);

  EXPECT_EQ(read_text(dir / "out/song.mp4.m3u8"),
            "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
            "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-MAP:URI=\"song.mp4_init.mp4\"\n"
            "#EXTINF:1.984001,\nsong.mp4_000000000.m4s\n#EXTINF:0.032000,\nsong.mp4_000000001.m4s\n"
            "#EXT-X-ENDLIST\n");

  // First segment: 93 equal samples.
  const std::vector<uint8_t> first = read_file(segment(0));
  const uint64_t n = 93;
  // styp 24, sidx 44, moof 92 plus a four-byte size per sample, mdat header 8, then the media. The
  // 92 are moof 8, mfhd 16, traf 8, tfhd 24, tfdt 16 and the fixed 20 of trun.
  ASSERT_EQ(first.size(), 24 + 44 + 92 + 4 * n + 8 + 100 * n);
  auto be32 = [](const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  // Box starts within the segment. The extra 8 before tfhd steps over the traf header. The offsets
  // from tfdt on hold only while tfhd is 24 bytes, that is, while it carries a default duration.
  const std::size_t sidx = 24, moof = 68, mfhd = moof + 8, tfhd = mfhd + 16 + 8, tfdt = tfhd + 24, trun = tfdt + 16;
  EXPECT_EQ(be32(first, sidx + 20), 0u);                        // earliest presentation time
  EXPECT_EQ(be32(first, sidx + 32), 92 + 4 * n + 8 + 100 * n);  // referenced size
  EXPECT_EQ(be32(first, sidx + 36), 93u * 1024);                // subsegment duration
  EXPECT_EQ(be32(first, mfhd + 12), 1u);
  // Flags 0x20000 make the moof the base of data offsets, 0x20 announces default sample flags and
  // 0x08 a default duration, possible here because all 93 samples last 1024.
  EXPECT_EQ(be32(first, tfhd + 8), 0x00020028u);
  EXPECT_EQ(be32(first, tfhd + 16), 1024u);
  // 0x001 announces the data offset and 0x200 a size per sample; there are no durations per
  // sample.
  EXPECT_EQ(be32(first, trun + 8), 0x00000201u);
  // Counted from the start of moof: 92 + 4n for the moof itself and 8 for the mdat header, so 472
  // for 93 samples.
  EXPECT_EQ(be32(first, trun + 16), 100 + 4 * n);  // data offset
  // Second segment: durations differ, its decode time follows the first.
  const std::vector<uint8_t> second = read_file(segment(1));
  EXPECT_EQ(be32(second, moof + 8 + 12), 2u);
  // With durations of 1024 and 512 there is no common default, so flag 0x08 is gone and tfhd
  // shrinks from 24 to 20 bytes.
  EXPECT_EQ(be32(second, tfhd + 8), 0x00020020u);
  EXPECT_EQ(be32(second, tfhd + 20 + 12), 93u * 1024);  // tfdt right after the shorter tfhd
  EXPECT_EQ(be32(second, sidx + 20), 93u * 1024);

  const std::string python = mp4::testing::python_command();
  // Skipping ends the test here, but the byte checks above have already run.
  if (python.empty()) GTEST_SKIP() << "no python3 for the box walker";
  int status = 0;
  const std::string walked = run(python + " " + mp4::testing::walker_script() + " " + (dir / "out/song.mp4_init.mp4") +
                                     " " + segment(0) + " " + segment(1),
                                 status);
  ASSERT_EQ(status, 0) << walked;
  const auto samples = mp4::testing::walker_samples(walked);
  ASSERT_EQ(samples.size(), 95u);
  // The walker's first value is the sample's position in its own segment, not in the three files
  // joined together.
  EXPECT_EQ(samples[0].first, 24 + 44 + 92 + 4 * n + 8);
  EXPECT_EQ(samples[94].second, 60u);

  if (!mp4::testing::have_command("ffprobe")) GTEST_SKIP() << "no ffprobe";
  const std::string probe = run(
      "cd " + dir.path() + "/out && ffprobe -v error -show_streams -show_packets -of compact " + "song.mp4.m3u8 2>&1",
      status);
  ASSERT_EQ(status, 0) << probe;
  // The tag is the type of the sample entry in the init segment's stsd box.
  EXPECT_NE(probe.find("codec_tag_string=v3ds"), std::string::npos) << probe;
  const auto packets = mp4::testing::probe_packets(probe);
  ASSERT_EQ(packets.size(), 95u) << probe;
  for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].second, blocks[i].size()) << i;
}

TEST_F(FragmentedWriter, InitAndSegmentsProbeAsOneStream) {
  if (!mp4::testing::have_command("ffprobe")) GTEST_SKIP() << "no ffprobe";
  // Turns the playlist off; start must leave this flag alone for the check after finalize to hold.
  config.set_flag_b(true);
  ASSERT_EQ(start(dir / "out/song.mp4", 100), VIMO_RC_OK);
  // Four blocks make 85.33 ms and a fifth would make 106.67, above the limit of 100, so the ten
  // blocks fall into segments of 4, 4 and 2.
  write_blocks(10, 77);
  ASSERT_EQ(writer.finalize(), VIMO_RC_OK);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/song.mp4.m3u8"));
  std::string command = "cat ";
  command.append(dir / "out/song.mp4_init.mp4");
  // Stops at the first number without a file, which relies on segments being numbered from 0
  // without gaps.
  for (uint64_t i = 0; std::filesystem::exists(segment(i)); ++i) command.append(" ").append(segment(i));
  command.append(" | ffprobe -v error -show_streams -show_packets -of compact - 2>&1");
  int status = 0;
  const std::string probe = run(command, status);
  ASSERT_EQ(status, 0) << probe;
  EXPECT_NE(probe.find("time_base=1/48000"), std::string::npos) << probe;
  const auto packets = mp4::testing::probe_packets(probe);
  ASSERT_EQ(packets.size(), 10u) << probe;
  for (const auto& p : packets) EXPECT_EQ(p.second, 77u);
}

// The tag comes from the configured limit and not from measured fragments: it is read before any
// block is written. 2001 ms gives 3 and 500 ms gives 1.
TEST_F(FragmentedWriter, TargetDurationIsWholeSecondsRoundedUp) {
  const std::pair<uint64_t, std::string> cases[] = {{2000, "2"}, {2001, "3"}, {500, "1"}, {4294967295u, "4294968"}};
  for (const auto& [ms, text] : cases) {
    Fragmented w;
    Config cfg;
    mp4::testing::configure(cfg, kFragmented, dir / "t", sample.metadata);
    cfg.set_value(ms);
    ASSERT_EQ(w.initialize(cfg), VIMO_RC_OK);
    EXPECT_NE(read_text(dir / "t.m3u8").find("#EXT-X-TARGETDURATION:" + text + "\n"), std::string::npos) << ms;
  }
}

// A single block must be shorter than the limit, while a fragment may grow to exactly the limit.
// At 48 kHz, 64 ms are 3072 samples. The refused block must leave no time behind, or the two 32 ms
// blocks after it would not fit together.
TEST_F(FragmentedWriter, FragmentLimitIsStrict) {
  ASSERT_EQ(start(dir / "out/song.mp4", 64), VIMO_RC_OK);
  const std::vector<uint8_t> block(10);
  EXPECT_EQ(writer.write(3072, span_of(block)), VIMO_RC_ERROR);  // exactly 64 ms
  EXPECT_EQ(writer.write(1536, span_of(block)), VIMO_RC_OK);     // 32 ms
  EXPECT_EQ(writer.write(1536, span_of(block)), VIMO_RC_OK);     // the fragment reaches 64 ms exactly
  EXPECT_FALSE(std::filesystem::exists(segment(0)));
  EXPECT_EQ(writer.write(0, span_of(block)), VIMO_RC_OK);  // no time: joins
  EXPECT_EQ(writer.write(1, span_of(block)), VIMO_RC_OK);  // overflows: first segment written
  EXPECT_TRUE(std::filesystem::exists(segment(0)));
  // The track lists the samples of the open fragment only, here the one block that did not fit
  // into the first.
  EXPECT_EQ(writer.track().samples.size(), 1u);
}

TEST_F(FragmentedWriter, NamesFollowTheOutputPath) {
  struct Case {
    std::string path;
    std::string playlist;
  };
  // A path that ends in a separator or names an existing directory gets the stem "generated"; a
  // trailing dot is dropped from the stem.
  const Case cases[] = {{dir / "a/b/", dir / "a/b/generated.m3u8"},
                        {dir / "c", dir / "c.m3u8"},
                        {dir / "d.", dir / "d.m3u8"},
                        {dir.path(), dir / "generated.m3u8"}};
  for (const Case& c : cases) {
    Fragmented w;
    Config cfg;
    mp4::testing::configure(cfg, kFragmented, c.path, sample.metadata);
    cfg.set_value(1000);
    ASSERT_EQ(w.initialize(cfg), VIMO_RC_OK) << c.path;
    EXPECT_EQ(w.playlist_path(), c.playlist) << c.path;
  }
  // Lets the empty path resolve inside the temporary directory. The writer below is declared
  // later, so it is destroyed, and thereby finalized, while this directory is still current.
  vimo::testing::WorkingDirectory inside(dir.path());
  Fragmented w;
  Config cfg;
  mp4::testing::configure(cfg, kFragmented, "", sample.metadata);
  cfg.set_value(1000);
  ASSERT_EQ(w.initialize(cfg), VIMO_RC_OK);
  EXPECT_TRUE(std::filesystem::exists(dir / "generated_init.mp4"));
}

// The stem is copied into playlist lines and into the quoted URI of EXT-X-MAP, where a line break
// would start a new line and a quote would end the attribute. Refusal comes before any file is
// created.
TEST_F(FragmentedWriter, StemsThatCouldForgePlaylistLinesAreRefused) {
  for (const char* stem : {"a\r\n#EXT-X-ENDLIST", "quote\"d", "tab\t"}) {
    Fragmented w;
    Config cfg;
    mp4::testing::configure(cfg, kFragmented, dir / stem, sample.metadata);
    cfg.set_value(1000);
    EXPECT_EQ(w.initialize(cfg), VIMO_ZU_V1_MP4_RC_CANNOT_OPEN_OUTPUT_FILE) << stem;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(FragmentedWriter, RefusedConfigurations) {
  // Static storage lets the lambda below use the array without capturing it, and only a lambda
  // without captures converts to the plain function pointer in Case.
  static std::vector<vimo_zu_synchro_Program_t> many(256);
  struct Case {
    const char* what;
    void (*spoil)(Config&);
    vimo_ReturnCode_t expected;
  };
  const Case cases[] = {
      {"no fragment duration", [](Config& c) { c.max_fragment_duration.reset(); },
       VIMO_ZU_V1_MP4_RC_MAXIMUM_FRAGMENT_DURATION_MISSING},
      {"other mode", [](Config& c) { c.set_mode(1); }, VIMO_RC_ERROR},
      {"no synchro", [](Config& c) { c.synchro.reset(); }, VIMO_ZU_V1_MP4_RC_SYNCHRO_METADATA_MISSING},
      {"rate 0", [](Config& c) { c.synchro->vzud_box.current_stream_info.sample_rate = 0; },
       VIMO_RC_INVALID_SAMPLE_RATE},
      {"inexact ratio", [](Config& c) { c.synchro->vzud_box.maximum_stream_info.sample_rate = 44100; },
       VIMO_ZU_V1_MP4_RC_UNSUPPORTED_SAMPLE_RATE},
      {"no creation time", [](Config& c) { c.creation_time.reset(); }, VIMO_RC_ERROR},
      {"256 programmes",
       [](Config& c) {
         c.synchro->vzud_box.block.programs = {256, many.data()};
       },
       VIMO_RC_ERROR},
  };
  // Each case starts from a configuration that would be accepted and spoils one thing, so the
  // return code can be put down to that change.
  for (const Case& c : cases) {
    Fragmented w;
    Config cfg;
    mp4::testing::configure(cfg, kFragmented, dir / "x", sample.metadata);
    cfg.set_value(1000);
    c.spoil(cfg);
    EXPECT_EQ(w.initialize(cfg), c.expected) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // The temporary stream closes at the end of the statement. A regular file now stands where the
  // output directory would have to be.
  std::ofstream(dir / "file") << "x";
  Fragmented w;
  Config cfg;
  mp4::testing::configure(cfg, kFragmented, dir / "file/x", sample.metadata);
  cfg.set_value(1000);
  EXPECT_EQ(w.initialize(cfg), VIMO_ZU_V1_MP4_RC_CANNOT_CREATE_DIRECTORY);

  Fragmented never;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(never.set_file_written_callback(nullptr, record), VIMO_RC_ERROR);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Call initialize first\n");
  const std::vector<uint8_t> block(10);
  EXPECT_EQ(never.write(1024, span_of(block)), VIMO_RC_ERROR);
}

TEST_F(FragmentedWriter, FailedSegmentIsRetriedUnderTheSameName) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(start(dir / "out/song.mp4", 100), VIMO_RC_OK);
  std::vector<Reported> reported;
  ASSERT_EQ(writer.set_file_written_callback(&reported, record), VIMO_RC_OK);
  // Opening the segment name now leads to /dev/full, where writes fail for lack of space. The link
  // can be made only after start, when the out directory exists.
  std::filesystem::create_symlink("/dev/full", segment(0));
  write_blocks(4);
  const std::vector<uint8_t> block = block_bytes(9, 100);
  EXPECT_EQ(writer.write(1024, span_of(block)), VIMO_RC_ERROR);  // the flush fails
  EXPECT_EQ(reported.size(), 2u);                                // no segment announced
  // A failed finalize leaves the writer open with its fragment intact, so it can be called again
  // once the obstacle is removed.
  EXPECT_EQ(writer.finalize(), VIMO_RC_ERROR);
  std::filesystem::remove(segment(0));
  ASSERT_EQ(writer.finalize(), VIMO_RC_OK);
  // Four samples of 100 bytes: the block whose write failed is not part of the segment, and its
  // caller would have to write it again.
  EXPECT_EQ(read_file(segment(0)).size(), 24 + 44 + 92 + 4 * 4 + 8 + 400u);
  EXPECT_EQ(reported.size(), 4u);
}

TEST_F(FragmentedWriter, UpdatedStreamInfoRewritesTheInitSegmentQuietly) {
  ASSERT_EQ(start(dir / "out/song.mp4"), VIMO_RC_OK);
  const std::vector<uint8_t> before = read_file(dir / "out/song.mp4_init.mp4");
  write_blocks(3);
  synchro::Metadata updated = sample.metadata;
  updated.vzud_box.current_stream_info.peak_bitrate_bps = 0x12345678;
  EXPECT_EQ(writer.update_stream_info(updated), VIMO_RC_OK);
  std::vector<Reported> reported;
  ASSERT_EQ(writer.set_file_written_callback(&reported, record), VIMO_RC_OK);
  ASSERT_EQ(writer.finalize(), VIMO_RC_OK);
  const std::vector<uint8_t> after = read_file(dir / "out/song.mp4_init.mp4");
  // The new peak bitrate takes the same number of bytes, so the init segment changes in content
  // but not in length.
  EXPECT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);
  const std::string text(after.begin(), after.end());
  EXPECT_NE(text.find("\x12\x34\x56\x78"), std::string::npos);
  ASSERT_EQ(reported.size(), 4u);  // playlist, init, one segment, complete playlist: no rewrite notice
  EXPECT_EQ(reported[3].kind, kPlaylistComplete);
}

// The maximum rate of 96000 is twice the current 48000, so 1024 samples are stored as 2048 ticks.
// The limit still counts 21.33 ms per block; at 42.67 ms the third block would already have
// started a new segment.
TEST_F(FragmentedWriter, RateMultiplierScalesDurationsNotTheLimit) {
  sample.metadata.vzud_box.maximum_stream_info.sample_rate = 96000;
  ASSERT_EQ(start(dir / "out/song.mp4", 100), VIMO_RC_OK);
  EXPECT_EQ(writer.track().timescale(), 96000u);
  write_blocks(4);  // 4 × 21.33 ms at the current rate
  EXPECT_EQ(writer.track().samples.size(), 4u);
  EXPECT_EQ(writer.track().fragment_duration, 4u * 2048);
  write_blocks(1);
  EXPECT_TRUE(std::filesystem::exists(segment(0)));
}

TEST(FragmentedText, DurationsInTheirFormats) {
  float sum = 0.0f;
  // Adds block by block in single precision, because the rounding that builds up is what yields
  // 1.984001; one division of the total would give 1.984000.
  for (int i = 0; i < 93; ++i) sum += 1024.0f * 1000.0f / 48000.0f;
  EXPECT_EQ(playlist_duration(sum), "1.984001");
  EXPECT_EQ(playlist_duration(0.0f), "0.000000");
}

}  // namespace comp_zu_mp4_writer_fragmented_test
}  // namespace vimo::zu::mp4::writer
