/*
 * Checks the mix against small beds built in memory, comparing exact Q23 gains rather than
 * approximate ones. Most tests build a bed, attach downmix data to single records, run create() or
 * a Context and compare the sorted paths. The others look at stream order, repeated records,
 * invalid input, allocation failure and the later scaling by channel gains. In these beds a
 * channel's stream is 100 plus its id unless add() is given another, so the expected streams can
 * be read off the ids.
 */
#include "comp/zu/mix/channel_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <vector>

#include "comp/base/layout_mask.h"
#include "comp/vpm/testing/counting_manager.h"
#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/testing/channel_bed.h"

namespace vimo::zu {
namespace comp_zu_mix_channel_mix_test {

using namespace layout::ch;

// Unity, the gain of a path that no step or gain has changed.
constexpr int64_t k0 = 0x800000;
constexpr int64_t k3 = 5938680;   // -3 dB
constexpr int64_t k45 = 4996776;  // -4.5 dB
constexpr int64_t k6 = 4204263;   // -6 dB

// Repeats the truncating product independently of the code under test. It does not saturate, which
// the small gains used here never need.
int64_t q23(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<__int128>(a) * b / 0x800000); }
// Gains are in hundredths of a bel, so cb(-30) is -3 dB.
vimo_IntegralGain_t cb(int32_t v) { return {0, v}; }
vimo_IntegralGain_t muted() { return {1, 0}; }

using testing::mask;
using Bed = testing::ChannelBed;

using Path = std::tuple<int32_t, int32_t, int64_t>;  // source channel, target channel, gain

// Sorted by source and target id, so the comparisons do not depend on the order that fill() leaves
// behind. Tests about that order read the entries directly.
std::vector<Path> paths(const ChannelMix& mix) {
  std::vector<Path> out;
  for (const auto& e : mix.entries) out.emplace_back(e.source_channel, e.target_channel, e.gain);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<ChannelMix> make(Bed& bed, uint32_t target, std::optional<uint32_t> source = {}, uint32_t i = 0) {
  return ChannelMix::create(bed.get(), i, target, source, memory::Manager::heap());
}

// The slots listed are mainly the ends of the runs in the default table, where a shifted boundary
// would show first.
TEST(ChannelMix, DefaultCoefficients) {
  const auto& c = ChannelMix::default_coefficients();
  EXPECT_EQ(&c, &ChannelMix::default_coefficients());  // built once
  EXPECT_EQ(gain_to_linear_q23(cb(-30)), k3);
  EXPECT_EQ(gain_to_linear_q23(cb(-45)), k45);
  EXPECT_EQ(gain_to_linear_q23(cb(-60)), k6);
  const struct {
    std::initializer_list<uint32_t> slots;
    int64_t gain;
  } cases[] = {
      {{0, 1, 6, 7, 12, 13, 16, 24, 36, 40, 43, 48, 51, 58, 61, 66, 69, 70, 81, 88, 91, 98, 101, 103, 106, 110}, k0},
      {{2, 5, 8, 11, 14, 15, 32, 35, 41, 42, 49, 50, 59, 60, 71, 78, 82, 85, 92, 97, 99, 100, 104, 105}, k3},
      {{17, 19, 25, 27}, k45},
      {{20, 23, 28, 31, 79, 80}, k6},
      {{67, 68, 86, 87}, 0},
  };
  for (const auto& row : cases)
    for (uint32_t s : row.slots) EXPECT_EQ(c[s], row.gain) << "slot " << s;
  EXPECT_EQ(fixed_gain_q23(2), 0x5A827A);
  EXPECT_EQ(fixed_gain_q23(0), std::nullopt);
  EXPECT_EQ(fixed_gain_q23(5), std::nullopt);
}

// No channel has to be folded, so each row keeps its starting unity and the target's additional Ls
// and Rs receive nothing.
TEST(ChannelMix, SourceInsideTargetMixesEachChannelIntoItself) {
  Bed bed = Bed::of({L, R, C});
  const auto mix = make(bed, mask({L, R, C, Ls, Rs}));
  ASSERT_TRUE(mix);
  EXPECT_EQ(paths(*mix), (std::vector<Path>{{L, L, k0}, {R, R, k0}, {C, C, k0}}));
  for (const auto& e : mix->entries) EXPECT_EQ(e.target_stream, e.source_stream);
  EXPECT_EQ(mix->source_channels, mask({L, R, C}));
  EXPECT_EQ(mix->target_channels, mask({L, R, C}));
}

// Covers a channel that feeds two targets: C and LFE each give a path to L and to R, which makes
// eight paths from six channels.
TEST(ChannelMix, FivePointOneToStereo) {
  Bed bed = Bed::of({L, R, C, LFE, Ls, Rs});
  const auto mix = make(bed, mask({L, R}));
  ASSERT_TRUE(mix);
  EXPECT_EQ(paths(*mix),
            (std::vector<Path>{
                {L, L, k0}, {R, R, k0}, {C, L, k3}, {C, R, k3}, {LFE, L, k3}, {LFE, R, k3}, {Ls, L, k3}, {Rs, R, k3}}));
  // Paths that stay in their stream lead; every target is a stream of the bed.
  ASSERT_EQ(mix->entries.size(), 8u);
  for (uint64_t k = 0; k < mix->entries.size(); ++k) {
    const auto& e = mix->entries[k];
    EXPECT_EQ(e.target_stream, 100u + e.target_channel);
    // Only L to L and R to R stay in their stream, so they have to take the first two places.
    EXPECT_EQ(e.source_stream == *e.target_stream, k < 2) << k;
  }
  EXPECT_EQ(mix->source_channels, mask({L, R, C, LFE, Ls, Rs}));
  EXPECT_EQ(mix->target_channels, mask({L, R}));

  // The callers' form: only the channels that must be folded.
  const auto folded = make(bed, mask({L, R}), mask({L, R, C, Ls, Rs}) & ~mask({L, R}));
  ASSERT_TRUE(folded);
  EXPECT_EQ(paths(*folded), (std::vector<Path>{{C, L, k3}, {C, R, k3}, {Ls, L, k3}, {Rs, R, k3}}));
}

// A target channel that the bed lacks is still a valid target. Its paths carry the gain but no
// stream.
TEST(ChannelMix, StereoIntoMono) {
  Bed bed = Bed::of({L, R});
  const auto mix = make(bed, mask({M}));
  ASSERT_TRUE(mix);
  EXPECT_EQ(paths(*mix), (std::vector<Path>{{L, M, k0}, {R, M, k0}}));
  EXPECT_EQ(mix->entries[0].target_stream, std::nullopt);  // the bed has no M
}

// Ls takes -6 dB from its primary gain, while the secondary gains of -10 dB on Rs and L leave no
// trace: Rs stays at the default -3 dB and L at unity.
TEST(ChannelMix, PrimaryGainOfABedWithoutHeightsIsTheFoldGain) {
  Bed bed = Bed::of({L, R, C});
  Bed::downmix(bed.add(Ls)).primary_gain = {1, cb(-60)};
  auto& right_surround = bed.add(Rs);
  Bed::downmix(right_surround).secondary_gain = {1, cb(-100)};  // ignored without heights
  Bed::downmix(bed.records[0]).secondary_gain = {1, cb(-100)};
  const auto mix = make(bed, mask({L, R}));
  ASSERT_TRUE(mix);
  EXPECT_EQ(paths(*mix), (std::vector<Path>{{L, L, k0}, {R, R, k0}, {C, L, k3}, {C, R, k3}, {Ls, L, k6}, {Rs, R, k3}}));
}

// Shows where the primary scaling sits between the folds. L's gain of -3 dB applies to L itself
// and to what BL has already added, but not to HL, which arrives later.
TEST(ChannelMix, PrimaryGainOfAnEarLevelChannelScalesAfterTheBottomFolds) {
  Bed bed = Bed::of({R, C, Ls, Rs, HL, HR, BL, BR});
  Bed::downmix(bed.add(L)).primary_gain = {1, cb(-30)};
  const auto mix = make(bed, mask({L, R, C, Ls, Rs}));
  ASSERT_TRUE(mix);
  const auto got = paths(*mix);
  auto gain = [&](int32_t from, int32_t to) {
    for (const auto& [f, t, g] : got)
      if (f == from && t == to) return g;
    // No path in this test has a negative gain, so -1 stands for a path that is absent.
    return int64_t{-1};
  };
  EXPECT_EQ(gain(L, L), k3);
  EXPECT_EQ(gain(BL, L), q23(k0, k3));  // bottom folded first, then scaled
  EXPECT_EQ(gain(HL, L), k0);           // heights are added after the scaling
  EXPECT_EQ(gain(BR, R), k0);
}

// Combines both layer gains in one mix. HL is folded at 4204263 and then scaled with L by 5938680
// / 0x800000, giving 2976390. C and Ls join L after that scaling, so L's secondary gain does not
// lower them.
TEST(ChannelMix, LayerGainsOfABedWithHeightsIntoStereo) {
  Bed bed = Bed::of({R, Ls, Rs, HR});
  Bed::downmix(bed.add(L)).secondary_gain = {1, cb(-30)};
  Bed::downmix(bed.add(C)).secondary_gain = {1, cb(-60)};
  Bed::downmix(bed.add(HL)).primary_gain = {1, cb(-60)};
  const auto mix = make(bed, mask({L, R}));
  ASSERT_TRUE(mix);
  EXPECT_EQ(paths(*mix), (std::vector<Path>{{L, L, k3},  // scaled by its secondary gain
                                            {R, R, k0},
                                            {C, L, k6},  // C's fold takes its secondary gain
                                            {C, R, k6},
                                            {Ls, L, k3},
                                            {Rs, R, k3},
                                            {HL, L, q23(k6, k3)},  // primary fold, then L's scaling
                                            {HR, R, k0}}));
}

// Follows one Corners record from the loaded slots to the finished paths.
TEST(ChannelMix, MonoTopCornersGainsSetTheLowerFoldSlots) {
  Bed bed = Bed::of({L, R, C, Ls, Rs});
  auto& top = Bed::downmix(bed.add(T)).mono_top_to_lower;
  top.valid = 1;
  top.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners;
  top.value.corners = {cb(-60), cb(-60), cb(-60), cb(-60)};
  ChannelMix::Context context(0);
  ASSERT_TRUE(context.set_bed(bed.get(), 0));
  const auto& c = context.coefficients();
  // Four gains of 4204263 make 16817052, from which the slots not given explicitly are derived:
  // 8408526 for slot 24 and 4854663 for slots 25 to 27.
  const int64_t sum = 4 * k6;
  EXPECT_EQ(c[28], k6);
  EXPECT_EQ(c[31], k6);
  EXPECT_EQ(c[24], q23(q23(k0, 0x400000), sum));
  for (uint32_t s : {25u, 26u, 27u}) EXPECT_EQ(c[s], q23(sum, q23(0x49E69D, 0x400000))) << s;
  EXPECT_EQ(c[20], k6);  // the height direction keeps its defaults
  EXPECT_EQ(context.top_modes().mono_top_to_lower, 0);

  // T into L R C Ls Rs goes to the four corners by the default mode.
  const auto mix = context.mix(mask({T}), mask({L, R, C, Ls, Rs}), memory::Manager::heap());
  ASSERT_TRUE(mix);
  EXPECT_EQ(paths(*mix), (std::vector<Path>{{T, L, k6}, {T, R, k6}, {T, Ls, k6}, {T, Rs, k6}}));
}

// The kind of the record decides the targets as well as the gains: with Front, T goes to C alone
// instead of the four corners.
TEST(ChannelMix, TopFrontModesChooseTheFrontFolds) {
  Bed bed = Bed::of({L, R, C, Ls, Rs});
  auto& top = Bed::downmix(bed.add(T)).mono_top_to_lower;
  top.valid = 1;
  top.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front;
  top.value.front.ch_C = cb(-30);
  const auto mix = make(bed, mask({L, R, C, Ls, Rs}), mask({T}));
  ASSERT_TRUE(mix);
  EXPECT_EQ(paths(*mix), (std::vector<Path>{{T, C, k3}}));

  Bed stereo_top = Bed::of({L, R, C, Ls, Rs});
  // Both sides get the same data, so a mix-up of the even and odd slots would show as a missing or
  // wrong path on one side.
  for (int32_t id : {TL, TR}) {
    auto& d = Bed::downmix(stereo_top.add(id)).stereo_top_to_lower;
    d.valid = 1;
    d.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners;
    d.value.corners = {cb(-30), cb(-60)};
  }
  const auto sides = make(stereo_top, mask({L, R, C, Ls, Rs}), mask({TL, TR}));
  ASSERT_TRUE(sides);
  EXPECT_EQ(paths(*sides), (std::vector<Path>{{TL, L, k3}, {TL, Ls, k6}, {TR, R, k3}, {TR, Rs, k6}}));
}

// With Ls and Rs missing from the target but heights present, each surround is split between the
// front and the height channel on its side. By default the height part has gain 0 and is still
// listed.
TEST(ChannelMix, SurroundFoldedIntoFrontAndHeightLayers) {
  Bed bed = Bed::of({L, R, C, Ls, Rs, HL, HR});
  const uint32_t target = mask({L, R, C, HL, HR});
  const auto plain = make(bed, target, mask({Ls, Rs}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(paths(*plain), (std::vector<Path>{{Ls, L, k3}, {Ls, HL, 0}, {Rs, R, k3}, {Rs, HR, 0}}));

  // Record 3 is Ls. Its first gain goes to the path into L and its second to the path into HL,
  // while Rs keeps the defaults.
  auto& gains = Bed::downmix(bed.records[3]).intra_layer_gains;
  gains.valid = 1;
  gains.value.count = 2;
  gains.value.data[0] = cb(-60);
  gains.value.data[1] = cb(-45);
  const auto layered = make(bed, target, mask({Ls, Rs}));
  ASSERT_TRUE(layered);
  EXPECT_EQ(paths(*layered), (std::vector<Path>{{Ls, L, k6}, {Ls, HL, k45}, {Rs, R, k3}, {Rs, HR, 0}}));
}

// Ls occurs twice, in stream 104 without downmix data and in stream 200 with a primary gain of -6
// dB. Each has to be folded with its own data, whichever was loaded last.
TEST(ChannelMix, SecondRecordOfAChannelUsesItsOwnDownmixData) {
  Bed bed = Bed::of({L, R, Ls, Rs});
  Bed::downmix(bed.add(Ls, 1, 200)).primary_gain = {1, cb(-60)};
  ChannelMix::Context context(0);
  ASSERT_TRUE(context.set_bed(bed.get(), 0));
  for (int pass = 0; pass < 2; ++pass) {  // the first record's data is back for the second pass
    const auto mix = context.mix(mask({Ls, Rs}), mask({L, R}), memory::Manager::heap());
    ASSERT_TRUE(mix);
    std::vector<std::tuple<uint64_t, int32_t, int64_t>> got;
    for (const auto& e : mix->entries) got.emplace_back(e.source_stream, e.target_channel, e.gain);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::tuple<uint64_t, int32_t, int64_t>>{{104, L, k3}, {105, R, k3}, {200, L, k6}}))
        << pass;
  }
}

// The first T record carries no downmix data, so after the second one only the reset in
// reload_channel() can bring its coefficient back to unity. A slot left over would show as -6 dB
// for the first record in the second pass.
TEST(ChannelMix, SecondTopRecordLeavesNoCoefficientBehind) {
  Bed bed = Bed::of({L, R, C, T});
  auto& front = Bed::downmix(bed.add(T, 1, 300)).mono_top_to_lower;
  front.valid = 1;
  front.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front;
  front.value.front.ch_C = cb(-60);
  ChannelMix::Context context(0);
  ASSERT_TRUE(context.set_bed(bed.get(), 0));
  for (int pass = 0; pass < 2; ++pass) {  // without Ls/Rs in the target T goes to C
    const auto mix = context.mix(mask({T}), mask({L, R, C}), memory::Manager::heap());
    ASSERT_TRUE(mix);
    ASSERT_EQ(mix->entries.size(), 2u);
    for (const auto& e : mix->entries) EXPECT_EQ(e.gain, e.source_stream == 300 ? k6 : k0) << pass;
  }
}

// L occurs in streams 100 and 300. In mode 1 all three paths stay in their own stream; in mode 0
// the one from stream 300 leads to stream 100.
TEST(ChannelMix, TargetStreamOfTheOwnChannelInModeOne) {
  Bed bed = Bed::of({L, R});
  bed.add(L, 1, 300);
  ChannelMix::Context context(1);
  ASSERT_TRUE(context.set_bed(bed.get(), 0));
  const auto mix = context.mix(mask({L, R}), mask({L, R}), memory::Manager::heap());
  ASSERT_TRUE(mix);
  ASSERT_EQ(mix->entries.size(), 3u);
  for (const auto& e : mix->entries) EXPECT_EQ(e.target_stream, e.source_stream);

  ChannelMix::Context plain(0);
  ASSERT_TRUE(plain.set_bed(bed.get(), 0));
  const auto mode0 = plain.mix(mask({L, R}), mask({L, R}), memory::Manager::heap());
  ASSERT_TRUE(mode0);
  EXPECT_EQ(mode0->entries[2].source_stream, 300u);  // the only path leaving its stream comes last
  EXPECT_EQ(mode0->entries[2].target_stream, 100u);
}

// Each case breaks one rule in loading, planning or filling, and runs through both create() and
// compute(), since the two report failure in different ways.
TEST(ChannelMix, Failures) {
  // Builds a bed of five channels and one top channel whose fold to the lower layer has the given
  // kind. The gains do not matter, as the kind alone is refused.
  const auto top = [](uint32_t tag, bool stereo) {
    Bed bed = Bed::of({L, R, C, Ls, Rs});
    auto& d = Bed::downmix(bed.add(stereo ? TL : T));
    auto& field = stereo ? d.stereo_top_to_lower.valid : d.mono_top_to_lower.valid;
    field = 1;
    if (stereo)
      d.stereo_top_to_lower.value.tag = tag;
    else
      d.mono_top_to_lower.value.tag = tag;
    return bed;
  };
  Bed mono_mid = top(VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid, false);
  Bed stereo_trio = top(VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio, true);
  Bed wrong_layer_kind = Bed::of({L, R});
  auto& gains = Bed::downmix(wrong_layer_kind.add(Ls)).intra_layer_gains;
  gains.valid = 1;
  gains.value.count = 1;  // Ls takes two
  Bed lone_top = Bed::of({L, R, TL});
  Bed five_one = Bed::of({L, R, C, LFE, Ls, Rs});

  const struct {
    const char* what;
    Bed* bed;
    uint32_t variant;
    uint32_t target;
  } cases[] = {
      {"mono top of kind Mid", &mono_mid, 0, mask({L, R})},
      {"stereo top of kind Trio", &stereo_trio, 0, mask({L, R})},
      {"intra-layer gains of the wrong kind", &wrong_layer_kind, 0, mask({L, R})},
      {"variant out of range", &five_one, 1, mask({L, R})},
      {"target misses a channel the plan keeps", &lone_top, 0, mask({L, R})},
      {"target without front channels", &five_one, 0, mask({Ls, Rs})},
      {"target breaks the pair rule", &five_one, 0, mask({L})},
      {"empty target", &five_one, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(make(*c.bed, c.target, {}, c.variant)) << c.what;
    ChannelMix list(memory::Manager::heap());
    EXPECT_FALSE(ChannelMix::compute(list, c.bed->get(), c.variant, c.target, {})) << c.what;
  }
  EXPECT_FALSE(ChannelMix::create(nullptr, 0, 3, {}, memory::Manager::heap()));
  ChannelMix::Context context(0);
  // Without a bed fill() stops before it looks at the masks, so equal masks do not help.
  EXPECT_FALSE(context.mix(3, 3, memory::Manager::heap()));  // no bed loaded
}

// Five channels into stereo give six paths, as C has two. The fifth path therefore needs the
// growth from four to eight entries, and that request is the one that fails.
TEST(ChannelMix, AllocationFailureReleasesTheList) {
  vpm::v1::testing::CountingManager counting;
  Bed bed = Bed::of({L, R, C, Ls, Rs});
  {
    auto manager = memory::Manager::borrow(counting.get());
    // The count starts at 0, so 3 names the fourth request.
    counting.fail_at(3);  // control block, 2 entries, 4 entries, then 8
    EXPECT_FALSE(ChannelMix::create(bed.get(), 0, mask({L, R}), {}, std::move(manager)));
  }
  // Read after the inner block, when the manager has gone as well, so that its control block also
  // counts as returned.
  EXPECT_EQ(counting.outstanding(), 0u);
  // The list grows by doubling, each block 8-aligned.
  ASSERT_EQ(counting.requests().size(), 4u);
  EXPECT_EQ(counting.requests()[1].size, 2 * sizeof(ChannelMix::Entry));
  EXPECT_EQ(counting.requests()[2].size, 4 * sizeof(ChannelMix::Entry));
  EXPECT_EQ(counting.requests()[3].alignment, 8u);
}

// An empty source differs from a failure: no record is mixed, the planner is never asked, and the
// result is a valid list without entries.
TEST(ChannelMix, EmptySourceGivesAnEmptyMix) {
  Bed bed = Bed::of({L, R, C});
  const auto mix = make(bed, mask({L, R, C}), mask({L, R, C}) & ~mask({L, R, C}));
  ASSERT_TRUE(mix);
  EXPECT_EQ(mix->entries.size(), 0u);
  EXPECT_EQ(mix->source_channels, 0u);
  EXPECT_TRUE(mix->every_group_has_gain());
}

// The expected gains combine the -3 dB fold with the difference of the two channel gains. For C
// into L that is -50 - (-20) = -30 cB, so 5938680 is scaled by 5938680 and gives 4204263.
TEST(ChannelMix, ChannelGainsScaleEntriesRelativeToTheirTarget) {
  Bed bed = Bed::of({L, R, C, Ls, Rs});
  bed.records[0].gain = cb(-20);  // L
  bed.records[2].gain = cb(-50);  // C
  bed.records[3].gain = muted();  // Ls
  auto mix = make(bed, mask({L, R}), mask({C, Ls, Rs}));
  ASSERT_TRUE(mix);
  ASSERT_TRUE(mix->apply_channel_gains(bed.get(), 0));
  EXPECT_EQ(paths(*mix), (std::vector<Path>{{C, L, q23(k3, k3)},                           // -50 - -20
                                            {C, R, q23(k3, gain_to_linear_q23(cb(-50)))},  // R at 0 cB
                                            {Ls, L, 0},                                    // muted source
                                            {Rs, R, k3}}));

  bed.records[1].gain = muted();  // R: the mix cannot be heard there
  // Built afresh, because the gains in the first mix have already been scaled.
  auto again = make(bed, mask({L, R}), mask({C}));
  ASSERT_TRUE(again);
  // The next checks depend on this order: the path to L has to be scaled before the path to the
  // muted R ends the call.
  ASSERT_EQ(again->entries[0].target_channel, L);
  EXPECT_FALSE(again->apply_channel_gains(bed.get(), 0));
  EXPECT_EQ(again->entries[0].gain, q23(k3, k3));  // scaled before the muted target was met
  EXPECT_EQ(again->entries[1].gain, k3);
  // The bed has no variant 3, which is refused before any entry is touched.
  EXPECT_FALSE(again->apply_channel_gains(bed.get(), 3));
}

// Groups are runs of neighbouring entries. In the last case stream 1 forms two runs, the second
// with gains 0 and 2, and both contain a gain.
TEST(ChannelMix, EveryGroupHasGain) {
  const auto with = [](std::initializer_list<std::pair<uint64_t, int64_t>> entries) {
    ChannelMix mix(memory::Manager::heap());
    for (const auto& [stream, gain] : entries) EXPECT_TRUE(mix.entries.push_back({stream, 0, {}, 0, gain}));
    return mix.every_group_has_gain();
  };
  EXPECT_TRUE(with({{1, 5}, {1, 0}, {2, 0}, {2, 7}}));
  EXPECT_FALSE(with({{1, 5}, {2, 0}, {2, 0}}));
  EXPECT_FALSE(with({{1, 0}}));
  EXPECT_TRUE(with({{1, 3}, {2, 1}, {1, 0}, {1, 2}}));  // runs, not sets
}

// C into L and R gives the two entries that are handed over. The checks cover both sides: the
// source list loses its entries, mask and manager, and reset() later does the same to the new
// owner.
TEST(ChannelMix, AdoptAndReset) {
  Bed bed = Bed::of({L, R, C});
  ChannelMix list(memory::Manager::heap());
  ASSERT_TRUE(ChannelMix::compute(list, bed.get(), 0, mask({L, R}), mask({C})));
  ChannelMix mix;
  mix.adopt(list);
  EXPECT_EQ(list.entries.size(), 0u);
  EXPECT_EQ(list.source_channels, 0u);
  EXPECT_FALSE(list.entries.manager());
  EXPECT_EQ(mix.entries.size(), 2u);
  EXPECT_EQ(mix.source_channels, mask({C}));
  mix.reset();
  EXPECT_EQ(mix.entries.size(), 0u);
  EXPECT_EQ(mix.entries.data(), nullptr);
  EXPECT_FALSE(mix.entries.manager());
  EXPECT_EQ(mix.target_channels, 0u);
}

}  // namespace comp_zu_mix_channel_mix_test
}  // namespace vimo::zu
