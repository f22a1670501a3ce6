/*
 * Checks the low-pass chains by their stored coefficients and by the samples they put out. The
 * frequency response is computed from the sections for the fixed tables, while designed sections
 * are compared with a direct call of the Butterworth design. The remaining tests cover how codes
 * and rates select a table, and what a chain keeps when it changes from a design to a table.
 */
#include "service/session/low_pass_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace service_session_low_pass_chain_test {

// Magnitude in dB of the chain's running stages at `frequency`, from the
// stored single-precision coefficients.
double responseDb(const LowPassChain& chain, double frequency, double rate) {
  // One sample of delay at this frequency, as a point on the unit circle; the product of the
  // sections' transfer functions at that point is the chain's response.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  std::complex<double> h = 1.0;
  for (std::int32_t i = 0; i < chain.stageCount(); ++i) {
    for (const biquad_section& s : chain.filters()[static_cast<std::size_t>(i)].sections())
      h *= (double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) / (1.0 + double(s.a1) * z1 + double(s.a2) * z2);
  }
  return 20.0 * std::log10(std::abs(h));
}

bool sameSection(const biquad_section& a, const biquad_section& b) {
  // Exact equality is meant: both sides come from the same single-precision calculation, so no
  // tolerance is needed.
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

TEST(LowPassChain, TablesPassDcAndStopFromTheirEdge) {
  struct Case {
    std::int32_t code;
    double stopEdge;
  };
  for (const Case c : {Case{18, 20200.0}, Case{19, 20850.0}, Case{20, 21500.0}}) {
    low_pass_bank bank;
    bank[0] = std::make_unique<LowPassChain>();
    setLowPassCutoff(bank, c.code, 48000.0f);
    const LowPassChain& chain = *bank[0];
    EXPECT_EQ(chain.stageCount(), 3);
    // Within the 0.05 dB ripple (the single-precision coefficients add 1e-7 dB).
    EXPECT_NEAR(responseDb(chain, 0.0, 48000.0), 0.0, 0.0501) << c.code;
    // The sweep ends below 24000 Hz, half the sample rate, beyond which the response of a digital
    // filter repeats.
    for (double f = c.stopEdge; f < 24000.0; f += 50.0) EXPECT_LT(responseDb(chain, f, 48000.0), -60.0) << f;
    EXPECT_GT(responseDb(chain, c.code * 1000.0 - 500.0, 48000.0), -0.1) << c.code;
  }
}

TEST(LowPassChain, DoubledCodesActAsTheirKilohertzCodes) {
  for (const auto& [code, doubled] : {std::pair{18, 36}, std::pair{19, 38}, std::pair{20, 40}}) {
    low_pass_bank bank;
    bank[3] = std::make_unique<LowPassChain>();
    bank[5] = std::make_unique<LowPassChain>();
    setLowPassCutoff(bank, code, 48000.0f);
    LowPassChain other;
    // 36 * 500 is 18000 Hz, which setCutoff doubles to key 36000, the key that code 18 reaches
    // through the bank.
    other.setCutoff(doubled * 500, 48000);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(sameSection(bank[5]->filters()[i].sections()[0], other.filters()[i].sections()[0]));
  }
}

TEST(LowPassChain, DesignsButterworthSectionsAtTheKey) {
  struct Case {
    std::int32_t code;
    float rate;
    float designedAt;  // cut-off of the designed sections
  };
  const Case cases[] = {
      {10000, 96000.0f, 10000.0f},  // above 48 kHz: the code itself
      {10000, 48000.0f, 20000.0f},  // up to 48 kHz: the doubled key
      {30000, 48000.0f, 23980.0f},  // key 60000, limited to fs/2 - 20
      {10000, 44100.0f, 20000.0f},  // doubled below 48 kHz too
      {5000, 32000.0f, 10000.0f},
  };
  for (const Case& c : cases) {
    low_pass_bank bank;
    bank[0] = std::make_unique<LowPassChain>();
    setLowPassCutoff(bank, c.code, c.rate);
    filter_cascade expected;
    designButterworthLowPass(expected, c.designedAt, c.rate);
    // The chain is new, so the design fills its initial four stages, all with the same section.
    ASSERT_EQ(bank[0]->filters().size(), 4u) << c.code;
    for (const filter_cascade& f : bank[0]->filters())
      EXPECT_TRUE(sameSection(f.sections()[0], expected.sections()[0])) << c.code << " at " << c.rate;
  }
}

// The kilohertz codes load the 48 kHz table values at every rate.
TEST(LowPassChain, KilohertzCodesLoadTheTablesAtEveryRate) {
  for (const std::int32_t code : {18, 19, 20, 36, 38, 40}) {
    low_pass_bank at48;
    at48[0] = std::make_unique<LowPassChain>();
    setLowPassCutoff(at48, code, 48000.0f);
    // At 96000 an untranslated rate would give key 18000 and a Butterworth design; the three
    // stages and the stored 48000 show that the code brought its own rate.
    for (const float rate : {44100.0f, 32000.0f, 96000.0f}) {
      low_pass_bank bank;
      bank[0] = std::make_unique<LowPassChain>();
      setLowPassCutoff(bank, code, rate);
      ASSERT_EQ(bank[0]->stageCount(), 3) << code << " at " << rate;
      EXPECT_EQ(bank[0]->sampleRate(), 48000);
      for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(sameSection(bank[0]->filters()[i].sections()[0], at48[0]->filters()[i].sections()[0]))
            << code << " at " << rate;
    }
  }
}

TEST(LowPassChain, ATableAfterADesignRunsThreeStagesWithTheirState) {
  LowPassChain chain;
  chain.setCutoff(5000, 48000);
  ASSERT_EQ(chain.filters().size(), 4u);
  // Key 40000 loads the 20 kHz table into the first three of the four filters; the fourth stays in
  // the list but is not run.
  chain.setCutoff(20000, 48000);
  EXPECT_EQ(chain.filters().size(), 4u);
  EXPECT_EQ(chain.stageCount(), 3);
  EXPECT_DOUBLE_EQ(chain.gains()[2], 0.03006866124);
  LowPassChain fresh;
  fresh.loadTable(lowPassTable20k);
  std::vector<float> a(512), b(512);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<float>(std::sin(0.7 * double(i)));
  chain.process(a.data(), 512);
  fresh.process(b.data(), 512);
  // Nothing was processed before the change of coefficients, so both chains start from equal
  // states and must agree to the last bit.
  EXPECT_EQ(a, b);
  // A chain that was never given a cut-off has no filters and must pass the samples through.
  LowPassChain empty;
  std::vector<float> untouched = b;
  empty.process(untouched.data(), 512);
  EXPECT_EQ(untouched, b);
}

}  // namespace service_session_low_pass_chain_test
