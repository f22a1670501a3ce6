#include "comp/zu/decoder/render/unit_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vimo::zu::decoder::v1 {
namespace {

UnitRenderer::OutputCallback ignore() {
  return [](const Frames&, std::optional<multi_mode::SwitchState>, int64_t) { return VIMO_RC_OK; };
}

vimo_zu_schema_Config_t stream_at(uint32_t rate) {
  vimo_zu_schema_Config_t c{};
  c.header.sample_rate = rate;
  c.header.block_size = 1024;
  return c;
}

TEST(UnitRenderer, RatesMustBeWholeMultiples) {
  struct Case {
    uint32_t stream, output;
    vimo_ReturnCode_t rc;
    float ratio;
  } cases[] = {
      {48000, 96000, VIMO_RC_OK, 2.0f},    {96000, 48000, VIMO_RC_OK, 0.5f},    {48000, 48000, VIMO_RC_OK, 1.0f},
      {48000, 44100, VIMO_RC_ERROR, 0.0f}, {44100, 48000, VIMO_RC_ERROR, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stream << " -> " << c.output);
    UnitRenderer r;
    ASSERT_EQ(r.configure(3, 0, true, ignore()), VIMO_RC_OK);
    const auto config = std::make_shared<render::Config>();
    const auto plan = std::make_shared<render::Plan>();
    EXPECT_EQ(r.begin(stream_at(c.stream), config, plan, c.output, {0, 48000}), c.rc);
    if (c.rc == VIMO_RC_OK) EXPECT_EQ(r.ratio(), c.ratio);
  }
}

TEST(UnitRenderer, CallOrderAndAvailableFrames) {
  UnitRenderer r;
  EXPECT_EQ(r.begin(stream_at(48000), std::make_shared<render::Config>(), std::make_shared<render::Plan>(), 48000,
                    {0, 48000}),
            VIMO_RC_ERROR);
  EXPECT_EQ(r.configure(3, 0, true, nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(r.configure(3, 0, true, ignore()), VIMO_RC_ERROR);  // once only
  StreamPool pool;
  EXPECT_EQ(r.decode(stream_at(48000), pool, nullptr), VIMO_RC_ERROR);
  // Rendering more than is available changes nothing.
  EXPECT_EQ(r.render(1, false), VIMO_RC_ERROR);
  EXPECT_EQ(r.render(0, false), VIMO_RC_OK);
  // Closing a configuration that never started only moves the state.
  EXPECT_EQ(r.finish(false), VIMO_RC_OK);
  EXPECT_EQ(r.state(), UnitRenderer::kDrained);
  EXPECT_EQ(r.available(), 0u);
}

TEST(UnitRenderer, ChannelHeadroomRules) {
  struct Case {
    uint32_t device;
    bool enabled;
    int32_t channel;
    float db;
    vimo_ReturnCode_t rc;
    bool stored;
  } cases[] = {
      {0, true, 31, 0.0f, VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID, false},
      {0, true, -1, 0.0f, VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID, false},
      {0, true, 2, -1.0f, VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE, false},
      {0, true, 2, std::numeric_limits<float>::quiet_NaN(), VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE, false},
      {0, true, 2, 3.0f, VIMO_RC_OK, true},
      {0, false, 2, 3.0f, VIMO_ZU_V1_DECODER_RC_HEADROOM_HANDLING_DISABLED, false},
      {0, false, 2, std::numeric_limits<float>::quiet_NaN(), VIMO_ZU_V1_DECODER_RC_HEADROOM_HANDLING_DISABLED, false},
      {0, false, 2, 0.0f, VIMO_RC_OK, false},
      {5, true, 2, 1.0f, VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE, false},
      {5, true, 2, 0.0f, VIMO_RC_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.device << " " << c.enabled << " " << c.channel << " " << c.db);
    UnitRenderer r;
    ASSERT_EQ(r.configure(0x3f, c.device, c.enabled, ignore()), VIMO_RC_OK);
    EXPECT_EQ(r.set_channel_headroom(c.channel, c.db), c.rc);
    ChannelHeadroom h;
    ASSERT_EQ(r.channel_headroom(2, h), VIMO_RC_OK);
    EXPECT_EQ(h.in_output_layout, 1u);
    EXPECT_EQ(h.user_headroom, c.stored ? c.db : 0.0f);
  }
  UnitRenderer r;
  ChannelHeadroom h;
  EXPECT_EQ(r.channel_headroom(31, h), VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID);
}

}  // namespace
}  // namespace vimo::zu::decoder::v1
