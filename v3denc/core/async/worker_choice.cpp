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

WorkerChoice::WorkerChoice(uint64_t workers, bool start_with_all)
    : workers_(std::max<uint64_t>(workers, 1)),
      start_(start_with_all ? workers_ : 1),
      current_(start_),
      chosen_(workers_) {}

void WorkerChoice::start_trial_(std::size_t trials) {
  in_trial_ = true;
  opening_ = current_;
  trials_ = trials;
  timed_ = 0;
}

bool WorkerChoice::clear_() const {
  const std::size_t n = timed_ / 2;
  const auto end = static_cast<std::ptrdiff_t>(n);
  // A trial ends early only in favour of the count the encode started
  // with: the windows vary by a fifth, two of each now and then say what
  // five would not, and a false early end is cheap only that way round (a
  // stretch of the count expected to do well enough, instead of one of a
  // count that may be slower than it).
  const auto& won = start_ == 1 ? times_[1] : times_[0];
  const auto& lost = start_ == 1 ? times_[0] : times_[1];
  const int64_t fastest_lost = *std::min_element(lost.begin(), lost.begin() + end);
  const int64_t slowest_won = *std::max_element(won.begin(), won.begin() + end);
  // A count slower by half in its first window; by an eighth in every
  // window of a few; by an eighth in the median of a few more.
  if (2 * fastest_lost > 3 * slowest_won) return true;
  if (n < kEarlyTrials) return false;
  if (8 * fastest_lost > 9 * slowest_won) return true;
  return n >= kEarlyMedianTrials && 8 * median_of(lost, n) > 9 * median_of(won, n);
}

void WorkerChoice::finish_trial_(std::size_t n) {
  in_trial_ = false;
  const int64_t all = median_of(times_[0], n);
  const int64_t one = median_of(times_[1], n);
  // The count the encode started with (the one expected to pay) gives the
  // work up only to a count faster by over an eighth: a smaller gain is
  // within the windows' spread. Started with one worker, a tie leaves the
  // other CPUs free; started with all, it keeps the gain that noise in a
  // few windows hid.
  const uint64_t winner = start_ == 1 ? (8 * all < 7 * one ? workers_ : 1) : (8 * one < 7 * all ? 1 : workers_);
  // A winner that won again runs twice as long before the next trial, four
  // times as long when the other count was over a quarter slower, eight
  // times when over half: a trial of the loser costs the more, the more it
  // loses, and tells the less. A new winner runs the first stretch, or four
  // or sixteen times that by the same measure.
  const int64_t won = std::min(one, all);
  const int64_t lost = std::max(one, all);
  const uint64_t growth = 2 * lost > 3 * won ? 8 : 4 * lost > 5 * won ? 4 : 2;
  stretch_ = std::min(decided_ && winner == chosen_ ? stretch_ * growth : kFirstStretch * growth * growth / 4,
                      kLongestStretch);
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
  // A trial is decided when both counts have had as many windows: after
  // every second one.
  if (timed_ % 2 == 0) {
    if (timed_ == 2 * trials_ || clear_()) {
      finish_trial_(timed_ / 2);
      return current_;
    }
  }
  // The opening count, the other twice, the opening twice, ...
  const std::size_t phase = timed_ % 4;
  current_ = phase == 0 || phase == 3 ? opening_ : other_(opening_);
  return current_;
}

}  // namespace vimo::v3denc::v1::async
