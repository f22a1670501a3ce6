#include "v3denc/core/async/worker_choice.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vimo::v3denc::v1::async {
namespace v3denc_core_async_worker_choice_test {

using std::chrono::microseconds;

// Feeds the choice the window times `time(count, window)` gives for the
// count it chose, and returns the counts of the first n windows after the
// untimed first one (window 0 is the first trial's first).
std::vector<uint64_t> counts_of(WorkerChoice& choice, int n, const std::function<int64_t(uint64_t, int)>& time) {
  std::vector<uint64_t> counts{choice.next(microseconds(1'000'000))};
  while (static_cast<int>(counts.size()) < n) {
    const auto window = static_cast<int>(counts.size()) - 1;
    counts.push_back(choice.next(microseconds(time(counts.back(), window))));
  }
  return counts;
}

TEST(WorkerChoice, OneWorkerHasNothingToChoose) {
  WorkerChoice choice(1);
  const auto counts = counts_of(choice, 50, [](uint64_t, int) { return 100; });
  EXPECT_EQ(counts, std::vector<uint64_t>(50, 1));
}

TEST(WorkerChoice, TrialsAlternateAndTheFasterCountRunsUntilTheNext) {
  // A first trial, then the winner for its stretch, then a later trial;
  // all workers are kept only when over an eighth faster, and a trial they
  // clearly lose ends after a few windows of each count.
  struct Case {
    const char* name;
    int64_t all;  // µs per window with every worker
    int64_t one;  // with one
    uint64_t chosen;
    bool early;          // whether the trials end early
    uint64_t stretches;  // first stretches the winner runs before the next trial
  };
  for (const Case& c :
       {Case{"all far faster", 50, 100, 4, false, 4}, Case{"all a third faster", 75, 100, 4, false, 2},
        Case{"all an eighth faster", 85, 100, 4, false, 1}, Case{"all a little faster", 95, 100, 1, false, 1},
        Case{"tie", 100, 100, 1, false, 1}, Case{"one a little faster", 110, 100, 1, false, 1},
        Case{"one clearly faster", 120, 100, 1, true, 1}, Case{"one far faster", 200, 100, 1, true, 4}}) {
    SCOPED_TRACE(c.name);
    const std::size_t first = 2 * (c.early ? WorkerChoice::kEarlyTrials : WorkerChoice::kFirstTrials);
    const std::size_t later = 2 * (c.early ? WorkerChoice::kEarlyTrials : WorkerChoice::kLaterTrials);
    const std::size_t stretch = c.stretches * WorkerChoice::kFirstStretch;
    WorkerChoice choice(4);
    const auto counts = counts_of(choice, 200, [&](uint64_t n, int) { return n == 1 ? c.one : c.all; });
    for (std::size_t k = 0; k < first; ++k) EXPECT_EQ(counts[k], k % 2 == 0 ? 4u : 1u) << k;
    for (std::size_t k = first; k < first + stretch; ++k) EXPECT_EQ(counts[k], c.chosen) << k;
    const std::size_t trial = first + stretch;
    for (std::size_t k = trial; k < trial + later; ++k) EXPECT_EQ(counts[k], k % 2 == trial % 2 ? 4u : 1u) << k;
    EXPECT_EQ(counts[trial + later], c.chosen);
    EXPECT_EQ(choice.chosen(), c.chosen);
  }
}

TEST(WorkerChoice, TwoLostTrialsInARowMakeTheNextRare) {
  // However narrowly all workers lose, the third trial waits for the
  // retired stretch; a count that pays by then is still found.
  struct Case {
    const char* name;
    int64_t all;
    int64_t one;
  };
  for (const Case& c : {Case{"tie", 100, 100}, Case{"one a little faster", 110, 100},
                        Case{"one clearly faster", 120, 100}, Case{"one far faster", 200, 100}}) {
    SCOPED_TRACE(c.name);
    WorkerChoice choice(4);
    const int later = 3000;  // from here on all workers are twice as fast
    const auto counts = counts_of(choice, 6000, [&](uint64_t n, int window) {
      if (window >= later) return n == 1 ? int64_t{200} : int64_t{100};
      return n == 1 ? c.one : c.all;
    });
    std::vector<std::size_t> all;  // windows run with every worker
    for (std::size_t k = 0; k < counts.size(); ++k)
      if (counts[k] == 4) all.push_back(k);
    // Two trials of at most a few windows each with all workers, then none
    // for the retired stretch, then all workers kept once they pay.
    std::size_t before = 0;
    while (before < all.size() && all[before] < static_cast<std::size_t>(later)) ++before;
    EXPECT_LE(before, WorkerChoice::kFirstTrials + WorkerChoice::kLaterTrials);
    ASSERT_LT(before, all.size());
    EXPECT_GE(all[before] - all[before - 1], WorkerChoice::kRetiredStretch);
    EXPECT_EQ(counts.back(), 4u);
    EXPECT_EQ(choice.chosen(), 4u);
  }
}

TEST(WorkerChoice, TheFirstWindowRunsOneWorkerUntimed) {
  // The first window carries the encode's start, many times slower than
  // the rest: its time, however long, decides nothing.
  for (const int64_t start : {int64_t{1}, int64_t{100}, int64_t{100'000}}) {
    SCOPED_TRACE(start);
    WorkerChoice choice(3);
    EXPECT_EQ(choice.first(), 1u);
    std::vector<uint64_t> counts{choice.next(microseconds(start))};
    while (counts.size() < 2 * WorkerChoice::kFirstTrials + 1)
      counts.push_back(choice.next(microseconds(counts.back() == 1 ? 130 : 100)));
    for (std::size_t k = 0; k < 2 * WorkerChoice::kFirstTrials; ++k) EXPECT_EQ(counts[k], k % 2 == 0 ? 3u : 1u) << k;
    EXPECT_EQ(counts.back(), 3u);
  }
}

TEST(WorkerChoice, AWinnerThatKeepsWinningIsTriedLessAndLessOften) {
  WorkerChoice choice(3);
  // All workers twice as fast: every trial confirms them.
  const auto counts = counts_of(choice, 2000, [](uint64_t n, int) { return n == 1 ? 200 : 100; });
  std::vector<std::size_t> trials;  // windows that ran with one worker after the first trial
  for (std::size_t k = 2 * WorkerChoice::kFirstTrials; k < counts.size(); ++k)
    if (counts[k] == 1) trials.push_back(k);
  // Each trial times one worker twice; the gaps between trials grow up to
  // the longest stretch and stay there.
  ASSERT_EQ(trials.size() % WorkerChoice::kLaterTrials, 0u);
  std::vector<std::size_t> gaps;
  for (std::size_t i = WorkerChoice::kLaterTrials; i < trials.size(); i += WorkerChoice::kLaterTrials)
    gaps.push_back(trials[i] - trials[i - WorkerChoice::kLaterTrials]);
  ASSERT_GE(gaps.size(), 3u);
  for (std::size_t i = 1; i < gaps.size(); ++i) EXPECT_GE(gaps[i], gaps[i - 1]) << i;
  EXPECT_GE(gaps.back(), WorkerChoice::kLongestStretch);
  EXPECT_LE(gaps.back(), WorkerChoice::kLongestStretch + 2 * WorkerChoice::kLaterTrials);
}

TEST(WorkerChoice, AChoiceThatStopsPayingIsGivenUpAtTheNextTrial) {
  WorkerChoice choice(4);
  // All workers win at first, by a quarter; from window 40 on one worker is
  // faster (the other CPUs got busy). The next trial, at most a few
  // stretches later, gives them up.
  const auto counts = counts_of(choice, 200, [](uint64_t n, int window) {
    if (window < 40) return n == 1 ? 125 : 100;
    return n == 1 ? 100 : 300;
  });
  EXPECT_EQ(counts[10], 4u);
  EXPECT_EQ(counts[39], 4u);
  EXPECT_EQ(counts.back(), 1u);
  EXPECT_EQ(choice.chosen(), 1u);
}

TEST(WorkerChoice, ATrialThatAllWorkersLoseByTheirMedianEndsEarly) {
  // Windows of one worker spread so widely that the slowest of them is
  // slower than the fastest of all workers', yet all workers lose by their
  // median: the trial ends once the medians of a few windows say so.
  WorkerChoice choice(4);
  const auto counts = counts_of(choice, 2 * WorkerChoice::kFirstTrials, [](uint64_t n, int window) {
    if (n != 1) return int64_t{150};
    return window == 1 ? int64_t{200} : int64_t{100};
  });
  const std::size_t trial = 2 * WorkerChoice::kEarlyMedianTrials;
  for (std::size_t k = 0; k < trial; ++k) EXPECT_EQ(counts[k], k % 2 == 0 ? 4u : 1u) << k;
  for (std::size_t k = trial; k < counts.size(); ++k) EXPECT_EQ(counts[k], 1u) << k;
}

TEST(WorkerChoice, OneStretchedWindowDoesNotDecide) {
  WorkerChoice choice(2);
  // One worker is slower, but its first window was fast and all workers'
  // second one was preempted: the medians still choose both.
  const auto counts = counts_of(choice, 2 * WorkerChoice::kFirstTrials + 1, [](uint64_t n, int window) {
    if (window == 1) return int64_t{10};
    if (window == 2) return int64_t{5000};
    return n == 1 ? int64_t{200} : int64_t{100};
  });
  EXPECT_EQ(counts.back(), 2u);
}

}  // namespace v3denc_core_async_worker_choice_test
}  // namespace vimo::v3denc::v1::async
