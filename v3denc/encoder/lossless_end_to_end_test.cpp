// A lossless Zu encode of a stereo and a 5.1 bed through the encoder object
// and the concurrent back-end: every access unit is read back (the stream
// configuration, the group count and each waveform group) and every stream is
// restored bit for bit, with one worker and with three, which write the same
// bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/decoder/api/testing/decode_units.h"
#include "comp/zu/decoder/config_reader.h"
#include "core/audio/testing/sox_music.h"
#include "core/io/profile/blocks.h"
#include "core/io/testing/temp_dir.h"
#include "v3denc/core/zu/frame_reader.h"
#include "v3denc/encode/testing/one_minute.h"
#include "v3denc/encoder/testing/zu_encoding.h"
#include "v3denc/task/awc/testing/test_inverse.h"

namespace vimo::v3denc::v1::encode::lossless_end_to_end_test {
namespace v3denc_encoder_lossless_end_to_end_test {

constexpr int32_t kL = 0, kR = 1, kC = 2, kLfe = 3, kLs = 4, kRs = 5;
constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
constexpr uint64_t kBlock = 1024;
constexpr size_t kChannels = 8;

// Music-like integer material per written channel: partials, noise, and a
// stretch of silence; `shift` zeroes low bits (16-bit content in 24 bits).
std::vector<std::vector<int32_t>> material(size_t samples, uint32_t seed, int shift) {
  std::vector<std::vector<int32_t>> out(kChannels, std::vector<int32_t>(samples));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> noise(-3000, 3000);
  for (size_t c = 0; c < kChannels; ++c)
    for (size_t i = 0; i < samples; ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      double v = 2.0e6 * std::sin(2 * M_PI * (110.0 * (c + 1)) * t) + 5.0e5 * std::sin(2 * M_PI * 3300.0 * t);
      if (i > samples / 2 && i < samples / 2 + 700) v = 0;
      auto x = static_cast<int32_t>(v) + noise(rng);
      if (c == 1) x = out[0][i] / 2 + noise(rng);  // a correlated pair
      x = std::clamp(x, -(1 << 23), (1 << 23) - 1);
      out[c][i] = static_cast<int32_t>(static_cast<uint32_t>(x) >> shift << shift);
    }
  return out;
}

using Encoding = testing::ZuEncoding;

vimo_ReturnCode_t encode(Encoding& run, const std::vector<std::vector<int32_t>>& input, uint32_t bit_depth,
                         uint32_t threads, std::optional<uint32_t> stereo_depth) {
  testing::ZuDocument doc;
  doc.add_bed({kL, kR}, kLossless, stereo_depth);
  doc.add_bed({kL, kR, kC, kLfe, kLs, kRs}, kLossless);
  // Fixed stream-switch data: otherwise each encode draws its own sequence
  // and the configurations of the two runs differ from the second block on.
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  return testing::encode_zu(run, doc, input, bit_depth, threads);
}

// Reads every access unit: the configuration, the group count, then each
// waveform group restored; the streams of every group concatenated.
bool decode(const std::vector<std::vector<uint8_t>>& blobs, std::vector<std::vector<std::vector<int32_t>>>& groups,
            std::vector<uint32_t>& depths, std::vector<int64_t>& switches) {
  for (const auto& blob : blobs) {
    v1::zu::FrameReader frames(blob);
    std::vector<uint8_t> payload;
    v1::zu::FrameInfo info;
    if (frames.next(payload, info) != v1::zu::FrameReadStatus::kFrame) return false;
    payload.resize(payload.size() + ::vimo::zu::bitstream::Reader::kZeroTail, 0);
    ::vimo::zu::bitstream::Reader r;
    if (!r.open({payload.data(), payload.size() - ::vimo::zu::bitstream::Reader::kZeroTail, payload.size()}))
      return false;
    auto manager = memory::Manager::heap();
    vimo_zu_schema_Config_t config{};
    ::vimo::zu::decoder::ReadContext ctx;
    if (!::vimo::zu::decoder::read_config(r, config, manager, ctx)) return false;
    switches.push_back(config.header.stream_switch.valid != 0 ? config.header.stream_switch.value : -1);
    const auto k = ::vimo::zu::schema::derived_audio_stream_ix_bw(config);
    if (!k) return false;
    // The group count: a Rice code of parameter k.
    uint32_t bit = 0, high = 0, low = 0;
    while (r.read_guarded(1, bit) && bit == 1) ++high;
    if (*k > 0 && !r.read_guarded(*k, low)) return false;
    const uint64_t count = (uint64_t{high} << *k) | low;
    if (groups.empty()) groups.resize(count);
    if (groups.size() != count) return false;
    for (uint64_t g = 0; g < count; ++g) {
      task::testing::AwcGroup group;
      const uint32_t depth = config.header.bit_depth;
      const auto frame_at = [&](uint32_t) {
        return ::vimo::zu::encoder::pdu::generation::awc::Frame{depth, kBlock, 48000 / 50};
      };
      if (!task::testing::read_awc_group_from(r, *k, frame_at, group)) return false;
      std::vector<std::vector<int32_t>> out;
      if (!task::testing::restore_group(group, depth, out)) return false;
      if (groups[g].empty()) groups[g].resize(out.size());
      for (size_t s = 0; s < out.size(); ++s) groups[g][s].insert(groups[g][s].end(), out[s].begin(), out[s].end());
      if (g == 0) depths = group.payload.mode == 2 ? group.payload.depths : std::vector<uint32_t>(out.size(), depth);
    }
  }
  return true;
}

TEST(LosslessEndToEnd, StereoAndFiveOneAreRestoredBitForBit) {
  struct Case {
    uint32_t bit_depth;
    int shift;
    std::optional<uint32_t> stereo_depth;
  } cases[] = {{24, 0, std::nullopt}, {16, 8, 16u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bit_depth);
    const auto input = material(4 * kBlock + 300, 7 + c.bit_depth, c.shift);
    Encoding one, three, ahead;
    const testing::OneMinute minute;
    // Four times the least latency: several blocks in flight at once.
    ahead.latency_factor = 2;
    ASSERT_EQ(encode(one, input, c.bit_depth, 1, c.stereo_depth), VIMO_RC_OK)
        << (one.messages.empty() ? "" : one.messages.back());
    ASSERT_EQ(encode(three, input, c.bit_depth, 3, c.stereo_depth), VIMO_RC_OK);
    ASSERT_EQ(encode(ahead, input, c.bit_depth, 3, c.stereo_depth), VIMO_RC_OK);
    ASSERT_GE(one.blobs.size(), 5u);
    // One or three workers, one or several blocks in flight: the same
    // blocks, byte for byte, each restored exactly.
    for (const Encoding* other : {&three, &ahead}) {
      ASSERT_EQ(one.blobs.size(), other->blobs.size());
      for (size_t b = 0; b < one.blobs.size(); ++b) {
        const auto& x = one.blobs[b];
        const auto& y = other->blobs[b];
        if ((x == y || !minute.holds()) && one.ranges[b] == other->ranges[b]) continue;
        size_t at = 0;
        while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
        ADD_FAILURE() << "blob " << b << " differs from byte " << at << " (sizes " << x.size() << ", " << y.size()
                      << ")" << (other == &ahead ? " with several blocks in flight" : "");
      }
    }
    for (size_t b = 0; b < one.ranges.size(); ++b) EXPECT_EQ(one.ranges[b].start, static_cast<int64_t>(b * kBlock));

    for (const Encoding* e : {&one, &three}) {
      std::vector<std::vector<std::vector<int32_t>>> groups;
      std::vector<uint32_t> depths;
      std::vector<int64_t> switches;
      ASSERT_TRUE(decode(e->blobs, groups, depths, switches));
      // The pinned sequence x' = (a x + b) mod 65521, from x = n = 0.
      int64_t x = 0;
      for (size_t b = 0; b < switches.size(); x = (4321 * x + 1234) % 65521, ++b)
        EXPECT_EQ(switches[b], x) << "block " << b;
      ASSERT_EQ(groups.size(), 2u);
      ASSERT_EQ(groups[0].size(), 2u);
      ASSERT_EQ(groups[1].size(), 6u);
      for (size_t g = 0; g < 2; ++g)
        for (size_t s = 0; s < groups[g].size(); ++s) {
          const size_t channel = g == 0 ? s : 2 + s;
          const auto& got = groups[g][s];
          ASSERT_GE(got.size(), input[channel].size());
          // A 16-bit stream travels at its word length.
          const int down = g == 0 && c.stereo_depth ? static_cast<int>(c.bit_depth) - 16 : 0;
          size_t mismatches = 0;
          for (size_t i = 0; i < input[channel].size(); ++i)
            if ((input[channel][i] >> down) != got[i]) ++mismatches;
          EXPECT_EQ(mismatches, 0u) << "group " << g << " stream " << s << " workers " << (e == &one ? 1 : 3);
        }
    }
  }
}

// 16-bit material handed over as 24-bit values (the low 8 bits zero) costs
// what 16 bits cost: whether or not its sources declare their word length,
// every stream travels at 16 bits and the encode is as large, to the byte
// within a few per mille, as the one whose sources say 16.
TEST(LosslessEndToEnd, SixteenBitMaterialInTwentyFourBitsIsCodedAtSixteenBits) {
  const auto input = material(6 * kBlock, 11, 8);
  const auto run = [&](Encoding& e, std::optional<uint32_t> declared) {
    testing::ZuDocument doc;
    doc.add_bed({kL, kR}, kLossless, declared);
    doc.add_bed({kL, kR, kC, kLfe, kLs, kRs}, kLossless, declared);
    doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
    return testing::encode_zu(e, doc, input, 24, 2);
  };
  Encoding found, declared;
  ASSERT_EQ(run(found, std::nullopt), VIMO_RC_OK) << found.last_message();
  ASSERT_EQ(run(declared, 16u), VIMO_RC_OK) << declared.last_message();
  EXPECT_LT(static_cast<double>(found.bytes), 1.005 * static_cast<double>(declared.bytes))
      << found.bytes << " bytes against " << declared.bytes << " with the word length declared";

  std::vector<std::vector<std::vector<int32_t>>> groups;
  std::vector<uint32_t> depths;
  std::vector<int64_t> switches;
  ASSERT_TRUE(decode(found.blobs, groups, depths, switches));
  ASSERT_EQ(groups.size(), 2u);
  for (size_t g = 0; g < 2; ++g)
    for (size_t s = 0; s < groups[g].size(); ++s) {
      const size_t channel = g == 0 ? s : 2 + s;
      ASSERT_GE(groups[g][s].size(), input[channel].size());
      size_t mismatches = 0;
      for (size_t i = 0; i < input[channel].size(); ++i)
        if ((input[channel][i] >> 8) != groups[g][s][i]) ++mismatches;
      EXPECT_EQ(mismatches, 0u) << "group " << g << " stream " << s;
    }
}

// A profiled encode times every access unit under "encode_<id>" with the bit
// rate of its bytes, and every prepared block under "prep_time_domain"; the
// trial back-end of the latency computation gets no profiler.
TEST(LosslessEndToEnd, ProfiledEncodeTimesEveryBlockWithItsBitRate) {
  vimo::testing::TempDir dir;
  Encoding run;
  run.profiling_dir = dir.path();
  std::vector<bool> profiled;
  run.factory = [&profiled](const Plan& plan, std::weak_ptr<msg::Receiver::Connection> connection,
                            const std::shared_ptr<::vimo::profile::SharedBlocks>& profiler) {
    profiled.push_back(profiler != nullptr);
    return create(plan, std::move(connection), profiler);
  };
  testing::ZuDocument doc;
  doc.add_bed({kL, kR}, kLossless);
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  const auto input = material(3 * kBlock + 300, 5, 0);
  ::testing::internal::CaptureStdout();
  const vimo_ReturnCode_t rc = testing::encode_zu(run, doc, input, 24, 2);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, VIMO_RC_OK) << run.last_message();
  ASSERT_GE(run.blobs.size(), 4u);
  EXPECT_EQ(profiled, (std::vector<bool>{false, true}));

  // One row per access unit in block order (those still in flight when the
  // encoder went may follow), each with the bit rate of the unit delivered.
  const auto units = vimo::testing::read_lines(dir / "encode_7.csv");
  ASSERT_GE(units.size(), run.blobs.size() + 1);
  EXPECT_EQ(units[0],
            "start;stop;block_time_ms;execution_time_ms;execution_time_ratio;diff_time_prev_block_ms;"
            "blob_bit_rate_kbps");
  for (size_t b = 0; b < run.blobs.size(); ++b) {
    const auto& row = units[b + 1];
    const int64_t start = run.ranges[b].start;
    const int64_t stop = start + static_cast<int64_t>(kBlock);
    EXPECT_EQ(row.rfind(std::to_string(start) + ";" + std::to_string(stop) + ";", 0), 0u) << row;
    const auto kbps = ::vimo::profile::bit_rate_kbps(run.blobs[b].size(), {start, stop, 48000});
    ASSERT_TRUE(kbps.has_value());
    EXPECT_GT(*kbps, 0u);
    EXPECT_EQ(row.substr(row.rfind(';') + 1), std::to_string(*kbps)) << row;
  }

  // The input preparation's 256-sample blocks, in order, cover every unit.
  const auto prepared = vimo::testing::read_lines(dir / "prep_time_domain.csv");
  ASSERT_GE(prepared.size(), 2u);
  EXPECT_EQ(prepared[0].find("blob_bit_rate_kbps"), std::string::npos);
  int64_t expected = 0;
  for (size_t r = 1; r < prepared.size(); ++r, expected += 256)
    EXPECT_EQ(prepared[r].rfind(std::to_string(expected) + ";" + std::to_string(expected + 256) + ";", 0), 0u)
        << prepared[r];
  EXPECT_GE(expected, run.ranges.back().stop);
}

// Decodes the encode with the published decoder and expects every channel of
// the stereo input back bit for bit after the decoder's delay.
void expectDecodedBitForBit(const Encoding& run, const std::vector<std::vector<int32_t>>& input, uint32_t bits,
                            uint32_t rate) {
  std::vector<std::vector<int32_t>> out;
  uint32_t latency = 0;
  ASSERT_TRUE(::vimo::zu::decoder::testing::decode_units(vimo_zu_decoder_v1_api_Decoder_get(), run.blobs,
                                                         (1u << kL) | (1u << kR), bits, out, latency, rate));
  for (const int32_t id : {kL, kR}) {
    const auto& want = input[static_cast<size_t>(id)];
    const auto& got = out[static_cast<size_t>(id)];
    ASSERT_GE(got.size(), latency + want.size()) << "channel " << id;
    size_t differing = 0;
    for (size_t i = 0; i < want.size(); ++i) differing += got[latency + i] != want[i];
    EXPECT_EQ(differing, 0u) << "channel " << id << " of " << want.size() << " samples";
  }
}

// Encodes the stereo input losslessly at the rate, through a scalable set or
// not, and expects every channel back bit for bit to its last sample.
void expectStereoRestored(const std::vector<std::vector<int32_t>>& input, uint32_t bits, uint32_t rate, bool scalable) {
  testing::ZuDocument doc;
  doc.rate = rate;
  doc.scalable = scalable;
  doc.add_bed({kL, kR}, kLossless);
  Encoding run;
  ASSERT_EQ(testing::encode_zu(run, doc, input, bits, 2), VIMO_RC_OK) << run.last_message();
  expectDecodedBitForBit(run, input, bits, rate);
}

// Real music at the high rates, where the predictors have 12 (88.2 and
// 96 kHz) and 16 coefficients (176.4 and 192 kHz), in 16 and 24 bits, one
// stem per channel: every encode succeeds, and the published decoder gives
// every channel back bit for bit to its last sample. (A predictor whose
// coefficients leave 32 bits is coded at the highest order that fits.)
TEST(LosslessEndToEnd, RealMusicAtHighRatesIsRestoredBitForBit) {
  namespace sox = ::vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  for (const uint32_t rate : {88200u, 96000u, 176400u, 192000u})
    for (const uint32_t bits : {16u, 24u}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << bits << " bits");
      const auto input = sox::excerpt(2, 60.0, 1.0, rate, bits);
      ASSERT_TRUE(input) << "sox made no excerpt";
      expectStereoRestored(*input, bits, rate, false);
    }
}

// The same music through a scalable set, which splits 96 kHz into two bands
// and 192 kHz into three, 24-bit material and 16-bit material handed over
// as 24-bit values: each ends 40 samples before a block's end, where the
// last samples of three bands are rebuilt from bands coded in the block
// after it, and the bands are filtered at the full word length in every
// block (the silent blocks of the flush have no zero low bits to find).
TEST(LosslessEndToEnd, RealMusicThroughScalableBandsIsRestoredToItsLastSample) {
  namespace sox = ::vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  for (const uint32_t rate : {96000u, 192000u})
    for (const uint32_t bits : {16u, 24u}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << bits << "-bit material");
      auto input = sox::excerpt(2, 60.0, 1.0, rate, bits);
      ASSERT_TRUE(input) << "sox made no excerpt";
      for (auto& channel : *input) {
        channel.resize(channel.size() / kBlock * kBlock - 40);
        for (auto& v : channel) v = static_cast<int32_t>(static_cast<uint32_t>(v) << (24 - bits));
      }
      expectStereoRestored(*input, 24, rate, true);
    }
}

// 16-bit music handed over as 24-bit values whose sources declare 16 bits,
// through a scalable set at each high rate, stereo and 5.1 (a stem per
// channel, four blocks of silence inside): the set filters and codes its
// bands at 16 bits, every channel comes back bit for bit to its last sample
// (40 samples before a block's end), and the stream is the size of the same
// music coded as 16-bit values (within 1 %), where the bands of the stereo
// encode without the declaration are coded at 24 bits (about 2 x).
TEST(LosslessEndToEnd, DeclaredSixteenBitMaterialIsCodedInSixteenBitBands) {
  namespace sox = ::vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  const std::vector<int32_t> stereo{kL, kR}, surround{kL, kR, kC, kLfe, kLs, kRs};
  for (const auto* ids : {&stereo, &surround})
    for (const uint32_t rate : {88200u, 96000u, 176400u, 192000u}) {
      SCOPED_TRACE(::testing::Message() << ids->size() << " channels at " << rate << " Hz");
      auto sixteen = sox::excerpt(static_cast<uint32_t>(ids->size()), 60.0, 0.6, rate, 16);
      ASSERT_TRUE(sixteen) << "sox made no excerpt";
      std::vector<std::vector<int32_t>> input;
      for (auto& channel : *sixteen) {
        channel.resize(channel.size() / kBlock * kBlock - 40);
        std::fill(channel.begin() + 8 * kBlock, channel.begin() + 12 * kBlock, 0);
        auto& wide = input.emplace_back(channel.size());
        for (size_t i = 0; i < channel.size(); ++i)
          wide[i] = static_cast<int32_t>(static_cast<uint32_t>(channel[i]) << 8);
      }
      uint32_t mask = 0;
      for (const int32_t id : *ids) mask |= 1u << id;
      // The same music as 16-bit values, the declared encode, and (stereo)
      // the encode without the declaration.
      uint64_t bytes[3] = {0, 0, 0};
      for (const int road : {0, 1, 2}) {
        if (road == 2 && ids != &stereo) continue;
        testing::ZuDocument doc;
        doc.rate = rate;
        doc.scalable = true;
        doc.add_bed(*ids, kLossless, road == 1 ? std::optional<uint32_t>(16) : std::nullopt);
        Encoding run;
        ASSERT_EQ(testing::encode_zu(run, doc, road == 0 ? *sixteen : input, road == 0 ? 16 : 24, 2), VIMO_RC_OK)
            << run.last_message();
        for (const auto& blob : run.blobs) bytes[road] += blob.size();
        if (road != 1) continue;
        std::vector<std::vector<int32_t>> out;
        uint32_t latency = 0;
        ASSERT_TRUE(::vimo::zu::decoder::testing::decode_units(vimo_zu_decoder_v1_api_Decoder_get(), run.blobs, mask,
                                                               24, out, latency, rate));
        for (size_t c = 0; c < ids->size(); ++c) {
          const auto& want = input[c];
          const auto& got = out[static_cast<size_t>((*ids)[c])];
          ASSERT_GE(got.size(), latency + want.size()) << "channel " << (*ids)[c];
          size_t differing = 0;
          for (size_t i = 0; i < want.size(); ++i) differing += got[latency + i] != want[i];
          EXPECT_EQ(differing, 0u) << "channel " << (*ids)[c];
        }
      }
      EXPECT_LE(static_cast<double>(bytes[1]), 1.01 * static_cast<double>(bytes[0]))
          << bytes[1] << " bytes declared, " << bytes[0] << " as 16-bit values";
      if (ids == &stereo)
        EXPECT_GT(static_cast<double>(bytes[2]), 1.5 * static_cast<double>(bytes[1]))
            << bytes[2] << " bytes without the declaration, " << bytes[1] << " with it";
    }
}

// 24-bit 5.1 music (a stem per channel) through a scalable set at 96 and
// 192 kHz, with four blocks of even samples: the bands are filtered at the
// full word length in those blocks too (a block whose zero low bit was
// shifted out would be split at another scale than the blocks around it),
// and every channel comes back bit for bit.
TEST(LosslessEndToEnd, FiveOneBandsOfABlockWithAZeroLowBitAreRestored) {
  namespace sox = ::vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  const std::vector<int32_t> surround{kL, kR, kC, kLfe, kLs, kRs};
  for (const uint32_t rate : {96000u, 192000u}) {
    SCOPED_TRACE(rate);
    auto input = sox::excerpt(6, 60.0, 0.6, rate, 24);
    ASSERT_TRUE(input) << "sox made no excerpt";
    for (auto& channel : *input) {
      channel.resize(channel.size() / kBlock * kBlock - 40);
      for (size_t i = 8 * kBlock; i < 12 * kBlock; ++i) channel[i] = channel[i] / 2 * 2;
    }
    testing::ZuDocument doc;
    doc.rate = rate;
    doc.scalable = true;
    doc.add_bed(surround, kLossless);
    Encoding run;
    ASSERT_EQ(testing::encode_zu(run, doc, *input, 24, 2), VIMO_RC_OK) << run.last_message();
    std::vector<std::vector<int32_t>> out;
    uint32_t latency = 0;
    ASSERT_TRUE(::vimo::zu::decoder::testing::decode_units(vimo_zu_decoder_v1_api_Decoder_get(), run.blobs, 63, 24, out,
                                                           latency, rate));
    for (size_t c = 0; c < surround.size(); ++c) {
      const auto& want = (*input)[c];
      const auto& got = out[static_cast<size_t>(surround[c])];
      ASSERT_GE(got.size(), latency + want.size()) << "channel " << surround[c];
      size_t differing = 0;
      for (size_t i = 0; i < want.size(); ++i) differing += got[latency + i] != want[i];
      EXPECT_EQ(differing, 0u) << "channel " << surround[c] << " of " << want.size() << " samples";
    }
  }
}

// Two bands (88.2 and 96 kHz): a source that ends within 26 samples of a
// block's end (here at it, and 25 before it) has its last samples rebuilt
// from bands of the block after it, which the flush must code too.
TEST(LosslessEndToEnd, TwoBandsEndingAtABlocksEndAreRestoredToTheLastSample) {
  namespace sox = ::vimo::audio::testing::sox_music;
  if (const std::string missing = sox::missing(); !missing.empty()) GTEST_SKIP() << missing;
  for (const uint32_t rate : {88200u, 96000u})
    for (const uint64_t before : {uint64_t{0}, uint64_t{25}}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, ending " << before << " samples before a block's end");
      auto input = sox::excerpt(2, 60.0, 0.5, rate, 24);
      ASSERT_TRUE(input) << "sox made no excerpt";
      for (auto& channel : *input) channel.resize(channel.size() / kBlock * kBlock - before);
      expectStereoRestored(*input, 24, rate, true);
    }
}

}  // namespace v3denc_encoder_lossless_end_to_end_test
}  // namespace vimo::v3denc::v1::encode::lossless_end_to_end_test
