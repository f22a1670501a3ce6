#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "comp/codec/carrier_unit.h"
#include "comp/codec/composer.h"
#include "comp/codec/delta_clustering.h"
#include "comp/codec/downmix_gain_solver.h"
#include "comp/codec/encode_group.h"
#include "comp/codec/group_restore.h"
#include "comp/codec/sample_kernels.h"
#include "comp/codec/unit_encoder.h"
#include "comp/codec/vq_learner.h"

namespace vimo::codec::v3 {
namespace comp_codec_encoder_parts_test {

using encode::Group;

TEST(SampleKernels, ShiftsFloorAndRefuseLargeAmounts) {
  std::vector<int32_t> v = {-1, -16, -17, 15};
  ASSERT_TRUE(shift_right(4, v));
  EXPECT_EQ(v, (std::vector<int32_t>{-1, -1, -2, 0}));
  std::vector<int32_t> seventeen(17, -17);
  ASSERT_TRUE(shift_right(4, seventeen));
  EXPECT_EQ(seventeen, std::vector<int32_t>(17, -2));
  std::vector<int32_t> kept = {5, -5};
  EXPECT_FALSE(shift_right(25, kept));
  EXPECT_FALSE(shift_left(25, kept));
  EXPECT_TRUE(shift_right(0, kept));
  EXPECT_EQ(kept, (std::vector<int32_t>{5, -5}));
  std::vector<int32_t> left = {3, -3, 0x40000000};
  ASSERT_TRUE(shift_left(2, left));
  EXPECT_EQ(left, (std::vector<int32_t>{12, -12, 0}));
}

TEST(SampleKernels, BitDepthLimits) {
  EXPECT_EQ(vimo::bit_depth_max(24), 8388607);
  EXPECT_EQ(vimo::bit_depth_min(24), -8388608);
  EXPECT_EQ(vimo::bit_depth_max(32), 2147483647);
  EXPECT_EQ(vimo::bit_depth_min(32), INT32_MIN);
  EXPECT_EQ(vimo::bit_depth_max(0), 0);
  EXPECT_EQ(vimo::bit_depth_min(0), 0);
  EXPECT_EQ(static_cast<uint32_t>(vimo::bit_depth_max(33)), 0xFFFFFFFFu);
  EXPECT_EQ(vimo::bit_depth_min(33), 0);
}

TEST(DitherPool, TriangularTableFromTheSeededTwister) {
  vimo::dither::Pool pool(11, 0, 32, 20480, 99u);
  std::mt19937 reference(99u);
  for (int k = 0; k < 4; ++k) {
    const int64_t u1 = reference() % 2049, u2 = reference() % 2049;
    EXPECT_EQ(pool.table()[static_cast<size_t>(k)], u2 - u1);
  }
  double sum = 0.0;
  for (int32_t v : pool.table()) {
    EXPECT_GE(v, -2048);
    EXPECT_LE(v, 2048);
    sum += v;
  }
  EXPECT_NEAR(sum / pool.table().size(), 0.0, 30.0);
  EXPECT_EQ(pool.max(), INT32_MAX);
  EXPECT_EQ(pool.min(), INT32_MIN);
  // Start indices continue the same engine: the next draw mod (L - n - 1).
  vimo::dither::Pool twin(11, 0, 32, 20480, 99u);
  for (int k = 0; k < 5; ++k) {
    const uint32_t s = pool.start_index(1024);
    EXPECT_EQ(s, twin.start_index(1024));
    EXPECT_LE(s, 19454u);
  }
  // The encoder's cache seeds each pool from its base seed plus the bits.
  unit::encoder::DitherCache cache;
  cache.set_base_seed(5);
  const auto cached = cache.pool_for(11);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cache.pool_for(11), cached);
  std::mt19937 seeder(16);
  EXPECT_EQ(cached->table(), vimo::dither::Pool(11, 0, 32, 20480, static_cast<uint32_t>(seeder())).table());
  // Saturation at the limits.
  std::vector<int32_t> samples = {INT32_MAX - 1, INT32_MIN + 1};
  const int32_t run[2] = {5, -5};
  vimo::dither::add_dither(samples, run, INT32_MIN, INT32_MAX);
  EXPECT_EQ(samples, (std::vector<int32_t>{INT32_MAX, INT32_MIN}));
}

Group two_channel_group(std::vector<int32_t> x, std::vector<int32_t> y, int32_t a) {
  Group g;
  g.lsb_count = a;
  g.dither = false;
  g.end_sample = static_cast<int64_t>(x.size());
  g.inputs = {{std::move(x), 0}, {std::move(y), 1}};
  g.gain_codes = {{0, 0}, {1, 0}};
  return g;
}

TEST(GroupAnalysis, SilenceLimiterAndScaling) {
  EXPECT_EQ(encode::group_sum_limit(), 8304720);
  EXPECT_EQ(encode::attenuation_multiplier(0), int64_t{1} << 39);
  EXPECT_EQ(encode::attenuation_multiplier(60), int64_t{1} << 38);
  // +-2^a is still silence; one more makes a channel active.
  Group quiet = two_channel_group({8, -8, 0, 8}, {0, 0, 0, 0}, 3);
  ASSERT_TRUE(encode::DetectSilence(quiet));
  EXPECT_EQ(quiet.active.size(), 1u);
  EXPECT_FALSE(quiet.silence.empty());
  EXPECT_EQ(quiet.side_bits, 0);
  Group one = two_channel_group({9, 0, 0, 0}, {0, 0, 0, 0}, 3);
  ASSERT_TRUE(encode::DetectSilence(one));
  EXPECT_TRUE(one.silence.empty());
  ASSERT_EQ(one.active.size(), 1u);
  EXPECT_EQ(one.active[0].channel, 0);
  // The group limiter: a sum peak of exactly the limit needs nothing.
  struct Case {
    int32_t peak;
    int32_t code;
  };
  for (const Case c : {Case{8304720, 0}, Case{8304721, 1}}) {
    Group g = two_channel_group({c.peak - 4000000, 0, 0, 0}, {4000000, 0, 0, 0}, 3);
    ASSERT_TRUE(encode::DetectSilence(g));
    ASSERT_TRUE(encode::Rescale(g, nullptr));
    EXPECT_EQ(g.attenuation_code, c.code) << c.peak;
    EXPECT_EQ(g.metadata_bits, 32 + (c.code != 0 ? 16 : 0));
  }
  // Without attenuation a sample becomes floor(x / 2^a).
  Group g = two_channel_group({-100, 100, 64, -9}, {50, 50, 50, 50}, 3);
  ASSERT_TRUE(encode::DetectSilence(g));
  ASSERT_TRUE(encode::Rescale(g, nullptr));
  EXPECT_EQ(g.quantised[0].samples, (std::vector<int32_t>{-13, 12, 8, -2}));
  Group low = g;
  low.lsb_count = 2;
  EXPECT_FALSE(encode::Rescale(low, nullptr));
}

TEST(GroupAnalysis, MetadataBitsCountItemsGainsAndCarrierInstructions) {
  Group g = two_channel_group({100, 0, 0, 0}, {100, 0, 0, 0}, 3);
  g.gain_codes[1] = 60;
  g.items.secondary_gains = 1;
  g.items.encoder_version = VersionBytes{3, 3, 6};
  g.items.room_type = 2;
  g.instructions = {{14, 7}, {2, 1}};
  ASSERT_TRUE(encode::DetectSilence(g));
  ASSERT_TRUE(encode::Rescale(g, nullptr));
  EXPECT_EQ(g.metadata_bits, 32 + 40 + 32 + 16 + 24 + 40 + 16);
  g.instructions = {{64, 1}};
  EXPECT_FALSE(encode::Rescale(g, nullptr));
}

TEST(GroupAnalysis, DeltasOfTwoAndThreeChannels) {
  Group two = two_channel_group({}, {}, 3);
  two.quantised = {{{10, 4, 20, 7, 30}, 0}, {{1, 2, 3, 4, 5}, 1}};
  ASSERT_TRUE(encode::ComputeDeltas(two));
  // Odd samples predict X, even ones Y; both ends are 0.
  EXPECT_EQ(two.deltas, (std::vector<int32_t>{0, 4 - 15, 3 - 3, 7 - 25, 0}));
  Group three;
  three.quantised = {{{0, 0, 0, 0, 0, 0}, 0}, {{0, 0, 0, 0, 0, 0}, 1}, {{0, 0, 0, 0, 0, 0}, 2}};
  three.quantised[0].samples = {8, 1, 2, 16, 5, 11};
  ASSERT_TRUE(encode::ComputeDeltas(three));
  ASSERT_EQ(three.deltas.size(), 12u);
  // X: c = 8, e = 16, f = 2: sample 1 slot 0 = 1 - 10, sample 2 slot 0 = 2 - 14;
  // remainder 3: t = (11 - 16) / 3 = -1, sample 4 slot 0 = 5 - 16 + 1, sample 5
  // slot 0 = (11 - 16) % 3 = -2.
  EXPECT_EQ(three.deltas[2], -9);
  EXPECT_EQ(three.deltas[4], -12);
  EXPECT_EQ(three.deltas[8], -10);
  EXPECT_EQ(three.deltas[10], -2);
  Group short_three = three;
  for (auto& q : short_three.quantised) q.samples.resize(5);
  EXPECT_FALSE(encode::ComputeDeltas(short_three));
}

TEST(GroupAnalysis, ScoreRules) {
  // A silent group scores its LSB count alone.
  Group silent = two_channel_group({1, 2, 3, 4}, {0, 0, 0, 0}, 5);
  ASSERT_TRUE(encode::DetectSilence(silent));
  ASSERT_TRUE(encode::Rescale(silent, nullptr));
  ASSERT_TRUE(encode::ComputeDeltas(silent));
  silent.fits = true;
  ASSERT_TRUE(encode::Mixer(silent));
  encode::Filter filter;
  silent.key = 2;
  ASSERT_TRUE(encode::ComputeQuality(&filter, silent));
  EXPECT_TRUE(silent.scored);
  EXPECT_DOUBLE_EQ(silent.score, 0.05);
  ASSERT_EQ(filter.samples_of(2).size(), 1u);
  // An exact candidate scores the -144 dB floor.
  Group exact = two_channel_group({64, -64, 128, 256}, {0, 0, 0, 0}, 3);
  ASSERT_TRUE(encode::DetectSilence(exact));
  ASSERT_TRUE(encode::Rescale(exact, nullptr));
  exact.fits = true;
  ASSERT_TRUE(encode::Mixer(exact));
  ASSERT_TRUE(encode::ComputeQuality(nullptr, exact));
  EXPECT_NEAR(exact.score, -144.0, 0.001);
  // Not fitting: no score, no failure.
  Group unfit = exact;
  unfit.fits = false;
  ASSERT_TRUE(encode::ComputeQuality(nullptr, unfit));
  EXPECT_FALSE(unfit.scored);
}

// The carrier values must fit the upper 24 - a bits: 2^(23-a) - 1 and
// -2^(23-a) fit, one step beyond either end overflows (and the encoder then
// tries the group again one attenuation code stronger).
TEST(GroupAnalysis, CarrierOverflowBeginsOneStepBeyondTheRangeOfItsBits) {
  for (const int32_t a : {0, 7, 23}) {
    const int64_t top = int64_t{1} << (23 - a);
    const std::pair<int64_t, bool> cases[] = {{top - 1, false}, {top, true}, {-top, false}, {-top - 1, true}};
    for (const auto& [value, overflows] : cases) {
      Group g;
      g.lsb_count = a;
      g.end_sample = 4;
      g.quantised = {{{0, static_cast<int32_t>(value), 0, 0}, 0}};
      ASSERT_TRUE(encode::Mixer(g));
      EXPECT_EQ(g.overflow, overflows) << "a " << a << ", carrier value " << value;
    }
  }
}

// A candidate is scored on what the decoder will restore from it: for every
// group size, LSB count and attenuation code the candidate's decode equals,
// sample for sample, the decoder's restorer fed with the same carrier,
// parameters and codebook values (gain of the decoder's table applied before
// the shift back to 24 bits, then the clamp).
TEST(GroupAnalysis, CandidateDecodeEqualsTheDecodersRestoreForEveryCodeAndLsbCount) {
  constexpr size_t n = 12;
  for (size_t c = 1; c <= 3; ++c) {
    for (int32_t a = 0; a <= 23; ++a) {
      // Values up to the full range of 24 - a bits, so that the largest
      // gains also reach the clamp.
      const int64_t top = (int64_t{1} << (23 - a)) - 1;
      Group base;
      base.lsb_count = a;
      base.end_sample = n;
      for (size_t ch = 0; ch < c; ++ch) {
        encode::ChannelSamples q{std::vector<int32_t>(n), static_cast<int32_t>(ch)};
        for (size_t k = 0; k < n; ++k) {
          const uint64_t h = (k + 1) * 2654435761u + ch * 40503u;
          q.samples[k] = static_cast<int32_t>(static_cast<int64_t>(h % static_cast<uint64_t>(2 * top + 1)) - top);
        }
        base.inputs.push_back({std::vector<int32_t>(n, 0), q.channel});
        base.quantised.push_back(std::move(q));
      }
      ASSERT_TRUE(encode::ComputeDeltas(base));
      // A codebook holding every delta exactly, one entry per sample.
      for (size_t k = 0; k < n; ++k) base.indices.push_back(k);
      if (c == 2) base.codebook_1d = base.deltas;
      for (size_t k = 0; c == 3 && k < n; ++k) base.codebook_2d.push_back({base.deltas[2 * k], base.deltas[2 * k + 1]});
      ASSERT_TRUE(encode::Mixer(base));
      std::vector<int32_t> x(n), residuals;
      for (size_t k = 0; k < n; ++k) x[k] = static_cast<int32_t>(static_cast<uint32_t>(base.carrier[k]) << a);
      if (c == 2) residuals = base.codebook_1d;
      for (const auto& [r0, r1] : base.codebook_2d) residuals.insert(residuals.end(), {r0, r1});
      for (int32_t code = 0; code <= 240; ++code) {
        SCOPED_TRACE(::testing::Message() << c << " channels, a " << a << ", code " << code);
        Group g = base;
        g.attenuation_code = code;
        std::map<int32_t, std::vector<int32_t>> candidate;
        ASSERT_TRUE(encode::decode_group(g, &candidate));
        GroupSetup setup;
        setup.c = static_cast<uint32_t>(c);
        setup.d = static_cast<uint32_t>(24 - a);
        if (c == 2) {
          setup.W[0] = g.side_values[1];
          setup.W[1] = g.side_values[0];
        }
        for (size_t i = 0; c == 3 && i < 5; ++i) setup.W[i] = g.side_values[i];
        for (float& gain : setup.gains) gain = gain_of_code(static_cast<uint32_t>(code));
        std::vector<std::vector<int32_t>> restored(3, std::vector<int32_t>(n));
        stream::decoder::GroupRestorer restorer;
        restorer.start(setup);
        // In two pieces, as a stream decoder meets a unit.
        const size_t first = 5;
        restorer.restore(x.data(), residuals.data(), restored[0].data(), restored[1].data(), restored[2].data(), first);
        restorer.restore(x.data() + first, residuals.data() + (c == 3 ? 2 : 1) * first, restored[0].data() + first,
                         restored[1].data() + first, restored[2].data() + first, n - first);
        for (size_t ch = 0; ch < c; ++ch) {
          ASSERT_EQ(candidate[static_cast<int32_t>(ch)], restored[ch]) << "channel " << ch;
        }
      }
    }
  }
}

TEST(SearchFilter, SkipsOutsideTheBracket) {
  encode::Filter rising;
  rising.add(0, 9, 60.0f);
  rising.add(0, 10, 70.0f);
  EXPECT_TRUE(rising.skip(0, 8));
  EXPECT_FALSE(rising.skip(0, 11));
  EXPECT_FALSE(rising.skip(1, 8));  // another channel has no samples
  encode::Filter falling;
  falling.add(0, 9, 70.0f);
  falling.add(0, 10, 60.0f);
  EXPECT_TRUE(falling.skip(0, 11));
  EXPECT_FALSE(falling.skip(0, 8));
  encode::Filter three;
  three.add(3, 8, 1.0f);
  three.add(3, 10, 1.0f);
  three.add(3, 9, 5.0f);
  EXPECT_EQ(three.samples_of(3).size(), 3u);
  EXPECT_TRUE(three.skip(3, 7));
  EXPECT_TRUE(three.skip(3, 11));
  EXPECT_FALSE(three.skip(3, 9));
  three.clear();
  EXPECT_FALSE(three.skip(3, 7));
}

TEST(LsbSearch, CandidatesNearestToThePredictionFirst) {
  using unit::encoder::candidate_order;
  EXPECT_EQ(candidate_order(3, 11, 10), (std::vector<int32_t>{10, 9, 11, 8, 7, 6, 5, 4, 3}));
  EXPECT_EQ(candidate_order(3, 12, 10), (std::vector<int32_t>{10, 9, 11, 8, 12, 7, 6, 5, 4, 3}));
  EXPECT_EQ(candidate_order(3, 11, 7), (std::vector<int32_t>{7, 8, 6, 9, 5, 4, 10, 11, 3}));
  EXPECT_EQ(candidate_order(8, 8, 10), (std::vector<int32_t>{8}));
  EXPECT_EQ(unit::encoder::codebook_start_size(3), 15);
  EXPECT_EQ(unit::encoder::codebook_start_size(7), 80);
  EXPECT_EQ(unit::encoder::codebook_start_size(14), 220);
}

TEST(DownmixGainSolver, ReleaseThresholdsAndRefusals) {
  DownmixGainSolver s;
  s.init(1000, 48000);
  EXPECT_NEAR(s.release_factor(), 1.0072216f, 1e-6);
  EXPECT_NEAR(s.threshold(), 0.9885531f, 1e-6);
  ASSERT_TRUE(s.set_threshold_db(-1.0f));
  EXPECT_NEAR(s.threshold(), 0.8912509f, 1e-6);
  EXPECT_FALSE(s.set_threshold_db(0.5f));
  EXPECT_FALSE(s.set_balance(1.0f));
  ASSERT_TRUE(s.set_release_time(0.0f));
  EXPECT_NEAR(s.release_factor(), 1.0115795f, 1e-6);
  // A quiet block lets a limited gain rise by the release factor.
  s.init(1000, 48000);
  s.set_gain(0, 0.5f);
  s.set_gain(1, 0.5f);
  std::vector<float> quiet(1000, 0.1f);
  float g1 = 1.0f, g2 = 1.0f;
  ASSERT_EQ(s.solve2(&g1, &g2, quiet.data(), quiet.data()), 0);
  EXPECT_NEAR(s.gain(0), 0.5036108f, 1e-6);
  EXPECT_NEAR(g1, 0.5036108f, 1e-6);
  // Gains above 1 are refused without touching the smoothed gains.
  float high = 1.0000001f, one = 1.0f, other = 1.0f;
  EXPECT_EQ(s.solve2(&high, &one, quiet.data(), quiet.data()), 1);
  EXPECT_EQ(s.solve3(&one, &high, &other, quiet.data(), quiet.data(), quiet.data()), 1);
  EXPECT_NEAR(s.gain(0), 0.5036108f, 1e-6);
  // Two equal inputs peaking at twice the threshold are halved.
  s.init(1000, 48000);
  std::vector<float> loud(1000, 0.0f);
  loud[10] = s.threshold();
  g1 = g2 = 1.0f;
  ASSERT_EQ(s.solve2(&g1, &g2, loud.data(), loud.data()), 0);
  EXPECT_LE(g1, 0.5f + 1e-6f);
  EXPECT_LE(g2, 0.5f + 1e-6f);
  // Three inputs over the threshold come down to it.
  s.init(1000, 48000);
  float h1 = 1.0f, h2 = 1.0f, h3 = 1.0f;
  std::vector<float> a(1000, 0.6f), b(1000, 0.5f), c(1000, 0.4f);
  ASSERT_EQ(s.solve3(&h1, &h2, &h3, a.data(), b.data(), c.data()), 0);
  EXPECT_LE(h1 * 0.6f + h2 * 0.5f + h3 * 0.4f, s.threshold() * 1.0001f);
}

// A gain exactly at 1 / F returns to 1 in one quiet block; the overlap R of
// three inputs, once raised, shares the reduction out evenly.
TEST(DownmixGainSolver, ReleaseAtTheInverseFactorAndThreeInputOverlap) {
  DownmixGainSolver s;
  s.init(1000, 48000);
  const float inverse = 1.0f / s.release_factor();
  EXPECT_NEAR(inverse, 0.9928302f, 1e-7);
  ASSERT_LE(inverse * s.release_factor(), 1.0f);  // the quiet block's 1 is not above G x F
  s.set_gain(0, inverse);
  s.set_gain(1, inverse);
  const std::vector<float> quiet(1000, 0.1f);
  float g1 = 1.0f, g2 = 1.0f;
  ASSERT_EQ(s.solve2(&g1, &g2, quiet.data(), quiet.data()), 0);
  EXPECT_EQ(s.gain(0), 1.0f);
  EXPECT_EQ(g1, 1.0f);

  // One sample of three inputs at 0.8 sets the peaks to 0.8 and R to
  // (3 x 0.8 - 1) / 2 = 0.7; with balance 0.8 the loudest (first) input then
  // weighs 0.3 x 0.8 + 0.7 = 0.94 and the others 0.3 x 0.2 + 0.7 = 0.76.
  s.init(1, 48000);
  ASSERT_TRUE(s.set_threshold_db(-1.0f));
  ASSERT_TRUE(s.set_balance(0.8f));
  const float loud = 0.8f;
  float h1 = 1.0f, h2 = 1.0f, h3 = 1.0f;
  ASSERT_EQ(s.solve3(&h1, &h2, &h3, &loud, &loud, &loud), 0);
  float o1 = 0, o2 = 0, o3 = 0;
  s.distribute3(0.5f, 0.5f, 0.5f, &o1, &o2, &o3);
  const double t = s.threshold();
  const double lambda = (t - 0.5 * (0.06 + 0.24 + 0.24)) / (0.5 * (0.94 + 0.76 + 0.76));
  EXPECT_NEAR(o1, lambda * 0.94 + 0.06, 1e-5);
  EXPECT_NEAR(o2, lambda * 0.76 + 0.24, 1e-5);
  EXPECT_NEAR(o3, lambda * 0.76 + 0.24, 1e-5);
}

TEST(DeltaClustering, CostRules) {
  using namespace encode;
  EXPECT_EQ(group_capacity_bits(1, 5), 5u);
  EXPECT_EQ(group_capacity_bits(17, 5), 84u);
  EXPECT_EQ(group_capacity_bits(1000, 3), 2938u);
  EXPECT_EQ(codebook_value_width(0), 2);
  EXPECT_EQ(codebook_value_width(1), 2);
  EXPECT_EQ(codebook_value_width(2), 3);
  EXPECT_EQ(codebook_value_width(3), 3);
  const RiceChoice one = choose_rice({1000});
  EXPECT_EQ(one.k, 1);
  EXPECT_EQ(one.bits, 2000u);
  // Spare exactly 0.1 F is tight; more is roomy; a cost over capacity is over.
  EXPECT_EQ(capacity_verdict(1100, 1000, 1000), Verdict::kTight);
  EXPECT_EQ(capacity_verdict(1101, 1000, 1000), Verdict::kRoomy);
  EXPECT_EQ(capacity_verdict(1000, 1000, 1000), Verdict::kTight);
  EXPECT_EQ(capacity_verdict(999, 1000, 1000), Verdict::kOver);
}

TEST(DeltaClustering, ScalarQuantiserLevelsAndEscapes) {
  encode::cluster_deltas::ScalarQuantizer q;
  q.budget = ~uint64_t{0};
  ASSERT_TRUE(q.quantize(std::vector<int32_t>(10, 0), 0));
  EXPECT_EQ(q.codebook, std::vector<int32_t>{0});
  EXPECT_EQ(q.codebook_bits, 16u);
  EXPECT_EQ(q.rice_parameter, 1);
  EXPECT_EQ(q.index_bits, 20u);
  ASSERT_TRUE(q.quantize({3, -3, -201, -202, 200, 201}, 1));
  std::vector<int32_t> levels;
  for (uint64_t i : q.indices) levels.push_back(q.codebook[i]);
  EXPECT_EQ(levels, (std::vector<int32_t>{4, -2, -200, -202, 200, 201}));
  // In-range levels come before escapes; equal counts put the larger first.
  EXPECT_EQ(q.codebook[0], 200);
  ASSERT_TRUE(q.quantize({101, -101, 100}, 0));
  EXPECT_EQ(q.codebook, (std::vector<int32_t>{100, 101, -101}));
  // Paired deltas are refused by the quantisation strategy.
  encode::cluster_deltas::Quantization strategy;
  Group g;
  g.end_sample = 4;
  g.lsb_count = 8;
  g.deltas.assign(8, 0);
  EXPECT_EQ(strategy.cluster(g), 3);
  g.deltas.assign(4, 0);
  EXPECT_EQ(strategy.cluster(g), 1);  // the fixed costs alone exceed 4 x 8 bits
  g.end_sample = 64;
  g.deltas.assign(64, 0);
  EXPECT_EQ(strategy.cluster(g), 0);
  EXPECT_TRUE(g.fits);
  EXPECT_EQ(g.index_bits, 128);
}

TEST(DeltaClustering, FactoryAndGvmCodebookSearch) {
  encode::Clustering options{};
  options.algo = {1, VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_QUANTIZATION};
  EXPECT_NE(dynamic_cast<encode::cluster_deltas::Quantization*>(encode::make_cluster_deltas(options).get()), nullptr);
  options.algo = {1, static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t>(4)};
  EXPECT_EQ(encode::make_cluster_deltas(options), nullptr);
  options.algo = {1, VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_GVM_OLD_REF};
  auto old_ref = encode::make_cluster_deltas(options);
  ASSERT_NE(old_ref, nullptr);
  Group g;
  g.end_sample = 64;
  g.lsb_count = 8;
  g.clusters_max = 150;
  g.clusters_initial_1d = 20;
  for (int i = 0; i < 64; ++i) g.deltas.push_back((i * 37) % 50 - 25);
  EXPECT_EQ(old_ref->cluster(g), 1);  // no learner for it
  options.algo = {1, VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_GVM};
  auto gvm = encode::make_cluster_deltas(options);
  ASSERT_EQ(gvm->cluster(g), 0);
  EXPECT_TRUE(g.fits);
  EXPECT_EQ(g.indices.size(), 64u);
  ASSERT_FALSE(g.codebook_1d.empty());
  // Every delta lands on an entry of the codebook near it.
  for (size_t i = 0; i < 64; ++i) EXPECT_LE(std::abs(g.codebook_1d[g.indices[i]] - g.deltas[i]), 25);
  g.deltas.push_back(0);  // not a whole number of values per sample
  g.deltas.resize(64 * 3);
  EXPECT_EQ(gvm->cluster(g), 1);
}

TEST(VqLearner, SmallCodebooks) {
  for (int32_t algo : {0, 2}) {
    SCOPED_TRACE(algo);
    vimo::vq::multi::Request r;
    r.algo = algo;
    r.dims = 1;
    r.has_seed = true;
    vimo::vq::multi::LearnerCache cache;
    auto l = vimo::vq::multi::create(cache, r);
    ASSERT_NE(l, nullptr);
    const std::vector<int32_t> points = {5, 5, 9, 1};
    ASSERT_TRUE(l->set_points_1d(points.data(), points.size()));
    // Capacity above the points: every point is an entry of its own, except
    // that an exact repeat may join its twin.
    ASSERT_TRUE(l->set_center_count(8));
    EXPECT_GE(l->center_count(), 3u);
    ASSERT_TRUE(l->set_center_count(1));
    std::vector<uint64_t> counts;
    ASSERT_TRUE(l->ranked_counts(&counts));
    EXPECT_EQ(counts, std::vector<uint64_t>{4});
    std::vector<int32_t> centres;
    ASSERT_TRUE(l->centers_1d(&centres));
    EXPECT_EQ(centres, std::vector<int32_t>{5});
    std::vector<uint64_t> assigned;
    ASSERT_TRUE(l->input_assignments(&assigned));
    EXPECT_EQ(assigned, std::vector<uint64_t>(4, 0));
    // The same thread gets the same learner back once nobody else holds it.
    const auto* first = l.get();
    EXPECT_NE(vimo::vq::multi::create(cache, r).get(), first);
    l.reset();
    auto again = vimo::vq::multi::create(cache, r);
    EXPECT_NE(again.get(), nullptr);
  }
  vimo::vq::multi::Request bad;
  bad.algo = 1;
  bad.dims = 1;
  vimo::vq::multi::LearnerCache cache;
  EXPECT_EQ(vimo::vq::multi::create(cache, bad), nullptr);
}

TEST(VqLearner, ShuffledPointsReportAssignmentsInGivenOrder) {
  vimo::vq::multi::Request r;
  r.dims = 2;
  r.randomize_deltas = true;
  r.force_origin_center = true;
  r.has_seed = true;
  r.seed = 3;
  vimo::vq::multi::LearnerCache cache;
  auto l = vimo::vq::multi::create(cache, r);
  ASSERT_NE(l, nullptr);
  const std::vector<int32_t> pairs = {100, 100, -100, -100, 101, 99, -99, -101, 3, 2};
  ASSERT_TRUE(l->set_points_2d(pairs.data(), pairs.size()));
  ASSERT_TRUE(l->set_center_count(3));
  std::vector<uint64_t> assigned;
  ASSERT_TRUE(l->input_assignments(&assigned));
  ASSERT_EQ(assigned.size(), 5u);
  EXPECT_EQ(assigned[0], assigned[2]);
  EXPECT_EQ(assigned[1], assigned[3]);
  EXPECT_NE(assigned[0], assigned[1]);
  std::vector<std::pair<int32_t, int32_t>> centres;
  ASSERT_TRUE(l->centers_2d(&centres));
  // The entry nearest the origin is forced to it.
  EXPECT_EQ(centres[assigned[4]], std::make_pair(0, 0));
  EXPECT_FALSE(l->set_points_2d(pairs.data(), 3));
}

// Equal Ward costs: GVM merges the pair of the lowest slot (on insertion and
// in merge_once) and ranks equal counts in slot order; GVMOldFast adds a
// point rather than merging when the best add and the best merge cost the
// same.
TEST(VqLearner, WardCostTies) {
  struct Case {
    const char* what;
    int32_t algo;
    bool sorted;
    std::vector<int32_t> points;
    std::vector<uint64_t> shrink;  // capacities in turn
    std::vector<int32_t> centres;
    std::vector<uint64_t> counts;
    std::vector<uint64_t> assigned;
  } cases[] = {
      // 20 joins at a cost of 50 whether 0 and 10 merge or 10 and 20 do.
      {"GVM insert", 0, false, {0, 10, 20}, {2}, {5, 20}, {2, 1}, {0, 0, 1}},
      {"GVM sorted insert", 0, true, {0, 10, 20}, {2}, {5, 20}, {2, 1}, {0, 0, 1}},
      {"GVMOldFast insert", 2, false, {0, 10, 20}, {2}, {15, 0}, {2, 1}, {1, 0, 0}},
      // Three neighbours 10 apart: the lowest pair merges first.
      {"GVM merge_once", 0, false, {0, 10, 20, 30}, {4, 3}, {5, 20, 30}, {2, 1, 1}, {0, 0, 1, 2}},
      {"GVM sorted merge_once", 0, true, {0, 10, 20, 30}, {4, 3}, {5, 20, 30}, {2, 1, 1}, {0, 0, 1, 2}},
      {"GVMOldFast merge_once", 2, false, {0, 10, 20, 30}, {4, 3}, {5, 20, 30}, {2, 1, 1}, {0, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vimo::vq::multi::Request r;
    r.algo = c.algo;
    r.dims = 1;
    r.has_seed = true;
    r.gvm_use_sorted_centers = c.sorted;
    vimo::vq::multi::LearnerCache cache;
    auto l = vimo::vq::multi::create(cache, r);
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->set_points_1d(c.points.data(), c.points.size()));
    for (uint64_t k : c.shrink) ASSERT_TRUE(l->set_center_count(k));
    std::vector<int32_t> centres;
    std::vector<uint64_t> counts, assigned;
    ASSERT_TRUE(l->centers_1d(&centres));
    ASSERT_TRUE(l->ranked_counts(&counts));
    ASSERT_TRUE(l->input_assignments(&assigned));
    EXPECT_EQ(centres, c.centres);
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(assigned, c.assigned);
  }
}

}  // namespace comp_codec_encoder_parts_test
}  // namespace vimo::codec::v3
