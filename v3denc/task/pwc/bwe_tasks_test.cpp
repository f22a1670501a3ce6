/*
 * Tests the PCA, BWE and BWEdiff tasks and the lossless coding of BWE gains by running their jobs
 * on small inputs. The fixtures bind outputs to a task's ports, configure the task, queue its jobs
 * and run them; PCA and BWEdiff get hand-made inputs, while BWE sits behind the real analysis and
 * MDCT. Bound outputs are read when jobs run, so a test can alter an input between blocks without
 * configuring again. That is how the storage tests tell reuse from a fresh start.
 */
#include "v3denc/task/pwc/bwe_tasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "v3denc/task/pwc/ldc_tasks.h"
#include "v3denc/task/pwc/pca_task.h"
#include "v3denc/task/pwc/testing/test_chain.h"

namespace vimo::v3denc::v1::task::zu::pwc {
namespace v3denc_task_pwc_bwe_tasks_test {

using testing::AnalysisStage;
using testing::Input;
using testing::run_all;
using testing::Settings;

// White Gaussian noise with standard deviation a. The fixed seed makes a test see the same samples
// on each run.
std::vector<float> noise(uint64_t n, uint32_t seed, float a) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0F, a);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// Spectra of one long frame per row, handed to PCA as the MDCT's output.
struct PcaFixture {
  TransformSubblocker::MyOutput windows;
  MDCT::MyOutput mdct;
  // Made before the constructor body fills the outputs, yet the task sees the filled data: the
  // values refer to the members above, which must therefore stay where they are.
  AnyValue windows_any = AnyValue::of(windows);
  AnyValue mdct_any = AnyValue::of(mdct);
  PortSet ports{ports_of(72)};
  PCA task;

  explicit PcaFixture(const std::vector<std::vector<float>>& rows) {
    windows.window_types = {kLongWindow};
    mdct.streams.resize(rows.size());
    for (uint64_t r = 0; r < rows.size(); ++r) {
      auto& a = mdct.streams[r].emplace_back();
      EXPECT_TRUE(a.shape(1, 1024));
      a.values = rows[r];
    }
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&mdct_any));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&windows_any));
  }
  // Passes on configure's code and turns a failing job into VIMO_RC_ERROR. The pair is fixed to
  // rows 0 and 1, so the fixture needs at least two rows.
  vimo_ReturnCode_t run(uint64_t rate = 48000) {
    std::vector<uint64_t> streams;
    for (uint64_t r = 0; r < mdct.streams.size(); ++r) streams.push_back(r);
    const vimo_ReturnCode_t rc = task.configure({1024, rate, streams, {{0, 1}}}, ports);
    if (rc != VIMO_RC_OK) return rc;
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK) return VIMO_RC_ERROR;
    return run_all(jobs) ? VIMO_RC_OK : VIMO_RC_ERROR;
  }
};

// With equal streams the rotation gives (x + x) / sqrt(2) = sqrt(2) * x in the first and (x - x) /
// sqrt(2) = 0 in the second: a line of 1 becomes about 1.414 and 0.
TEST(PwcPca, IdenticalStreamsRotateByAQuarterTurn) {
  const auto x = noise(1024, 1, 1.0F);
  PcaFixture f({x, x});
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  const auto& out = f.task.value();
  ASSERT_EQ(out.rotations.size(), 1u);
  ASSERT_EQ(out.rotations[0].size(), 1u);
  const PairRotation& r = out.rotations[0][0];
  EXPECT_EQ(r.a, 0u);
  EXPECT_EQ(r.b, 1u);
  EXPECT_EQ(r.per_band, 0);
  EXPECT_EQ(r.angles, (std::vector<int32_t>{16, 16, 16, 16, 16}));
  // All the energy moves to the first stream.
  for (uint64_t n = 0; n < 1024; ++n) {
    ASSERT_NEAR(out.spectra[1][0].values[n], 0.0F, 1e-5F) << n;
    ASSERT_NEAR(out.spectra[0][0].values[n], std::sqrt(2.0F) * x[n], 1e-4F) << n;
  }
}

TEST(PwcPca, WeakCorrelationOrSilenceLeavesThePairAlone) {
  // Noise on the even lines of one stream and the odd lines of the other:
  // no band is correlated.
  auto x = noise(1024, 2, 1.0F);
  auto y = noise(1024, 3, 1.0F);
  // Even lines are zeroed in y and odd lines in x, so each product x[n] * y[n] is 0 and the
  // correlation vanishes exactly, not just on average.
  for (uint64_t n = 0; n < 1024; ++n) (n % 2 == 0 ? y : x)[n] = 0.0F;
  PcaFixture weak({x, y});
  ASSERT_EQ(weak.run(), VIMO_RC_OK);
  EXPECT_TRUE(weak.task.value().rotations[0].empty());
  // Exact equality is meant: an unrotated pair must come through as a copy, without rounding.
  EXPECT_EQ(weak.task.value().spectra[0][0].values, x);
  EXPECT_EQ(weak.task.value().spectra[1][0].values, y);
  PcaFixture silent({std::vector<float>(1024, 0.0F), x});
  ASSERT_EQ(silent.run(), VIMO_RC_OK);
  EXPECT_TRUE(silent.task.value().rotations[0].empty());
  // A rate without band tables is refused at configure.
  PcaFixture rate({x, x});
  EXPECT_EQ(rate.run(96000), VIMO_RC_ERROR);
}

// Two streams analysed and transformed by the chain's front, then BWE.
struct BweFixture {
  Settings s;
  Input in;
  AnalysisStage analysis;
  MDCT mdct;
  std::unique_ptr<PortSet> mdct_ports, bwe_ports;
  BWE bwe;

  // Wires subblocker, MDCT and BWE. The subblocker's output is bound to both later tasks, so the
  // MDCT and BWE's own MDST work on the same windows.
  BweFixture(const std::vector<float>& a, const std::vector<float>& b, bool bwe_long, uint64_t resolution = 0)
      : in(48000, 8192, 2) {
    s.streams = {0, 1};
    in.samples(0) = a;
    in.samples(1) = b;
    analysis.wire(in, s, nullptr);
    mdct_ports = std::make_unique<PortSet>(ports_of(71));
    EXPECT_TRUE(mdct_ports->find(DataType::Any)->bind(analysis.subblocker.output()));
    EXPECT_EQ(mdct.configure({s.rate, s.block, s.streams}, *mdct_ports), VIMO_RC_OK);
    bwe_ports = std::make_unique<PortSet>(ports_of(67));
    EXPECT_TRUE(bwe_ports->find(DataType::Any)->bind(mdct.output()));
    EXPECT_TRUE(bwe_ports->find(DataType::Any)->bind(analysis.subblocker.output()));
    spec::zu::pwc::BWE config;
    config.sample_rate = s.rate;
    config.block_size = s.block;
    config.stream_ixs = s.streams;
    config.bwe_long = bwe_long;
    config.search_params.resolution = resolution;
    EXPECT_EQ(bwe.configure(config, *bwe_ports), VIMO_RC_OK);
  }
  // Each stage's jobs must finish before the next stage's run, since they read its output. The &&
  // chain stops at the first stage that fails.
  [[nodiscard]] bool run() {
    std::vector<async::Job> jobs;
    return analysis.analyse(0, s.block, s.rate) && mdct.append_jobs(jobs, *mdct_ports) == VIMO_RC_OK && run_all(jobs) &&
           bwe.append_jobs(jobs, *bwe_ports) == VIMO_RC_OK && run_all(jobs);
  }
};

TEST(PwcBwe, RebuiltBandsAreClearedAndDescribed) {
  const auto x = noise(8192, 4, 0.1F);
  BweFixture f(x, x, true);
  ASSERT_TRUE(f.run());
  const auto& out = f.bwe.value();
  ASSERT_EQ(out.parameters.size(), 2u);
  ASSERT_EQ(out.parameters[0].size(), 2u);
  for (uint64_t j = 0; j < 2; ++j) {
    const vimo_zu_bwe_Data_t& r = out.parameters[0][j];
    ASSERT_TRUE(has_gains(r));
    EXPECT_FALSE(has_powers(r));
    EXPECT_EQ(r.resolution, 0);
    EXPECT_EQ(r.gain_step, 3);
    EXPECT_EQ(r.gains.rows, 1u);
    EXPECT_EQ(r.gains.cols, 64 - r.first_band);
    const auto& mdct = f.mdct.value().streams[0][j].values;
    const auto& spectrum = out.spectra[0][j].values;
    // Lines below the first BWE band are the MDCT's; a band that BWE
    // rebuilds (gain below the off code 24) holds zeros.
    for (uint64_t n = 0; n < 16 * r.first_band; ++n) ASSERT_EQ(spectrum[n], mdct[n]) << n;
    uint64_t rebuilt = 0;
    for (uint64_t c = 0; c < r.gains.cols; ++c) {
      if (r.gains(0, c) == 24) continue;
      ++rebuilt;
      for (uint64_t n = 16 * (r.first_band + c); n < 16 * (r.first_band + c + 1); ++n) ASSERT_EQ(spectrum[n], 0.0F);
    }
    // If each band had the off code, the loop above would check nothing; this makes sure it did.
    EXPECT_GT(rebuilt, 0u);
  }
}

// A second block searches into the storage the first one took and finds
// what a search into fresh storage finds.
TEST(PwcBwe, ASecondBlockReusesTheRecordsStorage) {
  const auto x = noise(8192, 6, 0.1F);
  BweFixture f(x, x, true);
  // The twin runs the same two blocks as f, so the stages before BWE are in the same state and
  // only BWE's storage differs.
  BweFixture twin(x, x, true);
  ASSERT_TRUE(f.run());
  ASSERT_TRUE(twin.run());
  // Frame 1's array after the first block; an unchanged address after the second shows that the
  // search reused it.
  const int32_t* storage = f.bwe.value().parameters[0][1].gains.data;
  // Configured again, the twin's search starts from new storage.
  spec::zu::pwc::BWE config;
  config.sample_rate = twin.s.rate;
  config.block_size = twin.s.block;
  config.stream_ixs = twin.s.streams;
  config.bwe_long = true;
  // Configuring builds new rows with empty held records, so the next search has to take new
  // arrays.
  ASSERT_EQ(twin.bwe.configure(config, *twin.bwe_ports), VIMO_RC_OK);
  ASSERT_TRUE(f.run());
  ASSERT_TRUE(twin.run());
  EXPECT_EQ(f.bwe.value().parameters[0][1].gains.data, storage);
  for (uint64_t j = 0; j < 2; ++j) {
    const auto& r = f.bwe.value().parameters[0][j];
    const auto& fresh = twin.bwe.value().parameters[0][j];
    ASSERT_TRUE(has_gains(r));
    // Different addresses show that the comparison below is between two searches and not of one
    // array with itself.
    EXPECT_NE(r.gains.data, fresh.gains.data);
    EXPECT_EQ(r.first_band, fresh.first_band);
    EXPECT_EQ(std::vector<int32_t>(r.gains.data, r.gains.data + r.gains.rows * r.gains.cols),
              std::vector<int32_t>(fresh.gains.data, fresh.gains.data + fresh.gains.rows * fresh.gains.cols))
        << j;
    EXPECT_EQ(f.bwe.value().spectra[0][j].values, twin.bwe.value().spectra[0][j].values) << j;
  }
}

TEST(PwcBwe, SwitchedOffOrUnknownResolutionKeepsTheSpectrum) {
  const auto x = noise(8192, 5, 0.1F);
  // The two cases leave BWE::run at different points: switched off, the frame ends before the MDST
  // is made; with resolution 5, above the highest known 2, it ends after the MDST but before the
  // search.
  for (const auto& [on, resolution] : std::vector<std::pair<bool, uint64_t>>{{false, 0}, {true, 5}}) {
    BweFixture f(x, x, on, resolution);
    ASSERT_TRUE(f.run());
    for (uint64_t j = 0; j < 2; ++j) {
      EXPECT_FALSE(has_gains(f.bwe.value().parameters[1][j]));
      EXPECT_EQ(f.bwe.value().parameters[1][j].first_band, 0u);
      // The output must equal the MDCT's exactly, because without a search no line may be cleared.
      EXPECT_EQ(f.bwe.value().spectra[1][j].values, f.mdct.value().streams[1][j].values);
    }
  }
}

// BWEdiff over hand-made one-frame records.
struct DiffFixture {
  // Declared before the input, so it is destroyed after the records whose arrays it supplied.
  memory::Manager manager = memory::Manager::heap();
  BWE::MyOutput input;
  AnyValue any = AnyValue::of(input);
  PortSet ports{ports_of(68)};
  BWEdiff task;

  explicit DiffFixture(const std::vector<std::vector<int32_t>>& rows) {
    for (const auto& gains : rows) {
      vimo_zu_bwe_Data_t& d = input.parameters.emplace_back(1).front();
      d.gain_step = 3;
      d.first_band = 60;
      // An empty list makes a record without gains, though its step and first band are set: what
      // counts as having gains is the array's size.
      if (gains.empty()) continue;
      EXPECT_TRUE(::vimo::zu::Buffer2d<int32_t>::resize(d.gains, {1, gains.size()}, manager));
      std::copy(gains.begin(), gains.end(), d.gains.data);
    }
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&any));
  }
  // Configures for as many streams as there are rows, then runs one block. Configuring again would
  // drop the held records, so tests of reuse go on with next_block.
  bool run(const IxPairs& pairs) {
    std::vector<uint64_t> streams;
    for (uint64_t r = 0; r < input.parameters.size(); ++r) streams.push_back(r);
    EXPECT_EQ(task.configure({48000, 1024, streams, pairs}, ports), VIMO_RC_OK);
    return next_block();
  }
  // The next block of the configured task over the input as it is now.
  bool next_block() {
    std::vector<async::Job> jobs;
    // Two jobs are expected even without pairs: the pair job is queued regardless and then has
    // nothing to do.
    return task.append_jobs(jobs, ports) == VIMO_RC_OK && jobs.size() == 2 && run_all(jobs);
  }
  // The gains of the row's only frame as a vector, empty if the record has none.
  std::vector<int32_t> gains(uint64_t row) const {
    const auto& g = task.value().parameters[row][0].gains;
    return {g.data, g.data + g.rows * g.cols};
  }
};

TEST(PwcBweDiff, DifferencesWhereTheyCarryLessEnergy) {
  struct Case {
    const char* name;
    std::vector<int32_t> a, b;
    bool differential;
  };
  // As sums of squares, "smaller" gives differences {1, 0, 1, -1} with energy 3 against 465 for b,
  // while "larger" gives {-19, 1} with 362 against 2. In the last two cases a and b differ in
  // shape, so b stays as it is.
  const Case cases[] = {
      {"smaller", {10, 12, 9, 11}, {11, 12, 10, 10}, true},
      {"equal energy", {2}, {1}, false},  // S = 1, E = 1: not strictly less
      {"larger", {20, 0}, {1, 1}, false},
      {"a without gains", {}, {3, 4}, false},
      {"shapes differ", {3, 4, 5}, {3, 4}, false},
  };
  for (const Case& c : cases) {
    // The third row is in no pair, so it goes through run_copies while the first two go through
    // run_pairs.
    DiffFixture f({c.a, c.b, {7, 7}});
    ASSERT_TRUE(f.run({{0, 1}})) << c.name;
    const auto& out = f.task.value();
    ASSERT_EQ(out.diff_pairs.size(), 1u);
    EXPECT_EQ(out.diff_pairs[0].size(), c.differential ? 1u : 0u) << c.name;
    EXPECT_EQ(f.gains(0), c.a) << c.name;
    // The expected second row is b, less a element by element where the pair is coded as a
    // difference.
    std::vector<int32_t> want = c.b;
    if (c.differential)
      for (uint64_t i = 0; i < want.size(); ++i) want[i] -= c.a[i];
    EXPECT_EQ(f.gains(1), want) << c.name;
    // The unpaired row is copied as it is.
    EXPECT_EQ(f.gains(2), (std::vector<int32_t>{7, 7})) << c.name;
    // The input stays untouched.
    const auto& in = f.input.parameters[1][0].gains;
    EXPECT_EQ(std::vector<int32_t>(in.data, in.data + in.rows * in.cols), c.b) << c.name;
  }
  // No pairs: every row is copied.
  DiffFixture none({{1, 2}, {1, 2}});
  ASSERT_TRUE(none.run({}));
  EXPECT_TRUE(none.task.value().diff_pairs[0].empty());
  EXPECT_EQ(none.gains(1), (std::vector<int32_t>{1, 2}));
  // A pair outside the rows fails the job.
  DiffFixture outside({{1}, {1}});
  // Configure accepts the pair; the job fails because position 5 is beyond the two rows. Row 1 is
  // unpaired and copied without trouble, so the failure comes from run_pairs.
  EXPECT_FALSE(outside.run({{0, 5}}));
}

// Block after block the differences land in the storage the first block
// took, and a block keeps nothing of the one before.
TEST(PwcBweDiff, LaterBlocksReuseTheStorageAndKeepNothingOfEarlierOnes) {
  DiffFixture f({{10, 12, 9, 11}, {11, 12, 10, 10}});
  ASSERT_TRUE(f.run({{0, 1}}));
  // b - a per band: 11 - 10, 12 - 12, 10 - 9 and 10 - 11.
  EXPECT_EQ(f.gains(1), (std::vector<int32_t>{1, 0, 1, -1}));
  const int32_t* storage = f.task.value().parameters[1][0].gains.data;
  vimo_zu_bwe_Data_t& b = f.input.parameters[1][0];
  // Copies the record but shares its gains array: the values written through b below also show in
  // kept, which is why the last block expects the differences of the new gains and not of the
  // first ones.
  const vimo_zu_bwe_Data_t kept = b;
  const std::vector<int32_t> next{12, 12, 8, 11};
  std::copy(next.begin(), next.end(), b.gains.data);
  ASSERT_TRUE(f.next_block());
  EXPECT_EQ(f.task.value().diff_pairs[0].size(), 1u);
  // 12 - 10, 12 - 12, 8 - 9 and 11 - 11; none of the first block's differences is left.
  EXPECT_EQ(f.gains(1), (std::vector<int32_t>{2, 0, -1, 0}));
  EXPECT_EQ(f.task.value().parameters[1][0].gains.data, storage);
  // A block where b keeps no BWE, then one where it does again.
  b = vimo_zu_bwe_Data_t{};
  // With b empty, run_pairs passes the record on without touching the held one, so its array is
  // still there for the block after.
  ASSERT_TRUE(f.next_block());
  EXPECT_TRUE(f.task.value().diff_pairs[0].empty());
  EXPECT_FALSE(has_gains(f.task.value().parameters[1][0]));
  b = kept;
  ASSERT_TRUE(f.next_block());
  EXPECT_EQ(f.gains(1), (std::vector<int32_t>{2, 0, -1, 0}));
  EXPECT_EQ(f.task.value().parameters[1][0].gains.data, storage);
}

// The LDC coding of the gains after BWEdiff: Serialize writes exactly the
// bits Optimize counted, and refuses a decision made for other gains.
TEST(PwcBweLdc, SerializedBitsEqualTheOptimizedCount) {
  for (const bool short_frame : {false, true}) {
    // Short frames carry 8 windows of 16 - 10 = 6 bands, 48 gains in all; long frames carry one
    // window of 64 - 50 = 14.
    const uint64_t rows = short_frame ? 8 : 1;
    const uint64_t first = short_frame ? 10 : 50;  // 6 and 14 coded bands
    const uint64_t cols = (short_frame ? 16 : 64) - first;
    memory::Manager manager = memory::Manager::heap();
    BWEdiff::MyOutput diff;
    // In the only frame row 1 holds differences to row 0, so Optimize must mark row 1 alone as
    // differential.
    diff.diff_pairs = {{{0, 1}}};
    diff.parameters.resize(3);
    std::mt19937 rng(7);
    for (auto& row : diff.parameters) {
      vimo_zu_bwe_Data_t& d = row.emplace_back();
      d.gain_step = 3;
      d.first_band = first;
      ASSERT_TRUE(::vimo::zu::Buffer2d<int32_t>::resize(d.gains, {rows, cols}, manager));
      // Values run from 0 to 24, which includes the off code 24.
      for (uint64_t i = 0; i < rows * cols; ++i) d.gains.data[i] = static_cast<int32_t>(rng() % 25);
    }
    // Moves row 1 to the range -12 to 12, so that negative values are coded as well.
    for (uint64_t i = 0; i < rows * cols; ++i) diff.parameters[1][0].gains.data[i] -= 12;  // signed differences
    TransformSubblocker::MyOutput windows;
    windows.window_types = {short_frame ? kEightShort : kLongWindow};
    AnyValue diff_any = AnyValue::of(diff);
    AnyValue windows_any = AnyValue::of(windows);
    PortSet opt_ports(ports_of(79));
    ASSERT_TRUE(opt_ports.find(DataType::Any)->bind(&diff_any));
    ASSERT_TRUE(opt_ports.find(DataType::Any)->bind(&windows_any));
    ldc::bwe::Optimize optimize;
    ASSERT_EQ(optimize.configure({48000, 1024, {0, 1, 2}}, opt_ports), VIMO_RC_OK);
    PortSet ser_ports(ports_of(80));
    // Serialize reads Optimize's decisions together with the same gains, so the two have to belong
    // to the same block.
    ASSERT_TRUE(ser_ports.find(DataType::Any)->bind(optimize.output()));
    ASSERT_TRUE(ser_ports.find(DataType::Any)->bind(&diff_any));
    ldc::bwe::Serialize serialize;
    ASSERT_EQ(serialize.configure({48000, 1024, {0, 1, 2}}, ser_ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(optimize.append_jobs(jobs, opt_ports), VIMO_RC_OK);
    ASSERT_TRUE(run_all(jobs));
    // Queued after Optimize's jobs have run, because Serialize needs their decisions.
    ASSERT_EQ(serialize.append_jobs(jobs, ser_ports), VIMO_RC_OK);
    ASSERT_TRUE(run_all(jobs));
    for (uint64_t r = 0; r < 3; ++r) {
      const auto& choice = optimize.value().streams[r][0];
      EXPECT_TRUE(choice.has_data);
      EXPECT_EQ(choice.differential, r == 1);
      EXPECT_EQ(choice.short_frame, short_frame);
      EXPECT_GT(choice.decision.bits, 0u);
      const auto& written = serialize.value().streams[r][0];
      EXPECT_TRUE(written.has_data);
      // The size written must match the count to the bit, in both frame types and for plain and
      // differential rows.
      EXPECT_EQ(written.bits.bit_size(), choice.decision.bits) << r;
    }
    // Other gains after the decision: the serialiser refuses to write.
    diff.parameters[2][0].gains.data[0] += 5;
    ASSERT_EQ(serialize.append_jobs(jobs, ser_ports), VIMO_RC_OK);
    EXPECT_FALSE(run_all(jobs));
    // Drops the jobs of the failed run before new ones are queued.
    jobs.clear();
    // A frame without BWE: nothing to code in either task.
    diff.parameters[2][0] = vimo_zu_bwe_Data_t{};
    // Optimize runs again because the records changed; otherwise Serialize would meet a decision
    // for gains that are gone.
    ASSERT_EQ(optimize.append_jobs(jobs, opt_ports), VIMO_RC_OK);
    ASSERT_TRUE(run_all(jobs));
    ASSERT_EQ(serialize.append_jobs(jobs, ser_ports), VIMO_RC_OK);
    ASSERT_TRUE(run_all(jobs));
    EXPECT_FALSE(optimize.value().streams[2][0].has_data);
    EXPECT_FALSE(serialize.value().streams[2][0].has_data);
    EXPECT_EQ(serialize.value().streams[2][0].bits.bit_size(), 0u);
    // Powers are not coded.
    ASSERT_TRUE(::vimo::zu::Buffer2d<int32_t>::resize(diff.parameters[0][0].powers, {rows, cols}, manager));
    ASSERT_EQ(optimize.append_jobs(jobs, opt_ports), VIMO_RC_OK);
    EXPECT_FALSE(run_all(jobs));
  }
}

}  // namespace v3denc_task_pwc_bwe_tasks_test
}  // namespace vimo::v3denc::v1::task::zu::pwc
