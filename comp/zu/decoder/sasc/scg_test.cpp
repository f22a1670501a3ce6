#include "comp/zu/decoder/sasc/scg.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/testing/channel_bed.h"

namespace vimo::zu::decoder::context {
namespace comp_zu_decoder_sasc_scg_test {

using namespace layout::ch;

// A channel bed of L, R and C (streams 100, 101, 102) presented by one
// program, with companion lists for the two stages.
struct Fixture {
  zu::testing::ChannelBed bed = zu::testing::ChannelBed::of({L, R, C});
  std::vector<vimo_zu_schema_Bed_t> beds;
  std::vector<vimo_zu_schema_BedReference_t> refs{{0, {0, 0}, 0}};
  std::vector<vimo_zu_schema_Program_t> programs{1};
  std::vector<vimo::Optional<uint64_t>> lists[2];
  vimo_zu_schema_Config_t config{};
  vimo_zu_schema_pdu_sasc_Header_t element{};
  StreamPool pool;

  Fixture(std::vector<std::optional<uint64_t>> a = {}, std::vector<std::optional<uint64_t>> b = {}) {
    beds = {*bed.as_bed()};
    programs[0].beds = {refs.size(), refs.data()};
    config.header.nr_beds = 1;
    config.data.beds = {beds.size(), beds.data()};
    config.data.programs = {programs.size(), programs.data()};
    element.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
    element.downsample_factor = 1;
    uint32_t l = 0;
    for (const auto* in : {&a, &b}) {
      if (in->empty()) break;
      for (const auto& s : *in) lists[l].push_back({s ? 1u : 0u, s.value_or(0)});
      element.upsample_info.count = l + 1;
      element.upsample_info.data[l].factor = l == 0 ? 2 : 4;
      element.upsample_info.data[l].streams = {lists[l].size(), lists[l].data()};
      ++l;
    }
    EXPECT_EQ(pool.configure(memory::Manager::heap(), 0, 48000, 24, 400), VIMO_RC_OK);
    pool.reset(16);
  }
  vimo_ReturnCode_t setup(SCG& scg, uint32_t limit, uint32_t factor) {
    return scg.setup(element, config, limit, factor, memory::Manager::heap());
  }
  AudioStream* put(uint64_t index, uint32_t lead_in, std::vector<float> x = std::vector<float>(16, 0.0F)) {
    AudioStream* s = pool.claim(index, x.size(), {1, 0}, 24, lead_in, AudioStream::kFloat);
    EXPECT_NE(s, nullptr) << index;
    if (s != nullptr) std::copy(x.begin(), x.end(), s->floats());
    return s;
  }
  std::vector<float> values(uint64_t index) {
    AudioStream* s = pool.find_used(index);
    return s == nullptr ? std::vector<float>{} : std::vector<float>(s->floats(), s->floats() + s->sample_count);
  }
};

TEST(ScgContext, SortsTheStreamsIntoStages) {
  using V = std::vector<uint64_t>;
  {
    Fixture f({200, std::nullopt, 202}, {std::nullopt, 301, std::nullopt});
    SCG scg;
    ASSERT_EQ(f.setup(scg, 3, 4), VIMO_RC_OK);
    EXPECT_EQ(scg.base_streams().members(), (V{100, 101, 102}));
    EXPECT_EQ(scg.stage1_streams().members(), (V{100, 101, 102, 200, 202}));
    EXPECT_EQ(scg.stage2_streams().members(), (V{301}));
    EXPECT_EQ(scg.all_streams().members(), (V{100, 101, 102, 200, 202, 301}));
    EXPECT_FALSE(scg.plan().empty());
    // Factor 2 leaves the second stage out; a layer limit of 0 the centre.
    SCG half;
    ASSERT_EQ(f.setup(half, 0, 2), VIMO_RC_OK);
    EXPECT_EQ(half.stage1_streams().members(), (V{100, 101, 200}));
    EXPECT_TRUE(half.stage2_streams().empty());
  }
  struct Case {
    std::vector<std::optional<uint64_t>> a, b;
    uint32_t factor;
  };
  const Case refused[] = {
      {{200, 201, 202}, {}, 3},  // no such factor
      {{200, 201}, {}, 2},       // a list shorter than the walk
      {{}, {}, 2},               // no companion list
      {{200, 201, 202}, {}, 4},  // factor 4 without a second list
  };
  for (const Case& c : refused) {
    Fixture f(c.a, c.b);
    SCG scg;
    EXPECT_EQ(f.setup(scg, 3, c.factor), VIMO_RC_ERROR) << c.factor << " " << c.a.size();
  }
  Fixture f;
  f.element.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  SCG scg;
  EXPECT_EQ(f.setup(scg, 3, 1), VIMO_RC_ERROR);
}

// Delay lines make up what a stage stream's lead-in lacks against stage x
// the base lead-in; a stream already there gets none, one beyond it fails.
TEST(ScgContext, DelayLinesFromTheLeadIns) {
  Fixture f({200, std::nullopt, 202}, {std::nullopt, 301, std::nullopt});
  SCG scg;
  ASSERT_EQ(f.setup(scg, 3, 4), VIMO_RC_OK);
  f.put(100, 8);
  f.put(101, 4);
  f.put(102, 8);
  f.put(200, 4);
  f.put(202, 8);
  f.put(301, 8);
  ASSERT_EQ(scg.rebuild(f.pool), VIMO_RC_OK);
  EXPECT_EQ(scg.lead_in(), 8u);
  std::vector<std::pair<uint64_t, uint64_t>> lines;
  for (const DelayLine& d : scg.delay_lines()) lines.emplace_back(d.stream(), d.length());
  EXPECT_EQ(lines, (std::vector<std::pair<uint64_t, uint64_t>>{{101, 4}, {200, 4}, {301, 8}}));
  EXPECT_EQ(scg.delayed_streams().members(), (std::vector<uint64_t>{101, 200, 301}));

  f.pool.reset(16);
  f.put(100, 8);
  f.put(101, 4);
  f.put(102, 8);
  f.put(200, 9);  // more than its stage needs
  f.put(202, 8);
  f.put(301, 8);
  EXPECT_EQ(scg.rebuild(f.pool), VIMO_RC_ERROR);
  f.pool.reset(16);
  f.put(100, 8);
  EXPECT_EQ(scg.rebuild(f.pool), VIMO_RC_ERROR) << "a base stream is missing";
}

// The lead-in of a block is undone with the plan as it stood at the first
// unit; the rest with the plan as it is now (here: every step taken over
// elsewhere, so nothing is undone there).
TEST(ScgContext, TheLeadInKeepsThePriorPlan) {
  Fixture f;
  SCG scg;
  ASSERT_EQ(f.setup(scg, 3, 1), VIMO_RC_OK);
  bool folds = false;
  for (const PlanStep& s : scg.plan()) folds = folds || (s.source != s.target && s.layer < 3);
  ASSERT_TRUE(folds);
  std::vector<float> x[3];
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < 16; ++i) x[c].push_back(0.01F * static_cast<float>((c + 1) * (i + 3) % 17));
  const auto put_block = [&] {
    f.pool.reset(16);
    for (uint32_t c = 0; c < 3; ++c) f.put(100 + c, 4, x[c]);
  };
  put_block();
  ASSERT_EQ(scg.process(f.pool), VIMO_RC_OK);
  std::vector<float> undone[3];
  for (uint32_t c = 0; c < 3; ++c) undone[c] = f.values(100 + c);
  EXPECT_NE(undone[0], x[0]);

  for (PlanStep& s : scg.plan()) s.skip = 1;
  put_block();
  ASSERT_EQ(scg.process(f.pool), VIMO_RC_OK);
  for (uint32_t c = 0; c < 3; ++c) {
    const std::vector<float> y = f.values(100 + c);
    ASSERT_EQ(y.size(), 16u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(y[i], undone[c][i]) << c << " " << i;
    for (uint32_t i = 4; i < 16; ++i) EXPECT_EQ(y[i], x[c][i]) << c << " " << i;
  }
  // A block shorter than the lead-in is refused.
  f.pool.reset(2);
  for (uint32_t c = 0; c < 3; ++c) f.put(100 + c, 4, {0.0F, 0.0F});
  EXPECT_EQ(scg.process(f.pool), VIMO_RC_ERROR);
}

// Draining: the delayed streams give out their held samples, then zeros.
TEST(ScgContext, DrainGivesOutTheHeldSamples) {
  Fixture f({200, std::nullopt, std::nullopt});
  SCG scg;
  ASSERT_EQ(f.setup(scg, 3, 2), VIMO_RC_OK);
  std::vector<float> ramp(16);
  for (uint32_t i = 0; i < 16; ++i) ramp[i] = static_cast<float>(i + 1);
  f.put(100, 4);
  f.put(101, 4);
  f.put(102, 4);
  f.put(200, 0, ramp);
  ASSERT_EQ(scg.process(f.pool), VIMO_RC_OK);
  std::vector<float> delayed = f.values(200);
  EXPECT_EQ(std::vector<float>(delayed.begin(), delayed.begin() + 4), std::vector<float>(4, 0.0F));
  EXPECT_EQ(delayed[4], 1.0F);
  EXPECT_EQ(f.pool.find_used(200)->latency, 4u);
  f.pool.reset(16);
  ASSERT_EQ(scg.drain(f.pool), VIMO_RC_OK);
  const std::vector<float> tail = f.values(200);
  ASSERT_EQ(tail.size(), 4u);
  EXPECT_EQ(tail, (std::vector<float>{13.0F, 14.0F, 15.0F, 16.0F}));
}

}  // namespace comp_zu_decoder_sasc_scg_test
}  // namespace vimo::zu::decoder::context
