#include "comp/audio/multirate/lead_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "comp/audio/multirate/decimation.h"
#include "comp/audio/multirate/interpolation.h"

namespace vimo::zu::multirate {
namespace {

TEST(MultirateLeadDelay, DelaysAStreamFedInBlocksOfAnySize) {
  LeadDelay line(memory::Manager::heap());
  ASSERT_TRUE(line.configure(5));
  std::vector<float> in(40);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i + 1);
  std::vector<float> out;
  size_t at = 0;
  for (const size_t n : {1U, 3U, 0U, 5U, 9U, 2U, 20U}) {
    std::vector<float> block(in.begin() + static_cast<std::ptrdiff_t>(at),
                             in.begin() + static_cast<std::ptrdiff_t>(at + n));
    line.run(block);
    out.insert(out.end(), block.begin(), block.end());
    at += n;
  }
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < 5 ? 0.0F : in[i - 5]) << i;
  line.clear();
  std::vector<float> again{7.0F, 8.0F};
  line.run(again);
  EXPECT_EQ(again, (std::vector<float>{0.0F, 0.0F}));
}

// The phase, as a delay in full-rate samples within half a period of
// `near`, at which a steady tone of angular frequency w lines up with the
// samples at times t (least squares over sine and cosine).
double tone_delay(const std::vector<double>& t, const std::vector<float>& y, double w, double near) {
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const double s = std::sin(w * t[i]);
    const double c = std::cos(w * t[i]);
    ss += s * s;
    sc += s * c;
    cc += c * c;
    ys += y[i] * s;
    yc += y[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;  // A cos(w tau)
  const double b = (yc * ss - ys * sc) / det;  // -A sin(w tau)
  const double period = 2 * std::numbers::pi / w;
  double tau = std::atan2(-b, a) / w;
  tau += std::round((near - tau) / period) * period;
  return tau;
}

// The long chains are minimum-phase; each adds a plain delay so that a
// 60 Hz tone, in the middle of the band an LFE keeps, comes out as late as
// the chain declares: decimation and interpolation alike, so that the LFE
// path is as late as the latency its encoder and decoder count.
TEST(MultirateLeadDelay, LongChainsDelayTheLowBandByTheDelayTheyDeclare) {
  const struct {
    uint64_t factor;
    double rate;
  } cases[] = {{40, 16000}, {80, 32000}, {160, 48000}, {320, 96000}, {640, 192000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    const double w = 2 * std::numbers::pi * 60.0 / c.rate;
    memory::Manager manager = memory::Manager::heap();
    auto d = decimation::make_decimator(c.factor, manager);
    auto u = interpolation::make_interpolator(c.factor, manager);
    ASSERT_TRUE(d && u);
    const uint64_t outputs = 400;
    std::vector<float> x(outputs * c.factor);
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(std::sin(w * static_cast<double>(n)));
    std::vector<float> y(d->output_length(x.size()));
    ASSERT_TRUE(d->process(x, y));
    std::vector<double> t;
    std::vector<float> later;
    for (size_t m = y.size() / 2; m < y.size(); ++m) {
      t.push_back(static_cast<double>(m * c.factor));
      later.push_back(y[m]);
    }
    const auto declared_a = static_cast<double>(d->delay());
    EXPECT_NEAR(tone_delay(t, later, w, declared_a), declared_a, 1.0) << "decimation";

    std::vector<float> low(outputs);
    for (size_t i = 0; i < low.size(); ++i)
      low[i] = static_cast<float>(std::sin(w * static_cast<double>(i * c.factor)));
    std::vector<float> z(u->output_length(low.size()));
    ASSERT_TRUE(u->process(low, z));
    t.clear();
    later.clear();
    for (size_t j = z.size() / 2; j < z.size(); ++j) {
      t.push_back(static_cast<double>(j));
      later.push_back(z[j]);
    }
    const auto declared_b = static_cast<double>(u->delay());
    EXPECT_NEAR(tone_delay(t, later, w, declared_b), declared_b, 1.0) << "interpolation";
  }
}

}  // namespace
}  // namespace vimo::zu::multirate
