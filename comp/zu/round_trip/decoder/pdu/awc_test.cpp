#include "comp/zu/decoder/pdu/awc.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <random>

#include "comp/zu/decoder/pdu/coupling.h"
#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "comp/zu/ldc/vector_encode.h"
#include "comp/zu/round_trip/decoder/pdu/testing/awc_stream.h"

namespace vimo::zu::decoder::pdu {
namespace comp_zu_decoder_pdu_awc_test {

using encoder::pdu::generation::awc::PcaPair;

TEST(AwcTables, FollowTheirFormulas) {
  const auto& k = generation::awc::reflection_table();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(k[i], std::llround(std::ldexp(std::tanh((i - 32) / 8.0), 23))) << i;
  const auto& lift = lift_gains();
  for (int i = 0; i < 63; ++i) EXPECT_EQ(lift[i], std::llround(std::ldexp(std::tan((i - 31) * M_PI / 64), 23))) << i;
  EXPECT_EQ(lift[31], 0);
  EXPECT_EQ(lift[47], 8388608);
  EXPECT_EQ(lift[62], 170754039);
  for (int i = 0; i < 32; ++i) {
    EXPECT_NEAR(rotations()[i][0], std::cos(i * M_PI / 64), 1e-7);
    EXPECT_NEAR(rotations()[i][1], std::sin(i * M_PI / 64), 1e-7);
  }
  const std::vector<std::pair<uint32_t, int32_t>> gains = {{0, 1},      {48, 49},    {49, 51},    {50, 52},
                                                           {253, 7797}, {254, 7992}, {255, 16383}};
  for (const auto& [index, gain] : gains) EXPECT_EQ(generation::awc::scale_factor_gain(index), gain) << index;
}

// Music-like material: partials under a slow envelope plus a little noise.
std::vector<int32_t> tones(uint64_t n, double amplitude, double f0, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, amplitude * 0.01);
  std::vector<int32_t> v(n);
  for (uint64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double s = 0.5 * std::sin(2 * M_PI * f0 * t) + 0.3 * std::sin(2 * M_PI * f0 * 1.51 * t + 1) +
                     0.15 * std::sin(2 * M_PI * 1250 * t);
    v[i] = static_cast<int32_t>(std::lround(amplitude * s + noise(rng)));
  }
  return v;
}

using testing::decode_awc;
using testing::Decoded;

// 5.1 and 7.1.4 blocks at 16 and 24 bits (and other stream counts), coded
// by the encoder's pieces and the PDU writer, decode to the input bit for
// bit, by the vector synthesis and the scalar one.
TEST(AwcDecoding, LosslessBlocksDecodeToTheirInput) {
  struct Case {
    const char* name;
    uint64_t streams;
    uint32_t depth;
    std::vector<PcaPair> pairs;
  };
  const std::vector<Case> cases = {
      {"5.1 16-bit", 6, 16, {{0, 1, 47}, {0, 2, 40}, {4, 5, 20}}},
      {"5.1 24-bit", 6, 24, {{1, 0, 50}}},
      {"7.1.4 16-bit", 12, 16, {{0, 1, 47}, {8, 9, 44}, {1, 2, 31}}},
      {"7.1.4 24-bit", 12, 24, {{10, 11, 62}, {11, 10, 0}, {4, 5, 47}}},
      // Groups of four streams, up to three in one pass: spare lanes in a
      // group, and a pass of three groups followed by one of one.
      {"5 streams 16-bit", 5, 16, {{0, 1, 47}, {3, 4, 20}}},
      {"13 streams 24-bit", 13, 24, {{11, 12, 40}, {0, 12, 33}}},
      // One group with two spare lanes, whose step differs from that of
      // several groups.
      {"stereo 16-bit", 2, 16, {{0, 1, 47}}},
      {"stereo 24-bit", 2, 24, {{1, 0, 50}}},
  };
  for (const bool vector : {true, false})
    for (const Case& c : cases) {
      generation::awc::set_vector_synthesis(vector);
      testing::AwcInput in;
      in.bit_depth = c.depth;
      in.subblocks = {300, 424, 300};
      in.pairs = c.pairs;
      const double amplitude = std::ldexp(0.4, static_cast<int>(c.depth) - 1);
      for (uint64_t k = 0; k < c.streams; ++k)
        in.pcm.push_back(tones(1024, amplitude / (1 + k % 3), 110.0 * (1 + k), static_cast<uint32_t>(k)));
      // Full scale in one stream, silence in another.
      for (uint64_t i = 0; i < 1024; ++i)
        in.pcm[2 % c.streams][i] = (i / 37) % 2 ? (1 << (c.depth - 1)) - 1 : -(1 << (c.depth - 1));
      std::fill(in.pcm[3 % c.streams].begin(), in.pcm[3 % c.streams].end(), 0);
      uint64_t bits = 0;
      const std::vector<uint8_t> bytes =
          testing::write_awc(testing::make_lossless_payload(in), 48000, c.depth, 1024, bits);
      ASSERT_FALSE(bytes.empty()) << c.name;
      const Decoded d = decode_awc(bytes, c.streams, 1, 1, {48000, static_cast<uint8_t>(c.depth), 1024});
      ASSERT_EQ(d.rc, VIMO_RC_OK) << c.name;
      ASSERT_EQ(d.streams.size(), c.streams) << c.name;
      for (uint64_t k = 0; k < c.streams; ++k) {
        EXPECT_EQ(d.streams[k], in.pcm[k]) << c.name << " stream " << k;
        EXPECT_EQ(d.depths[k], static_cast<int32_t>(c.depth));
      }
    }
  generation::awc::set_vector_synthesis(true);
}

// A 24-bit payload of `streams` streams written, then decoded by the scalar
// synthesis ([0]) and by the vector one ([1]).
std::array<Decoded, 2> decodedBothWays(const encoder::pdu::generation::awc::Payload& p, uint64_t streams) {
  uint64_t bits = 0;
  const auto bytes = testing::write_awc(p, 48000, 24, 1024, bits);
  EXPECT_FALSE(bytes.empty());
  std::array<Decoded, 2> ways;
  for (const bool vector : {true, false}) {
    generation::awc::set_vector_synthesis(vector);
    ways[vector] = decode_awc(bytes, streams, p.is_lossless ? 1 : 0, 1, {48000, 24, 1024});
    EXPECT_EQ(ways[vector].rc, VIMO_RC_OK);
  }
  generation::awc::set_vector_synthesis(true);
  return ways;
}

// Synthesis, the vector paths and the scalar one, at every order and for
// a stereo pair and groups of four lanes (one group with spare lanes, three
// full ones, three and one more), lossless and transparent (residuals
// scaled): any coefficient codes and residuals up to a full 32 bits (where
// the sums wrap), with a first subblock shorter than the order, subblocks
// that are no multiple of the eight samples the vector paths take at a
// time, and pairs lifted or rotated. All give the same bits.
TEST(AwcDecoding, SynthesisOfEveryOrderAndStreamCountMatchesTheScalarOne) {
  using namespace encoder::pdu::generation::awc;
  std::mt19937 rng(41);
  for (const bool lossless : {true, false})
    for (const uint64_t streams : {2, 3, 12, 13})
      for (uint32_t order = 1; order <= 16; ++order) {
        SCOPED_TRACE(::testing::Message()
                     << (lossless ? "lossless " : "transparent ") << streams << " streams, order " << order);
        Payload p;
        p.is_lossless = lossless;
        p.resample_factor = 1;
        p.lpc_order = order;
        const std::vector<uint32_t> sizes = {3, 301, 720};
        for (uint32_t size : sizes) p.subblocks.push_back(Subblock{size, {PcaPair{0, 1, lossless ? 40u : 16u}}});
        for (uint64_t k = 0; k < streams; ++k) {
          StreamPart part;
          part.audio_stream_idx = k;
          part.bit_depth = 24;
          for (uint32_t size : sizes) {
            SubblockStream ss;
            ss.has_prediction_coefficients = true;
            for (uint32_t m = 0; m < order; ++m) ss.coefficients.push_back(rng() % 64);
            ss.has_prediction_errors = true;
            ss.scale_factor = lossless ? 0 : static_cast<uint32_t>(40 + k);
            for (uint32_t i = 0; i < size; ++i) {
              const uint32_t r = rng();
              ss.errors.push_back(i % 97 == 5 ? static_cast<int32_t>(r) : static_cast<int32_t>(r % 4001) - 2000);
            }
            part.subblocks.push_back(std::move(ss));
          }
          p.streams.push_back(std::move(part));
        }
        const auto ways = decodedBothWays(p, streams);
        EXPECT_EQ(ways[1].streams, ways[0].streams);
      }
}

// A stereo pair at the orders whose vector path pairs its steps (12 and up)
// rounds a negative prediction that is a whole multiple of 2^23 to itself,
// as the scalar path does: with only the oldest tap weighing (reflection
// code 40, the others 32) and every residual -2^23, the first samples are
// -2^23 and the first one predicted from them is -2^23 - k exactly. Random
// coefficients almost never give such sums.
TEST(AwcDecoding, AStereoPairAtHighOrdersRoundsWholeNegativeSumsExactly) {
  using namespace encoder::pdu::generation::awc;
  constexpr int32_t kResidual = -(int32_t{1} << 23);
  const int64_t k = generation::awc::reflection_table()[40];
  ASSERT_GT(k, 0);
  for (const bool lossless : {true, false})
    for (uint32_t order = 12; order <= 16; ++order) {
      SCOPED_TRACE(::testing::Message() << (lossless ? "lossless" : "transparent") << ", order " << order);
      Payload p;
      p.is_lossless = lossless;
      p.resample_factor = 1;
      p.lpc_order = order;
      const std::vector<uint32_t> sizes = {301, 723};
      for (uint32_t size : sizes) p.subblocks.push_back(Subblock{size, {}});
      for (uint64_t s = 0; s < 2; ++s) {
        StreamPart part;
        part.audio_stream_idx = s;
        part.bit_depth = 24;
        for (uint32_t size : sizes) {
          SubblockStream ss;
          ss.has_prediction_coefficients = true;
          ss.coefficients.assign(order, 32);
          ss.coefficients.back() = 40;
          ss.has_prediction_errors = true;
          ss.scale_factor = 0;  // the smallest gain
          ss.errors.assign(size, kResidual);
          part.subblocks.push_back(std::move(ss));
        }
        p.streams.push_back(std::move(part));
      }
      const auto ways = decodedBothWays(p, 2);
      EXPECT_EQ(ways[1].streams, ways[0].streams);
      if (!lossless) continue;
      for (const auto& stream : ways[1].streams) {
        ASSERT_EQ(stream.size(), 1024u);
        EXPECT_EQ(stream[order - 1], kResidual);
        EXPECT_EQ(stream[order], kResidual - k);
      }
    }
}

TEST(AwcDecoding, PerStreamDepthsAlignTheLiftGain) {
  testing::AwcInput in;
  in.bit_depth = 24;
  in.stream_depths = {16, 24, 20};
  in.subblocks = {512, 512};
  in.pairs = {{0, 1, 47}, {2, 0, 30}};
  in.pcm = {tones(1024, 12000, 220, 1), tones(1024, 3e6, 220, 1), tones(1024, 2e5, 330, 2)};
  uint64_t bits = 0;
  const auto bytes = testing::write_awc(testing::make_lossless_payload(in), 48000, 24, 1024, bits);
  ASSERT_FALSE(bytes.empty());
  const Decoded d = decode_awc(bytes, 3, 1, 1, {48000, 24, 1024});
  ASSERT_EQ(d.rc, VIMO_RC_OK);
  for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(d.streams[k], in.pcm[k]) << k;
  EXPECT_EQ(d.depths, (std::vector<int32_t>{16, 24, 20}));
}

TEST(AwcDecoding, ShortOrTruncatedPayloadsFail) {
  testing::AwcInput in;
  in.subblocks = {1024};
  in.pcm = {tones(1024, 9000, 200, 3), tones(1024, 9000, 300, 4)};
  in.pairs = {{0, 1, 47}};
  uint64_t bits = 0;
  const auto bytes = testing::write_awc(testing::make_lossless_payload(in), 48000, 16, 1024, bits);
  ASSERT_FALSE(bytes.empty());
  // Every cut through the payload fails without touching memory it must not.
  for (uint64_t keep : {uint64_t{0}, uint64_t{1}, uint64_t{3}, bits / 16, bits / 8 - 1}) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<int64_t>(keep));
    cut.resize(keep + bitstream::Reader::kZeroTail, 0);
    EXPECT_NE(decode_awc(cut, 2, 1, 1, {48000, 16, 1024}).rc, VIMO_RC_OK) << keep;
  }
  // A lift index of 63 has no gain.
  in.pairs = {{0, 1, 63}};
  const auto bad_angle = testing::write_awc(testing::make_lossless_payload(in), 48000, 16, 1024, bits);
  ASSERT_FALSE(bad_angle.empty());
  EXPECT_EQ(decode_awc(bad_angle, 2, 1, 1, {48000, 16, 1024}).rc, VIMO_RC_ERROR);
  // An offset at or past the block leaves no sample: the last subblock
  // would be empty.
  EXPECT_EQ(decode_awc(bytes, 2, 1, 1, {48000, 16, 0}).rc, VIMO_RC_ERROR);
  // 22,050 Hz is no multiple of 4: every payload of factor 4 fails.
  EXPECT_NE(decode_awc(bytes, 2, 1, 4, {22050, 16, 1024}).rc, VIMO_RC_OK);
}

// Transparent streams without coefficients are their residuals times the
// scale factor's gain (256 times more at 24 bits), then rotated per pair.
TEST(AwcDecoding, TransparentResidualsAreScaledAndRotated) {
  using namespace encoder::pdu::generation::awc;
  struct Case {
    uint32_t depth;
    int32_t gain;
  };
  for (const Case& c : std::vector<Case>{{16, 51}, {24, 51 * 256}, {20, 51}}) {
    Payload p;
    p.is_lossless = false;
    p.lpc_order = 2;
    p.subblocks = {Subblock{64, {PcaPair{0, 1, 16}}}};
    for (uint64_t k = 0; k < 2; ++k) {
      StreamPart part;
      part.audio_stream_idx = k;
      part.bit_depth = c.depth;
      SubblockStream ss;
      ss.has_prediction_errors = true;
      ss.scale_factor = 49;
      for (int t = 0; t < 64; ++t) ss.errors.push_back(k == 0 ? t - 32 : 0);
      part.subblocks.push_back(ss);
      p.streams.push_back(part);
    }
    uint64_t bits = 0;
    const auto bytes = testing::write_awc(p, 48000, c.depth, 64, bits);
    ASSERT_FALSE(bytes.empty());
    const Decoded d = decode_awc(bytes, 2, 0, 1, {48000, static_cast<uint8_t>(c.depth), 64});
    ASSERT_EQ(d.rc, VIMO_RC_OK) << c.depth;
    for (int t = 0; t < 64; ++t) {
      const float x = static_cast<float>((t - 32) * c.gain);
      EXPECT_EQ(d.streams[0][t], static_cast<int32_t>(x * rotations()[16][0])) << t;
      EXPECT_EQ(d.streams[1][t], static_cast<int32_t>(x * rotations()[16][1])) << t;
    }
  }
}

// The transparent form's escaped order carries one precision bit per coded
// residual list: 0 scales the gain by 256, 1 takes it as it is.
TEST(AwcDecoding, PrecisionBitsFollowTheEscapedOrder) {
  for (const uint32_t precision : {0u, 1u}) {
    std::vector<int32_t> e(64);
    for (int t = 0; t < 64; ++t) e[t] = (t * 7) % 13 - 6;
    schema::BitWriter w;
    ASSERT_TRUE(w.write_uint(0, 4) && w.write_uint(0, 4));  // escape, order 1
    ASSERT_TRUE(w.write_uint(0, 3));                        // one subblock
    ASSERT_TRUE(w.write_bit(false) && w.write_bit(true));   // no coefficients, residuals
    ldc::vector::Constraints constraints(memory::Manager::heap());
    ASSERT_TRUE(ldc::group_sizes::assign_even(constraints.raw_groups, 64, 1, 960));
    ASSERT_TRUE(ldc::group_sizes::assign_split_first(constraints.delta_groups,
                                                     {constraints.raw_groups.data(), constraints.raw_groups.size()}));
    ldc::vector::Params params(memory::Manager::heap());
    uint64_t bits = 0;
    ASSERT_TRUE(ldc::vector::encoder::encode(bits, params, e, ldc::CodingOptions::all(), constraints));
    ASSERT_TRUE(ldc::vector::write_params(e, true, params, w));
    ASSERT_TRUE(w.write_bit(precision != 0) && w.write_uint(49, 8));
    std::vector<uint8_t> bytes(w.data(), w.data() + w.byte_size());
    bytes.resize(bytes.size() + 8, 0);
    const Decoded d = decode_awc(bytes, 1, 0, 1, {48000, 16, 64});
    ASSERT_EQ(d.rc, VIMO_RC_OK) << precision;
    const int32_t gain = precision != 0 ? 51 : 51 * 256;
    for (int t = 0; t < 64; ++t) EXPECT_EQ(d.streams[0][t], e[t] * gain) << t;
  }
}

// A lossless payload written field by field, for the layouts the encoder
// never writes: order 1, bit-depth mode 0, no coefficients and no
// residuals, so every stream decodes to zeros. `sizes` are the coded sizes
// of all subblocks but the last; `pairs` the pair list of every subblock.
struct RawLossless {
  uint32_t factor = 1;
  uint32_t offset = 0;
  uint32_t samples = 0;  // S, the decimated samples of the unit
  uint64_t streams = 1;
  std::vector<uint32_t> sizes;
  std::vector<PcaPair> pairs;

  std::vector<uint8_t> bytes() const {
    auto width = [](uint64_t n) { return n <= 1 ? 0u : static_cast<uint32_t>(std::bit_width(n - 1)); };
    schema::BitWriter w;
    bool ok = w.write_uint(offset, width(factor)) && w.write_bit(false) && w.write_uint(0, 4) &&
              w.write_varint(sizes.size(), 2);
    for (const uint32_t size : sizes) ok = ok && w.write_uint(size - 1, width(samples));
    const ldc::BitWidths widths = ldc::BitWidths::of(streams);
    for (uint64_t j = 0; streams >= 2 && j <= sizes.size(); ++j) {
      ok = ok && w.write_bit(!pairs.empty());
      if (pairs.empty()) continue;
      ok = ok && w.write_uint(pairs.size() - 1, widths.count_bits);
      for (const PcaPair& pair : pairs)
        ok = ok && w.write_uint(pair.a, widths.position_bits) && w.write_uint(pair.b, widths.position_bits) &&
             w.write_uint(pair.angle, 6);
    }
    for (uint64_t k = 0; k < (sizes.size() + 1) * streams; ++k) ok = ok && w.write_bit(false) && w.write_bit(false);
    EXPECT_TRUE(ok);
    std::vector<uint8_t> out(w.data(), w.data() + w.byte_size());
    out.resize(out.size() + bitstream::Reader::kZeroTail, 0);
    return out;
  }
};

// The phase a decimated element carries into the next unit: how far its
// last sample reaches past the unit's end, counting the offset of its first
// sample. Factor 2 over 1023 samples: from offset 1 the 511 samples end at
// 1023 exactly, from offset 0 the 512 reach one sample past it.
TEST(AwcDecoding, CarriedPhaseCountsTheOffset) {
  struct Case {
    uint32_t offset;
    uint32_t samples;
    uint32_t phase;
  };
  for (const Case& c : {Case{1, 511, 0}, Case{0, 512, 1}}) {
    RawLossless raw;
    raw.factor = 2;
    raw.offset = c.offset;
    raw.samples = c.samples;
    const std::vector<uint8_t> bytes = raw.bytes();
    StreamPool pool;
    ASSERT_EQ(pool.configure(memory::Manager::heap(), 23, 48000, 16, 4), VIMO_RC_OK);
    pool.reset(1023);
    generation::awc::common::Processor<generation::awc::lossless::Policy> p({{0, 1}, 1, 2}, memory::Manager::heap());
    UnitContext ctx;
    ctx.info = {48000, 16, 1023};
    ctx.pool = &pool;
    bitstream::Reader r;
    ASSERT_TRUE(open_pdu_reader({PduLocation::kBitPosition, 0},
                                {bytes.data(), bytes.size() - bitstream::Reader::kZeroTail, bytes.size()}, r));
    ASSERT_EQ(p.read(r, ctx), VIMO_RC_OK) << c.offset;
    ASSERT_EQ(p.run(ctx), VIMO_RC_OK) << c.offset;
    EXPECT_EQ(pool.find_used(0)->sample_count, c.samples) << c.offset;
    EXPECT_EQ(p.carried_phase(), c.phase) << c.offset;
  }
}

// The bounds of the subblock sizes and the pair count: sizes that leave the
// last subblock at least one sample are taken, a sum of the others that
// reaches S is refused; for M streams at most M - 1 pairs per subblock
// (four streams code a count up to four).
TEST(AwcDecoding, SubblockSizesAndPairCountsWithinTheirBounds) {
  struct Case {
    const char* name;
    uint64_t streams;
    std::vector<uint32_t> sizes;
    std::vector<PcaPair> pairs;
    bool taken;
  };
  const std::vector<PcaPair> three = {{0, 1, 47}, {1, 2, 40}, {2, 3, 20}};
  const std::vector<PcaPair> four = {{0, 1, 47}, {1, 2, 40}, {2, 3, 20}, {3, 0, 50}};
  const Case cases[] = {
      {"one subblock", 1, {}, {}, true},
      {"sizes 15 and the last 1", 1, {15}, {}, true},
      {"sizes 7, 8 and the last 1", 1, {7, 8}, {}, true},
      {"size 16 leaves nothing", 1, {16}, {}, false},
      {"sizes 8 and 8 leave nothing", 1, {8, 8}, {}, false},
      {"sizes 9 and 8 pass S", 1, {9, 8}, {}, false},
      {"M - 1 pairs of four streams", 4, {8}, three, true},
      {"M pairs of four streams", 4, {8}, four, false},
  };
  for (const Case& c : cases) {
    RawLossless raw;
    raw.samples = 16;
    raw.streams = c.streams;
    raw.sizes = c.sizes;
    raw.pairs = c.pairs;
    const Decoded d = decode_awc(raw.bytes(), c.streams, 1, 1, {48000, 16, 16});
    EXPECT_EQ(d.rc == VIMO_RC_OK, c.taken) << c.name;
    if (c.taken) {
      ASSERT_EQ(d.streams.size(), c.streams) << c.name;
      for (const auto& stream : d.streams) EXPECT_EQ(stream, std::vector<int32_t>(16, 0)) << c.name;
    }
  }
}

}  // namespace comp_zu_decoder_pdu_awc_test
}  // namespace vimo::zu::decoder::pdu
