/*
 * Runs a constant 1000-valued block through the downsampling task and checks the bands that come
 * out: their ranges, sizes, levels and word lengths. Fixture owns the input, the ports and the
 * task; a test calls configure() with the band stream ids, then run(), then reads task.value().
 * The final test feeds that result to a second task that hands on a single band.
 */
#include "v3denc/task/sasc/downsample_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vimo::v3denc::v1::task::zu::sasc {
namespace v3denc_task_sasc_downsample_task_test {

struct Fixture {
  v1::audio::BlockInt input;
  PortSet ports{ports_of(88)};
  DownsampleInt task;

  explicit Fixture(uint64_t rate) {
    // The range and the streams are set before the fill, since std::fill only writes samples that
    // exist by then.
    EXPECT_TRUE(input.set_range({0, 1024, rate}));
    EXPECT_TRUE(input.set_streams({0}));
    input.bit_depth = 24;
    std::fill(input.table[0].samples.begin(), input.table[0].samples.end(), 1000);
    // The port holds the address of input, so an edit to input after configure reaches the next
    // run, and a Fixture must stay where it was built.
    EXPECT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&input));
    task.state = std::make_shared<DownsampleInt::State>();
  }

  vimo_ReturnCode_t configure(std::vector<uint64_t> lp, std::vector<uint64_t> hp1, std::vector<uint64_t> hp2) {
    SpecAlternative<88> config;
    config.lp = std::move(lp);
    config.hp1 = std::move(hp1);
    config.hp2 = std::move(hp2);
    return task.configure(config, ports);
  }

  // An error from append_jobs and one from a job both come back from here, so a refusal seen
  // through run() does not tell which of the two steps made it.
  vimo_ReturnCode_t run() {
    std::vector<async::Job> jobs;
    VIMO_RETURN_IF_ERROR(task.append_jobs(jobs, ports));
    for (auto& j : jobs) VIMO_RETURN_IF_ERROR(j.execute());
    return VIMO_RC_OK;
  }
};

TEST(DownsampleTask, FactorTwoSizesAndMutedStart) {
  Fixture f(96000);
  ASSERT_EQ(f.configure({0}, {5}, {}), VIMO_RC_OK);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  const auto& out = f.task.value();
  // Half the samples at half the rate cover the same time: 1024/96000 = 512/48000.
  EXPECT_EQ(out.low.range, (time::Range{0, 512, 48000}));
  const auto& low = out.low.table[0].samples;
  ASSERT_EQ(low.size(), 512U);
  ASSERT_EQ(out.high1.table[5].samples.size(), 512U);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(low[i], 0) << i;
  // By index 400 the start has settled: the constant 1000 comes out of the low band as 2000, a
  // gain of two, give or take one.
  EXPECT_NEAR(low[400], 2000, 1);
  EXPECT_EQ(out.low.bit_depth, 24);
}

TEST(DownsampleTask, FactorFourSizes) {
  Fixture f(192000);
  ASSERT_EQ(f.configure({0}, {1}, {2}), VIMO_RC_OK);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  const auto& out = f.task.value();
  EXPECT_EQ(out.low.table[0].samples.size(), 256U);
  EXPECT_EQ(out.high1.table[1].samples.size(), 256U);
  // The three bands add up to the input's length: 256 + 256 + 512 = 1024. The top band is split
  // off at half the input rate, the other two at a quarter.
  EXPECT_EQ(out.high2.table[2].samples.size(), 512U);
  EXPECT_EQ(out.high2.range, (time::Range{0, 512, 96000}));
}

TEST(DownsampleTask, Refusals) {
  Fixture at48(48000);
  ASSERT_EQ(at48.configure({0}, {1}, {}), VIMO_RC_OK);
  EXPECT_EQ(at48.run(), VIMO_RC_ERROR);  // no band split at the base rate

  Fixture uneven(96000);
  // One low id against two high ids passes configure and is refused only at run, unlike the empty
  // low list below, which configure itself refuses.
  ASSERT_EQ(uneven.configure({0}, {1, 2}, {}), VIMO_RC_OK);
  EXPECT_EQ(uneven.run(), VIMO_RC_ERROR);

  Fixture depth(96000);
  ASSERT_EQ(depth.configure({0}, {1}, {}), VIMO_RC_OK);
  ASSERT_EQ(depth.run(), VIMO_RC_OK);
  depth.input.table[0].stream_bit_depth = 16;  // a stream changing its depth stops the encode
  EXPECT_EQ(depth.run(), VIMO_RC_ERROR);

  Fixture empty(96000);
  EXPECT_EQ(empty.configure({}, {1}, {}), VIMO_RC_ERROR);
}

// Every band of a stream carries the stream's own word length: the bands
// of 16-bit material (filtered at 16 bits) are coded at 16 bits, as the
// decoder rebuilds the stream from them at that scale; a stream without a
// word length of its own leaves its bands at the block's.
TEST(DownsampleTask, BandsCarryTheirStreamsWordLength) {
  for (const uint64_t rate : {96000u, 192000u}) {
    SCOPED_TRACE(rate);
    Fixture f(rate);
    ASSERT_TRUE(f.input.set_streams({0, 1}));
    f.input.table[0].stream_bit_depth = 16;
    // Ids pair up by position: input stream 0 yields bands 0, 5 and 8, and stream 1 yields 1, 6
    // and 9.
    ASSERT_EQ(f.configure({0, 1}, {5, 6}, rate == 192000 ? std::vector<uint64_t>{8, 9} : std::vector<uint64_t>{}),
              VIMO_RC_OK);
    ASSERT_EQ(f.run(), VIMO_RC_OK);
    const auto& out = f.task.value();
    EXPECT_EQ(out.low.table[0].stream_bit_depth, 16);
    EXPECT_EQ(out.high1.table[5].stream_bit_depth, 16);
    EXPECT_EQ(out.low.table[1].stream_bit_depth, std::nullopt);
    EXPECT_EQ(out.high1.table[6].stream_bit_depth, std::nullopt);
    // stream_property gives the stream's own 16 where there is one and falls back to the block's
    // 24 for stream 6.
    EXPECT_EQ(out.high1.stream_property(5), 16);
    EXPECT_EQ(out.high1.stream_property(6), 24);
    if (rate == 192000) {
      EXPECT_EQ(out.high2.table[8].stream_bit_depth, 16);
      EXPECT_EQ(out.high2.table[9].stream_bit_depth, std::nullopt);
    }
  }
}

TEST(DownsampleAudioBlockOutput, PicksOneBand) {
  Fixture f(96000);
  ASSERT_EQ(f.configure({0}, {5}, {}), VIMO_RC_OK);
  ASSERT_EQ(f.run(), VIMO_RC_OK);

  PortSet ports{ports_of(90)};
  ASSERT_TRUE(ports.find(DataType::Any)->bind(f.task.output()));
  DownsampleAudioBlockOutputInt pick;
  SpecAlternative<90> config;
  config.band = 3;
  ASSERT_EQ(pick.configure(config, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  EXPECT_EQ(pick.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_TRUE(pick.block().streams.empty());  // left as it was
  config.band = 1;
  ASSERT_EQ(pick.configure(config, ports), VIMO_RC_OK);
  EXPECT_EQ(pick.append_jobs(jobs, ports), VIMO_RC_OK);
  // Both append_jobs calls shared this vector, so it being empty shows that the band is picked
  // during the call itself, without a job.
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(pick.block().streams, std::vector<uint64_t>{5});
  EXPECT_EQ(pick.block().table[5].samples, f.task.value().high1.table[5].samples);

  DownsampleAudioBlockOutputInt unbound;
  EXPECT_EQ(unbound.configure(config, PortSet{ports_of(90)}), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_sasc_downsample_task_test
}  // namespace vimo::v3denc::v1::task::zu::sasc
