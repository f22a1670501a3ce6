// The two built-in version-2 bank records, generated once at first use from
// a spherical-head model: the interaural delay of a rigid sphere, a first
// component carrying the level difference between the ears, smaller
// components with smooth directional weights, and gentle peaking cascades as
// component filters.

#include <cmath>
#include <numbers>
#include <vector>

#include "comp/headphones/bank.h"
#include "comp/headphones/dsp.h"

namespace vimo::headphones {
namespace {

constexpr uint32_t kComponents = 10;
constexpr uint32_t kAzimuths = 24;
constexpr uint32_t kElevations = 13;
constexpr uint32_t kOrders = 10;
constexpr int32_t kRates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr uint32_t kRateCount = 7;

struct GeneratedBank {
  std::vector<uint8_t> orders;
  std::vector<float> coefficients;
  std::vector<float> weights;
  std::vector<vimo_headphones_v2_PCABankFilter_t> filters;
  std::vector<vimo_headphones_v2_PCABankGridEntry_t> grid;
  std::vector<vimo_headphones_v2_PCABankRate_t> rates;
  vimo_headphones_v2_PCABank_t header{};
};

// Second-order section k of component c: a peaking filter whose centre and
// gain move with the component.
void section(uint32_t c, uint32_t k, uint32_t rate, float variant, float* out) {
  const float f = std::fmin(150.0f * std::pow(2.0f, float(k) + 0.35f * float(c)) * variant, 0.4f * float(rate));
  const float gain = (k + c) % 2 == 0 ? 2.5f : -2.0f;
  dsp::BiquadCoefficients b;
  dsp::design_biquad({dsp::peaking, f, 1.2f, gain}, rate, b);
  const float s[6] = {b.b0, b.b1, b.b2, 1.0f, b.a1, b.a2};
  for (int i = 0; i < 6; ++i) out[i] = s[i];
}

void first_order(uint32_t c, uint32_t rate, float* out) {
  // One-pole low-pass normalised to unity gain at DC.
  const float p = std::exp(-2.0f * std::numbers::pi_v<float> *
                           std::fmin(12000.0f - 500.0f * float(c), 0.45f * float(rate)) / float(rate));
  const float s[6] = {1.0f - p, 0.0f, 0.0f, 1.0f, -p, 0.0f};
  for (int i = 0; i < 6; ++i) out[i] = s[i];
}

GeneratedBank* generate(const char* name, float variant) {
  auto* bank = new GeneratedBank;
  for (uint32_t o = 1; o <= kOrders; ++o) bank->orders.push_back(uint8_t(o));
  uint64_t units_per_filter_set = 0;
  for (uint32_t o = 1; o <= kOrders; ++o) units_per_filter_set += o + (o & 1);
  const uint64_t filters_per_rate = kComponents * kOrders;
  bank->coefficients.resize(kRateCount * 2 * kComponents * units_per_filter_set * 3);
  bank->filters.resize(kRateCount * 2 * filters_per_rate);
  bank->grid.resize(kRateCount * kElevations * kAzimuths);
  bank->weights.resize(bank->grid.size() * 2 * kComponents);
  bank->rates.resize(kRateCount);

  float* coefficient = bank->coefficients.data();
  float* weight = bank->weights.data();
  for (uint32_t r = 0; r < kRateCount; ++r) {
    const uint32_t rate = uint32_t(kRates[r]);
    auto* left = &bank->filters[r * 2 * filters_per_rate];
    auto* right = left + filters_per_rate;
    for (uint32_t ear = 0; ear < 2; ++ear) {
      auto* filters = ear == 0 ? left : right;
      for (uint32_t c = 0; c < kComponents; ++c) {
        for (uint32_t o = 1; o <= kOrders; ++o) {
          filters[c * kOrders + (o - 1)] = {0.0f, uint8_t(o), coefficient};
          if ((o & 1) != 0) {
            first_order(c, rate, coefficient);
            coefficient += 6;
          }
          for (uint32_t k = 0; k < o / 2; ++k, coefficient += 6) section(c, k, rate, variant, coefficient);
        }
      }
    }
    auto* grid = &bank->grid[r * kElevations * kAzimuths];
    for (uint32_t e = 0; e < kElevations; ++e) {
      const double el = (-90.0 + 15.0 * e) * std::numbers::pi / 180.0;
      for (uint32_t a = 0; a < kAzimuths; ++a) {
        const double az = (360.0 / kAzimuths) * a * std::numbers::pi / 180.0;
        const double lateral = std::asin(std::sin(az) * std::cos(el));  // positive to the left
        // Rigid sphere of radius 8.75 cm: the far ear (ear 1 for a source on
        // the left) hears the sound later, so the delay is negative then.
        const double itd = 0.0875 / 340.0 * (lateral + std::sin(lateral));
        float* lw = weight;
        float* rw = weight + kComponents;
        weight += 2 * kComponents;
        const double shadow = 0.35 * std::sin(lateral);
        lw[0] = float(1.0 + shadow);
        rw[0] = float(1.0 - shadow);
        for (uint32_t c = 1; c < kComponents; ++c) {
          const double v = 0.12 / c * std::cos(c * az + 0.3 * c) * std::cos(el);
          lw[c] = float(v);
          rw[c] = float(c % 2 == 0 ? v : -v);
        }
        grid[e * kAzimuths + a] = {int32_t(std::lround(-itd * rate)), lw, rw};
      }
    }
    bank->rates[r] = {kRates[r], left, right, grid};
  }
  bank->header = {name,
                  uint8_t(kComponents),
                  uint8_t(kAzimuths),
                  uint8_t(kElevations),
                  uint8_t(kOrders),
                  bank->orders.data(),
                  uint8_t(kRateCount),
                  bank->rates.data()};
  return bank;
}

}  // namespace

const vimo_headphones_v2_PCABank_t& builtin_bank_hpv2() {
  static const GeneratedBank* bank = generate(kHpv2Id, 1.0f);
  return bank->header;
}

const vimo_headphones_v2_PCABank_t& builtin_bank_generic2() {
  static const GeneratedBank* bank = generate(kGeneric2RecordId, 1.15f);
  return bank->header;
}

}  // namespace vimo::headphones
