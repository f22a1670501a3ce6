#include "comp/zu/transient/detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "comp/zu/transient/highpass_coefficients.h"

namespace vimo::transient::detector {
namespace comp_zu_transient_detector_test {

std::vector<uint8_t> run(Detector& d, const std::vector<double>& x, size_t block) {
  std::vector<uint8_t> out(x.size(), 7);
  for (size_t at = 0; at < x.size(); at += block) {
    const size_t n = std::min(block, x.size() - at);
    EXPECT_TRUE(d.detect(std::span<const double>(x).subspan(at, n), std::span<uint8_t>(out).subspan(at, n)));
  }
  return out;
}

// Only the full-band branch can arm.
Settings full_band_only(uint64_t rate) {
  Settings s = make_config(rate, 1.0);
  s.ratio_high = std::numeric_limits<double>::infinity();
  return s;
}

size_t count_from(const std::vector<uint8_t>& flags, size_t first) {
  return static_cast<size_t>(std::accumulate(flags.begin() + static_cast<std::ptrdiff_t>(first), flags.end(), 0));
}

// Mono 16-bit material made by sox (100 ms of it after 50 ms of silence and
// before 50 ms more) as samples at full scale 1; empty when sox cannot run.
std::vector<double> sox_material(uint64_t rate, const std::string& synth) {
  const std::string command = "sox -n -r " + std::to_string(rate) +
                              " -c 1 -b 16 -e signed-integer -t raw - synth 0.1 " + synth +
                              " pad 0.05 0.05 vol 0.5 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::vector<double> x;
  unsigned char bytes[2];
  while (std::fread(bytes, 1, 2, pipe) == 2)
    x.push_back(static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8))) / 32768.0);
  if (pclose(pipe) != 0) return {};
  return x;
}

// Tone bursts and a sweep after silence: the onset is flagged around it
// (counted in output samples, which lag by the latency); the steady part
// and the silence are not; the only other flags lie at the burst's abrupt
// end, whose cut is a click in the high band.
TEST(StreamingTransientDetector, SoxBurstsAreFlaggedAtTheirOnsetOnly) {
  for (const uint64_t rate : {32000u, 44100u, 48000u}) {
    for (const char* synth : {"sine 1000", "sine 200-6000", "square 300"}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << synth);
      const std::vector<double> x = sox_material(rate, synth);
      if (x.empty()) GTEST_SKIP() << "sox is not available";
      const uint64_t onset = rate / 20;
      ASSERT_EQ(x.size(), 4 * onset);
      const Settings s = make_config(rate, 1.0);
      Detector d(s);
      const auto flags = run(d, x, 1024);
      const uint64_t lag = *latency(rate);
      std::vector<uint64_t> marks;
      for (uint64_t i = 0; i < flags.size(); ++i)
        if (flags[i] != 0) marks.push_back(i);
      // Output sample m reports input sample m - lag.
      const auto near = [&](uint64_t m, uint64_t at) { return m + 64 >= at + lag && m <= at + lag + 96; };
      EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [&](uint64_t m) { return near(m, onset); }));
      for (const uint64_t m : marks) EXPECT_TRUE(near(m, onset) || near(m, 3 * onset)) << "flag at " << m;
    }
  }
}

TEST(StreamingTransientDetector, LatencyPerRate) {
  struct Case {
    uint64_t rate;
    std::optional<uint64_t> latency;
    uint64_t lookahead;
  };
  const Case cases[] = {{32000, 290, 256}, {44100, 404, 353}, {48000, 435, 384}, {88200, std::nullopt, 706}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(latency(c.rate), c.latency);
    const Settings s = make_config(c.rate, 1.0);
    EXPECT_EQ(s.lookahead_full, c.lookahead);
    EXPECT_EQ(s.lookahead_high, c.lookahead);
    EXPECT_DOUBLE_EQ(s.floor, 0.001);
    if (!c.latency.has_value()) continue;
    Detector d(s);
    std::vector<double> x(10, 0.0);
    std::vector<uint8_t> out(10);
    ASSERT_TRUE(d.detect(x, out));
    EXPECT_EQ(d.latency(), *c.latency);
  }
}

TEST(StreamingTransientDetector, SilenceFlagsNothing) {
  Detector d(make_config(48000, 1.0));
  const std::vector<double> x(3000, 0.0);
  const auto flags = run(d, x, 512);
  EXPECT_EQ(count_from(flags, 0), 0u);
}

TEST(StreamingTransientDetector, StepGivesOneFullBandFlagAfterTheLatency) {
  // Silence, then a constant 1.0 from sample 1000: the full-band branch is
  // armed for the 384 decisions before the step and flags the step itself,
  // 434 samples later in the output.
  std::vector<double> x(3000, 0.0);
  for (size_t i = 1000; i < x.size(); ++i) x[i] = 1.0;
  Detector d(full_band_only(48000));
  const auto flags = run(d, x, x.size());
  EXPECT_EQ(count_from(flags, 0), 1u);
  EXPECT_EQ(flags[1000 + 434], 1);
}

TEST(StreamingTransientDetector, AShorterEndDuringAHoldDoesNotShortenIt) {
  // From a level of 0.01 a small bump at s ends the first detection, whose
  // look-ahead had found the rise to 0.055 at s + 299: a hold of 300. The
  // envelope then decays over silence until 0.045 at s + 200 counts as a
  // rise; that second detection ends at s + 200 with an offset of 1, which
  // must leave the 100 held samples still to come.
  const size_t s = 2000;
  std::vector<double> x(4000, 0.0);
  std::fill(x.begin(), x.begin() + s, 0.01);
  x[s] = 0.012;
  x[s + 200] = 0.045;
  x[s + 299] = 0.055;
  Detector d(full_band_only(48000));
  const auto flags = run(d, x, 1024);
  const size_t out = s + 434;  // the output lags by the latency
  EXPECT_EQ(count_from(flags, out - 100), 300u);
  EXPECT_EQ(flags[out], 1);
  EXPECT_EQ(flags[out + 299], 1);
  EXPECT_EQ(flags[out + 300], 0);
}

TEST(StreamingTransientDetector, RiseByExactlyTheThresholdDoesNotArm) {
  // 0.125 x 5 = 0.625 exactly; the comparison is strict.
  struct Case {
    double after;
    size_t flags;
  };
  for (const Case c : {Case{0.625, 0}, Case{0.6251, 1}, Case{0.5, 0}}) {
    SCOPED_TRACE(c.after);
    std::vector<double> x(4000, 0.125);
    for (size_t i = 2000; i < x.size(); ++i) x[i] = c.after;
    Detector d(full_band_only(48000));
    const auto flags = run(d, x, 1024);
    // The start of the stream (a rise from the floor) flags near 434.
    EXPECT_EQ(count_from(flags, 0), 1u + c.flags);
    EXPECT_EQ(count_from(flags, 1500), c.flags);
  }
}

TEST(StreamingTransientDetector, BlockSizeDoesNotChangeTheFlags) {
  // Noise bursts and a slow swell through both branches; the state carried
  // between calls must make the split invisible.
  std::vector<double> x(6000, 0.0);
  uint32_t seed = 12345;
  for (size_t i = 0; i < x.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    const double swell = 0.3 * std::sin(static_cast<double>(i) * 0.01) * static_cast<double>(i) / 6000.0;
    x[i] = swell + ((i / 700) % 3 == 1 ? 0.5 * noise : 0.0);
  }
  // Look-aheads of their own per branch as well: a window shorter than the
  // history and one that is not a divisor of any block size.
  Settings uneven = make_config(44100, 1.0);
  uneven.lookahead_full = 7;
  uneven.lookahead_high = 300;
  for (const Settings& settings : {make_config(44100, 1.0), uneven}) {
    SCOPED_TRACE(settings.lookahead_full);
    Detector whole(settings);
    const auto reference = run(whole, x, x.size());
    EXPECT_GT(count_from(reference, 0), 0u);
    for (const size_t block : {1, 100, 441, 2048}) {
      SCOPED_TRACE(block);
      Detector d(settings);
      EXPECT_EQ(run(d, x, block), reference);
    }
  }
}

TEST(StreamingTransientDetector, RefusesWhatItCannotServe) {
  std::vector<double> x(16, 1.0);
  std::vector<uint8_t> out(16, 7);
  Detector no_kernel(make_config(22050, 1.0));
  EXPECT_FALSE(no_kernel.detect(x, out));
  EXPECT_EQ(out, std::vector<uint8_t>(16, 7));

  Detector d(make_config(48000, 1.0));
  std::vector<uint8_t> short_out(15, 7);
  EXPECT_FALSE(d.detect(x, short_out));
  EXPECT_EQ(short_out, std::vector<uint8_t>(15, 7));
  EXPECT_TRUE(d.detect({}, {}));
}

TEST(StreamingTransientDetector, FirMatchesTheDirectConvolution) {
  Fir fir;
  EXPECT_FALSE(fir.configure(12345));
  EXPECT_EQ(fir.configured_rate(), 0u);
  ASSERT_TRUE(fir.configure(32000));
  EXPECT_EQ(fir.half_length(), 33);
  EXPECT_EQ(fir.order(), 66u);
  // An impulse comes out as the taps, one per sample.
  std::vector<double> response;
  for (int i = 0; i < 67; ++i) response.push_back(fir.step(i == 0 ? 1.0 : 0.0));
  EXPECT_NEAR(response.front(), -0.00443, 5e-6);
  EXPECT_NEAR(response[33], 0.562496, 1e-6);
  EXPECT_DOUBLE_EQ(response.back(), response.front());
}

TEST(StreamingTransientDetector, FirBlocksGiveTheSampleBySampleOutputs) {
  // Any cut of the input into blocks gives exactly the values of the
  // one-sample filter, and both are the direct convolution.
  std::vector<double> x(3000);
  uint32_t seed = 99;
  for (double& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
  }
  for (const uint64_t rate : {32000u, 44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    const auto taps = highpass_coefficients.find(static_cast<uint32_t>(rate));
    ASSERT_TRUE(taps.has_value());
    Fir one;
    ASSERT_TRUE(one.configure(rate));
    std::vector<double> reference;
    for (const double v : x) reference.push_back(one.step(v));
    for (size_t i = 0; i < x.size(); i += 97) {
      double direct = 0.0;
      for (size_t k = 0; k < taps->size() && k <= i; ++k) direct += (*taps)[k] * x[i - k];
      EXPECT_NEAR(reference[i], direct, 1e-12) << i;
    }
    for (const size_t block : {3, 4, 101, 1024, 3000}) {
      SCOPED_TRACE(block);
      Fir fir;
      ASSERT_TRUE(fir.configure(rate));
      fir.reserve(block);
      std::vector<double> y(x.size(), 7.0);
      for (size_t at = 0; at < x.size(); at += block) {
        const size_t n = std::min(block, x.size() - at);
        ASSERT_TRUE(fir.filter(std::span<const double>(x).subspan(at, n), std::span<double>(y).subspan(at, n)));
      }
      EXPECT_EQ(y, reference);
    }
  }
  Fir unset;
  std::vector<double> y(4, 7.0);
  EXPECT_FALSE(unset.filter(std::vector<double>(4, 1.0), y));
  Fir short_out;
  ASSERT_TRUE(short_out.configure(48000));
  EXPECT_FALSE(short_out.filter(std::vector<double>(5, 1.0), y));
  EXPECT_EQ(y, std::vector<double>(4, 7.0));
}

}  // namespace comp_zu_transient_detector_test
}  // namespace vimo::transient::detector
