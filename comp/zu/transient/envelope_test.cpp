#include "comp/zu/transient/envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/math/testing/bit_hash.h"
#include "core/math/testing/blocks.h"

namespace vimo::zu::transient {
namespace comp_zu_transient_envelope_test {

TEST(TransientEnvelope, RateConstants) {
  EXPECT_EQ(release_coefficient(32000), 0.99700153F);
  EXPECT_EQ(release_coefficient(44100), 0.99782330F);
  EXPECT_EQ(release_coefficient(48000), 0.99800003F);
  EXPECT_EQ(release_coefficient(96000), 0.0F);
  EXPECT_EQ(detector_lookback(32000), 256u);
  EXPECT_EQ(detector_lookback(44100), 352u);
  EXPECT_EQ(detector_lookback(48000), 384u);
  EXPECT_EQ(detector_lookback(22050), 0u);
}

TEST(TransientEnvelope, FollowerAttacksAtOnceAndReleasesSlowly) {
  const FollowerParams p{6, kEnvelopeFloor, 0.5F};
  const std::vector<float> in = {0.0F, -1.0F, 0.0F, 0.3F, 0.0F, 0.0F};
  std::vector<float> out(6);
  float e = 0.0F;
  ASSERT_TRUE(follow_envelope(out, in, e, p));
  EXPECT_EQ(out, (std::vector<float>{kEnvelopeFloor, 1.0F, 0.5F, 0.3F, 0.15F, 0.075F}));
  EXPECT_EQ(e, 0.075F);
  // The floor holds in silence; a span of another length is refused.
  std::vector<float> silent(6, 0.0F);
  e = 0.0F;
  ASSERT_TRUE(follow_envelope(out, silent, e, p));
  EXPECT_EQ(out, std::vector<float>(6, kEnvelopeFloor));
  EXPECT_FALSE(follow_envelope(std::span<float>(out).first(5), silent, e, p));
}

struct TransientDetector : ::testing::Test {
  static constexpr uint64_t B = 1024;
  static constexpr uint64_t D = 384;
  EnvelopeDetector detector;
  EnvelopeDetector::State state;
  void SetUp() override {
    ASSERT_TRUE(detector.configure(B, D));
    detector.prepare(state);
  }
  // The envelope of a block with its look-ahead, at the floor.
  static std::vector<float> quiet() { return std::vector<float>(B + D + 1, kEnvelopeFloor); }
  std::vector<uint8_t> run(const std::vector<float>& e) {
    std::vector<uint8_t> flags(B, 9);
    EXPECT_TRUE(detector.detect(state, e, flags));
    return flags;
  }
  static std::vector<uint8_t> ones(int64_t from, int64_t to) {
    std::vector<uint8_t> f(B, 0);
    for (int64_t i = from; i < to; ++i) f[static_cast<size_t>(i)] = 1;
    return f;
  }
};

TEST_F(TransientDetector, SilenceAndPlateausFlagNothing) {
  EXPECT_EQ(run(quiet()), ones(0, 0));
  auto plateau = quiet();
  std::fill(plateau.begin() + 600, plateau.end(), 1.0F);  // a rise without a strict peak
  EXPECT_EQ(run(plateau), ones(0, 0));
  // A rise to a flat top of two equal values, then a fall: neither top
  // value is above both its neighbours.
  auto flat = quiet();
  for (int i = 0; i < 8; ++i) flat[600 + i] = 0.1F * static_cast<float>(i + 1);
  flat[608] = 0.8F;
  for (int i = 0; i < 8; ++i) flat[609 + i] = 0.7F - 0.05F * static_cast<float>(i);
  EXPECT_EQ(run(flat), ones(0, 0));
}

TEST_F(TransientDetector, ClickFlagsTheRiseBeforeItsPeak) {
  // A ramp from the floor to 1.0 over [500, 520), then a decay.
  auto e = quiet();
  for (int i = 0; i < 20; ++i) e[500 + i] = 0.05F * static_cast<float>(i + 1);
  for (int i = 1; i < 100; ++i) e[519 + i] = std::pow(0.99F, static_cast<float>(i));
  // 5 * e[i] < 1 up to e = 0.15 (i = 502): samples 502..518 are flagged.
  EXPECT_EQ(run(e), ones(502, 519));
}

TEST_F(TransientDetector, PeakInTheLookAheadFlagsBothBlocks) {
  auto e = quiet();
  e[B + 10] = 1.0F;               // a peak 10 samples past the block's end
  EXPECT_EQ(run(e), ones(0, 0));  // nothing yet: the onset is at B + 9
  ASSERT_EQ(state.pending.size(), 1u);
  EXPECT_EQ(state.pending[0], (std::pair<int64_t, int64_t>{9, 10}));

  // The next block: the same peak now sits at 10, already handled.
  auto next = quiet();
  next[10] = 1.0F;
  EXPECT_EQ(run(next), ones(9, 10));

  // An onset before the block's end: flagged up to the end now, and from 0
  // up to the peak in the next block.
  auto early = quiet();
  for (int i = 0; i < 8; ++i) early[B - 4 + i] = 0.1F * static_cast<float>(i + 3);  // 0.3 .. 1.0 at B + 3
  EXPECT_EQ(run(early), ones(B - 5, B));
  auto after = quiet();
  for (int i = 4; i < 8; ++i) after[static_cast<size_t>(i - 4)] = 0.1F * static_cast<float>(i + 3);
  EXPECT_EQ(run(after), ones(0, 3));
}

TEST_F(TransientDetector, AnEqualEarlierPeakBoundsTheSearch) {
  auto e = quiet();
  e[600] = 1.0F;                                // first peak: flags 599
  for (int i = 601; i < 700; ++i) e[i] = 0.3F;  // not low enough for the second peak
  e[700] = 1.0F;                                // second, equal: its search starts after the first
  EXPECT_EQ(run(e), ones(599, 600));
  // Without the first peak, the second one's onset is the last floor sample.
  EnvelopeDetector::State fresh;
  detector.prepare(fresh);
  e[600] = 0.3F;
  std::vector<uint8_t> flags(B);
  ASSERT_TRUE(detector.detect(fresh, e, flags));
  EXPECT_EQ(flags, ones(599, 700));
}

// An earlier equal peak two samples before leaves only the sample between
// them to search: a low one there is the later peak's onset.
TEST_F(TransientDetector, ABoundOneSampleBeforeThePeakStillSearchesIt) {
  auto e = quiet();
  e[600] = 1.0F;
  e[601] = 0.1F;
  e[602] = 1.0F;
  auto expected = ones(599, 600);
  expected[601] = 1;
  EXPECT_EQ(run(e), expected);
  // Not low enough: nothing but the first peak's rise.
  EnvelopeDetector::State fresh;
  detector.prepare(fresh);
  e[601] = 0.3F;
  std::vector<uint8_t> flags(B);
  ASSERT_TRUE(detector.detect(fresh, e, flags));
  EXPECT_EQ(flags, ones(599, 600));
}

TEST_F(TransientDetector, TheFrontmostLoudPeakBoundsEveryLaterSearch) {
  // Three equal peaks; a low sample between the first two only. The third
  // peak's search is bounded by the first (the front of the list), not by
  // the second, so it reaches back past the second to the low sample.
  auto e = quiet();
  for (int i = 601; i < 800; ++i) e[static_cast<size_t>(i)] = 0.3F;
  e[600] = e[700] = e[800] = 1.0F;
  e[640] = 0.1F;
  auto expected = ones(640, 800);
  expected[599] = 1;  // the first peak's rise from the floor
  EXPECT_EQ(run(e), expected);
}

// Two equal peaks 20 samples apart (one 64-sample word): the earlier one is
// taken first and bounds the later one's search, which finds nothing low.
TEST_F(TransientDetector, PeaksCloseTogetherAreTakenInOrder) {
  auto e = quiet();
  for (int i = 601; i < 620; ++i) e[static_cast<size_t>(i)] = 0.3F;
  e[600] = e[620] = 1.0F;
  EXPECT_EQ(run(e), ones(599, 600));
}

// A click at each end of the searched ranges and of their 64-sample words
// is found like any other.
TEST_F(TransientDetector, ClicksAtTheEdgesOfTheSearchedRanges) {
  struct Case {
    int64_t peak;
    int64_t flagged_from, flagged_to;  // in this block
    std::vector<std::pair<int64_t, int64_t>> pending;
  };
  const int64_t b = B, d = D;
  const Case cases[] = {
      {d, d - 1, d, {}},                    // the first candidate
      {d + 63, d + 62, d + 63, {}},         // last of a word
      {d + 64, d + 63, d + 64, {}},         // first of the next
      {b - 1, b - 2, b - 1, {}},            // last of the block
      {b, b - 1, b, {{0, 0}}},              // first of the look-ahead
      {b + 63, 0, 0, {{62, 63}}},           // last of the look-ahead's first word
      {b + 64, 0, 0, {{63, 64}}},           // a word into the look-ahead
      {b + d - 1, 0, 0, {{d - 2, d - 1}}},  // last of the look-ahead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peak);
    EnvelopeDetector::State fresh;
    detector.prepare(fresh);
    auto e = quiet();
    e[static_cast<size_t>(c.peak)] = 1.0F;
    std::vector<uint8_t> flags(B, 9);
    ASSERT_TRUE(detector.detect(fresh, e, flags));
    EXPECT_EQ(flags, ones(c.flagged_from, c.flagged_to));
    EXPECT_EQ(fresh.pending, c.pending);
  }
}

// Each 32-sample segment's minimum is the value std::min_element finds, to
// the bit: the first of two zeros of either sign, a NaN where one leads the
// segment, a value after a NaN otherwise, the smallest of plain values.
TEST_F(TransientDetector, SegmentMinimaAreTheFirstSmallest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<std::pair<uint64_t, float>>> cases = {
      {{5, 0.25F}, {31, 0.125F}}, {{3, -0.0F}, {9, 0.0F}}, {{3, 0.0F}, {9, -0.0F}},  {{0, 0.0F}, {4, -0.0F}},
      {{0, nan}, {7, 0.5F}},      {{6, nan}, {20, 0.5F}},  {{1, 1.0F}, {30, -2.0F}},
  };
  for (uint64_t c = 0; c < cases.size(); ++c) {
    EnvelopeDetector::State s;
    detector.prepare(s);
    auto e = quiet();
    // The first segment past the block, the oldest one the state keeps.
    for (const auto& [offset, value] : cases[c]) e[B + offset] = value;
    std::vector<uint8_t> flags(B);
    ASSERT_TRUE(detector.detect(s, e, flags));
    const float want = *std::min_element(e.begin() + B, e.begin() + B + 32);
    ASSERT_EQ(s.minima.size(), D / 32);
    EXPECT_EQ(std::bit_cast<uint32_t>(s.minima[0]), std::bit_cast<uint32_t>(want)) << c;
  }
}

TEST(TransientEnvelope, DetectorRefusals) {
  EnvelopeDetector d;
  EXPECT_FALSE(d.configure(1000, 384));  // not a multiple of 32
  EXPECT_FALSE(d.configure(1024, 0));    // a rate without a look-back
  EXPECT_FALSE(d.configure(1024, 100));  // b + d not a multiple of 32
  ASSERT_TRUE(d.configure(1024, 352));
  EnvelopeDetector::State s;
  d.prepare(s);
  EXPECT_EQ(s.minima, std::vector<float>(11, kEnvelopeFloor));
  std::vector<float> e(1024 + 352, 0.0F);  // one value short
  std::vector<uint8_t> f(1024);
  EXPECT_FALSE(d.detect(s, e, f));
}

TEST(TransientEnvelope, HighPassKeepsHighAndRemovesLowFrequencies) {
  for (const uint64_t rate : {32000u, 44100u, 48000u}) {
    HighPassFilter f;
    ASSERT_TRUE(f.configure(rate, 1024)) << rate;
    const uint64_t h = f.margin();
    EXPECT_EQ(h, rate == 32000 ? 33u : 50u);
    EXPECT_EQ(f.fft_length(), 2048u);
    // The magnitude response at 7 kHz is about one half.
    const double bin = 7000.0 * static_cast<double>(f.fft_length()) / static_cast<double>(rate);
    EXPECT_NEAR(f.magnitudes()[static_cast<size_t>(std::lround(bin))], 0.5, 0.03) << rate;
    for (const auto& [hz, gain] : std::vector<std::pair<double, double>>{{1000.0, 0.0}, {12000.0, 1.0}}) {
      std::vector<float> wide(1024 + 2 * h);
      for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
      std::vector<float> out(1024);
      ASSERT_TRUE(f.filter(wide, out));
      for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], gain * wide[i + h], 0.02) << rate << " " << hz << " " << i;
    }
    std::vector<float> out(1024);
    EXPECT_FALSE(f.filter(std::vector<float>(1024), out));
  }
  HighPassFilter none;
  EXPECT_FALSE(none.configure(22050, 1024));
}

// Filters of one rate whose blocks give one transform length read one table
// of gains; another rate's kernel has its own, and so does a transform
// longer than the shared tables, whose gains are the same response sampled
// eight times as finely.
TEST(TransientEnvelope, FiltersOfOneRateAndLengthShareTheirGains) {
  HighPassFilter a, b, c, d;
  ASSERT_TRUE(a.configure(48000, 1024));
  ASSERT_TRUE(b.configure(48000, 1000));
  ASSERT_TRUE(c.configure(44100, 1024));
  ASSERT_TRUE(d.configure(48000, 16000));
  ASSERT_EQ(a.fft_length(), 2048u);
  ASSERT_EQ(b.fft_length(), 2048u);
  ASSERT_EQ(d.fft_length(), 16384u);
  EXPECT_EQ(a.magnitudes().data(), b.magnitudes().data());
  EXPECT_NE(a.magnitudes().data(), c.magnitudes().data());
  EXPECT_NE(a.magnitudes()[100], c.magnitudes()[100]);
  ASSERT_EQ(d.magnitudes().size(), 8193u);
  for (size_t k = 0; k < a.magnitudes().size(); ++k) ASSERT_NEAR(d.magnitudes()[8 * k], a.magnitudes()[k], 1e-5) << k;
  std::vector<float> wide(16000 + 2 * d.margin());
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = i % 2 == 0 ? 0.5F : -0.5F;
  std::vector<float> out(16000);
  ASSERT_TRUE(d.filter(wide, out));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], wide[i + d.margin()], 0.02) << i;
}

// The bits of values, every NaN taken as one: which NaN an
// operation on NaNs returns depends on the order the compiler gives its
// operands, and no later step reads a NaN's payload (every comparison of a
// NaN is false alike).
uint64_t bit_hash_one_nan(std::vector<float> v, uint64_t h) {
  for (float& x : v)
    if (std::isnan(x)) x = std::numeric_limits<float>::quiet_NaN();
  return ::vimo::testing::bit_hash_of(v, h);
}

// A chain's rate and block size and the hashes it must give: the filtered
// samples, the envelope, the detector's flags and state.
struct ChainCase {
  uint64_t rate;
  uint64_t block;
  uint64_t filtered, envelope, detected;
};

// Runs `count` blocks of `signal` (which starts with the filter's margin)
// through the high-pass, the envelope follower and the detector, block by
// block as the encoder runs them, and hashes the filtered samples, the
// envelope, and every block's flags with the detector's carried state.
void run_chain(HighPassFilter& filter, uint64_t rate, uint64_t block, const std::vector<float>& signal, uint64_t count,
               uint64_t (&hashes)[3]) {
  const uint64_t h = filter.margin();
  const uint64_t d = detector_lookback(rate);
  for (uint64_t& x : hashes) x = ::vimo::testing::kBitHashSeed;
  std::vector<float> envelope;
  std::vector<float> out(block);
  std::vector<float> followed(block);
  float e = 0.0F;
  const FollowerParams follower{block, kEnvelopeFloor, release_coefficient(rate)};
  for (uint64_t b = 0; b < count; ++b) {
    ASSERT_TRUE(filter.filter(std::span<const float>(signal).subspan(b * block, block + 2 * h), out));
    hashes[0] = bit_hash_one_nan(out, hashes[0]);
    ASSERT_TRUE(follow_envelope(followed, out, e, follower));
    envelope.insert(envelope.end(), followed.begin(), followed.end());
  }
  hashes[1] = bit_hash_one_nan(envelope, hashes[1]);
  EnvelopeDetector detector;
  ASSERT_TRUE(detector.configure(block, d));
  EnvelopeDetector::State state;
  detector.prepare(state);
  std::vector<uint8_t> flags(block);
  for (uint64_t b = 0; b * block + block + d + 1 <= envelope.size(); ++b) {
    ASSERT_TRUE(detector.detect(state, std::span<const float>(envelope).subspan(b * block, block + d + 1), flags));
    hashes[2] = ::vimo::testing::bit_hash_of(flags, hashes[2]);
    hashes[2] = ::vimo::testing::bit_hash_of(state.peaks, hashes[2]);
    hashes[2] = bit_hash_one_nan(state.minima, hashes[2]);
    for (const auto& [from, to] : state.pending) {
      const int64_t range[2] = {from, to};
      hashes[2] = ::vimo::testing::bit_hash(std::span<const int64_t>(range), hashes[2]);
    }
  }
}

// The corner blocks one after another through the high-pass, the envelope
// follower and the detector, block by block as the encoder runs them, give
// the bits they gave when these hashes were taken: the filtered samples, the
// envelope, and every block's flags with the detector's carried state.
TEST(TransientEnvelope, TheChainKeepsItsBits) {
  const std::vector<ChainCase> cases = {
      {48000, 3072, 9220428462795425538ULL, 6074181110094314927ULL, 18383446708651768028ULL},
      {44100, 1024, 17584541556455814281ULL, 12260113084401907308ULL, 4120873575605736692ULL},
      {32000, 2048, 13419800458788504240ULL, 14087037549848753316ULL, 13733489047212051864ULL},
  };
  for (const ChainCase& c : cases) {
    HighPassFilter filter;
    ASSERT_TRUE(filter.configure(c.rate, c.block));
    const uint64_t h = filter.margin();
    std::vector<float> signal(h, 0.0F);
    for (const auto& block : ::vimo::testing::corner_blocks(c.block, {0.05, 0.15, 0.3})) {
      signal.insert(signal.end(), block.values.begin(), block.values.end());
      // A click rising over a few samples between the blocks.
      const std::vector<float> click = {0.1F, 0.4F, 0.9F, 0.5F, 0.2F};
      std::copy(click.begin(), click.end(), signal.end() - 300);
    }
    signal.resize(signal.size() + c.block + h, 0.0F);
    const uint64_t blocks = (signal.size() - 2 * h) / c.block - 1;
    uint64_t hashes[3];
    run_chain(filter, c.rate, c.block, signal, blocks, hashes);
    EXPECT_EQ(hashes[0], c.filtered) << c.rate;
    EXPECT_EQ(hashes[1], c.envelope) << c.rate;
    EXPECT_EQ(hashes[2], c.detected) << c.rate;
  }
}

// Values no signal should hold but a broken source may: NaNs of either sign
// and payload, infinities, zeros of either sign, subnormals, the largest
// floats.
std::vector<float> special_values(uint64_t n) {
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            std::bit_cast<float>(0x7fc01234U),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            0.0F,
                            -0.0F,
                            std::numeric_limits<float>::denorm_min(),
                            -1e-40F,
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            0.5F};
  auto v = ::vimo::testing::lcg_noise(n, 4242);
  for (uint64_t i = 0; i < n; i += 37) v[i] = specials[(i / 37) % std::size(specials)];
  return v;
}

// The follower over every corner block and one of special values, in calls
// of lengths that do and do not fill whole groups of samples, from running
// values of every kind and with release and floor values beside the rates'
// own: the envelopes and the running values keep the bits they had when
// these hashes were taken.
TEST(TransientEnvelope, TheFollowerKeepsItsBits) {
  struct Case {
    float release, floor;
    uint64_t hash;
  };
  const std::vector<Case> cases = {
      {release_coefficient(48000), kEnvelopeFloor, 7025754790332805995ULL},
      {release_coefficient(44100), kEnvelopeFloor, 8694472537159858956ULL},
      {release_coefficient(32000), kEnvelopeFloor, 5324998476495991804ULL},
      {0.5F, 0.25F, 13951680039986634450ULL},
      {1.0F, kEnvelopeFloor, 8054773245407626935ULL},
      {0.998F, 0.0F, 9733579035770441138ULL},
      {0.998F, -1.0F, 9733579035770441138ULL},
      {1.5F, kEnvelopeFloor, 3216799462507380357ULL},
      {0.0F, kEnvelopeFloor, 14074946801681679510ULL},
      {-0.5F, kEnvelopeFloor, 15463207615509720861ULL},
      {std::numeric_limits<float>::quiet_NaN(), kEnvelopeFloor, 14074946801681679510ULL},
      {0.998F, std::numeric_limits<float>::quiet_NaN(), 9733579035770441138ULL},
  };
  const float starts[] = {0.0F,
                          -0.0F,
                          kEnvelopeFloor,
                          2.0F,
                          -3.0F,
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  auto blocks = ::vimo::testing::corner_blocks(1031, {0.01, 0.25});
  blocks.push_back({"specials", special_values(1031)});
  for (const Case& c : cases) {
    uint64_t h = ::vimo::testing::kBitHashSeed;
    for (const auto& block : blocks) {
      for (const uint64_t count : {uint64_t{1}, uint64_t{3}, uint64_t{4}, uint64_t{7}, uint64_t{64}, uint64_t{1031}}) {
        for (const float start : starts) {
          float e = start;
          std::vector<float> out(count, 9.0F);
          ASSERT_TRUE(
              follow_envelope(out, std::span<const float>(block.values).first(count), e, {count, c.floor, c.release}));
          h = ::vimo::testing::bit_hash_of(out, h);
          h = ::vimo::testing::bit_hash(std::span<const float>(&e, 1), h);
        }
      }
      // A block followed in place, the input overwritten by its envelope.
      std::vector<float> x = block.values;
      float e = 0.0F;
      ASSERT_TRUE(follow_envelope(x, x, e, {x.size(), c.floor, c.release}));
      h = ::vimo::testing::bit_hash_of(x, h);
    }
    EXPECT_EQ(h, c.hash) << c.release << " " << c.floor;
  }
}

// The whole chain at the block sizes the encoder uses and at sizes that
// leave a long or a short zero tail in the transform, over the corner blocks
// and special values, as in TheChainKeepsItsBits, NaNs taken as one.
TEST(TransientEnvelope, TheChainKeepsItsBitsAtEveryBlockSize) {
  const std::vector<ChainCase> cases = {
      {48000, 1024, 15180393325309920048ULL, 13140847817407183793ULL, 12285854489207270958ULL},
      {48000, 2048, 7335193280167946295ULL, 2283243786526158856ULL, 13213294350305439615ULL},
      {44100, 2048, 3976310625922370919ULL, 6469234658696364208ULL, 4844165091308373146ULL},
      {32000, 1024, 10983807224172499187ULL, 3071985992132578772ULL, 13783969637709240534ULL},
      {48000, 32, 8331293919159973349ULL, 8193162643584403777ULL, 7800708288403566693ULL},
      {44100, 416, 17408011211893815432ULL, 14134652602866847879ULL, 12632110879810632734ULL},
      {32000, 4000, 11058538622611900553ULL, 15213543950945835772ULL, 2202430205231801908ULL},
  };
  for (const ChainCase& c : cases) {
    HighPassFilter filter;
    ASSERT_TRUE(filter.configure(c.rate, c.block));
    const uint64_t h = filter.margin();
    const uint64_t d = detector_lookback(c.rate);
    const uint64_t n = std::max<uint64_t>(c.block, 1200);
    std::vector<float> signal(h, 0.0F);
    auto blocks = ::vimo::testing::corner_blocks(n, {0.05, 0.3});
    blocks.push_back({"specials", special_values(n)});
    blocks.push_back({"silence again", std::vector<float>(n, 0.0F)});
    for (const auto& block : blocks) signal.insert(signal.end(), block.values.begin(), block.values.end());
    signal.resize(signal.size() + c.block + d + 1 + h, 0.0F);
    const uint64_t count = (signal.size() - 2 * h) / c.block;
    uint64_t hashes[3];
    run_chain(filter, c.rate, c.block, signal, count, hashes);
    EXPECT_EQ(hashes[0], c.filtered) << c.rate << " " << c.block;
    EXPECT_EQ(hashes[1], c.envelope) << c.rate << " " << c.block;
    EXPECT_EQ(hashes[2], c.detected) << c.rate << " " << c.block;
  }
}

// The high-pass alone, block after block as the encoder runs it, at the
// rates and block sizes of the encoder's beds (and sizes whose transform is
// shorter than 256 points), over signals whose zeros, subnormals and
// negative zeros meet the transform's zero tail: the filtered samples keep
// the bits they had when these hashes were taken.
TEST(TransientEnvelope, TheHighPassKeepsItsBitsAtEveryRate) {
  struct Case {
    uint64_t rate, block, hash;
  };
  const std::vector<Case> cases = {
      {44100, 1024, 14983448058987988110ULL}, {48000, 1024, 17575472009085223898ULL},
      {96000, 1024, 15585791895322473787ULL}, {44100, 2048, 4866638559996741472ULL},
      {48000, 2048, 2632567901828284837ULL},  {96000, 2048, 12255535870340158557ULL},
      {96000, 4096, 9463457739690782923ULL},  {48000, 128, 9837156259432275801ULL},
      {44100, 8, 2843999038078997009ULL},     {32000, 16, 8540309344115772289ULL},
      {96000, 56, 5537019860471353011ULL},
  };
  for (const Case& c : cases) {
    HighPassFilter filter;
    ASSERT_TRUE(filter.configure(c.rate, c.block));
    const uint64_t h = filter.margin();
    const uint64_t n = std::max<uint64_t>(c.block, 1500);
    std::vector<float> signal(h, 0.0F);
    const auto append = [&](const std::vector<float>& v) { signal.insert(signal.end(), v.begin(), v.end()); };
    append(std::vector<float>(n, 0.0F));
    append(::vimo::testing::sine(n, 440.0, static_cast<double>(c.rate), 0.5));
    append(::vimo::testing::lcg_noise(n, 99));
    std::vector<float> clicks(n, 0.0F);
    for (uint64_t i = 0; i < n; i += 97) clicks[i] = i % 2 == 0 ? 1.0F : -1.0F;
    append(clicks);
    std::vector<float> full(n);
    for (uint64_t i = 0; i < n; ++i) full[i] = (i / 7) % 2 == 0 ? 1.0F : -1.0F;
    append(full);
    auto small = ::vimo::testing::lcg_noise(n, 7);
    for (float& x : small) x *= 1e-38F;
    append(small);
    std::vector<float> negative_zeros(n, -0.0F);
    for (uint64_t i = 0; i < n; i += 5) negative_zeros[i] = std::numeric_limits<float>::denorm_min();
    append(negative_zeros);
    signal.resize(signal.size() + c.block + h, -0.0F);
    uint64_t hash = ::vimo::testing::kBitHashSeed;
    std::vector<float> out(c.block);
    for (uint64_t b = 0; b * c.block + c.block + 2 * h <= signal.size(); ++b) {
      std::fill(out.begin(), out.end(), 9.0F);
      ASSERT_TRUE(filter.filter(std::span<const float>(signal).subspan(b * c.block, c.block + 2 * h), out));
      hash = ::vimo::testing::bit_hash_of(out, hash);
    }
    EXPECT_EQ(hash, c.hash) << c.rate << " " << c.block;
  }
}

}  // namespace comp_zu_transient_envelope_test
}  // namespace vimo::zu::transient
