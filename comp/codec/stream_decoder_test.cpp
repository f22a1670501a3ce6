/*
 * Drives the stream decoder through its C function table with synthetic carriers and compares the
 * samples that come out. The fixture builds an instance in its own memory and records what the
 * callbacks report; its run method feeds a stream block by block and shifts the output back by the
 * latency, so that tests index input and output with the same position. A test calls make first,
 * then run, then reads the recorded vectors. The one-unit decoder is the reference for restored
 * samples, and the carrier itself is the reference where nothing should be decoded.
 */
#include "comp/codec/stream_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/api/unit_decoder_api.h"
#include "comp/codec/unit_builder_for_tests.h"

namespace vimo::codec::v3::stream::decoder {
namespace comp_codec_stream_decoder_test {

using testing::UnitSpec;

// The callbacks get a pointer to the fixture and append to states_ and units_, which grow until a
// test clears them; output_ and layouts_ start afresh with each run.
class StreamDecoderTest : public ::testing::Test {
 protected:
  // Must not be called while an instance is alive, because assign overwrites the memory the
  // instance lives in.
  void make(uint32_t block, uint32_t max_in, uint32_t max_out, uint32_t backs = 1) {
    api_ = vimo_codec_decoder_v3_api_StreamDecoder_get();
    Parameters p{48000, block, max_in, max_out, backs};
    ASSERT_EQ(api_->validate(&p), VIMO_RC_OK);
    // The extra word covers sizes that are not a multiple of 8.
    memory_.assign(api_->header.instance_size(&p) / 8 + 1, 0);
    instance_ = api_->header.construct(memory_.data(), &p);
    ASSERT_NE(instance_, nullptr);
    block_ = block;
    max_out_ = max_out;
    (void)api_->set_state_callback(
        instance_, [](void* self, int32_t kind) { static_cast<StreamDecoderTest*>(self)->states_.push_back(kind); },
        this);
    (void)api_->set_unit_callback(
        instance_,
        [](void* self, const UnitInfo* info) { static_cast<StreamDecoderTest*>(self)->units_.push_back(*info); }, this);
  }
  void TearDown() override {
    // The instance lives in memory_, so it has to be destroyed while that vector still exists.
    if (instance_ != nullptr) api_->header.destruct(instance_);
  }
  // Runs the stream (and latency samples of silence) through the decoder;
  // output[ch] holds the output aligned to the input (latency removed).
  void run(const testing::CarrierStream& s, uint32_t layout, uint32_t change_at = 0, uint32_t layout2 = 0) {
    uint32_t latency = 0;
    (void)api_->latency(instance_, &latency);
    // Rounded up to whole blocks so that the last input sample also gets past the delay: 4000
    // samples with latency 1056 and blocks of 32 give 5056, exactly 158 blocks; 4001 samples would
    // give 5088.
    const uint32_t total = (s.length + latency + block_ - 1) / block_ * block_;
    output_.assign(31, std::vector<int32_t>(total, 0));
    std::vector<std::vector<int32_t>> in(31, std::vector<int32_t>(total + block_, 0));
    // Samples are indexed by place in the channel list, the frame arrays by channel id: for
    // channels 0, 1 and 3, samples[2] goes to in[3].
    for (size_t k = 0; k < s.channels.size(); ++k) {
      std::copy(s.samples[k].begin(), s.samples[k].end(), in[s.channels[k]].begin());
    }
    std::vector<std::vector<int32_t>> out(31, std::vector<int32_t>(block_));
    layouts_.clear();
    for (uint32_t at = 0; at < total; at += block_) {
      // The second layout applies from the first block that starts at or after change_at; 0 means
      // no change.
      const uint32_t l = change_at != 0 && at >= change_at ? layout2 : layout;
      vimo_Frames_const_int32_t fi{block_, 48000, 24, 0, {}};
      vimo_Frames_void_t fo{block_, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
      for (uint32_t ch = 0; ch < 31; ++ch) {
        // Input channels outside the layout stay null, while the output side offers all of
        // max_out_, since decode refuses a frame that lacks one of them.
        if ((l >> ch) & 1u) fi.channels[ch] = in[ch].data() + at;
        if ((max_out_ >> ch) & 1u) fo.channels[ch] = out[ch].data();
      }
      uint32_t written = 0;
      ASSERT_EQ(api_->decode(instance_, &fi, l, &fo, &written), VIMO_RC_OK);
      layouts_.push_back(written);
      for (uint32_t ch = 0; ch < 31; ++ch) {
        // Blocks that end within the latency have no counterpart in the input. With latency 1056
        // and blocks of 32, the first block kept starts at 1056 and its first sample lands at
        // position 0.
        if (at + block_ <= latency) continue;
        for (uint32_t i = 0; i < block_; ++i) {
          const int64_t pos = static_cast<int64_t>(at + i) - latency;
          if (pos >= 0) output_[ch][pos] = out[ch][i];
        }
      }
    }
  }

  const vimo_codec_decoder_v3_api_StreamDecoder_t* api_ = nullptr;
  std::vector<uint64_t> memory_;
  void* instance_ = nullptr;
  uint32_t block_ = 0;
  uint32_t max_out_ = 0;
  std::vector<int32_t> states_;
  std::vector<UnitInfo> units_;
  std::vector<std::vector<int32_t>> output_;
  std::vector<uint32_t> layouts_;
};

TEST(StreamDecoderSettings, LatenciesAndValidation) {
  const auto* api = vimo_codec_decoder_v3_api_StreamDecoder_get();
  // The latency is block x (n + 1), where n blocks cover 1024 samples: for 96, ten blocks reach
  // only 960, so n is 11 and the result is 12 x 96 = 1152.
  struct Case {
    uint32_t block, latency;
  } cases[] = {{32, 1056}, {64, 1088}, {512, 1536}, {1024, 2048}, {96, 1152}};
  for (const Case& c : cases) {
    Parameters p{48000, c.block, 3, 63, 1};
    std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
    void* d = api->header.construct(memory.data(), &p);
    ASSERT_NE(d, nullptr);
    uint32_t latency = 0;
    (void)api->latency(d, &latency);
    EXPECT_EQ(latency, c.latency) << c.block;
    api->header.destruct(d);
  }
  // Bad fields are mended one at a time, so the expected codes also pin the order of the checks:
  // sample rate, block size, input layout, output layout, then the two layouts together.
  Parameters p{32000, 48, 1u << 31, 3, 0};
  EXPECT_EQ(api->validate(&p), VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE);
  p.sample_rate = 48000;
  EXPECT_EQ(api->validate(&p), VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_BLOCK_SIZE);
  p.block_size = 64;
  EXPECT_EQ(api->validate(&p), VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_MAX_INPUT_LAYOUT);
  p.max_input_layout = 7;
  p.max_output_layout = 1u << 31;
  EXPECT_EQ(api->validate(&p), VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_MAX_OUTPUT_LAYOUT);
  // Input layout 7 has passed its own check above, but it has channel 2, which output layout 3
  // lacks.
  p.max_output_layout = 3;
  EXPECT_EQ(api->validate(&p), VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_MAX_IO_LAYOUT);
  EXPECT_EQ(api->validate(nullptr), VIMO_RC_NULLPTR);
  p.block_size = 48;
  // A block of 48 is invalid, yet a size is still reported. The 400 words below are 3200 bytes,
  // more than that size, so the null result comes from the parameters and not from lack of room.
  EXPECT_EQ(api->header.instance_size(&p), 2544u);
  EXPECT_EQ(api->header.construct(std::vector<uint64_t>(400).data(), &p), nullptr);
  EXPECT_EQ(api->header.instance_size(nullptr), 0u);
}

TEST_F(StreamDecoderTest, PlainPcmComesOutDelayed) {
  make(32, 3, 63);
  auto s = testing::build_stream({0, 1}, {}, 4000, 0);
  run(s, 3);
  EXPECT_EQ(std::vector<int32_t>(output_[0].begin(), output_[0].begin() + 4000), s.samples[0]);
  EXPECT_EQ(std::vector<int32_t>(output_[1].begin(), output_[1].begin() + 4000), s.samples[1]);
  EXPECT_EQ(layouts_.back(), 3u);
  EXPECT_EQ(layouts_[0], 0u);  // nothing is due during the first latency
  EXPECT_TRUE(states_.empty());
}

// The unit decoder's output for one unit block of the stream.
std::vector<std::vector<int32_t>> unit_decoded(const testing::CarrierStream& s, uint32_t from, uint32_t N) {
  // The reference fits the streams of five_one_stream only: carrier layout 11 is channels 0, 1 and
  // 3, and six channels are written.
  const auto* api = vimo_codec_decoder_v3_api_UnitDecoder_get();
  vimo_codec_decoder_v3_unit_decoder_Parameters_t p{11, N, 48000};
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* d = api->header.construct(memory.data(), &p);
  vimo_Frames_const_int32_t in{N, 48000, 24, 3, {}};
  for (size_t k = 0; k < s.channels.size(); ++k) in.channels[s.channels[k]] = s.samples[k].data() + from;
  std::vector<std::vector<int32_t>> out(31, std::vector<int32_t>(N));
  vimo_Frames_void_t o{N, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
  for (uint32_t ch = 0; ch < 6; ++ch) o.channels[ch] = out[ch].data();
  uint32_t original = 0;
  EXPECT_EQ(api->decode(d, &in, &o, &original), VIMO_RC_OK);
  api->header.destruct(d);
  return out;
}

testing::CarrierStream five_one_stream(uint32_t lead, uint32_t N, uint32_t units) {
  std::vector<std::vector<UnitSpec>> list(units, testing::five_one_units(N));
  list[0][0].instructions.push_back(testing::attenuation(4, 30));
  list[0][2].instructions.push_back({kOpSecondaryDownmixGains, 0x00100002, true, 0, false});
  auto s = testing::build_stream({0, 1, 3}, list, lead, 300, 9);
  // Changing the audio also destroys the units that build_stream placed in it, so they are built
  // again at the same positions from the same specs.
  for (size_t k = 0; k < 3; ++k) {
    for (auto& x : s.samples[k]) x = (x >> 6) & ~1;  // quiet audio, no stray preambles
    uint32_t at = lead;
    for (uint32_t u = 0; u < units; ++u, at += N) testing::build_unit(list[u][k], s.samples[k].data() + at);
  }
  return s;
}

TEST_F(StreamDecoderTest, DecodesUnitsLikeTheUnitDecoder) {
  make(64, 11, 63);
  // Neither 37 nor 1000 is a multiple of the block of 64, so units begin and end inside blocks.
  const uint32_t lead = 37, N = 1000;
  auto s = five_one_stream(lead, N, 2);
  run(s, 11);
  for (uint32_t u = 0; u < 2; ++u) {
    const auto expected = unit_decoded(s, lead + u * N, N);
    for (uint32_t ch = 0; ch < 6; ++ch) {
      for (uint32_t i = 0; i < N; ++i) {
        ASSERT_EQ(output_[ch][lead + u * N + i], expected[ch][i]) << "unit " << u << " channel " << ch << " " << i;
      }
    }
  }
  // Before and after the units the carrier passes through.
  for (uint32_t i = 0; i < lead; ++i) ASSERT_EQ(output_[0][i], s.samples[0][i]);
  for (uint32_t i = lead + 2 * N; i < s.length; ++i) ASSERT_EQ(output_[3][i], s.samples[2][i]);
  ASSERT_EQ(units_.size(), 2u);
  uint32_t latency = 0;
  (void)api_->latency(instance_, &latency);
  // The reported position counts output samples, delay included: 37 + 1088 = 1125.
  EXPECT_EQ(units_[0].position, static_cast<int64_t>(lead + latency));
  EXPECT_EQ(units_[0].length, N);
  EXPECT_TRUE(units_[0].primary_downmix_gains[4].present);
  EXPECT_FLOAT_EQ(units_[0].primary_downmix_gains[4].gain_in_dB, -3.0f);
  EXPECT_TRUE(units_[0].secondary_downmix_gains[0].present);  // L: code 2
  EXPECT_FLOAT_EQ(units_[0].secondary_downmix_gains[0].gain_in_dB, -2.25f);
  EXPECT_FLOAT_EQ(units_[0].secondary_downmix_gains[3].gain_in_dB, -0.75f);  // LFE: code 1 in nibble 5
  uint32_t state = 0;
  (void)api_->detection_state(instance_, &state);
  // Detection has dropped again after the last unit. Two adjacent units give only four events in
  // the list below, because changes of state are reported, not units.
  EXPECT_EQ(state, 0u);
  // Detection 1, decoding 63, detection 0, decoding 0.
  EXPECT_EQ(states_, (std::vector<int32_t>{0, 1, 0, 1}));
  bool decoded = false;
  for (uint32_t l : layouts_) decoded = decoded || l == 63u;
  EXPECT_TRUE(decoded);
}

// Units are parsed piece by piece as blocks arrive: any block size and any
// unit position give the unit decoder's samples.
TEST_F(StreamDecoderTest, AnyBlockSizeAndOffsetDecodeLikeTheUnitDecoder) {
  // The cases mix aligned and unaligned starts with blocks shorter and longer than a unit. In
  // {1024, 1000, 256} the first unit crosses the block boundary after 24 samples, and the other
  // two end inside the same block as it does.
  struct Case {
    uint32_t block, lead, N;
  } cases[] = {{32, 0, 256}, {32, 17, 1000}, {96, 250, 512}, {1024, 5, 1024}, {1024, 1000, 256}, {160, 31, 1000}};
  for (const Case& c : cases) {
    // The previous instance must go before make reuses its memory.
    if (instance_ != nullptr) api_->header.destruct(instance_);
    instance_ = nullptr;
    units_.clear();
    make(c.block, 11, 63);
    auto s = five_one_stream(c.lead, c.N, 3);
    run(s, 11);
    ASSERT_EQ(units_.size(), 3u) << c.block << " " << c.lead;
    for (uint32_t u = 0; u < 3; ++u) {
      const auto expected = unit_decoded(s, c.lead + u * c.N, c.N);
      for (uint32_t ch = 0; ch < 6; ++ch) {
        for (uint32_t i = 0; i < c.N; ++i) {
          ASSERT_EQ(output_[ch][c.lead + u * c.N + i], expected[ch][i])
              << "block " << c.block << " lead " << c.lead << " unit " << u << " channel " << ch << " " << i;
        }
      }
    }
  }
}

TEST_F(StreamDecoderTest, ABrokenUnitPassesThroughAsCarrier) {
  make(64, 11, 63);
  auto s = five_one_stream(0, 1000, 1);
  s.samples[1][500] ^= 1 << 20;  // one data channel's CRC fails
  run(s, 11);
  // The damage is in channel 1, yet channel 0 falls back to the carrier too, since a unit is
  // restored only when all its data channels verify.
  for (uint32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(output_[0][i], s.samples[0][i]) << i;
    ASSERT_EQ(output_[1][i], s.samples[1][i]) << i;
    // Channel 2 is offered for output but is not part of carrier layout 11, so it is silent.
    ASSERT_EQ(output_[2][i], 0) << i;
  }
  EXPECT_TRUE(units_.empty());
  // Starting from 1 makes the check fail if the call leaves the value unwritten.
  uint32_t state = 1;
  (void)api_->decoding_state(instance_, &state);
  EXPECT_EQ(state, 0u);
}

TEST_F(StreamDecoderTest, ALayoutChangeInsideAUnitDropsIt) {
  make(64, 11, 63);
  auto s = five_one_stream(0, 1000, 1);
  // Blocks 0 to 7 arrive with layout 11; from sample 512 on channel 3 is gone, in the middle of
  // the unit that spans samples 0 to 999.
  run(s, 11, 512, 3);
  EXPECT_TRUE(units_.empty());
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(output_[3][i], s.samples[2][i]) << i;
  uint32_t state = 1;
  (void)api_->detection_state(instance_, &state);
  EXPECT_EQ(state, 0u);
}

TEST_F(StreamDecoderTest, BacksPassThroughWithoutDecodeBacks) {
  make(64, 447, 32767, 0);
  // Units in L R C LFE Ls Rs of a 447 carrier (original 447 in the 5.1
  // tables: singles), Lb and Rb plain audio.
  std::vector<UnitSpec> units;
  for (int32_t ch : {0, 1, 2, 3, 4, 5}) {
    UnitSpec u;
    u.N = 256;
    u.e = 8;
    u.slots[0] = ch;
    u.instructions = {testing::input_conf(70)};
    units.push_back(u);
  }
  auto s = testing::build_stream({0, 1, 2, 3, 4, 5}, {units}, 0, 128, 4);
  auto backs = testing::build_stream({7, 8}, {}, s.length, 0, 5);
  // The back channels are appended at indexes 6 and 7, so output channel 7 is compared with
  // samples[6] below.
  s.channels.insert(s.channels.end(), {7, 8});
  s.samples.push_back(backs.samples[0]);
  s.samples.push_back(backs.samples[1]);
  run(s, 447);
  ASSERT_EQ(units_.size(), 1u);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(output_[7][i], s.samples[6][i]) << i;
    // Here the unit was decoded: with e = 8 the low eight bits come back as zeros, so a carrier
    // sample 0x1234 gives 0x1200, while channel 7 above keeps all its bits.
    ASSERT_EQ(output_[0][i], s.samples[0][i] & ~0xFF) << i;
  }
}

TEST_F(StreamDecoderTest, RefusesFramesBeforeChangingState) {
  make(64, 11, 63);
  std::vector<int32_t> buf(64);
  vimo_Frames_const_int32_t in{64, 48000, 24, 0, {buf.data(), buf.data(), nullptr, buf.data()}};
  // Five pointers cover channels 0 to 4, but output layout 63 needs channel 5 as well.
  vimo_Frames_void_t out{64, 48000, 24, 0, {buf.data(), buf.data(), buf.data(), buf.data(), buf.data()}};
  uint32_t written = 0;
  EXPECT_EQ(api_->decode(instance_, &in, 11, &out, &written), VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL);
  out.channels[5] = buf.data();
  in.frame_size = 32;
  EXPECT_EQ(api_->decode(instance_, &in, 11, &out, &written), VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_BLOCK_SIZE);
  in.frame_size = 64;
  in.bit_depth = 16;
  EXPECT_EQ(api_->decode(instance_, &in, 11, &out, &written), VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH);
  in.bit_depth = 24;
  EXPECT_EQ(api_->decode(instance_, &in, 15, &out, &written), VIMO_CODEC_V3_RC_MISSING_INPUT_CHANNEL);
  in.channels[2] = buf.data();
  // The pointers are complete now, so the refusal comes from the layout itself: 15 contains
  // channel 2, which the maximum input layout 11 does not.
  EXPECT_EQ(api_->decode(instance_, &in, 15, &out, &written), VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT);
  // The same instance still decodes after five refusals.
  EXPECT_EQ(api_->decode(instance_, &in, 11, &out, &written), VIMO_RC_OK);
  EXPECT_EQ(api_->decode(nullptr, &in, 11, &out, &written), VIMO_RC_INVALID_INSTANCE);
}

}  // namespace comp_codec_stream_decoder_test
}  // namespace vimo::codec::v3::stream::decoder
