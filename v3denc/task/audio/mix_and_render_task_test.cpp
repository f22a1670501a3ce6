#include "v3denc/task/audio/mix_and_render_task.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace vimo::v3denc::v1::task::audio {
namespace v3denc_task_audio_mix_and_render_task_test {

namespace schema = ::vimo::zu::schema;

// A configuration with a stereo bed on streams 10 and 11 (variant 0) and
// one object group of one object on stream 12, both in programme 0.
struct RenderConfig {
  schema::ManagedConfig zu;

  explicit RenderConfig(uint8_t subblocks = 1) {
    zu.config.header.nr_subblocks = subblocks;
    auto* bed = zu.bed_of_kind(0, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
    EXPECT_NE(bed, nullptr);
    auto& channels = bed->config.channels;
    EXPECT_TRUE(schema::set_variant_count(channels, 1));
    for (int32_t id : {0, 1}) {
      vimo_zu_schema_Channel_t ch{};
      ch.id = static_cast<vimo_channel_Id_t>(id);
      ch.audio_stream_idx = 10 + static_cast<uint64_t>(id);
      ch.variant_mask = 1;
      EXPECT_NE(schema::append_channel(channels, ch, zu.manager()), nullptr);
      channels.variants.data[0] |= 1u << id;
    }
    auto* group = zu.object_group_at(0);
    EXPECT_NE(group, nullptr);
    EXPECT_TRUE(schema::resize_elements296(group->objects, 1, zu.manager()));
    group->objects.data[0].audio_stream_idx = 12;
    auto* program = zu.program_at(0);
    EXPECT_NE(program, nullptr);
    EXPECT_TRUE(schema::resize_elements16(program->beds, 1, zu.manager()));
    EXPECT_TRUE(schema::resize_elements16(program->object_groups, 1, zu.manager()));
    program->beds.data[0] = {0, {0, 0}, 0};
    program->object_groups.data[0] = {0, {0, 0}, 0};
    place(std::vector<float>(subblocks, -1.0F));
  }

  vimo_zu_schema_Object_t& object() { return zu.config.data.object_groups.data[0].objects.data[0]; }

  // The object at x per subblock, front, ear level, no spread, 0 dB.
  void place(const std::vector<float>& xs) {
    auto& o = object();
    EXPECT_TRUE(schema::resize_array(o.positions, xs.size(), zu.manager()));
    EXPECT_TRUE(schema::resize_array(o.spreads, xs.size(), zu.manager()));
    EXPECT_TRUE(schema::resize_array(o.gains, xs.size(), zu.manager()));
    for (size_t j = 0; j < xs.size(); ++j) {
      o.positions.data[j] = {{xs[j], 1.0F, 0.0F}, 0};
      o.spreads.data[j] = {{0.0F, 0.0F, 0.0F}, 0};
      o.gains.data[j] = {{0, 0}, 0};
    }
  }
};

struct RenderFixture {
  RenderConfig config;
  v1::audio::BlockFloat input;
  PortSet ports{ports_of(21)};
  MixAndRender task;

  explicit RenderFixture(uint8_t subblocks = 1, int64_t length = 1024) : config(subblocks) {
    EXPECT_TRUE(input.set_range({0, length, 48000}));
    EXPECT_TRUE(input.set_streams({10, 11, 12}));
    input.bit_depth = 24;
    for (size_t t = 0; t < static_cast<size_t>(length); ++t) {
      input.table[10].samples[t] = 0.5F;
      input.table[11].samples[t] = -0.25F;
      input.table[12].samples[t] = 1.0F;
    }
    EXPECT_TRUE(ports.find(DataType::AudioBlockFloat)->bind(&input));
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config.zu));
    task.state = std::make_shared<MixAndRender::State>();
  }

  static MixAndRender::Config beds_only(uint64_t layout = 0x3) {
    MixAndRender::Config c;
    c.layout = layout;
    c.beds = {{0, 0}};
    return c;
  }
  static MixAndRender::Config objects_only() {
    MixAndRender::Config c;
    c.layout = 0x3;
    c.object_groups = {0};
    c.object_count = 1;
    return c;
  }

  // Moves the input to the next block with the same samples.
  void next() {
    EXPECT_TRUE(input.set_range(input.range.following(static_cast<uint64_t>(input.range.length()))));
    for (auto& v : input.table[10].samples) v = 0.5F;
    for (auto& v : input.table[11].samples) v = -0.25F;
    for (auto& v : input.table[12].samples) v = 1.0F;
  }

  vimo_ReturnCode_t run() {
    std::vector<async::Job> jobs;
    VIMO_RETURN_IF_ERROR(task.append_jobs(jobs, ports));
    for (auto& j : jobs) VIMO_RETURN_IF_ERROR(j.execute());
    return VIMO_RC_OK;
  }
};

TEST(MixAndRenderTask, BedsGoThroughTheirChannelMix) {
  RenderFixture f;
  ASSERT_EQ(f.task.configure(RenderFixture::beds_only(0x7), f.ports), VIMO_RC_OK);
  EXPECT_EQ(f.task.block().streams, (std::vector<uint64_t>{0, 1, 2}));
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  const auto& out = f.task.block();
  EXPECT_EQ(out.range, f.input.range);
  EXPECT_FLOAT_EQ(out.table[0].samples[100], 0.5F);
  EXPECT_FLOAT_EQ(out.table[1].samples[100], -0.25F);
  EXPECT_FLOAT_EQ(out.table[2].samples[100], 0.0F);

  // A bed reference at -6 dB halves the mix; a channel gain multiplies in.
  f.config.zu.config.data.programs.data[0].beds.data[0].gain = {0, -60};
  f.config.zu.config.data.beds.data[0].config.channels.channels.data[1].gain = {1, 0};
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  EXPECT_NEAR(out.table[0].samples[0], 0.25F, 1e-3F);
  EXPECT_EQ(out.table[1].samples[0], 0.0F);  // muted channel
}

TEST(MixAndRenderTask, ObjectGainsRampAcrossSubblocksAndBlocks) {
  RenderFixture f(2, 1024);
  auto c = RenderFixture::objects_only();
  c.output_channels = std::vector<MixAndRender::Config::OutputChannel>{{8, 1}, {7, 0}};
  ASSERT_EQ(f.task.configure(c, f.ports), VIMO_RC_OK);
  EXPECT_EQ(f.task.block().streams, (std::vector<uint64_t>{8, 7}));
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  const auto& left = f.task.block().table[7].samples;
  const auto& right = f.task.block().table[8].samples;
  // Hard left on the first block: constant, no ramp from silence.
  EXPECT_GT(left[0], 0.5F);
  EXPECT_EQ(left[0], left[1023]);
  EXPECT_NEAR(right[0], 0.0F, 1e-6F);
  const float start = left[1023];

  // Next block: left in the first subblock, right in the second; the gains
  // ramp over [0, 512) (unchanged) and [512, 1024) (left to right).
  f.next();
  f.config.place({-1.0F, 1.0F});
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  EXPECT_EQ(left[511], start);
  const float end = left[1023];
  EXPECT_LT(end, 1e-3F);
  const float d = (end - start) / 512.0F;
  EXPECT_NEAR(left[512], start + d, 1e-5F);
  EXPECT_NEAR(left[513], start + 2 * d, 1e-5F);
  EXPECT_GT(right[1023], 0.5F);

  // A muted object-group reference silences the objects.
  f.config.zu.config.data.programs.data[0].object_groups.data[0].gain = {1, 0};
  f.next();
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  EXPECT_EQ(right[1023], 0.0F);
}

// An object that stays where it is keeps its panned gains; a change of
// anything else the panner reads (here its gain) pans it again.
TEST(MixAndRenderTask, AStillObjectIsPannedAgainWhenItsGainChanges) {
  RenderFixture f(2, 1024);
  ASSERT_EQ(f.task.configure(RenderFixture::objects_only(), f.ports), VIMO_RC_OK);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  const auto& left = f.task.block().table[0].samples;
  const float full = left[1023];
  EXPECT_GT(full, 0.5F);

  // Same place, -6 dB in the second subblock: the gain ramps down to half.
  f.config.object().gains.data[1] = {{0, -60}, 0};
  f.next();
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  EXPECT_EQ(left[511], full);
  EXPECT_NEAR(left[1023], full * std::pow(10.0F, -0.3F), 1e-5F);
  const float half = left[1023];
  EXPECT_NEAR(left[767], (full + half) / 2, 1e-3F);

  // Back to 0 dB: panned again, the ramp starts where the last one ended.
  f.config.object().gains.data[1] = {{0, 0}, 0};
  f.next();
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  EXPECT_NEAR(left[0], half + (full - half) / 512.0F, 1e-5F);
  EXPECT_EQ(left[1023], full);
}

// The output is only sized for each block and written whole by the final
// mix: with the buffer's old samples poisoned before every block, each
// output of every layout holds exactly what a twin task renders, block
// after block (beds, objects, both, and nothing to render at all); an
// output no bed reaches is silence or the objects alone, and a bed sample
// of -0 comes out as +0, as added to silence.
TEST(MixAndRenderTask, EveryOutputSampleIsWrittenWhateverTheBlockHeld) {
  struct Case {
    const char* name;
    uint64_t layout;
    bool beds;
    bool objects;
  };
  for (const Case& c : {Case{"stereo bed into L R C", 0x7, true, false},
                        Case{"stereo bed into C alone", 0x4, true, false}, Case{"bed and object", 0x7, true, true},
                        Case{"object alone", 0x7, false, true}, Case{"nothing to render", 0x7, false, false}}) {
    SCOPED_TRACE(c.name);
    RenderFixture f(2, 256);
    RenderFixture twin(2, 256);
    MixAndRender::Config config;
    config.layout = c.layout;
    if (c.beds) config.beds = {{0, 0}};
    if (c.objects) {
      config.object_groups = {0};
      config.object_count = 1;
    }
    ASSERT_EQ(f.task.configure(config, f.ports), VIMO_RC_OK);
    ASSERT_EQ(twin.task.configure(config, twin.ports), VIMO_RC_OK);
    auto* poisoned = static_cast<v1::audio::BlockFloat*>(f.task.output());
    for (int block = 0; block < 4; ++block) {
      for (RenderFixture* r : {&f, &twin}) {
        if (block > 0) r->next();
        for (size_t t = 0; t < 256; ++t) {
          r->input.table[10].samples[t] =
              t == 7 ? -0.0F : static_cast<float>(block + 1) * 0.001F * static_cast<float>(t);
          r->input.table[11].samples[t] = -0.5F + static_cast<float>(block) * 0.1F;
          r->input.table[12].samples[t] = std::sin(0.01F * static_cast<float>(t + 256 * block));
        }
        r->config.place({-1.0F + 0.5F * static_cast<float>(block), 1.0F - 0.25F * static_cast<float>(block)});
      }
      for (uint64_t s : poisoned->streams)
        std::fill(poisoned->table[s].samples.begin(), poisoned->table[s].samples.end(), std::nanf(""));
      ASSERT_EQ(f.run(), VIMO_RC_OK);
      ASSERT_EQ(twin.run(), VIMO_RC_OK);
      const auto& out = f.task.block();
      EXPECT_EQ(out.range, f.input.range);
      for (uint64_t s : out.streams) {
        ASSERT_EQ(out.table[s].samples.size(), 256u);
        for (size_t t = 0; t < 256; ++t) {
          const float v = out.table[s].samples[t];
          ASSERT_FALSE(std::isnan(v)) << "block " << block << " stream " << s << " sample " << t;
          ASSERT_EQ(std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(twin.task.block().table[s].samples[t]))
              << "block " << block << " stream " << s << " sample " << t;
        }
      }
      if (c.layout == 0x7 && c.beds && !c.objects) {
        EXPECT_EQ(out.table[0].samples[100], f.input.table[10].samples[100]);
        EXPECT_EQ(std::bit_cast<uint32_t>(out.table[0].samples[7]), 0u);  // -0 in, +0 out
        EXPECT_EQ(out.table[1].samples[5], f.input.table[11].samples[5]);
        for (float v : out.table[2].samples) ASSERT_EQ(std::bit_cast<uint32_t>(v), 0u);
      }
      if (c.layout == 0x4) {
        // Both bed channels reach the one speaker, the second added to the
        // first: the right channel's constant alone at sample 0 (the left
        // is 0 there), both at sample 100.
        EXPECT_NE(out.table[2].samples[0], 0.0F);
        EXPECT_NE(out.table[2].samples[100], out.table[2].samples[0]);
      }
      if (!c.beds && !c.objects) {
        for (uint64_t s : out.streams) {
          for (float v : out.table[s].samples) ASSERT_EQ(std::bit_cast<uint32_t>(v), 0u);
        }
      }
    }
  }
}

TEST(MixAndRenderTask, Refusals) {
  {  // an output list that does not match the layout
    RenderFixture f;
    auto c = RenderFixture::beds_only();
    c.output_channels = std::vector<MixAndRender::Config::OutputChannel>{{0, 0}};
    EXPECT_EQ(f.task.configure(c, f.ports), VIMO_RC_ERROR);
  }
  {  // unbound inputs
    PortSet ports{ports_of(21)};
    MixAndRender task;
    task.state = std::make_shared<MixAndRender::State>();
    EXPECT_EQ(task.configure(RenderFixture::beds_only(), ports), VIMO_RC_ERROR);
  }
  {  // an object group beyond the configuration
    RenderFixture f;
    auto c = RenderFixture::objects_only();
    c.object_groups = {3};
    ASSERT_EQ(f.task.configure(c, f.ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    EXPECT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_ERROR);
  }
  {  // an object without a position entry for the subblock
    RenderFixture f(2);
    f.config.place({0.0F});
    ASSERT_EQ(f.task.configure(RenderFixture::objects_only(), f.ports), VIMO_RC_OK);
    EXPECT_NE(f.run(), VIMO_RC_OK);
  }
  {  // a bed stream the input does not carry
    RenderFixture f;
    ASSERT_TRUE(f.input.set_streams({11, 12}));
    ASSERT_EQ(f.task.configure(RenderFixture::beds_only(), f.ports), VIMO_RC_OK);
    EXPECT_NE(f.run(), VIMO_RC_OK);
  }
}

}  // namespace v3denc_task_audio_mix_and_render_task_test
}  // namespace vimo::v3denc::v1::task::audio
