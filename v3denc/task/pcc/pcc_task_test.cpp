/*
 * Runs both coding variants through configure, append_jobs and execute on synthetic tones. A
 * fixture owns the bed, the configurations, the audio blocks and the transient marks, and binds
 * their addresses to a real port set. Tests then alter those members in place and expect the next
 * configure or block to notice. The last test also calls the two static mapping functions
 * directly.
 */
#include "v3denc/task/pcc/pcc_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "comp/zu/pcc/testing/bed.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::zu::pcc {
namespace v3denc_task_pcc_pcc_task_test {

using namespace ::vimo::zu::pcc::testing;

constexpr uint64_t kBlock = 1024;

v1::audio::BlockFloat block_of(std::vector<uint64_t> streams, const std::vector<float>& samples, int64_t start = 0) {
  v1::audio::BlockFloat b;
  // The range length equals the sample count, so the task's block length check sees the true size.
  EXPECT_TRUE(b.set_range({start, start + static_cast<int64_t>(samples.size()), 48000}));
  EXPECT_TRUE(b.set_streams(streams));
  for (uint64_t s : streams) b.table[s].samples = samples;
  b.bit_depth = 24;
  return b;
}

// `bin` counts cycles per 1024 samples whatever n is: 30.5 at 48000 Hz is 30.5 * 46.875, about
// 1430 Hz, and a half-length tone keeps that pitch.
std::vector<float> tone(uint64_t n, double bin) {
  std::vector<float> v(n);
  for (uint64_t i = 0; i < n; ++i) v[i] = 0.5F * static_cast<float>(std::sin(2 * 3.141592653589793 * bin * i / 1024.0));
  return v;
}

// Stereo (streams 0 and 1) coded over a mono carrier (stream 2).
template <int V>
struct Fixture {
  // The ports and both configurations point at members of this object, so it has to stay where it
  // was built.
  Bed bed = stereo_into_mono();
  ::vimo::zu::schema::ManagedConfig managed;
  SpecAlternative<PCC<V>::kIndex> config;
  v1::audio::BlockFloat main = block_of({0, 1}, tone(kBlock, 30.5));
  v1::audio::BlockFloat aux = block_of({2}, tone(kBlock, 30.5));
  transient::Detections detections;
  PCC<V> task;
  PortSet ports{ports_of(PCC<V>::kIndex)};

  Fixture() {
    managed.config.data.beds = {1, &bed.bed};
    managed.config.header.nr_beds = 1;
    bed.as_bed();
    config.block_size = kBlock;
    config.sample_rate = 48000;
    config.bed_ix = 0;
    config.original_variant_ix = 0;
    config.carrier_variant_ix = 1;
    config.main_pairs = {{0, L}, {1, R}};
    config.aux_pairs = {{2, M}};
    // The same bed goes into both configurations: configure looks it up in this one, each job in
    // `managed`.
    config.config.config.data.beds = {1, &bed.bed};
    config.config.config.header.nr_beds = 1;
    config.parameters.is_frequency_resolution_high = 1;
    config.parameters.quantizer_step_ix = 1;
    // One mark per sample for streams 0 and 1, none set; shorter lists would be left out of the
    // flags.
    detections.streams.assign(2, std::vector<uint8_t>(kBlock, 0));
    task.state = std::make_shared<typename PCC<V>::State>();
  }
  void bind(bool second_audio = true) {
    // Main has to be bound before aux, because the task tells the two apart by their order.
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&main));
    if (second_audio) {
      EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&aux));
    }
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&managed));
    EXPECT_TRUE(ports.find(DataType::TransientDetections)->bind(&detections));
  }
  bool block() {
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK || jobs.size() != 1) return false;
    // Both variants are expected to use this one job name.
    EXPECT_STREQ(jobs[0].name, "task.pwc.PCC");
    return jobs[0].execute() == VIMO_RC_OK;
  }
};

TEST(PccTask, BothTypesCodeABlock) {
  Fixture<0> derived;
  derived.bind();
  ASSERT_EQ(derived.task.configure(derived.config, derived.ports), VIMO_RC_OK);
  ASSERT_TRUE(derived.block());
  const auto& r0 = derived.task.value().result;
  EXPECT_EQ(r0.gain_shape, (std::array<uint64_t, 3>{2, 1, 21}));
  // L = R: each lies 6 dB below the prediction from L + R.
  EXPECT_EQ(r0.gain_index(0, 0, 6), 4u);

  // PCC<1> reads the carrier from the second input: here M = L alone, so the
  // prediction of L is exact.
  Fixture<1> carried;
  carried.bind();
  ASSERT_EQ(carried.task.configure(carried.config, carried.ports), VIMO_RC_OK);
  ASSERT_TRUE(carried.block());
  EXPECT_EQ(carried.task.value().result.gain_index(0, 0, 6), 0u);
}

TEST(PccTask, ConfigureRefusals) {
  {
    Fixture<1> f;  // one audio input bound: both are required
    f.bind(false);
    EXPECT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_ERROR);
  }
  {
    Fixture<0> f;
    f.bind();
    f.task.state.reset();
    EXPECT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_ERROR);
  }
  {
    Fixture<0> f;
    f.bind();
    // The list holds one bed, so 0 is the sole valid index.
    f.config.bed_ix = 1;  // not in the bed list
    EXPECT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_ERROR);
  }
  {
    Fixture<0> f;
    f.bind();
    // The task passes the rate on unchecked; the refusal comes from the encoder state.
    f.config.sample_rate = 96000;
    EXPECT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_ERROR);
  }
  {
    Fixture<1> f;
    f.bind();
    // Also refused by the encoder state and not by the task's own checks.
    f.config.parameters.quantizer_step_ix = 4;
    EXPECT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_ERROR);
  }
  {
    Fixture<0> f;  // no transient input
    // Bound by hand, since bind() would supply the transient marks too.
    EXPECT_TRUE(f.ports.find(DataType::AudioBlockFloat)->bind(&f.main));
    EXPECT_TRUE(f.ports.find(DataType::AudioBlockFloat)->bind(&f.aux));
    EXPECT_TRUE(f.ports.find(DataType::ZuConfig)->bind(&f.managed));
    EXPECT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_ERROR);
  }
}

TEST(PccTask, JobFailures) {
  Fixture<0> f;
  f.bind();
  ASSERT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_OK);
  ASSERT_TRUE(f.block());

  // The port holds the address of f.main, so assigning a new block needs no new binding. The 512
  // samples fail the length check before the encoder runs.
  f.main = block_of({0, 1}, tone(kBlock / 2, 30.5), kBlock);  // another length
  EXPECT_FALSE(f.block());
  f.main = block_of({0, 1}, tone(kBlock, 30.5), kBlock);

  // Only the bound configuration changes; the task's configured copy keeps its count of 1, so the
  // failure shows that the job reads the bound one.
  f.managed.config.data.beds.count = 0;  // the block's configuration lacks the bed
  EXPECT_FALSE(f.block());
  f.managed.config.data.beds.count = 1;
  // The earlier failures returned before encoding, and the same task can go on without another
  // configure.
  EXPECT_TRUE(f.block());
}

TEST(PccTask, PairsWithoutStreamsLeaveTheirSlotsEmpty) {
  const auto main = block_of({0}, std::vector<float>(kBlock, 1.0F));
  // The block has no stream 5, so R must stay null.
  const auto view = PCC<0>::view_of(main, {{0, L}, {5, R}, {0, 40}}, kBlock);
  EXPECT_EQ(view.channels[L], main.table[0].samples.data());
  EXPECT_EQ(view.channels[R], nullptr);
  EXPECT_EQ(view.frame_count, kBlock);

  transient::Detections d;
  d.streams = {std::vector<uint8_t>(kBlock, 1), {}};
  // Stream 1 has an empty mark list and stream 7 lies past the two lists; both leave null slots.
  const auto flags = PCC<0>::flags_of(d, {{0, L}, {1, R}, {7, Ls}}, kBlock);
  EXPECT_EQ(flags.block_size, kBlock);
  EXPECT_EQ(flags.data[L], d.streams[0].data());
  EXPECT_EQ(flags.data[R], nullptr);
  EXPECT_EQ(flags.data[Ls], nullptr);

  // A job whose parametric channel has no stream fails instead of reading.
  Fixture<0> f;
  f.bind();
  f.config.main_pairs = {{0, L}, {9, R}};
  // configure does not compare the pairs with the block's streams, so the missing stream 9 shows
  // up when the job runs.
  ASSERT_EQ(f.task.configure(f.config, f.ports), VIMO_RC_OK);
  EXPECT_FALSE(f.block());
}

}  // namespace v3denc_task_pcc_pcc_task_test
}  // namespace vimo::v3denc::v1::task::zu::pcc
