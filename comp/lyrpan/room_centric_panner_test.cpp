/*
 * Exercises both panner editions through their published function tables, the way an outside
 * caller would. A small wrapper asks for the instance size, allocates storage, constructs, and
 * destructs at scope end; the tests then set a position or option and compare the resulting gains
 * or mixed samples with worked values. Recurring expectations are that the squared gains sum to 1
 * and that speakers with a table gain of 0 stay exactly silent. Some second-edition tests also
 * cast the instance to its class to look at the virtual speakers.
 */
#include "comp/lyrpan/room_centric_panner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "comp/api/registry.h"

namespace comp_lyrpan_room_centric_panner_test {

using Params = vimo_lyrpan_v1_RoomCentricPanner_Parameters_t;
constexpr float kPi = std::numbers::pi_v<float>;

// One instance of a published panner edition in heap storage.
template <typename Api>
class Instance {
 public:
  // When the layout is refused, the size is 0 and instance_ stays null, so tests can check get()
  // for a refusal.
  Instance(const Api* api, const vimo_lyrpan_v1_SpeakerLayout_t* layout, uint32_t ramp_delay = 0) : api_(api) {
    params_ = Params{layout, ramp_delay};
    const uint32_t size = api->header.instance_size(&params_);
    if (size == 0) return;
    // Whole 64-bit words give 8-byte alignment, and the extra word covers the remainder: 20 bytes
    // need 20 / 8 + 1 = 3 words, or 24 bytes. The vector must not be resized after construct,
    // since an instance may not move.
    memory_.resize(size / 8 + 1);
    instance_ = api->header.construct(memory_.data(), &params_);
  }
  // Runs before memory_ is released, because members are destroyed after the destructor body. A
  // null instance is accepted by destruct.
  ~Instance() { api_->header.destruct(instance_); }
  void* get() const { return instance_; }
  uint32_t count() const { return api_->output_count(instance_); }
  std::vector<float> gains() const {
    std::vector<float> g(count());
    EXPECT_EQ(api_->get_gains(instance_, g.data()), VIMO_RC_OK);
    return g;
  }
  const Api* api() const { return api_; }

 private:
  const Api* api_;
  Params params_{};
  std::vector<uint64_t> memory_;
  void* instance_ = nullptr;
};

using V1 = Instance<vimo_lyrpan_v1_api_RoomCentricPanner_t>;
using V2 = Instance<vimo_lyrpan_v2_api_RoomCentricPanner_t>;

const vimo_lyrpan_v1_api_RoomCentricPanner_t* v1api() { return vimo_lyrpan_v1_api_RoomCentricPanner_get(); }
const vimo_lyrpan_v2_api_RoomCentricPanner_t* v2api() { return vimo_lyrpan_v2_api_RoomCentricPanner_get(); }
const vimo_lyrpan_v1_SpeakerLayout_t* named(const char* name) {
  return vimo_lyrpan_v1_api_SpeakerLayout_get()->layout_by_name(name);
}
const vimo_lyrpan_v1_SpeakerLayout_t* by_id(uint32_t id) {
  return vimo_lyrpan_v1_api_SpeakerLayout_get()->layout_by_id(id);
}

// Sum of squared gains, accumulated in double to keep rounding well below the tolerances. A
// centred stereo source gives 0.5 + 0.5 = 1.
double power(const std::vector<float>& g) {
  double p = 0;
  for (float v : g) p += static_cast<double>(v) * v;
  return p;
}

TEST(RoomCentricPannerV1, StereoPairLaw) {
  V1 p(v1api(), named("stereo"));
  ASSERT_NE(p.get(), nullptr);
  struct Case {
    float x, left, right;
  };
  // Across the pair the angle is (x + 1) x pi / 4, with cosine for left and sine for right. At x =
  // 0.5 that is 3 pi / 8, giving about 0.383 and 0.924. The last case lies outside the room and
  // must equal x = 1.
  const Case cases[] = {{-1, 1, 0},
                        {0, std::sqrt(0.5F), std::sqrt(0.5F)},
                        {0.5F, std::cos(3 * kPi / 8), std::sin(3 * kPi / 8)},
                        {1, 0, 1},
                        {5, 0, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(v1api()->set_position(p.get(), c.x, 1, 0), VIMO_RC_OK);
    const std::vector<float> g = p.gains();
    EXPECT_NEAR(g[0], c.left, 1e-5) << c.x;
    EXPECT_NEAR(g[1], c.right, 1e-5) << c.x;
  }
}

TEST(RoomCentricPannerV1, RampedProcessVector) {
  V1 p(v1api(), named("stereo"), 2);
  ASSERT_EQ(v1api()->set_position(p.get(), 0.5F, 1, 0), VIMO_RC_OK);
  const float in[4] = {1, 1, 1, 1};
  float l[4] = {};
  float r[4] = {};
  float* outs[2] = {l, r};
  ASSERT_EQ(v1api()->process(p.get(), 4, in, outs), VIMO_RC_OK);
  const float gl = 0.38268343F;
  const float gr = 0.92387953F;
  // The delay of 2 first plays out the previous ramp, which is all zero in a new instance. The new
  // ramp then rises by 1/4 of the target per sample, as n is 4, and reaches one half when the
  // block ends.
  const float first[4] = {0, 0, 0.25F, 0.5F};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(l[j], first[j] * gl, 1e-6);
    EXPECT_NEAR(r[j], first[j] * gr, 1e-6);
  }
  // A nonzero start value shows that process adds to the outputs instead of overwriting them.
  for (int j = 0; j < 4; ++j) l[j] = r[j] = 10;
  ASSERT_EQ(v1api()->process(p.get(), 4, in, outs), VIMO_RC_OK);
  // The two delay samples complete the ramp left at 0.5, giving 0.75 and 1. The target has not
  // changed, so the rest of the block stays level.
  const float second[4] = {0.75F, 1, 1, 1};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(l[j], 10 + second[j] * gl, 1e-5);
    EXPECT_NEAR(r[j], 10 + second[j] * gr, 1e-5);
  }
  // Settled: exactly gain x input.
  for (int j = 0; j < 4; ++j) l[j] = r[j] = 0;
  ASSERT_EQ(v1api()->process(p.get(), 4, in, outs), VIMO_RC_OK);
  for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(r[j], gr);
}

TEST(RoomCentricPannerV1, ProcessEdges) {
  V1 p(v1api(), named("stereo"), 2);
  const float in[4] = {1, 1, 1, 1};
  float l[4] = {};
  float r[4] = {};
  float* outs[2] = {l, r};
  // A block shorter than the ramp delay cannot finish the old ramp, so it is refused and the
  // output is left untouched.
  EXPECT_EQ(v1api()->process(p.get(), 1, in, outs), VIMO_RC_ERROR);
  EXPECT_EQ(l[0], 0.0F);
  // n equal to the delay: only the old ramp runs.
  ASSERT_EQ(v1api()->process(p.get(), 2, in, outs), VIMO_RC_OK);
  EXPECT_EQ(l[0], 0.0F);
  EXPECT_EQ(l[1], 0.0F);
  EXPECT_EQ(v1api()->process(nullptr, 4, in, outs), VIMO_RC_INVALID_INSTANCE);

  // A delay of 0 admits empty blocks: nothing happens, nothing divides by 0.
  V1 q(v1api(), named("stereo"), 0);
  ASSERT_EQ(v1api()->process(q.get(), 0, in, outs), VIMO_RC_OK);
  ASSERT_EQ(v1api()->process(q.get(), 4, in, outs), VIMO_RC_OK);
  for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(l[j]) && std::isfinite(r[j]));
  // With no delay the ramp spans the whole block and its last sample carries the full gain. The
  // buffers still hold only zeros from the calls above, so the accumulated value equals the gain.
  EXPECT_NEAR(l[3], std::sqrt(0.5F), 1e-6);
}

TEST(RoomCentricPannerV1, ConstructionLimitsAndSlots) {
  EXPECT_EQ(v1api()->header.major, 1);
  EXPECT_EQ(v1api()->header.patch, 1);
  EXPECT_STREQ(v1api()->header.interface, "RoomCentricPanner");
  Params none{nullptr, 0};
  EXPECT_EQ(v1api()->header.instance_size(&none), 0U);
  // One speaker more than kMaxSpeakers, which is 33.
  std::vector<vimo_lyrpan_v1_Speaker_t> many(34, vimo_lyrpan_v1_Speaker_t{-1, 0, 1, 0, 0, 1});
  vimo_lyrpan_v1_SpeakerLayout_t big{0, 34, many.data()};
  Params too_big{&big, 0};
  EXPECT_EQ(v1api()->header.instance_size(&too_big), 0U);
  alignas(8) static unsigned char memory[8192];
  // Construct has to refuse by itself, even when given memory by a caller that ignored the size of
  // 0.
  EXPECT_EQ(v1api()->header.construct(memory, &too_big), nullptr);
  EXPECT_EQ(v1api()->set_gain(nullptr, 1), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(v1api()->get_gains(nullptr, nullptr), VIMO_RC_INVALID_INSTANCE);
  v1api()->header.destruct(nullptr);
}

TEST(RoomCentricPannerV1, SingleSpeakerAndZeroGainSpeakers) {
  V1 one(v1api(), by_id(1));
  ASSERT_EQ(v1api()->set_gain(one.get(), 0.5F), VIMO_RC_OK);
  for (float x : {-1.0F, 0.3F, 4.0F}) {
    ASSERT_EQ(v1api()->set_position(one.get(), x, -1, 1), VIMO_RC_OK);
    // With a single speaker there is nothing to pan between, so the position drops out and the
    // master gain alone remains.
    EXPECT_FLOAT_EQ(one.gains()[0], 0.5F);
  }
  V1 six(v1api(), by_id(6));
  for (float x : {-1.0F, 0.0F, 0.4F}) {
    for (float y : {1.0F, 0.0F, -1.0F}) {
      ASSERT_EQ(v1api()->set_position(six.get(), x, y, 0), VIMO_RC_OK);
      const std::vector<float> g = six.gains();
      // Exact comparison on purpose: the speaker at index 3 must get no signal at all, while the
      // others still add up to unit power.
      EXPECT_EQ(g[3], 0.0F);
      EXPECT_NEAR(power(g), 1.0, 1e-5);
    }
  }
}

TEST(RoomCentricPannerV1, SettersAndTrims) {
  V1 p(v1api(), named("vimo-440"));
  ASSERT_EQ(v1api()->set_position(p.get(), -1, 1, 0), VIMO_RC_OK);
  std::vector<float> g = p.gains();
  EXPECT_NEAR(g[0], 1, 1e-5);
  // Trimming the front-left group to 0 silences it; the rest keeps unit power.
  ASSERT_EQ(v1api()->set_position(p.get(), -0.5F, 0.5F, 0.3F), VIMO_RC_OK);
  ASSERT_EQ(v1api()->set_group_trim(p.get(), 0, 0), VIMO_RC_OK);
  g = p.gains();
  EXPECT_EQ(g[0], 0.0F);
  EXPECT_NEAR(power(g), 1.0, 1e-5);
  // The trim has to return to 1 and the source to the front-left corner, or the check after the
  // refused spreads could not expect a gain of 1 there.
  ASSERT_EQ(v1api()->set_group_trim(p.get(), 0, 1), VIMO_RC_OK);
  ASSERT_EQ(v1api()->set_position(p.get(), -1, 1, 0), VIMO_RC_OK);
  // Groups index the 16 trims, so 0 to 15 are valid and both neighbours of that range are refused.
  EXPECT_EQ(v1api()->set_group_trim(p.get(), 16, 1), VIMO_RC_ERROR);
  EXPECT_EQ(v1api()->set_group_trim(p.get(), -1, 1), VIMO_RC_ERROR);
  // A spread above 1 is refused; the focus stays.
  EXPECT_EQ(v1api()->set_spread(p.get(), 1.5F, 0, 0), VIMO_RC_ERROR);
  EXPECT_EQ(v1api()->set_spread(p.get(), NAN, 0, 0), VIMO_RC_ERROR);
  EXPECT_NEAR(p.gains()[0], 1, 1e-5);
  // Spread 1 on every axis: every speaker alike.
  ASSERT_EQ(v1api()->set_spread(p.get(), 1, 1, 1), VIMO_RC_OK);
  g = p.gains();
  for (float v : g) EXPECT_NEAR(v, g[0], 1e-5);
  // Spherical position: azimuth 90 at elevation 0 reaches the left wall.
  ASSERT_EQ(v1api()->set_spread(p.get(), 0, 0, 0), VIMO_RC_OK);
  // Moves the source away first, so the gains checked below can only come from the spherical call.
  ASSERT_EQ(v1api()->set_position(p.get(), 0, 1, 0), VIMO_RC_OK);
  ASSERT_EQ(v1api()->set_position_spherical(p.get(), 90, 0, 1), VIMO_RC_OK);
  g = p.gains();
  EXPECT_NEAR(g[0], g[2], 1e-4);  // midway between front left and back left
  EXPECT_NEAR(g[1], 0, 1e-4);
  EXPECT_EQ(v1api()->set_option_b(p.get(), 1), VIMO_RC_OK);
}

TEST(RoomCentricPannerV1, SnapPicksTheFirstOfEquallyNearSpeakers) {
  V1 p(v1api(), named("stereo"));
  ASSERT_EQ(v1api()->set_snap_to_speaker(p.get(), 1), VIMO_RC_OK);
  // At x = 0 the source is equally far from both speakers, and the tie goes to the lower index.
  ASSERT_EQ(v1api()->set_position(p.get(), 0, 1, 0), VIMO_RC_OK);
  const std::vector<float> g = p.gains();
  EXPECT_NEAR(g[0], 1, 1e-6);
  EXPECT_EQ(g[1], 0.0F);
}

// Unit power and silent low-frequency speakers over a grid, every layout id,
// both editions.
TEST(RoomCentricPanner, UnitPowerOverAGridForEveryLayout) {
  uint32_t count = 0;
  const uint32_t* ids = vimo::lyrpan::layout_ids(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const vimo_lyrpan_v1_SpeakerLayout_t* layout = by_id(ids[i]);
    V1 a(v1api(), layout);
    V2 b(v2api(), layout);
    ASSERT_NE(a.get(), nullptr) << ids[i];
    ASSERT_NE(b.get(), nullptr) << ids[i];
    // Virtual speakers are left out of the published count, so a buffer sized for the layout is
    // enough for get_gains.
    ASSERT_EQ(b.count(), layout->count);
    // Steps of 0.5 are exact in float, so the loops really reach 1. Each layout gets 5 x 5 x 3
    // positions, 2 spreads and 2 editions, or 300 checks, on two reused instances whose gains must
    // follow every setter call.
    for (float x = -1; x <= 1; x += 0.5F) {
      for (float y = -1; y <= 1; y += 0.5F) {
        for (float z : {0.0F, 0.5F, 1.0F}) {
          for (float spread : {0.0F, 0.5F}) {
            for (const auto* api : {static_cast<const void*>(v1api()), static_cast<const void*>(v2api())}) {
              const bool first = api == static_cast<const void*>(v1api());
              void* inst = first ? a.get() : b.get();
              // Either table is read through the first edition's type. This relies on both structs
              // being expanded from the same slot macro, so an edition with slots of its own would
              // need separate handling here.
              const auto* t = static_cast<const vimo_lyrpan_v1_api_RoomCentricPanner_t*>(api);
              ASSERT_EQ(t->set_position(inst, x, y, z), VIMO_RC_OK);
              ASSERT_EQ(t->set_spread(inst, spread, spread, spread), VIMO_RC_OK);
              std::vector<float> g(layout->count);
              ASSERT_EQ(t->get_gains(inst, g.data()), VIMO_RC_OK);
              EXPECT_NEAR(power(g), 1.0, 1e-4) << ids[i] << " " << x << " " << y << " " << z << " " << first;
              for (uint32_t s = 0; s < layout->count; ++s) {
                if (layout->speakers[s].gain == 0) {
                  EXPECT_EQ(g[s], 0.0F);
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(RoomCentricPannerV2, MatchesV1WithoutCeilingSpeakers) {
  for (const auto* layout : {named("stereo"), by_id(3)}) {
    V1 a(v1api(), layout);
    V2 b(v2api(), layout);
    ASSERT_EQ(b.count(), layout->count);
    // Starts and ends beyond the walls to cover positions outside the room too. Rounding of the
    // 0.3 steps does not matter, since both editions receive the same x.
    for (float x = -1.2F; x <= 1.2F; x += 0.3F) {
      ASSERT_EQ(v1api()->set_position(a.get(), x, 1, 0), VIMO_RC_OK);
      ASSERT_EQ(v2api()->set_position(b.get(), x, 1, 0), VIMO_RC_OK);
      const std::vector<float> ga = a.gains();
      const std::vector<float> gb = b.gains();
      for (size_t s = 0; s < ga.size(); ++s) EXPECT_NEAR(ga[s], gb[s], 1e-5) << x;
    }
  }
}

TEST(RoomCentricPannerV2, VirtualSpeakersOfATopCentre) {
  // Layout 17 has a top centre: it gets row-gap partners on both side walls
  // between the front and back height speakers.
  V2 p(v2api(), by_id(17));
  ASSERT_NE(p.get(), nullptr);
  auto* panner = static_cast<vimo::lyrpan::v2::Panner*>(p.get());
  // Twelve real speakers come first, then the two virtual ones at indices 12 and 13. The map is
  // keyed by those table indices.
  ASSERT_EQ(panner->table_count(), 14U);
  EXPECT_EQ(p.count(), 12U);
  const auto& map = panner->virtual_map();
  ASSERT_EQ(map.size(), 2U);
  EXPECT_EQ(panner->table(12).x, -1.0F);
  EXPECT_EQ(panner->table(12).id, vimo::lyrpan::v2::kVirtualId);
  EXPECT_EQ(map.at(12).a, 6);  // height left (17) in front
  EXPECT_EQ(map.at(12).b, 9);  // 30 behind
  EXPECT_EQ(map.at(12).l, -1);
  EXPECT_EQ(panner->table(12).zone_mask, 0xC000U + 0x0080U + 0x0400U);
  // Panned onto the left wall at height: the virtual speaker's power goes to
  // the real ones around it.
  ASSERT_EQ(v2api()->set_position(p.get(), -1, 0, 1), VIMO_RC_OK);
  const std::vector<float> g = p.gains();
  EXPECT_NEAR(power(g), 1.0, 1e-5);
  // An even split between the two neighbours would give each about 0.707; the bound only asks that
  // both take a clear share.
  EXPECT_GT(g[6], 0.3F);
  EXPECT_GT(g[9], 0.3F);
}

TEST(RoomCentricPannerV2, RowGapWithoutNeighboursKeepsItsPower) {
  // A top centre over an ear-level square: the side-wall virtual speakers
  // have no real speaker of their x at height.
  const vimo_lyrpan_v1_Speaker_t speakers[] = {
      {0, -1, 1, 0, 0x1, 1},  {1, 1, 1, 0, 0x4, 1},    {2, -1, -1, 0, 0x20, 1},
      {3, 1, -1, 0, 0x40, 1}, {4, 0, 0, 1, 0xC000, 1},
  };
  vimo_lyrpan_v1_SpeakerLayout_t layout{0, 5, const_cast<vimo_lyrpan_v1_Speaker_t*>(speakers)};
  V2 p(v2api(), &layout);
  ASSERT_NE(p.get(), nullptr);
  auto* panner = static_cast<vimo::lyrpan::v2::Panner*>(p.get());
  ASSERT_EQ(panner->table_count(), 7U);
  // Without neighbours at height, both links fall back to index 4, the top centre itself, so the
  // power of the virtual speaker returns to its source.
  EXPECT_EQ(panner->virtual_map().at(5).a, 4);
  EXPECT_EQ(panner->virtual_map().at(5).b, 4);
  for (float x : {-1.0F, -0.5F, 0.0F, 0.7F}) {
    ASSERT_EQ(v2api()->set_position(p.get(), x, 0, 1), VIMO_RC_OK);
    const std::vector<float> g = p.gains();
    EXPECT_NEAR(power(g), 1.0, 1e-5) << x;
    EXPECT_NEAR(g[4], 1.0F, 1e-4) << x;
  }
}

TEST(RoomCentricPannerV2, TooManyVirtualSpeakersAreRefused) {
  std::vector<vimo_lyrpan_v1_Speaker_t> speakers;
  // Twenty speakers pass the limit of 33, so the refusal has to come from construct. At two
  // side-wall partners each, as for the single top centres above, 20 + 40 = 60 entries would be
  // needed where the table holds 45.
  for (int i = 0; i < 20; ++i) {
    speakers.push_back({i, 0, -0.95F + 0.09F * static_cast<float>(i), 1, 0xC000, 1});
  }
  vimo_lyrpan_v1_SpeakerLayout_t layout{0, 20, speakers.data()};
  V2 p(v2api(), &layout);
  EXPECT_EQ(p.get(), nullptr);
}

TEST(RoomCentricPannerV2, PartialSpeakerOption) {
  V2 p(v2api(), by_id(3));
  ASSERT_EQ(v2api()->set_group_trim(p.get(), 1, 0.5F), VIMO_RC_OK);  // the centre
  ASSERT_EQ(v2api()->set_position(p.get(), 0, 1, 0), VIMO_RC_OK);
  const std::vector<float> off = p.gains();
  ASSERT_EQ(v2api()->set_option_b(p.get(), 1), VIMO_RC_OK);
  const std::vector<float> on = p.gains();
  EXPECT_NEAR(power(on), 1.0, 1e-5);
  // Despite its trim of 0.5 the centre carries nearly everything, because normalisation restores
  // unit power. With the option on, left and right must take an equal part of it.
  EXPECT_GT(off[2], 0.99F);
  EXPECT_LT(on[2], off[2]);
  EXPECT_GT(on[0], 0.0F);
  EXPECT_NEAR(on[0], on[1], 1e-5);
}

TEST(RoomCentricPanner, SecondEditionDescriptor) {
  EXPECT_EQ(v2api()->header.major, 2);
  EXPECT_EQ(v2api()->header.beta, VIMO_API_BETA_RELEASE);
  EXPECT_NE(v2api()->set_option_b, nullptr);
}

}  // namespace comp_lyrpan_room_centric_panner_test
