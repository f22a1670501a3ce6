#include "v3denc/task/transient/detection_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace vimo::v3denc::v1::task::transient {
namespace v3denc_task_transient_detection_tasks_test {

bool run_all(std::vector<async::Job>& jobs) {
  for (auto& job : jobs)
    if (job.execute() != VIMO_RC_OK) return false;
  jobs.clear();
  return true;
}

constexpr uint64_t kRate = 48000;
constexpr uint64_t kBlock = 2048;

// Both followers of one block; two instances take the blocks in turn so that
// a detector can read the next block's envelopes as its look-ahead.
struct Followers {
  time::Range range{};
  v1::audio::BlockFloat block;  // the block's samples
  EnvelopeFollower plain;
  HighPassEnvelopeFollower high;
  std::unique_ptr<PortSet> plain_ports, high_ports;

  void wire(v1::audio::BlockFloat& input, const StreamIxs& streams, const Followers* before) {
    plain.state = before ? before->plain.state : std::make_shared<EnvelopeFollower::State>();
    high.state = before ? before->high.state : std::make_shared<HighPassEnvelopeFollower::State>();
    plain_ports = std::make_unique<PortSet>(ports_of(109));
    ASSERT_TRUE(plain_ports->find(DataType::AudioBlockFloat)->bind(&block));
    ASSERT_EQ(plain.configure({kBlock, kRate, streams}, *plain_ports), VIMO_RC_OK);
    high_ports = std::make_unique<PortSet>(ports_of(110));
    ASSERT_TRUE(high_ports->find(DataType::AudioBlockFloat)->bind(&input));
    ASSERT_TRUE(high_ports->find(DataType::TimeRange)->bind(&range));
    ASSERT_EQ(high.configure({kBlock, kRate, streams}, *high_ports), VIMO_RC_OK);
  }
  [[nodiscard]] bool run(const v1::audio::BlockFloat& input, int64_t start, const StreamIxs& streams) {
    range = {start, start + static_cast<int64_t>(kBlock), kRate};
    std::vector<async::Job> jobs;
    return block.set_range(range) && block.set_streams(streams) && input.copy_range_to(block, range) == VIMO_RC_OK &&
           plain.append_jobs(jobs, *plain_ports) == VIMO_RC_OK && high.append_jobs(jobs, *high_ports) == VIMO_RC_OK &&
           run_all(jobs);
  }
};

// The detectors and combiners of one block.
struct Detection {
  time::Range range{};
  EnvelopeDetector plain, high;
  StreamDetectionCombiner streams;
  DetectionCombiner decision;
  std::vector<std::unique_ptr<PortSet>> ports;

  void wire(Followers (&f)[2], const StreamIxs& list, const Detection* before) {
    plain.state = before ? before->plain.state : std::make_shared<EnvelopeDetector::State>();
    high.state = before ? before->high.state : std::make_shared<EnvelopeDetector::State>();
    auto detector = [&](EnvelopeDetector& d, bool high_pass) {
      ports.push_back(std::make_unique<PortSet>(ports_of(108)));
      for (auto& g : f) {
        void* out = high_pass ? g.high.output() : g.plain.output();
        ASSERT_TRUE(ports.back()->find(DataType::AudioBlockFloat)->bind(out));
      }
      ASSERT_TRUE(ports.back()->find(DataType::TimeRange)->bind(&range));
      ASSERT_EQ(d.configure({kBlock, kRate, list}, *ports.back()), VIMO_RC_OK);
    };
    detector(plain, false);
    detector(high, true);
    for (const size_t index : {size_t{111}, size_t{107}}) {
      ports.push_back(std::make_unique<PortSet>(ports_of(index)));
      ASSERT_TRUE(ports.back()->find(DataType::TransientDetections)->bind(plain.output()));
      ASSERT_TRUE(ports.back()->find(DataType::TransientDetections)->bind(high.output()));
    }
    ASSERT_EQ(streams.configure({list}, *ports[2]), VIMO_RC_OK);
    ASSERT_EQ(decision.configure({list}, *ports[3]), VIMO_RC_OK);
  }
  [[nodiscard]] bool run(int64_t start) {
    range = {start, start + static_cast<int64_t>(kBlock), kRate};
    std::vector<async::Job> jobs;
    return plain.append_jobs(jobs, *ports[0]) == VIMO_RC_OK && high.append_jobs(jobs, *ports[1]) == VIMO_RC_OK &&
           run_all(jobs) && streams.append_jobs(jobs, *ports[2]) == VIMO_RC_OK &&
           decision.append_jobs(jobs, *ports[3]) == VIMO_RC_OK && run_all(jobs);
  }
};

struct Result {
  std::vector<float> decision;
  std::vector<std::vector<uint8_t>> streams;  // per stream
};

// Runs `blocks` blocks of the input through wired followers and detection
// stages, the stages in turn; with `poison` every output's flags hold
// garbage before each block (the tasks only size them: their jobs write
// every flag).
Result run_blocks(v1::audio::BlockFloat& input, Followers (&f)[2], const std::vector<std::unique_ptr<Detection>>& d,
                  const StreamIxs& list, uint64_t blocks, bool poison) {
  Result r;
  r.streams.resize(list.size());
  EXPECT_TRUE(f[0].run(input, 0, list));
  for (uint64_t b = 0; b < blocks; ++b) {
    const auto start = static_cast<int64_t>(b * kBlock);
    EXPECT_TRUE(f[(b + 1) % 2].run(input, start + static_cast<int64_t>(kBlock), list));
    auto& stage = *d[b % d.size()];
    if (poison) {
      for (void* out : {stage.plain.output(), stage.high.output(), stage.streams.output()})
        for (auto& flags : static_cast<v1::transient::Detections*>(out)->streams)
          std::fill(flags.begin(), flags.end(), uint8_t{0xA5});
      auto& decision = *static_cast<v1::transient::Decision*>(stage.decision.output());
      std::fill(decision.flags.begin(), decision.flags.end(), std::nanf(""));
    }
    EXPECT_TRUE(stage.run(start)) << b;
    const auto& out = stage.decision.decision();
    EXPECT_EQ(out.range, (time::Range{start, start + static_cast<int64_t>(kBlock), kRate}));
    r.decision.insert(r.decision.end(), out.flags.begin(), out.flags.end());
    for (uint64_t s = 0; s < list.size(); ++s) {
      const auto flags = stage.streams.detections().flags_of(list[s]);
      r.streams[s].insert(r.streams[s].end(), flags.begin(), flags.end());
    }
  }
  return r;
}

// Wires followers and `stages` detection stages for `list` (fresh states),
// or wires them again when they were wired before.
void wire_all(v1::audio::BlockFloat& input, Followers (&f)[2], std::vector<std::unique_ptr<Detection>>& d,
              uint64_t stages, const StreamIxs& list) {
  f[0].wire(input, list, nullptr);
  f[1].wire(input, list, &f[0]);
  while (d.size() < stages) d.push_back(std::make_unique<Detection>());
  for (uint64_t k = 0; k < stages; ++k) {
    d[k]->ports.clear();
    d[k]->wire(f, list, k == 0 ? nullptr : d.front().get());
  }
}

// Detects over `blocks` blocks of the input's streams with `stages`
// detection stages.
Result detect(v1::audio::BlockFloat& input, uint64_t blocks, uint64_t stages, bool poison = false) {
  Followers f[2];
  std::vector<std::unique_ptr<Detection>> d;
  wire_all(input, f, d, stages, input.streams);
  return run_blocks(input, f, d, input.streams, blocks, poison);
}

v1::audio::BlockFloat make_input(uint64_t blocks, uint64_t streams) {
  v1::audio::BlockFloat in;
  StreamIxs list;
  for (uint64_t s = 0; s < streams; ++s) list.push_back(s);
  EXPECT_TRUE(in.set_range({0, static_cast<int64_t>((blocks + 2) * kBlock), kRate}));
  EXPECT_TRUE(in.set_streams(list));
  return in;
}

uint64_t count(const std::vector<float>& v) { return static_cast<uint64_t>(std::count(v.begin(), v.end(), 1.0F)); }

TEST(TransientTasks, SilenceFlagsNothing) {
  auto in = make_input(3, 2);
  const Result r = detect(in, 3, 1);
  EXPECT_EQ(count(r.decision), 0u);
  EXPECT_EQ(r.decision.size(), 3 * kBlock);
}

TEST(TransientTasks, ClickFlagsTheRiseBeforeItsPeakInItsStreamOnly) {
  constexpr uint64_t kBlocks = 4;
  // A low hum in both streams, a decaying 10 kHz burst in stream 1 at 5000,
  // and one just past the end of block 2 (at 3 * 2048 + 20).
  auto in = make_input(kBlocks, 2);
  for (uint64_t s = 0; s < 2; ++s) {
    auto& x = in.table[s].samples;
    for (uint64_t n = 0; n < x.size(); ++n)
      x[n] = 0.01F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 200.0 * static_cast<double>(n) / kRate));
  }
  auto& x = in.table[1].samples;
  for (const uint64_t at : {uint64_t{5000}, 3 * kBlock + 20}) {
    for (uint64_t n = 0; n < 400; ++n)
      x[at + n] += static_cast<float>(std::exp(-static_cast<double>(n) / 60.0) *
                                      std::sin(2.0 * std::numbers::pi * 10000.0 * static_cast<double>(n) / kRate));
  }
  const Result one = detect(in, kBlocks, 1);
  // Stream 0 has no attack; stream 1 is flagged just before each burst.
  EXPECT_EQ(std::count(one.streams[0].begin(), one.streams[0].end(), 1), 0);
  for (const uint64_t at : {uint64_t{5000}, 3 * kBlock + 20}) {
    EXPECT_EQ(one.streams[1][at - 1], 1) << at;
    EXPECT_EQ(one.decision[at - 1], 1.0F) << at;
    EXPECT_EQ(one.decision[at + 100], 0.0F) << at;
  }
  // The second burst's onset lies in block 3 but its envelope peak too: the
  // flags start right before it; nothing earlier in block 2 is flagged.
  EXPECT_EQ(std::count(one.decision.begin() + 5100, one.decision.begin() + 3 * kBlock, 1.0F), 0);
  EXPECT_GT(count(one.decision), 0u);

  // Three stages sharing the states give exactly the same flags, and so do
  // outputs that held garbage before every block.
  for (const uint64_t stages : {1u, 3u}) {
    const Result again = detect(in, kBlocks, stages, true);
    EXPECT_EQ(again.decision, one.decision) << stages;
    EXPECT_EQ(again.streams, one.streams) << stages;
  }
}

// Each follower instance only sizes its blocks to the next range before its
// jobs write them whole: over blocks taken in turn by two instances, the
// outputs are the kernels run straight over the signal (the high-pass one
// block at a time over silence before the start), to the bit.
TEST(TransientTasks, FollowersGiveTheKernelsRunStraight) {
  constexpr uint64_t kBlocks = 5;
  auto in = make_input(kBlocks, 2);
  for (uint64_t s = 0; s < 2; ++s) {
    auto& x = in.table[s].samples;
    for (uint64_t n = 0; n < x.size(); ++n) {
      const auto t = static_cast<double>(n) / kRate;
      x[n] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * (300.0 + 900.0 * s) * t) +
                                0.2 * std::sin(2.0 * std::numbers::pi * 7000.0 * t * t * (s + 1)));
    }
  }
  const StreamIxs list = in.streams;
  Followers f[2];
  f[0].wire(in, list, nullptr);
  f[1].wire(in, list, &f[0]);
  ::vimo::zu::transient::HighPassFilter filter;
  ASSERT_TRUE(filter.configure(kRate, kBlock));
  const uint64_t h = filter.margin();
  ASSERT_LT(h, kBlock);
  const ::vimo::zu::transient::FollowerParams block_params{kBlock, ::vimo::zu::transient::kEnvelopeFloor,
                                                           ::vimo::zu::transient::release_coefficient(kRate)};
  std::vector<std::vector<float>> plain(list.size(), std::vector<float>(kBlocks * kBlock));
  for (uint64_t s = 0; s < list.size(); ++s) {
    float e = 0.0F;
    auto whole = block_params;
    whole.count = plain[s].size();
    ASSERT_TRUE(::vimo::zu::transient::follow_envelope(plain[s], {in.table[s].samples.data(), whole.count}, e, whole));
  }
  std::vector<float> high_e(list.size(), 0.0F);
  for (uint64_t b = 0; b < kBlocks; ++b) {
    auto& g = f[b % 2];
    const auto start = static_cast<int64_t>(b * kBlock);
    ASSERT_TRUE(g.run(in, start, list)) << b;
    for (uint64_t s = 0; s < list.size(); ++s) {
      const auto& x = in.table[s].samples;
      const auto p = g.plain.block().samples_of(list[s]);
      ASSERT_TRUE(p.valid);
      EXPECT_TRUE(std::equal(p.begin, p.begin + kBlock, plain[s].begin() + start)) << b << " " << s;
      std::vector<float> wide(kBlock + 2 * h, 0.0F), high(kBlock), envelope(kBlock);
      for (int64_t i = 0; i < static_cast<int64_t>(wide.size()); ++i) {
        const int64_t t = start - static_cast<int64_t>(h) + i;
        if (t >= 0) wide[static_cast<size_t>(i)] = x[static_cast<size_t>(t)];
      }
      ASSERT_TRUE(filter.filter(wide, high));
      ASSERT_TRUE(::vimo::zu::transient::follow_envelope(envelope, high, high_e[s], block_params));
      const auto q = g.high.block().samples_of(list[s]);
      ASSERT_TRUE(q.valid);
      EXPECT_TRUE(std::equal(q.begin, q.begin + kBlock, envelope.begin())) << b << " " << s;
    }
  }
}

TEST(TransientTasks, TasksConfiguredAgainForOtherStreamsDetectAsFreshOnes) {
  // A click in every stream, each at its own place.
  auto input = make_input(4, 3);
  for (uint64_t s = 0; s < 3; ++s) input.table[s].samples[2500 + 1800 * s] = 0.9F;
  const StreamIxs some{2, 0};
  Followers f[2];
  std::vector<std::unique_ptr<Detection>> d;
  wire_all(input, f, d, 2, input.streams);
  const Result first = run_blocks(input, f, d, input.streams, 3, false);
  ASSERT_EQ(first.streams.size(), 3u);
  wire_all(input, f, d, 2, some);
  const Result again = run_blocks(input, f, d, some, 4, true);
  Followers fresh_f[2];
  std::vector<std::unique_ptr<Detection>> fresh_d;
  wire_all(input, fresh_f, fresh_d, 2, some);
  const Result fresh = run_blocks(input, fresh_f, fresh_d, some, 4, false);
  EXPECT_EQ(again.streams, fresh.streams);
  EXPECT_EQ(again.decision, fresh.decision);
  // Stream 1's click is not in the decision of streams 2 and 0.
  const std::vector<float> fresh_first(fresh.decision.begin(), fresh.decision.begin() + 3 * kBlock);
  EXPECT_GT(count(first.decision), count(fresh_first));
  for (void* out : {f[0].high.output(), f[1].plain.output()})
    EXPECT_EQ(static_cast<v1::audio::BlockFloat*>(out)->streams, some);
  for (void* out : {d[0]->plain.output(), d[1]->high.output()})
    EXPECT_EQ(static_cast<v1::transient::Detections*>(out)->active, some);
}

TEST(TransientTasks, RefusedConfigurations) {
  v1::audio::BlockFloat envelope;
  time::Range range{0, 1000, kRate};
  PortSet ports(ports_of(108));
  ASSERT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&envelope));
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&range));
  struct Case {
    uint64_t block;
    uint64_t rate;
    vimo_ReturnCode_t expected;
  };
  for (const Case& c : {Case{1000, 48000, VIMO_RC_ERROR}, Case{1024, 48000, VIMO_RC_OK},
                        Case{1024, 96000, VIMO_RC_ERROR}, Case{2048, 44100, VIMO_RC_OK}}) {
    EnvelopeDetector d;
    d.state = std::make_shared<EnvelopeDetector::State>();
    EXPECT_EQ(d.configure({c.block, c.rate, {0, 3}}, ports), c.expected) << c.block << " " << c.rate;
    if (c.expected == VIMO_RC_OK) {
      EXPECT_EQ(d.state->size(), 4u);
    }
  }
  // Unbound inputs and an empty stream list of the high-pass follower.
  HighPassEnvelopeFollower h;
  h.state = std::make_shared<HighPassEnvelopeFollower::State>();
  PortSet none(ports_of(110));
  EXPECT_EQ(h.configure({1024, kRate, {0}}, none), VIMO_RC_ERROR);
  PortSet with_range(ports_of(110));
  ASSERT_TRUE(with_range.find(DataType::TimeRange)->bind(&range));
  EXPECT_EQ(h.configure({1024, kRate, {}}, with_range), VIMO_RC_ERROR);
  EXPECT_EQ(h.configure({1024, kRate, {0}}, with_range), VIMO_RC_OK);
  // Rates other than 32, 44.1 and 48 kHz have no release: both followers
  // refuse them.
  EXPECT_EQ(h.configure({1024, 96000, {0}}, with_range), VIMO_RC_ERROR);
  EnvelopeFollower plain;
  plain.state = std::make_shared<EnvelopeFollower::State>();
  v1::audio::BlockFloat block;
  PortSet plain_ports(ports_of(109));
  ASSERT_TRUE(plain_ports.find(DataType::AudioBlockFloat)->bind(&block));
  EXPECT_EQ(plain.configure({1024, 22050, {0}}, plain_ports), VIMO_RC_ERROR);
  EXPECT_EQ(plain.configure({1024, 44100, {0}}, plain_ports), VIMO_RC_OK);
  DetectionCombiner c;
  PortSet one(ports_of(107));
  v1::transient::Detections det;
  ASSERT_TRUE(one.find(DataType::TransientDetections)->bind(&det));
  DetectionCombiner::Config config;
  config.stream_ixs = {0};
  EXPECT_EQ(c.configure(config, one), VIMO_RC_ERROR);
}

TEST(TransientTasks, GatheringReadsSilenceBeforeTheStart) {
  v1::audio::BlockFloat a, b, wide;
  ASSERT_TRUE(a.set_range({0, 100, kRate}) && a.set_streams({0}));
  ASSERT_TRUE(b.set_range({100, 200, kRate}) && b.set_streams({0}));
  std::fill(a.table[0].samples.begin(), a.table[0].samples.end(), 1.0F);
  std::fill(b.table[0].samples.begin(), b.table[0].samples.end(), 2.0F);
  std::vector<void*> inputs{&b, &a};
  ASSERT_TRUE(wide.set_range({-10, 150, kRate}) && wide.set_streams({0}));
  std::fill(wide.table[0].samples.begin(), wide.table[0].samples.end(), 7.0F);
  ASSERT_EQ(gather_blocks(inputs, wide), VIMO_RC_OK);
  const auto& w = wide.table[0].samples;
  EXPECT_EQ(w[0], 0.0F);
  EXPECT_EQ(w[9], 0.0F);
  EXPECT_EQ(w[10], 1.0F);
  EXPECT_EQ(w[109], 1.0F);
  EXPECT_EQ(w[110], 2.0F);
  EXPECT_EQ(w[159], 2.0F);
  // A gap, a range past the inputs, a null input.
  ASSERT_TRUE(wide.set_range({150, 250, kRate}));
  EXPECT_NE(gather_blocks(inputs, wide), VIMO_RC_OK);
  std::vector<void*> gap{&b};
  ASSERT_TRUE(wide.set_range({-10, 150, kRate}));
  EXPECT_NE(gather_blocks(gap, wide), VIMO_RC_OK);
  std::vector<void*> null{nullptr};
  EXPECT_NE(gather_blocks(null, wide), VIMO_RC_OK);
}

// The decision is 1.0 exactly where a listed stream of either detection has
// a nonzero flag, over a range that fills no whole vector, and holds nothing
// of an earlier block; a stream outside the list counts for nothing, and a
// stream whose flags do not span the range fails the run.
TEST(TransientTasks, TheDecisionIsTheUnionOfTheListedStreams) {
  constexpr int64_t kLength = 1000;
  const time::Range range{4096, 4096 + kLength, kRate};
  v1::transient::Detections a, b;
  for (auto* d : {&a, &b}) {
    d->set_streams({0, 1, 2, 3});
    d->set_range(range);
  }
  PortSet ports(ports_of(107));
  ASSERT_TRUE(ports.find(DataType::TransientDetections)->bind(&a));
  ASSERT_TRUE(ports.find(DataType::TransientDetections)->bind(&b));
  DetectionCombiner combiner;
  DetectionCombiner::Config config;
  config.stream_ixs = {2, 0, 1};
  ASSERT_EQ(combiner.configure(config, ports), VIMO_RC_OK);
  struct Flag {
    v1::transient::Detections* d;
    uint64_t stream;
    int64_t at;
    uint8_t value;
  };
  const auto decide = [&](const std::vector<Flag>& set) {
    for (auto* d : {&a, &b})
      for (uint64_t s = 0; s < 4; ++s) std::fill(d->streams[s].begin(), d->streams[s].end(), uint8_t{0});
    for (const Flag& f : set) f.d->streams[f.stream][static_cast<size_t>(f.at)] = f.value;
    std::vector<async::Job> jobs;
    EXPECT_EQ(combiner.append_jobs(jobs, ports), VIMO_RC_OK);
    EXPECT_TRUE(run_all(jobs));
    EXPECT_EQ(combiner.decision().range, range);
    std::vector<int64_t> on;
    for (int64_t t = 0; t < kLength; ++t) {
      const float v = combiner.decision().flags[static_cast<size_t>(t)];
      EXPECT_TRUE(v == 0.0F || v == 1.0F) << t;
      if (v != 0.0F) on.push_back(t);
    }
    return on;
  };
  std::vector<Flag> first = {{&a, 0, 0, 1},   {&a, 0, 31, 1},   {&a, 0, 32, 1},  {&b, 0, 999, 1}, {&b, 1, 33, 1},
                             {&b, 1, 63, 2},  {&a, 1, 64, 255}, {&b, 2, 2, 1},   {&a, 2, 998, 1}, {&a, 3, 700, 1},
                             {&b, 3, 701, 1}, {&a, 1, 500, 1},  {&b, 2, 500, 1}, {&a, 0, 500, 1}};
  for (int64_t t = 900; t < 980; ++t) first.push_back({t % 2 == 0 ? &a : &b, static_cast<uint64_t>(t % 3), t, 1});
  std::vector<int64_t> want = {0, 2, 31, 32, 33, 63, 64, 500};
  for (int64_t t = 900; t < 980; ++t) want.push_back(t);
  want.insert(want.end(), {998, 999});
  EXPECT_EQ(decide(first), want);
  // The next block: only its own flags.
  EXPECT_EQ(decide({{&b, 2, 17, 1}, {&a, 3, 18, 1}}), (std::vector<int64_t>{17}));
  EXPECT_EQ(decide({}), (std::vector<int64_t>{}));
  // One listed stream's flags a value short.
  b.streams[1].pop_back();
  std::vector<async::Job> jobs;
  ASSERT_EQ(combiner.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_FALSE(run_all(jobs));
}

}  // namespace v3denc_task_transient_detection_tasks_test
}  // namespace vimo::v3denc::v1::task::transient
