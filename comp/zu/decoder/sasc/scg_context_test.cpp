/*
 * Checks the stream set, the reverse walk over a plan, the delay line and the plan copy on streams
 * of a few samples, with expected values that can be worked out by hand. Pool wraps a configured
 * StreamPool that takes and returns whole float vectors. The delay tests make a new Pool for each
 * block, so whatever carries over must come from the DelayLine.
 */
#include "comp/zu/decoder/sasc/scg_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu::decoder::context {
namespace comp_zu_decoder_sasc_scg_context_test {

struct Pool {
  StreamPool pool;
  explicit Pool(uint32_t n = 4) {
    EXPECT_EQ(pool.configure(memory::Manager::heap(), 0, 48000, 24, 8), VIMO_RC_OK);
    pool.reset(n);
  }
  AudioStream* add(uint64_t index, std::vector<float> values) {
    AudioStream* s = pool.claim(index, values.size(), {1, 0}, 24, 512, AudioStream::kFloat);
    // EXPECT_NE rather than ASSERT_NE, which cannot be used in a function that returns a value.
    EXPECT_NE(s, nullptr);
    std::copy(values.begin(), values.end(), s->floats());
    return s;
  }
  std::vector<float> values(uint64_t index) {
    AudioStream* s = pool.find_used(index);
    return s == nullptr ? std::vector<float>{} : std::vector<float>(s->floats(), s->floats() + s->sample_count);
  }
};

StreamSet set_of(std::initializer_list<uint64_t> members) {
  StreamSet s;
  for (uint64_t m : members) s.insert(m);
  return s;
}

TEST(ScgStreamSet, FirstAndSizeAgreeWithTheMembers) {
  // The lists include unsorted members and a duplicate: {7, 7, 2} must count as two members with 2
  // as the first.
  for (const std::vector<uint64_t>& members : {std::vector<uint64_t>{0}, {5}, {3, 9, 4}, {7, 7, 2}, {1, 0, 64}}) {
    StreamSet s;
    for (uint64_t m : members) s.insert(m);
    const std::vector<uint64_t> all = s.members();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(s.first(), all.front()) << members.size();
    EXPECT_EQ(s.size(), all.size()) << members.size();
  }
  // An index once passed in and refused leaves the set as it was.
  StreamSet s = set_of({6});
  // kLimit itself is the first index refused; the largest one accepted is one below it.
  EXPECT_FALSE(s.insert(StreamSet::kLimit));
  EXPECT_EQ(s.first(), 6u);
  EXPECT_EQ(s.size(), 1u);
}

TEST(ScgUndoPlan, TakesFoldsOutInReverseOrder) {
  Pool p;
  p.add(0, {1, 2, 3, 4});
  p.add(1, {10, 20, 30, 40});
  // The encoder scaled 0 by 2 (layer 0), then folded 0 into 1 at half gain
  // (layer 1); undone last step first.
  const std::vector<PlanStep> plan = {{0, 0, 0x1000000, 0, 0}, {0, 1, 0x400000, 1, 0}};
  ASSERT_TRUE(undo_plan(p.pool, plan, 2, set_of({0, 1}), std::nullopt));
  // The gain 0x400000 is 0.5 in Q23, so the first sample becomes 10 - 0.5 * 1 = 9.5.
  EXPECT_EQ(p.values(1), (std::vector<float>{9.5F, 19, 28.5F, 38}));
  // Below the limit a scaling does nothing.
  EXPECT_EQ(p.values(0), (std::vector<float>{1, 2, 3, 4}));
  // At or above the limit: the scaling applies and the fold stays.
  ASSERT_TRUE(undo_plan(p.pool, plan, 0, set_of({0, 1}), SampleRange{1, 3}));
  EXPECT_EQ(p.values(0), (std::vector<float>{1, 4, 6, 4}));
  EXPECT_EQ(p.values(1), (std::vector<float>{9.5F, 19, 28.5F, 38}));
}

TEST(ScgUndoPlan, StepsPassedOverOrRefused) {
  struct Case {
    const char* name;
    PlanStep step;
    std::initializer_list<uint64_t> active;
    bool ok;
    float target0;
  };
  // target0 is the first sample of stream 1 after the call. It stays at 10 unless the fold is
  // taken out at unit gain, which gives 10 - 1 = 9.
  const Case cases[] = {
      {"source not decoded", {2, 1, 0x800000, 0, 0}, {0, 1}, true, 10},
      {"target not decoded", {0, 2, 0x800000, 0, 0}, {0, 1}, false, 10},
      {"skipped", {0, 1, 0x800000, 0, 1}, {0, 1}, true, 10},
      {"self fold below the limit", {1, 1, 0x400000, 0, 0}, {0, 1}, true, 10},
      {"fold", {0, 1, 0x800000, 0, 0}, {0, 1}, true, 9},
      {"fold at the limit", {0, 1, 0x800000, 3, 0}, {0, 1}, true, 10},
  };
  for (const Case& c : cases) {
    Pool p;
    p.add(0, {1, 1, 1, 1});
    p.add(1, {10, 10, 10, 10});
    EXPECT_EQ(undo_plan(p.pool, {&c.step, 1}, 3, set_of(c.active), std::nullopt), c.ok) << c.name;
    EXPECT_EQ(p.values(1)[0], c.target0) << c.name;
  }
  // Folds need equal lengths.
  Pool p;
  // One sample shorter than its target, which must be refused even though the step is otherwise
  // valid.
  p.add(0, {1, 1, 1});
  p.add(1, {10, 10, 10, 10});
  const PlanStep fold{0, 1, 0x800000, 0, 0};
  EXPECT_FALSE(undo_plan(p.pool, {&fold, 1}, 3, set_of({0, 1}), std::nullopt));
}

// Blocks shorter and longer than the line come out delayed by exactly its
// length.
TEST(ScgDelayLine, DelaysAcrossBlocks) {
  // Below, equal to and above the line's length of 5, so both copying branches of run and the
  // border between them are covered.
  for (uint64_t n : {3u, 5u, 8u}) {
    DelayLine line(2, 2, {1, 0}, 5);
    std::vector<float> out;
    // The input counts up from 1 over all blocks, so output sample i must be i - 4 once the five
    // zeros are through.
    float next = 1;
    for (int block = 0; block < 6; ++block) {
      Pool p(static_cast<uint32_t>(n));
      std::vector<float> in(n);
      for (float& v : in) v = next++;
      p.add(2, in);
      ASSERT_EQ(line.run(p.pool, 512), VIMO_RC_OK);
      // Stage 2 times the lead-in of 512.
      EXPECT_EQ(p.pool.find_used(2)->latency, 1024u);
      for (float v : p.values(2)) out.push_back(v);
    }
    for (uint64_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i], i < 5 ? 0.0F : static_cast<float>(i - 4)) << n << " " << i;
  }
  DelayLine line(6, 1, {1, 0}, 4);
  Pool p;
  EXPECT_EQ(line.run(p.pool, 512), VIMO_RC_ERROR) << "stream not decoded";
}

TEST(ScgDelayLine, DrainAppendsTheHeldSamples) {
  DelayLine line(1, 1, {2, 0}, 3);
  {
    Pool p;
    p.add(1, {1, 2, 3, 4});
    ASSERT_EQ(line.run(p.pool, 512), VIMO_RC_OK);
    // Three zeros come out first and the line keeps 2, 3 and 4 for the drains below.
    EXPECT_EQ(p.values(1), (std::vector<float>{0, 0, 0, 1}));
  }
  {
    // A used stream: lengthened by the line, then held samples and zeros.
    Pool p;
    p.add(1, {7, 7});
    // Two used samples and a line of three make five; the sevens are replaced.
    ASSERT_EQ(line.drain(p.pool, 256), VIMO_RC_OK);
    EXPECT_EQ(p.values(1), (std::vector<float>{2, 3, 4, 0, 0}));
    EXPECT_EQ(p.pool.find_used(1)->latency, 256u);
  }
  {
    // A free slot is claimed at the line's position.
    Pool p;
    // Draining does not empty the line, so the same three samples come out again in this new pool.
    ASSERT_EQ(line.drain(p.pool, 256), VIMO_RC_OK);
    EXPECT_EQ(p.values(1), (std::vector<float>{2, 3, 4}));
    // The divisor comes from the position given to the line's constructor, as there is no stream
    // to take it from.
    EXPECT_EQ(p.pool.find_used(1)->rate_divisor, 2u);
  }
}

TEST(ScgPlanCopy, StepsKeepTheirOrderUnskipped) {
  sasc::scg::Plan plan;
  // Each step lists source, destination, gain and layer; the skip mark is added by the copy.
  const vimo_zu_sasc_scg_Layer_t steps[] = {{0, 1, 0x400000, 1}, {2, 2, 0x800000, 3}};
  ASSERT_TRUE(plan.assign(steps, 2));
  const std::vector<PlanStep> copy = copy_plan(plan);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].target, 1u);
  EXPECT_EQ(copy[0].gain, 0x400000);
  EXPECT_EQ(copy[1].layer, 3u);
  EXPECT_EQ(copy[1].skip, 0);
}

}  // namespace comp_zu_decoder_sasc_scg_context_test
}  // namespace vimo::zu::decoder::context
