#include "v3denc/core/async/worker_choice.h"

#include <algorithm>

namespace vimo::v3denc::v1::async {

namespace {

// The median of the first n times (the mean of the middle two for even n):
// one window that a preemption stretched does not decide.
int64_t median_of(std::array<int64_t, WorkerChoice::kFirstTrials> times, std::size_t n) {
  std::sort(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n));
  return n % 2 != 0 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

}  // namespace

WorkerChoice::WorkerChoice(uint64_t workers)
    : workers_(std::max<uint64_t>(workers, 1)), current_(workers_), chosen_(workers_) {
  // One worker has nothing to choose from.
  in_trial_ = workers_ > 1;
}

void WorkerChoice::start_trial_(std::size_t trials) {
  in_trial_ = true;
  trials_ = trials;
  timed_ = 0;
  current_ = workers_;
}

void WorkerChoice::finish_trial_() {
  in_trial_ = false;
  const int64_t all = median_of(times_[0], trials_);
  const int64_t one = median_of(times_[1], trials_);
  // All workers keep the work unless one worker is faster: a tie goes to
  // the count that leaves the others free.
  const uint64_t winner = one <= all ? 1 : workers_;
  // A winner that won again runs twice as long before the next trial, four
  // times as long when the other count was over a quarter slower, eight
  // times when over half: a trial of the loser costs the more, the more it
  // loses, and tells the less.
  const int64_t won = std::min(one, all);
  const int64_t lost = std::max(one, all);
  const uint64_t growth = 2 * lost > 3 * won ? 8 : 4 * lost > 5 * won ? 4 : 2;
  stretch_ = decided_ && winner == chosen_ ? std::min(stretch_ * growth, kLongestStretch) : kFirstStretch;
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
    start_trial_(kLaterTrials);
    return current_;
  }
  // The window just timed ran with current_.
  times_[current_ == workers_ ? 0 : 1][timed_ / 2] = window.count();
  ++timed_;
  if (timed_ == 2 * trials_) {
    finish_trial_();
    return current_;
  }
  current_ = other_(current_);
  return current_;
}

}  // namespace vimo::v3denc::v1::async
