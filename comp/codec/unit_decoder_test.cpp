/*
 * Checks unit decoding twice over: through the UnitDecoder API table, as a caller would use it,
 * and through Extractor and Restorer directly, where block pieces, shifted audio and gains kept
 * between blocks can be observed. Unit specs are turned into a carrier stream over quiet noise,
 * decoded into prefilled buffers and compared sample by sample with a lone GroupRestorer run on
 * the same carrier channel. Frame structs borrow their sample pointers, so the stream and output
 * objects must outlive the calls using them. Extracted blocks point into their Extractor, which
 * fixes the order of steps in the stage test.
 */
#include "comp/codec/unit_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/codec/api/unit_decoder_api.h"
#include "comp/codec/unit_builder_for_tests.h"

namespace vimo::codec::v3::unit::decoder {
namespace comp_codec_unit_decoder_test {

using testing::UnitSpec;

constexpr uint32_t kN = 1000;

Instruction conf(uint32_t code) { return testing::input_conf(code); }
Instruction attenuate(uint32_t ch, uint32_t code) { return testing::attenuation(ch, code); }
std::vector<UnitSpec> five_one() { return testing::five_one_units(kN); }

testing::CarrierStream carrier_of(const std::vector<UnitSpec>& units) {
  // Carrier channels 0, 1 and 3 make layout 11 (1 + 2 + 8), the layout the fixture constructs its
  // decoder with.
  auto s = testing::build_stream({0, 1, 3}, {units}, 0, 0, 5);
  // Quiet audio under the units.
  for (size_t k = 0; k < 3; ++k) {
    std::vector<int32_t> audio = testing::noise_samples(kN, 11 + static_cast<uint32_t>(k));
    for (uint32_t i = 0; i < kN; ++i) s.samples[k][i] = audio[i] >> 6;
    // Replacing the samples wiped out the unit bits build_stream had put there, so each unit is
    // written again into its new audio; otherwise the decoder would read plain noise.
    testing::build_unit(units[k], s.samples[k].data());
  }
  return s;
}

struct Output {
  // The fill value 77 makes a sample the decoder left untouched show up as a mismatch instead of
  // passing as silence.
  std::vector<std::vector<int32_t>> channels = std::vector<std::vector<int32_t>>(31, std::vector<int32_t>(kN, 77));
  vimo_Frames_void_t frames(uint32_t layout, uint32_t offset = 0, uint32_t count = kN) {
    vimo_Frames_void_t f{count, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      // Channels outside the layout keep a null pointer, which is how a test presents a missing
      // output buffer. A nonzero offset points into the middle of the block for piecewise
      // restoration.
      if (layout & (1u << ch)) f.channels[ch] = channels[ch].data() + offset;
    }
    return f;
  }
};

vimo_Frames_const_int32_t input_of(const testing::CarrierStream& s) {
  vimo_Frames_const_int32_t f{kN, 48000, 24, static_cast<uint32_t>(s.channels.size()), {}};
  // Samples are stored by position in the stream but frames are indexed by channel number, so
  // position 2 of this carrier lands in slot 3.
  for (size_t k = 0; k < s.channels.size(); ++k) f.channels[s.channels[k]] = s.samples[k].data();
  return f;
}

// The group of one carrier channel restored alone, for comparison.
std::vector<std::vector<int32_t>> reference(const UnitSpec& u, const std::vector<int32_t>& x, float gains[3]) {
  GroupSetup setup;
  setup.c = 3;
  setup.d = 24 - u.e;
  for (int i = 0; i < 5; ++i) setup.W[i] = u.wire_parameters[i];
  for (int i = 0; i < 3; ++i) setup.gains[i] = gains[i];
  std::vector<int32_t> res(2 * kN);
  for (uint32_t i = 0; i < kN; ++i) {
    // The restorer reads residuals as interleaved pairs: one index per sample selects an entry in
    // both codebooks, and sample i fills places 2i and 2i + 1.
    res[2 * i] = u.codebook_first[u.indices[i]];
    res[2 * i + 1] = u.codebook_second[u.indices[i]];
  }
  std::vector<std::vector<int32_t>> o(3, std::vector<int32_t>(kN));
  stream::decoder::GroupRestorer r;
  r.start(setup);
  r.restore(x.data(), res.data(), o[0].data(), o[1].data(), o[2].data(), kN);
  return o;
}

class UnitDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api_ = vimo_codec_decoder_v3_api_UnitDecoder_get();
    vimo_codec_decoder_v3_unit_decoder_Parameters_t p{11, kN, 48000};
    ASSERT_EQ(api_->validate(&p), VIMO_RC_OK);
    // Dividing by 8 and adding one rounds the byte size up to whole 64-bit words, which also gives
    // the instance 8-byte alignment.
    memory_.resize(api_->header.instance_size(&p) / 8 + 1);
    instance_ = api_->header.construct(memory_.data(), &p);
    ASSERT_NE(instance_, nullptr);
  }
  // Runs while memory_ still exists; the instance lives inside that vector and must be destructed
  // before the storage goes.
  void TearDown() override { api_->header.destruct(instance_); }
  vimo_ReturnCode_t decode(const testing::CarrierStream& s, Output& out, uint32_t out_layout, uint32_t* original) {
    const vimo_Frames_const_int32_t in = input_of(s);
    vimo_Frames_void_t o = out.frames(out_layout);
    return api_->decode(instance_, &in, &o, original);
  }

  const vimo_codec_decoder_v3_api_UnitDecoder_t* api_ = nullptr;
  std::vector<uint64_t> memory_;
  void* instance_ = nullptr;
};

TEST_F(UnitDecoderTest, RestoresFiveOneFromItsCarrier) {
  const auto units = five_one();
  const auto s = carrier_of(units);
  Output out;
  uint32_t original = 0;
  ASSERT_EQ(decode(s, out, 63, &original), VIMO_RC_OK);
  EXPECT_EQ(original, 63u);
  float unity[3] = {1, 1, 1};
  // Both groups yield three channels, but left[1] is compared with nothing: the decoder is
  // expected to take channel 2 from the right unit.
  const auto left = reference(units[0], s.samples[0], unity);
  const auto right = reference(units[1], s.samples[1], unity);
  for (uint32_t i = 0; i < kN; ++i) {
    ASSERT_EQ(out.channels[0][i], left[0][i]) << i;
    ASSERT_EQ(out.channels[4][i], left[2][i]) << i;
    ASSERT_EQ(out.channels[1][i], right[0][i]) << i;
    ASSERT_EQ(out.channels[2][i], right[1][i]) << "C comes from the R unit, " << i;
    ASSERT_EQ(out.channels[5][i], right[2][i]) << i;
    // Channel 3 is alone in its group, so it comes back as its carrier value with the 8 data bits
    // cleared.
    ASSERT_EQ(out.channels[3][i], s.samples[2][i] & ~0xFF) << i;
  }
  // Before the predictors take over, the R group sums to its carrier audio.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(right[0][i] + right[1][i] + right[2][i], s.samples[1][i] & ~0x7F) << i;
}

TEST_F(UnitDecoderTest, AttenuationAppliesToTheNamedChannelOnly) {
  auto units = five_one();
  units[0].instructions = {conf(2), attenuate(4, 60), attenuate(9, 60)};  // HL: not in the group
  const auto s = carrier_of(units);
  Output out;
  uint32_t original = 0;
  ASSERT_EQ(decode(s, out, 63, &original), VIMO_RC_OK);
  // Channel 4 is the third member of the left group, so code 60 should appear as a factor of 2 in
  // the third place, while the instruction for channel 9 must change nothing.
  float gains[3] = {1, 1, 2};
  const auto left = reference(units[0], s.samples[0], gains);
  for (uint32_t i = 0; i < kN; ++i) ASSERT_EQ(out.channels[4][i], left[2][i]) << i;
}

TEST_F(UnitDecoderTest, RefusesDisagreeingOrBrokenUnits) {
  struct Case {
    const char* what;
    void (*change)(std::vector<UnitSpec>&);
    vimo_ReturnCode_t expected;
  } cases[] = {
      {"no layout", [](std::vector<UnitSpec>& u) { u[0].instructions.clear(), u[1].instructions.clear(); },
       VIMO_CODEC_V3_RC_UNSUPPORTED_ORIGINAL_LAYOUT},
      {"minor 11", [](std::vector<UnitSpec>& u) { u[1].version_minor = 11; }, VIMO_RC_ERROR},
      {"layouts differ", [](std::vector<UnitSpec>& u) { u[2].instructions = {conf(30)}; }, VIMO_RC_ERROR},
      {"code sum",
       [](std::vector<UnitSpec>& u) {
         // The attenuation code 200 plus the limit code 41 gives 241, a sum gain_codes_fit has to
         // turn down even though each code is given separately.
         u[0].instructions = {conf(2), attenuate(0, 200), {kOpLimitSimple, 41, true, 0, false}};
       },
       VIMO_RC_ERROR},
      {"two limits",
       [](std::vector<UnitSpec>& u) {
         u[0].instructions = {conf(2), {kOpLimitSimple, 1, true, 0, false}, {kOpLimitSimple, 1, true, 0, false}};
       },
       VIMO_RC_ERROR},
      {"foreign channel", [](std::vector<UnitSpec>& u) { u[0].slots[2] = 5; },
       VIMO_CODEC_V3_RC_UNEXPECTED_ORIGINAL_CHANNEL},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh units, so one change cannot hide the effect of the next.
    auto units = five_one();
    c.change(units);
    const auto s = carrier_of(units);
    Output out;
    uint32_t original = 0;
    EXPECT_EQ(decode(s, out, 63, &original), c.expected) << c.what;
  }
  // A flipped audio bit fails the CRC.
  auto s = carrier_of(five_one());
  // Bit 16 lies above this channel's 7 data bits, so the unit itself still reads correctly and
  // just the checksum can notice the change.
  s.samples[1][10] ^= 1 << 16;
  Output out;
  uint32_t original = 0;
  EXPECT_EQ(decode(s, out, 63, &original), VIMO_RC_ERROR);
  // A missing output buffer of the original layout.
  s = carrier_of(five_one());
  // Layout 63 without bit 5 leaves channel 5 null although the original layout contains it.
  EXPECT_EQ(decode(s, out, 63 & ~32u, &original), VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL);
  // Frames of another size.
  vimo_Frames_const_int32_t in = input_of(s);
  in.frame_size = 256;
  vimo_Frames_void_t o = out.frames(63);
  EXPECT_EQ(api_->decode(instance_, &in, &o, &original), VIMO_CODEC_V3_RC_BLOCK_SIZE_MISMATCH);
  EXPECT_EQ(api_->decode(nullptr, &in, &o, &original), VIMO_RC_INVALID_INSTANCE);
}

TEST(UnitDecoderApi, ValidationOrder) {
  const auto* api = vimo_codec_decoder_v3_api_UnitDecoder_get();
  // All three parameters start out wrong and are corrected one at a time, so each expected code
  // shows which check comes first: layout, then block size, then sample rate.
  vimo_codec_decoder_v3_unit_decoder_Parameters_t p{7, 992, 32000};
  EXPECT_EQ(api->validate(&p), VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT);
  p.carrier_layout = 447;
  EXPECT_EQ(api->validate(&p), VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE);
  p.block_size = 1000;
  EXPECT_EQ(api->validate(&p), VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE);
  EXPECT_EQ(api->validate(nullptr), VIMO_RC_NULLPTR);
  uint32_t out = 0;
  EXPECT_EQ(api->max_output_layout(&out, 11), VIMO_RC_OK);
  EXPECT_EQ(out, 63u);
  EXPECT_EQ(api->max_output_layout(&out, 7), VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT);
  EXPECT_EQ(api->max_output_layout(nullptr, 11), VIMO_RC_NULLPTR);
  EXPECT_GE(api->header.instance_size(&p), 13680u);
  // The sample rate is still 32000 here, so construction must refuse the parameters although the
  // buffer holds 16000 bytes. The temporary vector lives until the end of the full expression,
  // which covers the call.
  EXPECT_EQ(api->header.construct(std::vector<uint64_t>(2000).data(), &p), nullptr);
}

TEST(UnitDecoderStages, PiecesShiftsAndKeptGains) {
  auto units = five_one();
  // The gains travel in the unit of the third carrier channel, yet they are expected at block
  // level, valid for the whole unit block.
  units[2].instructions = {conf(2), {kOpSecondaryDownmixGains, 0x2, true, 0, false}};
  const auto s = carrier_of(units);
  const vimo_Frames_const_int32_t in = input_of(s);
  Output stripped;
  for (bool shift : {false, true}) {
    Extractor ex;
    MetadataUnitBlock block{};
    vimo_Frames_void_t work = stripped.frames(11);
    ASSERT_EQ(ex.extract_unit(&block, &work, in, std::nullopt, shift), VIMO_RC_OK);
    EXPECT_EQ(block.group_count, 3u);
    EXPECT_EQ(block.groups[0].codebook_count, 4u);
    ASSERT_TRUE(block.secondary_downmix_gains.valid);
    EXPECT_FLOAT_EQ(block.secondary_downmix_gains.value.gains[0].value_in_dB, -2.25f);
    for (uint32_t i = 0; i < kN; ++i) {
      const int32_t x = s.samples[2][i];
      ASSERT_EQ(stripped.channels[3][i], shift ? x >> 8 : x & ~0xFF);
    }
    // Whole block against pieces of 512 and 488.
    Restorer whole;
    // The restorer must be given the same shift setting as the extraction, since it decides
    // whether the stripped audio still sits above its cleared data bits.
    ASSERT_EQ(whole.init(11, kN, shift), VIMO_RC_OK);
    Output a;
    vimo_Frames_void_t oa = a.frames(63);
    ASSERT_EQ(whole.restore_channels(&oa, 63, work, block), VIMO_RC_OK);
    Restorer pieces;
    ASSERT_EQ(pieces.init(11, kN, shift), VIMO_RC_OK);
    Output b;
    vimo_Frames_void_t first = b.frames(63, 0, 512);
    vimo_Frames_void_t c1 = stripped.frames(11, 0, 512);
    ASSERT_EQ(pieces.restore_channels(&first, 63, c1, block), VIMO_RC_OK);
    // 512 + 600 exceeds the block's 1000 samples. The refusal must leave the position at 512, or
    // the correct piece of 488 below would be turned down as well.
    vimo_Frames_void_t too_long = b.frames(63, 512, 600);
    vimo_Frames_void_t c600 = stripped.frames(11, 512, 600);
    EXPECT_EQ(pieces.restore_channels(&too_long, 63, c600, block), VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE);
    vimo_Frames_void_t second = b.frames(63, 512, 488);
    vimo_Frames_void_t c2 = stripped.frames(11, 512, 488);
    ASSERT_EQ(pieces.restore_channels(&second, 63, c2, block), VIMO_RC_OK);
    // Completing the block takes the position back to 0, ready for the first piece of the next
    // one.
    EXPECT_EQ(pieces.position(), 0u);
    for (uint32_t ch : {0u, 1u, 2u, 3u, 4u, 5u}) EXPECT_EQ(a.channels[ch], b.channels[ch]) << ch;
    // Layout 51 is 63 without channels 2 and 3, so it does not match the block's original layout.
    EXPECT_EQ(whole.restore_channels(&oa, 51, work, block), VIMO_CODEC_V3_RC_INVALID_OUTPUT_LAYOUT);

    // The next block without gains keeps those of this one.
    auto quiet = five_one();
    const auto s2 = carrier_of(quiet);
    MetadataUnitBlock next{};
    // This extraction comes last because it overwrites the stage's arrays that `block` points to,
    // as well as the stripped audio in `work`.
    ASSERT_EQ(ex.extract_unit(&next, &work, input_of(s2), std::nullopt, shift), VIMO_RC_OK);
    ASSERT_TRUE(next.secondary_downmix_gains.valid);
    EXPECT_FLOAT_EQ(next.secondary_downmix_gains.value.gains[0].value_in_dB, -2.25f);
  }
}

}  // namespace comp_codec_unit_decoder_test
}  // namespace vimo::codec::v3::unit::decoder
