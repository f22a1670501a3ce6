/*
 * Checks the latency arithmetic and the parameter refusals directly, then runs whole streams
 * through the encoder. One stream goes through the C function tables, drains before each block and
 * feeds every carrier block straight into a stream decoder, so that the restored left channel can
 * be compared with the tone that went in. The other stream drives the class itself and does not
 * drain, which provokes silent units and lets their count be compared with the return codes. Both
 * use blocks of 256 and units of 512 samples, so a unit fills in two calls.
 */
#include "comp/codec/stream_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "comp/codec/api/encoder_api.h"
#include "comp/codec/api/stream_decoder_api.h"

namespace vimo::codec::v3::stream {
namespace comp_codec_stream_encoder_test {

TEST(StreamEncoderLatency, SmallestLatencyAndParameterChecks) {
  uint32_t latency = 0;
  // gcd(512, 1000) is 8 and both positions are 0, so the result is 0 - 8 + 512 + 1000 = 1504.
  ASSERT_EQ(smallest_latency(&latency, 512, 1000, 0, 0), VIMO_RC_OK);
  EXPECT_EQ(latency, 1504U);
  // Starting 3 samples after the origin leaves the remainder 3 mod 8 = 3, which is added in full:
  // 1504 + 3 = 1507.
  ASSERT_EQ(smallest_latency(&latency, 512, 1000, 3, 0), VIMO_RC_OK);
  EXPECT_EQ(latency, 1507U);
  // A start before the origin counts its remainder upwards: -3 mod 8 = 5.
  ASSERT_EQ(smallest_latency(&latency, 512, 1000, 0, 3), VIMO_RC_OK);
  EXPECT_EQ(latency, 1509U);
  EXPECT_EQ(smallest_latency(&latency, 0, 1000, 0, 0), VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_ERROR);
  EXPECT_EQ(smallest_latency(nullptr, 512, 1000, 0, 0), VIMO_RC_NULLPTR);

  StreamEncoderParameters p{};
  p.original_layout = 3;
  p.sample_rate = 48000;
  p.block_size = 512;
  p.unit_block_size = 1000;
  // Exactly the smallest latency for these sizes, so taking one sample away must lead to a
  // refusal.
  p.latency = 1504;
  EXPECT_EQ(check_parameters(p), VIMO_RC_OK);
  struct Row {
    const char* what;
    void (*damage)(StreamEncoderParameters&);
    vimo_ReturnCode_t rc;
  };
  // Each row spoils one field of the valid set. For block 0 no latency can be computed either, but
  // the block size is refused first. For unit 992 the gcd with 512 is 32 and the smallest latency
  // 1472, so the 1504 kept from the valid set is enough and the refusal comes from the unit size.
  const Row rows[] = {
      {"no carrier", [](StreamEncoderParameters& q) { q.original_layout = 1; }, VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT},
      {"rate", [](StreamEncoderParameters& q) { q.sample_rate = 32000; }, VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE},
      {"block 0", [](StreamEncoderParameters& q) { q.block_size = 0; },
       VIMO_CODEC_V3_STREAM_ENCODER_RC_INVALID_BLOCK_SIZE},
      {"unit 992", [](StreamEncoderParameters& q) { q.unit_block_size = 992; }, VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE},
      {"latency 1503", [](StreamEncoderParameters& q) { q.latency = 1503; },
       VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_TOO_SMALL},
      {"primary gain of a channel outside the original",
       [](StreamEncoderParameters& q) {
         q.primary_downmix_gains[5] = {1, {0, -3.0f}};
       },
       VIMO_CODEC_V3_RC_INVALID_PRIMARY_DOWNMIX_GAIN},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row keeps one damage from reaching the next. The constructor has to
    // refuse the same set and show it through ok().
    StreamEncoderParameters q = p;
    row.damage(q);
    EXPECT_EQ(check_parameters(q), row.rc) << row.what;
    StreamEncoder refused(q);
    EXPECT_FALSE(refused.ok()) << row.what;
  }
}

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kUnit = 512;

// The argument is the absolute sample position, so consecutive blocks join without a jump and the
// expected value can be computed again for any delay. Channel 1 runs at twice the frequency of
// channel 0, which keeps the two apart.
int32_t tone(uint32_t channel, int64_t i) {
  return static_cast<int32_t>(1500000.0 * std::sin(0.02 * (channel + 1) * static_cast<double>(i)));
}

// Stereo in, the centre carrier out, decoded again by the stream decoder.
TEST(StreamEncoder, EncodedStreamDecodesToTheInput) {
  StreamEncoderParameters p{};
  p.original_layout = 3;
  p.sample_rate = kRate;
  p.block_size = kBlock;
  p.unit_block_size = kUnit;
  // gcd(256, 512) is 256, so the smallest latency is 0 - 256 + 256 + 512 = 512, one whole unit.
  ASSERT_EQ(smallest_latency(&p.latency, kBlock, kUnit, 0, 0), VIMO_RC_OK);
  EXPECT_EQ(p.latency, kUnit);
  auto* api = vimo_codec_encoder_v3_api_StreamEncoder_get();
  ASSERT_EQ(api->validate(&p), VIMO_RC_OK);
  // The caller provides the storage of the instance. Elements of 8 bytes align it, and the + 1
  // makes up for what the division cuts off.
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* encoder = api->header.construct(memory.data(), &p);
  ASSERT_NE(encoder, nullptr);

  auto* decoder_api = vimo_codec_decoder_v3_api_StreamDecoder_get();
  vimo_codec_decoder_v3_stream_decoder_Parameters_t dp{kRate, kBlock, 4, 7, 0};
  std::vector<uint64_t> decoder_memory(decoder_api->header.instance_size(&dp) / 8 + 1);
  void* decoder = decoder_api->header.construct(decoder_memory.data(), &dp);
  ASSERT_NE(decoder, nullptr);
  uint32_t decoder_latency = 0;
  ASSERT_EQ(decoder_api->latency(decoder, &decoder_latency), VIMO_RC_OK);

  const int64_t total = 24 * kBlock;
  std::vector<int32_t> left(kBlock), right(kBlock), centre(kBlock);
  std::vector<std::vector<int32_t>> decoded(3, std::vector<int32_t>(kBlock));
  std::vector<int32_t> carried(static_cast<size_t>(total)), out_left(static_cast<size_t>(total));
  uint32_t layout_seen = 0;
  for (int64_t at = 0; at < total; at += kBlock) {
    for (uint32_t i = 0; i < kBlock; ++i) {
      left[i] = tone(0, at + i);
      right[i] = tone(1, at + i);
    }
    vimo_Frames_const_int32_t mix{kBlock, kRate, 24, 2, {}};
    mix.channels[0] = left.data();
    mix.channels[1] = right.data();
    vimo_Frames_void_t carrier{kBlock, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    carrier.channels[2] = centre.data();
    // Draining first: every unit is encoded before its output is due.
    ASSERT_EQ(api->drain(encoder), VIMO_RC_OK);
    // Unit 0 covers samples 0 to 511, is full after the second call and is due from the third, at
    // position 512. The drain before that call is what gets it encoded in time.
    ASSERT_EQ(api->encode(encoder, &carrier, &mix), VIMO_RC_OK) << at;
    std::copy(centre.begin(), centre.end(), carried.begin() + at);

    vimo_Frames_const_int32_t in{kBlock, kRate, 24, 1, {}};
    in.channels[2] = centre.data();
    vimo_Frames_void_t out{kBlock, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (uint32_t c = 0; c < 3; ++c) out.channels[c] = decoded[c].data();
    uint32_t layout = 0;
    ASSERT_EQ(decoder_api->decode(decoder, &in, 4, &out, &layout), VIMO_RC_OK);
    // Collected over the whole run, so the blocks before the first restored unit need not report L
    // and R.
    layout_seen |= layout;
    std::copy(decoded[0].begin(), decoded[0].end(), out_left.begin() + at);
  }
  // The first `latency` samples are silence.
  for (uint32_t i = 0; i < p.latency; ++i) ASSERT_EQ(carried[i], 0) << i;
  EXPECT_EQ(layout_seen & 3, 3U) << "the decoder restored L and R";
  // Restored left channel against the input, both delays taken off.
  const int64_t delay = p.latency + decoder_latency;
  int64_t worst = 0;
  // Two more units are left out after the delay. The total has to stay above delay + 1024,
  // otherwise the loop compares nothing and worst remains 0.
  for (int64_t i = delay + 2 * kUnit; i < total; ++i)
    worst = std::max<int64_t>(worst, std::llabs(static_cast<int64_t>(out_left[i]) - tone(0, i - delay)));
  EXPECT_LT(worst, 1500000 / 100) << "within 1% of the amplitude";

  // The cast holds only while the pointer returned by construct is the address of the
  // StreamEncoder itself.
  EXPECT_EQ(static_cast<StreamEncoder*>(encoder)->silent_units(), 0U);

  // Frames of the wrong size, or without a channel, are refused (after a
  // drain, so that the output this call still produces is encoded).
  ASSERT_EQ(api->drain(encoder), VIMO_RC_OK);
  // Only channel 0 is set while the original layout needs 0 and 1, so the input is refused
  // although the carrier frame is good.
  vimo_Frames_const_int32_t mix{kBlock, kRate, 24, 2, {}};
  mix.channels[0] = left.data();
  vimo_Frames_void_t carrier{kBlock, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
  carrier.channels[2] = centre.data();
  EXPECT_EQ(api->encode(encoder, &carrier, &mix), VIMO_CODEC_V3_STREAM_ENCODER_RC_INTERNAL_ERROR);
  carrier.frame_size = kBlock - 1;
  EXPECT_EQ(api->encode(encoder, &carrier, &mix), VIMO_CODEC_V3_STREAM_ENCODER_RC_INTERNAL_ERROR);
  EXPECT_EQ(api->encode(nullptr, &carrier, &mix), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(api->drain(nullptr), VIMO_RC_INVALID_INSTANCE);
  // Both instances are destructed before the vectors that hold them go out of scope.
  api->header.destruct(encoder);
  decoder_api->header.destruct(decoder);
}

// Without draining, the unit encoder (milliseconds per unit) cannot keep up
// with calls that only copy samples: units read before they are encoded come
// out silent, and every call that starts such a unit says so.
TEST(StreamEncoder, UnitsNotEncodedInTimeAreReported) {
  StreamEncoderParameters p{};
  p.original_layout = 3;
  p.sample_rate = kRate;
  p.block_size = kBlock;
  p.unit_block_size = kUnit;
  // The smallest latency for these sizes leaves no slack: a unit becomes complete in the call just
  // before the one that starts its output.
  p.latency = kUnit;
  StreamEncoder encoder(p);
  ASSERT_TRUE(encoder.ok());
  std::vector<int32_t> left(kBlock, 1000), right(kBlock, -1000), centre(kBlock);
  vimo_Frames_const_int32_t mix{kBlock, kRate, 24, 2, {}};
  mix.channels[0] = left.data();
  mix.channels[1] = right.data();
  vimo_Frames_void_t carrier{kBlock, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
  carrier.channels[2] = centre.data();
  uint64_t reported = 0;
  // Twelve calls feed six units. Output of units starts at k = 2 and then in every second call up
  // to k = 10, so at most five units can come out silent.
  for (int k = 0; k < 12; ++k) {
    const vimo_ReturnCode_t rc = encoder.encode(&carrier, &mix);
    // A unit whose encoding failed would give the internal error code instead and stop the test
    // here.
    ASSERT_TRUE(rc == VIMO_RC_OK || rc == VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_TOO_SMALL) << rc;
    if (rc != VIMO_RC_OK) ++reported;
  }
  EXPECT_GT(encoder.silent_units(), 0U);
  // Blocks are shorter than units and lie on the same grid, so a call starts at most one unit and
  // the two counts must agree.
  EXPECT_EQ(reported, encoder.silent_units()) << "one call starts each unit";
}

}  // namespace comp_codec_stream_encoder_test
}  // namespace vimo::codec::v3::stream
