// The intake's scan for earlier-codec data in PCM, with the engine's own
// encoder making the carrier and its own format detector finding it.

#include "service/core/temp_folder.h"
#include "service/sources/enc_source.h"
#include "service/sources/engines/vimo_codec_wrapper.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace app_earlier_codec_scan_test {

// A 7.1 carrier that the earlier codec's encoder made of a 7.1.4 bed, written
// as the VimoCodec sessions write it: 24-bit, in the order its channel mask
// names (L R C LFE, back pair, side pair), every bit as the encoder set it.
void writeCarrierOf714(const std::string& path, int frames) {
  vimoCodecWrapper encoder;
  encoder.setSampleRate(48000.0F);
  encoder.setBitrate(1024);  // the block size, as the sessions give it
  encoder.setInputLayout(layoutVimo11_1Ext);
  ASSERT_EQ(encoder.open(), 0);
  ASSERT_EQ(encoder.carrierChannels, 8);
  constexpr int kBlock = 1024;
  std::vector<std::vector<float>> input(12, std::vector<float>(kBlock));
  std::vector<std::vector<float>> carrier(8, std::vector<float>(kBlock));
  std::array<const float*, vimoCodecWrapper::kChannels> inputs{};
  std::array<float*, vimoCodecWrapper::kChannels> outputs{};
  for (std::size_t c = 0; c < input.size(); ++c) inputs[c] = input[c].data();
  for (std::size_t p = 0; p < carrier.size(); ++p) outputs[p] = carrier[p].data();
  // File channel of each engine channel of the carrier (L R C LFE Ls Rs . Lb Rb).
  const std::map<int32_t, int> fileChannel = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 4}, {8, 5}, {4, 6}, {5, 7}};
  std::vector<std::vector<int>> file(8, std::vector<int>(static_cast<std::size_t>(frames)));
  for (int start = 0; start < frames; start += kBlock) {
    for (std::size_t c = 0; c < input.size(); ++c)
      for (int i = 0; i < kBlock; ++i)
        input[c][static_cast<std::size_t>(i)] =
            0.2f * std::sin(2.0f * 3.14159265f * (200.0f + 110.0f * static_cast<float>(c)) *
                            static_cast<float>(start + i) / 48000.0f);
    ASSERT_EQ(encoder.encodeBlock(inputs, outputs, kBlock, nullptr), 0);
    for (const auto& [position, engine] : encoder.carrierMap) {
      ASSERT_TRUE(fileChannel.count(engine)) << engine;
      auto& to = file[static_cast<std::size_t>(fileChannel.at(engine))];
      for (int i = 0; i < kBlock && start + i < frames; ++i)
        to[static_cast<std::size_t>(start + i)] =
            static_cast<int>(
                std::lround(carrier[static_cast<std::size_t>(position)][static_cast<std::size_t>(i)] * 8388608.0f)) *
            256;
    }
  }
  juce::AudioChannelSet set;
  for (const auto type :
       {juce::AudioChannelSet::left, juce::AudioChannelSet::right, juce::AudioChannelSet::centre,
        juce::AudioChannelSet::LFE, juce::AudioChannelSet::leftSurround, juce::AudioChannelSet::rightSurround,
        juce::AudioChannelSet::leftSurroundSide, juce::AudioChannelSet::rightSurroundSide})
    set.addChannel(type);
  juce::File target(path);
  target.deleteFile();
  std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(target));
  std::unique_ptr<juce::AudioFormatWriter> writer(
      juce::WavAudioFormat().createWriterFor(stream.get(), 48000.0, set, 24, {}, 0));
  ASSERT_TRUE(writer);
  stream.release();
  std::vector<const int*> rows;
  for (const auto& channel : file) rows.push_back(channel.data());
  rows.push_back(nullptr);
  ASSERT_TRUE(writer->write(rows.data(), frames));
}

// The intake's scan finds the bed that a 7.1 carrier hides, and leaves the
// order in which it read the carrier as it was: rebuilding the maps later
// (a layout stated again) still reads every carrier channel from its own file
// channel.
TEST(EarlierCodecScan, ACarrierIsFoundAndKeepsItsChannelOrder) {
  temp_folder dir{"scan"};
  const std::string path = dir.path() + "/carrier.wav";
  writeCarrierOf714(path, 48 * 1024);
  if (testing::Test::HasFatalFailure()) return;
  const auto source = std::make_shared<enc_source>(1, 5);
  const auto media = source->getMediaElement(source->addMediaElement(-1, nullptr));
  media->fileType = fileTypeMultiWav;
  media->setLayout(layoutSurround7_1);  // declared, as the header probe gives it
  const channel_order order = media->channelOrderType;
  auto file = std::make_shared<enc_file>(path);
  file->type = fileTypeMultiWav;
  file->status = enc_file::statusWritten;
  source->addFile(file, media->id);
  testing::internal::CaptureStdout();
  media->fileDownloadedCallback(file, false);
  testing::internal::GetCapturedStdout();
  // Until the intake's passes end (two minutes at most, however loaded the machine).
  for (int i = 0; i < 120000 && media->worker.isBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(media->worker.isBusy());
  ASSERT_EQ(media->state, enc_source_media_element::stateAccepted);
  EXPECT_EQ(media->layout, layoutSurround7_1);
  EXPECT_EQ(media->codecScan.detected, 1);
  EXPECT_EQ(media->codecScan.encodedLayout, layoutVimo11_1Ext);
  EXPECT_EQ(media->codecScan.encodedNrChannels, 12);
  EXPECT_EQ(source->detectedLayout, layoutVimo11_1Ext);
  EXPECT_EQ(media->channelOrderType, order);

  const auto read = [&media] {
    std::vector<std::vector<std::int32_t>> blocks(8, std::vector<std::int32_t>(64));
    std::vector<std::int32_t*> buffers;
    for (auto& block : blocks) buffers.push_back(block.data());
    file_reader_cache readers;
    EXPECT_EQ(media->readFileSamples(64, 4096, buffers.data(), readers, 8, false), 0);
    return blocks;
  };
  const auto found = read();
  media->setLayout(media->layout);
  EXPECT_TRUE(read() == found) << "a rebuild of the maps moved the carrier's channels";
}

}  // namespace app_earlier_codec_scan_test
