/*
 * Drives the exporter through real exports into a temporary folder and checks what lands on disk.
 * A shared fixture builds exporters with fixed names. Two table-driven tests cover mono file names
 * and the channel order and speaker mask of multichannel files, and others cover exact sample
 * values, the result codes of failures and the view of an outside probe. Channel order is proved
 * by giving each input position its own constant sample value and looking for it in the file read
 * back. A file is completed, by a stop or by destroying its exporter, before it is read.
 */
#include "service/session/obj_wav_exporter.h"

#include "service/core/temp_folder.h"
#include "service/session/testing/encode_test_support.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace service_session_obj_wav_exporter_test {

namespace fs = std::filesystem;

// Sorted because a directory iterator gives entries in no fixed order, while the tests compare
// whole lists. The folder must exist: the iterator throws otherwise.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The reader owns the stream. The `true` also has JUCE delete the stream when the file is not a
// readable WAV, in which case the result is null; callers check that before using it.
std::unique_ptr<juce::AudioFormatReader> readBack(const std::string& path) {
  juce::WavAudioFormat wav;
  return std::unique_ptr<juce::AudioFormatReader>(
      wav.createReaderFor(new juce::FileInputStream(juce::File(path)), true));
}

// `channels` blocks whose channel i holds the constant (i + 1) / 64.
struct tagged_block {
  // `data` gets its full size before the loop, so the inner vectors never move and the pointers
  // taken from them stay good. A copy of the block would still point into the original's samples.
  tagged_block(int channels, int count) : data(static_cast<std::size_t>(channels)) {
    for (int i = 0; i < channels; ++i) {
      data[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(count), static_cast<float>(i + 1) / 64.0f);
      pointers.push_back(data[static_cast<std::size_t>(i)].data());
    }
  }
  std::vector<std::vector<float>> data;
  std::vector<const float*> pointers;
};

// GoogleTest builds a new fixture for each test, so tests do not see each other's files. Exporters
// held in a test body are destroyed before `temp`, which closes their files while the folder
// object is still alive.
class ObjWavExporterTest : public testing::Test {
 protected:
  // The channel order, SMPTE flag and source mask keep their defaults; a test that needs others
  // sets them before the start, where the file form is chosen.
  std::unique_ptr<ObjWavExporter> exporter(bool multi) {
    auto e = std::make_unique<ObjWavExporter>("EncodedWavExporter");
    e->setExportFolder(temp.path());
    e->setSubFolder("out");
    e->setFileBaseName("Song");
    e->settings.multiChannel = multi;
    return e;
  }
  // Must match the folder and sub-folder given in `exporter`.
  std::string out() const { return temp.path() + "/out"; }
  temp_folder temp;
};

// The third case shows the fallback for ids without a label: id -1 at position 4 and id 26 at
// position 5 give Song_4 and Song_5, counted from zero. A mono layout with no order gets the bare
// base name, with no separator.
TEST_F(ObjWavExporterTest, MonoFilesAreNamedAfterTheirChannels) {
  struct Case {
    std::vector<std::int32_t> order;
    LayoutId layout;
    bool lss;
    std::string separator;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{0, 2, 1, 8, 3, 4},
       layoutSurround5_1,
       false,
       "_",
       {"Song_C.wav", "Song_L.wav", "Song_LFE.wav", "Song_Ls.wav", "Song_R.wav", "Song_Rs.wav"}},
      {{0, 2, 1, 8, 3, 4},
       layoutSurround5_1,
       true,
       "_",
       {"Song_C.wav", "Song_L.wav", "Song_LFE.wav", "Song_Lss.wav", "Song_R.wav", "Song_Rss.wav"}},
      {{0, 2, 1, 8, -1, 26},
       layoutSurround5_1,
       false,
       "_",
       {"Song_4.wav", "Song_5.wav", "Song_C.wav", "Song_L.wav", "Song_LFE.wav", "Song_R.wav"}},
      {{0, 2}, layoutStereo, false, "", {"SongL.wav", "SongR.wav"}},
      {{}, layoutMono, false, "_", {"Song.wav"}},
  };
  for (const Case& c : cases) {
    // Files of the case before would otherwise show up in the folder listing.
    fs::remove_all(out());
    auto e = exporter(false);
    e->setChannelOrder(c.order);
    e->setChannelSeparator(c.separator);
    e->settings.lssLabels = c.lss;
    testing::internal::CaptureStdout();
    ASSERT_EQ(e->startExport(48000.0f, c.layout), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nObjWav Exporter : export started");
    // The files exist as soon as the start returns, before a block is written.
    EXPECT_EQ(namesIn(out()), c.names);
    std::vector<ExportFileEntry> files;
    e->getOutputFileNames(files);
    ASSERT_EQ(files.size(), c.names.size());
    // Entries follow the input positions and keep the id even where the name fell back to the
    // position: the third case ends in 26, not 5. The guard is needed because `back()` on an empty
    // order is undefined.
    if (!c.order.empty()) EXPECT_EQ(files.back().channelId, c.order.back());
    EXPECT_EQ(e->getOutputFileName().empty(), files.size() != 1);
    testing::internal::CaptureStdout();
    e->stopExport();
    testing::internal::GetCapturedStdout();
  }
}

// WAV stores channels in ascending order of their mask bits, so mask and file order have to change
// together. For 6.1, source mask 0x70f puts the back centre (bit 0x100) before the side pair
// (0x200, 0x400), giving ids 0 2 1 8 6 3 4; under 0x13f the pair uses the lower back bits 0x10 and
// 0x20, so the back centre comes last.
TEST_F(ObjWavExporterTest, MultichannelFilesTakeTheOrderAndMaskOfTheirLayout) {
  struct Case {
    LayoutId layout;
    std::vector<std::int32_t> order;  // input positions
    bool smpte;
    // Channel ids in the order of the file's channels, against which the read-back is checked.
    std::vector<std::int32_t> fileOrder;
    std::uint32_t mask;
    std::uint32_t source = 0;  // the speaker mask of the source file
  };
  // The two 7.1 cases without a source mask differ just in the SMPTE flag: it moves ids 3 and 4
  // ahead of 5 and 7 and changes the mask from 0x63f to 0xff. In the last case the source mask
  // 0x63f names eight speakers for a six-channel layout, so the file gets 0x3f.
  const Case cases[] = {
      {layoutSurround5_1, {0, 1, 2, 3, 4, 8}, false, {0, 2, 1, 8, 3, 4}, 0x3f},
      {layoutSurround7_1, {0, 1, 2, 3, 4, 5, 7, 8}, false, {0, 2, 1, 8, 5, 7, 3, 4}, 0x63f},
      {layoutSurround7_1, {0, 1, 2, 3, 4, 5, 7, 8}, true, {0, 2, 1, 8, 3, 4, 5, 7}, 0xff},
      {layoutVimo9_1, {}, false, wavChannelOrderTable(10, layoutVimo9_1, false), 0x2d03f},
      // 14 channels still take a speaker set of the table.
      {layoutVimo13_1Ext, {}, false, wavChannelOrderTable(14, layoutVimo13_1Ext, false), 0x2fe3f},
      // Quad: left, right and the surround pair, as its order writes them.
      {layoutQuad, {0, 2, 3, 4}, false, {0, 2, 3, 4}, 0x33},
      // Left, right and centre, in the file's L R C order; the earlier
      // codec's three-channel carrier, left, right and LFE.
      {layoutLcr, {0, 1, 2}, false, {0, 2, 1}, 0x7},
      {layoutLcr, {0, 2, 8}, false, {0, 2, 8}, 0xb},
      // Surrounds that came from the sides keep the side speakers' bits;
      // a layout with backs has both pairs already.
      {layoutSurround5_1, {0, 1, 2, 3, 4, 8}, false, {0, 2, 1, 8, 3, 4}, 0x60f, 0x60f},
      {layoutSurround5_0, {0, 1, 2, 3, 4}, false, {0, 2, 1, 3, 4}, 0x607, 0x607},
      {layoutQuad, {0, 2, 3, 4}, false, {0, 2, 3, 4}, 0x603, 0x603},
      {layoutSurround5_1, {0, 1, 2, 3, 4, 8}, true, {0, 2, 1, 8, 3, 4}, 0x60f, 0x60f},
      {layoutSurround7_1, {0, 1, 2, 3, 4, 5, 7, 8}, false, {0, 2, 1, 8, 5, 7, 3, 4}, 0x63f, 0x63f},
      // A layout with a back centre, the top front pair of 5.0.2, the wide
      // pair and top sides of 9.1.6: the speakers and order of the file
      // they came from, whichever of their masks it had (they once had no
      // file order, or were written in the table's order under no mask).
      {layoutSurround6_1, {}, false, {0, 2, 1, 8, 6, 3, 4}, 0x70f, 0x70f},
      {layoutSurround6_1, {}, false, {0, 2, 1, 8, 3, 4, 6}, 0x13f, 0x13f},
      {layoutSurround6_0, {}, false, {0, 2, 1, 6, 3, 4}, 0x707, 0x707},
      {layoutSurround6_0, {}, false, {0, 2, 1, 3, 4, 6}, 0x137, 0x137},
      {layoutLcrs, {}, false, {0, 2, 1, 6}, 0x107, 0x107},
      {layout5_0_2, {}, false, {0, 2, 1, 3, 4, 27, 28}, 0x5037, 0x5037},
      {layout5_0_2, {}, false, {0, 2, 1, 3, 4, 27, 28}, 0x5607, 0x5607},
      {layout9_1_6, {}, false, {0, 2, 1, 8, 5, 7, 3, 4, 9, 11, 12, 13, 23, 24, 27, 28}, 0x1862d63f, 0x1862d63f},
      {layout9_1_4, {}, false, {0, 2, 1, 8, 5, 7, 3, 4, 9, 11, 12, 13, 23, 24}, 0x62d63f, 0x62d63f},
      {layoutVimo11_1Ext, {}, false, {0, 2, 1, 8, 5, 7, 3, 4, 9, 11, 12, 13}, 0x2d63f, 0x2d63f},
      // Without a source mask: the mask of the layout's own speakers; 22.2,
      // which no mask names, in the order a file without one is read in.
      {layout9_1_6, {}, false, {0, 2, 1, 8, 5, 7, 3, 4, 9, 11, 12, 13, 23, 24, 27, 28}, 0x1862d63f},
      {layout7_1_2, {}, false, {0, 2, 1, 8, 5, 7, 3, 4, 27, 28}, 0x1800063f},
      {layout22_2,
       {},
       false,
       {0, 2, 1, 31, 5, 7, 21, 22, 6, 3, 4, 17, 9, 10, 11, 14, 15, 16, 32, 12, 13, 19, 18, 20},
       0},
      // A source mask of other speakers than the layout's is not taken.
      {layoutSurround5_1, {0, 1, 2, 3, 4, 8}, false, {0, 2, 1, 8, 3, 4}, 0x3f, 0x63f},
  };
  for (const Case& c : cases) {
    fs::remove_all(out());
    auto e = exporter(true);
    // Input positions in the layout's table order unless the case gives them.
    std::vector<std::int32_t> order = c.order;
    // The order is filled here, not left to the exporter, because the check below needs the id at
    // each input position. With an order given by the case, the first condition ends the loop at
    // once.
    for (std::int32_t j = 0; c.order.empty() && j < getLayoutNrChannels(c.layout); ++j)
      order.push_back(findLayoutChannelAt(c.layout, j)->channelId);
    e->setChannelOrder(order);
    e->settings.smpteOrder = c.smpte;
    e->settings.sourceMask = c.source;
    testing::internal::CaptureStdout();
    ASSERT_EQ(e->startExport(48000.0f, c.layout), 0) << c.layout;
    const std::int32_t count = getLayoutNrChannels(c.layout);
    // One tag per input position, all far below full scale: even 22.2 reaches just 24/64.
    tagged_block block(count, 256);
    EXPECT_EQ(e->executeFrame(block.pointers.data(), count, 256), 0);
    e.reset();  // destroying an exporting exporter completes its file
    testing::internal::GetCapturedStdout();

    const std::string path = out() + "/Song.wav";
    EXPECT_EQ(waveSpeakerMask(path), c.mask) << c.layout;
    auto reader = readBack(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->bitsPerSample, 24u);
    ASSERT_EQ(reader->numChannels, static_cast<unsigned>(count));
    EXPECT_EQ(reader->lengthInSamples, 256);
    juce::AudioBuffer<float> back(count, 256);
    reader->read(&back, 0, 256, 0, true, true);
    // The file channel that carries input position p holds p's tag.
    ASSERT_EQ(c.fileOrder.size(), static_cast<std::size_t>(count)) << c.layout;
    // Worked through for the first case: position 1 carries id 1, which stands at file channel 2,
    // so that channel must read 2/64; position 5 carries id 8, at file channel 3, which must read
    // 6/64. Exact comparison works because k/64 is the whole number k * 131072 in 24-bit steps.
    // The blocks are constant, so one frame is enough.
    for (int position = 0; position < static_cast<int>(order.size()); ++position) {
      const auto at = std::find(c.fileOrder.begin(), c.fileOrder.end(), order[static_cast<std::size_t>(position)]);
      ASSERT_NE(at, c.fileOrder.end());
      EXPECT_EQ(back.getSample(static_cast<int>(at - c.fileOrder.begin()), 10), (position + 1) / 64.0f)
          << c.layout << " position " << position;
    }
  }
}

// Writes 1000 frames as blocks of 600 and 400, so it also proves that a second block continues
// where the first ended.
TEST_F(ObjWavExporterTest, ReadBackEqualsTheInputAfter24BitQuantisation) {
  auto e = exporter(true);
  testing::internal::CaptureStdout();
  // No channel order is set, so the start fills it from the layout's table; the check below looks
  // up ids by position in that same table.
  ASSERT_EQ(e->startExport(44100.0f, layoutVimo13_1Ext), 0);  // 14 channels
  std::mt19937 random(11);
  // Reaches past full scale on purpose, so that clipping is tested along with rounding.
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  std::vector<std::vector<float>> data(14, std::vector<float>(1000));
  std::vector<const float*> pointers;
  for (auto& channel : data) {
    for (float& v : channel) v = value(random);
    pointers.push_back(channel.data());
  }
  ASSERT_EQ(e->executeFrame(pointers.data(), 14, 600), 0);
  std::vector<const float*> rest;
  for (const auto& channel : data) rest.push_back(channel.data() + 600);
  ASSERT_EQ(e->executeFrame(rest.data(), 14, 400), 0);
  // The header is completed here, so this has to come before the read-back.
  EXPECT_EQ(e->stopExport(), 0);
  testing::internal::GetCapturedStdout();

  auto reader = readBack(out() + "/Song.wav");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->sampleRate, 44100.0);
  juce::AudioBuffer<float> back(14, 1000);
  reader->read(&back, 0, 1000, 0, true, true);
  const auto& fileOrder = wavChannelOrderTable(14, layoutVimo13_1Ext, false);
  for (int position = 0; position < 14; ++position) {
    const ChannelInfo* info = findLayoutChannelAt(layoutVimo13_1Ext, position);
    const auto fileChannel = std::find(fileOrder.begin(), fileOrder.end(), info->channelId) - fileOrder.begin();
    for (int n = 0; n < 1000; ++n) {
      const float x = data[static_cast<std::size_t>(position)][static_cast<std::size_t>(n)];
      // The rule for a stored sample: scale by 2^23, round to nearest, then clip to the 24-bit
      // range. 0.1 becomes 838860.8 and is stored as 838861; 1.1 is clipped to 8388607 and reads
      // back just under 1, while -1.1 reads back as exactly -1. Each 24-bit value fits a float
      // exactly, so the comparison needs no tolerance.
      const float expected = std::clamp(std::nearbyint(x * 8388608.0f), -8388608.0f, 8388607.0f) / 8388608.0f;
      ASSERT_EQ(back.getSample(static_cast<int>(fileChannel), n), expected) << position << " " << n;
    }
  }
}

TEST_F(ObjWavExporterTest, FailuresAndTheirResults) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(exporter(true)->startExport(48000.0f, LayoutId{25}), -1);  // no such layout
  auto unknown = exporter(true);
  // Six ids for six channels, so the count is right; id 30 in place of 4 is what makes the start
  // fail.
  unknown->setChannelOrder({0, 2, 1, 8, 3, 30});
  EXPECT_EQ(unknown->startExport(48000.0f, layoutSurround5_1), -3);
  // The top rear pair of VimoMax has no WAV speaker: refused with the reason,
  // before any file is made.
  auto wide = exporter(true);
  const std::int32_t wideResult = wide->startExport(48000.0f, layoutVimoMax20_1);
  // This capture covers all three starts above, so the message searched for below is not tied to
  // one of them. It has to end before the next capture begins.
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(wideResult, -3);
  EXPECT_EQ(wide->refusal,
            "layout 31 (VimoMax 20.1) cannot be written as one WAV file: no WAV speaker is HLb, HRb; mono WAVs "
            "(\"OutputMonoWavs\") can hold it");
  EXPECT_FALSE(fs::exists(out() + "/Song.wav"));
  EXPECT_NE(printed.find("Mixlayout 7 NOT supported"), std::string::npos);

  auto e = exporter(true);
  testing::internal::CaptureStdout();
  ASSERT_EQ(e->startExport(48000.0f, layoutSurround5_1), 0);
  EXPECT_EQ(e->startExport(48000.0f, layoutSurround5_1), 0);  // keeps the open file
  EXPECT_EQ(e->executeFrame(nullptr, 6, 10), -2);
  tagged_block block(6, 10);
  // Four channels for a six-channel file: the block is refused as a whole, and the file stays
  // open, as the name query below shows.
  EXPECT_EQ(e->executeFrame(block.pointers.data(), 4, 10), -1);  // two file positions left empty
  const std::string messages = testing::internal::GetCapturedStdout();
  EXPECT_NE(messages.find("executeFrame: zero pBedAudioChannels"), std::string::npos);
  EXPECT_EQ(e->getOutputFileName(), out() + "/Song.wav");
  EXPECT_EQ(e->getOutputPath(), out());

  // A file that cannot take its data is reported, not passed over.
  if (fs::exists("/dev/full")) {
    // On Linux /dev/full can be opened, but data sent to it fails as on a full disk. The block
    // comes to 12 * 4096 * 3 = 147456 bytes, more than a usual stream buffer holds back, so the
    // failure shows in the write itself; the close must report it too.
    wav_file_writer full;
    ASSERT_TRUE(full.open("/dev/full", 48000, 12, 0));
    tagged_block big(12, 4096);
    EXPECT_FALSE(full.write(big.pointers.data(), 4096));
    EXPECT_FALSE(full.close());
  }
  // The export folder is the path of a regular file, so no sub-folder can be made in it. The
  // temporary stream closes at the end of its statement, which puts the file in place before the
  // start.
  auto blocked = exporter(false);
  blocked->setExportFolder(temp.path() + "/file");
  std::ofstream(temp.path() + "/file") << "x";
  EXPECT_EQ(blocked->startExport(48000.0f, layoutStereo), -3);
}

// Checks the header with a program outside the JUCE reader used elsewhere, so that a misreading
// shared by writer and reader would not go unnoticed.
TEST_F(ObjWavExporterTest, AnIndependentProbeSeesTwentyFourBitsAndTheLayout) {
  // The shell's result is non-zero when the tool is not found; the test is then skipped, not
  // failed.
  if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
  auto e = exporter(true);
  testing::internal::CaptureStdout();
  ASSERT_EQ(e->startExport(48000.0f, layoutSurround5_1), 0);
  tagged_block block(6, 480);
  ASSERT_EQ(e->executeFrame(block.pointers.data(), 6, 480), 0);
  e->stopExport();
  testing::internal::GetCapturedStdout();
  // Prints plain key=value lines, which the searches below rely on. The quotes keep a path with
  // spaces in one argument.
  const std::string command =
      "ffprobe -v error -show_entries stream=bits_per_sample,channel_layout,channels -of "
      "default=noprint_wrappers=1 '" +
      out() + "/Song.wav'";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  // A line longer than the buffer arrives in pieces and is joined again in `text`.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  EXPECT_NE(text.find("bits_per_sample=24"), std::string::npos) << text;
  EXPECT_NE(text.find("channels=6"), std::string::npos) << text;
  EXPECT_NE(text.find("channel_layout=5.1"), std::string::npos) << text;
}

}  // namespace service_session_obj_wav_exporter_test
