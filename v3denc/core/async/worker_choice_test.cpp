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

// The count of window k of a trial that opened with `opening`: the opening
// count, the other twice, the opening twice, ...
uint64_t trial_count(uint64_t opening, uint64_t workers, std::size_t k) {
  const std::size_t phase = k % 4;
  return phase == 0 || phase == 3 ? opening : opening == 1 ? workers : 1;
}

TEST(WorkerChoice, TrialsTimeBothCountsAndTheFasterRunsUntilTheNext) {
  // A first trial, then the winner for its stretch, then a later trial that
  // opens with the winner; the count the encode started with gives the work
  // up only to a count over an eighth faster, and a trial ends early only
  // when its windows clearly favour that count.
  struct Case {
    const char* name;
    int64_t all;                 // µs per window with every worker
    int64_t one;                 // with one
    uint64_t chosen;             // starting with one worker
    uint64_t chosen_from_all;    // starting with all
    std::size_t pairs;           // windows of each count in the first trial, starting with one
    std::size_t pairs_from_all;  // starting with all
    uint64_t stretch;            // windows the winner runs before the next trial
  };
  constexpr std::size_t kFirst = WorkerChoice::kFirstTrials;
  constexpr std::size_t kEarly = WorkerChoice::kEarlyTrials;
  constexpr uint64_t kStretch = WorkerChoice::kFirstStretch;
  for (const bool start_with_all : {false, true}) {
    for (const Case& c : {Case{"all far faster", 50, 100, 4, 4, kFirst, 1, WorkerChoice::kLongestStretch},
                          Case{"all a third faster", 75, 100, 4, 4, kFirst, kEarly, 4 * kStretch},
                          Case{"all an eighth faster", 85, 100, 4, 4, kFirst, kEarly, kStretch},
                          Case{"all a little faster", 95, 100, 1, 4, kFirst, kFirst, kStretch},
                          Case{"tie", 100, 100, 1, 4, kFirst, kFirst, kStretch},
                          Case{"one a little faster", 110, 100, 1, 4, kFirst, kFirst, kStretch},
                          Case{"one clearly faster", 120, 100, 1, 1, kEarly, kFirst, kStretch},
                          Case{"one a third faster", 140, 100, 1, 1, kEarly, kFirst, 4 * kStretch},
                          Case{"one far faster", 200, 100, 1, 1, 1, kFirst, WorkerChoice::kLongestStretch}}) {
      SCOPED_TRACE(::testing::Message() << c.name << (start_with_all ? ", starting with all" : ""));
      WorkerChoice choice(4, start_with_all);
      const uint64_t opening = start_with_all ? 4 : 1;
      EXPECT_EQ(choice.first(), opening);
      const uint64_t chosen = start_with_all ? c.chosen_from_all : c.chosen;
      const auto counts = counts_of(choice, 600, [&](uint64_t n, int) { return n == 1 ? c.one : c.all; });
      const std::size_t first = 2 * (start_with_all ? c.pairs_from_all : c.pairs);
      for (std::size_t k = 0; k < first; ++k) EXPECT_EQ(counts[k], trial_count(opening, 4, k)) << k;
      for (std::size_t k = first; k < first + c.stretch; ++k) EXPECT_EQ(counts[k], chosen) << k;
      // The next trial opens with the winner: its first window is one more
      // of the same count, and the other count follows.
      const std::size_t trial = first + c.stretch;
      EXPECT_EQ(counts[trial], chosen);
      EXPECT_NE(counts[trial + 1], chosen);
      EXPECT_EQ(choice.chosen(), chosen);
    }
  }
}

TEST(WorkerChoice, ATrialChangesCountOnlyEveryOtherWindow) {
  // Every change costs the workers joining a wake-up and cold caches: a
  // full trial of n windows of each count changes count n times, and once
  // more to go back to the winner (in a tie, the count it started with).
  for (const bool start_with_all : {false, true}) {
    SCOPED_TRACE(start_with_all);
    WorkerChoice choice(3, start_with_all);
    const uint64_t first = choice.first();
    const auto counts = counts_of(choice, 2 * WorkerChoice::kFirstTrials + 1, [](uint64_t, int) { return 100; });
    std::size_t changes = counts[0] != first ? 1 : 0;
    for (std::size_t k = 1; k < counts.size(); ++k) changes += counts[k] != counts[k - 1] ? 1 : 0;
    EXPECT_EQ(changes, WorkerChoice::kFirstTrials + 1);
    EXPECT_EQ(counts.back(), first);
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

TEST(WorkerChoice, TheFirstWindowRunsUntimed) {
  // The first window carries the encode's start, many times slower than
  // the rest: its time, however long, decides nothing, whichever count it
  // ran with.
  for (const bool start_with_all : {false, true}) {
    for (const int64_t start : {int64_t{1}, int64_t{100}, int64_t{100'000}}) {
      SCOPED_TRACE(::testing::Message() << start << (start_with_all ? ", starting with all" : ""));
      WorkerChoice choice(3, start_with_all);
      const uint64_t opening = start_with_all ? 3 : 1;
      EXPECT_EQ(choice.first(), opening);
      std::vector<uint64_t> counts{choice.next(microseconds(start))};
      // All workers clearly faster: a trial that started with them ends
      // early, one that started with one worker runs in full.
      const std::size_t trial = 2 * (start_with_all ? WorkerChoice::kEarlyTrials : WorkerChoice::kFirstTrials);
      while (counts.size() < trial + 1) counts.push_back(choice.next(microseconds(counts.back() == 1 ? 130 : 100)));
      for (std::size_t k = 0; k < trial; ++k) EXPECT_EQ(counts[k], trial_count(opening, 3, k)) << k;
      EXPECT_EQ(counts.back(), 3u);
    }
  }
}

TEST(WorkerChoice, AWinnerThatKeepsWinningIsTriedLessAndLessOften) {
  WorkerChoice choice(3, true);
  // All workers, the count started with, a sixth faster: every trial
  // confirms them, after the windows that say so beyond doubt.
  const auto counts = counts_of(choice, 2000, [](uint64_t n, int) { return n == 1 ? 120 : 100; });
  std::vector<std::size_t> trials;  // windows that ran with one worker after the first trial
  for (std::size_t k = 2 * WorkerChoice::kEarlyTrials; k < counts.size(); ++k)
    if (counts[k] == 1) trials.push_back(k);
  // Each trial times one worker in consecutive windows; the gaps between
  // trials grow up to the longest stretch and stay there.
  constexpr std::size_t kPer = WorkerChoice::kEarlyTrials;
  ASSERT_EQ(trials.size() % kPer, 0u);
  std::vector<std::size_t> gaps;
  for (std::size_t i = 0; i < trials.size(); i += kPer) {
    EXPECT_EQ(trials[i + kPer - 1] - trials[i], kPer - 1) << i;
    if (i >= kPer) gaps.push_back(trials[i] - trials[i - kPer]);
  }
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
    return window == 3 ? int64_t{200} : int64_t{100};
  });
  const std::size_t trial = 2 * WorkerChoice::kEarlyMedianTrials;
  for (std::size_t k = 0; k < trial; ++k) EXPECT_EQ(counts[k], trial_count(1, 4, k)) << k;
  for (std::size_t k = trial; k < counts.size(); ++k) EXPECT_EQ(counts[k], 1u) << k;
}

TEST(WorkerChoice, OneStretchedWindowAfterTheFirstOfEachDoesNotDecide) {
  // One worker is slower, but its second window was fast and all workers'
  // second one was preempted: the medians still choose both.
  WorkerChoice choice(2);
  const auto counts = counts_of(choice, 2 * WorkerChoice::kFirstTrials + 1, [](uint64_t n, int window) {
    if (window == 2) return int64_t{5000};  // all workers
    if (window == 3) return int64_t{10};    // one
    return n == 1 ? int64_t{200} : int64_t{100};
  });
  EXPECT_EQ(counts.back(), 2u);
  EXPECT_EQ(choice.chosen(), 2u);
}

}  // namespace v3denc_core_async_worker_choice_test
}  // namespace vimo::v3denc::v1::async
