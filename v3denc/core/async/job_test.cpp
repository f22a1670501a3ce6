#include "v3denc/core/async/job.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::async {
namespace v3denc_core_async_job_test {

struct Capture {
  uint64_t stream_ix;
  int* target;
};

bool add_stream(const Capture& c) {
  *c.target += static_cast<int>(c.stream_ix);
  return c.stream_ix != 99;
}

TEST(Job, CopiesItsCaptureAndRunsOnce) {
  int sum = 0;
  std::vector<Job> jobs;
  for (uint64_t ix : {1, 2, 3}) jobs.push_back(make_job<Capture, add_stream>("task.test.Add", {ix, &sum}));
  const std::vector<Job> copies = jobs;  // the queue copies jobs into its own storage
  jobs.clear();
  for (Job job : copies) {
    EXPECT_STREQ(job.name, "task.test.Add");
    EXPECT_EQ(job.execute(), VIMO_RC_OK);
  }
  EXPECT_EQ(sum, 6);
}

TEST(Job, FailuresReport152) {
  int sum = 0;
  Job failing = make_job<Capture, add_stream>("task.test.Add", {99, &sum});
  EXPECT_EQ(failing.execute(), VIMO_V3DENC_V1_RC_JOB_FAILURE);

  Job empty;
  EXPECT_EQ(empty.execute(), VIMO_V3DENC_V1_RC_JOB_FAILURE);

  // A failing second step fails the job; it runs only after the first succeeded.
  Job chained = make_job<Capture, add_stream>("task.test.Add", {1, &sum});
  const Job second = make_job<Capture, add_stream>("", {99, &sum});
  chained.then_run = second.run;
  chained.then_copy = second.copy;
  second.copy(chained.then_storage, second.storage);
  sum = 0;
  EXPECT_EQ(Job(chained).execute(), VIMO_V3DENC_V1_RC_JOB_FAILURE);
  EXPECT_EQ(sum, 100);
}

struct Step {
  int value;
  std::vector<int>* order;
};

bool record(const Step& s) {
  s.order->push_back(s.value);
  return s.value >= 0;
}

// A job built in its list runs as the one make_job builds; a second step set
// on it replaces any earlier one and runs only after the first succeeded.
TEST(Job, BuiltInPlaceWithASecondStepRunsBothInOrder) {
  std::vector<int> order;
  std::vector<Job> jobs(2);  // built behind the jobs already there
  append_job<Step, record>(jobs, "task.test.Record", {1, &order});
  ASSERT_EQ(jobs.size(), 3U);
  EXPECT_STREQ(jobs[2].name, "task.test.Record");
  EXPECT_EQ(jobs[2].then_run, nullptr);
  set_then<Step, record>(jobs[2], {5, &order});
  set_then<Step, record>(jobs[2], {2, &order});
  EXPECT_EQ(Job(jobs[2]).execute(), VIMO_RC_OK);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  order.clear();
  append_job<Step, record>(jobs, "task.test.Record", {-1, &order});
  set_then<Step, record>(jobs.back(), {3, &order});
  EXPECT_EQ(jobs.back().execute(), VIMO_V3DENC_V1_RC_JOB_FAILURE);
  EXPECT_EQ(order, (std::vector<int>{-1}));
  set_then<Step, record>(jobs[2], {-2, &order});
  EXPECT_EQ(jobs[2].execute(), VIMO_V3DENC_V1_RC_JOB_FAILURE);
  EXPECT_EQ(order, (std::vector<int>{-1, 1, -2}));
}

TEST(Job, CopyWithoutCaptureCopiesNameAndRunOnly) {
  Job a;
  a.name = "x";
  a.run = [](void*) { return true; };
  a.storage[0] = std::byte{7};
  const Job b(a);
  EXPECT_EQ(b.name, a.name);
  EXPECT_EQ(b.run, a.run);
  EXPECT_EQ(b.storage[0], std::byte{0});
  EXPECT_EQ(b.then_run, nullptr);
}

}  // namespace v3denc_core_async_job_test
}  // namespace vimo::v3denc::v1::async
