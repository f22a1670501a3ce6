/*
 * Drives the integer and float pair tasks over small synthetic blocks and checks both the
 * rotations chosen and the samples written. PairFixture supplies the block and its subblocks, and
 * run_pair binds them to an Angle task and its matching Process task. The Angle jobs run first,
 * and Process then reads their result through the port bound to the Angle's output. A false from
 * run_pair stands for a refused configuration, a failed append or a failed job, so the refusal
 * cases test it directly. Some tests pass their own job runner to look at the output between jobs.
 */
#include "v3denc/task/awc/pair_tasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace vimo::v3denc::v1::task::zu {
namespace v3denc_task_awc_pair_tasks_test {

// Streams are numbered 0 to streams - 1 and the block starts at sample 0 at 48 kHz. Its length is
// the sum of the subblock lengths, so the subblocks tile it: {40, 88} gives samples 0 to 127.
template <class Block>
struct PairFixture {
  Block block;
  TimeSubblocks subblocks;

  PairFixture(size_t streams, std::vector<uint64_t> lengths) {
    uint64_t n = 0;
    for (uint64_t l : lengths) n += l;
    std::vector<uint64_t> ixs;
    for (uint64_t s = 0; s < streams; ++s) ixs.push_back(s);
    EXPECT_TRUE(block.set_range({0, static_cast<int64_t>(n), 48000}));
    EXPECT_TRUE(block.set_streams(ixs));
    block.bit_depth = std::is_same_v<Block, v1::audio::BlockInt> ? 24 : 0;
    // The subblock list takes its range from the block, so the range has to be set before this and
    // the lengths appended after it.
    subblocks.reset(block.range);
    for (uint64_t l : lengths) EXPECT_TRUE(subblocks.append(l));
  }
  auto& samples(uint64_t s) { return block.table[s].samples; }
};

// Runs the jobs in order on the calling thread and stops at the first failure, leaving the rest
// unrun.
bool run_all(std::vector<async::Job>& jobs) {
  for (auto& j : jobs)
    if (j.execute() != VIMO_RC_OK) return false;
  return true;
}

// Runs an Angle task and the matching Process task over the fixture's block
// (the Process task's jobs through `run_process`).
template <class AngleTask, class ProcessTask, class Block>
bool run_pair(PairFixture<Block>& f, const IxPairs& pairs, AngleTask& angle, ProcessTask& process,
              const std::function<bool(std::vector<async::Job>&)>& run_process = run_all,
              std::vector<uint64_t> streams = {}) {
  // The port type has to follow the sample type, since the same helper serves both the integer and
  // the float tasks.
  const DataType type =
      std::is_same_v<Block, v1::audio::BlockFloat> ? DataType::AudioBlockFloat : DataType::AudioBlockInt32;
  PortSet angle_ports{ports_of(AngleTask::kIndex)};
  EXPECT_TRUE(angle_ports.find(type)->bind(&f.block));
  EXPECT_TRUE(angle_ports.find(DataType::TimeSubblocks)->bind(&f.subblocks));
  typename AngleTask::Config ac;
  // An empty list selects every stream of the block. Pairs index this list rather than the block's
  // stream numbers, though the two agree when all streams are taken.
  if (streams.empty())
    for (uint64_t s = 0; s < f.block.streams.size(); ++s) streams.push_back(s);
  ac.stream_ixs = streams;
  ac.pairs = pairs;
  if (angle.configure(ac, angle_ports) != VIMO_RC_OK) return false;
  PortSet process_ports{ports_of(ProcessTask::kIndex)};
  EXPECT_TRUE(process_ports.find(type)->bind(&f.block));
  EXPECT_TRUE(process_ports.find(DataType::TimeSubblocks)->bind(&f.subblocks));
  // Process gets the rotations through the Angle task's type-erased output, so the Angle object
  // has to outlive the Process jobs.
  EXPECT_TRUE(process_ports.find(DataType::Any)->bind(angle.output()));
  typename ProcessTask::Config pc;
  pc.stream_ixs = ac.stream_ixs;
  if (process.configure(pc, process_ports) != VIMO_RC_OK) return false;
  std::vector<async::Job> jobs;
  // The Angle jobs finish before Process appends its own, so the rotations are in place by then.
  if (angle.append_jobs(jobs, angle_ports) != VIMO_RC_OK) return false;
  for (auto& j : jobs)
    if (j.execute() != VIMO_RC_OK) return false;
  // Leaves run_process with the Process jobs alone; the test that picks jobs by index depends on
  // this.
  jobs.clear();
  if (process.append_jobs(jobs, process_ports) != VIMO_RC_OK) return false;
  return run_process(jobs);
}

// Values are uniform over -amplitude to amplitude, both included. The same seed repeats the
// sequence, and different seeds give streams that are close to uncorrelated.
std::vector<int32_t> noise(size_t n, int32_t amplitude, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> d(-amplitude, amplitude);
  std::vector<int32_t> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

TEST(IcpTasks, IdenticalAndOppositeStreamsPredictToZero) {
  struct Case {
    int32_t sign;
    uint32_t angle;
  };
  // The two ends of the prediction range: an equal stream needs index 47, a negated one index 15,
  // and in both cases nothing is left of stream 1.
  for (const Case c : {Case{1, 47}, Case{-1, 15}}) {
    PairFixture<v1::audio::BlockInt> f(2, {64, 64});
    const auto x = noise(128, 1 << 20, 1);
    for (size_t k = 0; k < 128; ++k) {
      f.samples(0)[k] = x[k];
      f.samples(1)[k] = c.sign * x[k];
    }
    icp::Angle angle;
    icp::Process process;
    ASSERT_TRUE(run_pair(f, {{0, 1}}, angle, process));
    // Each of the two 64-sample subblocks has to carry its own record.
    for (const auto& records : angle.value().subblocks)
      EXPECT_EQ(records, (std::vector<Rotation>{{0, 1, c.angle}})) << c.sign;
    // The reference stream passes through unchanged, since a decoder needs it to undo the
    // prediction.
    EXPECT_EQ(process.block().table[0].samples, f.samples(0));
    EXPECT_EQ(process.block().table[1].samples, std::vector<int32_t>(128, 0)) << c.sign;
  }
}

TEST(IcpTasks, AWeakFirstPairStopsTheSubblocksList) {
  PairFixture<v1::audio::BlockInt> f(4, {128});
  const auto a = noise(128, 1000, 1);
  const auto b = noise(128, 1000, 2);  // uncorrelated with a
  for (size_t k = 0; k < 128; ++k) {
    f.samples(0)[k] = a[k];
    f.samples(1)[k] = b[k];
    // Streams 2 and 3 are equal and would predict perfectly, but their pair comes second. The list
    // ends at the weak pair {0, 1}, so all four streams come out as copies.
    f.samples(2)[k] = f.samples(3)[k] = a[k];
  }
  icp::Angle angle;
  icp::Process process;
  ASSERT_TRUE(run_pair(f, {{0, 1}, {2, 3}}, angle, process));
  EXPECT_TRUE(angle.value().subblocks[0].empty());
  for (uint64_t s = 0; s < 4; ++s) EXPECT_EQ(process.block().table[s].samples, f.samples(s)) << s;
}

TEST(IcpTasks, TwentyFourBitReferenceScalesTheFactorForASixteenBitStream) {
  PairFixture<v1::audio::BlockInt> f(2, {96});
  f.block.table[0].stream_bit_depth = 24;
  f.block.table[1].stream_bit_depth = 16;
  const auto x = noise(96, 30000, 4);
  for (size_t k = 0; k < 96; ++k) {
    // The reference is 2^(24 - 16) = 256 times the 16-bit stream. At most 30000 * 256 = 7680000,
    // it still fits 24 signed bits. The index stays at 47 because the depth difference, not the
    // angle, accounts for the 256.
    f.samples(0)[k] = x[k] * 256;
    f.samples(1)[k] = x[k];
  }
  icp::Angle angle;
  icp::Process process;
  ASSERT_TRUE(run_pair(f, {{0, 1}}, angle, process));
  EXPECT_EQ(angle.value().subblocks[0], (std::vector<Rotation>{{0, 1, 47}}));
  EXPECT_EQ(process.block().table[1].samples, std::vector<int32_t>(96, 0));
  EXPECT_EQ(process.block().table[1].stream_bit_depth, 16);
}

// The integer Process task's job k writes stream positions 2k and 2k + 1
// over every subblock and nothing else, as the coefficients' job k reads
// them: a pair across two jobs is predicted by the job of its second stream.
TEST(IcpTasks, EachJobWritesItsTwoStreamPositions) {
  // Five streams make three jobs, writing positions 0 and 1, 2 and 3, and 4 alone. The pair {0, 3}
  // therefore has its reference in job 0 and its predicted stream in job 1.
  PairFixture<v1::audio::BlockInt> f(5, {40, 88});
  const auto x = noise(128, 1 << 20, 5);
  const auto small = noise(128, 1000, 6);
  for (uint64_t s = 0; s < 5; ++s)
    for (size_t k = 0; k < 128; ++k) f.samples(s)[k] = x[k] / static_cast<int32_t>(s + 2) + 1;
  f.samples(0) = x;
  // Stream 3 is stream 0 plus a little noise: close enough to be worth predicting, but with a
  // residual that is not zero.
  for (size_t k = 0; k < 128; ++k) f.samples(3)[k] = x[k] + small[k];
  icp::Angle angle;
  icp::Process process;
  std::vector<std::vector<int32_t>> after_middle;
  // The middle job runs first, which shows that it takes the reference from the input block and
  // not from what job 0 writes. The output is copied before the other two jobs run.
  ASSERT_TRUE(run_pair(f, {{0, 3}}, angle, process, [&](std::vector<async::Job>& jobs) {
    if (jobs.size() != 3 || jobs[1].execute() != VIMO_RC_OK) return false;
    for (uint64_t s = 0; s < 5; ++s) after_middle.push_back(process.block().table[s].samples);
    return jobs[0].execute() == VIMO_RC_OK && jobs[2].execute() == VIMO_RC_OK;
  }));
  for (const auto& records : angle.value().subblocks) ASSERT_EQ(records.size(), 1U);
  ASSERT_EQ(after_middle.size(), 5U);
  const std::vector<int32_t> untouched(128, 0);
  for (uint64_t s : {0, 1, 4}) EXPECT_EQ(after_middle[s], untouched) << s;
  EXPECT_EQ(after_middle[2], f.samples(2));
  // Position 3 must be neither a plain copy of its input nor unwritten, so it holds a real
  // prediction residual.
  EXPECT_NE(after_middle[3], f.samples(3));
  EXPECT_NE(after_middle[3], untouched);
  for (uint64_t s : {0, 1, 2, 4}) EXPECT_EQ(process.block().table[s].samples, f.samples(s)) << s;
  // Jobs 0 and 2 ran after the copy was taken and must not have touched position 3.
  EXPECT_EQ(process.block().table[3].samples, after_middle[3]);
}

// A chain codes some of the block's streams; the others are in its output
// too and read zero, block after block, also one that an earlier list of
// the task had written.
TEST(IcpTasks, AStreamInNoListReadsZero) {
  PairFixture<v1::audio::BlockInt> f(3, {64});
  for (uint64_t s = 0; s < 3; ++s) f.samples(s) = noise(64, 1 << 16, 20 + static_cast<uint32_t>(s));
  icp::Angle angle;
  icp::Process process;
  // All three streams are coded first, so that stream 1 of the output holds old samples which the
  // next run has to clear.
  ASSERT_TRUE(run_pair(f, {}, angle, process, run_all, {0, 1, 2}));
  for (uint64_t s = 0; s < 3; ++s) EXPECT_EQ(process.block().table[s].samples, f.samples(s)) << s;

  // The step to 64 drops stream 1 from the list; the step to 128 repeats the shorter list and
  // checks that the stream still reads zero.
  for (int64_t start : {64, 128}) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(f.block.set_range({start, start + 64, 48000}));
    for (uint64_t s = 0; s < 3; ++s) f.samples(s) = noise(64, 1 << 16, 30 + static_cast<uint32_t>(start + s));
    // The subblocks must follow the block to its new range before the tasks are configured again.
    f.subblocks.reset(f.block.range);
    ASSERT_TRUE(f.subblocks.append(64));
    ASSERT_TRUE(run_pair(f, {}, angle, process, run_all, {0, 2}));
    EXPECT_EQ(process.block().table[1].samples, std::vector<int32_t>(64, 0));
    EXPECT_EQ(process.block().table[0].samples, f.samples(0));
    EXPECT_EQ(process.block().table[2].samples, f.samples(2));
  }
}

TEST(PcaTasks, IdenticalAndOppositeStreamsRotateByAQuarter) {
  for (const float sign : {1.0f, -1.0f}) {
    PairFixture<v1::audio::BlockFloat> f(2, {100});
    std::mt19937 rng(9);
    std::normal_distribution<float> d(0.0f, 0.2f);
    for (size_t k = 0; k < 100; ++k) {
      f.samples(0)[k] = d(rng);
      f.samples(1)[k] = sign * f.samples(0)[k];
    }
    pca::Angle angle;
    pca::Process process;
    ASSERT_TRUE(run_pair(f, {{0, 1}}, angle, process));
    ASSERT_EQ(angle.value().subblocks[0].size(), 1U);
    EXPECT_EQ(angle.value().subblocks[0][0].angle, 16U) << sign;
    // With equal streams, stream 0 takes the principal component and stream 1 keeps rounding
    // noise, hence the tolerance. For opposite streams just the angle index is checked.
    if (sign > 0) {
      EXPECT_EQ(angle.value().subblocks[0][0], (Rotation{0, 1, 16}));
      for (float v : process.block().table[1].samples) EXPECT_NEAR(v, 0.0f, 1e-6f);
    }
  }
}

TEST(PairTasks, Refusals) {
  PairFixture<v1::audio::BlockInt> f(2, {64});
  icp::Angle angle;
  icp::Process process;
  EXPECT_FALSE(run_pair(f, {{0, 2}}, angle, process));  // a pair position outside the stream list
  icp::Angle self;
  EXPECT_FALSE(run_pair(f, {{1, 1}}, self, process));  // a stream paired with itself
  // A stream in two pairs: the later record would overwrite the earlier one's
  // prediction, which the decoder still undoes.
  PairFixture<v1::audio::BlockInt> three(3, {64});
  icp::Angle chained;
  icp::Process chained_process;
  EXPECT_FALSE(run_pair(three, {{0, 1}, {1, 2}}, chained, chained_process));
  // The shared stream is refused for rotations too, here as the first of one pair and the second
  // of the other.
  PairFixture<v1::audio::BlockFloat> floats(3, {64});
  pca::Angle shared;
  pca::Process shared_process;
  EXPECT_FALSE(run_pair(floats, {{0, 1}, {2, 0}}, shared, shared_process));
  icp::Angle disjoint;
  icp::Process disjoint_process;
  // The counterpart to the refusals: two pairs without a common stream are accepted.
  PairFixture<v1::audio::BlockInt> four(4, {64});
  EXPECT_TRUE(run_pair(four, {{0, 1}, {2, 3}}, disjoint, disjoint_process));
  icp::Angle unbound;
  // Nothing is bound here, so configure itself has to report the error.
  PortSet ports{ports_of(49)};
  EXPECT_EQ(unbound.configure({}, ports), VIMO_RC_ERROR);
  icp::Process no_angles;
  PortSet process_ports{ports_of(50)};
  EXPECT_TRUE(process_ports.find(DataType::AudioBlockInt32)->bind(&f.block));
  EXPECT_TRUE(process_ports.find(DataType::TimeSubblocks)->bind(&f.subblocks));
  EXPECT_EQ(no_angles.configure({}, process_ports), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_awc_pair_tasks_test
}  // namespace vimo::v3denc::v1::task::zu
