/*
 * Checks the sample conversion, the exact bits of the serialized LFE group and the downmix
 * arithmetic. Two fixtures own the inputs and bind them to the ports by address, then drive a task
 * through configure and append_jobs as a caller would. The serializer tests build the expected bit
 * string field by field and compare it whole, apart from the long payload, where the size code and
 * total length are checked. The downmix tests also run the queued jobs, because the mixing happens
 * there.
 */
#include "v3denc/task/zu/bed_tasks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::zu {
namespace v3denc_task_zu_bed_tasks_test {

using testing::Bits;
using testing::bits_of;
using testing::run;
using ::vimo::zu::schema::ManagedConfig;

// Full scale is 32768, one more than the largest 16-bit value, so 1.0 is clamped while -1.0 fits
// exactly. 0.99999 scales to about 32767.67 and -0.00002 to about -0.66; both lose their fraction
// toward zero.
TEST(LfeSample, TruncatesAndClamps) {
  EXPECT_EQ(lfe::lfe_sample(0.5f), 16384);
  EXPECT_EQ(lfe::lfe_sample(-0.25f), -8192);
  EXPECT_EQ(lfe::lfe_sample(1.0f), 32767);
  EXPECT_EQ(lfe::lfe_sample(-1.0f), -32768);
  EXPECT_EQ(lfe::lfe_sample(-2.0f), -32768);
  EXPECT_EQ(lfe::lfe_sample(0.99999f), 32767);
  EXPECT_EQ(lfe::lfe_sample(-0.00002f), 0);  // toward zero
  EXPECT_EQ(lfe::lfe_sample(NAN), 0);
}

// Holds a grid with the single stream 3. The value list must have one entry per multiple of the
// period inside the range, which the constructor checks. The ports point at the members config and
// grid, so a fixture must not be copied or moved once built.
struct LfeFixture {
  ManagedConfig config = testing::bed_and_objects(4, 0);  // stream index width 2
  data::GridBlock grid;
  lfe::Serialize task;
  PortSet ports{ports_of(51)};

  LfeFixture(time::Range range, uint64_t period, std::vector<float> values) {
    EXPECT_TRUE(grid.set_range(range));
    grid.rebuild(period);
    EXPECT_TRUE(grid.set_streams({3}));
    auto& words = grid.values(3);
    EXPECT_EQ(words.size(), values.size());
    for (size_t i = 0; i < values.size() && i < words.size(); ++i) words[i] = std::bit_cast<int32_t>(values[i]);
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    EXPECT_TRUE(ports.find(DataType::AudioSamples)->bind(&grid));
  }
  // Returns the first failing code of configure or append_jobs, and checks on the way that
  // serializing queues no job.
  vimo_ReturnCode_t write(StreamIxs streams = {3}) {
    SpecAlternative<51> c;
    c.stream_ixs = std::move(streams);
    std::vector<async::Job> jobs;
    const auto rc = task.configure(c, ports);
    if (rc != VIMO_RC_OK) return rc;
    const auto written = task.append_jobs(jobs, ports);
    EXPECT_TRUE(jobs.empty());
    return written;
  }
};

TEST(LfeSerialize, DefaultFactorWritesNoIndexAndAnEightBitOffset) {
  // 48 kHz, f = 160: grid positions 160, 320, ... from a block starting at 100.
  LfeFixture f({100, 1124, 48000}, 160, {0.5f, -0.25f, 0, 0, 0, 0, 0});
  ASSERT_EQ(f.write(), VIMO_RC_OK);
  Bits payload;
  // The first position, 160, lies 60 samples after the start. Depth 16 is stored as 15, and -8192
  // appears as its 16-bit two's complement, 57344.
  payload.put(60, 8).put(15, 4).put(16384, 16).put(65536 - 8192, 16);
  for (int i = 0; i < 5; ++i) payload.put(0, 16);
  Bits expected;
  expected.put(2, 3).put(0, 2).put(0, 1).size(payload.v.size());
  expected.v.insert(expected.v.end(), payload.v.begin(), payload.v.end());
  EXPECT_EQ(bits_of(f.task.bits()), expected.v);
}

TEST(LfeSerialize, CarriedFactorWritesItsIndexAndANineBitOffset) {
  // f = 320 at 48 kHz is not the default: flag 1, index 3; all-zero samples
  // take one bit each.
  LfeFixture f({0, 1024, 48000}, 320, {0, 0, 0, 0});
  ASSERT_EQ(f.write(), VIMO_RC_OK);
  Bits payload;
  // Offsets below 320 need 9 bits where those below 160 need 8. Then come the depth, stored as 0
  // for one bit, and one bit for each of the positions 0, 320, 640 and 960.
  payload.put(0, 9).put(0, 4).put(0, 4);
  Bits expected;
  expected.put(2, 3).put(0, 2).put(1, 1).put(3, 3).size(payload.v.size());
  expected.v.insert(expected.v.end(), payload.v.begin(), payload.v.end());
  EXPECT_EQ(bits_of(f.task.bits()), expected.v);
}

// Both starts divide to 0, since the division truncates toward zero. For 10 that multiple lies
// behind the block and must move up to 160; for -100 it is already the next one.
TEST(LfeSerialize, BlockWithoutGridPositionWritesOnlyTheOffset) {
  // [-100, 50) holds no multiple of 160... except 0: take [10, 150).
  LfeFixture f({10, 150, 48000}, 160, {});
  ASSERT_EQ(f.write(), VIMO_RC_OK);
  Bits expected;
  expected.put(2, 3).put(0, 2).put(0, 1).size(8).put(150, 8);
  EXPECT_EQ(bits_of(f.task.bits()), expected.v);

  // A negative start: the next multiple is 0, 100 samples on.
  LfeFixture g({-100, -50, 48000}, 160, {});
  ASSERT_EQ(g.write(), VIMO_RC_OK);
  Bits neg;
  neg.put(2, 3).put(0, 2).put(0, 1).size(8).put(100, 8);
  EXPECT_EQ(bits_of(g.task.bits()), neg.v);
}

TEST(LfeSerialize, PayloadSizeOfThreeHundredBits) {
  // 12 positions of 16-bit samples, the 4-bit depth and the 8-bit offset:
  // 8 + 4 + 18 · 16 = 300 bits, v = 299: the bits 1, 0, then 43, then 0.
  std::vector<float> v(18, 0.0f);
  // -1.0 becomes -32768, which needs all 16 bits and so sets the depth for the whole stream; zeros
  // alone would take one bit each.
  v[0] = -1.0f;
  LfeFixture f({0, 2880, 48000}, 160, v);
  ASSERT_EQ(f.write(), VIMO_RC_OK);
  const std::vector<int> all = bits_of(f.task.bits());
  ASSERT_GE(all.size(), 6U + 11U);
  Bits code;
  code.v = {1, 0};
  code.put(43, 8).put(0, 1);
  // The first 6 bits are the group type, stream count and resample flag. The size code follows in
  // 11 bits, where 43 is 299 - 256.
  EXPECT_EQ(std::vector<int>(all.begin() + 6, all.begin() + 17), code.v);
  EXPECT_EQ(all.size(), 6U + 11U + 300U);
}

TEST(LfeSerialize, Refusals) {
  {
    LfeFixture f({0, 1024, 48000}, 160, std::vector<float>(7, 0.0f));
    EXPECT_EQ(f.write({}), VIMO_RC_ERROR);  // no stream
  }
  {
    // 22050 Hz has no default factor, which has a return code of its own; the other refusals here
    // share the general error.
    LfeFixture f({0, 1024, 22050}, 160, std::vector<float>(7, 0.0f));
    EXPECT_EQ(f.write(), VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  }
  {
    LfeFixture f({0, 1024, 48000}, 100, std::vector<float>(11, 0.0f));
    EXPECT_EQ(f.write(), VIMO_RC_ERROR);  // a factor the PDU cannot carry
  }
  {
    // Five streams need 3 bits; the configuration's width is 2.
    LfeFixture f({0, 1024, 48000}, 160, std::vector<float>(7, 0.0f));
    EXPECT_EQ(f.write({3, 3, 3, 3, 3}), VIMO_RC_ERROR);
  }
  lfe::Serialize unbound;
  PortSet ports(ports_of(51));
  EXPECT_EQ(unbound.configure({}, ports), VIMO_RC_ERROR);
}

// Input for a three-channel bed, shaped so that each contribution can be read off alone: sample 0
// holds only left, sample 1 only right, sample 2 half of left plus a full centre, and sample 3
// only a quarter of centre.
struct DownmixFixture {
  ManagedConfig config = testing::bed_and_objects(3, 0);  // L, R, C on streams 0, 1, 2
  v1::audio::BlockFloat in;
  Downmix task;
  PortSet ports{ports_of(33)};
  std::vector<async::Job> jobs;

  DownmixFixture() {
    task.state = std::make_shared<Downmix::State>();
    EXPECT_TRUE(in.set_range({0, 4, 48000}));
    EXPECT_TRUE(in.set_streams({0, 1, 2}));
    in.table[0].samples = {1.0f, 0.0f, 0.5f, 0.0f};
    in.table[1].samples = {0.0f, 1.0f, 0.0f, 0.0f};
    in.table[2].samples = {0.0f, 0.0f, 1.0f, 0.25f};
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&in));
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
  }
  static SpecAlternative<33> stereo() {
    SpecAlternative<33> c;
    c.stream_ixs = {10, 11};
    c.input_map = {{0, 0}, {1, 1}, {2, 2}};
    // Output streams 10 and 11 differ from the input streams 0 to 2, so a mix-up of stream index
    // and channel id would show.
    c.output_map = {{10, 0}, {11, 1}};
    c.original_layout = 0b111;
    c.channel_lookup = {{0, {0, true}}, {1, {1, true}}, {2, {2, true}}};
    return c;
  }
  bool block(const SpecAlternative<33>& c) {
    // Jobs of an earlier block are dropped first; otherwise run would execute them again.
    jobs.clear();
    return task.configure(c, ports) == VIMO_RC_OK && task.append_jobs(jobs, ports) == VIMO_RC_OK && run(jobs);
  }
};

TEST(ZuDownmix, FoldsTheCentreIntoBothSidesOnceEveryBlock) {
  DownmixFixture f;
  ASSERT_TRUE(f.block(DownmixFixture::stereo()));
  const auto& l = f.task.block().table[10].samples;
  const auto& r = f.task.block().table[11].samples;
  ASSERT_EQ(l.size(), 4U);
  EXPECT_FLOAT_EQ(l[0], 1.0f);
  EXPECT_FLOAT_EQ(r[1], 1.0f);
  // Right must not leak into left.
  EXPECT_FLOAT_EQ(l[1], 0.0f);
  // The centre goes to both sides with the same gain, below 1.
  const float g = l[2] - 0.5f;
  EXPECT_GT(g, 0.5f);
  EXPECT_LT(g, 1.0f);
  EXPECT_FLOAT_EQ(r[2], g);
  EXPECT_FLOAT_EQ(l[3], 0.25f * g);
  // Running the same block again gives the same output, not twice of it.
  ASSERT_TRUE(run(f.jobs));
  EXPECT_FLOAT_EQ(f.task.block().table[10].samples[0], 1.0f);
}

TEST(ZuDownmix, MissingTargetOrSourceFails) {
  {
    DownmixFixture f;
    auto c = DownmixFixture::stereo();
    c.output_map = {{10, 0}, {11, 2}};  // right missing: no stream for it
    c.output_map.pop_back();
    c.output_map.push_back({11, 4});
    // The outputs end up as channels 0 and 4, so the target mask is 0b10001 and nothing takes
    // channel 1. As in the two cases below, configure and append_jobs accept this and the job
    // reports the failure.
    EXPECT_FALSE(f.block(c));
  }
  {
    DownmixFixture f;
    auto c = DownmixFixture::stereo();
    c.channel_lookup[2].present = false;  // the centre has no input stream
    EXPECT_FALSE(f.block(c));
  }
  {
    DownmixFixture f;
    auto c = DownmixFixture::stereo();
    // The configuration has just one bed, at index 0, so the lookup in the job finds none.
    c.bed_ix = 1;
    EXPECT_FALSE(f.block(c));
  }
}

}  // namespace v3denc_task_zu_bed_tasks_test
}  // namespace vimo::v3denc::v1::task::zu
