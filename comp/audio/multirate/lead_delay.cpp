#include "comp/audio/multirate/lead_delay.h"

#include <algorithm>

namespace vimo::zu::multirate {

bool LeadDelay::configure(uint64_t n) {
  if (!held_.resize(n) || !saved_.resize(n)) return false;
  clear();
  return true;
}

void LeadDelay::clear() { std::fill(held_.begin(), held_.end(), 0.0F); }

void LeadDelay::run(std::span<float> samples) {
  const uint64_t d = held_.size();
  const uint64_t m = samples.size();
  if (d == 0 || m == 0) return;
  // The last min(m, d) inputs are what the line holds next; the outputs are
  // the held samples followed by the inputs before those.
  const uint64_t k = std::min(m, d);
  std::copy(samples.end() - static_cast<std::ptrdiff_t>(k), samples.end(), saved_.begin());
  if (m >= d) {
    std::copy_backward(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(d), samples.end());
    std::copy(held_.begin(), held_.end(), samples.begin());
    std::copy(saved_.begin(), saved_.begin() + static_cast<std::ptrdiff_t>(d), held_.begin());
    return;
  }
  std::copy(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(m), samples.begin());
  std::copy(held_.begin() + static_cast<std::ptrdiff_t>(m), held_.end(), held_.begin());
  std::copy(saved_.begin(), saved_.begin() + static_cast<std::ptrdiff_t>(m),
            held_.end() - static_cast<std::ptrdiff_t>(m));
}

}  // namespace vimo::zu::multirate
