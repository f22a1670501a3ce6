/*
 * Delays audio, marks attack samples and turns the marks into one window mode per frame. The delay
 * lines and the two-frame flag history carry over between calls, so frames must come in order and
 * once each, with the flags of all streams merged before the window decision.
 */
#include "comp/zu/encoder/model/waveform_coding/lossy/transients.h"

#include <algorithm>
#include <new>

namespace vimo::zu::encoder::model::waveform_coding::lossy {

namespace {

bool any_set(std::span<const uint8_t> flags) {
  return std::any_of(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; });
}

}  // namespace

bool Delayer::process(uint64_t stream, std::span<float> x) {
  if (delay_ == 0) return true;
  try {
    std::vector<float>& line = lines_[stream];
    // A new stream's line is empty, so its size differs from the delay and it is filled with zeros
    // here.
    if (line.size() != delay_) line.assign(delay_, 0.0F);
    // line ++ x, of which x keeps the first n values and the line the rest.
    scratch_.assign(line.begin(), line.end());
    scratch_.insert(scratch_.end(), x.begin(), x.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::vector<float>& line = lines_[stream];
  // x is overwritten only after every allocation has succeeded. With delay 9 and 4 samples,
  // scratch_ holds 13 values: 4 go to x and 9 stay in the line.
  std::copy(scratch_.begin(), scratch_.begin() + static_cast<int64_t>(x.size()), x.begin());
  std::copy(scratch_.begin() + static_cast<int64_t>(x.size()), scratch_.end(), line.begin());
  return true;
}

int32_t WindowDecision::next_window_mode(std::span<const uint8_t> new_flags) {
  constexpr auto history_end = static_cast<int64_t>(2 * kFrame);
  const auto ahead = static_cast<int64_t>(std::min<uint64_t>(kFrame, new_flags.size()));
  // Positions from 2048 on are the new frame's flags.
  const auto any = [&](int64_t from, int64_t to) {
    // A range may straddle history and new flags: 2000 to 2100 reads history from 2000 to 2047 and
    // new flags 0 to 51.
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
  // Clearing the newer half first leaves zeros, not old flags, where new_flags is shorter than a
  // frame.
  std::fill(history_.begin() + kFrame, history_.end(), uint8_t{0});
  std::copy(new_flags.begin(), new_flags.begin() + ahead, history_.begin() + kFrame);
  return mode;
}

bool detect_attacks(vimo::transient::detector::Detector& detector, std::span<const float> x, std::span<uint8_t> flags,
                    std::span<uint8_t> scratch) {
  constexpr uint64_t n = WindowDecision::kFrame;
  if (x.size() != n || flags.size() != n || scratch.size() != n) return false;
  std::vector<double>& in = detector.input();
  try {
    if (in.size() != n) in.assign(n, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::copy(x.begin(), x.end(), in.begin());
  if (!detector.detect(in, scratch)) return false;
  // The detector writes to scratch, so marks already set by other streams survive, and a failed
  // detection leaves flags untouched.
  for (uint64_t k = 0; k < n; ++k) flags[k] = static_cast<uint8_t>(flags[k] | scratch[k]);
  return true;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::lossy
