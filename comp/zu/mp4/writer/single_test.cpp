/*
 * Runs the single-file writers end to end in temporary directories and checks the files they leave
 * behind. The fixture keeps the blocks it wrote, and expect_blocks_in compares them with what an
 * external box walker, and on request ffprobe, finds in the file. Other tests look at fixed byte
 * positions or at the writer's track state, which they reach by casting the interface to Single.
 * Further cases cover path names, refused configurations, failing output and the factory.
 */
#include "comp/zu/mp4/writer/single.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comp/zu/mp4/testing/writer_fixture.h"
#include "comp/zu/mp4/writer/factory.h"

namespace vimo::zu::mp4::writer {
namespace comp_zu_mp4_writer_single_test {

using mp4::testing::block_bytes;
using mp4::testing::read_file;
using mp4::testing::run;
using mp4::testing::span_of;

struct Written {
  std::vector<std::vector<uint8_t>> blocks;
};

// Each test gets its own directory, configuration and list of written blocks. The blocks pile up
// in `written` over all write_blocks calls, so a test that produces several files has to clear it
// between them.
class SingleWriter : public ::testing::Test {
 protected:
  std::unique_ptr<Interface> start(uint32_t mode, const std::string& name, vimo_ReturnCode_t expected = VIMO_RC_OK) {
    mp4::testing::configure(config, mode, dir / name, sample.metadata);
    // FastStart refuses to start without a content length, so a default is filled in unless the
    // test has chosen one. The shared config is used as it stands, which lets a test set limits
    // before calling start.
    if (mode == kFastStart && !config.content_length) config.set_optional_pair(48000);
    std::unique_ptr<Interface> writer = make_writer(mode);
    EXPECT_EQ(writer->initialize(config), expected);
    return writer;
  }

  // Writes blocks of the given sizes (1024 samples each).
  void write_blocks(Interface& writer, const std::vector<uint64_t>& sizes, uint64_t samples = 1024) {
    for (uint64_t size : sizes) {
      written.blocks.push_back(block_bytes(written.blocks.size(), size));
      ASSERT_EQ(writer.write(samples, span_of(written.blocks.back())), VIMO_RC_OK);
    }
  }

  // The walker finds every block at its place with its bytes.
  // With `probe`, ffprobe opens it too and finds the same packets.
  void expect_blocks_in(const std::string& path, bool probe = true) {
    // A skip or a failed assertion in this helper leaves only the helper; the calling test runs
    // on. Tests therefore call it after their own checks.
    const std::string python = mp4::testing::python_command();
    if (python.empty()) GTEST_SKIP() << "no python3 for the box walker";
    int status = 0;
    const std::string out = run(python + " " + mp4::testing::walker_script() + " " + path, status);
    ASSERT_EQ(status, 0) << out;
    const auto samples = mp4::testing::walker_samples(out);
    ASSERT_EQ(samples.size(), written.blocks.size()) << out;
    // Each walker entry is a pair of file offset and size. Comparing the bytes at that offset
    // proves the chunk tables right, not just the sizes.
    const std::vector<uint8_t> file = read_file(path);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(samples[i].second, written.blocks[i].size()) << i;
      EXPECT_TRUE(std::equal(written.blocks[i].begin(), written.blocks[i].end(), file.begin() + samples[i].first))
          << "block " << i;
    }
    if (!probe) return;
    if (!mp4::testing::have_command("ffprobe")) GTEST_SKIP() << "no ffprobe";
    const std::string probed =
        run("ffprobe -v error -show_streams -show_packets -of compact " + path + " 2>&1", status);
    ASSERT_EQ(status, 0) << probed;
    EXPECT_NE(probed.find("codec_tag_string=v3ds"), std::string::npos) << probed;
    EXPECT_NE(probed.find("time_base=1/48000"), std::string::npos) << probed;
    EXPECT_NE(probed.find("nb_frames=" + std::to_string(written.blocks.size())), std::string::npos) << probed;
    const auto packets = mp4::testing::probe_packets(probed);
    // ffprobe has to arrive at the same positions and sizes as the walker, so two independent
    // readers agree on the tables.
    ASSERT_EQ(packets, samples) << probed;
  }

  mp4::testing::SampleMetadata sample;
  vimo::testing::TempDir dir;
  Config config;
  Written written;
};

TEST(SinglePath, NormalisedNames) {
  // The temporary directory serves as the case of an existing directory named without a trailing
  // separator.
  vimo::testing::TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"out", "out.mp4"},
      {"out.", "out.mp4"},
      {".hidden", ".hidden.mp4"},
      {"a.b", "a.b"},
      {"track.m4a", "track.m4a"},
      {"C:/out/", "C:/out/output.mp4"},
      {"C:/out/track", "C:/out/track.mp4"},
      {"x/..", "x/../output.mp4"},
      {"", "output.mp4"},
      {dir.path(), dir.path() + "/output.mp4"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_single_path(in), out) << in;
  Config config;
  // normalize_single_path leaves separators as they are, so the '/' in the expected text comes
  // from set_file_name.
  config.set_file_name("C:\\out\\track");
  EXPECT_EQ(normalize_single_path(config.output_path_utf8), "C:/out/track.mp4");
}

TEST(SinglePath, BitRateAndToolText) {
  // 48000 / 1024 * 1000 * 8 = 375000. The second line is the guard against dividing by zero
  // samples.
  EXPECT_EQ(bit_rate(1000, 1024, 48000), 375000u);
  EXPECT_EQ(bit_rate(1000, 0, 48000), 0u);
  // Null name parts drop out together with their dash, as the version that starts with "1.2.3"
  // shows.
  EXPECT_EQ(tool_text("vimo_zu_encoder", nullptr, 2, 0, 15, 0x7fffffff, "abc"), "vimo_zu_encoder-2.0.15-abc");
  EXPECT_EQ(tool_text(nullptr, nullptr, 1, 2, 3, 4, nullptr), "1.2.3beta4");
  EXPECT_EQ(tool_text("lib", "if", 1, 2, 3, 0x7fffffff, nullptr), "lib-if-1.2.3");
}

TEST_F(SingleWriter, EveryModeWritesAFileThatToolsOpen) {
  for (uint32_t mode : {kDefault, kNoFastStart, kFastStart}) {
    SCOPED_TRACE(mode);
    written = {};
    Config fresh;
    // The config is shared by all three rounds; clearing the length makes start set it again for
    // FastStart alone.
    config.content_length.reset();
    std::unique_ptr<Interface> writer = start(mode, "mode" + std::to_string(mode) + ".mp4");
    std::vector<std::string> reported;
    // The callback is a plain function pointer, so the lambda cannot capture and gets the vector
    // through the user data.
    ASSERT_EQ(writer->set_file_written_callback(&reported,
                                                [](void* user, FileWrittenInfo info) {
                                                  EXPECT_EQ(info.kind, kSingleFile);
                                                  static_cast<std::vector<std::string>*>(user)->push_back(info.path);
                                                }),
              VIMO_RC_OK);
    // The peak expected below comes from the 1200-byte block: 46.875 * 1200 * 8 = 450000. The
    // smaller blocks after it must not lower the value.
    write_blocks(*writer, {1000, 1200, 800, 1000, 50});
    ASSERT_EQ(writer->finalize(), VIMO_RC_OK);
    const std::string path = dir / ("mode" + std::to_string(mode) + ".mp4");
    EXPECT_EQ(reported, std::vector<std::string>{path});
    expect_blocks_in(path);
    const auto& track = static_cast<Single&>(*writer).track();
    EXPECT_EQ(track.vzud_box.current_stream_info.peak_bitrate_bps, 450000u);
    // The duration is no longer 0, so the second call passes the content check and fails on the
    // cleared initialized flag.
    EXPECT_EQ(writer->finalize(), VIMO_RC_ERROR);
    EXPECT_EQ(writer->write(1024, span_of(written.blocks[0])), VIMO_RC_ERROR);
  }
}

TEST_F(SingleWriter, NoFastStartLayoutAndBitRates) {
  std::unique_ptr<Interface> writer = start(kNoFastStart, "plain");
  write_blocks(*writer, {1000});
  ASSERT_EQ(writer->finalize(), VIMO_RC_OK);
  const std::vector<uint8_t> file = read_file(dir / "plain.mp4");
  // The explicit length of 24 is needed because the expected text contains zero bytes, at which a
  // plain C string would end.
  EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 28), std::string("ftypisom\0\0\x02\0isomiso2mp41", 24));
  // "ftyp" takes 28 bytes, so "skip" starts at 28 with its type at 32, and byte 31 is the low byte
  // of its size. The "mdat" header follows at 36.
  EXPECT_EQ(std::string(file.begin() + 32, file.begin() + 36), "skip");
  EXPECT_EQ(file[31], 8);
  EXPECT_EQ(std::string(file.begin() + 40, file.begin() + 44), "mdat");
  // The media runs from 44 to 1044 for the single block of 1000 bytes. The movie box starts there
  // and its type stands 4 bytes later.
  EXPECT_EQ(std::string(file.begin() + 1048, file.begin() + 1052), "moov");
  const auto& current = static_cast<Single&>(*writer).track().vzud_box.current_stream_info;
  EXPECT_EQ(current.peak_bitrate_bps, 375000u);
  EXPECT_EQ(current.average_bitrate_bps, 375000u);
  expect_blocks_in(dir / "plain.mp4", false);
}

TEST_F(SingleWriter, RateRatioScalesDurationsNotBitRates) {
  // Twice the current rate of 48000, which gives a multiplier of 2.
  sample.metadata.vzud_box.maximum_stream_info.sample_rate = 96000;
  std::unique_ptr<Interface> writer = start(kDefault, "scaled.mp4");
  EXPECT_EQ(config.rate_ratio, 2u);
  write_blocks(*writer, {1000, 1000});
  ASSERT_EQ(writer->finalize(), VIMO_RC_OK);
  const auto& track = static_cast<Single&>(*writer).track();
  EXPECT_EQ(track.samples[0].duration, 2048u);
  EXPECT_EQ(track.timescale(), 96000u);
  // The 4096 ticks are divided by 2 again, so 2000 bytes over 2048 samples at 48000 give 375000.
  // Without that step the result would be half as large.
  EXPECT_EQ(track.vzud_box.current_stream_info.average_bitrate_bps, 375000u);
}

TEST_F(SingleWriter, InexactRateRatioIsRefused) {
  // Against a current rate of 48000 these stand for a maximum that is not a whole multiple, one
  // that is lower, and zero.
  for (uint32_t maximum : {44100u, 24000u, 0u}) {
    sample.metadata.vzud_box.maximum_stream_info.sample_rate = maximum;
    Config fresh;
    mp4::testing::configure(fresh, kDefault, dir / "r.mp4", sample.metadata);
    EXPECT_EQ(make_writer(kDefault)->initialize(fresh), VIMO_ZU_V1_MP4_RC_UNSUPPORTED_SAMPLE_RATE) << maximum;
    fresh.set_flag_a(true);  // without scaling any pair of rates is fine
    EXPECT_EQ(make_writer(kDefault)->initialize(fresh), VIMO_RC_OK) << maximum;
  }
}

TEST_F(SingleWriter, ChunksGroupBlocksAndAnOversizedBlockGetsItsOwn) {
  config.set_max_chunk_size(1000000);
  std::unique_ptr<Interface> writer = start(kNoFastStart, "chunks.mp4");
  std::vector<uint64_t> sizes(250, 10000);
  // The large block comes after 120 small ones. The first 100 fill a chunk to exactly 1000000
  // bytes, the next 20 open a second, the large one stands alone, and the 130 left over split into
  // 100 and 30.
  sizes.insert(sizes.begin() + 120, 1500000);
  write_blocks(*writer, sizes);
  ASSERT_EQ(writer->finalize(), VIMO_RC_OK);
  const auto& chunks = static_cast<Single&>(*writer).track().chunks;
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[0].sample_count, 100u);
  EXPECT_EQ(chunks[1].sample_count, 20u);
  EXPECT_EQ(chunks[2].sample_count, 1u);
  EXPECT_EQ(chunks[2].byte_size, 1500000u);
  // The chunk with the large block is already over the limit, so the next small block cannot join
  // it.
  EXPECT_EQ(chunks[3].sample_count, 100u);
  EXPECT_EQ(chunks[4].sample_count, 30u);
  expect_blocks_in(dir / "chunks.mp4", false);
}

TEST_F(SingleWriter, FastStartPreSizesTheMovieBoxFromTheEstimate) {
  std::unique_ptr<Interface> writer = start(kFastStart, "fast.mp4");
  EXPECT_EQ(static_cast<Single&>(*writer).track().estimated_nr_chunks, 1u);
  // The provisional movie box: 48 samples over 49,152 ticks, one placeholder chunk.
  const std::vector<uint8_t> file = read_file(dir / "fast.mp4");
  const std::string text(file.begin(), file.end());
  const std::size_t stsz = text.find("stsz") - 4;
  // In "stsz" the sample count takes bytes 16 to 19 of the box, and 48 fits the last one. It is 47
  // rounds of 1024 samples plus one extra block.
  EXPECT_EQ(file[stsz + 19], 48);
  const std::size_t mvhd = text.find("mvhd") - 4;
  // In a version 0 "mvhd" the duration takes bytes 24 to 27. 49152 fits the lower two, which are
  // read here in big-endian order.
  EXPECT_EQ(file[mvhd + 26] << 8 | file[mvhd + 27], 49152);
  // The provisional box uses 64-bit chunk offsets. Once the real file size is known, the final one
  // changes to the smaller "stco", as checked further down.
  EXPECT_NE(text.find("co64"), std::string::npos);

  write_blocks(*writer, {800, 900, 1000});
  ASSERT_EQ(writer->finalize(), VIMO_RC_OK);
  const std::string final_text = mp4::testing::read_text(dir / "fast.mp4");
  EXPECT_LT(final_text.find("moov"), final_text.find("mdat"));
  EXPECT_NE(final_text.find("stco"), std::string::npos);
  expect_blocks_in(dir / "fast.mp4", false);

  // An alternating id: one round of five sizes plus one.
  sample.metadata.vzud_box.current_stream_info.block_size_id = VIMO_ZU_USER_BS_400_402;
  Config alternating;
  mp4::testing::configure(alternating, kFastStart, dir / "alt.mp4", sample.metadata);
  // The content length is covered by a single round of the five alternating sizes; with the extra
  // block that makes 6 samples.
  alternating.set_optional_pair(2002);
  // Used directly and never given a block, so its destructor finds no content. The provisional
  // file is read while the writer is still open, which works because initialize flushes it.
  FastStart fast;
  ASSERT_EQ(fast.initialize(alternating), VIMO_RC_OK);
  const std::vector<uint8_t> alt = read_file(dir / "alt.mp4");
  const std::string alt_text(alt.begin(), alt.end());
  EXPECT_EQ(alt[alt_text.find("stsz") - 4 + 19], 6);
}

TEST_F(SingleWriter, FastStartWithTooSmallAnEstimateStillGivesAValidFile) {
  // An expected payload of 1000 bytes reserves room for one chunk only.
  config.set_max_chunk_size(1000000).set_expected_payload_size(1000);
  std::unique_ptr<Interface> writer = start(kFastStart, "grown.mp4");
  ::testing::internal::CaptureStderr();
  // Two blocks of 600000 bytes would exceed the limit of 1000000, so each gets its own chunk: 3
  // against the estimated 1.
  write_blocks(*writer, {600000, 600000, 600000});
  ASSERT_EQ(writer->finalize(), VIMO_RC_OK);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("estimated_nr_chunks: 1 is smaller than actual_nr_chunks: 3"),
            std::string::npos);
  const std::string text = mp4::testing::read_text(dir / "grown.mp4");
  // The provisional movie box began at 28, right after "ftyp". The "free" box takes its place,
  // which puts the type at 32.
  EXPECT_EQ(text.substr(32, 4), "free");
  // The bytes of the old movie box remain inside "free", so the last "moov" in the file has to be
  // searched for, not the first.
  EXPECT_GT(text.rfind("moov"), text.find("mdat"));
  expect_blocks_in(dir / "grown.mp4");
}

TEST_F(SingleWriter, FailingStreamReturnsAnErrorAndNoCallback) {
  // Writing to this Linux device fails as if the disk were full, while opening it works. The
  // symbolic link gives it a file name the writer accepts.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (uint32_t mode : {kDefault, kNoFastStart, kFastStart}) {
    const std::string name = "full" + std::to_string(mode) + ".mp4";
    std::filesystem::create_symlink("/dev/full", dir / name);
    std::unique_ptr<Interface> writer = make_writer(mode);
    Config c;
    mp4::testing::configure(c, mode, dir / name, sample.metadata);
    c.set_optional_pair(48000);
    const vimo_ReturnCode_t init = writer->initialize(c);
    int calls = 0;
    (void)writer->set_file_written_callback(&calls, [](void* user, FileWrittenInfo) { ++*static_cast<int*>(user); });
    // The error may show up at initialize, at a write or only at finalize, depending on the mode,
    // so the first failing result is carried through the steps.
    vimo_ReturnCode_t result = init;
    if (init == VIMO_RC_OK) {
      const std::vector<uint8_t> block = block_bytes(0, 70000);
      for (int i = 0; i < 3 && result == VIMO_RC_OK; ++i) result = writer->write(1024, span_of(block));
      if (result == VIMO_RC_OK) result = writer->finalize();
    }
    EXPECT_EQ(result, VIMO_RC_ERROR) << mode;
    // The callback is called only after finalize_ has succeeded, so a failed file must not be
    // reported.
    EXPECT_EQ(calls, 0) << mode;
  }
}

TEST_F(SingleWriter, RefusedConfigurations) {
  {
    std::unique_ptr<Interface> writer = start(kDefault, "twice.mp4");
    EXPECT_EQ(writer->initialize(config), VIMO_RC_ERROR);
    EXPECT_EQ(writer->finalize(), VIMO_ZU_V1_MP4_RC_NO_CONTENT);
  }
  // Static, so that the lambda in the table can use it without a capture and still convert to a
  // function pointer.
  static std::vector<vimo_zu_synchro_Program_t> many(256);
  // `mode` goes into the configuration and `writer_mode` selects the class; they differ only in
  // the case that tests a mismatch. `spoil` then breaks one thing in a configuration that is
  // otherwise complete.
  struct Case {
    const char* what;
    uint32_t mode;
    uint32_t writer_mode;
    void (*spoil)(Config&, synchro::Metadata&);
    vimo_ReturnCode_t expected;
  };
  const Case cases[] = {
      {"no synchro", kDefault, kDefault, [](Config& c, synchro::Metadata&) { c.synchro.reset(); },
       VIMO_ZU_V1_MP4_RC_SYNCHRO_METADATA_MISSING},
      {"small chunks", kDefault, kDefault, [](Config& c, synchro::Metadata&) { c.set_max_chunk_size(999999); },
       VIMO_RC_ERROR},
      {"mode and class", kNoFastStart, kDefault, [](Config&, synchro::Metadata&) {}, VIMO_RC_ERROR},
      {"fast start without length", kFastStart, kFastStart,
       [](Config& c, synchro::Metadata&) { c.content_length.reset(); }, VIMO_ZU_V1_MP4_RC_CONTENT_LENGTH_MISSING},
      {"fast start with custom size", kFastStart, kFastStart,
       [](Config& c, synchro::Metadata&) {
         c.synchro->vzud_box.current_stream_info.block_size_id = VIMO_ZU_USER_BS_Custom;
       },
       VIMO_RC_ERROR},
      {"separator in custom version", kDefault, kDefault,
       [](Config& c, synchro::Metadata&) { c.set_string_list({"a;b"}); }, VIMO_RC_ERROR},
      {"no creation time", kDefault, kDefault, [](Config& c, synchro::Metadata&) { c.creation_time.reset(); },
       VIMO_RC_ERROR},
      {"256 programmes", kNoFastStart, kNoFastStart,
       [](Config& c, synchro::Metadata&) {
         // The programmes are real elements, so the count is the only thing out of the ordinary.
         c.synchro->vzud_box.block.programs = {256, many.data()};
       },
       VIMO_RC_ERROR},
      {"sample rate 0", kDefault, kDefault,
       [](Config& c, synchro::Metadata&) { c.synchro->vzud_box.current_stream_info.sample_rate = 0; },
       VIMO_RC_INVALID_SAMPLE_RATE},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    Config fresh;
    mp4::testing::configure(fresh, c.mode, dir / "refused.mp4", sample.metadata);
    // Set for all cases, so that only the case about the missing length, which resets it again,
    // fails for that reason.
    fresh.set_optional_pair(48000);
    c.spoil(fresh, sample.metadata);
    EXPECT_EQ(make_writer(c.writer_mode)->initialize(fresh), c.expected) << c.what;
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // The streaming writers open their file during initialize, so this also shows that their
  // refusals come before the open.
  EXPECT_FALSE(std::filesystem::exists(dir / "refused.mp4"));  // nothing was started
  EXPECT_NE(errors.find("Error: max_chunk_size must be at least 1MB\n"), std::string::npos);

  // A regular file stands where the path needs a directory, so the directory cannot be created.
  std::ofstream(dir / "blocker") << "x";
  Config blocked;
  mp4::testing::configure(blocked, kDefault, dir / "blocker/x.mp4", sample.metadata);
  EXPECT_EQ(make_writer(kDefault)->initialize(blocked), VIMO_ZU_V1_MP4_RC_CANNOT_CREATE_DIRECTORY);
  Config nested;
  mp4::testing::configure(nested, kDefault, dir / "a/b/c/x.mp4", sample.metadata);
  EXPECT_EQ(make_writer(kDefault)->initialize(nested), VIMO_RC_OK);
  // The missing parents are created by initialize itself, before any block is written.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
}

TEST_F(SingleWriter, DestructionCompletesTheFile) {
  {
    std::unique_ptr<Interface> writer = start(kDefault, "dropped.mp4");
    write_blocks(*writer, {500, 600});
  }
  expect_blocks_in(dir / "dropped.mp4", false);
  { std::unique_ptr<Interface> writer = start(kDefault, "empty.mp4"); }
  // Default opens its file only in finalize_, which is not reached without content, so not even an
  // empty file is left.
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.mp4"));
}

TEST(WriterFactory, ModesAndStaticParameters) {
  for (uint32_t mode = 0; mode < 4; ++mode) EXPECT_NE(make_writer(mode), nullptr);
  EXPECT_EQ(make_writer(4), nullptr);

  mp4::testing::SampleMetadata sample;
  sample.metadata.vzud_box.maximum_stream_info.sample_rate = 96000;
  const char* versions[2] = {"a", "b"};
  vimo_zu_mp4_v1_writer_parameter_Static_t p{};
  p.output_mode = 1;
  p.output_path = "x";
  p.synchro = sample.metadata;
  // These pairs hold a presence flag and a value. The chunk size is given in units of 1000000
  // bytes, as the expected value below shows.
  p.max_chunk_size = {1, 1};
  // Present with the value 0, which must arrive as 0 and not as an unset option. The
  // zero-initialized content length, by contrast, stays unset.
  p.expected_payload_size = {1, 0};
  p.custom_versions = {2, versions};
  Config config;
  ASSERT_EQ(config_from_static(p, 42, config), VIMO_RC_OK);
  EXPECT_EQ(config.max_chunk_size, 1000000u);
  EXPECT_EQ(config.expected_payload_size, 0u);
  EXPECT_EQ(config.rate_ratio, 2u);
  EXPECT_EQ(config.creation_time, 42);
  EXPECT_EQ(config.custom_versions, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(config.content_length.has_value());
  EXPECT_STREQ(config.encoder_version->library, "vimo_zu_encoder");
  // Different pointers show that the configuration has its own copy of the programmes and does not
  // refer to the caller's array.
  EXPECT_NE(config.synchro->vzud_box.block.programs.data, sample.metadata.vzud_box.block.programs.data);

  // One value just above and one just below the valid modes 0 to 3.
  for (int32_t mode : {4, -1}) {
    p.output_mode = mode;
    Config c;
    EXPECT_EQ(config_from_static(p, 0, c), VIMO_ZU_V1_MP4_RC_INVALID_OUTPUT_MODE);
  }
  p.output_mode = 0;
  p.output_path = nullptr;
  Config c;
  EXPECT_EQ(config_from_static(p, 0, c), VIMO_ZU_V1_MP4_RC_CANNOT_OPEN_OUTPUT_FILE);
}

}  // namespace comp_zu_mp4_writer_single_test
}  // namespace vimo::zu::mp4::writer
