/*
 * Checks the order in which JobQueue gives out jobs and how chunks travel between the used and
 * spare lists. Jobs are told apart by name alone and are never run. The tests fill queues through
 * add, then compare the names from drain with the expected order: smallest key first, and within a
 * chunk the last appended job first.
 */
#include "v3denc/core/async/job_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vimo::v3denc::v1::async {
namespace v3denc_core_async_job_queue_test {

bool nothing(void*) { return true; }

Job named(const char* name) {
  Job job;
  job.name = name;
  job.run = &nothing;
  return job;
}

// Each call makes a chunk of its own, even for a key already present. Names are given in append
// order, so one call with first, second, third drains as third, second, first.
void add(JobQueue& queue, time::Range key, std::vector<const char*> names) {
  std::vector<Job> jobs;
  for (const char* n : names) jobs.push_back(named(n));
  queue.append(key, jobs.data(), jobs.size());
}

// Empties the queue as it reads, so its emptied chunks end up as spares.
std::vector<std::string> drain(JobQueue& queue) {
  std::vector<std::string> out;
  Job job;
  while (queue.take_newest(job)) out.push_back(job.name);
  return out;
}

TEST(JobQueue, KeysOrderByStartThenStopThenRate) {
  JobQueue queue;
  add(queue, {10, 20, 48000}, {"d"});
  add(queue, {0, 20, 48000}, {"b"});
  // Ties with a1 on start and stop, so only the sample rate, 48000 before 96000, decides between
  // them.
  add(queue, {0, 10, 96000}, {"a2"});
  add(queue, {0, 10, 48000}, {"a1"});
  add(queue, {-5, 0, 48000}, {"neg"});
  EXPECT_EQ(queue.size(), 5u);
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"neg", "a1", "a2", "b", "d"}));
  EXPECT_EQ(queue.size(), 0u);
}

TEST(JobQueue, TakesTheNewestJobOfTheEarliestChunk) {
  JobQueue queue;
  add(queue, {256, 512, 48000}, {"later"});
  add(queue, {0, 256, 48000}, {"first", "second", "third"});
  Job job;
  time::Range key;
  ASSERT_TRUE(queue.take_newest(job, key));
  EXPECT_STREQ(job.name, "third");
  EXPECT_EQ(key.start, 0);
  EXPECT_EQ(key.stop, 256);
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"second", "first", "later"}));
  EXPECT_FALSE(queue.take_newest(job));
  // Emptied chunks are kept for reuse.
  EXPECT_EQ(queue.spare_count(), 2u);
}

TEST(JobQueue, MergeKeepsArrivalOrderOfEqualKeysAndHandsBackSpares) {
  Job job;
  JobQueue base;
  add(base, {0, 256, 48000}, {"r0"});
  add(base, {512, 768, 48000}, {"r2"});
  // The three negative keys sort before r0, so the three takes below remove just these jobs and
  // leave r0 and r2 in place.
  add(base, {-300, -299, 48000}, {"s1"});
  add(base, {-200, -199, 48000}, {"s2"});
  add(base, {-100, -99, 48000}, {"s3"});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(base.take_newest(job));  // three chunks go spare
  ASSERT_EQ(base.spare_count(), 3u);

  JobQueue pending;
  add(pending, {0, 256, 48000}, {"p0"});
  add(pending, {256, 512, 48000}, {"p1"});
  ASSERT_EQ(pending.spare_count(), 0u);

  base.merge_from(pending);
  EXPECT_EQ(base.size(), 4u);
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_FALSE(pending.has_chunks());
  // Two chunks moved in, so two of the three spares were handed over and one stayed.
  EXPECT_EQ(pending.spare_count(), 2u);
  EXPECT_EQ(base.spare_count(), 1u);
  EXPECT_EQ(drain(base), (std::vector<std::string>{"r0", "p0", "p1", "r2"}));
}

TEST(JobQueue, MergeInFrontPutsNewChunksBeforeOlderOnesOfTheirKey) {
  JobQueue base;
  add(base, {0, 256, 48000}, {"r0"});
  add(base, {256, 512, 48000}, {"r1"});
  add(base, {-300, -299, 48000}, {"s"});
  Job job;
  ASSERT_TRUE(base.take_newest(job));  // one chunk goes spare
  JobQueue pending;
  add(pending, {0, 256, 48000}, {"p0"});
  // Same key as p0 but a chunk of its own: both must pass in front of r0 without changing places
  // with each other.
  add(pending, {0, 256, 48000}, {"q0"});
  add(pending, {256, 512, 48000}, {"p1"});
  add(pending, {512, 768, 48000}, {"p2"});

  base.merge_in_front_from(pending);
  EXPECT_EQ(base.size(), 6u);
  EXPECT_FALSE(pending.has_chunks());
  EXPECT_EQ(pending.size(), 0u);
  // Four chunks moved, but base had a single spare to hand back.
  EXPECT_EQ(pending.spare_count(), 1u);
  EXPECT_EQ(drain(base), (std::vector<std::string>{"p0", "q0", "r0", "p1", "r1", "p2"}));
}

TEST(JobQueue, PutBackUndoesTakesEvenAfterOtherChunksArrived) {
  JobQueue queue;
  add(queue, {0, 256, 48000}, {"a0", "a1", "a2"});
  add(queue, {0, 256, 48000}, {"a3"});  // equal key, arrived later
  add(queue, {256, 512, 48000}, {"b0", "b1"});
  const std::vector<std::string> whole{"a2", "a1", "a0", "a3", "b1", "b0"};
  // The counts stop at different places: 1 leaves the first chunk partly filled, 3 empties it
  // while a3 still holds the key, 4 uses up the key, and 6 empties the queue.
  for (std::size_t taken : {1, 3, 4, 6}) {
    SCOPED_TRACE(taken);
    JobQueue copy;
    add(copy, {0, 256, 48000}, {"a0", "a1", "a2"});
    add(copy, {0, 256, 48000}, {"a3"});
    add(copy, {256, 512, 48000}, {"b0", "b1"});
    std::vector<Job> jobs(taken);
    std::vector<time::Range> keys(taken);
    for (std::size_t i = 0; i < taken; ++i) ASSERT_TRUE(copy.take_newest(jobs[i], keys[i]));
    // A smaller key arriving meanwhile still runs first.
    add(copy, {-256, 0, 48000}, {"early"});
    // Back by runs of one key, as the pool gives back a batch.
    for (std::size_t first = 0; first < taken;) {
      std::size_t last = first + 1;
      while (last < taken && keys[last].start == keys[first].start) ++last;
      // With 6 taken this runs twice, for 4 jobs and then 2. With 3 taken, the jobs go on top of
      // a3 in its chunk, as a0, a1, a2, so a2 is again the first one out.
      copy.put_back(keys[first], &jobs[first], last - first);
      first = last;
    }
    EXPECT_EQ(copy.size(), whole.size() + 1);
    std::vector<std::string> expected{"early"};
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_EQ(drain(copy), expected);
  }
  EXPECT_EQ(drain(queue), whole);
}

TEST(JobQueue, ClearMovesEveryChunkToTheSpares) {
  JobQueue queue;
  add(queue, {0, 1, 1}, {"a", "b"});
  add(queue, {1, 2, 1}, {"c"});
  queue.clear();
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_FALSE(queue.has_chunks());
  EXPECT_EQ(queue.spare_count(), 2u);
  // A reused chunk starts empty.
  add(queue, {5, 6, 1}, {"d"});
  EXPECT_EQ(drain(queue), std::vector<std::string>{"d"});
}

TEST(JobQueue, ChunkWithoutJobsStaysSpare) {
  JobQueue queue;
  JobQueue::Chunk& chunk = queue.front_spare();
  chunk.key = {0, 256, 48000};
  queue.use_front_spare();
  EXPECT_FALSE(queue.has_chunks());
  EXPECT_EQ(queue.spare_count(), 1u);
  // The refused chunk is still the front spare and keeps the key set above, so adding a job is
  // enough to make it usable.
  queue.front_spare().jobs.push_back(named("j"));
  queue.use_front_spare();
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.spare_count(), 0u);
}

}  // namespace v3denc_core_async_job_queue_test
}  // namespace vimo::v3denc::v1::async
