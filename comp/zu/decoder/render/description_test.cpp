/*
 * Checks the order in which a chain visits its descriptions, its early stop on an error and its
 * ownership of copies. The recording visitor funnels all overloads into one function, so each test
 * reads the path of a visit from the list of names left behind.
 */
#include "comp/zu/decoder/render/description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vimo::zu::decoder::v1::render::description {
namespace comp_zu_decoder_render_description_test {

// Records the names it visits; fails on the description named `fail`.
class Recorder : public Visitor {
 public:
  std::vector<std::string> seen;
  // While unset it matches none of the names, so every visit succeeds.
  std::string fail;

  // Records the name before comparing it, so the description that fails is itself in the list.
  vimo_ReturnCode_t note(const Interface& d) {
    seen.push_back(d.name());
    return seen.back() == fail ? VIMO_ZU_V1_DECODER_RC_MIXER_FAILED : VIMO_RC_OK;
  }
  vimo_ReturnCode_t visit(const LtRtSurroundEncoder& d) override { return note(d); }
  vimo_ReturnCode_t visit(const LtRtStereoEncoder& d) override { return note(d); }
  vimo_ReturnCode_t visit(const HeadroomProcessor& d) override { return note(d); }
  vimo_ReturnCode_t visit(const ObjectRenderer& d) override { return note(d); }
  vimo_ReturnCode_t visit(const ObjectLFEMixer& d) override { return note(d); }
  vimo_ReturnCode_t visit(const AmbisonicsDecoder& d) override { return note(d); }
  vimo_ReturnCode_t visit(const BinauralCombiner& d) override { return note(d); }
  vimo_ReturnCode_t visit(const BedResetter& d) override { return note(d); }
  vimo_ReturnCode_t visit(const EmptyBedCreator& d) override { return note(d); }
  vimo_ReturnCode_t visit(const ChannelBedExtractor& d) override { return note(d); }
  vimo_ReturnCode_t visit(const AmbisonicsBedExtractor& d) override { return note(d); }
};

// Adds one default description of each concrete type. The order must match the names list in the
// test below. The chain holds unique pointers and can only be moved out, not copied.
Chain every_description() {
  Chain c;
  EXPECT_TRUE(c.add(AmbisonicsBedExtractor{}));
  EXPECT_TRUE(c.add(AmbisonicsDecoder{}));
  EXPECT_TRUE(c.add(BedResetter{}));
  EXPECT_TRUE(c.add(BinauralCombiner{}));
  EXPECT_TRUE(c.add(ChannelBedExtractor{}));
  EXPECT_TRUE(c.add(EmptyBedCreator{}));
  EXPECT_TRUE(c.add(HeadroomProcessor{}));
  EXPECT_TRUE(c.add(LtRtStereoEncoder{}));
  EXPECT_TRUE(c.add(LtRtSurroundEncoder{}));
  EXPECT_TRUE(c.add(ObjectLFEMixer{}));
  EXPECT_TRUE(c.add(ObjectRenderer{}));
  return c;
}

TEST(RenderDescriptions, NamesAndVisitsInOrder) {
  const Chain c = every_description();
  Recorder r;
  ASSERT_EQ(c.accept(r), VIMO_RC_OK);
  const std::vector<std::string> names = {"ambisonics-bed-extractor", "ambisonics-decoder",    "bed-resetter",
                                          "binaural-combiner",        "channel-bed-extractor", "empty-bed-creator",
                                          "headroom-processor",       "ltrt-stereo-encoder",   "ltrt-surround-encoder",
                                          "object-lfe-mixer",         "object-renderer"};
  EXPECT_EQ(r.seen, names);
  // Needs a fresh recorder, since r already holds eleven names.
  Recorder empty;
  EXPECT_EQ(Chain{}.accept(empty), VIMO_RC_OK);
  EXPECT_TRUE(empty.seen.empty());
}

TEST(RenderDescriptions, AcceptStopsAtTheFirstFailure) {
  const Chain c = every_description();
  Recorder r;
  r.fail = "binaural-combiner";
  EXPECT_EQ(c.accept(r), VIMO_ZU_V1_DECODER_RC_MIXER_FAILED);
  // The failing description was added fourth: three successes and the failure itself make 4, and
  // the seven behind it are not reached.
  EXPECT_EQ(r.seen.size(), 4u);
}

TEST(RenderDescriptions, ChainHoldsCopies) {
  Chain c;
  ChannelBedExtractor e;
  e.bed_entry = 2;
  e.bed = 1;
  e.layout = 0x3f;
  ASSERT_TRUE(c.add(e));
  // Changed after the add, so the 0x3f read back below shows that the chain does not refer to e.
  e.layout = 0x3;
  const ChannelBedExtractor* held = c.get<ChannelBedExtractor>(0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->layout, 0x3fu);
  EXPECT_EQ(held->bed, BedSlot{1});
  // A wrong type at a valid index gives null through the dynamic_cast; index 1 lies past the
  // single entry and is stopped by the bounds check.
  EXPECT_EQ(c.get<BedResetter>(0), nullptr);
  EXPECT_EQ(c.get<ChannelBedExtractor>(1), nullptr);
}

}  // namespace comp_zu_decoder_render_description_test
}  // namespace vimo::zu::decoder::v1::render::description
