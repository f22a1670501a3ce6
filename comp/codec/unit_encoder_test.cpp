/*
 * Drives the unit encoder against the codec's own decoders and detector. Mix supplies
 * deterministic input and Buffers receives the carrier. The tests then decode that carrier and
 * compare it sample by sample with what the encoder's winning groups predict. The frame structures
 * hold raw pointers into Mix and Buffers, so those objects have to outlive the calls that use the
 * frames. An Encoder carries its position, schedule and chosen LSB counts from unit to unit, so
 * tests of stream behaviour feed one encoder repeatedly, while independent cases build their own.
 * The JobMailbox test needs no encoder.
 */
#include "comp/codec/unit_encoder.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comp/codec/api/format_detector_api.h"
#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/api/unit_decoder_api.h"
#include "comp/codec/api/unit_encoder_api.h"
#include "comp/codec/layouts.h"
#include "comp/codec/unit_format.h"
#include "core/std/memory_manager.h"

namespace vimo::codec::v3::unit::encoder {
namespace comp_codec_unit_encoder_test {

// In hex this is 0x763F: bits 0 to 5 are the carrier layout 63, and bits 9, 10, 12, 13 and 14 are
// added by the original. Tests below rely on bit 12 being set and bit 6 being clear.
constexpr uint32_t k714 = 30271;  // a 7.1.4 original of the 5.1 carrier

// A deterministic mix: a sine per channel under low noise, at -12 dBFS.
struct Mix {
  // One slot per possible channel bit. A channel outside the layout keeps an empty vector, which
  // is how frames() tells absent channels from present ones.
  std::vector<std::vector<int32_t>> channels = std::vector<std::vector<int32_t>>(31);
  Mix(uint32_t layout, uint32_t n, uint32_t seed, double level = 0.25) {
    // One generator runs through the channels in ascending order, so a channel's noise depends on
    // which lower channels are in the layout as well as on the seed.
    std::mt19937 r(seed);
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!(layout & (1u << ch))) continue;
      auto& c = channels[ch];
      c.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        // The remainder is 0 to 2000, so the noise spans -0.01 to 0.01. With the default level the
        // sum stays within 0.26 of full scale, about 2.18 million out of 8388607.
        const double s =
            level * std::sin(0.01 * (ch + 1) * i + ch) + 0.01 * (static_cast<double>(r() % 2001) / 1000.0 - 1.0);
        c[i] = static_cast<int32_t>(s * 8388607.0);
      }
    }
  }
  // The result borrows this object's sample storage. The value n is written into the header
  // without being compared with the channel lengths, so it must not exceed the n the Mix was built
  // with.
  vimo_Frames_const_int32_t frames(uint32_t n, uint32_t rate) const {
    vimo_Frames_const_int32_t f{n, rate, 24, 0, {}};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!channels[ch].empty()) {
        f.channels[ch] = channels[ch].data();
        ++f.channel_count;
      }
    }
    return f;
  }
};

// Owns the writable output channels behind a frame structure. It has to outlive the frames it
// hands out, and another call to frames() clears the channels named in the layout and may move
// their storage.
struct Buffers {
  std::vector<std::vector<int32_t>> channels = std::vector<std::vector<int32_t>>(31);
  vimo_Frames_void_t frames(uint32_t layout, uint32_t n, uint32_t rate) {
    vimo_Frames_void_t f{n, rate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!(layout & (1u << ch))) continue;
      // Zero filling gives the channel its length and makes samples that a callee leaves unwritten
      // read as silence instead of stale data.
      channels[ch].assign(n, 0);
      f.channels[ch] = channels[ch].data();
    }
    return f;
  }
  // Presents the same storage as decoder input. Channels that frames() did not fill are still
  // empty and stay null in the result, so the pointers alone show which channels exist.
  vimo_Frames_const_int32_t as_const(uint32_t n, uint32_t rate) const {
    vimo_Frames_const_int32_t f{n, rate, 24, 0, {}};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!channels[ch].empty()) f.channels[ch] = channels[ch].data();
    }
    return f;
  }
};

// Builds a repeatable configuration. Fields not set here keep the zero values of Parameters, and
// the optional fields are written as a presence flag followed by the value.
Parameters parameters(
    uint32_t original, uint32_t n, uint32_t rate, uint32_t threads = 0,
    vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality = VIMO_CODEC_ENCODER_V3_QUALITY_DEFAULT,
    int32_t algo = -1) {
  Parameters p;
  p.statics.sample_rate = rate;
  p.statics.original_layout = original;
  p.statics.block_size = n;
  p.statics.quality = quality;
  // A negative algo leaves the presence flag at zero, so the clustering algorithm is not requested
  // explicitly; 0 is a real enumerator value and could not serve as that marker.
  if (algo >= 0)
    p.statics.clustering.algo = {1, static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t>(algo)};
  p.statics.nr_threads = {1, threads};
  // Both the clustering seed and the encoder's own seed are fixed, because the comparison of two
  // encoders' output needs both sources of randomness pinned.
  p.statics.clustering.seed = {1, 7};
  p.seed = 1234;
  p.use_seed = true;
  return p;
}

// Decodes one unit through the unit decoder's table.
std::vector<std::vector<int32_t>> decode(const Buffers& carrier, uint32_t carrier_layout, uint32_t original, uint32_t n,
                                         uint32_t rate, vimo_ReturnCode_t* rc) {
  const auto* t = vimo_codec_decoder_v3_api_UnitDecoder_get();
  vimo_codec_decoder_v3_unit_decoder_Parameters_t p{carrier_layout, n, rate};
  // Dividing and adding one rounds the byte count up to whole elements: a 100-byte instance with
  // 16-byte elements gets 7 of them, or 112 bytes. The element type also gives the storage the
  // strictest fundamental alignment for the object constructed in it.
  std::vector<std::max_align_t> memory(t->header.instance_size(&p) / sizeof(std::max_align_t) + 1);
  void* d = t->header.construct(memory.data(), &p);
  Buffers out;
  auto frames = out.frames(original, n, rate);
  const auto in = carrier.as_const(n, rate);
  uint32_t layout = 0;
  *rc = d == nullptr ? VIMO_RC_ERROR : t->decode(d, &in, &frames, &layout);
  // The instance lives inside the local vector, so it is destroyed by hand before that storage is
  // released. If construction failed there is nothing to destroy, and the caller gets zeroed
  // channels with an error code.
  if (d != nullptr) t->header.destruct(d);
  return out.channels;
}

// The score of a group's inputs against decoded channels, by the encoder's
// own rule (mean of the per-channel noise powers, floored at -144 dB).
double decoded_score(const encode::Group& g, const Mix& mix, const std::vector<std::vector<int32_t>>& out) {
  // Errors are normalised by 2^23 and averaged as powers, not as decibels. A constant error of 8
  // LSB gives 64 / 2^46 = 2^-40, about -120.4 dB; averaged with a second, exact channel at the
  // -144 dB floor the result is about -123.4 dB. The group needs at least one input and the
  // channels at least one sample, or the divisions have a zero divisor.
  double total = 0.0;
  for (const auto& in : g.inputs) {
    const auto& x = mix.channels[in.channel];
    const auto& y = out[in.channel];
    double S = 0.0;
    for (size_t i = 0; i < x.size(); ++i) S += std::pow(static_cast<double>(x[i]) - y[i], 2.0);
    const double mse = S / x.size() / 8388608.0 / 8388608.0;
    // The floor also keeps a perfectly restored channel, whose error is zero, away from the
    // logarithm.
    const double nl = mse <= std::pow(10.0, -14.4) ? -144.0 : 10.0 * std::log10(mse);
    total += std::pow(10.0, nl / 10.0);
  }
  return 10.0 * std::log10(total / g.inputs.size());
}

// Runs a fresh encoder per case, so neither the stream position nor the predicted LSB counts leak
// from one configuration into the next. The cases vary layout, block size, rate, thread count,
// quality and clustering algorithm.
TEST(UnitEncoder, RoundTripThroughTheUnitDecoder) {
  struct Case {
    uint32_t original, n, rate, threads;
    vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality = VIMO_CODEC_ENCODER_V3_QUALITY_DEFAULT;
    int32_t algo = -1;
  };
  const Case cases[] = {
      {k714, 256, 48000, 0},
      {k714, 1000, 48000, 0},
      {63, 256, 48000, 0},
      {k714, 1000, 48000, 4},
      {k714, 512, 96000, 0, VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM},  // sorted centres
      {k714, 256, 44100, 0, VIMO_CODEC_ENCODER_V3_QUALITY_BEST},
      {k714, 256, 48000, 0, VIMO_CODEC_ENCODER_V3_QUALITY_HIGH, 2},  // GVMOldFast
      {k714, 256, 48000, 0, VIMO_CODEC_ENCODER_V3_QUALITY_HIGH, 2},
      {63, 1000, 48000, 0, VIMO_CODEC_ENCODER_V3_QUALITY_LOW},  // scalar quantisation, two-channel groups
      {63, 256, 48000, 0, VIMO_CODEC_ENCODER_V3_QUALITY_MINIMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.original << " " << c.n << " threads " << c.threads << " quality "
                                      << c.quality << " algo " << c.algo);
    Encoder e(parameters(c.original, c.n, c.rate, c.threads, c.quality, c.algo));
    ASSERT_TRUE(e.ok());
    const Mix mix(c.original, c.n, 5);
    const auto in = mix.frames(c.n, c.rate);
    Buffers carrier;
    auto out = carrier.frames(e.carrier_layout(), c.n, c.rate);
    ASSERT_EQ(e.encode(&out, &in), VIMO_RC_OK);
    vimo_ReturnCode_t rc = VIMO_RC_OK;
    const auto restored = decode(carrier, e.carrier_layout(), c.original, c.n, c.rate, &rc);
    ASSERT_EQ(rc, VIMO_RC_OK);
    // Every restored channel is exactly what one of the groups that carry
    // it predicted; a group whose channels no other group carries scores
    // what the decoder gives.
    std::map<int32_t, int> carriers_of;
    // Filled when a group's prediction equals the decoder's output. Looking up a channel that no
    // group matched yields false, which makes the final loop fail for it.
    std::map<int32_t, bool> matched;
    for (const auto& [carrier_channel, group] : e.best_groups()) {
      for (const auto& in : group->inputs) ++carriers_of[in.channel];
    }
    for (const auto& [carrier_channel, group] : e.best_groups()) {
      SCOPED_TRACE(carrier_channel);
      // Scores are noise levels in dB, so lower is better; this is a coarse bound that catches a
      // broken search before the exact comparisons.
      EXPECT_LT(group->score, -40.0);
      std::map<int32_t, std::vector<int32_t>> expected;
      ASSERT_TRUE(encode::decode_group(*group, &expected));
      bool alone = true;
      for (const auto& [ch, samples] : expected) {
        alone = alone && carriers_of[ch] == 1;
        if (samples == restored[ch]) matched[ch] = true;
      }
      // With a shared channel the decoder's output is not this group's own prediction, so its
      // score could legitimately differ. The tolerance of 0.01 dB absorbs rounding between the two
      // calculations.
      if (alone) {
        EXPECT_NEAR(decoded_score(*group, mix, restored), group->score, 0.01);
      }
    }
    for (const auto& [ch, count] : carriers_of) EXPECT_TRUE(matched[ch]) << "channel " << ch;
  }
}

// Loud, correlated channels make the encoder attenuate two- and
// three-channel groups. What it scored for the winner of each carrier
// channel is what the unit decoder restores, in every channel-unit.
TEST(UnitEncoder, AttenuatedGroupsDecodeToWhatTheEncoderScored) {
  // One encoder handles all twenty mixes as consecutive units, so the winners of one unit
  // influence the order in which the next unit's candidates are tried.
  Encoder e(parameters(k714, 1024, 48000));
  ASSERT_TRUE(e.ok());
  int units = 0, attenuated = 0, differing = 0;
  int64_t worst = 0;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    // The level climbs from 0.335 at seed 1 to 1.0 at seed 20, so the run covers moderate as well
    // as full-scale sines.
    const Mix mix(k714, 1024, seed, 0.3 + 0.035 * seed);
    const auto in = mix.frames(1024, 48000);
    Buffers carrier;
    auto out = carrier.frames(e.carrier_layout(), 1024, 48000);
    ASSERT_EQ(e.encode(&out, &in), VIMO_RC_OK);
    vimo_ReturnCode_t rc = VIMO_RC_OK;
    const auto restored = decode(carrier, e.carrier_layout(), k714, 1024, 48000, &rc);
    ASSERT_EQ(rc, VIMO_RC_OK);
    // A channel that several groups carry comes back as their combination,
    // which no single candidate predicts.
    std::map<int32_t, int> carriers_of;
    for (const auto& [carrier_channel, group] : e.best_groups()) {
      for (const auto& q : group->quantised) ++carriers_of[q.channel];
    }
    for (const auto& [carrier_channel, group] : e.best_groups()) {
      std::map<int32_t, std::vector<int32_t>> expected;
      ASSERT_TRUE(encode::decode_group(*group, &expected));
      if (group->quantised.size() >= 2 && group->attenuation_code != 0) ++attenuated;
      for (const auto& q : group->quantised) {
        if (carriers_of[q.channel] != 1) continue;
        ++units;
        const auto& want = expected[q.channel];
        const auto& got = restored[q.channel];
        ASSERT_EQ(want.size(), got.size());
        int64_t d = 0;
        // Widening to 64 bits before subtracting keeps the difference of two distant 32-bit
        // samples from overflowing.
        for (size_t i = 0; i < want.size(); ++i) d = std::max<int64_t>(d, std::abs(int64_t{want[i]} - got[i]));
        worst = std::max(worst, d);
        differing += d != 0 ? 1 : 0;
      }
    }
  }
  // These two lower bounds keep the test meaningful: without them it would also pass if no group
  // were attenuated or if too few channels qualified for the comparison.
  EXPECT_GT(attenuated, 40);
  EXPECT_GT(units, 150);
  EXPECT_EQ(differing, 0) << "worst " << worst << " LSB";
}

// Encodes `units` consecutive units of one mix; the carrier stream and the
// mix, unit after unit.
struct Encoded {
  std::vector<std::vector<int32_t>> carrier = std::vector<std::vector<int32_t>>(31);
  std::vector<std::vector<int32_t>> mix = std::vector<std::vector<int32_t>>(31);
};

// Seeds 11, 12 and so on give the units different content. The encoder is taken by reference and
// keeps its state, so a second call continues its stream while the mixes start again at seed 11.
Encoded encode_units(Encoder& e, uint32_t original, uint32_t n, uint32_t rate, uint32_t units) {
  Encoded out;
  for (uint32_t u = 0; u < units; ++u) {
    const Mix mix(original, n, 11 + u);
    const auto in = mix.frames(n, rate);
    Buffers carrier;
    auto frames = carrier.frames(e.carrier_layout(), n, rate);
    // A fatal ASSERT needs a function returning void, so a failure is recorded here and the loop
    // carries on; callers still receive channels of the full length.
    EXPECT_EQ(e.encode(&frames, &in), VIMO_RC_OK);
    for (uint32_t ch = 0; ch < 31; ++ch) {
      // Channels outside a layout are empty and append nothing, so after u units a present channel
      // holds u * n samples and an absent one stays empty.
      out.carrier[ch].insert(out.carrier[ch].end(), carrier.channels[ch].begin(), carrier.channels[ch].end());
      out.mix[ch].insert(out.mix[ch].end(), mix.channels[ch].begin(), mix.channels[ch].end());
    }
  }
  return out;
}

TEST(UnitEncoder, FixedSeedWithoutWorkersGivesIdenticalBytes) {
  Encoder a(parameters(k714, 256, 48000));
  Encoder b(parameters(k714, 256, 48000));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.base_seed(), b.base_seed());
  // Learners keep their random sequence per thread, so each encoder runs
  // on a fresh thread of its own, as a fresh process would.
  Encoded x, y;
  // Joining at once finishes the first run before the second begins, so the two encoders do not
  // overlap in time.
  std::thread([&] { x = encode_units(a, k714, 256, 48000, 3); }).join();
  std::thread([&] { y = encode_units(b, k714, 256, 48000, 3); }).join();
  EXPECT_EQ(x.carrier, y.carrier);
  // The next unit predicts the count chosen in this one.
  EXPECT_EQ(a.chosen_lsb_counts(), b.chosen_lsb_counts());
  // Three units of 256 samples.
  EXPECT_EQ(a.unit_end(), 768);
}

TEST(UnitEncoder, TheDetectorsSeeUnitsOnlyAfterEncoding) {
  Encoder e(parameters(k714, 1000, 48000));
  const Encoded enc = encode_units(e, k714, 1000, 48000, 3);
  // Feeds the chosen channels to a new detector and returns the state of the last segment it
  // reported. Length is taken from channel 0, so that channel has to be present.
  auto state_of = [](const std::vector<std::vector<int32_t>>& channels, uint32_t layout) {
    const auto* api = vimo_codec_decoder_v3_api_FormatDetector_get();
    vimo_codec_decoder_v3_format_detector_Parameters_t p{8, 48000, 0, 1, 1, 0, 0};
    std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
    void* d = api->header.construct(memory.data(), &p);
    // A value that neither expectation accepts, so a detector that reports no segment fails the
    // test instead of passing as state 0.
    uint32_t last = 99;
    (void)api->set_segment_callback(d, &last, [](void* user, const vimo_codec_decoder_v3_format_detector_Segment_t* s) {
      *static_cast<uint32_t*>(user) = s->state;
    });
    // Whole blocks of 32 samples are sent. Of 3000 samples this uses 93 blocks, or 2976 samples,
    // and leaves out the last 24.
    for (size_t at = 0; at + 32 <= channels[0].size(); at += 32) {
      vimo_Frames_const_int32_t f{32, 48000, 24, 0, {}};
      for (uint32_t ch = 0; ch < 31; ++ch) {
        if ((layout >> ch) & 1u) f.channels[ch] = channels[ch].data() + at;
      }
      EXPECT_EQ(api->process(d, &f, layout), VIMO_RC_OK);
    }
    api->header.destruct(d);
    return last;
  };
  EXPECT_EQ(state_of(enc.carrier, 63), 1u);
  // The same PCM before encoding: the mix's channels of the carrier layout.
  EXPECT_EQ(state_of(enc.mix, 63), 0u);
}

// The stream decoder gets the carrier in 64-sample blocks that do not line up with the 1000-sample
// units, so it has to find the unit boundaries itself. The reference is each unit decoded on its
// own by a newly built unit decoder.
TEST(UnitEncoder, TheStreamDecoderRestoresWhatTheUnitDecoderRestores) {
  const uint32_t n = 1000;
  Encoder e(parameters(k714, n, 48000));
  const Encoded enc = encode_units(e, k714, n, 48000, 2);
  const auto* api = vimo_codec_decoder_v3_api_StreamDecoder_get();
  const uint32_t block = 64;
  vimo_codec_decoder_v3_stream_decoder_Parameters_t p{48000, block, 63, k714 | 63, 1};
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* d = api->header.construct(memory.data(), &p);
  ASSERT_NE(d, nullptr);
  uint32_t latency = 0;
  ASSERT_EQ(api->latency(d, &latency), VIMO_RC_OK);
  const uint32_t length = 2 * n;
  // Rounds up to whole blocks after adding the latency, so the zero padding pushes the last real
  // samples out of the decoder. With a latency of 100, 2100 samples become 33 blocks, or 2112.
  const uint32_t total = (length + latency + block - 1) / block * block;
  std::vector<std::vector<int32_t>> in(31, std::vector<int32_t>(total, 0));
  std::vector<std::vector<int32_t>> output(31, std::vector<int32_t>(total, 0));
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if (!enc.carrier[ch].empty()) std::copy(enc.carrier[ch].begin(), enc.carrier[ch].end(), in[ch].begin());
  }
  std::vector<std::vector<int32_t>> out(31, std::vector<int32_t>(block));
  for (uint32_t at = 0; at < total; at += block) {
    vimo_Frames_const_int32_t fi{block, 48000, 24, 0, {}};
    vimo_Frames_void_t fo{block, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if ((63u >> ch) & 1u) fi.channels[ch] = in[ch].data() + at;
      if (((k714 | 63u) >> ch) & 1u) fo.channels[ch] = out[ch].data();
    }
    uint32_t written = 0;
    ASSERT_EQ(api->decode(d, &fi, 63, &fo, &written), VIMO_RC_OK);
    for (uint32_t ch = 0; ch < 31; ++ch) {
      for (uint32_t i = 0; i < block; ++i) {
        // Removes the decoder's delay: with a latency of 100, output sample 100 lands at position
        // 0 and the earlier ones are dropped. The signed type is needed because the difference is
        // negative during that lead-in.
        const int64_t pos = static_cast<int64_t>(at + i) - latency;
        if (pos >= 0 && pos < static_cast<int64_t>(total)) output[ch][static_cast<size_t>(pos)] = out[ch][i];
      }
    }
  }
  api->header.destruct(d);
  for (uint32_t u = 0; u < 2; ++u) {
    Buffers unit;
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!enc.carrier[ch].empty()) {
        // Unit u occupies samples u * n up to but not including (u + 1) * n, the same split that
        // encode_units appended.
        unit.channels[ch].assign(enc.carrier[ch].begin() + u * n, enc.carrier[ch].begin() + (u + 1) * n);
      }
    }
    vimo_ReturnCode_t rc = VIMO_RC_OK;
    const auto expected = decode(unit, 63, k714, n, 48000, &rc);
    ASSERT_EQ(rc, VIMO_RC_OK);
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!((k714 >> ch) & 1u)) continue;
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(output[ch][u * n + i], expected[ch][i]) << "unit " << u << " channel " << ch << " sample " << i;
      }
    }
  }
}

// One encoder takes the whole table, so an unchanged unit_end after every row shows that a refused
// call leaves the stream position alone.
TEST(UnitEncoder, RefusesFramesBeforeTheUnitStarts) {
  Encoder e(parameters(k714, 256, 48000));
  const Mix mix(k714, 256, 1);
  struct Case {
    const char* what;
    uint32_t frames, rate, depth, carrier_depth;
    uint32_t drop_mix, drop_carrier;
    vimo_ReturnCode_t rc;
  };
  const Case cases[] = {
      {"23-bit mix", 256, 48000, 23, 23, 0, 0, VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH},
      {"32-bit mix", 256, 48000, 32, 32, 0, 0, VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH},
      {"carrier depth differs", 256, 48000, 24, 16, 0, 0, VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH},
      {"frame count", 128, 48000, 24, 24, 0, 0, VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE},
      {"rate", 256, 44100, 24, 24, 0, 0, VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE},
      {"mix channel missing", 256, 48000, 24, 24, 1u << 12, 0, VIMO_CODEC_V3_RC_MISSING_INPUT_CHANNEL},
      {"carrier channel missing", 256, 48000, 24, 24, 0, 1u << 3, VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto in = mix.frames(256, 48000);
    // The samples stay as they were and just the header is altered. A row with 128 frames
    // therefore describes a valid prefix of the 256-sample mix, and the refusal comes from the
    // mismatch with the configured block size.
    in.frame_size = c.frames;
    in.sample_rate = c.rate;
    in.bit_depth = c.depth;
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if ((c.drop_mix >> ch) & 1u) in.channels[ch] = nullptr;
    }
    Buffers carrier;
    auto out = carrier.frames(e.carrier_layout(), c.frames, c.rate);
    out.bit_depth = c.carrier_depth;
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if ((c.drop_carrier >> ch) & 1u) out.channels[ch] = nullptr;
    }
    EXPECT_EQ(e.encode(&out, &in), c.rc);
    EXPECT_EQ(e.unit_end(), 0);
  }
  // A failure after the frame check still moves the stream on: a block
  // that arrives with groups in it is refused.
  auto in = mix.frames(256, 48000);
  Buffers carrier;
  auto out = carrier.frames(e.carrier_layout(), 256, 48000);
  vimo_codec_v3_MetadataUnitBlock_t block{};
  // A group count of 1 in an incoming block triggers the refusal; the frames themselves are valid,
  // so the call gets past the frame check and the position moves to 256.
  block.group_count = 1;
  auto manager = vimo::memory::manager::factory::make_malloc_free();
  EXPECT_EQ(e.encode_with_manager(&block, &out, &in, manager.get(), true), VIMO_RC_ERROR);
  EXPECT_EQ(e.unit_end(), 256);
  const auto* t = vimo_codec_encoder_v3_api_UnitEncoder_get();
  EXPECT_EQ(t->encode(nullptr, &out, &in), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(t->encode(&e, nullptr, &in), VIMO_RC_NULLPTR);
}

// Gains are stored as attenuation in tenths of a decibel: -6.0 dB becomes 60 and -24.0 dB, the
// lowest gain accepted here, becomes 240. The value -0.05 dB lies half a step from zero and
// becomes 1, not 0.
TEST(UnitEncoder, PrimaryGainsBecomeCodesAndDivideTheMix) {
  Encoder e(parameters(k714, 256, 48000));
  vimo_codec_v3_Metadata_t m{};
  m.primary_downmix_gains[0] = {1, {0, -6.0f}};
  m.primary_downmix_gains[1] = {1, {0, 0.0f}};
  m.primary_downmix_gains[4] = {1, {0, -24.0f}};
  m.primary_downmix_gains[5] = {1, {0, -0.05f}};
  ASSERT_EQ(e.set_metadata(m), VIMO_RC_OK);
  EXPECT_EQ(e.gain_codes().at(0), 60);
  EXPECT_EQ(e.gain_codes().at(1), 0);
  EXPECT_EQ(e.gain_codes().at(4), 240);
  EXPECT_EQ(e.gain_codes().at(5), 1);
  struct Bad {
    uint32_t channel;
    float db;
    int32_t minus_infinity;
    vimo_ReturnCode_t rc;
  };
  for (const Bad b : {Bad{0, -24.01f, 0, VIMO_CODEC_V3_RC_INVALID_PRIMARY_DOWNMIX_GAIN},
                      Bad{6, 0.0f, 0, VIMO_CODEC_V3_RC_INVALID_PRIMARY_DOWNMIX_GAIN},  // not in the original
                      Bad{0, 0.0f, 1, VIMO_CODEC_V3_RC_INVALID_PRIMARY_DOWNMIX_GAIN}}) {
    vimo_codec_v3_Metadata_t bad{};
    bad.primary_downmix_gains[b.channel] = {1, {b.minus_infinity, b.db}};
    EXPECT_EQ(e.set_metadata(bad), b.rc);
  }
  EXPECT_EQ(e.gain_codes().at(0), 60);  // refused blocks change nothing
  // The channel divided by exactly 2 comes back as half the mix.
  const Mix mix(k714, 256, 3);
  const auto in = mix.frames(256, 48000);
  Buffers carrier;
  auto out = carrier.frames(e.carrier_layout(), 256, 48000);
  ASSERT_EQ(e.encode(&out, &in), VIMO_RC_OK);
  vimo_ReturnCode_t rc = VIMO_RC_OK;
  const auto restored = decode(carrier, e.carrier_layout(), k714, 256, 48000, &rc);
  ASSERT_EQ(rc, VIMO_RC_OK);
  for (const auto& [c, g] : e.best_groups()) {
    for (const auto& input : g->inputs) {
      if (input.channel == 0) {
        for (size_t i = 0; i < input.samples.size(); ++i) {
          // Code 60 divides by exactly 2, although 6 dB as a ratio is about 1.9953. A float holds
          // 24-bit samples without loss, and the cast truncates toward zero, so -3 becomes -1.
          EXPECT_EQ(input.samples[i], static_cast<int32_t>(static_cast<float>(mix.channels[0][i]) / 2.0f));
        }
      }
    }
  }
}

// Encodes the same mix under both alignments, with a new encoder each time so that both runs start
// from the same state.
TEST(UnitEncoder, RightAlignedOrInPlaceAudioAndOneCountPerChannel) {
  Parameters p = parameters(k714, 256, 48000, 0, VIMO_CODEC_ENCODER_V3_QUALITY_MINIMAL);
  p.statics.clustering.algo = {1, VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_GVM};
  for (const bool right : {true, false}) {
    Encoder e(p);
    const Mix mix(k714, 256, 3);
    const auto in = mix.frames(256, 48000);
    Buffers carrier;
    auto out = carrier.frames(e.carrier_layout(), 256, 48000);
    vimo_codec_v3_MetadataUnitBlock_t block{};
    auto manager = vimo::memory::manager::factory::make_malloc_free();
    ASSERT_EQ(e.encode_with_manager(&block, &out, &in, manager.get(), right), VIMO_RC_OK);
    // One group for each of the six channels of carrier layout 63.
    ASSERT_EQ(block.group_count, 6u);
    for (const auto& [c, g] : e.best_groups()) {
      EXPECT_EQ(g->lsb_count, 8);  // bit line {8, 8}
      for (size_t i = 0; i < g->carrier.size(); ++i) {
        // Left-aligned output puts the 24-bit sample in the upper bits of the 32-bit word, so -1
        // is stored as 0xFFFFFF00, or -256. The shift is done on an unsigned value because
        // shifting a negative signed one was undefined before C++20.
        const int32_t expected =
            right ? g->carrier[i] : static_cast<int32_t>(static_cast<uint32_t>(g->carrier[i]) << 8);
        ASSERT_EQ(carrier.channels[c][i], expected);
      }
    }
    // Eight of the 24 bits carry data, which leaves 16 for the audio.
    for (uint64_t k = 0; k < block.group_count; ++k) EXPECT_EQ(block.groups[k].quantization_bit_depth, 16);
  }
}

TEST(UnitEncoder, SideInformationFollowsItsSchedule) {
  Encoder e(parameters(k714, 1000, 48000));
  vimo_codec_v3_Metadata_t m{};
  m.room_type = {1, 2};
  m.preset_strength = {1, {3, 4}};
  m.secondary_downmix_gains[0] = {1, {0, -1.5f}};
  const vimo_codec_v3_metadata_CarrierDazaInstruction_t extra[] = {
      {static_cast<vimo_channel_Id_t>(1), {static_cast<vimo_codec_v3_metadata_DazaOpcode_t>(14), 0x12345678u}}};
  m.carrier_instruction_count = 1;
  m.carrier_instructions = extra;
  ASSERT_EQ(e.set_metadata(m), VIMO_RC_OK);
  const Mix mix(k714, 1000, 3);
  const auto in = mix.frames(1000, 48000);
  // Keeps what is checked later, because each unit's block and its memory manager go out of scope
  // at the end of the loop pass.
  struct Seen {
    bool version, build, room, preset, secondary;
    uint64_t carrier_instructions;
  };
  std::vector<Seen> seen;
  for (int u = 0; u < 3; ++u) {
    Buffers carrier;
    auto out = carrier.frames(e.carrier_layout(), 1000, 48000);
    vimo_codec_v3_MetadataUnitBlock_t block{};
    auto manager = vimo::memory::manager::factory::make_malloc_free();
    ASSERT_EQ(e.encode_with_manager(&block, &out, &in, manager.get(), true), VIMO_RC_OK);
    seen.push_back({block.encoder_version.has_value(), block.build_identifier.has_value(), block.room_type.has_value(),
                    block.preset_strength.has_value(), block.secondary_downmix_gains.has_value(),
                    block.carrier_instruction_count});
  }
  // Version from the second unit, build identifier from the third; the
  // caller's items and carrier instructions with the first.
  EXPECT_FALSE(seen[0].version);
  EXPECT_TRUE(seen[1].version);
  EXPECT_FALSE(seen[1].build);
  EXPECT_TRUE(seen[2].build);
  EXPECT_TRUE(seen[0].room && seen[0].preset && seen[0].secondary);
  EXPECT_FALSE(seen[1].room || seen[1].preset || seen[1].secondary);
  EXPECT_EQ(seen[0].carrier_instructions, 1u);
  EXPECT_EQ(seen[1].carrier_instructions, 0u);
}

// Parses the encoded carrier itself instead of the metadata block, which shows that the
// instructions reach the samples. The custom instruction has to turn up in channel 1, the channel
// it was addressed to, while the room type may travel in whichever channel the encoder picks.
TEST(UnitEncoder, CarrierInstructionsTravelInTheirChannel) {
  Encoder e(parameters(k714, 1000, 48000));
  const vimo_codec_v3_metadata_CarrierDazaInstruction_t extra[] = {
      {static_cast<vimo_channel_Id_t>(1), {static_cast<vimo_codec_v3_metadata_DazaOpcode_t>(14), 0x12345678u}}};
  vimo_codec_v3_Metadata_t m{};
  m.room_type = {1, 3};
  m.carrier_instruction_count = 1;
  m.carrier_instructions = extra;
  ASSERT_EQ(e.set_metadata(m), VIMO_RC_OK);
  const Encoded enc = encode_units(e, k714, 1000, 48000, 1);
  std::map<int32_t, std::vector<Instruction>> found;
  for (uint32_t ch = 0; ch < 9; ++ch) {
    if (enc.carrier[ch].empty()) continue;
    UnitRecord r;
    ASSERT_TRUE(parse_unit(&r, enc.carrier[ch])) << ch;
    found[static_cast<int32_t>(ch)] = r.instructions;
  }
  bool dummy = false, room = false;
  for (const auto& i : found[1]) dummy = dummy || (i.opcode == 14 && i.data == 0x12345678u);
  for (const auto& [ch, list] : found) {
    for (const auto& i : list) room = room || (i.opcode == kOpRoomType && i.data == 3);
  }
  EXPECT_TRUE(dummy);
  EXPECT_TRUE(room);
  // A carrier instruction with an opcode a carrier never carries is refused.
  Composer composer;
  ASSERT_EQ(composer.init(63), VIMO_RC_OK);
  EXPECT_EQ(composer.init(5), VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT);
}

// Checks the carrier with an external tool by writing a minimal WAV file by hand. The shell's exit
// status is that of its last command, the lookup of soxi, so a missing tool skips the test.
TEST(UnitEncoder, CarrierOpensAsTwentyFourBitPcm) {
  if (std::system("soxi -V0 /dev/null >/dev/null 2>&1; command -v soxi >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "soxi is not installed";
  }
  Encoder e(parameters(63, 256, 48000));
  const Encoded enc = encode_units(e, 63, 256, 48000, 2);
  const std::vector<uint32_t> channels = {0, 1, 3};
  const uint32_t frames = 512;
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's file.
  const auto path =
      std::filesystem::temp_directory_path() / ("vimocodec_carrier_" + std::to_string(::getpid()) + ".wav");
  {
    std::ofstream f(path, std::ios::binary);
    // Integers are written in host byte order, which matches WAV's little-endian fields on
    // little-endian machines.
    auto u32 = [&f](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&f](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    // Three channels of three bytes give 9 bytes per frame, so 512 frames take 4608 bytes and the
    // RIFF size field holds 4644. The same 9 appears below as the block alignment and in the byte
    // rate.
    const uint32_t data = frames * 3 * 3;
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(3);
    u32(48000);
    u32(48000 * 9);
    u16(9);
    u16(24);
    f.write("data", 4);
    u32(data);
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t ch : channels) {
        // Going through an unsigned type makes the shifts well defined for negative samples; the
        // low three bytes are the 24-bit two's complement value, written least significant byte
        // first.
        const auto v = static_cast<uint32_t>(enc.carrier[ch][i]);
        const char bytes[3] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                               static_cast<char>((v >> 16) & 0xFF)};
        f.write(bytes, 3);
      }
    }
  }
  const std::string command = "soxi -b " + path.string() + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[64] = {};
  const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
  ::pclose(pipe);
  // Removed before the assertion on the read, which would otherwise return early and leave the
  // file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(read);
  // fgets keeps the line break, so it is part of the expected text.
  EXPECT_EQ(std::string(line), "24\n");
}

// The mailbox hands every candidate to exactly one worker, in posting order,
// and closing it waits for the last one to be taken.
TEST(JobMailbox, EveryCandidateGoesToOneWorker) {
  // Two slots let both posts return although no worker is running; a third post would wait for a
  // free slot on this same thread and block the test.
  JobMailbox one(2);
  for (int32_t a : {3, 4}) {
    auto g = std::make_shared<encode::Group>();
    g->lsb_count = a;
    ASSERT_TRUE(one.post(std::move(g)));
  }
  EXPECT_EQ(one.take()->lsb_count, 3);
  EXPECT_EQ(one.take()->lsb_count, 4);

  constexpr int kJobs = 200;
  // 200 candidates through four slots make the ring wrap many times. The lsb_count field serves
  // purely as an identifier here, used as an index into seen.
  JobMailbox box(4);
  std::vector<int> seen(kJobs, 0);
  std::mutex mutex;
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      while (auto job = box.take()) {
        // Several workers may finish a take together, so the shared counters are updated under a
        // lock.
        std::lock_guard<std::mutex> lock(mutex);
        ++seen[job->lsb_count];
      }
    });
  }
  for (int i = 0; i < kJobs; ++i) {
    auto g = std::make_shared<encode::Group>();
    g->lsb_count = i;
    ASSERT_TRUE(box.post(std::move(g)));
  }
  // Closing has to come before the joins: workers waiting in take() leave their loop once it
  // returns null, which needs a mailbox that is closing and drained.
  box.close();
  for (auto& t : workers) t.join();
  // Counting entries equal to 1 catches both a lost candidate, which leaves 0, and one handed out
  // twice, which leaves 2.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kJobs);
  EXPECT_EQ(box.take(), nullptr);
  EXPECT_FALSE(box.post(std::make_shared<encode::Group>()));
}

}  // namespace comp_codec_unit_encoder_test
}  // namespace vimo::codec::v3::unit::encoder
