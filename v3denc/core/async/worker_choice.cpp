#include "v3denc/core/async/worker_choice.h"

#include <algorithm>
#include <utility>

namespace vimo::v3denc::v1::async {

namespace {

// The median of the first n times (the mean of the middle two for even n):
// one window that a preemption stretched does not decide.
int64_t median_of(std::array<int64_t, WorkerChoice::kFirstTrials> times, std::size_t n) {
  // A handful of times: sorted by insertion (std::sort's own, inlined for
  // so short an array, draws a false out-of-bounds warning).
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = i; j > 0 && times[j] < times[j - 1]; --j) std::swap(times[j], times[j - 1]);
  return n % 2 != 0 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

}  // namespace

WorkerChoice::WorkerChoice(uint64_t workers)
    : workers_(std::max<uint64_t>(workers, 1)), current_(1), chosen_(workers_) {}

void WorkerChoice::start_trial_(std::size_t trials) {
  in_trial_ = true;
  trials_ = trials;
  timed_ = 0;
  current_ = workers_;
}

bool WorkerChoice::clearly_lost_() const {
  const std::size_t n = timed_ / 2;
  if (n < kEarlyTrials) return false;
  const auto& all = times_[0];
  const auto& one = times_[1];
  const int64_t fastest_all = *std::min_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
  const int64_t slowest_one = *std::max_element(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(n));
  return 8 * fastest_all > 9 * slowest_one ||
         (n >= kEarlyMedianTrials && 8 * median_of(all, n) > 9 * median_of(one, n));
}

void WorkerChoice::finish_trial_(std::size_t n) {
  in_trial_ = false;
  const int64_t all = median_of(times_[0], n);
  const int64_t one = median_of(times_[1], n);
  // All workers keep the work only when faster than one by over an eighth:
  // a smaller gain is within the windows' spread, and a tie goes to the
  // count that leaves the other CPUs free.
  const uint64_t winner = 8 * all < 7 * one ? workers_ : 1;
  // A winner that won again runs twice as long before the next trial, four
  // times as long when the other count was over a quarter slower, eight
  // times when over half: a trial of the loser costs the more, the more it
  // loses, and tells the less. A new winner runs the first stretch, or two
  // or four times that by the same measure.
  const int64_t won = std::min(one, all);
  const int64_t lost = std::max(one, all);
  const uint64_t growth = 2 * lost > 3 * won ? 8 : 4 * lost > 5 * won ? 4 : 2;
  stretch_ = std::min(decided_ && winner == chosen_ ? stretch_ * growth : kFirstStretch * growth / 2, kLongestStretch);
  losses_ = winner == 1 ? losses_ + 1 : 0;
  if (losses_ >= kLossesBeforeRetiring) stretch_ = kRetiredStretch;
  decided_ = true;
  chosen_ = winner;
  current_ = winner;
  left_ = stretch_;
}

uint64_t WorkerChoice::next(std::chrono::nanoseconds window) {
  if (workers_ == 1) return 1;
  if (!in_trial_) {
    if (left_ > 1) {
      --left_;
      return current_;
    }
    start_trial_(decided_ ? kLaterTrials : kFirstTrials);
    return current_;
  }
  // The window just timed ran with current_.
  times_[current_ == workers_ ? 0 : 1][timed_ / 2] = window.count();
  ++timed_;
  // A trial is decided after a window of one worker, when both counts have
  // had as many windows.
  if (timed_ == 2 * trials_ || (timed_ % 2 == 0 && clearly_lost_())) {
    finish_trial_(timed_ / 2);
    return current_;
  }
  current_ = other_(current_);
  return current_;
}

}  // namespace vimo::v3denc::v1::async
