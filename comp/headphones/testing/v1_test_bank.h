#pragma once
// A synthetic version-1 bank for tests and benchmarks: K components, one
// filter order, a 24 x 13 direction grid per rate with a spherical-head
// interaural delay (negative, delaying output 1, for sources on the left)
// and smooth weights that favour the nearer ear.

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "comp/headphones/bank.h"

namespace vimo::headphones::testing {

class SyntheticV1Bank {
 public:
  static constexpr int kAzimuths = 24;
  static constexpr int kElevations = 13;

  // `warping` 0 gives plain sections (filter kind 1), any other value
  // warped cascades (kind 2).
  SyntheticV1Bank(uint8_t components, uint8_t order, float warping, std::vector<int32_t> rates = {48000})
      : rates_(std::move(rates)) {
    if (order % 2 != 0) sections_.push_back({0.6f, 0.2f, 0.0f, 1.0f, -0.2f, 0.0f});
    for (int s = 0; s < order / 2; ++s) sections_.push_back({0.5f, 0.2f, 0.1f, 1.0f, -0.3f, 0.1f});
    const size_t cells = rates_.size() * kAzimuths * kElevations;
    weights_.assign(cells * 2 * components, 0.0f);
    float* w = weights_.data();
    for (const int32_t rate : rates_) {
      for (int e = 0; e < kElevations; ++e) {
        for (int a = 0; a < kAzimuths; ++a) {
          const double az = a * 15.0 * std::numbers::pi / 180.0;
          const double el = (-90.0 + 15.0 * e) * std::numbers::pi / 180.0;
          const double lateral = std::asin(std::sin(az) * std::cos(el));
          const auto delay = int32_t(std::lround(-rate * 0.0875 / 340.0 * (lateral + std::sin(lateral))));
          float* left = w;
          float* right = w + components;
          for (int c = 0; c < components; ++c) {
            left[c] = c == 0 ? float(1.0 + 0.4 * std::sin(lateral)) : float(0.1 * std::cos(c * az));
            right[c] = c == 0 ? float(1.0 - 0.4 * std::sin(lateral)) : float(0.1 * std::cos(c * az));
          }
          grid_.push_back({delay, left, right});
          w += 2 * components;
        }
      }
    }
    for (const int32_t rate : rates_) {
      for (int c = 0; c < components; ++c) filters_.push_back({rate, warping, order, sections_.data()});
    }
    bank = std::make_unique<PCABankLumV1>("synthetic", components, uint8_t(rates_.size()), kAzimuths, kElevations,
                                          rates_.data(), filters_.data(), filters_.data(), grid_.data());
  }

  std::unique_ptr<PCABankLumV1> bank;

 private:
  std::vector<int32_t> rates_;
  std::vector<PCASection> sections_;
  std::vector<float> weights_;
  std::vector<PCADirection> grid_;
  std::vector<PCAFilter> filters_;
};

}  // namespace vimo::headphones::testing
