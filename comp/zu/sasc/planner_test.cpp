/*
 * Checks the planner's layer masks, stream listings and ordered steps against values worked by
 * hand or derived separately in the test. A test builds a bed, adds object groups to a Fixture,
 * calls finish() to wire up the configuration, and passes the header from record() to
 * Planner::initialize. Configuration and header hold raw pointers into the fixture, so it must
 * outlive their use, and data edited after finish() is seen by the planner. Expected fold and
 * render gains come from a ChannelMix and a panner set up in the test, and steps are compared as
 * tuples, order included.
 */
#include "comp/zu/sasc/planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <tuple>
#include <utility>
#include <vector>

#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/testing/channel_bed.h"

namespace vimo::zu::sasc::scg {
namespace comp_zu_sasc_planner_test {

using namespace layout::ch;
using Bed = zu::testing::ChannelBed;
using zu::testing::mask;

// Gain 1.0 in Q23 fixed point: 2^23 = 8388608. A product of two such gains is divided by this to
// return to Q23.
constexpr int64_t kUnity = 0x800000;

// One channel bed (index 0), object groups of objects at given positions,
// and one program that presents the bed and every group.
struct Fixture {
  Bed bed;
  std::vector<vimo_zu_schema_Bed_t> beds;
  // A deque grows at its end without moving its elements, so the inner vectors whose storage the
  // objects point to stay in place as more are added.
  std::deque<std::vector<vimo_zu_schema_Object_t>> objects;
  std::deque<std::vector<vimo_zu_schema_ExtPosition_t>> positions;
  std::deque<std::vector<vimo_zu_schema_ExtSpread_t>> spreads;
  std::deque<std::vector<vimo_zu_schema_ExtGain_t>> gains;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  std::vector<vimo_zu_schema_BedReference_t> bed_refs;
  std::vector<vimo_zu_schema_ObjectGroupReference_t> group_refs;
  std::vector<vimo_zu_schema_Program_t> programs;
  std::vector<uint32_t> linked;
  std::vector<vimo::Optional<uint64_t>> companions[2];
  vimo_zu_schema_Config_t config{};

  explicit Fixture(Bed b) : bed(std::move(b)) {}

  // A group of objects at (x, y, z) positions; streams 200, 201, ...
  void add_group(const std::vector<vimo_zu_schema_Position_t>& at) {
    auto& list = objects.emplace_back();
    for (const auto& p : at) {
      auto& pos = positions.emplace_back(1, vimo_zu_schema_ExtPosition_t{p, 0});
      auto& spread = spreads.emplace_back(1, vimo_zu_schema_ExtSpread_t{{0, 0, 0}, 0});
      auto& gain = gains.emplace_back(1, vimo_zu_schema_ExtGain_t{{0, 0}, 0});
      vimo_zu_schema_Object_t o{};
      // The object is not in the list yet, so the count is its index over all groups: after a
      // first group of two, the next group starts at stream 202.
      o.audio_stream_idx = 200 + count_objects();
      o.positions = {pos.size(), pos.data()};
      o.spreads = {spread.size(), spread.data()};
      o.gains = {gain.size(), gain.data()};
      list.push_back(o);
    }
  }
  uint64_t count_objects() const {
    uint64_t n = 0;
    for (const auto& l : objects) n += l.size();
    return n;
  }

  // Call this after the last add_group and before any use of `config`, which holds no data
  // pointers until then. Edits to `beds`, `groups` or the references only reach the planner when
  // made afterwards, since this call rebuilds or first creates them.
  const vimo_zu_schema_Config_t& finish() {
    beds = {*bed.as_bed()};
    groups.clear();
    for (auto& l : objects) {
      vimo_zu_schema_ObjectGroup_t g{};
      g.objects = {l.size(), l.data()};
      groups.push_back(g);
    }
    // References are filled in only when the test supplied none. The defaults are unmuted with 0
    // cB, so they leave gains unchanged.
    if (bed_refs.empty()) bed_refs.push_back({0, {0, 0}, 0});
    if (group_refs.empty())
      for (uint32_t g = 0; g < groups.size(); ++g) group_refs.push_back({0, {0, 0}, g});
    vimo_zu_schema_Program_t p{};
    p.beds = {bed_refs.size(), bed_refs.data()};
    p.object_groups = {group_refs.size(), group_refs.data()};
    programs = {p};
    config.data.beds = {beds.size(), beds.data()};
    config.data.object_groups = {groups.size(), groups.data()};
    config.data.programs = {programs.size(), programs.data()};
    return config;
  }

  // Builds a channel bed header that links every object group. It points into `linked` and
  // `companions`; the next call refills `linked`, so take a fresh header rather than keep an old
  // one.
  vimo_zu_schema_pdu_sasc_Header_t record(uint32_t variant = 0, bool skip_lfe = false) {
    linked.clear();
    for (uint32_t g = 0; g < objects.size(); ++g) linked.push_back(g);
    vimo_zu_schema_pdu_sasc_Header_t h{};
    h.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
    h.element.channel_bed.schema_idx = 0;
    h.element.channel_bed.variant = variant;
    h.element.channel_bed.skip_lfe = skip_lfe ? 1 : 0;
    h.element.channel_bed.linked_object_group_idxs = {linked.size(), linked.data()};
    h.downsample_factor = 1;
    for (uint32_t l = 0; l < 2; ++l) {
      // Levels are filled from the first on, so a second companion list without a first one is not
      // recorded.
      if (companions[l].empty()) break;
      h.upsample_info.count = l + 1;
      h.upsample_info.data[l].factor = 2;
      h.upsample_info.data[l].streams = {companions[l].size(), companions[l].data()};
    }
    return h;
  }
};

using StepTuple = std::tuple<uint64_t, uint64_t, int64_t, uint32_t>;

// Flattens the steps to tuples, which compare and print with the stock matchers; the order of the
// steps is kept and so is part of each comparison.
std::vector<StepTuple> steps_of(const Planner& p) {
  std::vector<StepTuple> out;
  for (const auto& s : p.steps()) out.emplace_back(s.source_id, s.destination_id, s.gain, s.layer);
  return out;
}

// Collects the visited (stream, layer) pairs in visiting order. The visitor returns true each
// time, so `ok` turns false only when the listing itself refuses its input.
std::vector<std::pair<uint64_t, uint32_t>> listing(const Fixture& f, const vimo_zu_schema_pdu_sasc_Header_t& h,
                                                   std::optional<uint32_t> layers, bool& ok) {
  std::vector<std::pair<uint64_t, uint32_t>> out;
  ok = Planner::list_streams(h.element, f.config, layers, [&](uint64_t s, uint32_t l) {
    out.emplace_back(s, l);
    return true;
  });
  return out;
}

TEST(SascPlanner, LayerMasksOfTheVariant) {
  const struct {
    std::vector<int32_t> ids;
    bool skip_lfe;
    layout::MaskLayers expected;
  } cases[] = {
      {{L, R, C, LFE, Ls, Rs}, true, {0x3, 0x37, 0x37, 0x37}},
      {{L, R, C, LFE, Ls, Rs}, false, {0x3, 0x3F, 0x3F, 0x3F}},
      {{C, LFE}, false, {0x4, 0xC, 0xC, 0xC}},
      {{L, R, C, Ls, Rs, HL, HR, Cs}, false, {0x3, 0x37, 0x637, 0x677}},
      {{C, Ls, Rs}, false, {0x34, 0x34, 0x34, 0x34}},  // no core: every layer is the mask
  };
  for (const auto& c : cases) {
    Bed bed;
    for (int32_t id : c.ids) bed.add(id);
    Fixture f(std::move(bed));
    f.finish();
    Planner p;
    // With both flags false the planner still derives its masks but plans nothing, hence the empty
    // steps below. The first flag asks for the bed's steps, the second for the companion streams.
    ASSERT_EQ(p.initialize(f.record(0, c.skip_lfe), f.config, memory::Manager::heap(), false, false), VIMO_RC_OK);
    EXPECT_EQ(p.layer_masks(), c.expected) << std::hex << c.expected.full;
    EXPECT_EQ(p.full_mask(), c.expected.full);
    EXPECT_TRUE(p.steps().empty());
  }
}

TEST(SascPlanner, InitialisationRefusals) {
  Fixture f(Bed::of({L, R}));
  f.finish();
  Planner p;
  // Each case starts from a fresh valid header and changes one thing, so a refusal can be traced
  // to that change. The same planner is used again after each failure.
  auto h = f.record();
  h.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  EXPECT_EQ(p.initialize(h, f.config, memory::Manager::heap(), true, true), VIMO_RC_ERROR);
  h = f.record(1);  // the bed has one variant
  EXPECT_EQ(p.initialize(h, f.config, memory::Manager::heap(), true, true), VIMO_RC_ERROR);
  h = f.record();
  h.element.channel_bed.schema_idx = 3;
  EXPECT_EQ(p.initialize(h, f.config, memory::Manager::heap(), true, true), VIMO_RC_ERROR);
  EXPECT_NE(p.failure().find("bed 3"), std::string::npos);
  // A default-constructed manager cannot allocate, so valid input is refused here for want of
  // memory.
  EXPECT_EQ(p.initialize(f.record(), f.config, memory::Manager(), true, true), VIMO_RC_ERROR);
}

// 5.1 without its LFE folds into stereo in the last layer. L and R carry a
// downmix gain of -3 dB, so their self steps rescale them before the folds
// into them: each fold's gain is expressed relative to the rescaled target.
TEST(SascPlanner, FoldsAreRelativeToTheTargetsCoefficient) {
  Bed bed = Bed::of({L, R, C, LFE, Ls, Rs});
  // The gains are set before the bed moves into the fixture. The outer 1 marks the optional as
  // present; the inner pair is the mute flag and -30 cB, about 0.708 in linear terms.
  Bed::downmix(bed.records[0]).primary_gain = {1, {0, -30}};
  Bed::downmix(bed.records[1]).primary_gain = {1, {0, -30}};
  Fixture f(std::move(bed));
  f.finish();
  Planner p;
  ASSERT_EQ(p.initialize(f.record(0, true), f.config, memory::Manager::heap(), true, false), VIMO_RC_OK) << p.failure();

  // The same mix as the last step sees it.
  auto mix = ChannelMix::create(f.bed.get(), 0, 0x3, 0x37, memory::Manager::heap());
  ASSERT_TRUE(mix);
  ASSERT_TRUE(mix->apply_channel_gains(f.bed.get(), 0));
  const int64_t own = gain_to_linear_q23({0, -30});

  std::vector<StepTuple> expected;
  // Layers 1 to 3 share the mask 0x37, so the mixes of layers 2 and 1 change no channel and give
  // only self steps at unity. Stream 103 is missing because the LFE is skipped.
  for (uint32_t layer : {2u, 1u})
    for (uint64_t s : {100u, 101u, 102u, 104u, 105u}) expected.emplace_back(s, s, kUnity, layer);
  std::vector<StepTuple> folds;
  for (const auto& e : mix->entries) {
    ASSERT_TRUE(e.target_stream);
    if (e.source_stream == *e.target_stream) {
      EXPECT_EQ(e.gain, own);
      expected.emplace_back(e.source_stream, e.source_stream, e.gain, 0);
    } else {
      // With own = a, the mix a*L + g*C equals a*(L + (g/a)*C), so the fold carries g/a. An entry
      // whose gain equals `own` would become kUnity. Multiplying before the integer division keeps
      // the precision.
      folds.emplace_back(e.source_stream, *e.target_stream, e.gain * kUnity / own, 0);
    }
  }
  ASSERT_EQ(folds.size(), 3u * 2u - 2u);  // C into both, Ls into L, Rs into R
  // Within layer 0 the self steps come first, because the folds' gains assume targets that are
  // already rescaled.
  expected.insert(expected.end(), folds.begin(), folds.end());
  EXPECT_EQ(steps_of(p), expected);

  // Folds never touch a coefficient; self steps rescale theirs.
  EXPECT_EQ(p.coefficient(100), own);
  EXPECT_EQ(p.coefficient(101), own);
  for (uint64_t s : {102u, 104u, 105u}) EXPECT_EQ(p.coefficient(s), kUnity);
  EXPECT_EQ(p.coefficient(103), std::nullopt);  // the LFE is coded apart

  // Planning again starts from the full mask and gives the same steps.
  const auto first = steps_of(p);
  ASSERT_TRUE(p.plan_bed(f.config));
  EXPECT_EQ(steps_of(p), first);
}

TEST(SascPlanner, ObjectsAreRenderedIntoLayerTwo) {
  Fixture f(Bed::of({L, R, C, Ls, Rs}));
  f.add_group({{0.0F, 0.0F, 0.0F}, {1.0F, 0.5F, 0.0F}});
  const int32_t channel_gain = -20;
  f.bed.records[2].gain = {0, channel_gain};
  f.finish();
  // The references exist only once finish() has created them, so their gains are set after it; the
  // configuration points at these same elements.
  f.bed_refs[0].gain = {0, -15};
  f.group_refs[0].gain = {0, -5};
  Planner p;
  ASSERT_EQ(p.initialize(f.record(), f.config, memory::Manager::heap(), true, false), VIMO_RC_OK) << p.failure();

  std::vector<StepTuple> rendered;
  // Bed streams here are numbered from 100 and objects from 200, so the source id alone tells
  // rendering steps from mixing steps.
  for (const auto& s : p.steps())
    if (s.source_id >= 200) rendered.emplace_back(s.source_id, s.destination_id, s.gain, s.layer);
  // The same gains from a panner of the layer-2 layout.
  lyrpan::RoomCentricPanner panner;
  ASSERT_EQ(panner.open(0x37), VIMO_RC_OK);
  std::vector<StepTuple> expected;
  for (const auto& object : f.objects[0]) {
    float pan[31] = {};
    ASSERT_TRUE(panner.pan_object(pan, object, 0));
    for (int32_t j : {L, R, C, Ls, Rs}) {
      if (pan[j] == 0.0F) continue;
      // The group's gain is added, while the bed's and the channel's are taken off because they
      // apply later to everything in that channel. That gives -5 + 15 = 10 cB for most channels
      // and -5 + 15 + 20 = 30 cB for C.
      const int32_t cb = -5 + 15 - (j == C ? channel_gain : 0);
      // The pan gain is rounded to the nearest Q23 value, so 0.5 becomes 4194304; the product
      // below is then truncated by the integer division. The steps match exactly only if both
      // happen in this way.
      const int64_t s = static_cast<int64_t>(std::floor(static_cast<double>(pan[j]) * kUnity + 0.5));
      expected.emplace_back(object.audio_stream_idx, 100 + j, gain_to_linear_q23({0, cb}) * s / kUnity, 2);
    }
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(rendered, expected);
  // Rendering comes after the layer-2 mix and before the layer-1 mix.
  const auto all = steps_of(p);
  EXPECT_EQ(std::get<3>(all.front()), 2u);
  EXPECT_EQ(std::get<3>(all.back()), 0u);
}

TEST(SascPlanner, ReferenceGainsOfObjectsAndBed) {
  // Edits run after finish() so that the references exist. The fixture is destroyed when the
  // lambda returns, so the checks that follow read only what the planner holds itself.
  const auto plan = [](auto&& edit, Planner& p) {
    Fixture f(Bed::of({L, R, C}));
    f.add_group({{0.0F, 0.0F, 0.0F}});
    f.finish();
    edit(f);
    return p.initialize(f.record(), f.config, memory::Manager::heap(), true, false);
  };
  {
    // A muted group reference renders with gain 0.
    Planner p;
    ASSERT_EQ(plan([](Fixture& f) { f.group_refs[0].gain = {1, 0}; }, p), VIMO_RC_OK);
    uint64_t rendered = 0;
    for (const auto& s : p.steps())
      if (s.source_id == 200) {
        EXPECT_EQ(s.gain, 0);
        ++rendered;
      }
    EXPECT_GT(rendered, 0u);
  }
  {
    // Unlocated (no program): bed compensation and group gain are 0 cB.
    Planner p;
    // There is one program, index 0, so index 5 finds none. Planning goes on regardless.
    ASSERT_EQ(plan([](Fixture& f) { f.config.header.default_program_idx = 5; }, p), VIMO_RC_OK);
    EXPECT_FALSE(p.location().found);
    for (const auto& s : p.steps())
      if (s.source_id == 200) {
        EXPECT_GT(s.gain, 0);
      }
  }
  {
    Planner p;
    // Rendering takes the bed's gain off the object, and a muted gain has no inverse, so planning
    // fails and names the bed. A muted group reference is only a factor of 0 and is accepted.
    EXPECT_EQ(plan([](Fixture& f) { f.bed_refs[0].gain = {1, 0}; }, p), VIMO_RC_ERROR);
    EXPECT_NE(p.failure().find("bed 0"), std::string::npos) << p.failure();
  }
  {
    // A muted channel the object would be rendered into.
    Planner p;
    EXPECT_EQ(plan([](Fixture& f) { f.bed.records[2].gain = {1, 0}; }, p), VIMO_RC_ERROR);
    EXPECT_NE(p.failure().find("channel 2"), std::string::npos) << p.failure();
  }
}

TEST(SascPlanner, StreamListingInLayerOrder) {
  Bed bed;
  for (int32_t id : {Ls, L, R, C, LFE, Rs, HL, HR}) bed.add(id);
  // Within a layer, streams follow the order of the bed's records, which is why Ls precedes C
  // below. The first L record takes the place in layer 0, and this one is listed in layer 1.
  bed.add(L, 1, 150);  // a second L record
  Fixture f(std::move(bed));
  f.add_group({{0, 0, 0}});
  f.finish();
  const auto h = f.record(0, true);
  bool ok = false;
  using Listed = std::vector<std::pair<uint64_t, uint32_t>>;
  EXPECT_EQ(listing(f, h, std::nullopt, ok),
            (Listed{{100, 0}, {101, 0}, {104, 1}, {102, 1}, {105, 1}, {150, 1}, {109, 2}, {110, 2}, {200, 3}}));
  EXPECT_TRUE(ok);
  // For a channel bed the argument is the highest layer to list: 0 gives the stereo core alone.
  // The linked objects sit in layer 3, the last one, so 4 is refused.
  EXPECT_EQ(listing(f, h, 0, ok), (Listed{{100, 0}, {101, 0}}));
  EXPECT_TRUE(ok);
  listing(f, h, 4, ok);
  EXPECT_FALSE(ok);

  // An object group element lists its objects in layer 0 and takes no count.
  vimo_zu_schema_pdu_sasc_Header_t g{};
  g.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  EXPECT_EQ(listing(f, g, std::nullopt, ok), (Listed{{200, 0}}));
  EXPECT_TRUE(ok);
  listing(f, g, 1, ok);
  EXPECT_FALSE(ok);
}

TEST(SascPlanner, AmbisonicsListingByOrder) {
  std::vector<vimo_zu_schema_AmbisonicsChannel_t> channels;
  for (int32_t id = 0; id < 9; ++id)
    channels.push_back({static_cast<vimo_ambisonics_channel_Id_t>(id), 300 + static_cast<uint64_t>(id)});
  vimo_zu_schema_Bed_t bed{};
  bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
  bed.config.ambisonics.variants[0] = 0x1FF;
  // The pointer is taken once the list is complete, since growing the vector could move its
  // storage.
  bed.config.ambisonics.channels = {channels.size(), channels.data()};
  vimo_zu_schema_Config_t config{};
  config.data.beds = {1, &bed};
  vimo_zu_schema_pdu_sasc_ElementDescription_t e{};
  e.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed;
  std::vector<std::pair<uint64_t, uint32_t>> out;
  const auto visit = [&](uint64_t s, uint32_t l) {
    out.emplace_back(s, l);
    return true;
  };
  ASSERT_TRUE(Planner::list_streams(e, config, std::nullopt, visit));
  // Layer 0 holds channels 0 and 2, layer 1 the remaining two of the first four, and layer 2 the
  // other five, so the listing does not follow the channel ids.
  const std::vector<std::pair<uint64_t, uint32_t>> expected = {{300, 0}, {302, 0}, {301, 1}, {303, 1}, {304, 2},
                                                               {305, 2}, {306, 2}, {307, 2}, {308, 2}};
  EXPECT_EQ(out, expected);
  out.clear();
  // For ambisonics the argument is a channel mask, not a layer number: 0xF selects channels 0 to
  // 3, giving four streams. 0x3FF also sets bit 9, which the nine-channel bed does not have.
  ASSERT_TRUE(Planner::list_streams(e, config, 0xF, visit));
  EXPECT_EQ(out.size(), 4u);
  EXPECT_FALSE(Planner::list_streams(e, config, 0x3FF, visit));  // beyond the bed
}

TEST(SascPlanner, CompanionStreamsFollowTheirFolds) {
  Fixture f(Bed::of({L, R, C}));
  // Listed order: L, R (layer 0), C (layer 1).
  f.companions[0] = {{1, 500}, {1, 501}, {1, 502}};
  // Entries pair with the listed streams by position, so the absent middle one leaves R without a
  // second companion.
  f.companions[1] = {{1, 600}, {0, 0}, {1, 602}};
  f.finish();
  Planner p;
  ASSERT_EQ(p.initialize(f.record(), f.config, memory::Manager::heap(), true, true), VIMO_RC_OK) << p.failure();
  ASSERT_EQ(p.stream_entries().size(), 3u);
  EXPECT_EQ(p.stream_entries()[1].companion_a, 501u);
  EXPECT_EQ(p.stream_entries()[1].companion_b, std::nullopt);
  std::vector<StepTuple> folds;
  for (const auto& s : p.steps())
    if (s.source_id != s.destination_id) folds.emplace_back(s.source_id, s.destination_id, s.gain, s.layer);
  ASSERT_EQ(folds.size(), 2u * 2u + 1u);  // C into L and R, each on A; into L also on B
  EXPECT_EQ(std::get<0>(folds[0]), 102u);
  // A fold's copy on the first companions directly follows it: 102 into 100 is repeated as 502
  // into 500, and 102 into 101 as 502 into 501. Hence the offset of 400 and the equal gain.
  EXPECT_EQ(std::get<0>(folds[1]), 502u);
  EXPECT_EQ(std::get<1>(folds[1]), std::get<1>(folds[0]) + 400);
  EXPECT_EQ(std::get<2>(folds[1]), std::get<2>(folds[0]));

  // A companion list shorter than the listing fails it.
  f.companions[0].pop_back();
  // Two entries now face three listed streams. The refusal comes even though no steps are asked
  // for.
  Planner q;
  EXPECT_EQ(q.initialize(f.record(), f.config, memory::Manager::heap(), false, true), VIMO_RC_ERROR);
}

TEST(SascPlanner, PublishesItsStepsAndMoves) {
  Fixture f(Bed::of({L, R, C}));
  f.finish();
  Planner p;
  ASSERT_EQ(p.initialize(f.record(), f.config, memory::Manager::heap(), true, false), VIMO_RC_OK);
  Plan plan;
  ASSERT_TRUE(p.publish(plan));
  ASSERT_EQ(plan.size(), p.steps().size());
  Planner moved = std::move(p);
  EXPECT_EQ(moved.steps().size(), plan.size());
  EXPECT_TRUE(p.steps().empty());  // NOLINT(bugprone-use-after-move): the source is left empty
  // The moved-to planner has to keep all that planning needs, not just the finished steps.
  ASSERT_TRUE(moved.plan_bed(f.config));
}

TEST(SascPlanner, SamePlanningInputIsEveryValueButTheBlocksPlace) {
  // Two configurations built alike in memory of their own, then one edited.
  const struct {
    const char* name;
    // A plain function pointer suffices because the edits capture nothing and reach everything
    // through the fixture.
    void (*edit)(Fixture&);
    bool same;
  } cases[] = {
      {"nothing", [](Fixture&) {}, true},
      {"the stream-switch sequence",
       [](Fixture& f) {
         f.config.header.stream_switch = {1, 7};
       },
       true},
      {"the block length", [](Fixture& f) { f.config.header.block_size = 512; }, true},
      {"the truncated length",
       [](Fixture& f) {
         f.config.header.truncated_block_size = {1, 100};
       },
       true},
      {"an absent optional's unread value",
       [](Fixture& f) {
         // The downmix itself is not marked present, so the gain inside it must not count. Marking
         // it present, as a later case does, makes the inputs differ.
         f.bed.records[1].downmix.value.primary_gain = {1, {0, -3}};
       },
       true},
      {"the default programme", [](Fixture& f) { f.config.header.default_program_idx = 1; }, false},
      {"the sample rate", [](Fixture& f) { f.config.header.sample_rate = 44100; }, false},
      {"a channel's gain", [](Fixture& f) { f.bed.records[0].gain.value_in_cB = -1; }, false},
      {"a channel's variants", [](Fixture& f) { f.bed.records[2].variant_mask = 3; }, false},
      {"a variant more", [](Fixture& f) { f.beds[0].config.channels.variants.count += 1; }, false},
      {"a downmix gain given", [](Fixture& f) { f.bed.records[1].downmix.valid = 1; }, false},
      {"a position's sign", [](Fixture& f) { f.positions[0][0].value.x = -0.0F; }, false},
      {"an object's spread", [](Fixture& f) { f.spreads[0][0].value.z = 0.5F; }, false},
      {"an object's gain", [](Fixture& f) { f.gains[0][0].value.value_in_cB = -10; }, false},
      {"a reference gain", [](Fixture& f) { f.group_refs[0].gain.is_mute = 1; }, false},
      {"one object fewer", [](Fixture& f) { f.groups[0].objects.count = 1; }, false},
      {"a list without its elements", [](Fixture& f) { f.groups[0].objects.data = nullptr; }, false},
      {"a bed kind without a member",
       [](Fixture& f) { f.beds[0].config.tag = static_cast<decltype(f.beds[0].config.tag)>(9); }, false},
  };
  const auto build = [](Fixture& f) {
    f.add_group({{0.0F, 0.0F, 0.0F}, {1.0F, 0.5F, 0.0F}});
    f.finish();
  };
  for (const auto& c : cases) {
    // Each fixture has its own storage, so equal contents lie at different addresses and a
    // comparison of pointers would fail the unchanged case.
    Fixture a(Bed::of({L, R, C, Ls, Rs}));
    Fixture b(Bed::of({L, R, C, Ls, Rs}));
    build(a);
    build(b);
    c.edit(b);  // the configuration points into the fixture's records
    EXPECT_EQ(same_planning_input(a.config, b.config), c.same) << c.name;
    // Swapping the arguments shows that the result does not depend on which side was edited.
    EXPECT_EQ(same_planning_input(b.config, a.config), c.same) << c.name;
  }
  // A downmix present in both: its values are compared too.
  for (const bool differ : {false, true}) {
    Fixture a(Bed::of({L, R, C, Ls, Rs}));
    Fixture b(Bed::of({L, R, C, Ls, Rs}));
    a.bed.records[1].downmix.valid = 1;
    b.bed.records[1].downmix.valid = 1;
    if (differ) b.bed.records[1].downmix.value.primary_gain = {1, {0, -3}};
    build(a);
    build(b);
    EXPECT_EQ(same_planning_input(a.config, b.config), !differ) << "a present downmix, changed: " << differ;
    EXPECT_EQ(same_planning_input(b.config, a.config), !differ) << "a present downmix, changed: " << differ;
  }
  // A tag that selects no member says nothing of what it holds.
  Fixture a(Bed::of({L, R}));
  a.finish();
  a.beds[0].config.tag = static_cast<decltype(a.beds[0].config.tag)>(9);
  // The configuration is compared with itself and still counts as different, so a shortcut that
  // returns true for identical addresses would break this.
  EXPECT_FALSE(same_planning_input(a.config, a.config));
}

}  // namespace comp_zu_sasc_planner_test
}  // namespace vimo::zu::sasc::scg
