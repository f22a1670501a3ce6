#include "service/sources/media/channel_layout_detection.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace service_sources_media_channel_layout_detection_test {

TEST(channel_layout_detection, DefaultLayoutByChannelCount) {
  const std::vector<std::pair<int, std::int32_t>> rows = {
      {1, 0},   {2, 1},   {3, 2},   {4, 4},   {5, 6},   {6, 7},   {7, 10},  {8, 13},  {9, 35},  {10, 14},
      {11, 15}, {12, 17}, {13, 39}, {14, 18}, {16, 22}, {21, 31}, {23, 32}, {24, 34}, {27, 33}, {0, 47},
      {15, 47}, {17, 47}, {18, 47}, {19, 47}, {20, 47}, {22, 47}, {25, 47}, {26, 47}, {28, 47}, {64, 47},
  };
  for (const auto& [channels, layout] : rows)
    EXPECT_EQ(defaultLayoutForChannelCount(channels), layout) << channels << " channels";
}

TEST(channel_layout_detection, LayoutFromTheSpeakerMask) {
  struct row {
    const char* what;
    std::vector<int> codes;
    std::int32_t layout;
    bool itu;
  };
  const std::vector<row> rows = {
      {"5.1", {1, 2, 3, 4, 5, 6}, 7, true},
      {"5.1 with a discrete channel", {1, 2, 3, 4, 5, 128}, 7, false},
      {"8 with top sides", {1, 2, 3, 4, 5, 6, 28, 29}, 20, true},
      {"8 with one top side", {1, 2, 3, 4, 5, 6, 7, 28}, 20, true},
      {"8 without tops", {1, 2, 3, 4, 5, 6, 10, 11}, 11, true},
      {"8 with top sides, unusable mask", {1, 2, 3, 4, 5, 128, 28, 29}, 11, false},
      {"10 without LFE or backs", {1, 2, 3, 5, 6, 12, 13, 15, 16, 18}, 36, true},
      {"10 with LFE and top sides", {1, 2, 3, 4, 5, 6, 10, 11, 28, 29}, 19, true},
      {"10 with LFE, no tops", {1, 2, 3, 4, 5, 6, 13, 15, 16, 18}, 14, true},
      {"10 whose sides make 5/6 backs", {1, 2, 3, 5, 6, 10, 11, 12, 13, 15}, 14, true},
      {"11 with rear pair", {1, 2, 3, 10, 11, 13, 15, 16, 18, 20, 21}, 38, true},
      {"11 with LFE, no backs", {1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 18}, 15, true},
      {"11 with neither", {1, 2, 3, 5, 6, 12, 13, 14, 15, 16, 18}, 37, true},
      {"11 unusable", {1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 200}, 38, false},
      {"12 with backs", {1, 2, 3, 4, 5, 6, 10, 11, 13, 15, 16, 18}, 17, true},
      {"12 without backs", {1, 2, 3, 4, 5, 6, 12, 13, 14, 15, 16, 18}, 16, true},
      {"15 channels", std::vector<int>(15, 0), 0, true},
  };
  for (const auto& r : rows) {
    bool itu = !r.itu;
    EXPECT_EQ(layoutFromChannelTypes(static_cast<int>(r.codes.size()), r.codes, itu), r.layout) << r.what;
    EXPECT_EQ(itu, r.itu) << r.what;
  }
}

// A short WAV file of silence with the given channel set.
void writeWav(const std::string& path, const juce::AudioChannelSet& channels, int length = 480) {
  juce::File file(path);
  file.deleteFile();
  juce::WavAudioFormat format;
  std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(file));
  std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), 44100.0, channels, 24, {}, 0));
  ASSERT_NE(writer, nullptr);
  stream.release();
  juce::AudioBuffer<float> silence(channels.size(), length);
  silence.clear();
  writer->writeFromAudioSampleBuffer(silence, 0, length);
}

TEST(channel_layout_detection, ProbesAWavHeaderIntoTheFileEntry) {
  temp_folder temp;
  const std::string surround = temp.path() + "/mix.wav";
  writeWav(surround, juce::AudioChannelSet::create5point1(), 480);

  int channels = 0;
  std::int64_t length = 0;
  enc_file entry(surround);
  testing::internal::CaptureStdout();
  EXPECT_EQ(detectChannelLayout(surround, channels, length, &entry), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(channels, 6);
  EXPECT_EQ(length, 480);
  EXPECT_EQ(entry.nrChannels, 6);
  EXPECT_EQ(entry.length, 480);
  EXPECT_EQ(entry.sampleRate, 44100.0f);
  EXPECT_EQ(entry.bitsPerSample, 24);
  EXPECT_FALSE(entry.floatingPoint);
  EXPECT_EQ(entry.layout, 7);
  EXPECT_EQ(entry.channelOrderType, 1);
  EXPECT_NE(printed.find("   layout : 7  itu 1 \n"), std::string::npos) << printed;
  EXPECT_EQ(printed.rfind("\nvse_server : in file  channels : ", 0), 0u) << printed;
}

TEST(channel_layout_detection, MonoFilesGetNoLayoutAndUnreadableFilesChangeNothing) {
  temp_folder temp;
  const std::string mono = temp.path() + "/voice.wav";
  writeWav(mono, juce::AudioChannelSet::mono(), 100);
  int channels = 0;
  std::int64_t length = 0;
  enc_file entry(mono);
  testing::internal::CaptureStdout();
  detectChannelLayout(mono, channels, length, &entry);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(entry.layout, -1);

  int untouchedChannels = 3;
  std::int64_t untouchedLength = 9;
  enc_file missing(temp.path() + "/none.wav");
  EXPECT_EQ(detectChannelLayout(missing.path, untouchedChannels, untouchedLength, &missing), 0);
  EXPECT_EQ(untouchedChannels, 3);
  EXPECT_EQ(untouchedLength, 9);
  EXPECT_EQ(missing.nrChannels, 0);
  EXPECT_EQ(missing.sampleRate, 48000.0f);
}

}  // namespace service_sources_media_channel_layout_detection_test
