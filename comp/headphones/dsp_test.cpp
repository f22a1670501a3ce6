/*
 * Checks the filter designs, the small kernels and several processing blocks of the headphone
 * engine against values worked out by hand or by a slower reference. Filter designs are judged by
 * their magnitude response, computed from the coefficients by one shared helper. The stateful
 * blocks are fed 32-sample chunks, some of them several in a row, so that carried history is
 * tested as well as single results. Objects that need storage take it from an arena over a vector
 * local to the test, which therefore outlives them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "comp/headphones/dsp.h"
#include "comp/headphones/fp_mode.h"
#include "comp/headphones/helpers.h"
#include "comp/headphones/kernels.h"

namespace vimo::headphones {
namespace comp_headphones_dsp_test {

using dsp::BiquadCoefficients;

// Evaluates the transfer function on the unit circle, with z standing for one sample of delay. The
// denominator starts at 1.0 because the coefficients are already divided by a0. At f = 0 z is 1,
// so the result is the sum of the b terms over 1 + a1 + a2.
double magnitude(const BiquadCoefficients& c, double f, double fs) {
  const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
  const auto num = double(c.b0) + double(c.b1) * z + double(c.b2) * z * z;
  const auto den = 1.0 + double(c.a1) * z + double(c.a2) * z * z;
  return std::abs(num / den);
}

TEST(DesignBiquad, TypesAndTheirMagnitudes) {
  BiquadCoefficients c;
  // The frequency, quality and 12 dB gain are set on purpose, to show that bypass ignores them.
  ASSERT_EQ(dsp::design_biquad({dsp::bypass, 1000, 3, 12}, 48000, c), 1);
  EXPECT_EQ(c.b0, 1.0f);
  EXPECT_EQ(c.b1 + c.b2 + c.a1 + c.a2, 0.0f);
  ASSERT_EQ(dsp::design_biquad({dsp::low_pass, 150, 0.70710677f, 0}, 48000, c), 1);
  EXPECT_NEAR(magnitude(c, 0, 48000), 1.0, 1e-4);
  // With a quality of 1 / sqrt(2) the response at the cutoff is 1 / sqrt(2), about 3 dB down.
  EXPECT_NEAR(magnitude(c, 150, 48000), std::sqrt(0.5), 1e-3);
  BiquadCoefficients gained;
  dsp::design_biquad({dsp::low_pass, 150, 0.70710677f, 9}, 48000, gained);
  EXPECT_EQ(gained.b0, c.b0);  // a gain changes nothing on a low-pass
  dsp::design_biquad({dsp::band_pass, 1000, 2, 0}, 48000, c);
  EXPECT_NEAR(magnitude(c, 1000, 48000), 1.0, 1e-3);
  // At 0 dB A is 1, which makes the numerator equal the denominator. The response must then be
  // flat, and 300 Hz is tested because it lies away from the design frequency.
  for (int type : {dsp::peaking, dsp::low_shelf, dsp::high_shelf}) {
    dsp::design_biquad({type, 1000, 1, 0}, 48000, c);
    EXPECT_NEAR(magnitude(c, 300, 48000), 1.0, 1e-5) << type;
  }
  dsp::design_biquad({dsp::all_pass_2, 1000, 1, 0}, 48000, c);
  // A second-order all-pass has the denominator's coefficients in reverse order, so b2 matches the
  // implied leading 1.
  EXPECT_FLOAT_EQ(c.b2, 1.0f);
  EXPECT_FLOAT_EQ(c.b0, c.a2);
  EXPECT_FLOAT_EQ(c.b1, c.a1);
  dsp::design_biquad({dsp::high_shelf_slope, 2000, 0.9f, 6}, 48000, c);
  // 20 kHz is well above the 2 kHz corner but not at the end of the range, hence the wide 0.3 dB
  // tolerance around the full gain.
  EXPECT_NEAR(20 * std::log10(magnitude(c, 20000, 48000)), 6.0, 0.3);
  EXPECT_NEAR(magnitude(c, 0, 48000), 1.0, 1e-4);
  // 17 is the first value past the last type, and -1 tests the negative side of the same range
  // check.
  EXPECT_EQ(dsp::design_biquad({17, 1000, 1, 0}, 48000, c), 0);
  EXPECT_EQ(dsp::design_biquad({-1, 1000, 1, 0}, 48000, c), 0);
}

// The two shelves at +6 and -6 dB against their design formulas evaluated
// in double: the response at every frequency, the full gain at one end and
// none at the other.
TEST(DesignBiquad, ShelvesFollowTheirReferenceResponse) {
  const double fs = 48000, f0 = 1000, q = 0.8;
  for (const int type : {dsp::low_shelf, dsp::high_shelf}) {
    for (const double gain_db : {6.0, -6.0}) {
      BiquadCoefficients c;
      ASSERT_EQ(dsp::design_biquad({type, float(f0), float(q), float(gain_db)}, 48000, c), 1);
      const double w0 = f0 * (std::numbers::pi * 2) / fs;
      const double cs = std::cos(w0), A = std::pow(10.0, gain_db / 40.0);
      const double beta = std::sin(w0) * std::sqrt(A) / q;
      // One set of formulas serves both shelves: a sign of -1 flips the cosine terms and the outer
      // sign of b1 and a1, which turns the low shelf into the high shelf.
      const double sign = type == dsp::low_shelf ? 1.0 : -1.0;  // the high shelf mirrors c
      const double b0 = A * ((A + 1) - sign * (A - 1) * cs + beta);
      const double b1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * cs);
      const double b2 = A * ((A + 1) - sign * (A - 1) * cs - beta);
      const double a0 = (A + 1) + sign * (A - 1) * cs + beta;
      const double a1 = -sign * 2 * ((A - 1) + sign * (A + 1) * cs);
      const double a2 = (A + 1) + sign * (A - 1) * cs - beta;
      for (const double f : {0.0, 100.0, 700.0, 1000.0, 1500.0, 5000.0, 23999.0}) {
        const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
        const double want = std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z));
        // The tolerance scales with the expected value, so cuts and boosts are held to the same
        // relative accuracy.
        EXPECT_NEAR(magnitude(c, f, fs), want, 1e-5 * want) << type << " " << gain_db << " dB at " << f;
      }
      // 0 Hz and 24000 Hz are the ends of the range at this rate, where a shelf reaches exactly A
      // * A or 1. For 6 dB that is 1.4125 squared, about 1.995.
      const double low = 20 * std::log10(magnitude(c, 0, fs)), high = 20 * std::log10(magnitude(c, 24000, fs));
      EXPECT_NEAR(type == dsp::low_shelf ? low : high, gain_db, 1e-3) << type;
      EXPECT_NEAR(type == dsp::low_shelf ? high : low, 0.0, 1e-3) << type;
    }
  }
}

TEST(Designs, ClosedForms) {
  const auto lp = dsp::design_butterworth_low_pass(100, 48000);
  // The DC tolerance is loose because 1 + a1 + a2 is only about 0.00017 at 100 Hz, so rounding the
  // coefficients to float shows up in the ratio.
  EXPECT_NEAR(magnitude(lp, 0, 48000), 1.0, 1e-2);
  EXPECT_NEAR(magnitude(lp, 100, 48000), std::sqrt(0.5), 1e-3);
  // 30 kHz at 48 kHz is clamped to 23980 Hz.
  const auto clamped = dsp::design_butterworth_low_pass(30000, 48000);
  const auto reference = dsp::design_butterworth_low_pass(23980, 48000);
  // Exact equality is fair here: clamping happens before any coefficient is computed, so both
  // calls run the same arithmetic.
  EXPECT_EQ(clamped.b0, reference.b0);
  EXPECT_EQ(clamped.a1, reference.a1);
  // Zero gain makes the shelf's numerator and denominator identical whatever the slope.
  const auto flat = dsp::design_shelf(1000, 0, 0.9f, 48000);
  EXPECT_FLOAT_EQ(flat.b0, 1.0f);
  EXPECT_FLOAT_EQ(flat.b1, flat.a1);
  EXPECT_FLOAT_EQ(flat.b2, flat.a2);
  const auto bp = dsp::design_band_pass_edges(160, 2000, 48000);
  // The band centre is the geometric mean of the edges, about 565.7 Hz, and the gain there is 1.
  EXPECT_NEAR(magnitude(bp, std::sqrt(160.0 * 2000.0), 48000), 1.0, 1e-3);
  float x[2] = {1, 1}, y[2] = {1, 1};
  dsp::sum_difference(x, y, 1);
  EXPECT_EQ(x[0], 2.0f);
  EXPECT_EQ(y[0], 0.0f);
}

TEST(FlushMode, SetsOnlyItsTwoBits) {
  const uint32_t before = dsp::flush_mode();
  // The checks up to the restore are EXPECT, not ASSERT, so a failure still reaches the line that
  // puts the mode back for later tests in the process.
  dsp::set_flush_mode(dsp::with_flush(before));
#if defined(__x86_64__)
  EXPECT_EQ(dsp::flush_mode(), 0x8040u);
#endif
  dsp::set_flush_mode(before);
  EXPECT_EQ(dsp::flush_mode(), before);
}

TEST(ChunkDelay, RingReadsAndCapacity) {
  // Lengths are whole 32-sample chunks. Delays of 0 and 32 both need three, and one sample more
  // adds a fourth.
  EXPECT_EQ(ChunkDelay::ring_length(0), 96u);
  EXPECT_EQ(ChunkDelay::ring_length(32), 96u);
  EXPECT_EQ(ChunkDelay::ring_length(33), 128u);
  std::vector<uint8_t> memory(4096);
  memory::Arena arena(memory.data(), memory.size());
  ChunkDelay line;
  ASSERT_TRUE(line.init(arena, 100));
  float chunk[32], out[32];
  // Sample n carries the value n.
  for (int c = 0; c < 10; ++c) {
    // Numbering starts at 1 so that a real sample can't be mistaken for the zeros of an empty
    // line.
    for (int i = 0; i < 32; ++i) chunk[i] = float(c * 32 + i + 1);
    line.write(chunk);
    ASSERT_TRUE(line.read(100, out));
    for (int i = 0; i < 32; ++i) {
      // In chunk 3 this is i - 3, so the first four outputs are 0 and i = 4 gives sample 1. In
      // chunk 4 the first output is 129 - 100 = 29.
      const int expected = c * 32 + i + 1 - 100;
      // Zeros until a whole chunk of history exists.
      EXPECT_EQ(out[i], (c + 1) * 32 < 100 ? 0.0f : float(expected > 0 ? expected : 0)) << c << " " << i;
    }
  }
  // The line was initialised for at most 100 samples, so 101 is refused.
  EXPECT_FALSE(line.read(101, out));
  line.reset();
  // The last chunk began with 289; reading 0 at no delay shows that reset cleared the history.
  ASSERT_TRUE(line.read(0, out));
  EXPECT_EQ(out[0], 0.0f);
}

TEST(StageList, RejectsBeyondCapacity) {
  std::vector<uint8_t> memory(256);
  memory::Arena arena(memory.data(), memory.size());
  StageList list;
  ASSERT_EQ(list.init(arena, 3), 1);
  // Each run adds one to the integer behind the first argument, so the count shows how many
  // entries were really called.
  const auto run = [](const StageList::Entry&, void* a, void*) {
    ++*static_cast<int*>(a);
    return 0;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.add({"stage", nullptr, run}), 1);
  // The refused fourth entry must leave the list as it was, which the count of 3 below confirms.
  EXPECT_EQ(list.add({"stage", nullptr, run}), 0);
  int calls = 0;
  EXPECT_EQ(list.run(&calls, nullptr), 0);
  EXPECT_EQ(calls, 3);
}

TEST(RotationNetwork, RampsToANewAngle) {
  RotationNetwork net;
  net.set_default();
  std::vector<float> a(32, 1.0f), b(32, 0.0f);
  float* ch[2] = {a.data(), b.data()};
  // Passing the network's own angle means nothing has to ramp, so the first and last samples
  // already carry the steady gains.
  net.apply(ch, 2, net.angle);
  EXPECT_NEAR(a[0], std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(b[31], std::sqrt(0.5f), 1e-6);
  // The rotation writes over its input, so both channels are refilled before the second call.
  std::fill(a.begin(), a.end(), 1.0f);
  std::fill(b.begin(), b.end(), 0.0f);
  const float c0 = net.c;
  net.apply(ch, 2, std::numbers::pi_v<float> / 4);  // 2t = 90 degrees: c = 0, s = 1
  // The ramp moves by 1/32 of the difference per sample, and the first sample is already one step
  // along: 0.7071 becomes about 0.6850. Sample 31 lands on the target.
  EXPECT_NEAR(a[0], c0 + (0.0f - c0) / 32, 1e-6);
  EXPECT_NEAR(a[31], 0.0f, 1e-5);
  EXPECT_NEAR(b[31], 1.0f, 1e-5);
}

TEST(ComponentFilter, WarpedSectionsMatchDirectForm) {
  // With no warping a section is the plain biquad.
  BiquadCoefficients c;
  dsp::design_biquad({dsp::low_pass, 2000, 0.7f, 0}, 48000, c);
  // A row holds the three numerator terms, then the three denominator terms with the leading 1
  // written out.
  const float row[6] = {c.b0, c.b1, c.b2, 1.0f, c.a1, c.a2};
  std::vector<uint8_t> memory(1024);
  memory::Arena arena(memory.data(), memory.size());
  ComponentFilter f0, f1;
  ASSERT_EQ(f0.build(arena, 2, 0.0f, row), 1);
  ASSERT_EQ(f1.build(arena, 2, 0.0f, row), 1);
  // The second input is twice the first, so any mixing between the two filters would break the 2 *
  // x check.
  float in0[32] = {1.0f}, in1[32] = {2.0f}, out0[32], out1[32];
  filter_component_pair(f0, f1, in0, in1, out0, out1);
  float state[2] = {0, 0};
  for (int i = 0; i < 32; ++i) {
    float x = in0[i];
    dsp::biquad_df2t_process(x, state, c);
    EXPECT_NEAR(out0[i], x, 1e-6);
    EXPECT_NEAR(out1[i], 2 * x, 1e-6);
  }
  // Warped: the DC gain of (b0 + b1 D) / (1 + a1 D) is unchanged since D(1) = 1.
  const float first[6] = {0.5f, 0.0f, 0.0f, 1.0f, -0.5f, 0.0f};
  ComponentFilter w0, w1;
  ASSERT_EQ(w0.build(arena, 1, 0.4f, first), 1);
  ASSERT_EQ(w1.build(arena, 1, 0.4f, first), 1);
  float ones[32], o0[32], o1[32];
  std::fill(ones, ones + 32, 1.0f);
  // Forty chunks are 1280 samples, enough for the step response to settle before the last output
  // is read.
  for (int k = 0; k < 40; ++k) filter_component_pair(w0, w1, ones, ones, o0, o1);
  EXPECT_NEAR(o0[31], 1.0f, 1e-4);
  // Equal filters with equal input must agree to the bit, whichever side of the pair they run on.
  EXPECT_EQ(o0[31], o1[31]);
}

}  // namespace comp_headphones_dsp_test
}  // namespace vimo::headphones

namespace vimo::headphones {
namespace comp_headphones_dsp_test {

TEST(ComponentFilter, VectorLanesEqualThePairRoutine) {
  // Order 7: one first-order and three second-order sections; every filter
  // its own coefficients and warping.
  std::vector<uint8_t> memory(16384);
  memory::Arena arena(memory.data(), memory.size());
  constexpr uint32_t kFilters = 6;
  ComponentFilter lanes[kFilters], pairs[kFilters];
  for (uint32_t f = 0; f < kFilters; ++f) {
    std::vector<float> rows;
    const float d = 0.05f * float(f);
    // The first-order section comes first and pads its unused second-order terms with 0.
    rows.insert(rows.end(), {0.4f + d, 0.2f, 0.0f, 1.0f, -0.3f - d, 0.0f});
    for (int k = 0; k < 3; ++k) rows.insert(rows.end(), {0.8f, -0.2f + d, 0.1f, 1.0f, -0.4f, 0.1f + d / 2});
    // Each filter is built twice because filtering advances its state; the two routines need
    // separate copies that start alike. The warping runs from -0.2 to 0.3.
    ASSERT_EQ(lanes[f].build(arena, 7, 0.1f * float(f) - 0.2f, rows.data()), 1);
    ASSERT_EQ(pairs[f].build(arena, 7, 0.1f * float(f) - 0.2f, rows.data()), 1);
  }
  std::vector<std::vector<float>> bus(kFilters, std::vector<float>(32)), expected(kFilters, std::vector<float>(32));
  for (int chunk = 0; chunk < 3; ++chunk) {
    for (uint32_t f = 0; f < kFilters; ++f) {
      // The sample index continues across chunks, and each filter gets its own frequency, so
      // swapped filters or lost state would change the result.
      for (int i = 0; i < 32; ++i) bus[f][i] = std::sin(0.3f * float(i + 32 * chunk) * float(f + 1));
    }
    // The pair routine must run first, as filter_components below writes its output over the same
    // bus.
    for (uint32_t f = 0; f < kFilters; f += 2) {
      filter_component_pair(pairs[f], pairs[f + 1], bus[f].data(), bus[f + 1].data(), expected[f].data(),
                            expected[f + 1].data());
    }
    ComponentFilter* fs[kFilters];
    const float* in[kFilters];
    float* out[kFilters];
    for (uint32_t f = 0; f < kFilters; ++f) fs[f] = &lanes[f], in[f] = out[f] = bus[f].data();
    filter_components(fs, in, out, kFilters);
    // The comparison is exact: both routines must perform the same arithmetic, not merely come
    // close.
    for (uint32_t f = 0; f < kFilters; ++f) EXPECT_EQ(bus[f], expected[f]) << chunk << " " << f;
  }
}

}  // namespace comp_headphones_dsp_test
}  // namespace vimo::headphones

namespace vimo {
namespace comp_headphones_dsp_test {

TEST(EngineHelpers, TextAndOptionalComparison) {
  EXPECT_EQ(naft::to_text_cstring_2("plan"), "plan");
  EXPECT_EQ(naft::to_text_cstring_2("b"), "b");  // the stream starts empty each time
  EXPECT_EQ(naft::to_text_cstring_2(nullptr), "");
  // An empty optional counts as different from any value, so a first comparison reports a change.
  EXPECT_TRUE(optional_differs(3, std::nullopt));
  EXPECT_TRUE(optional_differs(3, 4));
  EXPECT_FALSE(optional_differs(3, 3));
}

}  // namespace comp_headphones_dsp_test
}  // namespace vimo
