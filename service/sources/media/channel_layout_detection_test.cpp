#include "service/sources/media/channel_layout_detection.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace service_sources_media_channel_layout_detection_test {

TEST(channel_layout_detection, DefaultLayoutByChannelCount) {
  const std::vector<std::pair<int, LayoutId>> rows = {
      {1, layoutMono},         {2, layoutStereo},       {3, layoutLcr},          {4, layoutQuad},
      {5, layoutSurround5_0},  {6, layoutSurround5_1},  {7, layoutSurround7_0},  {8, layoutVimo8_0},
      {9, layoutVimo9_0},      {10, layoutVimo9_1},     {11, layoutVimo10_1},    {12, layoutVimo11_1Ext},
      {13, layoutVimo13_0Ext}, {14, layoutVimo13_1Ext}, {16, layout9_1_6},       {21, layoutVimoMax20_1},
      {23, layoutVimoMax22_1}, {24, layout22_2},        {27, layoutVimoMax26_1}, {0, layoutNone},
      {15, layoutNone},        {17, layoutNone},        {18, layoutNone},        {19, layoutNone},
      {20, layoutNone},        {22, layoutNone},        {25, layoutNone},        {26, layoutNone},
      {28, layoutNone},        {64, layoutNone},
  };
  for (const auto& [channels, layout] : rows)
    EXPECT_EQ(defaultLayoutForChannelCount(channels), layout) << channels << " channels";
}

TEST(channel_layout_detection, LayoutFromTheSpeakerMask) {
  struct row {
    const char* what;
    std::vector<int> codes;
    LayoutId layout;
    bool itu;
  };
  const std::vector<row> rows = {
      {"5.1", {1, 2, 3, 4, 5, 6}, layoutSurround5_1, true},
      {"5.1 with a discrete channel", {1, 2, 3, 4, 5, 128}, layoutSurround5_1, false},
      {"8 with top sides", {1, 2, 3, 4, 5, 6, 28, 29}, layout5_1_2, true},
      {"8 with one top side", {1, 2, 3, 4, 5, 6, 7, 28}, layout5_1_2, true},
      {"8 without tops", {1, 2, 3, 4, 5, 6, 10, 11}, layoutSurround7_1, true},
      {"8 with top sides, unusable mask", {1, 2, 3, 4, 5, 128, 28, 29}, layoutSurround7_1, false},
      {"10 without LFE or backs", {1, 2, 3, 5, 6, 12, 13, 15, 16, 18}, layoutVimo10_0, true},
      {"10 with LFE and top sides", {1, 2, 3, 4, 5, 6, 10, 11, 28, 29}, layout7_1_2, true},
      {"10 with LFE, no tops", {1, 2, 3, 4, 5, 6, 13, 15, 16, 18}, layoutVimo9_1, true},
      {"10 whose sides make 5/6 backs", {1, 2, 3, 5, 6, 10, 11, 12, 13, 15}, layoutVimo9_1, true},
      {"11 with rear pair", {1, 2, 3, 10, 11, 13, 15, 16, 18, 20, 21}, layoutVimo11_0Ext, true},
      {"11 with LFE, no backs", {1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 18}, layoutVimo10_1, true},
      {"11 with neither", {1, 2, 3, 5, 6, 12, 13, 14, 15, 16, 18}, layoutVimo11_0, true},
      {"11 unusable", {1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 200}, layoutVimo11_0Ext, false},
      {"12 with backs", {1, 2, 3, 4, 5, 6, 10, 11, 13, 15, 16, 18}, layoutVimo11_1Ext, true},
      {"12 without backs", {1, 2, 3, 4, 5, 6, 12, 13, 14, 15, 16, 18}, layoutVimo11_1, true},
      {"15 channels", std::vector<int>(15, 0), layoutMono, true},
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
  EXPECT_EQ(entry.layout, layoutSurround5_1);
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
  EXPECT_EQ(entry.layout, layoutUnset);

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
