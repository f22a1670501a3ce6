#include "comp/codec/unit_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "comp/codec/api/unit_decoder_api.h"
#include "comp/codec/api/unit_encoder_api.h"
#include "comp/codec/layouts.h"

namespace vimo::codec::v3::unit::encoder {
namespace {

constexpr uint32_t k714 = 30271;  // a 7.1.4 original of the 5.1 carrier

// A deterministic mix: a sine per channel under low noise, at -12 dBFS.
struct Mix {
  std::vector<std::vector<int32_t>> channels = std::vector<std::vector<int32_t>>(31);
  Mix(uint32_t layout, uint32_t n, uint32_t seed, double level = 0.25) {
    std::mt19937 r(seed);
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!(layout & (1u << ch))) continue;
      auto& c = channels[ch];
      c.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        const double s =
            level * std::sin(0.01 * (ch + 1) * i + ch) + 0.01 * (static_cast<double>(r() % 2001) / 1000.0 - 1.0);
        c[i] = static_cast<int32_t>(s * 8388607.0);
      }
    }
  }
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

struct Buffers {
  std::vector<std::vector<int32_t>> channels = std::vector<std::vector<int32_t>>(31);
  vimo_Frames_void_t frames(uint32_t layout, uint32_t n, uint32_t rate) {
    vimo_Frames_void_t f{n, rate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!(layout & (1u << ch))) continue;
      channels[ch].assign(n, 0);
      f.channels[ch] = channels[ch].data();
    }
    return f;
  }
  vimo_Frames_const_int32_t as_const(uint32_t n, uint32_t rate) const {
    vimo_Frames_const_int32_t f{n, rate, 24, 0, {}};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!channels[ch].empty()) f.channels[ch] = channels[ch].data();
    }
    return f;
  }
};

Parameters parameters(
    uint32_t original, uint32_t n, uint32_t rate, uint32_t threads = 0,
    vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality = VIMO_CODEC_ENCODER_V3_QUALITY_DEFAULT,
    int32_t algo = -1) {
  Parameters p;
  p.statics.sample_rate = rate;
  p.statics.original_layout = original;
  p.statics.block_size = n;
  p.statics.quality = quality;
  if (algo >= 0)
    p.statics.clustering.algo = {1, static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t>(algo)};
  p.statics.nr_threads = {1, threads};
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
  std::vector<std::max_align_t> memory(t->header.instance_size(&p) / sizeof(std::max_align_t) + 1);
  void* d = t->header.construct(memory.data(), &p);
  Buffers out;
  auto frames = out.frames(original, n, rate);
  const auto in = carrier.as_const(n, rate);
  uint32_t layout = 0;
  *rc = d == nullptr ? VIMO_RC_ERROR : t->decode(d, &in, &frames, &layout);
  if (d != nullptr) t->header.destruct(d);
  return out.channels;
}

// The score of a group's inputs against decoded channels, by the encoder's
// own rule (mean of the per-channel noise powers, floored at -144 dB).
double decoded_score(const encode::Group& g, const Mix& mix, const std::vector<std::vector<int32_t>>& out) {
  double total = 0.0;
  for (const auto& in : g.inputs) {
    const auto& x = mix.channels[in.channel];
    const auto& y = out[in.channel];
    double S = 0.0;
    for (size_t i = 0; i < x.size(); ++i) S += std::pow(static_cast<double>(x[i]) - y[i], 2.0);
    const double mse = S / x.size() / 8388608.0 / 8388608.0;
    const double nl = mse <= std::pow(10.0, -14.4) ? -144.0 : 10.0 * std::log10(mse);
    total += std::pow(10.0, nl / 10.0);
  }
  return 10.0 * std::log10(total / g.inputs.size());
}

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
    std::map<int32_t, bool> matched;
    for (const auto& [carrier_channel, group] : e.best_groups()) {
      for (const auto& in : group->inputs) ++carriers_of[in.channel];
    }
    for (const auto& [carrier_channel, group] : e.best_groups()) {
      SCOPED_TRACE(carrier_channel);
      EXPECT_LT(group->score, -40.0);
      std::map<int32_t, std::vector<int32_t>> expected;
      ASSERT_TRUE(encode::decode_group(*group, &expected));
      bool alone = true;
      for (const auto& [ch, samples] : expected) {
        alone = alone && carriers_of[ch] == 1;
        if (samples == restored[ch]) matched[ch] = true;
      }
      if (alone) EXPECT_NEAR(decoded_score(*group, mix, restored), group->score, 0.01);
    }
    for (const auto& [ch, count] : carriers_of) EXPECT_TRUE(matched[ch]) << "channel " << ch;
  }
}

}  // namespace
}  // namespace vimo::codec::v3::unit::encoder
