#include "service/core/worker_budget.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace service_core_worker_budget_test {

TEST(WorkerBudget, SessionsEncodingAtOnceShareTheCpus) {
  struct Case {
    std::uint32_t cpus;
    std::uint32_t sessions;
    std::vector<std::uint32_t> workers;  // of leases taken one after another
  };
  for (const Case& c : {
           Case{15, 4, {4, 4, 4, 3}},
           Case{16, 4, {4, 4, 4, 4}},
           Case{4, 4, {1, 1, 1, 1}},
           Case{8, 4, {2, 2, 2, 2}},
           // Fewer CPUs than sessions: one worker each all the same.
           Case{3, 4, {1, 1, 1, 1}},
           Case{1, 1, {1}},
           Case{0, 0, {1, 1}},
       }) {
    SCOPED_TRACE(testing::Message() << c.cpus << " cpus, " << c.sessions << " sessions");
    worker_budget budget(c.cpus, c.sessions);
    std::vector<worker_budget::lease> leases;
    std::uint32_t sum = 0;
    for (const std::uint32_t expected : c.workers) {
      leases.push_back(budget.take());
      EXPECT_EQ(leases.back().workers(), expected);
      sum += expected;
    }
    EXPECT_EQ(budget.leased(), sum);
    leases.clear();
    EXPECT_EQ(budget.leased(), 0u);
  }
}

TEST(WorkerBudget, AnEndedLeaseGivesItsWorkersBackOnce) {
  worker_budget budget(8, 2);
  worker_budget::lease a = budget.take();
  worker_budget::lease b = budget.take();
  EXPECT_EQ(budget.leased(), 8u);
  // A session that starts while both encode still gets a worker.
  {
    const worker_budget::lease extra = budget.take();
    EXPECT_EQ(extra.workers(), 1u);
    EXPECT_EQ(budget.leased(), 9u);
  }
  a.release();
  a.release();
  EXPECT_FALSE(a.held());
  EXPECT_EQ(a.workers(), 0u);
  EXPECT_EQ(budget.leased(), 4u);
  worker_budget::lease c = std::move(b);
  EXPECT_FALSE(b.held());
  EXPECT_EQ(budget.leased(), 4u);
  c = budget.take();  // the old share goes back, the new one is taken
  EXPECT_EQ(c.workers(), 4u);
  EXPECT_EQ(budget.leased(), 4u);
}

}  // namespace service_core_worker_budget_test
