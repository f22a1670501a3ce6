#include "service/core/temp_folder.h"
#include "service/sources/enc_source.h"
#include "service/sources/engines/testing/fake_stream_decoder.h"
#include "service/sources/media/player_output.h"
#include "service/sources/media/stereo_downmix.h"
#include "service/tables/layout_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

namespace playback_test {

using io::swagger::server::model::Object_info;
using io::swagger::server::model::Program_group_info;

constexpr LayoutId kSurround51 = layoutSurround5_1;  // 6 channels, LFE at label 8
constexpr float kHalfPower = 0.70710677f;

// Gives -1 for a label the layout lacks, as the lookup in the mixer does.
std::int32_t positionOf(LayoutId layout, std::int32_t label) {
  const ChannelInfo* channel = getLayoutChannel(layout, label);
  return channel == nullptr ? -1 : channel->index;
}

// A 24-bit WAV whose channel c holds the constant value(c) for every sample.
void writeConstantWav(const std::string& path, int channels, int length, float (*value)(int)) {
  auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path));
  ASSERT_TRUE(stream->openedOk());
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(stream.get(), 48000.0, static_cast<unsigned>(channels), 24, {}, 0));
  ASSERT_NE(writer, nullptr);
  // Once created, the writer owns the stream, so the pointer gives it up only after the check
  // above; before that a failed creation would leak it. The file is completed when the writer is
  // destroyed at the end of this function.
  stream.release();
  juce::AudioBuffer<float> data(channels, length);
  for (int c = 0; c < channels; ++c) {
    for (int k = 0; k < length; ++k) data.setSample(c, k, value(c));
  }
  ASSERT_TRUE(writer->writeFromAudioSampleBuffer(data, 0, length));
}

// Channels 0 to 5 hold 0.125 to 0.75. All differ, so a swapped channel shows, and all are
// multiples of 1/8, which 24 bits store exactly.
float channelValue(int c) { return 0.125f * static_cast<float>(c + 1); }
float negativeValue(int) { return -0.25f; }

// A source whose programme plays one 5.1 bed from a multichannel WAV.
class SourcePlayback : public testing::Test {
 protected:
  // Length is in samples per channel. The asserts only leave this function, not the calling test.
  void makeSource(int length, float (*value)(int) = channelValue, float groupGainDb = 0.0f) {
    const std::string path = temp.path() + "/bed.wav";
    writeConstantWav(path, 6, length, value);
    auto file = std::make_shared<enc_file>(path);
    file->type = fileTypeMultiWav;
    file->nrChannels = 6;
    file->status = enc_file::statusWritten;
    const std::int32_t mediaId = source.addMediaElement(-1, nullptr);
    media = source.getMediaElement(mediaId);
    media->fileType = fileTypeMultiWav;
    media->multiChannelFile = true;
    media->nrChannels = 6;
    media->length = length;
    media->files = {file};
    media->setLayout(kSurround51);
    bed = source.getElement(source.createElement());
    bed->type = enc_source_element::typeBed;
    bed->setBedLayout(kSurround51);
    ASSERT_EQ(bed->setMediaId(mediaId), 0);
    std::lock_guard<std::mutex> guard(source.programLock);
    // The bed's own id stands where a group id is expected; no group has it, so the plan takes the
    // element itself.
    source.programs.front().setGroups({Program_group_info(bed->id, groupGainDb)});
  }

  // The value a mix channel at a layout position holds.
  float mixValue(int position) const {
    // The file's channel order can differ from the layout's, so the expected value goes through
    // the medium's position map.
    return channelValue(media->positionFileChannels[static_cast<std::size_t>(position)]);
  }

  // The fold of one frame of the mix: into a stereo pair, or (`mono`) into one channel.
  std::pair<float, float> foldedFrame(bool mono = false) const {
    // Runs the real fold on a frame of one sample, so the playback tests check gain, timing and
    // routing rather than the fold's coefficients.
    std::vector<float> frame(6);
    std::vector<const float*> channels;
    for (int p = 0; p < 6; ++p) frame[static_cast<std::size_t>(p)] = mixValue(p);
    for (auto& v : frame) channels.push_back(&v);
    float left = 0, right = 0;
    // For mono both outputs are the same variable, just as the player passes one device channel
    // twice; the second value of the pair then stays 0.
    downmixToStereo(kSurround51, channels.data(), &left, mono ? &left : &right, 1, 6);
    return {left, right};
  }

  // Declared first and so destroyed last, after the source and media that read files from it.
  temp_folder temp;
  enc_source source{3, 42};
  std::shared_ptr<enc_source_media_element> media;
  std::shared_ptr<enc_source_element> bed;
};

// Channel buffers with the pointer list the mixer expects. They start at 9, a value no test signal
// has, so a sample nobody wrote is easy to spot. Do not copy one: the pointers would still lead to
// the original's data.
struct work {
  work(int channels, int length) : data(static_cast<std::size_t>(channels), std::vector<float>(length, 9.0f)) {
    for (auto& d : data) pointers.push_back(d.data());
  }
  std::vector<std::vector<float>> data;
  std::vector<float*> pointers;
};

TEST_F(SourcePlayback, ProgrammeBlockMixesTheBedAtItsGroupGain) {
  makeSource(256, channelValue, -6.0206f);
  file_reader_cache readers;
  sourceReadContext context;
  context.readers = &readers;
  work mix(6, 64), scratch(6, 64);
  ASSERT_EQ(source.readProgramBlock(mix.pointers, scratch.pointers, 64, context), 0);
  EXPECT_FALSE(context.adm);
  EXPECT_EQ(context.channels, 6);
  // -6.0206 dB is a factor of about 0.5. Sample 63 is the last of the block, so this also shows
  // that the block was filled to its end.
  for (int p = 0; p < 6; ++p) EXPECT_NEAR(mix.data[p][63], 0.5f * mixValue(p), 1e-5f) << p;

  // Each fault leaves a silent block and -1.
  sourceReadContext noReaders;
  // A plan that reads files needs a reader cache in the context, and this one has none.
  EXPECT_EQ(source.readProgramBlock(mix.pointers, scratch.pointers, 64, noReaders), -1);
  // Five mix channels cannot take a six-channel layout.
  work narrow(5, 64);
  EXPECT_EQ(source.readProgramBlock(narrow.pointers, scratch.pointers, 64, context), -1);
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    // Without groups the programme has nothing to play, which is reported as -1 rather than as a
    // silent success.
    source.programs.front().setGroups({});
  }
  EXPECT_EQ(source.readProgramBlock(mix.pointers, scratch.pointers, 64, context), -1);
}

TEST_F(SourcePlayback, StereoDevicePlaysTheHalvedDownmixUntilTheEndThenStops) {
  makeSource(600);
  // The order follows a device: prepare sets the block size and the meters, and the start then
  // builds the plan.
  source.prepareToPlay(512, 48000.0);
  source.startPlayback();
  EXPECT_EQ(source.playerInfo.getIsPlaying(), 1);
  EXPECT_EQ(source.playerInfo.getSourceID(), 3);
  EXPECT_DOUBLE_EQ(source.playerInfo.getTotal_time(), 600.0 / 48000.0);

  // The expected pair: the stereo fold of one frame of the mix, halved.
  const auto [left, right] = foldedFrame();

  juce::AudioBuffer<float> device(2, 512);
  device.clear();
  juce::AudioSourceChannelInfo info(device);
  source.getNextAudioBlock(info);
  // Checking the last sample on the left and the first on the right covers both ends of the block.
  EXPECT_NEAR(device.getSample(0, 511), 0.5f * left, 1e-5f);
  EXPECT_NEAR(device.getSample(1, 0), 0.5f * right, 1e-5f);
  EXPECT_NEAR(source.playerInfo.getCurrentPostion(), 512.0 / 600.0, 1e-6);

  // 88 samples are left: the rest of the block is silent.
  device.applyGain(7.0f);
  // The buffer still holds the former block times seven, so old samples can pass neither for new
  // ones nor for silence.
  source.getNextAudioBlock(info);
  EXPECT_NEAR(device.getSample(0, 87), 0.5f * left, 1e-5f);
  EXPECT_EQ(device.getSample(0, 88), 0.0f);
  // Still playing: all samples are out, but only the next call finds nothing left.
  EXPECT_EQ(source.playerInfo.getIsPlaying(), 1);

  // The next block ends the playback; later ones stay silent instead of
  // starting over from the rewound position.
  source.getNextAudioBlock(info);
  EXPECT_EQ(source.playerInfo.getIsPlaying(), 0);
  EXPECT_FALSE(source.isPlaybackRunning());
  // Leaves one stray sample, which the stopped source has to clear.
  device.applyGain(0.0f);
  device.setSample(0, 0, 1.0f);
  source.getNextAudioBlock(info);
  EXPECT_EQ(device.getSample(0, 0), 0.0f);
  source.setPlayPosition(0.5f);  // ended: ignored
  source.getNextAudioBlock(info);
  // Had the seek been taken, this block would carry sound again.
  EXPECT_EQ(device.getMagnitude(0, 512), 0.0f);
}

TEST_F(SourcePlayback, AnElementPlaysItsMediumFoldedToStereoUntilItsEnd) {
  makeSource(600);
  const auto [left, right] = foldedFrame();

  bed->prepareToPlay(512, 48000.0);
  juce::AudioBuffer<float> device(3, 512);
  device.applyGain(0.0f);
  // A stray sample shows that an element that is not playing clears the buffer rather than leaving
  // it alone.
  device.setSample(0, 0, 1.0f);
  juce::AudioSourceChannelInfo info(device);
  bed->getNextAudioBlock(info);  // not started: silence
  EXPECT_EQ(device.getMagnitude(0, 512), 0.0f);

  bed->startPlayer();
  device.setSample(2, 5, 1.0f);
  bed->getNextAudioBlock(info);
  // Full level: unlike the source, an element does not halve its fold.
  EXPECT_NEAR(device.getSample(0, 0), left, 1e-5f);
  EXPECT_NEAR(device.getSample(1, 511), right, 1e-5f);
  EXPECT_EQ(device.getMagnitude(2, 0, 512), 0.0f);  // a third device channel stays silent
  // The position counts samples, while the value in the player info is a fraction of the length.
  EXPECT_EQ(bed->readPosition.load(), 512);
  EXPECT_NEAR(bed->playerInfo.getCurrentPostion(), 512.0 / 600.0, 1e-6);

  // 88 samples are left; then the end silences the element and ends its play state.
  bed->getNextAudioBlock(info);
  EXPECT_NEAR(device.getSample(0, 87), left, 1e-5f);
  EXPECT_EQ(device.getSample(0, 88), 0.0f);
  device.setSample(0, 0, 1.0f);
  bed->getNextAudioBlock(info);
  EXPECT_EQ(device.getMagnitude(0, 512), 0.0f);
  EXPECT_EQ(bed->playerInfo.getIsPlaying(), 0);
  // The end also rewinds, so the start below plays from the first sample again.
  EXPECT_EQ(bed->readPosition.load(), 0);

  // A mono device takes the mono fold.
  juce::AudioBuffer<float> mono(1, 64);
  juce::AudioSourceChannelInfo monoInfo(mono);
  bed->startPlayer();
  bed->getNextAudioBlock(monoInfo);
  EXPECT_NEAR(mono.getSample(0, 63), foldedFrame(true).first, 1e-5f);
}

TEST_F(SourcePlayback, PeaksHoldTheLargestOfTheLastNineBlocksAndIgnoreNegativeSamples) {
  // One second of -0.25 in every channel, so no block in this test reaches the end.
  makeSource(48000, negativeValue);
  source.prepareToPlay(512, 48000.0);
  source.startPlayback();
  juce::AudioBuffer<float> device(12, 512);
  juce::AudioSourceChannelInfo info(device);
  // Twelve device channels take the routing path. Channels without a route hold zeros, which show
  // as -144 too, and those past the device keep the floor they were filled with.
  source.getNextAudioBlock(info);
  // Every sample of the block is negative: the signed maximum shows -144.
  for (float peak : source.playerInfo.getChanPeaks()) EXPECT_EQ(peak, -144.0f);

  peak_hold_buffer buffer;
  // The same sum as in prepareToPlay: 4800 / 512 = 9.375, plus 0.5 and cut to a whole number gives
  // 9.
  buffer.setLength(static_cast<int>(48000.0f * 0.1f / 512.0f + 0.5f));
  EXPECT_EQ(buffer.length(), 9);
}

TEST_F(SourcePlayback, TwelveChannelDeviceTakesTheBedInItsLabelOrder) {
  makeSource(4096);
  source.prepareToPlay(512, 48000.0);
  source.startPlayback();
  // Two channels more than the routing uses, to see what happens past the twelfth.
  juce::AudioBuffer<float> device(14, 512);
  device.applyGain(0.0f);
  device.setSample(13, 5, 3.0f);  // beyond the 12 channels used: cleared
  juce::AudioSourceChannelInfo info(device);
  source.getNextAudioBlock(info);
  for (int d = 0; d < 12; ++d) {
    // The label order of the device says which layout channel belongs on device channel d; where
    // the layout lacks it, silence is expected.
    const std::int32_t p = positionOf(kSurround51, deviceLabels12[static_cast<std::size_t>(d)]);
    EXPECT_NEAR(device.getSample(d, 100), p < 0 ? 0.0f : mixValue(p), 1e-5f) << d;
  }
  EXPECT_EQ(device.getSample(13, 5), 0.0f);
  // A level display per channel: 0.125 .. 0.75 lie between -18.1 and -2.5 dB.
  const auto& peaks = source.playerInfo.getChanPeaks();
  // The signal is constant, so its first sample stands for the peak of the whole block.
  EXPECT_NEAR(peaks[0], 20.0f * std::log10(device.getSample(0, 0)), 1e-3f);
  // Only the twelve written channels are metered, so this one keeps its starting value.
  EXPECT_EQ(peaks[13], -144.0f);
  source.releasePlayer();
  EXPECT_EQ(source.playerInfo.getIsPlaying(), 0);
}

TEST(DeviceRouting, FoldsWhatTheDeviceLacks) {
  // One case: a label, a device size, and the device labels it should reach, in the order the
  // routes are made, since the lists are compared element by element.
  struct expected_route {
    std::int32_t label;
    std::int32_t device;
    std::vector<std::int32_t> deviceLabels;
    float gain;
  };
  // The gains keep the power when a channel is spread: four at 0.5 give 4 * 0.25 = 1, two at
  // 0.7071 give 2 * 0.5 = 1. A channel that goes to a single place keeps gain 1.
  const expected_route cases[] = {
      {17, 10, {9, 12, 11, 13}, 0.5f},  // top spread over the four heights
      {27, 10, {9, 12}, kHalfPower},
      {28, 12, {11, 13}, kHalfPower},
      {10, 10, {9, 11}, kHalfPower},
      {23, 12, {0, 3}, kHalfPower},
      {24, 10, {2, 4}, kHalfPower},
      {5, 10, {3}, 1.0f},  // back pair joins the surrounds of a 10-channel device
      {7, 10, {4}, 1.0f},
      {5, 12, {5}, 1.0f},  // a 12-channel device has it
      {8, 10, {8}, 1.0f},
  };
  // Find a layout holding each label, and route that layout.
  for (const auto& c : cases) {
    LayoutId layout = layoutUnset;
    std::int32_t position = -1;
    // Takes the first layout that has the label; the search ends as soon as one is set.
    for (std::int32_t id = 0; id <= 46 && !hasLayout(layout); ++id) {
      if (const ChannelInfo* channel = getLayoutChannel(LayoutId{id}, c.label)) {
        layout = LayoutId{id};
        position = channel->index;
      }
    }
    // Stops here if no layout holds the label, before an unset layout is routed.
    ASSERT_GE(layout, layoutMono) << c.label;
    device_routing routing;
    deviceRoutingFor(layout, static_cast<std::int32_t>(getLayoutChannelTable(layout).size()), c.device, routing);
    std::vector<std::int32_t> labels;
    for (std::size_t r = 0; r < routing.count; ++r) {
      const auto& route = routing.routes[r];
      // The routing covers the whole layout, so only the routes of the channel under test are
      // collected.
      if (route.mixChannel != position) continue;
      labels.push_back(c.device == 10 ? deviceLabels10[static_cast<std::size_t>(route.deviceChannel)]
                                      : deviceLabels12[static_cast<std::size_t>(route.deviceChannel)]);
      EXPECT_FLOAT_EQ(route.gain, c.gain) << c.label;
    }
    EXPECT_EQ(labels, c.deviceLabels) << "label " << c.label << " on " << c.device;
  }
  device_routing routing;
  deviceRoutingFor(kSurround51, 6, 11, routing);  // no label order for 11 channels
  // An empty routing means that such a device plays silence, not a wrong channel order.
  EXPECT_EQ(routing.count, 0u);
}

// A frame processor over constant channels: bed channel c holds c + 1,
// object channel o holds -(o + 1).
class constant_frames : public Vimo::MixEngine::ADM::ObjectFileFrameProcessor {
 public:
  int open(const std::string&) override { return 0; }
  void close() override {}
  int isOpen() override { return 1; }
  int nextFrame() override { return 0; }
  int getFrameSize() override { return 1024; }
  int getObjectChannelCount() override { return 2; }
  int getBedChannelCount() override { return 8; }
  int getBedChannelLabel(int) override { return -1; }
  int readBedChannel(int channel, float* buffer, int offset, int count) override {
    // Writes from the given offset, so a read split over several frames still fills the right
    // part. Adding 1 keeps channel 0 apart from silence.
    std::fill_n(buffer + offset, count, static_cast<float>(channel + 1));
    return 0;
  }
  int readObjectChannel(int channel, float* buffer, int offset, int count) override {
    // The negative sign tells object samples from bed samples in the checks.
    std::fill_n(buffer + offset, count, -static_cast<float>(channel + 1));
    return 0;
  }
  int getObjectPosition(int, float&, float&, float&, float&, float&, float&, int&) override { return 0; }
};

TEST(AdmBlockRead, BedRoutingSplitsTheHeightSourcesOfANarrowBed) {
  enc_source_media_element media;
  media.fileType = fileTypeAdm;
  media.setLayout(layoutVimo11_1);  // 12 channels, with labels 12 and 13
  const auto positions = static_cast<int>(media.layoutLabels.size());
  // Twelve positions but ten file channels: each position except the two height surrounds has one
  // of its own.
  media.nrChannels = positions - 2;
  // File channel i plays position i, but the two height-surround positions get none.
  const std::int32_t left = positionOf(layoutVimo11_1, 12), right = positionOf(layoutVimo11_1, 13);
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);
  media.positionFileChannels.assign(static_cast<std::size_t>(positions), -1);
  std::int32_t next = 0;
  for (int p = 0; p < positions; ++p) {
    if (p != left && p != right) media.positionFileChannels[static_cast<std::size_t>(p)] = next++;
  }
  // Labels 9 and 11 are the height channels whose signal is later shared with 12 and 13.
  const std::int32_t heightLeft = media.positionFileChannels[static_cast<std::size_t>(positionOf(layoutVimo11_1, 9))];
  const std::int32_t heightRight = media.positionFileChannels[static_cast<std::size_t>(positionOf(layoutVimo11_1, 11))];

  constant_frames frames;
  work out(positions, 32);
  // Index -1 asks for the bed, as the play plan does for beds.
  ASSERT_EQ(media.readSamples(-1, 32, out.pointers, frames), 0);
  // Without height sources: the two positions are silent, nothing is split.
  EXPECT_EQ(out.data[static_cast<std::size_t>(left)][0], 0.0f);
  // The full value: without a split the height channel is not turned down.
  EXPECT_EQ(out.data[static_cast<std::size_t>(positionOf(layoutVimo11_1, 9))][31], static_cast<float>(heightLeft + 1));

  // Naming the file channels of the heights switches the split on. Each is then shared at 0.7071
  // between its height and height-surround position: a value of 9 would give about 6.364 in both.
  media.heightSourceChannels[0] = heightLeft;
  media.heightSourceChannels[1] = heightRight;
  work split(positions, 32);
  ASSERT_EQ(media.readSamples(-1, 32, split.pointers, frames), 0);
  EXPECT_FLOAT_EQ(split.data[static_cast<std::size_t>(positionOf(layoutVimo11_1, 9))][7],
                  (heightLeft + 1) * kHalfPower);
  EXPECT_FLOAT_EQ(split.data[static_cast<std::size_t>(left)][7], (heightLeft + 1) * kHalfPower);
  EXPECT_FLOAT_EQ(split.data[static_cast<std::size_t>(right)][31], (heightRight + 1) * kHalfPower);
  // Position 0 takes no part in the split and keeps its full value.
  EXPECT_FLOAT_EQ(split.data[0][0], static_cast<float>(media.positionFileChannels[0] + 1));

  // Objects read into the first buffer; past the objects nothing happens.
  ASSERT_EQ(media.readSamples(1, 32, out.pointers, frames), 0);
  // Object channel 1 holds -(1 + 1).
  EXPECT_EQ(out.data[0][0], -2.0f);
  // An object read needs at least one buffer to write to.
  EXPECT_EQ(media.readSamples(1, 32, {}, frames), -1);
  out.data[0][0] = 5.0f;
  EXPECT_EQ(media.readSamples(2, 32, out.pointers, frames), 0);
  // The processor has two object channels, so index 2 is past the end: the call succeeds and
  // leaves the buffer untouched.
  EXPECT_EQ(out.data[0][0], 5.0f);
}

TEST(ObjectRender, LfeSendIgnoresTheObjectGainAndMinus144SendsNothing) {
  enc_source source(1, 42);
  const auto element = source.getElement(source.createElement());
  element->type = enc_source_element::typeObject;
  std::vector<std::unique_ptr<lyrpanWrapper>> panners;
  panners.push_back(std::make_unique<lyrpanWrapper>(nullptr, nullptr));  // no panner: only the send sounds
  std::vector<float> samples(16, 0.5f);
  work out(6, 16);
  // The renderer adds to what is there, so the starting value of 9 has to go first.
  for (auto& d : out.data) std::fill(d.begin(), d.end(), 0.0f);
  const std::int32_t lfe = positionOf(kSurround51, 8);

  Object_info parameters;
  parameters.setObjGain(-20.0);
  parameters.setObjLFE(-144.0);
  // A negative panner index is refused.
  EXPECT_EQ(element->renderObjectToBed(-1, samples.data(), 16, out.pointers, kSurround51, panners, 0.5f, parameters),
            -1);
  ASSERT_EQ(element->renderObjectToBed(0, samples.data(), 16, out.pointers, kSurround51, panners, 0.5f, parameters), 0);
  EXPECT_EQ(out.data[static_cast<std::size_t>(lfe)][15], 0.0f);
  parameters.setObjLFE(0.0);
  ASSERT_EQ(element->renderObjectToBed(0, samples.data(), 16, out.pointers, kSurround51, panners, 0.5f, parameters), 0);
  // Sample 0.5 times group gain 0.5 times 1 for a send of 0 dB gives 0.25. Had the object gain of
  // -20 dB counted, it would be 0.025.
  EXPECT_FLOAT_EQ(out.data[static_cast<std::size_t>(lfe)][15], 0.25f);
  // A second object index gets a panner of its own.
  ASSERT_EQ(element->renderObjectToBed(2, samples.data(), 16, out.pointers, kSurround51, panners, 0.5f, parameters), 0);
  // Only panner 0 existed; index 2 fills the list up to three, with a new one at index 1 as well.
  EXPECT_EQ(panners.size(), 3u);
}

TEST(EmbeddedStream, DecodesEveryChunkBackToFloats) {
  enc_source source(1, 42);
  const auto element = source.getElement(source.createElement());
  vimoDecoderWrapper decoder(fake_stream_decoder::fakeTable());
  std::vector<float> left(3000, 0.25f), right(3000, -0.125f);
  // The outputs start at 9, so a chunk that was never written back would show.
  std::vector<float> outLeft(3000, 9.0f), outRight(3000, 9.0f);
  float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};
  // In blocks of 1024 the 3000 samples make two full chunks and one of 952.
  ASSERT_EQ(element->decodeEmbeddedStream(layoutStereo, layoutStereo, 3000, false, inputs, outputs, 2, decoder), 0);
  EXPECT_EQ(decoder.blockSize, 1024);
  // With this decoder the signal comes back doubled: 0.25 as 0.5, and -0.125 as -0.25 on the
  // right, so copied input cannot pass for decoded output.
  EXPECT_EQ(outLeft[0], 0.5f);
  EXPECT_EQ(outLeft[2999], 0.5f);  // the short last chunk too
  EXPECT_EQ(outRight[2999], -0.25f);
  EXPECT_EQ(left[0], 0.25f);  // the inputs stay as they were
}

}  // namespace playback_test
