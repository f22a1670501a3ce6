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
