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

// Files that are no FLAC stream give no reader.
TEST_F(FlacFileReader, NonStreamsGiveNoReader) {
  for (const std::string& bytes : {std::string(), std::string("fLaC"), std::string("RIFF....WAVE"),
                                   std::string("fLaC\x80\x00\x00\x22") + std::string(34, '\0')}) {
    writeBytes(path("x.flac"), bytes);
    EXPECT_EQ(open(path("x.flac")), nullptr) << bytes.size();
  }
}

}  // namespace service_sources_media_flac_file_reader_test
