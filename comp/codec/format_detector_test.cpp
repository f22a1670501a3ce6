/*
 * Exercises the detector through its C function table, with synthetic carrier streams and audio
 * made by sox. The fixture builds an instance in its own memory, feeds it blocks of 32 samples and
 * collects copies of the reported segments and metadata, which the tests then compare with
 * positions worked out by hand. Covered are segment timing, CRC failures, hysteresis, metadata,
 * refused input and ordinary audio that must not be taken for codec.
 */
#include "comp/codec/format_detector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comp/codec/api/format_detector_api.h"
#include "comp/codec/layouts.h"
#include "comp/codec/unit_builder_for_tests.h"
#include "core/io/testing/temp_dir.h"

namespace vimo::codec::v3::format {
namespace comp_codec_format_detector_test {

using testing::UnitSpec;

// Owns both the instance and the memory it lives in, so the instance must be destructed before
// memory_ is refilled or released.
class FormatDetectorTest : public ::testing::Test {
 protected:
  void make(Parameters p) {
    api_ = vimo_codec_decoder_v3_api_FormatDetector_get();
    // Whole 64-bit words provide the 8-byte alignment the detector asks for; 788 bytes become 99
    // words, or 792 bytes.
    memory_.assign(api_->header.instance_size(&p) / 8 + 1, 0);
    instance_ = api_->header.construct(memory_.data(), &p);
    ASSERT_NE(instance_, nullptr);
    (void)api_->set_segment_callback(instance_, this, [](void* self, const Segment* s) {
      static_cast<FormatDetectorTest*>(self)->segments_.push_back(*s);
    });
    (void)api_->set_metadata_callback(instance_, this, [](void* self, const Metadata* m) {
      static_cast<FormatDetectorTest*>(self)->metadata_.push_back(*m);
    });
  }
  void TearDown() override {
    // Null when a test never built an instance, or destructed it and could not build the next.
    if (instance_ != nullptr) api_->header.destruct(instance_);
  }
  // Feeds the stream block by block; returns the first non-zero result.
  vimo_ReturnCode_t feed(const testing::CarrierStream& s, uint32_t layout, uint32_t rate = 48000) {
    // Samples after the last full block are not fed: a stream of 2069 samples yields 64 blocks, or
    // 2048 samples.
    for (uint32_t at = 0; at + 32 <= s.length; at += 32) {
      vimo_Frames_const_int32_t f{32, rate, 24, 0, {}};
      for (size_t k = 0; k < s.channels.size(); ++k) f.channels[s.channels[k]] = s.samples[k].data() + at;
      const vimo_ReturnCode_t rc = api_->process(instance_, &f, layout);
      if (rc != VIMO_RC_OK) return rc;
    }
    return VIMO_RC_OK;
  }

  const vimo_codec_decoder_v3_api_FormatDetector_t* api_ = nullptr;
  std::vector<uint64_t> memory_;
  void* instance_ = nullptr;
  std::vector<Segment> segments_;
  std::vector<Metadata> metadata_;
};

// Eight channels at 48 kHz, with positions counted from 0.
Parameters params(uint32_t segment, uint32_t confirmation, bool crc, bool analyse) {
  return Parameters{8, 48000, segment, confirmation, crc ? 1u : 0u, 0, analyse ? 1u : 0u};
}

// Units of a 5.0 original in a stereo carrier: every channel names the
// original and carries one channel.
std::vector<UnitSpec> units_for(uint32_t N, uint32_t e) {
  UnitSpec l;
  l.N = N;
  l.e = e;
  l.slots[0] = 0;
  // Layout code 1 is the 5.0 original, mask 55. Code 30 attenuates channel 0 by 3 dB, and only the
  // left unit carries it, so a test can tell which channel a gain came from.
  l.instructions = {{kOpChannelInputConf, 1, true, 0, false}, {kOpAttenuate, 0, true, 30, true}};
  UnitSpec r = l;
  r.slots[0] = 1;
  r.instructions = {{kOpChannelInputConf, 1, true, 0, false}, {kOpSecondaryDownmixGains, 0x100, true, 0, false}};
  return {l, r};
}

TEST_F(FormatDetectorTest, PlainPcmReportsNoCodecEverySegment) {
  make(params(1024, 0, true, false));
  // 2080 samples are just enough for two segments: the one ending at 2048 needs a position of at
  // least 2064, and the next block boundary is 2080.
  auto s = testing::build_stream({0, 1}, {}, 1056 + 32 * 32, 0);
  // Let some noise blocks carry set bit-0 runs; they never form a unit.
  for (uint32_t i = 0; i < s.length; ++i) s.samples[0][i] = s.samples[1][i] = testing::noise_samples(1, i)[0];
  for (uint32_t at = 0; at < s.length; at += 32) {
    vimo_Frames_const_int32_t f{32, 48000, 24, 0, {}};
    f.channels[0] = s.samples[0].data() + at;
    f.channels[1] = s.samples[1].data() + at;
    ASSERT_EQ(api_->process(instance_, &f, 3), VIMO_RC_OK);
    uint64_t pos = 0;
    ASSERT_EQ(api_->position(instance_, &pos), VIMO_RC_OK);
    // The segment ends at 1024 but is held back for 16 more samples, so it appears at the first
    // block boundary from 1040 on, which is 1056.
    if (pos < 1056) {
      EXPECT_TRUE(segments_.empty());
    }
    if (pos == 1056) {
      ASSERT_EQ(segments_.size(), 1u);
    }
  }
  ASSERT_EQ(segments_.size(), 2u);
  EXPECT_EQ(segments_[0].start, 0u);
  EXPECT_EQ(segments_[0].length, 1024u);
  EXPECT_EQ(segments_[0].state, 0u);
  EXPECT_EQ(segments_[1].start, 1024u);
}

TEST_F(FormatDetectorTest, UnitsWithMatchingCrcsAreCodecSegments) {
  make(params(1024, 0, true, false));
  // 1000 is no multiple of 32, so units begin and end inside blocks: with a lead-in of 5 samples,
  // the second starts at 1005, which is 13 samples into its block.
  auto units = units_for(1000, 6);
  auto s = testing::build_stream({0, 1}, {units, units}, 5, 64);
  ASSERT_EQ(feed(s, 3), VIMO_RC_OK);
  ASSERT_GE(segments_.size(), 3u);
  // The 5 samples ahead of the first unit form a short segment of their own, closed by the unit's
  // start.
  EXPECT_EQ(segments_[0].start, 0u);
  EXPECT_EQ(segments_[0].length, 5u);
  EXPECT_EQ(segments_[1].start, 5u);
  EXPECT_EQ(segments_[1].length, 1000u);
  EXPECT_EQ(segments_[1].state, 1u);
  EXPECT_EQ(segments_[2].length, 1000u);
  EXPECT_EQ(segments_[2].state, 1u);
}

TEST_F(FormatDetectorTest, AWrongCrcInOneChannelIsNotCodec) {
  make(params(1024, 0, true, false));
  auto units = units_for(1000, 6);
  auto s = testing::build_stream({0, 1}, {units}, 5, 64);
  // Sample 500 lies within the unit, which spans 5 to 1004. The unit is still found at its full
  // length, but one channel's mismatch is enough to report it as not codec.
  s.samples[1][500] ^= 1 << 12;  // an audio bit
  ASSERT_EQ(feed(s, 3), VIMO_RC_OK);
  ASSERT_GE(segments_.size(), 2u);
  EXPECT_EQ(segments_[1].length, 1000u);
  EXPECT_EQ(segments_[1].state, 0u);
}

TEST_F(FormatDetectorTest, ConfirmationHysteresis) {
  // A count of 2 gives a highest confidence of 3. Segment and unit are both 256 samples long, so
  // each entry below covers the same stretch of time.
  make(params(256, 2, true, false));
  auto units = units_for(256, 8);
  // A codec unit, then plain audio.
  auto s = testing::build_stream({0, 1}, {units, units, units}, 0, 256 * 4);
  ASSERT_EQ(feed(s, 3), VIMO_RC_OK);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (const Segment& g : segments_) seen.push_back({g.state, g.confidence});
  // Three codec units confirm state 1 (confidence 1, 2, 3: the first
  // contrary segment lowers, a second lowers, the third switches).
  ASSERT_GE(seen.size(), 6u);
  // The detector starts in state 0 at confidence 3, so the first two units only wear that down and
  // the third switches the state. The three audio segments after them do the same in reverse.
  EXPECT_EQ(seen[0], (std::pair<uint32_t, uint32_t>{0, 2}));
  EXPECT_EQ(seen[1], (std::pair<uint32_t, uint32_t>{0, 1}));
  EXPECT_EQ(seen[2], (std::pair<uint32_t, uint32_t>{1, 3}));
  EXPECT_EQ(seen[3], (std::pair<uint32_t, uint32_t>{1, 2}));
  EXPECT_EQ(seen[4], (std::pair<uint32_t, uint32_t>{1, 1}));
  EXPECT_EQ(seen[5], (std::pair<uint32_t, uint32_t>{0, 3}));
}

TEST_F(FormatDetectorTest, AnalysesMetadataOfConfirmedUnits) {
  make(params(1024, 0, true, true));
  auto units = units_for(1000, 6);
  auto s = testing::build_stream({0, 1}, {units, units}, 5, 64);
  ASSERT_EQ(feed(s, 3), VIMO_RC_OK);
  // One report for each unit, not one for each channel.
  ASSERT_EQ(metadata_.size(), 2u);
  const Metadata& m = metadata_[0];
  // 55 is 1 + 2 + 4 + 16 + 32, which means channels 0, 1, 2, 4 and 5.
  EXPECT_EQ(m.original_layout, 55u);
  EXPECT_EQ(m.roles[0], 0u);
  EXPECT_EQ(m.roles[1], 1u);
  // Channel 2 belongs to the original but not to the stereo carrier, so its role keeps the initial
  // value.
  EXPECT_EQ(m.roles[2], 31u);
  ASSERT_TRUE(m.primary_gains[0].present);
  EXPECT_FLOAT_EQ(m.primary_gains[0].gain.value_in_dB, -3.0f);
  EXPECT_FALSE(m.primary_gains[1].present);
  ASSERT_TRUE(m.secondary_gains[1].present);  // R in nibble 2: code 1
  EXPECT_FLOAT_EQ(m.secondary_gains[1].gain.value_in_dB, -0.75f);
}

TEST_F(FormatDetectorTest, RefusalsAndSizes) {
  const auto* api = vimo_codec_decoder_v3_api_FormatDetector_get();
  Parameters p = params(0, 0, false, false);
  EXPECT_EQ(api->header.instance_size(&p), 788u);
  p.check_crc = 1;
  EXPECT_EQ(api->header.instance_size(&p), 1432u);
  p.analyse_metadata = 1;
  // A lower bound only, because the analyser's real size exceeds the published figure and depends
  // on the platform's type layout.
  EXPECT_GE(api->header.instance_size(&p), 76144u);
  EXPECT_EQ(api->header.instance_size(nullptr), 0u);

  Parameters small = params(1024, 0, false, true);
  small.max_channel_count = 2;
  make(small);
  int32_t block[64] = {};
  // From here on each call has one thing wrong, put right before the next, because process stops
  // at the first check that fails.
  vimo_Frames_const_int32_t f{64, 48000, 24, 0, {block, block}};
  EXPECT_EQ(api_->process(instance_, &f, 3), VIMO_CODEC_V3_FORMAT_DETECTOR_RC_UNEXPECTED_BLOCK_SIZE);
  f.frame_size = 32;
  f.bit_depth = 16;
  EXPECT_EQ(api_->process(instance_, &f, 3), VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH);
  f.bit_depth = 24;
  f.sample_rate = 44100;
  EXPECT_EQ(api_->process(instance_, &f, 3), VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE);
  f.sample_rate = 48000;
  // The first accepted block also fixes channels 0 and 1 as the ones the analyser follows.
  EXPECT_EQ(api_->process(instance_, &f, 3), VIMO_RC_OK);
  f.channels[2] = block;
  // Mask 7 names three channels where two are allowed.
  EXPECT_EQ(api_->process(instance_, &f, 7), VIMO_CODEC_V3_FORMAT_DETECTOR_RC_TOO_MANY_CHANNELS);
  // The analyser watches channels 0 to 8 only.
  f.channels[2] = nullptr;
  f.channels[9] = block;
  // Two channels pass the count check, so this refusal comes from the analyser.
  EXPECT_EQ(api_->process(instance_, &f, 1u | (1u << 9)), VIMO_RC_ERROR);
  EXPECT_EQ(api_->process(nullptr, &f, 3), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(api_->process(instance_, nullptr, 3), VIMO_RC_NULLPTR);
}

TEST_F(FormatDetectorTest, UnsupportedRateDetectsNothing) {
  Parameters p = params(64, 0, true, false);
  p.sample_rate = 32000;
  make(p);
  auto s = testing::build_stream({0, 1}, {units_for(256, 8)}, 0, 128);
  // The rate must match the parameters or each block would be refused. The stream holds a real
  // unit, yet the sync detector is not run at this rate, so time simply passes in segments of 64
  // samples.
  ASSERT_EQ(feed(s, 3, 32000), VIMO_RC_OK);
  ASSERT_FALSE(segments_.empty());
  for (const Segment& g : segments_) EXPECT_EQ(g.state, 0u);
}

// Stereo audio made by sox as raw little-endian PCM of `bits` (16 or 24),
// widened to 24-bit samples the way a source reader hands them on; empty when
// sox is missing or fails.
testing::CarrierStream sox_stereo(const std::string& synth, uint32_t bits) {
  // A folder of its own: runs of the suite side by side (other trees on the
  // machine, a repeated run) must not read each other's half-written file.
  const ::vimo::testing::TempDir folder;
  const std::string path = folder / ("vimocodec_detector_" + std::to_string(bits) + ".raw");
  const std::string command = "sox -n -r 48000 -c 2 -b " + std::to_string(bits) + " -e signed-integer -t raw '" + path +
                              "' synth 0.1 " + synth + " >/dev/null 2>&1";
  testing::CarrierStream s;
  // The empty stream has length 0, which callers take as the signal to skip.
  if (std::system(command.c_str()) != 0) return s;
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bytes are already in memory, so the file can go before they are decoded.
  std::remove(path.c_str());
  const uint32_t width = bits / 8;
  // A stereo frame takes 4 bytes at 16 bits and 6 at 24; an incomplete last frame is dropped.
  const size_t frames = bytes.size() / (2 * width);
  s.channels = {0, 1};
  s.samples.assign(2, std::vector<int32_t>(frames));
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t ch = 0; ch < 2; ++ch) {
      // Channels alternate sample by sample: in 16-bit data, frame 3 of channel 1 is sample 7 and
      // starts at byte 14.
      const unsigned char* b = bytes.data() + (2 * i + ch) * width;
      uint32_t v = 0;
      for (uint32_t k = 0; k < width; ++k) v |= uint32_t{b[k]} << (8 * k);
      // Sign-extend, then place 16-bit audio in the upper bits of 24.
      const auto x = static_cast<int32_t>(v << (32 - bits)) >> (32 - bits);
      // The 16-bit value 0xFFFE is -2 and becomes -512. The low eight bits end up clear, so bit 0
      // is never set in this material.
      s.samples[ch][i] = bits == 16 ? x * 256 : x;
    }
  }
  s.length = static_cast<uint32_t>(frames);
  return s;
}

// Ordinary audio never looks like units: tones, noise, a full-scale square
// wave (long runs of samples with bit 0 set) and 16-bit material.
TEST_F(FormatDetectorTest, SoxMadeAudioIsNotCodec) {
  struct Case {
    const char* synth;
    uint32_t bits;
  } cases[] = {{"sine 1000", 24},   {"sine 440 sine 3000", 24}, {"whitenoise", 24},
               {"square 1000", 24}, {"pinknoise", 16},          {"square 1000", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.synth) + " " + std::to_string(c.bits));
    const testing::CarrierStream s = sox_stereo(c.synth, c.bits);
    if (s.length == 0) GTEST_SKIP() << "sox is not available";
    // 0.1 seconds at 48 kHz.
    ASSERT_EQ(s.length, 4800u);
    // make overwrites memory_, so the previous instance has to be destructed first; clearing the
    // pointer keeps TearDown from doing it again if make fails.
    if (instance_ != nullptr) api_->header.destruct(instance_);
    instance_ = nullptr;
    segments_.clear();
    metadata_.clear();
    make(params(1024, 0, true, true));
    ASSERT_EQ(feed(s, 3), VIMO_RC_OK);
    // 4800 samples complete four segments of 1024, the last one ending at 4096.
    ASSERT_GE(segments_.size(), 3u);
    for (const Segment& seg : segments_) EXPECT_EQ(seg.state, 0u) << seg.start;
    EXPECT_TRUE(metadata_.empty());
  }
  // Frames that say 16 bits are refused, not reported as a stream.
  const testing::CarrierStream s = sox_stereo("sine 1000", 16);
  if (s.length == 0) GTEST_SKIP() << "sox is not available";
  // The samples were widened to 24 bits; only the declared depth of 16 causes the refusal.
  vimo_Frames_const_int32_t f{32, 48000, 16, 0, {}};
  f.channels[0] = s.samples[0].data();
  f.channels[1] = s.samples[1].data();
  EXPECT_EQ(api_->process(instance_, &f, 3), VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH);
}

}  // namespace comp_codec_format_detector_test
}  // namespace vimo::codec::v3::format
