#include "core/math/transform/window_set.h"

#include <cmath>
#include <numbers>

namespace vimo::filter_bank::lapped_transform::block_switching::window {

float folded_sine(uint64_t k, uint64_t length, float angle_step) {
  const uint64_t r = k % length;
  const uint64_t t = r <= (length + 1) / 2 ? r : length - r - 1;
  return std::sin(static_cast<float>(static_cast<double>(t) + 0.5) * angle_step);
}

namespace {

bool fill_sine(vector::Dynamic<float>& window, const frequency_transform::window::Sine<float>& sine) {
  if (!window.resize(sine.length)) return false;
  for (uint64_t k = 0; k < sine.length; ++k) window[k] = folded_sine(k, sine.length, sine.angle_step);
  return true;
}

}  // namespace

vimo_ReturnCode_t SineSet::initialize(uint64_t n, uint64_t m, const memory::Manager& manager) {
  if (n % 4 != 0 || m % 4 != 0 || m > n) return VIMO_RC_ERROR;
  if (window_count != 0 || span_count != 0) return VIMO_RC_ERROR;
  long_length = n;
  short_length = m;
  transition = (3 * n) / 4 + m / 4;
  long_window = {n, static_cast<float>(std::numbers::pi / static_cast<double>(n))};
  short_window = {m, static_cast<float>(std::numbers::pi / static_cast<double>(m))};
  for (auto& w : windows) w.set_manager(manager);
  window_count = kCapacity;
  span_count = kCapacity;

  if (!fill_sine(windows[kLong], long_window)) return VIMO_RC_ERROR;
  spans[kLong] = {0, n};
  if (!fill_sine(windows[kShort], short_window)) return VIMO_RC_ERROR;
  spans[kShort] = {0, m};

  auto& start = windows[kLongStart];
  if (!start.resize(n)) return VIMO_RC_ERROR;
  uint64_t k = 0;
  for (uint64_t i = 0; i < n / 2; ++i) start[k++] = windows[kLong][i];
  for (uint64_t i = 0; i < n / 4 - m / 4; ++i) start[k++] = 1.0F;
  for (uint64_t i = m / 2; i < m; ++i) start[k++] = windows[kShort][i];
  while (k < n) start[k++] = 0.0F;
  spans[kLongStart] = {0, transition};

  auto& stop = windows[kLongStop];
  if (!stop.resize(n)) return VIMO_RC_ERROR;
  for (uint64_t i = 0; i < n; ++i) stop[i] = start[n - 1 - i];
  spans[kLongStop] = {n - transition, n};
  return VIMO_RC_OK;
}

}  // namespace vimo::filter_bank::lapped_transform::block_switching::window
