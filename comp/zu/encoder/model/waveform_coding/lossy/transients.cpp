#include "comp/zu/encoder/model/waveform_coding/lossy/transients.h"

#include <algorithm>
#include <new>

namespace vimo::zu::encoder::model::waveform_coding::lossy {

namespace {

bool any_set(std::span<const uint8_t> flags) {
  return std::any_of(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; });
}

// Drops the first n values and appends `tail` (n values) at the end.
void slide(std::vector<float>& values, std::span<const float> tail) {
  const uint64_t n = tail.size();
  std::copy(values.begin() + static_cast<int64_t>(n), values.end(), values.begin());
  std::copy(tail.begin(), tail.end(), values.end() - static_cast<int64_t>(n));
}

}  // namespace

bool Delayer::process(uint64_t stream, std::span<float> x) {
  if (delay_ == 0) return true;
  try {
    std::vector<float>& line = lines_[stream];
    if (line.size() != delay_) line.assign(delay_, 0.0F);
    // line ++ x, of which x keeps the first n values and the line the rest.
    scratch_.assign(line.begin(), line.end());
    scratch_.insert(scratch_.end(), x.begin(), x.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::vector<float>& line = lines_[stream];
  std::copy(scratch_.begin(), scratch_.begin() + static_cast<int64_t>(x.size()), x.begin());
  std::copy(scratch_.begin() + static_cast<int64_t>(x.size()), scratch_.end(), line.begin());
  return true;
}

int32_t WindowDecision::next_window_mode(std::span<const uint8_t> new_flags) {
  constexpr auto history_end = static_cast<int64_t>(2 * kFrame);
  const auto ahead = static_cast<int64_t>(std::min<uint64_t>(kFrame, new_flags.size()));
  // Positions from 2048 on are the new frame's flags.
  const auto any = [&](int64_t from, int64_t to) {
    const int64_t h_to = std::min(to, history_end);
    if (from < h_to && any_set(std::span<const uint8_t>(history_).subspan(from, h_to - from))) return true;
    const int64_t n_from = std::max<int64_t>(from - history_end, 0);
    const int64_t n_to = std::min(to - history_end, ahead);
    return n_from < n_to && any_set(new_flags.subspan(n_from, n_to - n_from));
  };
  int32_t mode = pwc::next_window_mode(previous_, any);
  if (mode < 0) mode = kLongWindow;
  previous_ = mode;
  std::copy(history_.begin() + kFrame, history_.end(), history_.begin());
  std::fill(history_.begin() + kFrame, history_.end(), uint8_t{0});
  std::copy(new_flags.begin(), new_flags.begin() + ahead, history_.begin() + kFrame);
  return mode;
}

bool StreamDetector::configure(uint64_t sample_rate) {
  constexpr uint64_t n = WindowDecision::kFrame;
  const uint64_t d = transient::detector_lookback(sample_rate);
  const float release = transient::release_coefficient(sample_rate);
  if (d == 0 || release == 0.0F || !filter_.configure(sample_rate, n) || !detector_.configure(n, d)) return false;
  params_ = {n, transient::kEnvelopeFloor, release};
  detector_.prepare(full_);
  detector_.prepare(high_);
  const uint64_t h = filter_.margin();
  latency_ = h + d + 1;
  try {
    raw_.assign(n + 2 * h, 0.0F);
    filtered_.assign(n, 0.0F);
    full_values_.assign(n + d + 1, transient::kEnvelopeFloor);
    high_values_.assign(n + d + 1, transient::kEnvelopeFloor);
    local_.assign(n, 0);
  } catch (const std::bad_alloc&) {
    latency_ = 0;
    return false;
  }
  return true;
}

bool StreamDetector::process(std::span<const float> x, std::span<uint8_t> flags) {
  constexpr uint64_t n = WindowDecision::kFrame;
  if (latency_ == 0 || x.size() != n || flags.size() != n) return false;
  const uint64_t h = filter_.margin();
  slide(raw_, x);
  // The high-passed samples lag the input by h; the full-band path reads the
  // same samples.
  if (!filter_.filter(raw_, filtered_)) return false;
  const std::span<float> full_tail(full_values_.data() + full_values_.size() - n, n);
  const std::span<float> high_tail(high_values_.data() + high_values_.size() - n, n);
  std::copy(full_values_.begin() + static_cast<int64_t>(n), full_values_.end(), full_values_.begin());
  std::copy(high_values_.begin() + static_cast<int64_t>(n), high_values_.end(), high_values_.begin());
  if (!transient::follow_envelope(full_tail, std::span<const float>(raw_.data() + h, n), envelope_full_, params_) ||
      !transient::follow_envelope(high_tail, filtered_, envelope_high_, params_))
    return false;
  for (auto* path : {&full_, &high_}) {
    std::fill(local_.begin(), local_.end(), uint8_t{0});
    const std::vector<float>& e = path == &full_ ? full_values_ : high_values_;
    if (!detector_.detect(*path, e, local_)) return false;
    for (uint64_t k = 0; k < n; ++k) flags[k] = static_cast<uint8_t>(flags[k] | local_[k]);
  }
  return true;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::lossy
