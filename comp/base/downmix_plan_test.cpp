/*
 * Checks plan_downmix against complete plans: the steps in order, their coefficient slots, and the
 * source and result masks. Layouts are written as channel lists that mask() packs into bits, and
 * steps() cuts the finished plan down to a comparable vector. Accepted folds and refusals sit in
 * separate tables, and a last test covers the pair rule and layout kinds from the mask helpers.
 */
#include "comp/base/downmix_plan.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "comp/base/layout_mask.h"

namespace vimo::layout {
namespace comp_base_downmix_plan_test {

using namespace ch;

// Ids serve as shift counts, so they must lie in 0..31; a repeated id changes nothing because the
// bits are OR-ed. mask({L, R, C}) gives 1 | 2 | 4 = 0x7.
uint32_t mask(std::initializer_list<int32_t> ids) {
  uint32_t m = 0;
  for (int32_t id : ids) m |= 1u << id;
  return m;
}

struct Step {
  int32_t from, to, slot;
  bool operator==(const Step&) const = default;
};

// Copies just the first count entries, since the array has a fixed size of 52 and its unused tail
// must not enter the comparison.
std::vector<Step> steps(const DownmixPlan& plan) {
  std::vector<Step> out;
  for (uint64_t k = 0; k < plan.count; ++k) out.push_back({plan.steps[k].from, plan.steps[k].to, plan.steps[k].slot});
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Step.
// Ls into L then prints as {4->0 #82}.
void PrintTo(const Step& s, std::ostream* os) { *os << "{" << s.from << "->" << s.to << " #" << s.slot << "}"; }

// Steps are compared in order, so a reordered plan fails even with the same folds. A slot alone
// does not tell the target: 102 and 103 serve L and R into M as well as into C. The result can
// keep a source channel the target lacks, as with the lone TL.
TEST(DownmixPlan, StepsOfTypicalFolds) {
  DownmixOptions trio;
  trio.mono_top_to_height = 1;
  DownmixOptions front;
  front.stereo_top_to_lower = 2;
  DownmixOptions within;
  within.height_surround_fold = 1;
  const struct {
    const char* what;
    DownmixOptions options;
    uint32_t source, target;
    std::vector<Step> steps;
    uint32_t result;
  } cases[] = {
      {"5.1 to L R C",
       {},
       mask({L, R, C, LFE, Ls, Rs}),
       mask({L, R, C}),
       {{Ls, L, 82}, {Rs, R, 83}, {LFE, L, 104}, {LFE, R, 105}},
       mask({L, R, C})},
      {"L R C to M", {}, mask({L, R, C}), mask({M}), {{L, M, 102}, {R, M, 103}, {C, M, 98}}, mask({M})},
      {"stereo to C", {}, mask({L, R, LFE}), mask({C}), {{LFE, C, 110}, {L, C, 102}, {R, C, 103}}, mask({C})},
      {"T by Trio into a height layer with HC",
       trio,
       mask({L, R, HL, HR, HLs, HRs, HC, T}),
       mask({L, R, HL, HR, HLs, HRs, HC}),
       {{T, HC, 17}, {T, HLs, 18}, {T, HRs, 19}},
       mask({L, R, HL, HR, HLs, HRs, HC})},
      {"Trio without HC acts as Corners",
       trio,
       mask({L, R, HL, HR, HLs, HRs, T}),
       mask({L, R, HL, HR, HLs, HRs}),
       {{T, HL, 20}, {T, HR, 21}, {T, HLs, 22}, {T, HRs, 23}},
       mask({L, R, HL, HR, HLs, HRs})},
      {"wides with Ls/Rs in the target",
       {},
       mask({L, R, Ls, Rs, Lw, Rw}),
       mask({L, R, Ls, Rs}),
       {{Lw, L, 65}, {Rw, R, 66}, {Lw, Ls, 67}, {Rw, Rs, 68}},
       mask({L, R, Ls, Rs})},
      {"TL/TR to the front by option",
       front,
       mask({L, R, TL, TR}),
       mask({L, R}),
       {{TL, L, 12}, {TR, R, 13}},
       mask({L, R})},
      {"TL/TR into T by Mid",
       {},
       mask({L, R, HL, HR, T, TL, TR}),
       mask({L, R, HL, HR, T}),
       {{TL, T, 0}, {TR, T, 1}},
       mask({L, R, HL, HR, T})},
      {"heights and bottoms into 5.1",
       {},
       mask({L, R, C, LFE, Ls, Rs, HL, HR, HLs, HRs, BL, BR}),
       mask({L, R, C, LFE, Ls, Rs}),
       {{BL, L, 61}, {BR, R, 62}, {HLs, Ls, 43}, {HRs, Rs, 44}, {HL, L, 52}, {HR, R, 53}},
       mask({L, R, C, LFE, Ls, Rs})},
      {"height surrounds within the height layer",
       within,
       mask({L, R, Ls, Rs, HL, HR, HLs, HRs}),
       mask({L, R, Ls, Rs, HL, HR}),
       {{HLs, HL, 47}, {HRs, HR, 48}},
       mask({L, R, Ls, Rs, HL, HR})},
      {"backs and centre-side into stereo",
       {},
       mask({L, R, Cs, Lb, Rb}),
       mask({L, R}),
       {{Lb, L, 75}, {Rb, R, 76}, {Cs, L, 79}, {Cs, R, 80}},
       mask({L, R})},
      {"LFE2 and LFE into stereo",
       {},
       mask({L, R, LFE, LFE2}),
       mask({L, R}),
       {{LFE2, L, 107}, {LFE2, R, 108}, {LFE, L, 104}, {LFE, R, 105}},
       mask({L, R})},
      {"LFE2 into LFE", {}, mask({L, R, LFE, LFE2}), mask({L, R, LFE}), {{LFE2, LFE, 106}}, mask({L, R, LFE})},
      {"a target with LFE2 keeps LFE", {}, mask({L, R, LFE, LFE2}), mask({L, R, LFE2}), {}, mask({L, R, LFE, LFE2})},
      {"lone TL is kept", {}, mask({L, R, TL, C}), mask({L, R}), {{C, L, 96}, {C, R, 97}}, mask({L, R, TL})},
      {"source inside the target", {}, mask({L, R}), mask({L, R, C}), {}, mask({L, R})},
      {"empty source", {}, 0, mask({L, R}), {}, 0},
      {"empty target", {}, mask({L, R}), 0, {}, 0},
  };
  for (const auto& c : cases) {
    DownmixPlan plan;
    ASSERT_TRUE(plan_downmix(c.options, plan, c.source, c.target)) << c.what;
    EXPECT_EQ(steps(plan), c.steps) << c.what;
    EXPECT_EQ(plan.source_mask, c.source) << c.what;
    EXPECT_EQ(plan.result_mask, c.result) << c.what;
  }
}

// A bad option value is refused when a stage consults it, so the layouts must reach that stage.
// Value 1 is known for T but not for TL/TR, and HL/HR in the target bring the height option into
// play; fold 2 is read because HLs/HRs must go while HL/HR stay.
TEST(DownmixPlan, Refusals) {
  DownmixOptions trio_stereo;
  trio_stereo.stereo_top_to_height = 1;
  DownmixOptions bad_fold;
  bad_fold.height_surround_fold = 2;
  const struct {
    const char* what;
    DownmixOptions options;
    uint32_t source, target;
  } cases[] = {
      {"L without R in the source", {}, mask({L, C}), mask({C})},
      {"L without R in the target", {}, mask({L, R, C}), mask({L})},
      {"target without L/R, C or M", {}, mask({L, R, Ls, Rs}), mask({Ls, Rs})},
      {"stereo top by Trio", trio_stereo, mask({L, R, HL, HR, TL, TR}), mask({L, R, HL, HR})},
      {"height surround fold 2", bad_fold, mask({L, R, Ls, Rs, HL, HR, HLs, HRs}), mask({L, R, Ls, Rs, HL, HR})},
      {"HC in a target without HL/HR", {}, mask({L, R, HL, HR, HC}), mask({L, R, HC})},
  };
  for (const auto& c : cases) {
    DownmixPlan plan;
    plan.count = 7;  // a refused pair rule leaves the plan alone
    EXPECT_FALSE(plan_downmix(c.options, plan, c.source, c.target)) << c.what;
  }
  // The rows above check the return value alone, as other refusals may change the plan. Here the
  // source L has no partner, so the marker 7 must survive.
  DownmixPlan untouched;
  untouched.count = 7;
  ASSERT_FALSE(plan_downmix({}, untouched, mask({L}), mask({L, R})));
  EXPECT_EQ(untouched.count, 7u);
}

TEST(LayoutMask, PairsAndKinds) {
  EXPECT_TRUE(is_pair_complete(0x7));
  EXPECT_FALSE(is_pair_complete(0x1));
  EXPECT_TRUE(is_pair_complete(1u << TL));
  // 0x400000 ^ 0x200000 sets bit 21, where the BL/BR pair starts, so a lone right channel is
  // caught like a lone left one.
  EXPECT_FALSE(is_pair_complete(1u << 22));  // BR alone
  EXPECT_TRUE(is_pair_complete(1u << Lw));
  // The empty mask counts as kind 1.
  const struct {
    uint32_t mask, kind;
  } kinds[] = {
      {0, 1},
      {mask({C, LFE}), 1},
      {mask({L, R}), 1},
      {mask({M}), 1},
      {mask({L, R, T}), 1},
      {mask({L, R, C}), 2},
      {mask({L, R, Ls, Rs}), 2},
      {mask({L, R, HL, HR}), 3},
      {mask({L, R, BL, BR}), 3},
  };
  for (const auto& k : kinds) EXPECT_EQ(vimo::zu::layout_kind_of(k.mask), k.kind) << k.mask;
}

}  // namespace comp_base_downmix_plan_test
}  // namespace vimo::layout
