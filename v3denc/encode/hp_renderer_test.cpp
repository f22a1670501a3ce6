/*
 * Drives the renderer by hand, without an encoder or a job queue: fillers play the input
 * preparation and the tests pull the blocks out themselves. One test follows sample values through
 * two blocks, one collects refusals, and one reads the written description.
 */
#include "v3denc/encode/hp_renderer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/io/naft/writer.h"

namespace vimo::v3denc::v1::encode::hp {
namespace v3denc_encode_hp_renderer_test {

Plan headphone_plan(uint64_t size, bool alternating) {
  Plan plan;
  plan.kind = Plan::Headphones{};
  plan.grid = time::BlockGrid(time::BlockGridConfig{size, 48000, alternating});
  return plan;
}

// Fills the two ear streams with the sample position times the stream's
// sign, so every delivered sample tells where it came from.
vimo_ReturnCode_t fill_ears(data::Pack& pack) {
  auto& block = pack.floats[0].block;
  // Refusing a block whose range is not set yet makes this filler also check that take_input
  // prepares range and flag before it calls.
  if (!pack.floats[0].wanted || block.range != pack.range) return VIMO_RC_ERROR;
  // Sample 10 of the block starting at 256 becomes 266 in stream 0 and -266 in stream 1.
  for (uint64_t s : {0u, 1u}) {
    auto span = block.samples_of(s);
    for (size_t i = 0; i < span.size(); ++i)
      span.data()[i] = static_cast<float>(block.range.start + static_cast<int64_t>(i)) * (s == 0 ? 1.0F : -1.0F);
  }
  return VIMO_RC_OK;
}

TEST(HeadphoneRenderer, ForwardsTheEarsBlockByBlockInOrder) {
  Renderer r;
  r.plan = headphone_plan(256, false);
  ASSERT_EQ(r.initialize(std::nullopt), VIMO_RC_OK);
  EXPECT_EQ(r.latency(), 255u);
  EXPECT_EQ(r.lookahead_latency(), 255u);
  EXPECT_EQ(r.stream_description(), nullptr);

  data::OutputPack out;
  EXPECT_EQ(r.deliver_output(out), VIMO_RC_NO_DATA);
  EXPECT_FALSE(out.has_audio);

  time::Range next{};
  EXPECT_EQ(r.next_input_range(next), (time::Range{0, 256, 48000}));
  ASSERT_EQ(r.take_input(fill_ears), VIMO_RC_OK);
  // Two blocks go in before one comes out, so the renderer has to queue them, and the next range
  // starts at 2 * 256 = 512.
  ASSERT_EQ(r.take_input(fill_ears), VIMO_RC_OK);
  EXPECT_EQ(r.next_input_range(next), (time::Range{512, 768, 48000}));

  for (int64_t b = 0; b < 2; ++b) {
    out.clear();
    ASSERT_EQ(r.deliver_output(out), VIMO_RC_OK);
    ASSERT_TRUE(out.has_audio);
    EXPECT_EQ(out.audio.range, (time::Range{256 * b, 256 * (b + 1), 48000}));
    EXPECT_EQ(out.audio.streams, (std::vector<uint64_t>{0, 1}));
    const auto left = out.audio.samples_of(0);
    const auto right = out.audio.samples_of(1);
    ASSERT_EQ(left.size(), 256u);
    EXPECT_FLOAT_EQ(left.data()[10], static_cast<float>(256 * b + 10));
    EXPECT_FLOAT_EQ(right.data()[255], -static_cast<float>(256 * b + 255));
  }
  EXPECT_EQ(r.deliver_output(out), VIMO_RC_NO_DATA);
}

TEST(HeadphoneRenderer, RefusesWhatItCannotForward) {
  Renderer none;
  EXPECT_EQ(none.initialize(std::nullopt), VIMO_RC_ERROR);  // no description
  Renderer alternating;
  alternating.plan = headphone_plan(802, true);
  EXPECT_EQ(alternating.initialize(std::nullopt), VIMO_RC_ERROR);
  Renderer failing;
  failing.plan = headphone_plan(128, false);
  // The requested latency of 1000 changes nothing here, as initialize ignores its argument.
  ASSERT_EQ(failing.initialize(1000), VIMO_RC_OK);
  // The filler's own code comes back unchanged, and the range stays at {0, 128} for the next call.
  EXPECT_EQ(failing.take_input([](data::Pack&) { return VIMO_RC_NO_DATA; }), VIMO_RC_NO_DATA);
  // A filler that moves the block elsewhere is caught.
  EXPECT_EQ(failing.take_input([](data::Pack& p) {
    // The length is still 128 samples and just the position is off by one, so comparing lengths
    // would not catch it.
    return p.floats[0].block.set_range({1, 129, 48000}) ? VIMO_RC_OK : VIMO_RC_ERROR;
  }),
            VIMO_RC_ERROR);
}

TEST(HeadphoneRenderer, DescribesItselfAsAnEmptyNode) {
  Renderer r;
  std::ostringstream text;
  {
    naft::Scope root(&text, naft::Scope::kDocument, -1, true, 0);
    r.describe(root);
  }
  // rfind with position 0 matches at the very start of the text or not at all.
  EXPECT_EQ(text.str().rfind("[encode.hp.Renderer]\n", 0), 0u);
  EXPECT_EQ(text.str().find('{'), std::string::npos);  // no children
}

}  // namespace v3denc_encode_hp_renderer_test
}  // namespace vimo::v3denc::v1::encode::hp
