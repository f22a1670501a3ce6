/*
 * Checks the coefficient tables from three sides: short sets entry by entry, long prototypes by
 * measured properties, and whole chains by where their combined response peaks. The response
 * helpers evaluate the Fourier sum of the taps directly in double. Tables arrive as getter
 * pointers without a length, so the count comes from the test, and one that is too large would
 * read outside the array. The chain test ties the tables to the factories, whose reported delay
 * must match the measured peak.
 */
#include "comp/audio/multirate/coefficient_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "comp/audio/multirate/decimation.h"
#include "comp/audio/multirate/interpolation.h"
#include "comp/audio/multirate/testing/combined_response.h"

namespace vimo::zu::multirate::tables {
namespace comp_audio_multirate_coefficient_tables_test {

// Expected figures of one long prototype. It lists measured properties instead of taps, so a
// redesigned table passes as long as it stays within the tolerances of the test.
struct Prototype {
  const char* name;
  const float* (*taps)();
  int count;
  // Gain at 0 Hz: about 1 for decimation and about the factor itself for interpolation, which
  // makes up for the inserted zeros, such as 4.99973 for a factor of 5.
  double sum;
  // Index, from 0, of the tap with the greatest magnitude. Minimum phase puts it early: 13 among
  // 119 taps, where a symmetric set would be centred on 59.
  int largest_at;
  // Response figures as fractions of the filter's own rate: -1 dB, -3 dB,
  // and the frequencies above which it stays 40, 60 and 80 dB down.
  double edges[5];
  // Group delay at 0 Hz, in samples at the filter's own rate.
  double delay;
};

const Prototype kPrototypes[] = {
    {"dec_fir37_div5_a", dec_fir37_div5_a, 37, 1.00006, 9, {0.0698, 0.0864, 0.1539, 0.1664, 0.1731}, 7.42},
    {"dec_fir119_div4", dec_fir119_div4, 119, 0.99998, 13, {0.0900, 0.0955, 0.1179, 0.1221, 0.1244}, 11.15},
    {"dec_fir37_div5_b", dec_fir37_div5_b, 37, 1.00008, 9, {0.0701, 0.0865, 0.1531, 0.1654, 0.1718}, 7.34},
    {"dec_fir89_div4", dec_fir89_div4, 89, 0.99982, 13, {0.0866, 0.0940, 0.1240, 0.1295, 0.1325}, 10.51},
    {"int_fir87_mul2", int_fir87_mul2, 87, 1.99995, 4, {0.2374, 0.2442, 0.2726, 0.2779, 0.2806}, 3.13},
    {"int_fir23_mul2", int_fir23_mul2, 23, 1.99994, 3, {0.2051, 0.2298, 0.3295, 0.3478, 0.3571}, 2.24},
    {"int_fir15_mul2_a", int_fir15_mul2_a, 15, 2.00000, 3, {0.1834, 0.2200, 0.3689, 0.3982, 0.4163}, 1.93},
    {"int_fir33_mul5_a", int_fir33_mul5_a, 33, 4.99973, 8, {0.0651, 0.0843, 0.1620, 0.1764, 0.1839}, 7.05},
    {"int_fir67_mul2", int_fir67_mul2, 67, 2.00004, 4, {0.2333, 0.2425, 0.2799, 0.2868, 0.2905}, 3.07},
    {"int_fir27_mul2", int_fir27_mul2, 27, 2.00002, 3, {0.2094, 0.2316, 0.3226, 0.3401, 0.3500}, 2.48},
    {"int_fir15_mul2_b", int_fir15_mul2_b, 15, 2.00000, 3, {0.1837, 0.2201, 0.3683, 0.3972, 0.4149}, 1.92},
    {"int_fir33_mul5_b", int_fir33_mul5_b, 33, 4.99970, 8, {0.0653, 0.0844, 0.1618, 0.1760, 0.1835}, 7.03},
};

// Level in dB of the response at `f` (a fraction of the filter's rate),
// normalised to 0 Hz, in double.
double level_db(std::span<const float> h, double f) {
  double dc = 0.0;
  double re = 0.0;
  double im = 0.0;
  const double w = 2.0 * std::numbers::pi * f;
  for (size_t n = 0; n < h.size(); ++n) {
    dc += h[n];
    re += h[n] * std::cos(w * static_cast<double>(n));
    im -= h[n] * std::sin(w * static_cast<double>(n));
  }
  // Dividing by the squared sum puts 0 Hz at 0 dB whatever the gain, so sets with gains of 1, 2
  // and 5 can share the same limits; the sum must not be zero. The floor of 1e-300 keeps log10
  // finite at an exact null, giving -3000 dB.
  return 10.0 * std::log10(std::max((re * re + im * im) / (dc * dc), 1e-300));
}

// The highest level from `f` up to half the rate, on a fine grid.
double highest_level_from(std::span<const float> h, double f) {
  constexpr int kPoints = 4096;
  double highest = level_db(h, f);
  // Both ends are included, so the loop takes 4097 points; from f = 0.1 the step is 0.4 / 4096,
  // just under 0.0001. Frequencies above 0.5 add nothing, since real taps give a mirrored response
  // there.
  for (int k = 0; k <= kPoints; ++k) highest = std::max(highest, level_db(h, f + (0.5 - f) * k / kPoints));
  return highest;
}

double delay_at_0_hz(std::span<const float> h) {
  double dc = 0.0;
  double moment = 0.0;
  for (size_t n = 0; n < h.size(); ++n) {
    dc += h[n];
    moment += static_cast<double>(n) * h[n];
  }
  // The first moment over the sum equals the group delay at 0 Hz: taps {1, 1} give 1 / 2 = 0.5
  // samples.
  return moment / dc;
}

TEST(MultirateTables, SumsAndHalfBandScale) {
  // Exact equality is the right test here, because doubling a float of this size only changes its
  // exponent and loses no bits.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(int_halfband_k9()[i], 2.0F * dec_halfband_k9()[i]) << i;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(int_halfband_k2()[i], 2.0F * dec_halfband_k2()[i]) << i;
  const std::pair<const float* (*)(), double> sevens[] = {
      {dec_fir7_div2_a1, 1}, {dec_fir7_div2_a2, 1}, {dec_fir7_div2_b1, 1}, {dec_fir7_div2_b2, 1},
      {dec_fir7_div2_b3, 1}, {dec_fir7_div2_b4, 1}, {dec_fir7_div2_b5, 1}, {int_fir7_mul2_a1, 2},
      {int_fir7_mul2_b1, 2}, {int_fir7_mul2_b2, 2}, {int_fir7_mul2_b3, 2}, {int_fir7_mul2_b4, 2}};
  for (const auto& [taps, factor] : sevens) {
    double sum = 0.0;
    for (int i = 0; i < 7; ++i) sum += taps()[i];
    // The tolerance scales with the gain: 0.0002 for decimation and 0.0004 for interpolation.
    EXPECT_NEAR(sum, factor, 0.0002 * factor);
  }
}

// The half-band sets and the seven-tap prototypes, entry by entry as stored.
TEST(MultirateTables, ShortTablesHoldTheirValues) {
  struct Short {
    const float* (*taps)();
    std::vector<float> values;
  };
  const Short tables[] = {
      {dec_halfband_k9,
       {0.017417215F, -0.011640658F, 0.015768413F, -0.021256072F, 0.028859233F, -0.040272117F, 0.059875254F,
        -0.10380314F, 0.31753853F}},
      {dec_halfband_k2, {-0.05529868F, 0.297304F}},
      {int_halfband_k9,
       {0.03483443F, -0.023281315F, 0.031536825F, -0.042512145F, 0.057718467F, -0.08054423F, 0.11975051F, -0.20760629F,
        0.63507706F}},
      {int_halfband_k2, {-0.11059736F, 0.594608F}},
      {dec_fir7_div2_a1,
       {0.116959125F, 0.40432534F, 0.4579675F, 0.12480667F, -0.08335386F, -0.029132893F, 0.008427259F}},
      {dec_fir7_div2_a2,
       {0.11670958F, 0.4040861F, 0.4580917F, 0.12495176F, -0.083188124F, -0.029037913F, 0.008386835F}},
      {dec_fir7_div2_b1,
       {0.11701278F, 0.40438065F, 0.45793697F, 0.124765486F, -0.08338388F, -0.02914728F, 0.008434142F}},
      {dec_fir7_div2_b2,
       {0.1168968F, 0.40435395F, 0.45791015F, 0.12461938F, -0.08318301F, -0.028973391F, 0.008376072F}},
      {dec_fir7_div2_b3,
       {0.11803872F, 0.40606073F, 0.45673215F, 0.12241027F, -0.08304846F, -0.028470995F, 0.008277581F}},
      {dec_fir7_div2_b4,
       {0.118698895F, 0.4070104F, 0.45605123F, 0.12119994F, -0.08297804F, -0.028210334F, 0.008227919F}},
      {dec_fir7_div2_b5, {0.11873431F, 0.407061F, 0.45601198F, 0.121133655F, -0.0829709F, -0.028194666F, 0.008224603F}},
      {int_fir7_mul2_a1,
       {0.23346332F, 0.80821455F, 0.9161614F, 0.24987788F, -0.16640554F, -0.058092628F, 0.016780812F}},
      {int_fir7_mul2_b1, {0.23372872F, 0.8085943F, 0.9159038F, 0.24940646F, -0.166398F, -0.05800092F, 0.016765475F}},
      {int_fir7_mul2_b2, {0.23577744F, 0.8116882F, 0.9137739F, 0.24537368F, -0.16612944F, -0.057061896F, 0.016578097F}},
      {int_fir7_mul2_b3,
       {0.23711614F, 0.81361645F, 0.91238946F, 0.24291229F, -0.16598155F, -0.05652872F, 0.016475944F}},
      {int_fir7_mul2_b4,
       {0.23740077F, 0.8140103F, 0.91208696F, 0.24241142F, -0.16594274F, -0.056421768F, 0.016455045F}},
  };
  // The literals repeat those of the tables, so both sides round to the same float and can be
  // compared exactly. A change to a short table has to be made in this copy too.
  for (const Short& t : tables) {
    for (size_t i = 0; i < t.values.size(); ++i) EXPECT_EQ(t.taps()[i], t.values[i]) << i;
  }
}

// The long prototypes are designed offline; these are the properties every
// user relies on: length, gain, where the energy sits, and the response: the
// level at the -1 and -3 dB frequencies to 0.05 dB, and from each "n dB"
// frequency on at least n dB down.
TEST(MultirateTables, LongPrototypesMeetTheirResponse) {
  for (const Prototype& p : kPrototypes) {
    SCOPED_TRACE(p.name);
    const std::span<const float> h(p.taps(), static_cast<size_t>(p.count));
    double sum = 0.0;
    for (float t : h) sum += t;
    // The limit of 1.5 separates the gain-1 sets from those with gains of 2 and 5, which share the
    // wider tolerance.
    EXPECT_NEAR(sum, p.sum, p.sum > 1.5 ? 0.0004 : 0.0002);
    // Compares magnitudes, since taps can be negative; on a tie the earlier index wins.
    const auto largest =
        std::max_element(h.begin(), h.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(largest - h.begin(), p.largest_at);
    EXPECT_NEAR(level_db(h, p.edges[0]), -1.0, 0.05);
    EXPECT_NEAR(level_db(h, p.edges[1]), -3.0, 0.05);
    // Entries 2 to 4 pair with -40, -60 and -80 dB. The whole band above each edge is searched, so
    // a side lobe further up fails as well.
    for (int i = 0; i < 3; ++i) EXPECT_LE(highest_level_from(h, p.edges[2 + i]), -40.0 - 20.0 * i) << "edge " << i;
    const double delay = delay_at_0_hz(h);
    EXPECT_NEAR(delay, p.delay, 0.3);
    // A linear-phase filter of the same length delays by (count - 1) / 2, so this demands less
    // than half of that. The 33-tap sets come closest, with about 7.05 against a bound of 8.
    EXPECT_LT(delay, (p.count - 1) / 4.0);
  }
}

TEST(MultirateTables, ChainDelaysSitAtTheCombinedPeak) {
  memory::Manager heap = memory::Manager::heap();
  const struct {
    uint64_t factor;
    uint64_t decimation;
    uint64_t interpolation;
  } chains[] = {{40, 151, 122}, {80, 304, 245}, {160, 576, 493}, {320, 1154, 988}, {640, 2309, 1977}};
  for (const auto& c : chains) {
    SCOPED_TRACE(c.factor);
    // Adding up the stages' own peaks only comes close: for 40 that gives 2 + 9 * 2 + 13 * 10 =
    // 150, one short of 151. The peak is therefore taken from the combined response.
    EXPECT_EQ(testing::peak_index(testing::decimation_response(c.factor)), c.decimation);
    EXPECT_EQ(testing::peak_index(testing::interpolation_response(c.factor)), c.interpolation);
    auto d = decimation::make_decimator(c.factor, heap);
    auto i = interpolation::make_interpolator(c.factor, heap);
    // Stops the test on an empty pointer, since both are dereferenced below.
    ASSERT_TRUE(d && i);
    EXPECT_EQ(d->delay(), c.decimation);
    EXPECT_EQ(i->delay(), c.interpolation);
  }
}

}  // namespace comp_audio_multirate_coefficient_tables_test
}  // namespace vimo::zu::multirate::tables
