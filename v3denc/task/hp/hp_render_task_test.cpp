/*
 * Runs the render task against the real headphone component, from configure through append_jobs to
 * executing the job by hand. The fixture owns the input block, the ports and the task, and the
 * tests advance the input range themselves between blocks.
 */
#include "v3denc/task/hp/hp_render_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::v3denc::v1::task::hp {
namespace v3denc_task_hp_hp_render_task_test {

constexpr uint32_t kStereoWithLfe = (1u << 0) | (1u << 1) | (1u << 3);

// The port keeps the address of input, so a fixture must stay where it was built. The state starts
// without a renderer; configure creates it.
struct RenderFixture {
  v1::audio::BlockFloat input;
  PortSet ports{ports_of(97)};
  Render task;

  explicit RenderFixture(int64_t length = 128) {
    EXPECT_TRUE(input.set_range({0, length, 48000}));
    EXPECT_TRUE(input.set_streams({0, 1, 3}));
    input.bit_depth = 24;
    for (uint64_t s : {0u, 1u, 3u})
      for (int64_t t = 0; t < length; ++t)
        input.table[s].samples[static_cast<size_t>(t)] = 0.25F * std::sin(0.05F * static_cast<float>(t * (s + 1)));
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&input));
    task.state = std::make_shared<Render::State>();
  }

  static Render::Config config() {
    Render::Config c;
    c.sample_rate = 48000;
    c.block_size = 128;
    c.layout = kStereoWithLfe;
    // Ears and streams are crossed on purpose: stream 7 takes channel 1 and stream 6 channel 0, so
    // an implementation that went by position would be caught by neither name nor order alone.
    c.output_map = {{7, 1}, {6, 0}};
    return c;
  }
};

bool energy_in(const std::vector<float>& v) {
  for (float x : v)
    if (x != 0.0F) return true;
  return false;
}

TEST(HpRenderTask, RendersBothEarsIntoTheMappedStreams) {
  RenderFixture f;
  ASSERT_EQ(f.task.configure(RenderFixture::config(), f.ports), VIMO_RC_OK);
  // Streams appear in map order, not sorted.
  EXPECT_EQ(f.task.block().streams, (std::vector<uint64_t>{7, 6}));
  for (int block = 0; block < 3; ++block) {
    std::vector<async::Job> jobs;
    ASSERT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_OK);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_STREQ(jobs[0].name, "hp.Render");
    ASSERT_EQ(jobs[0].execute(), VIMO_RC_OK);
    // The range moves on after the job has run, so the three blocks start at 0, 128 and 256. The
    // output therefore ends on 256 to 384 while the input already stands at 384.
    EXPECT_TRUE(f.input.set_range(f.input.range.following(128)));
  }
  EXPECT_EQ(f.task.block().range, (time::Range{256, 384, 48000}));
  EXPECT_TRUE(energy_in(f.task.block().table[6].samples));
  EXPECT_TRUE(energy_in(f.task.block().table[7].samples));
}

TEST(HpRenderTask, FastModeWritesSilenceWithoutAJob) {
  RenderFixture f;
  ASSERT_EQ(f.task.configure(RenderFixture::config(), f.ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  // One normal block is rendered first, so the silence checked below has to come from clearing the
  // output, not from buffers that were never written.
  ASSERT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_OK);
  ASSERT_EQ(jobs[0].execute(), VIMO_RC_OK);
  jobs.clear();
  EXPECT_TRUE(f.input.set_range(f.input.range.following(128)));
  ASSERT_EQ(f.task.append_jobs_fast(jobs, f.ports), VIMO_RC_OK);
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(f.task.block().range, f.input.range);
  EXPECT_FALSE(energy_in(f.task.block().table[6].samples));
  EXPECT_FALSE(energy_in(f.task.block().table[7].samples));
}

// Each case also pins the stage at which the refusal appears: configure, append_jobs or the job
// itself.
TEST(HpRenderTask, Refusals) {
  {  // a block of another length
    RenderFixture f(96);
    ASSERT_EQ(f.task.configure(RenderFixture::config(), f.ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    EXPECT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_ERROR);
    EXPECT_EQ(f.task.append_jobs_fast(jobs, f.ports), VIMO_RC_ERROR);
  }
  {  // no right ear in the output map
    RenderFixture f;
    auto c = RenderFixture::config();
    c.output_map = {{6, 0}};
    // configure accepts the incomplete map; the job fails when it finds no stream for channel 1.
    ASSERT_EQ(f.task.configure(c, f.ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_OK);
    EXPECT_NE(jobs[0].execute(), VIMO_RC_OK);
  }
  {  // a layout channel the input does not carry
    RenderFixture f;
    auto c = RenderFixture::config();
    // Bit 2 asks for input stream 2, but the fixture activates 0, 1 and 3.
    c.layout |= 1u << 2;
    ASSERT_EQ(f.task.configure(c, f.ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_OK);
    EXPECT_NE(jobs[0].execute(), VIMO_RC_OK);
  }
  {  // unbound input, missing state
    PortSet ports{ports_of(97)};
    Render task;
    task.state = std::make_shared<Render::State>();
    EXPECT_EQ(task.configure(RenderFixture::config(), ports), VIMO_RC_ERROR);
    RenderFixture f;
    f.task.state.reset();
    EXPECT_EQ(f.task.configure(RenderFixture::config(), f.ports), VIMO_RC_ERROR);
  }
  {  // a block size the renderer cannot take is the component's refusal
    RenderFixture f;
    auto c = RenderFixture::config();
    c.block_size = 100;
    // The exact code belongs to the component, so the test asks just for something other than
    // success.
    EXPECT_NE(f.task.configure(c, f.ports), VIMO_RC_OK);
  }
}

}  // namespace v3denc_task_hp_hp_render_task_test
}  // namespace vimo::v3denc::v1::task::hp
