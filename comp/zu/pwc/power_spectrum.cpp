#include "comp/zu/pwc/power_spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vimo::zu::pwc {

const PowerSpectrum::Window* PowerSpectrum::window_for(uint64_t n) {
  if (n == 0) return nullptr;
  const auto found = windows_.find(n);
  if (found != windows_.end()) return &found->second;
  try {
    Window window;
    window.values.resize(n);
    const float step = static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(n));
    float energy = 0.0F;
    for (uint64_t i = 0; i < n; ++i) {
      const double angle = (static_cast<double>(i) + 0.5) * static_cast<double>(step);
      const float w = static_cast<float>((1.0 - std::cos(angle)) * 0.5);
      window.values[i] = w;
      energy += w * w;
    }
    window.energy = static_cast<double>(energy);
    return &windows_.emplace(n, std::move(window)).first->second;
  } catch (...) {
    return nullptr;
  }
}

PowerSpectrum::TransformSet* PowerSpectrum::transform_for(uint64_t length) {
  const auto found = transforms_.find(length);
  if (found != transforms_.end()) return &found->second;
  if (length % 2 != 0 || length == 0) return nullptr;
  try {
    TransformSet set;
    set.length = length;
    set.half = length / 2;
    const memory::Manager manager = memory::Manager::heap();
    if (set.dct.configure(set.half, 1.0F, manager) != 0 || set.dst.configure(set.half, manager) != 0) return nullptr;
    set.difference.assign(set.half, 0.0F);
    set.sum.assign(set.half, 0.0F);
    set.dct_out.assign(set.half, 0.0F);
    set.dst_out.assign(set.half, 0.0F);
    return &transforms_.emplace(length, std::move(set)).first->second;
  } catch (...) {
    return nullptr;
  }
}

bool PowerSpectrum::compute(const float* first, const float* last, float* out, float* /*out_end*/, uint64_t length) {
  if (length % 2 != 0 || first == nullptr || last <= first) return false;
  const uint64_t m = static_cast<uint64_t>(last - first);
  const Window* window = window_for(m);
  TransformSet* set = window != nullptr ? transform_for(length) : nullptr;
  if (set == nullptr) return false;
  try {
    work_.resize(length);
    spectrum_.resize(set->half);
  } catch (...) {
    return false;
  }
  const uint64_t used = std::min(m, length);
  const float* w = window->values.data();
  float* x = work_.data();
  for (uint64_t i = 0; i < used; ++i) x[i] = first[i] * w[i];
  std::fill(x + used, x + length, 0.0F);

  const uint64_t h = set->half;
  float* d = set->difference.data();
  float* s = set->sum.data();
  for (uint64_t i = 0; i < h; ++i) {
    d[i] = x[i] - x[length - 1 - i];
    s[i] = x[i] + x[length - 1 - i];
  }
  if (!set->dct.transform(set->difference, set->dct_out) || !set->dst.transform(set->sum, set->dst_out)) return false;
  const float scale = static_cast<float>(1.0 / (static_cast<double>(length) * window->energy));
  const float* re = set->dct_out.data();
  const float* im = set->dst_out.data();
  for (uint64_t k = 0; k < h; ++k) {
    spectrum_[k] = {re[k], -im[k]};
    const float power = re[k] * re[k] + im[k] * im[k];
    out[k] = static_cast<float>(static_cast<double>(power) * static_cast<double>(scale) * 2.0);
  }
  return true;
}

}  // namespace vimo::zu::pwc
