#include "service/sources/media/audio_file_reader.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace service_sources_media_audio_file_reader_test {

namespace fs = std::filesystem;

constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

// Writes `channels` (32-bit integer samples, or float bit patterns for a
// 32-bit float file) with the toolkit's own writer.
void writeAudioFile(juce::AudioFormat& format, const std::string& path, double rate, int bits,
                    const std::vector<std::vector<std::int32_t>>& channels,
                    const juce::StringPairArray& metadata = {}) {
  auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path));
  ASSERT_TRUE(stream->openedOk());
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels.size()), bits, metadata, 0));
  ASSERT_NE(writer, nullptr);
  stream.release();
  std::vector<const int*> pointers;
  for (const auto& channel : channels) pointers.push_back(channel.data());
  pointers.push_back(nullptr);
  ASSERT_TRUE(writer->write(pointers.data(), static_cast<int>(channels.front().size())));
}

std::int32_t floatBits(float x) { return std::bit_cast<std::int32_t>(x); }

std::unique_ptr<juce::AudioFormatReader> openWav(const std::string& path) {
  juce::WavAudioFormat wav;
  return std::unique_ptr<juce::AudioFormatReader>(
      wav.createReaderFor(new juce::FileInputStream(juce::File(path)), true));
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A RIFF chunk: id, little-endian length (`claimed` when given), body and
// the pad byte of an odd body.
std::string chunk(const char* id, const std::string& body, std::int64_t claimed = -1) {
  const auto length = static_cast<std::uint32_t>(claimed >= 0 ? claimed : static_cast<std::int64_t>(body.size()));
  std::string out(id, 4);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
  out += body;
  if (body.size() % 2 != 0) out += '\0';
  return out;
}

std::string littleEndian(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A 16-bit PCM format chunk for `channels` channels at 48 kHz.
std::string pcmFormat(std::uint32_t channels) {
  return chunk("fmt ", littleEndian(1, 2) + littleEndian(channels, 2) + littleEndian(48000, 4) +
                           littleEndian(48000 * channels * 2, 4) + littleEndian(channels * 2, 2) + littleEndian(16, 2));
}

std::string riffWave(const std::string& chunks) {
  return "RIFF" + littleEndian(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

// What getAudioFileInfo reports of the file `bytes` written to `path`.
struct Probe {
  int result = 0;
  int channels = -1;
  std::uint64_t length = 0;
  juce::StringArray keys, values;
};

Probe probeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  Probe probe;
  int bits = 0;
  bool isFloat = false;
  float rate = 0.0f;
  juce::AudioChannelSet layout;
  probe.result =
      getAudioFileInfo(path, probe.channels, probe.length, bits, isFloat, rate, layout, &probe.keys, &probe.values);
  return probe;
}

class AudioFileReader : public testing::Test {
 protected:
  void SetUp() override {
    // 24-bit integer file; writer and reader move samples between 24 and
    // 32 bits, so multiples of 256 come back unchanged.
    std::vector<std::int32_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[i] = i * 256;
    ramp[0] = int32Min;
    juce::WavAudioFormat wav;
    writeAudioFile(wav, intWav, 48000.0, 24, {ramp});

    // 32-bit float file with two channels.
    std::vector<std::int32_t> left(50, floatBits(0.25f)), right(50, floatBits(-0.75f));
    left[0] = floatBits(0.5f);
    left[1] = floatBits(-1.0f);
    left[2] = floatBits(1.0f);
    left[3] = floatBits(1.5f);
    left[4] = floatBits(-0.5f);
    writeAudioFile(wav, floatWav, 44100.0, 32, {left, right});
  }

  temp_folder temp;
  const std::string intWav = temp.path() + "/int24.wav";
  const std::string floatWav = temp.path() + "/float32.wav";
};

TEST_F(AudioFileReader, InfoOfWavAndFlacFiles) {
  juce::StringPairArray metadata;
  metadata.set(juce::WavAudioFormat::bwavDescription, "a take");
  metadata.set(juce::WavAudioFormat::bwavOriginator, "desk");
  juce::WavAudioFormat wav;
  const std::string bwav = temp.path() + "/meta.wav";
  writeAudioFile(wav, bwav, 48000.0, 16, {std::vector<std::int32_t>(10), std::vector<std::int32_t>(10)}, metadata);

  const std::string flac = temp.path() + "/tone.flac";
  juce::FlacAudioFormat flacFormat;
  writeAudioFile(flacFormat, flac, 96000.0, 24, {std::vector<std::int32_t>(300, 1 << 20)});

  const struct {
    std::string path;
    int channels;
    std::uint64_t length;
    int bits;
    bool isFloat;
    float rate;
  } cases[] = {
      {bwav, 2, 10, 16, false, 48000.0f},
      {floatWav, 2, 50, 32, true, 44100.0f},
      {flac, 1, 300, 24, false, 96000.0f},
  };
  for (const auto& c : cases) {
    int channels = 0, bits = 0;
    std::uint64_t length = 0;
    bool isFloat = !c.isFloat;
    float rate = 0;
    juce::AudioChannelSet layout;
    ASSERT_EQ(getAudioFileInfo(c.path, channels, length, bits, isFloat, rate, layout), 0) << c.path;
    EXPECT_EQ(channels, c.channels) << c.path;
    EXPECT_EQ(length, c.length) << c.path;
    EXPECT_EQ(bits, c.bits) << c.path;
    EXPECT_EQ(isFloat, c.isFloat) << c.path;
    EXPECT_EQ(rate, c.rate) << c.path;
    EXPECT_EQ(layout.size(), c.channels) << c.path;
  }

  // The metadata pairs, when asked for.
  int channels = 0, bits = 0;
  std::uint64_t length = 0;
  bool isFloat = false;
  float rate = 0;
  juce::AudioChannelSet layout;
  juce::StringArray keys, values;
  ASSERT_EQ(getAudioFileInfo(bwav, channels, length, bits, isFloat, rate, layout, &keys, &values), 0);
  ASSERT_EQ(keys.size(), values.size());
  ASSERT_GE(keys.indexOf("bwav description"), 0);
  EXPECT_EQ(values[keys.indexOf("bwav description")], "a take");
  EXPECT_EQ(values[keys.indexOf("bwav originator")], "desk");
}

TEST_F(AudioFileReader, FilesThatAreNotReadAndLeaveTheOutValuesAlone) {
  fs::copy_file(intWav, temp.path() + "/int24.wav.bak");
  fs::create_directories(temp.path() + "/folder.wav");
  fs::create_directories(temp.path() + "/in.wav.d");
  fs::copy_file(intWav, temp.path() + "/in.wav.d/noextension");
  std::ofstream(temp.path() + "/garbage.wav") << "this is not a RIFF file at all";
  std::ofstream(temp.path() + "/garbage.flac") << "fLaC but nothing else";
  {
    std::ifstream in(intWav, std::ios::binary);
    std::vector<char> head(20);
    in.read(head.data(), 20);
    std::ofstream(temp.path() + "/cut.wav", std::ios::binary).write(head.data(), 20);
  }

  for (const char* name : {"int24.wav.bak", "folder.wav", "in.wav.d/noextension", "garbage.wav", "garbage.flac",
                           "cut.wav", "absent.wav"}) {
    int channels = -7, bits = -7;
    std::uint64_t length = 77;
    bool isFloat = true;
    float rate = -7.0f;
    juce::AudioChannelSet layout = juce::AudioChannelSet::create5point1();
    juce::StringArray keys{"k"}, values{"v"};
    EXPECT_EQ(getAudioFileInfo(temp.path() + "/" + name, channels, length, bits, isFloat, rate, layout, &keys, &values),
              -1)
        << name;
    EXPECT_EQ(channels, -7) << name;
    EXPECT_EQ(length, 77u) << name;
    EXPECT_EQ(bits, -7) << name;
    EXPECT_TRUE(isFloat) << name;
    EXPECT_EQ(rate, -7.0f) << name;
    EXPECT_EQ(layout, juce::AudioChannelSet::create5point1()) << name;
    EXPECT_EQ(keys, juce::StringArray{"k"}) << name;
  }
}

// A wave file is read under any of its names in any letter case, a FLAC
// file under ".flac" in any case.
TEST_F(AudioFileReader, WaveAndFlacNamesAreReadInAnyLetterCase) {
  for (const char* name : {"SONG.WAV", "song.Wav", "song.wave", "song.bwf", "SONG.BWF", "song.rf64"}) {
    const Probe probe = probeFile(temp.path() + "/" + name, fileText(intWav));
    EXPECT_EQ(probe.result, 0) << name;
    EXPECT_EQ(probe.channels, 1) << name;
    EXPECT_EQ(probe.length, 100u) << name;
  }
  const std::string flac = temp.path() + "/song.flac";
  juce::FlacAudioFormat format;
  writeAudioFile(format, flac, 48000.0, 24, {std::vector<std::int32_t>(64, 256)});
  EXPECT_EQ(probeFile(temp.path() + "/SONG.FLAC", fileText(flac)).channels, 1);
}

// A file meant as audio that the readers do not take says why, each cause
// with its own reason.
TEST_F(AudioFileReader, FilesTheReadersDoNotTakeSayWhy) {
  const std::string frames = std::string(64, '\x01');
  const auto format = [](std::uint32_t tag, std::uint32_t channels, std::uint32_t bits) {
    return chunk("fmt ", littleEndian(tag, 2) + littleEndian(channels, 2) + littleEndian(48000, 4) +
                             littleEndian(48000 * channels * bits / 8, 4) + littleEndian(channels * bits / 8, 2) +
                             littleEndian(bits, 2));
  };
  const std::string flacBytes = [this] {
    juce::FlacAudioFormat flac;
    writeAudioFile(flac, temp.path() + "/made.flac", 48000.0, 24, {std::vector<std::int32_t>(64, 256)});
    return fileText(temp.path() + "/made.flac");
  }();
  std::string streamed = riffWave(pcmFormat(2) + chunk("data", frames, 0));
  std::string riffZero = riffWave(pcmFormat(2) + chunk("data", frames));
  riffZero.replace(4, 4, littleEndian(0, 4));
  // As a streaming writer leaves it: the sizes of the header alone.
  std::string riff36 = streamed;
  riff36.replace(4, 4, littleEndian(36, 4));
  struct row {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const std::vector<row> rows = {
      {"double.wav", riffWave(format(3, 2, 64) + chunk("data", frames)), "its samples are 64-bit float"},
      {"alaw.wav", riffWave(format(6, 1, 8) + chunk("data", frames)), "its samples are A-law"},
      {"mulaw.wav", riffWave(format(7, 1, 8) + chunk("data", frames)), "-law"},
      {"adpcm.wav", riffWave(format(2, 1, 4) + chunk("data", frames)), "its samples are ADPCM"},
      {"no_channels.wav", riffWave(format(1, 0, 16) + chunk("data", frames)), "its format names no channels"},
      {"many_channels.wav", riffWave(format(1, 65535, 16) + chunk("data", frames)), "its format names 65535 channels"},
      {"format_last.wav", riffWave(chunk("data", frames) + pcmFormat(2)), "its format chunk follows its audio chunk"},
      {"streamed.wav", streamed, "its audio chunk claims 0 bytes while 64 follow it"},
      {"riff_zero.wav", riffZero, "its RIFF header gives the file 0 bytes"},
      {"riff_36.wav", riff36, "its RIFF header gives the file 36 bytes"},
      {"no_audio.wav", riffWave(pcmFormat(2)), "it has no audio chunk"},
      {"adm.wav", "BW64" + littleEndian(0xFFFFFFFF, 4) + "WAVE" + chunk("ds64", std::string(28, '\0')),
       "send it with FileType: ADM"},
      {"ogg.flac", "OggS\x00\x02 an Ogg FLAC stream", "an Ogg stream"},
      {"flac.wav", flacBytes, "a FLAC stream in a file not named \".flac\""},
      {"wave.flac", riffWave(pcmFormat(2) + chunk("data", frames)), "a wave file named \".flac\""},
  };
  for (const auto& r : rows) {
    const std::string path = temp.path() + "/" + r.name;
    const Probe probe = probeFile(path, r.bytes);
    // Refused, or read as holding no samples (which the intake refuses).
    EXPECT_TRUE(probe.result == -1 || probe.length == 0) << r.name;
    EXPECT_NE(audioFileRefusal(path).find(r.reason), std::string::npos) << r.name << ": " << audioFileRefusal(path);
  }
  // A readable file has no such reason.
  EXPECT_EQ(audioFileRefusal(intWav), "");
}

// A file with two audio chunks is read from the first, as other readers
// read it.
TEST_F(AudioFileReader, TheFirstOfTwoAudioChunksIsRead) {
  const auto frame = [](std::int16_t left, std::int16_t right) {
    return littleEndian(static_cast<std::uint16_t>(left), 2) + littleEndian(static_cast<std::uint16_t>(right), 2);
  };
  const std::string first = frame(100, -100) + frame(200, -200);
  const std::string second = frame(7, 7) + frame(8, 8) + frame(9, 9);
  const std::string path = temp.path() + "/two_chunks.wav";
  const Probe probe = probeFile(path, riffWave(pcmFormat(2) + chunk("data", first) + chunk("data", second)));
  ASSERT_EQ(probe.result, 0);
  EXPECT_EQ(probe.length, 2u);
  const auto reader = createAudioReader(juce::File(path), std::make_unique<juce::FileInputStream>(juce::File(path)));
  ASSERT_NE(reader, nullptr);
  std::vector<std::int32_t> left(2), right(2);
  std::int32_t* channels[] = {left.data(), right.data()};
  ASSERT_EQ(readAudioChannels(reader.get(), 2, 0, 2, channels, false), 0);
  EXPECT_EQ(left, (std::vector<std::int32_t>{100 << 16, 200 << 16}));
  EXPECT_EQ(right, (std::vector<std::int32_t>{-100 * 65536, -200 * 65536}));
}

// 16-bit stereo, the commonest file, is split by a widened loop: a read
// longer than a vector, from an odd start and of an odd count, gives every
// sample to its own channel, the full range's ends included.
TEST_F(AudioFileReader, SixteenBitStereoReadsEachSampleIntoItsChannel) {
  constexpr int kFrames = 71;
  const auto leftAt = [](int n) { return static_cast<std::int16_t>(n == 5 ? -32768 : n * 401 - 9000); };
  const auto rightAt = [](int n) { return static_cast<std::int16_t>(n == 6 ? 32767 : 7000 - n * 313); };
  std::string audio;
  for (int n = 0; n < kFrames; ++n)
    audio += littleEndian(static_cast<std::uint16_t>(leftAt(n)), 2) +
             littleEndian(static_cast<std::uint16_t>(rightAt(n)), 2);
  const std::string path = temp.path() + "/stereo16.wav";
  ASSERT_EQ(probeFile(path, riffWave(pcmFormat(2) + chunk("data", audio))).result, 0);
  const auto reader = createAudioReader(juce::File(path), std::make_unique<juce::FileInputStream>(juce::File(path)));
  ASSERT_NE(reader, nullptr);
  constexpr int kStart = 3, kCount = 61;
  std::vector<std::int32_t> left(kCount), right(kCount), wantLeft, wantRight;
  for (int n = kStart; n < kStart + kCount; ++n) {
    wantLeft.push_back(leftAt(n) * 65536);
    wantRight.push_back(rightAt(n) * 65536);
  }
  std::int32_t* channels[] = {left.data(), right.data()};
  ASSERT_EQ(readAudioChannels(reader.get(), 2, kStart, kCount, channels, false), 0);
  EXPECT_EQ(left, wantLeft);
  EXPECT_EQ(right, wantRight);
  // The right channel alone reads the same samples.
  std::vector<std::int32_t> rightOnly(kCount);
  std::int32_t* onlyRight[] = {nullptr, rightOnly.data()};
  ASSERT_EQ(readAudioChannels(reader.get(), 2, kStart, kCount, onlyRight, false), 0);
  EXPECT_EQ(rightOnly, wantRight);
}

TEST_F(AudioFileReader, WavChunksMustFitTheFileAndChannelsALayout) {
  const int widest = largestLayoutChannelCount();
  EXPECT_EQ(widest, 27);
  const std::string audio = chunk("data", std::string(64, '\0'));
  struct Case {
    const char* name;
    std::string bytes;
    int channels;  // -1: refused
  } cases[] = {
      {"plain.wav", riffWave(pcmFormat(2) + audio), 2},
      {"widest.wav", riffWave(pcmFormat(widest) + audio), widest},
      // A recording that stopped early: its audio claims more than is there.
      {"cut_audio.wav", riffWave(pcmFormat(2) + chunk("data", std::string(8, '\0'), 4096)), 2},
      {"metadata_after_audio.wav", riffWave(pcmFormat(2) + audio + chunk("LIST", "INFO")), 2},
      {"too_many_channels.wav", riffWave(pcmFormat(widest + 1) + audio), -1},
      {"11266_channels.wav", riffWave(pcmFormat(11266) + audio), -1},
      // The reader would allocate what these claim before reading.
      {"bext_4gib.wav", riffWave(pcmFormat(2) + chunk("bext", std::string(16, 'x'), 0xFFFFFFFF)), -1},
      {"cue_beyond_end.wav", riffWave(pcmFormat(2) + audio + chunk("cue ", "abcd", 5000)), -1},
      // A chunk that starts before the form's stated end is read whole.
      {"smpl_past_form_end.wav",
       "RIFF" + littleEndian(4 + 24 + 72 + 2, 4) + "WAVE" + pcmFormat(2) + audio + chunk("smpl", "ab", 1 << 30), -1},
  };
  for (const auto& c : cases) {
    const Probe probe = probeFile(temp.path() + "/" + c.name, c.bytes);
    EXPECT_EQ(probe.result, c.channels < 0 ? -1 : 0) << c.name;
    EXPECT_EQ(probe.channels, c.channels) << c.name;
  }
}

// The length of a WAV file is that of the audio it holds; its XML chunks
// never reach the toolkit's XML parser (a few bytes of them hung it or sent
// it past its buffer) and text that is not UTF-8 is not taken.
TEST_F(AudioFileReader, LengthIsTheAudioHeldAndMetadataChunksCannotHangTheReader) {
  const std::string audio = chunk("data", std::string(400, '\0'));  // 100 stereo frames
  const std::string info = chunk("LIST", "INFO" + chunk("INAM", std::string("a title\0", 8)));
  const std::string brokenUtf8("<a>\xC3(\xA0\xA1\xE2\x28\xA1\xE2\x82\x28\xF0\x28\x8C\xBC\xF0\x90\x28\xBC</a>\xF8", 23);
  // An RF64 file whose ds64 claims 1 TiB (2^40) of form and audio.
  const std::string ds64 = littleEndian(0, 4) + littleEndian(256, 4) + littleEndian(0, 4) + littleEndian(256, 4) +
                           littleEndian(0, 4) + littleEndian(0, 4) + littleEndian(0, 4);
  const std::string rf64 = "RF64" + littleEndian(0xFFFFFFFF, 4) + "WAVE" + chunk("ds64", ds64) + pcmFormat(2) +
                           chunk("data", std::string(400, '\0'), 0xFFFFFFFF);
  // The same with a form size above 2^63 (not a negative one) and an XML chunk.
  const std::string huge = littleEndian(0, 4) + littleEndian(0xFFFFFF00, 4);
  const std::string rf64Huge = "RF64" + littleEndian(0xFFFFFFFF, 4) + "WAVE" +
                               chunk("ds64", huge + ds64.substr(8, 8) + std::string(12, '\0')) + pcmFormat(2) +
                               chunk("axml",
                                     "<e><?"
                                     "?>]") +
                               chunk("data", std::string(400, '\0'), 0xFFFFFFFF);
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t frames;
  } cases[] = {
      {"axml_loop.wav",
       riffWave(pcmFormat(2) +
                chunk("axml",
                      "<e><?"
                      "?>]") +
                info + audio),
       100},
      {"ixml_loop.wav",
       riffWave(pcmFormat(2) +
                chunk("iXML",
                      "<e><?"
                      "?>]") +
                info + audio),
       100},
      {"axml_utf8.wav", riffWave(pcmFormat(2) + chunk("axml", brokenUtf8) + info + audio), 100},
      {"empty_axml.wav", riffWave(pcmFormat(2) + chunk("axml", "") + info + audio), 100},
      // A data size of 6 hours in a file of 100 frames.
      {"data_claims_hours.wav", riffWave(pcmFormat(2) + info + chunk("data", std::string(400, '\0'), 0xFFFFFF00)), 100},
      {"rf64_claims_1tib.wav", rf64, 100},
      {"rf64_sizes_above_2_63.wav", rf64Huge, 100},
      {"label_utf8.wav",
       riffWave(pcmFormat(2) + info + audio +
                chunk("LIST", "adtl" + chunk("labl", littleEndian(1, 4) + std::string("\xC3(\xF0\x28", 4)))),
       100},
  };
  for (const auto& c : cases) {
    const std::string path = temp.path() + "/" + c.name;
    const Probe probe = probeFile(path, c.bytes);
    const auto& keys = probe.keys;
    const auto& values = probe.values;
    ASSERT_EQ(probe.result, 0) << c.name;
    EXPECT_EQ(probe.channels, 2) << c.name;
    EXPECT_EQ(probe.length, c.frames) << c.name;
    ASSERT_EQ(keys.size(), values.size()) << c.name;
    for (const auto& value : values)
      EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(value.toRawUTF8(), static_cast<int>(value.getNumBytesAsUTF8())))
          << c.name;
    // The chunks after the XML chunk are still read.
    if (std::string(c.name).rfind("rf64", 0) != 0) EXPECT_EQ(values[keys.indexOf("INAM")], "a title") << c.name;

    // The sample reader takes the same length: reading stops at the file's end.
    const auto reader = createWavReader(std::make_unique<juce::FileInputStream>(juce::File(path)));
    ASSERT_NE(reader, nullptr) << c.name;
    EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(c.frames)) << c.name;
    std::vector<std::int32_t> buffer(10);
    EXPECT_EQ(readAudioChannel(reader.get(), static_cast<std::int64_t>(c.frames), 10, buffer.data(), false), 2);
  }

  // A sample size of -8 bits: the toolkit reader takes two bytes a frame
  // and 0 bits a sample. Still no more frames than the file has bytes.
  const std::string oddFormat =
      chunk("fmt ", littleEndian(1, 2) + littleEndian(17, 2) + littleEndian(48000, 4) + littleEndian(96000, 4) +
                        littleEndian(2, 2) + littleEndian(0xFFF8, 2));
  const Probe odd =
      probeFile(temp.path() + "/odd_bits.wav", riffWave(oddFormat + chunk("data", std::string(12, '\0'), 128)));
  if (odd.result == 0) EXPECT_LE(odd.length, 12u);
}

// A WAV file holds less than it claims when its audio chunk claims more
// bytes than follow it: the reason gives both lengths in frames. The "not
// known" lengths of streaming writers (all bits set, about 2^31 bytes in
// whole frames) claim nothing; nor does a file that is no WAV file.
TEST_F(AudioFileReader, AShortfallIsAClaimBeyondTheFile) {
  const std::string audio = std::string(400, '\0');  // 100 stereo 16-bit frames
  // A 64-bit wave file of `form` with that audio: its form size (the file
  // has 472 bytes after the first 8) and audio size in its ds64 chunk.
  const auto wide = [&audio](const char* form, std::uint32_t formLow, std::uint32_t formHigh,
                             std::uint32_t audioBytes) {
    const std::string ds64 = littleEndian(formLow, 4) + littleEndian(formHigh, 4) + littleEndian(audioBytes, 4) +
                             littleEndian(0, 4) + littleEndian(100, 4) + littleEndian(0, 4) + littleEndian(0, 4);
    return std::string(form) + littleEndian(0xFFFFFFFF, 4) + "WAVE" + chunk("ds64", ds64) + pcmFormat(2) +
           chunk("data", audio, 0xFFFFFFFF);
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;  // the reason, "" for none
  } cases[] = {
      {"whole.bwf", wide("BW64", 472, 0, 400), ""},
      {"bw64_audio_cut.bwf", wide("BW64", 872, 0, 800),
       "BW64 file is cut short: its header claims 200 sample frames, the file holds 100"},
      {"rf64_audio_cut.rf64", wide("RF64", 472, 0, 800),
       "RF64 file is cut short: its header claims 200 sample frames, the file holds 100"},
      {"bw64_tables_cut.wav", wide("BW64", 500, 0, 400),
       "BW64 file is cut short: its ds64 chunk claims 508 bytes, the file holds 480"},
      {"rf64_claims_2_64.wav", wide("RF64", 0xFFFFFFFE, 0xFFFFFFFF, 400), "RF64 file is cut short: its ds64 chunk"},
      {"form_size_unknown.wav", wide("BW64", 0xFFFFFFFF, 0xFFFFFFFF, 400), ""},
      {"form_size_zero.wav", wide("RF64", 0, 0, 400), ""},
      {"whole.wav", riffWave(pcmFormat(2) + chunk("data", audio)), ""},
      {"cut.wav", riffWave(pcmFormat(2) + chunk("data", audio, 800)),
       "WAV file is cut short: its header claims 200 sample frames, the file holds 100"},
      {"cut_by_a_byte.wav", riffWave(pcmFormat(2) + chunk("data", audio, 401)),
       "WAV file is cut short: its header claims 100 sample frames, the file holds 100"},
      {"claims_hours.wav", riffWave(pcmFormat(2) + chunk("data", audio, 0xFFFFFF00)),
       "WAV file is cut short: its header claims 1073741760 sample frames, the file holds 100"},
      {"streamed_all_bits.wav", riffWave(pcmFormat(2) + chunk("data", audio, 0xFFFFFFFF)), ""},
      {"streamed_unspecified.wav", riffWave(pcmFormat(6) + chunk("data", audio, 0x7FFFEFF6)), ""},
      {"below_unspecified.wav", riffWave(pcmFormat(2) + chunk("data", audio, 0x7FFEF000)),
       "its header claims 536853504 sample frames"},
      {"no_audio.wav", riffWave(pcmFormat(2)), ""},
      {"no_wav.wav", "not a wav file at all", ""},
  };
  for (const Case& c : cases) {
    const std::string path = temp.path() + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    const std::string said = audioFileShortfall(path, true);
    if (std::string(c.says).empty())
      EXPECT_EQ(said, "") << c.name;
    else
      EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
  }
  EXPECT_EQ(audioFileShortfall(temp.path() + "/missing.wav", true), "");
  EXPECT_EQ(audioFileShortfall(intWav, true), "");
  EXPECT_EQ(audioFileShortfall(floatWav, false), "");
}

// A file that shrinks under an open reader (cut while a session reads it)
// fails the reads that reach past its new end, where the toolkit's reader
// gave silence and success; what it still holds reads as before.
TEST_F(AudioFileReader, AFileCutUnderItsReaderFailsTheReadsPastTheCut) {
  const std::string path = temp.path() + "/shrinks.wav";
  std::vector<std::int32_t> ramp(48000);
  for (int i = 0; i < 48000; ++i) ramp[static_cast<std::size_t>(i)] = (i % 30000) * 256;
  juce::WavAudioFormat wav;
  writeAudioFile(wav, path, 48000.0, 24, {ramp, ramp});
  const auto reader = createWavReader(std::make_unique<juce::FileInputStream>(juce::File(path)));
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->lengthInSamples, 48000);
  std::vector<std::int32_t> left(1024), right(1024);
  std::int32_t* channels[] = {left.data(), right.data()};
  ASSERT_EQ(readAudioChannels(reader.get(), 2, 0, 1024, channels, false), 0);
  EXPECT_EQ(right[1023], 1023 * 256);
  fs::resize_file(path, fs::file_size(path) / 10);  // about 4,800 frames left
  EXPECT_EQ(readAudioChannels(reader.get(), 2, 2048, 1024, channels, false), 0);
  EXPECT_EQ(left[1000], 3048 * 256);
  EXPECT_EQ(readAudioChannels(reader.get(), 2, 4096, 1024, channels, false), 1);
  EXPECT_EQ(readAudioChannels(reader.get(), 2, 30000, 1024, channels, false), 1);
  EXPECT_EQ(readAudioChannels(reader.get(), 2, 1024, 1024, channels, false), 0);
  // The reader still names the file's format.
  EXPECT_EQ(reader->numChannels, 2u);
  EXPECT_EQ(reader->bitsPerSample, 24u);
  EXPECT_EQ(reader->getChannelLayout(), juce::AudioChannelSet::stereo());
}

// A block is read from the file at once and handed to the toolkit's
// reader in its pieces: every sample of blocks of one piece or many, of one
// crossing the file's end and of one larger than the bytes read at once
// (over a megabyte) lands where it belongs, in any order of reads.
TEST_F(AudioFileReader, BlocksOfManyPiecesReadEverySampleInItsPlace) {
  constexpr int kChannels = 12;
  constexpr int kFrames = 40000;
  const auto sample = [](int frame, int channel) { return ((frame * 13 + channel * 977) % 16777216 - 8388608) * 256; };
  std::vector<std::vector<std::int32_t>> channels(kChannels, std::vector<std::int32_t>(kFrames));
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < kFrames; ++i) channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = sample(i, c);
  const std::string path = temp.path() + "/wide.wav";
  juce::WavAudioFormat wav;
  writeAudioFile(wav, path, 48000.0, 24, channels);
  const auto reader = createWavReader(std::make_unique<juce::FileInputStream>(juce::File(path)));
  ASSERT_NE(reader, nullptr);
  struct Block {
    std::int64_t start;
    int count;
  };
  // One piece, several, the end, more than a megabyte, back to the start.
  const Block blocks[] = {{0, 100}, {100, 1024}, {5000, 4096}, {kFrames - 700, 1024}, {1, 31000}, {0, 33}};
  std::vector<std::vector<std::int32_t>> out(kChannels, std::vector<std::int32_t>(31000));
  std::vector<std::int32_t*> pointers;
  for (auto& channel : out) pointers.push_back(channel.data());
  for (const Block& b : blocks) {
    for (auto& channel : out) std::fill(channel.begin(), channel.end(), 7);
    ASSERT_EQ(readAudioChannels(reader.get(), kChannels, b.start, b.count, pointers.data(), false), 0) << b.start;
    const auto held = static_cast<int>(std::min<std::int64_t>(b.count, kFrames - b.start));
    for (int c = 0; c < kChannels; ++c)
      for (int i = 0; i < b.count; ++i) {
        const std::int32_t want = i < held ? sample(static_cast<int>(b.start) + i, c) : 7;
        ASSERT_EQ(out[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)], want)
            << "block at " << b.start << ", channel " << c << ", frame " << i;
      }
  }
}

// The service's reader reads plain 16- and 24-bit files itself: every word
// it gives is the toolkit reader's, for files whose audio starts further in
// (a metadata chunk before it) or is followed by a second audio chunk,
// blocks from before the start, in the middle, across the end and of more
// than a megabyte, channels left out (null) and more channels asked for than
// the file has (zeros).
TEST_F(AudioFileReader, PlainPcmReadsAsTheToolkitReadsIt) {
  constexpr int kChannels = 7;
  constexpr int kFrames = 60000;
  std::uint32_t x = 99u;
  std::vector<std::vector<std::int32_t>> channels(kChannels, std::vector<std::int32_t>(kFrames));
  for (auto& channel : channels)
    for (auto& v : channel) {
      x = x * 1664525u + 1013904223u;
      v = static_cast<std::int32_t>(x);
    }
  juce::StringPairArray metadata;
  metadata.set(juce::WavAudioFormat::bwavDescription, "a chunk before the audio");
  struct Case {
    int bits;
    bool metadata;
    bool secondAudioChunk;
  };
  for (const Case c : {Case{16, false, false}, Case{24, false, false}, Case{24, true, false}, Case{16, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, metadata " << c.metadata << ", second chunk "
                                    << c.secondAudioChunk);
    const std::string path = temp.path() + "/plain.wav";
    juce::WavAudioFormat wav;
    writeAudioFile(wav, path, 48000.0, c.bits, channels, c.metadata ? metadata : juce::StringPairArray());
    // The toolkit's reader takes the last audio chunk: it reads the file as
    // it was before the second was added.
    const std::string reference = temp.path() + "/reference.wav";
    fs::copy_file(path, reference, fs::copy_options::overwrite_existing);
    if (c.secondAudioChunk) {
      // A second audio chunk after the first, the form's length raised to take it in.
      std::string bytes = fileText(path) + chunk("data", std::string(600, '\x55'));
      const auto form = static_cast<std::uint32_t>(bytes.size() - 8);
      bytes.replace(4, 4, littleEndian(form, 4));
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    const auto mine = createWavReader(std::make_unique<juce::FileInputStream>(juce::File(path)));
    const auto theirs = openWav(reference);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(mine->lengthInSamples, theirs->lengthInSamples);
    ASSERT_EQ(mine->lengthInSamples, kFrames);
    struct Block {
      std::int64_t start;
      int count;
    };
    const Block blocks[] = {{-5, 40}, {0, 1}, {777, 4096}, {kFrames - 100, 300}, {3, 50000}};
    constexpr int kAsked = kChannels + 2;
    std::vector<std::vector<int>> got(kAsked, std::vector<int>(50000)), want = got;
    for (const Block& b : blocks) {
      std::vector<int*> gotPointers, wantPointers;
      for (int k = 0; k < kAsked; ++k) {
        std::fill(got[static_cast<std::size_t>(k)].begin(), got[static_cast<std::size_t>(k)].end(), 3);
        std::fill(want[static_cast<std::size_t>(k)].begin(), want[static_cast<std::size_t>(k)].end(), 3);
        // Channel 2 is not asked for.
        gotPointers.push_back(k == 2 ? nullptr : got[static_cast<std::size_t>(k)].data());
        wantPointers.push_back(k == 2 ? nullptr : want[static_cast<std::size_t>(k)].data());
      }
      ASSERT_TRUE(mine->read(gotPointers.data(), kAsked, b.start, b.count, false));
      ASSERT_TRUE(theirs->read(wantPointers.data(), kAsked, b.start, b.count, false));
      for (int k = 0; k < kAsked; ++k)
        for (int i = 0; i < b.count; ++i)
          ASSERT_EQ(got[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)],
                    want[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)])
              << "block at " << b.start << ", channel " << k << ", frame " << i;
    }
  }
}

TEST_F(AudioFileReader, ReadsClipToTheEndAndRefuseStartsBeyondIt) {
  const auto reader = openWav(intWav);
  ASSERT_NE(reader, nullptr);
  std::vector<std::int32_t> buffer(1000, 12345);

  EXPECT_EQ(readAudioChannel(nullptr, 0, 10, buffer.data(), false), 1);
  EXPECT_EQ(readAudioChannel(reader.get(), 100, 10, buffer.data(), false), 2);
  EXPECT_EQ(readAudioChannel(reader.get(), 101, 10, buffer.data(), false), 2);

  // 1000 samples from 10 before the end read those 10 and nothing more.
  EXPECT_EQ(readAudioChannel(reader.get(), 90, 1000, buffer.data(), false), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], (90 + i) * 256) << i;
  EXPECT_EQ(buffer[10], 12345);

  EXPECT_EQ(readAudioChannel(reader.get(), 0, 0, buffer.data(), false), 0);
  EXPECT_EQ(buffer[0], 90 * 256);
}

TEST_F(AudioFileReader, ConvertsBetweenIntegerAndFloatSamples) {
  const auto ints = openWav(intWav);
  const auto floats = openWav(floatWav);
  ASSERT_NE(ints, nullptr);
  ASSERT_NE(floats, nullptr);
  ASSERT_TRUE(floats->usesFloatingPointData);

  std::vector<std::int32_t> buffer(6);
  ASSERT_EQ(readAudioChannel(ints.get(), 0, 2, buffer.data(), true), 0);
  EXPECT_EQ(std::bit_cast<float>(buffer[0]), -1.0f);
  EXPECT_EQ(std::bit_cast<float>(buffer[1]), 256.0f / 2147483648.0f);

  // x * 2^31 on the 24-bit grid; +1.0 and beyond clip to the largest 24-bit value.
  ASSERT_EQ(readAudioChannel(floats.get(), 0, 6, buffer.data(), false), 0);
  const std::int32_t expected[] = {1073741824, int32Min, 0x7FFFFF00, 0x7FFFFF00, -1073741824, 536870912};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(buffer[i], expected[i]) << i;

  // The same format both sides: the samples stay as read.
  ASSERT_EQ(readAudioChannel(floats.get(), 0, 1, buffer.data(), true), 0);
  EXPECT_EQ(std::bit_cast<float>(buffer[0]), 0.5f);
  ASSERT_EQ(readAudioChannel(ints.get(), 1, 1, buffer.data(), false), 0);
  EXPECT_EQ(buffer[0], 256);
}

// Words beyond 24 bits reach every reader of the service rounded to the
// 24-bit grid by one rule (to the nearest, ties to even), and the intake can
// say what that does not keep: the samples rounded, and the float samples
// beyond full scale, which a 24-bit output clips.
TEST_F(AudioFileReader, WordsBeyond24BitsAreRoundedToThe24BitGrid) {
  // value in, value out (32-bit integers; 256 is one 24-bit step)
  const std::vector<std::pair<std::int32_t, std::int32_t>> integers = {
      {0x100, 0x100},         {0x17F, 0x100},       {0x180, 0x200},           {0x280, 0x200},
      {0x281, 0x300},         {-0x17F, -0x100},     {-0x181, -0x200},         {-0x180, -0x200},
      {int32Max, 0x7FFFFF00}, {int32Min, int32Min}, {0x7FFFFF7F, 0x7FFFFF00},
  };
  // A 32-bit integer PCM file (the toolkit writes 32 bits as float).
  std::string words;
  for (const auto& [in, out] : integers) words += littleEndian(static_cast<std::uint32_t>(in), 4);
  const std::string wide = temp.path() + "/int32.wav";
  std::ofstream(wide, std::ios::binary) << riffWave(chunk("fmt ", littleEndian(1, 2) + littleEndian(1, 2) +
                                                                      littleEndian(48000, 4) + littleEndian(192000, 4) +
                                                                      littleEndian(4, 2) + littleEndian(32, 2)) +
                                                    chunk("data", words));
  juce::WavAudioFormat wav;
  // A float file: on the grid, off it (ties to even), beyond full scale.
  const float step = 1.0f / 8388608.0f;
  const std::vector<std::pair<float, float>> floats = {
      {0.5f, 0.5f},
      {0.5f + 0.5f * step, 0.5f},
      {0.5f + 1.5f * step, 0.5f + 2.0f * step},
      {-0.75f - 0.5f * step, -0.75f},
      {1.5f, 1.5f},
      {-2.0f, -2.0f},
      {1.0f, 1.0f},
  };
  std::vector<std::int32_t> bits;
  for (const auto& [in, out] : floats) bits.push_back(floatBits(in));
  const std::string wideFloat = temp.path() + "/float32_loud.wav";
  writeAudioFile(wav, wideFloat, 48000.0, 32, {bits});

  const auto ints = createAudioReader(juce::File(wide), std::make_unique<juce::FileInputStream>(juce::File(wide)));
  ASSERT_NE(ints, nullptr);
  ASSERT_FALSE(ints->usesFloatingPointData);
  std::vector<std::int32_t> got(integers.size());
  ASSERT_EQ(readAudioChannel(ints.get(), 0, static_cast<int>(got.size()), got.data(), false), 0);
  for (std::size_t i = 0; i < integers.size(); ++i) EXPECT_EQ(got[i], integers[i].second) << integers[i].first;
  ASSERT_EQ(readAudioChannel(ints.get(), 0, static_cast<int>(got.size()), got.data(), true), 0);
  for (std::size_t i = 0; i < integers.size(); ++i)
    EXPECT_EQ(std::bit_cast<float>(got[i]), static_cast<float>(integers[i].second / 2147483648.0)) << i;

  const auto loud =
      createAudioReader(juce::File(wideFloat), std::make_unique<juce::FileInputStream>(juce::File(wideFloat)));
  ASSERT_NE(loud, nullptr);
  got.assign(floats.size(), 0);
  ASSERT_EQ(readAudioChannel(loud.get(), 0, static_cast<int>(got.size()), got.data(), true), 0);
  for (std::size_t i = 0; i < floats.size(); ++i) EXPECT_EQ(std::bit_cast<float>(got[i]), floats[i].second) << i;

  // What the intake says of each file.
  const word_length_losses intLosses = wordLengthLosses(wide);
  EXPECT_EQ(intLosses.bits, 32);
  EXPECT_EQ(intLosses.rounded, 9);
  EXPECT_EQ(intLosses.clipped, 0);
  EXPECT_EQ(wordLengthWarning(intLosses),
            "the file's 32-bit integer samples are taken as 24-bit integers: 9 samples are rounded, their bits beyond "
            "the 24th not kept");
  const word_length_losses floatLosses = wordLengthLosses(wideFloat);
  EXPECT_EQ(floatLosses.rounded, 3);
  EXPECT_EQ(floatLosses.clipped, 3);
  EXPECT_EQ(wordLengthWarning(floatLosses),
            "the file's 32-bit float samples are taken as 24-bit integers: 3 samples are rounded, their bits beyond "
            "the 24th not kept; 3 samples beyond full scale are clipped at it in a 24-bit output");
  // A 24-bit file loses nothing and is not read for it.
  EXPECT_EQ(wordLengthWarning(wordLengthLosses(intWav)), "");
}

TEST_F(AudioFileReader, ReadsSeveralChannels) {
  const auto reader = openWav(floatWav);
  ASSERT_NE(reader, nullptr);
  std::vector<std::int32_t> left(80, 7), right(80, 7), third(80, 7);
  std::int32_t* buffers[] = {left.data(), right.data(), third.data()};

  // Three asked of a two-channel file: two are read, the third stays.
  EXPECT_EQ(readAudioChannels(reader.get(), 3, 45, 80, buffers, false), 0);
  EXPECT_EQ(left[0], 536870912);
  EXPECT_EQ(right[4], -1610612736);
  EXPECT_EQ(left[5], 7);
  EXPECT_EQ(third[0], 7);

  // An absent buffer is skipped.
  std::int32_t* onlyRight[] = {nullptr, right.data()};
  EXPECT_EQ(readAudioChannels(reader.get(), 2, 0, 1, onlyRight, true), 0);
  EXPECT_EQ(std::bit_cast<float>(right[0]), -0.75f);

  EXPECT_EQ(readAudioChannels(reader.get(), 2, 50, 1, buffers, true), 2);
  EXPECT_EQ(readAudioChannels(nullptr, 2, 0, 1, buffers, true), 1);
}

// What a stat of the path finds now, as a read of the media is given it.
file_state pathState(const std::string& path) {
  struct stat status {};
  file_state state;
  if (::stat(path.c_str(), &status) != 0) return state;
  state.device = static_cast<std::uint64_t>(status.st_dev);
  state.inode = static_cast<std::uint64_t>(status.st_ino);
  state.bytes = static_cast<std::int64_t>(status.st_size);
  state.written = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return state;
}

// A reader told its file, as the media reads open it.
std::unique_ptr<juce::AudioFormatReader> openTold(const std::string& path) {
  auto reader = createWavReader(std::make_unique<juce::FileInputStream>(juce::File(path)));
  if (reader) noteReaderFile(reader.get(), pathState(path));
  return reader;
}

// Reads from the bytes read ahead give every word a plain read gives, in
// every form of file (those the service reads itself and those the toolkit
// reads), for blocks of one frame, of odd sizes, of a session's 1,024 and
// of more than the bytes read ahead, going on, back within and beyond the
// bytes held, to the end and past it, as integers and as floats.
TEST_F(AudioFileReader, ReadsFromTheBytesReadAheadGiveThePlainReadsWords) {
  constexpr int kFrames = 70000;  // 16-bit stereo: 280 kB, two buffers' worth and more
  std::uint32_t x = 7u;
  const auto channelsOf = [&x](int count) {
    std::vector<std::vector<std::int32_t>> channels(static_cast<std::size_t>(count),
                                                    std::vector<std::int32_t>(kFrames));
    for (auto& channel : channels)
      for (auto& v : channel) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::int32_t>(x);
      }
    return channels;
  };
  // 16-bit stereo PCM of the extensible format, and after a metadata chunk
  // of an odd length (its pad byte before the audio).
  const auto handMade = [&](bool extensible) {
    const std::uint32_t channels = 2;
    std::string format = littleEndian(extensible ? 0xFFFE : 1, 2) + littleEndian(channels, 2) + littleEndian(44100, 4) +
                         littleEndian(44100 * 4, 4) + littleEndian(4, 2) + littleEndian(16, 2);
    if (extensible)
      format += littleEndian(22, 2) + littleEndian(16, 2) + littleEndian(3, 4) + littleEndian(1, 2) +
                std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    std::string audio;
    for (int n = 0; n < kFrames * 2; ++n) {
      x = x * 1664525u + 1013904223u;
      audio += littleEndian(x >> 16, 2);
    }
    return riffWave(chunk("fmt ", format) + (extensible ? "" : chunk("LIST", std::string(13, 'a'))) +
                    chunk("data", audio));
  };
  struct Case {
    const char* name;
    int bits;
    int channels;  // 0: a hand-made file
    bool extensible;
  };
  const Case cases[] = {{"16-bit stereo", 16, 2, false},
                        {"16-bit mono", 16, 1, false},
                        {"16-bit 6 channels", 16, 6, false},
                        {"24-bit stereo", 24, 2, false},
                        {"24-bit 6 channels", 24, 6, false},
                        {"8-bit stereo", 8, 2, false},
                        {"32-bit float stereo", 32, 2, false},
                        {"extensible 16-bit stereo", 16, 0, true},
                        {"16-bit stereo, an odd chunk before the audio", 16, 0, false}};
  struct Block {
    std::int64_t start;
    int count;
  };
  // {31745, 1024}: one frame beyond the 32,768 of 16-bit stereo read ahead from 0.
  const Block blocks[] = {{0, 1024},
                          {1024, 1024},
                          {1000, 7},
                          {2048, 1},
                          {31745, 1024},
                          {-5, 40},
                          {33000, 4099},
                          {0, 33},
                          {5, 40000},
                          {30000, 1024},
                          {kFrames - 700, 1024},
                          {kFrames - 1, 1},
                          {kFrames - 2000, 1000},
                          {kFrames, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp.path() + "/ahead.wav";
    if (c.channels == 0) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << handMade(c.extensible);
    } else {
      juce::WavAudioFormat wav;
      auto channels = channelsOf(c.channels);
      if (c.bits == 32)
        for (auto& channel : channels)
          for (auto& v : channel) v = floatBits(static_cast<float>(v) / 2147483648.0f);
      writeAudioFile(wav, path, 48000.0, c.bits, channels);
    }
    const auto mine = openTold(path);
    const auto theirs = openWav(path);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(mine->lengthInSamples, kFrames);
    const int fileChannels = static_cast<int>(mine->numChannels);
    std::vector<std::vector<std::int32_t>> got(static_cast<std::size_t>(fileChannels),
                                               std::vector<std::int32_t>(40000));
    auto want = got;
    std::vector<std::int32_t*> gotPointers, wantPointers;
    for (int k = 0; k < fileChannels; ++k) {
      gotPointers.push_back(got[static_cast<std::size_t>(k)].data());
      wantPointers.push_back(want[static_cast<std::size_t>(k)].data());
    }
    // One channel left out of a wide file: the others still land in theirs.
    if (fileChannels > 2) gotPointers[1] = wantPointers[1] = nullptr;
    for (const bool floats : {true, false})
      for (const Block& b : blocks) {
        for (auto& channel : got) std::fill(channel.begin(), channel.end(), 3);
        for (auto& channel : want) std::fill(channel.begin(), channel.end(), 3);
        const file_state now = pathState(path);
        const int result =
            readAudioChannels(mine.get(), fileChannels, b.start, b.count, gotPointers.data(), floats, &now);
        ASSERT_EQ(result, readAudioChannels(theirs.get(), fileChannels, b.start, b.count, wantPointers.data(), floats))
            << "block at " << b.start;
        ASSERT_EQ(result, b.start < kFrames ? 0 : 2);
        for (std::size_t k = 0; k < got.size(); ++k) {
          const auto differs = std::mismatch(got[k].begin(), got[k].end(), want[k].begin());
          ASSERT_EQ(differs.first, got[k].end())
              << "block at " << b.start << " of " << b.count << (floats ? ", floats" : ", integers") << ": channel "
              << k << ", frame " << (differs.first - got[k].begin());
        }
      }
  }
}

// The bytes read ahead stand for the file only while the path names it and
// it holds them: a file cut between reads fails the reads past the cut even
// where they were read ahead, and a file put in its place is not read (the
// reader reads its own file, as it did before); reads given no stat read
// the file as it is.
TEST_F(AudioFileReader, BytesReadAheadAreNotTakenForAFileCutOrReplaced) {
  const std::string path = temp.path() + "/ahead.wav";
  std::vector<std::int32_t> ramp(48000);
  for (int i = 0; i < 48000; ++i) ramp[static_cast<std::size_t>(i)] = (i % 30000) * 65536;
  juce::WavAudioFormat wav;
  writeAudioFile(wav, path, 48000.0, 16, {ramp, ramp});
  std::vector<std::int32_t> left(1024), right(1024);
  std::int32_t* channels[] = {left.data(), right.data()};
  const auto read = [&](juce::AudioFormatReader* reader, std::int64_t start) {
    const file_state now = pathState(path);
    return readAudioChannels(reader, 2, start, 1024, channels, false, &now);
  };
  {
    SCOPED_TRACE("cut");
    const auto reader = openTold(path);
    ASSERT_EQ(read(reader.get(), 0), 0);  // reads ahead some 32,000 frames
    const std::string whole = fileText(path);
    // A stat made before a cut (the file cut between a stat and its read):
    // the bytes read for a block beyond those read ahead fall short, and
    // the read fails.
    const file_state before = pathState(path);
    fs::resize_file(path, 44 + 33500 * 4);
    EXPECT_EQ(readAudioChannels(reader.get(), 2, 33000, 1024, channels, false, &before), 1);
    fs::resize_file(path, fs::file_size(path) / 10);  // about 3,300 frames left
    EXPECT_EQ(read(reader.get(), 2048), 0);
    EXPECT_EQ(left[1000], 3048 * 65536);
    EXPECT_EQ(read(reader.get(), 4096), 1);
    EXPECT_EQ(read(reader.get(), 8192), 1);
    EXPECT_EQ(readAudioChannels(reader.get(), 2, 8192, 1024, channels, false), 1);
    EXPECT_EQ(read(reader.get(), 1024), 0);
    EXPECT_EQ(right[5], 1029 * 65536);
    // Written whole again, the file reads whole.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
    EXPECT_EQ(read(reader.get(), 8192), 0);
    EXPECT_EQ(left[3], 8195 * 65536);
  }
  {
    SCOPED_TRACE("written over in place");
    // Written long ago, so that writing over it shows in its time however
    // coarse the file system's clock.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    const auto reader = openTold(path);
    ASSERT_EQ(read(reader.get(), 0), 0);  // reads ahead some 32,000 frames
    {
      // Frame 3000's left sample, within the bytes read ahead, made 12345.
      const auto audio = static_cast<std::streamoff>(fileText(path).find("data") + 8);
      std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(audio + 3000 * 4);
      const char sample[] = {static_cast<char>(12345 & 0xFF), static_cast<char>(12345 >> 8)};
      file.write(sample, 2);
    }
    ASSERT_EQ(read(reader.get(), 2048), 0);
    EXPECT_EQ(left[952], 12345 * 65536);
    EXPECT_EQ(right[952], 3000 * 65536);
  }
  {
    SCOPED_TRACE("replaced");
    const auto reader = openTold(path);
    ASSERT_EQ(read(reader.get(), 0), 0);
    // Another file as long put in its place; the reader's own file kept by
    // a second name.
    const std::string own = temp.path() + "/own.wav";
    fs::create_hard_link(path, own);
    std::vector<std::int32_t> other(48000, 77 * 65536);
    const std::string next = temp.path() + "/next.wav";
    writeAudioFile(wav, next, 48000.0, 16, {other, other});
    fs::rename(next, path);
    ASSERT_EQ(read(reader.get(), 1024), 0);
    EXPECT_EQ(left[7], 1031 * 65536);
    // Its own file cut: the path's stat, of the other file, does not stand
    // for it, and a block it read ahead fails as the file now is.
    fs::resize_file(own, fs::file_size(own) / 10);
    EXPECT_EQ(read(reader.get(), 20000), 1);
    EXPECT_EQ(read(reader.get(), 2048), 0);
    EXPECT_EQ(left[7], 2055 * 65536);
  }
}

}  // namespace service_sources_media_audio_file_reader_test
