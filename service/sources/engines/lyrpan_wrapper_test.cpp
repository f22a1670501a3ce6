/*
 * Exercises lyrpanWrapper against a fake panner table and a fake layout table, so what gets
 * checked is the wrapper's own work: layout codes, speaker lists, channel-to-output maps and gain
 * ramps. The table callbacks are plain functions without captures, so they share state through the
 * global g: a test sets the gains or a refusal there, and the callbacks leave the requested codes
 * and the newest panner instance there. The fixture resets g before each of its tests. A test
 * first computes a layout, which builds the panner, then raises changeCounter when it alters gains
 * or parameters, and then renders.
 */
#include "service/sources/engines/lyrpan_wrapper.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "service/tables/layout_channels.h"

namespace service_sources_engines_lyrpan_wrapper_test {

// A panner layout id with its variant bit (0x800) set.
LayoutId withVariant(LayoutId layout) { return LayoutId{layoutNumber(layout) | 0x800}; }

// A stand-in panner: keeps the speakers it was built on and the parameters it
// was handed, and answers the gains the test sets.
struct FakePanner {
  std::vector<vimo_lyrpan_v1_Speaker_t> speakers;
  // The starting values are ones the tests never hand over, so a setter that was not called shows
  // up: an optionB of 0 means the switch really was passed as 0, not left alone.
  float x = -9, y = -9, z = -9;
  float spread[3] = {};
  int32_t snap = -1, optionB = -1, normalisation = -1;
  std::vector<std::pair<int32_t, float>> trims;
};

struct FakeState {
  // May be shorter than the speaker list; get_gains answers 0 for the speakers beyond its end.
  std::vector<float> gains;  // answered by get_gains, one per speaker
  // Every code passed to layout_by_id, in call order, so a test can check both which layout was
  // asked for and how often.
  std::vector<uint32_t> codes;
  bool refuse = false;
  vimo_lyrpan_v1_Speaker_t builtIn[3] = {{-1, -1, 1, 0, 1, 1}, {-1, 1, 1, 0, 4, 1}, {-1, 0, 1, 0, 2, 1}};
  vimo_lyrpan_v1_SpeakerLayout_t layout{0, 3, builtIn};
  // Not owned. It points into memory the wrapper provided, so it may be read only while that
  // wrapper still holds the instance.
  FakePanner* last = nullptr;
};
FakeState g;

FakePanner* as(void* i) { return static_cast<FakePanner*>(i); }
// Only the layout pointer is tested, not its speaker count, so a layout with zero speakers still
// gets a size and can be built.
uint32_t fakeSize(const void* p) {
  return static_cast<const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t*>(p)->layout != nullptr ? sizeof(FakePanner)
                                                                                                 : 0;
}
void* fakeConstruct(void* memory, const void* p) {
  if (g.refuse) return nullptr;
  const auto* layout = static_cast<const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t*>(p)->layout;
  // Placement new into the caller's memory, which is why fakeDestruct runs the destructor and
  // frees nothing. The speakers are copied on the next line, so the layout record need not outlive
  // this call.
  auto* f = new (memory) FakePanner;
  f->speakers.assign(layout->speakers, layout->speakers + layout->count);
  g.last = f;
  return f;
}
void fakeDestruct(void* i) { as(i)->~FakePanner(); }

const lyrpanWrapper::PannerTable* fakePanner() {
  // One table shared by all tests, built on first use. It holds no per-test data: whatever varies
  // lives in g or in the instance passed as i.
  static lyrpanWrapper::PannerTable t = [] {
    lyrpanWrapper::PannerTable t{};
    t.header = vimo::api::make_header(2, 0, 0, VIMO_API_BETA_RELEASE, "vimo_lyrpan", "RoomCentricPanner", &fakeSize,
                                      &fakeConstruct, &fakeDestruct);
    t.output_count = [](void* i) { return static_cast<uint32_t>(as(i)->speakers.size()); };
    t.set_position = [](void* i, float x, float y, float z) {
      as(i)->x = x, as(i)->y = y, as(i)->z = z;
      return VIMO_RC_OK;
    };
    t.set_spread = [](void* i, float x, float y, float z) {
      as(i)->spread[0] = x, as(i)->spread[1] = y, as(i)->spread[2] = z;
      return VIMO_RC_OK;
    };
    t.set_snap_to_speaker = [](void* i, int32_t f) { return as(i)->snap = f, VIMO_RC_OK; };
    t.set_option_b = [](void* i, int32_t f) { return as(i)->optionB = f, VIMO_RC_OK; };
    t.set_neighbour_normalisation = [](void* i, int32_t f) { return as(i)->normalisation = f, VIMO_RC_OK; };
    t.set_group_trim = [](void* i, int32_t n, float w) {
      // Groups 0 to 15 are accepted and recorded; any other number gets an error and leaves no
      // trace in trims.
      if (n < 0 || n > 15) return VIMO_RC_ERROR;
      as(i)->trims.emplace_back(n, w);
      return VIMO_RC_OK;
    };
    t.get_gains = [](void* i, float* out) {
      // Writes one value per speaker, so out must have room for output_count floats.
      for (std::size_t k = 0; k < as(i)->speakers.size(); ++k) out[k] = k < g.gains.size() ? g.gains[k] : 0.0F;
      return VIMO_RC_OK;
    };
    return t;
  }();
  return &t;
}

const lyrpanWrapper::LayoutTable* fakeLayouts() {
  static lyrpanWrapper::LayoutTable t = [] {
    lyrpanWrapper::LayoutTable t{};
    t.header = vimo::api::make_header(1, 0, 1, VIMO_API_BETA_RELEASE, "vimo_lyrpan", "SpeakerLayout", nullptr, nullptr,
                                      nullptr);
    t.layout_by_id = [](uint32_t code) -> const vimo_lyrpan_v1_SpeakerLayout_t* {
      g.codes.push_back(code);
      // Any code but 999 yields the same three speakers. Layouts are therefore told apart by
      // g.codes, not by the speakers that come back.
      return code == 999 ? nullptr : &g.layout;
    };
    return t;
  }();
  return &t;
}

// GoogleTest makes a new fixture object for each test, so w starts with no layout and a
// changeCounter of 1 every time.
class LyrpanWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g = FakeState{};
    // The copy's layout pointed into the temporary's speakers.
    g.layout.speakers = g.builtIn;
  }
  lyrpanWrapper w{fakePanner(), fakeLayouts()};
};

// The variant bit adds 2048 to the plain code: 1042 becomes 3090 and 17 becomes 2065. Layouts with
// and without the LFE channel can share a code, as 10.0 and 10.1 do with 1042.
TEST_F(LyrpanWrapperTest, LayoutCodesFollowTheLayoutAndItsVariantBit) {
  struct Case {
    LayoutId layout;
    int32_t code;
  } cases[] = {{layoutMono, 1},
               {layoutQuad, 10},
               {layoutOnScreen2_2H, 1046},
               {layoutSurround6_1, 1038},
               {layoutVimo10_1, 1042},
               {withVariant(layoutVimo10_1), 3090},
               {layoutVimo10_0, 1042},
               {layoutVimo11_1Alt, 17},
               {withVariant(layoutVimo11_0), 2065},
               {layoutVimo11_1Ext, 19},
               {withVariant(layoutVimo13_1ExtAlt), 3092},
               {layout7_1_2, 1045},
               {layout5_1_2, 16},
               {layout9_0_4, 16}};
  for (const Case& c : cases) EXPECT_EQ(lyrpanWrapper::speakerLayoutCode(c.layout), c.code) << c.layout;
}

// Positive azimuths lie to the left, so 30 gives x = -1 and -110 gives x = +1. The ids come back
// in channel order, and the list for them is optional: the second call passes null.
TEST_F(LyrpanWrapperTest, TableSpeakersTakePositionZoneAndLfeFromTheChannels) {
  // label, azimuth, elevation
  const ChannelInfo channels[] = {{0, 0, 30, 0, 0, 0, 0, "L"},   {1, 4, -110, 0, 0, 0, 0, "Rs"},
                                  {2, 10, 0, 90, 0, 0, 0, "T"},  {3, 5, 35, 0, 0, 0, 0, "X"},
                                  {4, 8, 30, 0, 0, 0, 0, "LFE"}, {5, 41, 45, 45, 0, 0, 0, "Tl"},
                                  {6, 27, 45, 0, 0, 0, 0, "Wl"}, {7, 3, 150, -30, 0, 0, 0, "Bl"}};
  std::vector<int32_t> ids;
  auto s = lyrpanWrapper::speakersFor(channels, false, &ids);
  ASSERT_EQ(s.size(), 8U);
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 4, 10, 5, 8, 41, 27, 3}));
  EXPECT_EQ(s[0].x, -1);
  EXPECT_EQ(s[0].y, 1);
  EXPECT_EQ(s[0].z, 0);
  EXPECT_EQ(s[0].zone, 1);
  EXPECT_EQ(s[0].kind, lyrpanWrapper::kindSpeaker);
  EXPECT_EQ(s[0].final, -1);
  EXPECT_EQ(s[1].x, 1);
  EXPECT_FLOAT_EQ(s[1].y, -1.0F / 3);
  EXPECT_EQ(s[1].zone, 16);
  EXPECT_EQ(s[2].x, 0);
  EXPECT_EQ(s[2].y, 0);
  EXPECT_EQ(s[2].z, 1);
  EXPECT_EQ(s[2].zone, 2048);
  EXPECT_EQ(s[3].y, 0);  // 35 degrees is off the depth table
  // The LFE row has the same azimuth of 30 as the first row, yet it lands on the centre line with
  // gain 0: its channel id decides, not its angle.
  EXPECT_EQ(s[4].x, 0);
  EXPECT_EQ(s[4].y, 1);
  EXPECT_EQ(s[4].z, 0);
  EXPECT_EQ(s[4].gain, 0);
  EXPECT_EQ(s[4].kind, lyrpanWrapper::kindLfe);
  // Upper third position keeps its zone; at ear level the table's zone wins.
  EXPECT_FLOAT_EQ(s[5].x, -1.0F / 3);
  EXPECT_EQ(s[5].zone, 0x4000);
  EXPECT_EQ(s[6].x, -1);  // 27 is a third position in large layouts only
  EXPECT_EQ(s[7].z, -1);
  EXPECT_EQ(s[7].zone, 0x40);

  auto large = lyrpanWrapper::speakersFor(channels, true, nullptr);
  EXPECT_FLOAT_EQ(large[6].x, -1.0F / 3);
  EXPECT_EQ(large[6].zone, 8);  // ear level: the table's zone replaces the third's
  EXPECT_EQ(large[2].y, 1);     // elevation 90 keeps its depth in large layouts
}

TEST_F(LyrpanWrapperTest, LayoutSetUpHandsTheTableSpeakersToThePannerOnce) {
  const LayoutId layout = layout9_1_6;
  const auto table = getLayoutChannelTable(layout);
  ASSERT_FALSE(table.empty());
  // The fake records what it was built on, so the speaker count can be compared with the channel
  // table. The table must not be empty, or the loop below would check nothing.
  EXPECT_EQ(w.computeGainsLayout(layout), 0);
  ASSERT_NE(g.last, nullptr);
  ASSERT_EQ(g.last->speakers.size(), table.size());
  EXPECT_EQ(w.speakerCount, table.size());
  EXPECT_EQ(w.currentLayout, layout);
  EXPECT_EQ(g.last->normalisation, 0);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(w.channelIds[i], table[i].channelId);
    EXPECT_EQ(w.outputMap[i], table[i].index);
  }
  FakePanner* first = g.last;
  // Asking again for the layout already set must succeed and leave the same panner instance in
  // place.
  EXPECT_EQ(w.computeGainsLayout(layout), 0);
  EXPECT_EQ(g.last, first);
}

// An empty speaker list is not a failure: the call answers 0 with a panner of no speakers. The
// same wrapper can then move on to a layout that has channels, which replaces that panner.
TEST_F(LyrpanWrapperTest, LargeLayoutWithoutChannelListGetsAnEmptySpeakerList) {
  EXPECT_EQ(w.computeGainsTable(layout9_0_6), 0);
  ASSERT_NE(g.last, nullptr);
  EXPECT_TRUE(g.last->speakers.empty());
  EXPECT_EQ(w.speakerCount, 0U);
  EXPECT_EQ(w.computeGainsTable(layoutVimoMax20_1), 0);
  EXPECT_EQ(g.last->speakers.size(), static_cast<std::size_t>(largeLayoutChannelTable->at(layoutVimoMax20_1).size()));
}

// Needs no fixture, as the method is static and uses no table.
TEST(LyrpanWrapperLayouts, RoomCentricChannelsAreKnownForTheBuiltInLayoutsOnly) {
  // With or without the variant bit; every other layout is described from
  // its channel table.
  for (const LayoutId layout :
       {layoutMono,           layoutStereo,      layoutLcr,         layoutLcrs,        layoutQuad,
        layoutOnScreen2_2H,   layoutSurround5_0, layoutSurround5_1, layoutSurround6_0, layoutSurround6_1,
        layoutSurround7_0,    layoutSurround7_1, layoutVimo222,     layoutVimo8_0,     layoutVimo9_1,
        layoutVimo10_1,       layoutVimo11_1,    layoutVimo11_1Ext, layoutVimo13_1Ext, layout7_1_2,
        layoutVimo13_1ExtAlt, layoutVimo9_0,     layoutVimo10_0,    layoutVimo11_0,    layoutVimo11_0Ext,
        layoutVimo13_0Ext})
    EXPECT_TRUE(lyrpanWrapper::hasRoomCentricChannels(layout)) << layout;
  for (const LayoutId layout : {withVariant(layoutVimo10_1), withVariant(layoutVimo13_1Ext)})
    EXPECT_TRUE(lyrpanWrapper::hasRoomCentricChannels(layout)) << layout;
  // The id -1 has every bit set, the variant bit included, and must still not match a known layout
  // once that bit is ignored.
  for (const LayoutId layout : {layout5_1_2, layout7_1_6, layout9_1_2, layoutVimo12_1Ext, layoutVimo11_1Alt,
                                layoutVimo12_1ExtAlt, layoutVimo13_1With661, layoutVimoMax20_1, layout22_2, layout5_0_2,
                                layout7_0_2, layout13_0Wx, layout9_0_4, layoutNone, LayoutId{-1}})
    EXPECT_FALSE(lyrpanWrapper::hasRoomCentricChannels(layout)) << layout;
}

TEST_F(LyrpanWrapperTest, RoomCentricLayoutUsesTheBuiltInLayoutAndMapsChannelsToOutputs) {
  EXPECT_EQ(w.computeGainsRoomCentric(layoutLcr), 0);  // 3.0: channel ids 0, 2, 1
  EXPECT_EQ(g.codes, (std::vector<uint32_t>{3}));
  EXPECT_EQ(w.channelIds, (std::vector<int32_t>{0, 2, 1}));
  ASSERT_EQ(w.outputMap.size(), 3U);
  // The map goes from speaker to channel id to that channel's index in the output table, so
  // outputs are addressed by table index and not by speaker order.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.outputMap[i], getLayoutChannel(layoutLcr, w.channelIds[i])->index);
}

TEST_F(LyrpanWrapperTest, RenderHandsParametersOverAndRampsChangedGains) {
  ASSERT_EQ(w.computeGainsRoomCentric(layoutLcr), 0);
  w.x = 0.5F;
  w.y = 0.25F;
  w.z = 0.1F;
  w.extent[1] = 0.3F;
  w.switches[0] = 5;
  w.weights.assign(64, 1.0F);
  g.gains = {0.5F, 1.0F, 0.0F};
  float out[3][4] = {};
  float* outputs[3] = {out[0], out[1], out[2]};
  const float ones[4] = {1, 1, 1, 1};
  ++w.changeCounter;
  EXPECT_EQ(w.render(ones, 4, outputs, 2.0F), 0);
  EXPECT_EQ(g.last->x, 0.5F);
  EXPECT_EQ(g.last->y, 0.25F);
  EXPECT_EQ(g.last->spread[1], 0.3F);
  // Any non-zero switch reaches the panner as 1, here from a 5.
  EXPECT_EQ(g.last->snap, 1);
  EXPECT_EQ(g.last->optionB, 0);
  // There are 64 weights, but the panner has just 16 groups, so 16 trims are recorded.
  EXPECT_EQ(g.last->trims.size(), 16U);
  EXPECT_EQ(w.changeCounter, 0);
  // First gains are taken as they are (no ramp from silence).
  const int o0 = w.outputMap[0];
  const int o1 = w.outputMap[1];
  // Panner gain 0.5 times block gain 2.0 gives 1.0.
  EXPECT_EQ(out[o0][3], 1.0F);
  EXPECT_EQ(out[o1][0], 2.0F);

  // A changed gain ramps across the block and ends on the new gain.
  float ramp[3][4] = {};
  float* rampOut[3] = {ramp[0], ramp[1], ramp[2]};
  g.gains = {1.5F, 1.0F, 0.0F};
  ++w.changeCounter;
  EXPECT_EQ(w.render(ones, 4, rampOut, 1.0F), 0);
  // The ramp runs over the panner gain alone, from 0.5 to 1.5 in four steps of 0.25, with the
  // first step already applied to the first sample. The block gain falling from 2.0 to 1.0 is not
  // ramped; otherwise this sample would start from 1.0.
  EXPECT_FLOAT_EQ(ramp[o0][0], 0.75F);
  EXPECT_FLOAT_EQ(ramp[o0][1], 1.0F);
  EXPECT_FLOAT_EQ(ramp[o0][2], 1.25F);
  EXPECT_FLOAT_EQ(ramp[o0][3], 1.5F);
  EXPECT_EQ(w.previousGains[0], 1.5F);
}

TEST_F(LyrpanWrapperTest, RampFromSilenceReachesFullGainInQuarters) {
  ASSERT_EQ(w.computeGainsRoomCentric(layoutMono), 0);
  g.gains = {0.0F, 0.0F, 0.0F};
  float out[1][4] = {};
  float* outputs[1] = {out[0]};
  const float ones[4] = {1, 1, 1, 1};
  // All three speakers are pointed away from their computed outputs: one to output 0, one to no
  // output and one past the end. If a skipped speaker leaked into output 0, the sums below would
  // be too large.
  w.outputMap.assign(3, 0);
  w.outputMap[1] = -1;
  w.outputMap[2] = 7;  // beyond the outputs given: skipped
  // This silent block is needed because the first gains are taken without a ramp. It sets the
  // previous gains to 0, so the next block climbs by 0.25 per sample.
  ASSERT_EQ(w.render(ones, 4, outputs, 1.0F), 0);
  g.gains = {1.0F, 1.0F, 1.0F};
  ++w.changeCounter;
  ASSERT_EQ(w.render(ones, 4, outputs, 1.0F), 0);
  EXPECT_FLOAT_EQ(out[0][0], 0.25F);
  EXPECT_FLOAT_EQ(out[0][1], 0.5F);
  EXPECT_FLOAT_EQ(out[0][2], 0.75F);
  EXPECT_FLOAT_EQ(out[0][3], 1.0F);
}

TEST_F(LyrpanWrapperTest, MissingTablesOrRefusedPannersFailWithoutAddingAnything) {
  lyrpanWrapper none(nullptr, nullptr);
  EXPECT_EQ(none.createPanner(layoutLcr), -1);
  EXPECT_EQ(none.setSpeakerLayout({lyrpanWrapper::Speaker{}}), -1);
  EXPECT_EQ(none.computeGainsRoomCentric(layoutLcr), -1);
  float out[2] = {};
  float* outputs[1] = {out};
  const float ones[2] = {1, 1};
  EXPECT_EQ(none.render(ones, 2, outputs, 1.0F), 0);
  EXPECT_EQ(out[0], 0.0F);

  // A panner table alone is not enough, since createPanner takes its speakers from the layout
  // table.
  lyrpanWrapper noLayouts(fakePanner(), nullptr);
  EXPECT_EQ(noLayouts.createPanner(layoutLcr), -1);
  EXPECT_EQ(w.createPanner(layout9_0_4), 0);  // unknown ids fall back to code 16
  EXPECT_EQ(g.codes.back(), 16U);

  // The wrapper holds a working panner from the call above. A refused rebuild does not fall back
  // to it: the speaker count drops to 0 and render succeeds while adding nothing.
  g.refuse = true;
  EXPECT_EQ(w.createPanner(layoutLcr), -2);
  EXPECT_EQ(w.speakerCount, 0U);
  EXPECT_EQ(w.render(ones, 2, outputs, 1.0F), 0);
  EXPECT_EQ(out[0], 0.0F);

  // Without anything registered the registry lookup finds no table.
  lyrpanWrapper unregistered;
  EXPECT_EQ(unregistered.createPanner(layoutLcr), -1);
}

}  // namespace service_sources_engines_lyrpan_wrapper_test
