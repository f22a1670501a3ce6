/*
 * Checks the room model's numbers and the adapter's calls against fake engine tables instead of
 * the real renderer. The fake renderer records what it was built with and what it was fed, and the
 * tests read that record through the global last. Its process writes the speaker sum to the left
 * output and the LFE to the right, so the routing can be read from sample values. The fakes share
 * global state, so a test that changes a switch must set it back.
 */
#include "service/sources/engines/headphones_wrapper.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "service/tables/layout_channels.h"

namespace service_sources_engines_headphones_wrapper_test {

// Lives in the memory the adapter allocates, so it is the renderer instance itself as well as the
// record of its calls.
struct FakeRenderer {
  vimo_headphones_v2_parameter_Static_t parameters{};
  // A copy of the sources, because the pointer in parameters refers to a vector of the adapter
  // that the next configure replaces.
  std::vector<vimo_headphones_v2_parameter_Source_t> sources;
  vimo_headphones_v2_parameter_Dynamic_t dynamic{};
  // Frame size of each process call, in order.
  std::vector<uint32_t> chunks;
  uint32_t lfeChunks = 0;
};
// The renderer built most recently. It is valid until its adapter configures again or is
// destroyed, so tests read it while the adapter lives.
FakeRenderer* last = nullptr;
int32_t hrtfPreset = -1;
// Makes the fake's construct return null, as an engine that refuses its parameters.
bool refuseRenderer = false;

// Entries that are not set stay null. Here that is set_performance_preset, which shows that
// configure skips an optional entry.
const vimoHeadphonesWrapper::ConfiguratorTable* fakeConfigurator() {
  static vimoHeadphonesWrapper::ConfiguratorTable t = [] {
    vimoHeadphonesWrapper::ConfiguratorTable t{};
    // The instance is just the memory handed in: the adapter needs a non-null pointer from
    // construct, and the fake functions never use it.
    t.header = vimo::api::make_header(
        2, 0, 3, VIMO_API_BETA_RELEASE, "vimo_headphones", "Configurator", [](const void*) -> uint32_t { return 8; },
        [](void* memory, const void*) -> void* { return memory; }, [](void*) {});
    t.set_format = [](vimo_headphones_v2_parameter_Static_t* p, uint32_t rate, uint32_t block) {
      p->sample_rate = rate;
      p->block_size = block;
      return VIMO_RC_OK;
    };
    t.select_hrtf_preset = [](vimo_headphones_v2_parameter_Static_t*, vimo_headphones_v2_parameter_HRTFPreset_t p) {
      hrtfPreset = p;
      return VIMO_RC_OK;
    };
    return t;
  }();
  return &t;
}

// The table has no validate entry, so configure goes straight on to sizing and construction.
const vimoHeadphonesWrapper::RendererTable* fakeRenderer() {
  static vimoHeadphonesWrapper::RendererTable t = [] {
    vimoHeadphonesWrapper::RendererTable t{};
    t.header = vimo::api::make_header(
        2, 0, 3, VIMO_API_BETA_RELEASE, "vimo_headphones", "Renderer",
        [](const void*) -> uint32_t { return sizeof(FakeRenderer); },
        [](void* memory, const void* p) -> void* {
          if (refuseRenderer) return nullptr;
          // Placement new, because the adapter owns the memory; the destruct function below
          // therefore runs the destructor without freeing anything.
          auto* r = new (memory) FakeRenderer;
          r->parameters = *static_cast<const vimo_headphones_v2_parameter_Static_t*>(p);
          r->sources.assign(r->parameters.sources, r->parameters.sources + r->parameters.source_count);
          last = r;
          return r;
        },
        [](void* i) { static_cast<FakeRenderer*>(i)->~FakeRenderer(); });
    t.set_dynamic_parameters = [](void* i, const vimo_headphones_v2_parameter_Dynamic_t* d) {
      static_cast<FakeRenderer*>(i)->dynamic = *d;
      return VIMO_RC_OK;
    };
    // Left gets the sum of the speakers, right the LFE.
    t.process = [](void* i, const vimo_headphones_v2_Frames_t* s, const vimo_headphones_v2_Frames_t* lfe,
                   vimo_Frames_void_t* out) {
      auto* r = static_cast<FakeRenderer*>(i);
      // Recorded before the samples are written, so the list shows how render cut the block.
      r->chunks.push_back(s->frame_size);
      if (lfe != nullptr) ++r->lfeChunks;
      auto* left = static_cast<float*>(out->channels[VIMO_CHANNEL_ID_LEFT]);
      auto* right = static_cast<float*>(out->channels[VIMO_CHANNEL_ID_RIGHT]);
      for (uint32_t k = 0; k < s->frame_size; ++k) {
        // The sum starts from zero and overwrites the output, so a value left by an earlier call
        // cannot pass for a result.
        left[k] = 0;
        for (uint32_t c = 0; c < s->channel_count; ++c) left[k] += s->channels[c][k];
        right[k] = lfe != nullptr ? lfe->channels[0][k] : 0;
      }
      return VIMO_RC_OK;
    };
    return t;
  }();
  return &t;
}

TEST(HeadphonesWrapper, DefaultRoomModelGivesTheKnownRoom) {
  vimoHeadphonesWrapper::Room room;
  room.roomSize = 0.631F;
  room.speakerDistance = 0.978F;
  room.damping = 0.725F;
  const auto m = vimoHeadphonesWrapper::roomModelOf(room);
  // Room size 0.631 gives a = 8.4945, and 8.4945 x 0.64 + 8.4945 x 0.0384 = 5.7627.
  EXPECT_NEAR(m.distances[0], 5.7627F, 1e-4);
  EXPECT_NEAR(m.reflectionDelay, 0.042323F, 1e-6);
  EXPECT_NEAR(m.distanceGain, 5.01986F, 1e-4);
  // (1 - 0.725) x 19500 + 500 = 5862.5.
  EXPECT_NEAR(m.cutOff, 5862.5F, 1e-2);
  EXPECT_LE(m.levelDb, 12.0F);

  vimoHeadphonesWrapper::Room big;
  big.roomSize = 1.0F;
  big.damping = 1.5F;  // out of range: the cut-off stays at its floor
  const auto b = vimoHeadphonesWrapper::roomModelOf(big);
  // At size 1 the ceiling would be 10.5 m and the farther side wall 10.164 m away, so the cap is
  // really reached.
  for (float d : b.distances) EXPECT_LE(d, 10.0F);
  // The formula alone gives -0.5 x 19500 + 500 = -9250.
  EXPECT_EQ(b.cutOff, 500.0F);
}

TEST(HeadphonesWrapper, ConfigureBuildsTheRendererForTheLayoutAndRendersInChunks) {
  vimoHeadphonesWrapper w(fakeConfigurator(), fakeRenderer());
  const LayoutId layout = layoutSurround5_1;  // one LFE channel
  const auto table = getLayoutChannelTable(layout);
  // Six channels: five speakers and one LFE, which the source counts below rely on.
  ASSERT_EQ(table.size(), 6U);
  w.room.headSize = 2.0F;
  ASSERT_EQ(w.configure(layout, 44100.0F, 1024), VIMO_RC_OK);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->parameters.sample_rate, 44100U);
  // The requested 1024 is cut to the chunk length.
  EXPECT_EQ(last->parameters.block_size, 32U);
  EXPECT_EQ(last->parameters.source_count, 5U);
  EXPECT_EQ(last->parameters.lfe_source_count, 1);
  EXPECT_EQ(last->parameters.personalization_info.interaural_time_delay_scale, 2.0F);
  EXPECT_EQ(hrtfPreset, VIMO_HEADPHONES_V2_HRTF_PRESET_GENERIC2);

  // No layout is passed: the default room is built on the one configured above. That replaces the
  // renderer, so last now points to a new record with an empty chunk list.
  ASSERT_EQ(w.setDefaultRoom(), VIMO_RC_OK);
  EXPECT_EQ(w.state, 3);
  EXPECT_NEAR(last->parameters.late_reverb_pre_delay, 0.042323F, 1e-6);
  EXPECT_NEAR(last->sources[0].distance, 5.01986F, 1e-4);
  EXPECT_FLOAT_EQ(last->dynamic.gains.late_reverb_dB, -16.0F);
  EXPECT_FLOAT_EQ(last->dynamic.late_reverb_damping, 0.725F * 0.4F + 0.5F);

  // 70 samples: chunks 32, 32, 6; every speaker 1, the LFE 0.5.
  std::vector<std::vector<float>> in(table.size(), std::vector<float>(70, 1.0F));
  std::vector<const float*> inputs;
  for (const ChannelInfo& c : table) {
    if (isLfeChannelId(c.channelId)) std::fill(in[c.index].begin(), in[c.index].end(), 0.5F);
  }
  for (auto& v : in) inputs.push_back(v.data());
  std::vector<float> left(70), right(70);
  float* outputs[2] = {left.data(), right.data()};
  EXPECT_EQ(w.render(inputs.data(), inputs.size(), outputs, 70), 0);
  EXPECT_EQ(last->chunks, (std::vector<uint32_t>{32, 32, 6}));
  EXPECT_EQ(last->lfeChunks, 3U);
  // Five speakers at 1 sum to 5. Sample 69 is the last one of the short third chunk, so this also
  // checks the output offset.
  EXPECT_EQ(left[69], 5.0F);
  EXPECT_EQ(right[69], 0.5F);

  // A missing input renders as silence.
  inputs[0] = nullptr;
  // The input count is 1 and that one pointer is null, so speakers are silenced both by the null
  // check and by the range check.
  EXPECT_EQ(w.render(inputs.data(), 1, outputs, 4), 0);
  EXPECT_EQ(left[0], 0.0F);
}

// The room's main level: 20 log10(G) x 16 / 17.17 dB of its distance gain
// G, at most 12 dB; the renderer gets it as its main gain.
TEST(HeadphonesWrapper, TheRoomLevelFollowsTheDistanceGainUpTo12Db) {
  struct row {
    const char* name;
    float roomSize, speakerDistance;
    float distanceGain, levelDb;
  };
  // For the second row a = 7.25 and the nearest wall is 7.25 x 0.6016 = 4.3616 m. Half of the
  // 3.3616 m beyond 1 m gives 2.6808, and 8.565 dB x 16 / 17.17 = 7.98.
  const row rows[] = {
      {"speakers at the nearest wall", 0.5F, 0.0F, 1.0F, 0.0F},
      {"construction defaults", 0.5F, 0.5F, 2.6808F, 7.98163F},
      {"default room (13.06 dB)", 0.631F, 0.978F, 5.01986F, 12.0F},
      {"largest room (16.0 dB)", 1.0F, 1.0F, 7.2192F, 12.0F},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    vimoHeadphonesWrapper w(fakeConfigurator(), fakeRenderer());
    w.room.roomSize = r.roomSize;
    w.room.speakerDistance = r.speakerDistance;
    const auto m = vimoHeadphonesWrapper::roomModelOf(w.room);
    EXPECT_NEAR(m.distanceGain, r.distanceGain, 1e-4);
    EXPECT_NEAR(m.levelDb, r.levelDb, 1e-4);
    ASSERT_EQ(w.configure(layoutSurround5_1, 48000.0F, 1024), VIMO_RC_OK);
    EXPECT_NEAR(last->dynamic.gains.main_dB, r.levelDb, 1e-4);
  }
  // The default room, set on a configured adapter, reaches the renderer.
  vimoHeadphonesWrapper w(fakeConfigurator(), fakeRenderer());
  ASSERT_EQ(w.configure(layoutSurround5_1, 48000.0F, 1024), VIMO_RC_OK);
  EXPECT_NEAR(last->dynamic.gains.main_dB, 7.98163F, 1e-4);
  ASSERT_EQ(w.setDefaultRoom(), VIMO_RC_OK);
  // Exact equality holds because the cap returns the constant 12 itself.
  EXPECT_EQ(last->dynamic.gains.main_dB, 12.0F);
}

// The LFE: a layout with one LFE channel renders it; a layout with two
// lists both for the renderer and renders no LFE frames at all.
TEST(HeadphonesWrapper, OnlyALayoutWithOneLfeChannelRendersItsLfe) {
  struct row {
    const char* name;
    LayoutId layout;
    uint32_t speakers;
    uint8_t lfes;
    uint32_t lfeChunks;  // of 40 samples: chunks of 32 and 8
  };
  const row rows[] = {{"5.1", layoutSurround5_1, 5, 1, 2}, {"22.2 (LFE1, LFE2)", layout22_2, 22, 2, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    vimoHeadphonesWrapper w(fakeConfigurator(), fakeRenderer());
    ASSERT_EQ(w.configure(r.layout, 48000.0F, 1024), VIMO_RC_OK);
    EXPECT_EQ(last->parameters.source_count, r.speakers);
    EXPECT_EQ(last->parameters.lfe_source_count, r.lfes);
    EXPECT_EQ(w.parameters().lfe_source_count, r.lfes);
    const auto table = getLayoutChannelTable(r.layout);
    std::vector<std::vector<float>> in(table.size(), std::vector<float>(40, 1.0F));
    for (const ChannelInfo& c : table)
      if (isLfeChannelId(c.channelId)) std::fill(in[c.index].begin(), in[c.index].end(), 0.5F);
    std::vector<const float*> inputs;
    for (auto& v : in) inputs.push_back(v.data());
    // The right side starts at -1, so a final 0 proves that process wrote it.
    std::vector<float> left(40), right(40, -1.0F);
    float* outputs[2] = {left.data(), right.data()};
    EXPECT_EQ(w.render(inputs.data(), inputs.size(), outputs, 40), 0);
    EXPECT_EQ(last->chunks, (std::vector<uint32_t>{32, 8}));
    EXPECT_EQ(last->lfeChunks, r.lfeChunks);
    // Sample 39 lies in the second chunk. An LFE taken for a speaker would add 0.5 to the sum.
    EXPECT_EQ(left[39], static_cast<float>(r.speakers));  // every speaker, no LFE among them
    EXPECT_EQ(right[39], r.lfeChunks > 0 ? 0.5F : 0.0F);
  }
}

TEST(HeadphonesWrapper, MissingTablesOrRefusedRenderersFailAndRenderNothing) {
  vimoHeadphonesWrapper none(nullptr, nullptr);
  EXPECT_NE(none.configure(layoutSurround5_1, 48000.0F, 1024), VIMO_RC_OK);
  // A value that rendering would not produce, to show that the outputs stay untouched.
  std::vector<float> left(4, 3.0F), right(4, 3.0F);
  float* outputs[2] = {left.data(), right.data()};
  const float* inputs[1] = {left.data()};
  EXPECT_EQ(none.render(inputs, 1, outputs, 4), 0);
  EXPECT_EQ(left[0], 3.0F);

  vimoHeadphonesWrapper w(fakeConfigurator(), fakeRenderer());
  // The fakes accept any sources, so this failure comes from the adapter finding no speaker to
  // place.
  EXPECT_NE(w.configure(LayoutId{999}, 48000.0F, 1024), VIMO_RC_OK);  // no such layout
  refuseRenderer = true;
  EXPECT_NE(w.configure(layoutSurround5_1, 48000.0F, 1024), VIMO_RC_OK);
  // Set back at once, because the switch is global and would make later configurations fail.
  refuseRenderer = false;
  // Neither failed call left a renderer behind.
  EXPECT_FALSE(w.configured());

  // The default constructor asks the registry for the tables; the expectation holds where the
  // lookup finds none.
  vimoHeadphonesWrapper unregistered;
  EXPECT_NE(unregistered.configure(layoutSurround5_1, 48000.0F, 1024), VIMO_RC_OK);
}

}  // namespace service_sources_engines_headphones_wrapper_test
