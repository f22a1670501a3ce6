#pragma once
// How many of an encoder's workers should take part. Whether more workers
// make an encode faster depends on the encode (a stereo block has little
// that runs side by side, and its short jobs cost more to hand to another
// core than they take), on the latency (blocks in flight) and on the CPUs
// the workers get; so the choice is measured, not guessed: the caller times
// consecutive windows of equal work and is told the count for the next.
// One worker and all of them are timed in turn, a few windows each, and the
// faster one is kept; it is put to the test again now and then, less often
// each time it wins again, so that a choice that stops paying (the machine
// got busy) is given up. The windows are short (a millisecond or so) and
// vary by a tenth or more from one to the next: all workers are kept only
// when clearly faster, as a count that is barely faster costs the CPU time
// of the others for a gain that is as likely noise (unless all workers are
// the count expected to pay, below).
//
// What a trial costs is the windows of the count that loses, and every
// change of count: the workers that join wake from the kernel and start on
// cold caches, which on a short stereo window costs half of it again. So a
// trial begins with the count already running and changes count only every
// other window (the current count, the other twice, the current twice, ...,
// which still weighs both alike against a machine slowly getting busier),
// and it ends as soon as the outcome is clear in favour of the count the
// encode started with: after one window of each when the other is slower
// by half, after a few when every window says the same. After all workers
// lost twice in a row, trials become rare.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vimo::v3denc::v1::async {

class WorkerChoice {
 public:
  // Windows of each count per trial at the start and in every later one.
  static constexpr std::size_t kFirstTrials = 5;
  static constexpr std::size_t kLaterTrials = 4;
  // Windows of each count after which a trial ends when every window of the
  // count the encode started with was faster than every one of the other by
  // over an eighth (by half after a single window of each); and after which
  // it ends when their median was (one stretched window then no longer
  // moves it).
  static constexpr std::size_t kEarlyTrials = 2;
  static constexpr std::size_t kEarlyMedianTrials = 3;
  // Windows the winner runs before its next trial: the first time (when
  // it won narrowly), and at most (growing while it keeps winning).
  static constexpr uint64_t kFirstStretch = 16;
  static constexpr uint64_t kLongestStretch = 256;
  // After this many trials in a row that all workers lost, by any margin,
  // one worker runs far longer before the next: more workers have not paid
  // on this encode, and every trial costs windows run with them.
  static constexpr uint64_t kLossesBeforeRetiring = 2;
  static constexpr uint64_t kRetiredStretch = 4096;

  // `start_with_all`: the first window and the first trial begin with all
  // workers, for encodes where they are expected to pay (so the first trial
  // costs only the windows of one worker), and a trial gives them up only
  // when one worker is clearly faster; otherwise the choice starts with one
  // and takes all workers only when they are clearly faster.
  explicit WorkerChoice(uint64_t workers, bool start_with_all = false);

  // The count for the first window. The first window carries the start of
  // the encode, slower by far than the rest whatever the count (and the
  // more so with every worker starting at once): it is not timed, and the
  // first trial begins after it.
  uint64_t first() const { return current_; }
  // The wall time of the window just ended; the count for the next one.
  uint64_t next(std::chrono::nanoseconds window);

  uint64_t current() const { return current_; }
  // The count a finished trial chose (all workers before the first).
  uint64_t chosen() const { return chosen_; }

 private:
  // The other count of the two.
  uint64_t other_(uint64_t count) const { return count == workers_ ? 1 : workers_; }
  void start_trial_(std::size_t trials);
  // Ends the trial on the first n windows of each count.
  void finish_trial_(std::size_t n);
  // Whether the trial so far (at least one window of each count) shows one
  // count faster beyond doubt.
  bool clear_() const;

  uint64_t workers_;
  uint64_t start_;  // the count of the first window
  uint64_t current_;
  uint64_t chosen_;
  // The trial: the count running when it began (`opening_`), the other
  // twice, the first twice, and so on.
  bool in_trial_ = false;
  uint64_t opening_ = 1;
  std::size_t trials_ = kFirstTrials;
  std::size_t timed_ = 0;                                     // windows of the trial so far
  std::array<std::array<int64_t, kFirstTrials>, 2> times_{};  // [all, one][trial]
  bool decided_ = false;                                      // whether a trial finished
  uint64_t stretch_ = kFirstStretch;
  uint64_t losses_ = 0;  // trials in a row that all workers lost
  uint64_t left_ = 1;    // windows of the winner (or of the start) before the next trial
};

}  // namespace vimo::v3denc::v1::async
