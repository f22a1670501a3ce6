#include "service/sources/media/flac_file_reader.h"

#include "service/core/temp_folder.h"
#include "service/sources/media/audio_file_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace service_sources_media_flac_file_reader_test {

namespace fs = std::filesystem;

constexpr int kFrames = 20000;  // several FLAC frames
constexpr int kChannels = 3;

// 24-bit samples, a tone of its own on each channel, as the readers give them
// (shifted to the top of 32 bits).
std::vector<std::vector<std::int32_t>> material() {
  std::vector<std::vector<std::int32_t>> channels(kChannels, std::vector<std::int32_t>(kFrames));
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < kFrames; ++i)
      channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
          static_cast<std::int32_t>(std::lround(3000000.0 * std::sin(0.01 * (c + 1) * i))) * 256;
  return channels;
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The stream's 36-bit total-samples field (STREAMINFO, right after "fLaC"
// and the block header) replaced by `total`.
std::string withClaimedLength(std::string bytes, std::uint64_t total) {
  std::uint64_t field = 0;
  for (int i = 0; i < 8; ++i) field = field << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(18 + i)]);
  field = (field & ~((std::uint64_t{1} << 36) - 1)) | (total & ((std::uint64_t{1} << 36) - 1));
  for (int i = 7; i >= 0; --i, field >>= 8) bytes[static_cast<std::size_t>(18 + i)] = static_cast<char>(field & 0xFF);
  return bytes;
}

// The STREAMINFO's 20-bit sample rate replaced by `rate`.
std::string withSampleRate(std::string bytes, std::uint32_t rate) {
  bytes[18] = static_cast<char>((rate >> 12) & 0xFF);
  bytes[19] = static_cast<char>((rate >> 4) & 0xFF);
  bytes[20] = static_cast<char>((bytes[20] & 0x0F) | ((rate & 0x0F) << 4));
  return bytes;
}

// The STREAMINFO's channel count (3 bits of count - 1) replaced by `channels`.
std::string withChannelCount(std::string bytes, unsigned channels) {
  bytes[20] = static_cast<char>((bytes[20] & 0xF1) | (((channels - 1) & 7) << 1));
  return bytes;
}

class FlacFileReader : public ::testing::Test {
 protected:
  void SetUp() override {
    good = path("good.flac");
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(good));
    ASSERT_TRUE(stream->openedOk());
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), 48000.0, kChannels, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    // The writer takes samples at the top of 32 bits, as the readers give them.
    const auto channels = material();
    std::vector<const int*> pointers;
    for (const auto& channel : channels) pointers.push_back(channel.data());
    pointers.push_back(nullptr);
    ASSERT_TRUE(writer->write(pointers.data(), kFrames));
  }

  std::string path(const std::string& name) const { return temp.path() + "/" + name; }

  static std::unique_ptr<juce::AudioFormatReader> open(const std::string& file) {
    return createAudioReader(juce::File(file), std::make_unique<juce::FileInputStream>(juce::File(file)));
  }

  // Reads `count` samples from `start` of every channel: the result of readAudioChannels.
  static int read(juce::AudioFormatReader* reader, std::int64_t start, int count,
                  std::vector<std::vector<std::int32_t>>& out) {
    out.assign(kChannels, std::vector<std::int32_t>(static_cast<std::size_t>(count), 7));
    std::vector<std::int32_t*> pointers;
    for (auto& channel : out) pointers.push_back(channel.data());
    return readAudioChannels(reader, kChannels, start, count, pointers.data(), false);
  }

  temp_folder temp;
  std::string good;
};

// A whole stream reads back sample for sample, in order, at any start and
// from the end backwards.
TEST_F(FlacFileReader, ReadsWhatWasWrittenAtAnyPosition) {
  const auto want = material();
  const auto reader = open(good);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->lengthInSamples, kFrames);
  EXPECT_EQ(reader->numChannels, static_cast<unsigned>(kChannels));
  EXPECT_EQ(reader->bitsPerSample, 24u);
  EXPECT_EQ(reader->sampleRate, 48000.0);
  std::vector<std::vector<std::int32_t>> got;
  for (const std::int64_t start : {0, 5000, 19000, 1, 12345, 0, 4095, 4096}) {
    const int count = static_cast<int>(std::min<std::int64_t>(1500, kFrames - start));
    ASSERT_EQ(read(reader.get(), start, count, got), 0) << start;
    for (int c = 0; c < kChannels; ++c)
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(got[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)],
                  want[static_cast<std::size_t>(c)][static_cast<std::size_t>(start + i)])
            << "channel " << c << " sample " << start + i;
  }
  ASSERT_EQ(read(reader.get(), 0, kFrames, got), 0);
  EXPECT_EQ(got, want);
}

// The length is what the file holds: a claim beyond what its bytes can hold
// is cut to that bound, and where the stream then ends the reads fail; a
// stream that names no length is counted.
TEST_F(FlacFileReader, LengthIsWhatTheFileCanHold) {
  const std::string bytes = bytesOf(good);
  writeBytes(path("claims_a_day.flac"), withClaimedLength(bytes, (std::uint64_t{1} << 36) - 1));
  const auto claims = open(path("claims_a_day.flac"));
  ASSERT_NE(claims, nullptr);
  EXPECT_LE(claims->lengthInSamples, flacSamplesHeldAtMost(static_cast<std::int64_t>(bytes.size()), kChannels, 65535));
  EXPECT_LT(claims->lengthInSamples, std::int64_t{48000} * 3600);
  std::vector<std::vector<std::int32_t>> got;
  EXPECT_EQ(read(claims.get(), 0, 1000, got), 0);
  EXPECT_EQ(read(claims.get(), kFrames - 100, 1000, got), 1);  // past the frames there are

  writeBytes(path("no_length.flac"), withClaimedLength(bytes, 0));
  const auto counted = open(path("no_length.flac"));
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(counted->lengthInSamples, kFrames);
  ASSERT_EQ(read(counted.get(), 0, kFrames, got), 0);
  EXPECT_EQ(got, material());

  // The bound: a frame takes at least 6 + ceil(9 * channels / 8) + 2 bytes.
  EXPECT_EQ(flacSamplesHeldAtMost(11, 2, 4096), 4096);
  EXPECT_EQ(flacSamplesHeldAtMost(10, 2, 4096), 0);
  EXPECT_EQ(flacSamplesHeldAtMost(100, 1, 16), 160);
  EXPECT_EQ(flacSamplesHeldAtMost(-5, 1, 16), 0);
}

// Audio that cannot be read fails its reads instead of reading as silence:
// garbage in the frames, a file cut in half, metadata that runs past the
// file (which leaves no samples at all).
TEST_F(FlacFileReader, AudioThatCannotBeDecodedFailsItsReads) {
  const std::string bytes = bytesOf(good);
  std::string garbage = bytes;
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 200; ++i) garbage[i] = static_cast<char>(0x55 + i);
  writeBytes(path("garbage.flac"), garbage);
  writeBytes(path("half.flac"), bytes.substr(0, bytes.size() / 2));
  // STREAMINFO no longer the last block, followed by a block header that
  // claims 16 MB the file does not have.
  std::string past = bytes.substr(0, 42);
  past[4] = static_cast<char>(past[4] & 0x7F);
  past += std::string("\x01\xff\xff\xff", 4);
  writeBytes(path("metadata_past_the_end.flac"), past);
  for (const char* name : {"garbage.flac", "half.flac", "metadata_past_the_end.flac"}) {
    SCOPED_TRACE(name);
    const auto reader = open(path(name));
    if (reader == nullptr) {
      // Refused outright (nothing reads as silence either): only where the header cannot be read.
      EXPECT_EQ(std::string(name), "metadata_past_the_end.flac");
      continue;
    }
    std::vector<std::vector<std::int32_t>> got;
    const int result = read(reader.get(), 0, kFrames, got);
    if (reader->lengthInSamples == 0) {
      EXPECT_EQ(result, 2);  // nothing to read
    } else {
      EXPECT_EQ(result, 1);
    }
  }
  // Damage after the part read leaves that part readable.
  const auto half = open(path("half.flac"));
  ASSERT_NE(half, nullptr);
  std::vector<std::vector<std::int32_t>> got;
  ASSERT_EQ(read(half.get(), 0, 2000, got), 0);
  EXPECT_EQ(got[1][1999], material()[1][1999]);
}

// Files that are no FLAC stream give no reader, and neither does a stream
// whose header names no sample rate (its frames alone say nothing of it).
TEST_F(FlacFileReader, NonStreamsGiveNoReader) {
  for (const std::string& bytes : {std::string(), std::string("fLaC"), std::string("RIFF....WAVE"),
                                   std::string("fLaC\x80\x00\x00\x22") + std::string(34, '\0')}) {
    writeBytes(path("x.flac"), bytes);
    EXPECT_EQ(open(path("x.flac")), nullptr) << bytes.size();
  }
  const std::string bytes = bytesOf(good);
  writeBytes(path("rate_0.flac"), withSampleRate(bytes, 0));
  EXPECT_EQ(open(path("rate_0.flac")), nullptr);
  int channels = -7;
  std::uint64_t length = 7;
  int bits = -7;
  bool isFloat = true;
  float rate = -7.0f;
  juce::AudioChannelSet layout;
  EXPECT_EQ(getAudioFileInfo(path("rate_0.flac"), channels, length, bits, isFloat, rate, layout), -1);
  EXPECT_EQ(channels, -7);
  // The same stream with its rate is read, and any rate above 0 is taken.
  writeBytes(path("rate_1.flac"), withSampleRate(bytes, 1));
  const auto slow = open(path("rate_1.flac"));
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->sampleRate, 1.0);
  EXPECT_EQ(getAudioFileInfo(path("rate_1.flac"), channels, length, bits, isFloat, rate, layout), 0);
  EXPECT_EQ(rate, 1.0f);
}

// A FLAC file is what its frames hold: decoded once to its end, a stream
// is whole only when every frame decodes, carries the header's channels and
// follows the last, and the frames hold the claimed length. The readers
// above take each of the faulty ones (its reads fail only where a session
// meets the fault).
TEST_F(FlacFileReader, AWholeStreamIsWhatItsFramesHold) {
  const std::string bytes = bytesOf(good);
  const auto faultOf = [this](const std::string& name, const std::string& content) {
    writeBytes(path(name), content);
    return flacStreamFault(std::make_unique<juce::FileInputStream>(juce::File(path(name))));
  };
  EXPECT_EQ(faultOf("whole.flac", bytes), "");
  EXPECT_EQ(faultOf("no_length.flac", withClaimedLength(bytes, 0)), "");

  std::string overwritten = bytes;
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4096; ++i) overwritten[i] = static_cast<char>(i * 7);
  struct Case {
    const char* name;
    std::string content;
    const char* says;  // part of the fault's text
  } cases[] = {
      {"a_third.flac", bytes.substr(0, bytes.size() / 3), "cannot be decoded from sample"},
      {"overwritten.flac", overwritten, ""},
      {"eight_channels.flac", withChannelCount(bytes, 8), "a frame carries 3 channels, the header names 8"},
      {"claims_2_36.flac", withClaimedLength(bytes, (std::uint64_t{1} << 36) - 1),
       "its header claims 68719476735 samples, its frames hold 20000"},
      {"claims_more.flac", withClaimedLength(bytes, kFrames + 1), "claims 20001 samples, its frames hold 20000"},
      {"claims_less.flac", withClaimedLength(bytes, kFrames - 1), "claims 19999 samples, its frames hold 20000"},
  };
  for (const Case& c : cases) {
    const std::string fault = faultOf(c.name, c.content);
    EXPECT_FALSE(fault.empty()) << c.name;
    EXPECT_NE(fault.find(c.says), std::string::npos) << c.name << ": " << fault;
  }
  // Where decoding stopped: after the frames before the damage, a whole
  // number of the stream's frames (the writer's 4096 samples each).
  const std::string third = faultOf("a_third.flac", bytes.substr(0, bytes.size() / 3));
  const auto at = third.find("sample ");
  ASSERT_NE(at, std::string::npos) << third;
  const long long stopped = std::stoll(third.substr(at + 7));
  EXPECT_GT(stopped, 0);
  EXPECT_LT(stopped, kFrames / 2);
  EXPECT_EQ(stopped % 4096, 0);

  // A frame taken out: the next one does not start where the last ended.
  // Frames start with the sync code, the first frame's two coding bytes
  // and their number (one byte below 128).
  std::size_t first = 4;
  for (bool last = false; !last;
       first += 4 + (static_cast<std::size_t>(static_cast<unsigned char>(bytes[first + 1])) << 16 |
                     static_cast<std::size_t>(static_cast<unsigned char>(bytes[first + 2])) << 8 |
                     static_cast<unsigned char>(bytes[first + 3])))
    last = (static_cast<unsigned char>(bytes[first]) & 0x80) != 0;
  const auto frameStart = [&bytes, first](char number) { return bytes.find(bytes.substr(first, 4) + number, first); };
  ASSERT_EQ(frameStart('\0'), first);
  const std::size_t secondFrame = frameStart('\1');
  const std::size_t thirdFrame = frameStart('\2');
  ASSERT_LT(secondFrame, thirdFrame);
  ASSERT_NE(thirdFrame, std::string::npos);
  EXPECT_EQ(faultOf("frame_out.flac", bytes.substr(0, secondFrame) + bytes.substr(thirdFrame)),
            "a frame is missing or out of place at sample 4096");

  EXPECT_EQ(flacStreamFault(nullptr), "the file cannot be opened");
  writeBytes(path("nothing.flac"), "fLaC");
  EXPECT_FALSE(flacStreamFault(std::make_unique<juce::FileInputStream>(juce::File(path("nothing.flac")))).empty());
}

}  // namespace service_sources_media_flac_file_reader_test
