#include "comp/zu/transient/detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "comp/zu/transient/highpass_coefficients.h"

namespace vimo::transient::detector {

Settings make_config(uint64_t sample_rate, double scale) {
  Settings settings;
  settings.sample_rate = sample_rate;
  settings.lookahead_full = static_cast<uint64_t>(std::llround(static_cast<double>(sample_rate) * 384.0 / 48000.0));
  settings.lookahead_high = settings.lookahead_full;
  settings.floor = scale * 0.001;
  return settings;
}

std::optional<uint64_t> latency(uint64_t sample_rate) {
  if (sample_rate > UINT32_MAX) return std::nullopt;
  const auto taps = highpass_coefficients.find(static_cast<uint32_t>(sample_rate));
  if (!taps.has_value()) return std::nullopt;
  const Settings s = make_config(sample_rate, 1.0);
  return std::max(s.lookahead_full, s.lookahead_high) + taps->size() / 2 + 1;
}

bool Fir::configure(uint64_t sample_rate) {
  if (sample_rate > UINT32_MAX) return false;
  const auto taps = highpass_coefficients.find(static_cast<uint32_t>(sample_rate));
  if (!taps.has_value() || taps->empty()) return false;
  taps_.assign(taps->begin(), taps->end());
  ring_.assign(2 * taps_.size(), 0.0);
  write_ = 0;
  half_length_ = static_cast<int32_t>(taps_.size() / 2);
  symmetric_ = taps_.size() % 2 == 1 && std::equal(taps_.begin(), taps_.end(), taps_.rbegin());
  rate_ = sample_rate;
  return true;
}

double Fir::step(double sample) {
  const size_t n = taps_.size();
  if (write_ == 0) write_ = n;
  --write_;
  ring_[write_] = sample;
  ring_[write_ + n] = sample;
  const double* r = ring_.data() + write_;
  const double* t = taps_.data();
  // Four running sums, so that the products pipeline (and vectorise); a
  // symmetric kernel multiplies each mirrored pair of samples once.
  double y0 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0;
  size_t k = 0;
  if (symmetric_) {
    const size_t h = n / 2;
    const double* m = r + n - 1;
    for (; k + 4 <= h; k += 4) {
      y0 += t[k] * (r[k] + m[-static_cast<std::ptrdiff_t>(k)]);
      y1 += t[k + 1] * (r[k + 1] + m[-static_cast<std::ptrdiff_t>(k + 1)]);
      y2 += t[k + 2] * (r[k + 2] + m[-static_cast<std::ptrdiff_t>(k + 2)]);
      y3 += t[k + 3] * (r[k + 3] + m[-static_cast<std::ptrdiff_t>(k + 3)]);
    }
    for (; k < h; ++k) y0 += t[k] * (r[k] + m[-static_cast<std::ptrdiff_t>(k)]);
    return (y0 + y1) + (y2 + y3) + t[h] * r[h];
  }
  for (; k + 4 <= n; k += 4) {
    y0 += t[k] * r[k];
    y1 += t[k + 1] * r[k + 1];
    y2 += t[k + 2] * r[k + 2];
    y3 += t[k + 3] * r[k + 3];
  }
  for (; k < n; ++k) y0 += t[k] * r[k];
  return (y0 + y1) + (y2 + y3);
}

bool Detector::configure_() {
  if (!fir_.configure(settings_.sample_rate)) return false;
  const auto clamp_lookahead = [](uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); };
  branch_a_ = {false, -1, 0, clamp_lookahead(settings_.lookahead_full), settings_.ratio_full};
  branch_b_ = {false, -1, 0, clamp_lookahead(settings_.lookahead_high), settings_.ratio_high};
  follower_a_ = {settings_.floor, settings_.decay, settings_.floor};
  follower_b_ = follower_a_;
  history_ = std::max<uint64_t>(static_cast<uint64_t>(branch_a_.lookahead), static_cast<uint64_t>(branch_b_.lookahead));
  const auto half = static_cast<uint64_t>(fir_.half_length());
  latency_ = half + 1 + history_;
  input_history_.assign(half, 0.0);
  envelope_a_.assign(history_, settings_.floor);
  envelope_b_.assign(history_, settings_.floor);
  filtered_.clear();
  return true;
}

int32_t Detector::decide_(Branch& branch, const std::vector<double>& e, size_t i) {
  const auto L = static_cast<size_t>(branch.lookahead);
  // Slide the window to e[i + 1 .. i + L].
  std::vector<size_t>& q = branch.maxima;
  if (i == 0) {
    branch.front = branch.back = 0;
    for (size_t j = 1; j < L; ++j) {
      while (branch.back > branch.front && e[q[branch.back - 1]] <= e[j]) --branch.back;
      q[branch.back++] = j;
    }
  }
  if (L > 0) {
    const size_t j = i + L;
    while (branch.back > branch.front && e[q[branch.back - 1]] <= e[j]) --branch.back;
    q[branch.back++] = j;
    while (q[branch.front] <= i) ++branch.front;
  }
  bool armed = false;
  const double limit = e[i] * branch.threshold;
  if (L > 0 && limit < e[q[branch.front]]) {
    for (int32_t j = 1; j <= branch.lookahead; ++j) {
      if (limit < e[i + static_cast<size_t>(j)]) {
        armed = true;
        branch.last_offset = j;
        break;
      }
    }
  }
  if (branch.previous_armed && !armed) branch.hold = std::max(branch.hold, branch.last_offset);
  const int32_t h = branch.hold;
  branch.previous_armed = armed;
  if (h != 0) branch.hold = h - 1;
  return h;
}

bool Detector::detect(std::span<const double> x, std::span<uint8_t> out) {
  if (out.size() < x.size()) return false;
  if (fir_.configured_rate() == 0 || fir_.configured_rate() != settings_.sample_rate) {
    if (!configure_()) return false;
  }
  const size_t n = x.size();
  const auto half = static_cast<size_t>(fir_.half_length());

  input_history_.reserve(half + n);
  envelope_a_.reserve(history_ + n);
  envelope_b_.reserve(history_ + n);
  // Every index of the envelope enters a window at most once per call.
  for (Branch* b : {&branch_a_, &branch_b_})
    if (b->maxima.size() < history_ + n) b->maxima.resize(history_ + n);
  filtered_.reserve(n);
  input_history_.insert(input_history_.end(), x.begin(), x.end());

  // The full-band branch reads the input half a kernel late, in step with
  // the filter's output.
  for (size_t i = 0; i < n; ++i) envelope_a_.push_back(follower_a_.next(input_history_[i]));

  filtered_.clear();
  for (const double s : x) {
    const double y = fir_.step(s);
    filtered_.push_back(y);
    envelope_b_.push_back(follower_b_.next(y));
  }

  // Decision i looks at the sample `history` before the newest envelope
  // value, with the whole look-ahead window known.
  for (size_t i = 0; i < n; ++i) {
    const int32_t hb = decide_(branch_b_, envelope_b_, i);
    const int32_t ha = decide_(branch_a_, envelope_a_, i);
    out[i] = (hb != 0 || ha != 0) ? 1 : 0;
  }

  const auto keep_tail = [](std::vector<double>& v, size_t count) {
    v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(count));
  };
  keep_tail(envelope_a_, history_);
  keep_tail(envelope_b_, history_);
  keep_tail(input_history_, half);
  return true;
}

}  // namespace vimo::transient::detector
