/*
 * Drives both panners and the mask layout functions through their C tables, as an outside caller
 * would. RefPanner wraps construct and destruct of the reference panner, and HeapRecord supplies a
 * counting allocator so that tests can check that blocks are returned. Most panning checks rest on
 * unit power: the squares of a position's gains add up to 1. The layout tests compare record
 * order, ids and positions with literal tables that must change together with the row table they
 * mirror.
 */
#include "comp/lyrpan/node_panner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "comp/base/channel_mask.h"

namespace comp_lyrpan_node_panner_test {

using vimo::lyrpan::v3::effective_mask;

const vimo_lyrpan_ref_v3_api_RoomCentricPanner_t* ref_api() { return vimo_lyrpan_ref_v3_api_RoomCentricPanner_get(); }
const vimo_lyrpan_v3_api_RoomCentricPanner_t* v3_api() { return vimo_lyrpan_v3_api_RoomCentricPanner_get(); }
const vimo_lyrpan_v3_api_SpeakerLayout_t* v3_layout() { return vimo_lyrpan_v3_api_SpeakerLayout_get(); }

// Total power of a gain set, added up in double so that rounding stays well below the tolerances
// used. Two gains of about 0.707 give 1.
double sum_of_squares(const std::vector<float>& g) {
  double p = 0;
  for (float v : g) p += static_cast<double>(v) * v;
  return p;
}

// A C manager over the heap that counts live blocks.
struct HeapRecord {
  int live = 0;
  vimo_memory_Manager_ record{};
  HeapRecord() {
    // The callbacks find their counter through this pointer, so the object has to stay where it is
    // while the record is in use.
    record.user = this;
    // Captureless lambdas convert to the plain function pointers of the C record. The alignment
    // argument can be ignored because malloc already satisfies the 4 and 8 bytes asked for here.
    record.allocate_aligned = [](void* user, uint32_t size, uint32_t) -> void* {
      ++static_cast<HeapRecord*>(user)->live;
      return std::malloc(size);
    };
    record.deallocate = [](void* user, void* p) {
      if (p == nullptr) return;
      --static_cast<HeapRecord*>(user)->live;
      std::free(p);
    };
  }
};

// Owns both the storage and the instance built in it. If construct refuses the parameters, get()
// returns null and the destructor still works, because destruct accepts null.
class RefPanner {
 public:
  explicit RefPanner(const vimo_lyrpan_v1_SpeakerLayout_t* layout, uint32_t delay = 0) {
    const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t p{layout, delay};
    // Converts bytes to 8-byte words, rounding up: 100 bytes would give 12 + 1 = 13 words, or 104
    // bytes. An exact multiple gets one spare word.
    memory_.resize(ref_api()->header.instance_size(&p) / 8 + 1);
    instance_ = ref_api()->header.construct(memory_.data(), &p);
  }
  // The body runs before memory_ is released, so the instance is destroyed while its storage still
  // exists.
  ~RefPanner() { ref_api()->header.destruct(instance_); }
  void* get() const { return instance_; }
  // get_gains takes no length, so the vector is sized from output_count first. A null instance
  // yields size 0 and then fails the expectation.
  std::vector<float> gains() const {
    std::vector<float> g(ref_api()->output_count(instance_));
    EXPECT_EQ(ref_api()->get_gains(instance_, g.data()), VIMO_RC_OK);
    return g;
  }

 private:
  // 64-bit words rather than bytes, to give the instance 8-byte alignment.
  std::vector<uint64_t> memory_;
  void* instance_ = nullptr;
};

// Also covers the limits of the setters: values just outside the accepted range must come back as
// errors.
TEST(ReferencePanner, DescriptorAndSlots) {
  const auto* t = ref_api();
  EXPECT_STREQ(t->header.library, "vimo_lyrpan_ref");
  EXPECT_EQ(t->header.major, 3);
  EXPECT_EQ(t->header.beta, 1);
  EXPECT_EQ(t->set_option_b, nullptr);
  RefPanner p(vimo_lyrpan_v1_api_SpeakerLayout_get()->layout_by_id(6));
  ASSERT_NE(p.get(), nullptr);
  EXPECT_EQ(t->output_count(p.get()), 6U);  // the LFE counts
  // No spherical conversion in this edition: said so, nothing changed.
  EXPECT_EQ(t->set_position_spherical(p.get(), 30, 0, 1), VIMO_RC_NOT_IMPLEMENTED);
  // The null instance is reported ahead of the missing feature, so the two codes stay
  // distinguishable.
  EXPECT_EQ(t->set_position_spherical(nullptr, 30, 0, 1), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(t->set_spread(p.get(), 1.5F, 0, 0), VIMO_RC_ERROR);
  EXPECT_EQ(t->set_spread(p.get(), -0.1F, 0, 0), VIMO_RC_ERROR);
  EXPECT_EQ(t->set_gain(p.get(), -1), VIMO_RC_ERROR);
  EXPECT_EQ(t->set_gain(p.get(), NAN), VIMO_RC_ERROR);
  // Zones run from 0 to 15, which makes 16 the first one out of range.
  EXPECT_EQ(t->set_group_trim(p.get(), 16, 1), VIMO_RC_ERROR);
  EXPECT_EQ(t->set_group_trim(p.get(), 0, -1), VIMO_RC_ERROR);
  const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t none{nullptr, 0};
  // Far too small for an instance, which is fine only because construct rejects the null layout
  // before it touches the memory.
  uint64_t memory[4];
  EXPECT_EQ(t->header.construct(memory, &none), nullptr);
}

TEST(ReferencePanner, StereoAndTheLowFrequencySpeaker) {
  RefPanner stereo(vimo_lyrpan_v1_api_SpeakerLayout_get()->layout_by_name("stereo"));
  ASSERT_EQ(ref_api()->set_position(stereo.get(), -1, 1, 0), VIMO_RC_OK);
  std::vector<float> g = stereo.gains();
  // The source stands exactly on the left speaker, so that one takes everything.
  EXPECT_NEAR(g[0], 1, 1e-5);
  EXPECT_NEAR(g[1], 0, 1e-5);
  ASSERT_EQ(ref_api()->set_position(stereo.get(), 0, 1, 0), VIMO_RC_OK);
  g = stereo.gains();
  EXPECT_NEAR(g[0], g[1], 1e-6);
  // Midway between the two, equal gains at unit power mean about 0.707 each.
  EXPECT_NEAR(sum_of_squares(g), 1, 1e-5);

  RefPanner six(vimo_lyrpan_v1_api_SpeakerLayout_get()->layout_by_id(6));
  ASSERT_EQ(ref_api()->set_position(six.get(), 0, 1, 0), VIMO_RC_OK);
  g = six.gains();
  // Index 3 is the low-frequency speaker. The comparison is exact since it must be silent, not
  // merely quiet, while the centre at index 2 carries the source.
  EXPECT_EQ(g[3], 0.0F);
  EXPECT_NEAR(g[2], 1, 1e-4);
}

// With the centre trimmed to 0, a source placed right on it has to be shared by left and right,
// and the power must still come to 1.
TEST(ReferencePanner, ZoneTrimTakesASpeakerOutOfUse) {
  RefPanner p(vimo_lyrpan_v1_api_SpeakerLayout_get()->layout_by_id(5));  // L R C Ls Rs
  ASSERT_EQ(ref_api()->set_position(p.get(), 0, 1, 0), VIMO_RC_OK);
  ASSERT_EQ(ref_api()->set_group_trim(p.get(), 1, 0), VIMO_RC_OK);  // front centre
  const std::vector<float> g = p.gains();
  EXPECT_NEAR(g[2], 0, 1e-5);
  EXPECT_NEAR(g[0], g[1], 1e-5);
  EXPECT_NEAR(sum_of_squares(g), 1, 1e-4);
}

// Uses a ramp delay of 2 and blocks of 4, on a new instance whose gains start at 0.
TEST(ReferencePanner, ProcessRampsToTheGains) {
  RefPanner p(vimo_lyrpan_v1_api_SpeakerLayout_get()->layout_by_name("stereo"), 2);
  ASSERT_EQ(ref_api()->set_position(p.get(), -1, 1, 0), VIMO_RC_OK);
  const float in[4] = {1, 1, 1, 1};
  float l[4] = {};
  float r[4] = {};
  float* outs[2] = {l, r};
  // One frame is less than the delay of 2, so the call is refused and leaves the ramp state as it
  // was for the next one.
  EXPECT_EQ(ref_api()->process(p.get(), 1, in, outs), VIMO_RC_ERROR);
  ASSERT_EQ(ref_api()->process(p.get(), 4, in, outs), VIMO_RC_OK);
  // Going from 0 to 1 over 4 frames gives a step of 0.25. The new ramp is first heard at frame 2,
  // after the delay, so frames 2 and 3 carry 0.25 and 0.5.
  EXPECT_NEAR(l[2], 0.25F, 1e-5);
  EXPECT_NEAR(l[3], 0.5F, 1e-5);
  EXPECT_NEAR(r[3], 0, 1e-5);
}

// Unit power, silent absent speakers, over a grid of positions for every
// layout id.
TEST(ReferencePanner, UnitPowerOverAGridForEveryLayout) {
  uint32_t count = 0;
  const uint32_t* ids = vimo::lyrpan::layout_ids(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const vimo_lyrpan_v1_SpeakerLayout_t* layout = vimo_lyrpan_v1_api_SpeakerLayout_get()->layout_by_id(ids[i]);
    RefPanner p(layout);
    ASSERT_NE(p.get(), nullptr) << ids[i];
    // Steps of 0.5 are exact in binary, so the loop does reach 1. Each layout is tried at 5 x 5 x
    // 3 = 75 positions.
    for (float x = -1; x <= 1; x += 0.5F) {
      for (float y = -1; y <= 1; y += 0.5F) {
        for (float z : {0.0F, 0.5F, 1.0F}) {
          ASSERT_EQ(ref_api()->set_position(p.get(), x, y, z), VIMO_RC_OK);
          const std::vector<float> g = p.gains();
          EXPECT_NEAR(sum_of_squares(g), 1.0, 1e-3) << ids[i] << " " << x << " " << y << " " << z;
          for (uint32_t s = 0; s < layout->count; ++s) {
            // Speakers the layout lists with gain 0 still have an entry in the result, and it must
            // be exactly 0.
            if (layout->speakers[s].gain == 0) {
              EXPECT_EQ(g[s], 0.0F);
            }
          }
        }
      }
    }
  }
}

// Bit 3 is dropped from 0xF, bit 30 gives way to bit 2 in 0x40000004, and 0x1 is half of the pair
// 0 and 1.
TEST(InternalLayout, EffectiveMaskAndErrors) {
  int32_t out = 0;
  EXPECT_EQ(v3_layout()->effective_mask(0xF, &out), VIMO_RC_OK);
  EXPECT_EQ(out, 0x7);
  EXPECT_EQ(v3_layout()->effective_mask(0x40000004, &out), VIMO_RC_OK);
  EXPECT_EQ(out, 0x4);
  EXPECT_EQ(v3_layout()->effective_mask(0x1, &out), VIMO_RC_ERROR);
  EXPECT_EQ(v3_layout()->effective_mask(0x3, nullptr), VIMO_RC_NULLPTR);
  EXPECT_EQ(v3_layout()->layout_from_mask(0x3, nullptr, nullptr), VIMO_RC_NULLPTR);
  // This table has no instances, so there is no size function to call.
  EXPECT_EQ(v3_layout()->header.instance_size, nullptr);
  EXPECT_EQ(v3_layout()->header.beta, 0);
}

// The mask holds bits 0 to 30 without 3, 20 and 30, that is 28 channels, which fills every row
// except the one for bit 30.
TEST(InternalLayout, EveryRowOfTheTable) {
  // Every placeable channel: the table order and positions.
  const uint32_t mask = effective_mask(0x7FFFFFFF) & ~(1U << 30);
  // One record for each of bits 0 to 30, so capacity never decides the result here.
  vimo_lyrpan_v3_Speaker_t records[31];
  vimo_lyrpan_v3_SpeakerList_t list{31, records};
  ASSERT_EQ(v3_layout()->layout_from_mask(static_cast<int32_t>(mask), &list, nullptr), VIMO_RC_OK);
  struct Expect {
    int32_t id;
    float x, y, z;
  };
  const float t = 2.0F / 3.0F;
  // With all these channels present the variable positions take their fuller form: 4 and 5 at y =
  // 0, 13 and 14 at y = 0, 28 and 29 at half width.
  const Expect expected[] = {
      {21, -1, 1, -1}, {22, 1, 1, -1}, {23, 0, 1, -1},    {24, -1, -1, -1}, {25, 1, -1, -1}, {0, -1, 1, 0},
      {1, 1, 1, 0},    {2, 0, 1, 0},   {18, -0.5F, 1, 0}, {19, 0.5F, 1, 0}, {26, -1, t, 0},  {27, 1, t, 0},
      {4, -1, 0, 0},   {5, 1, 0, 0},   {7, -1, -1, 0},    {8, 1, -1, 0},    {6, 0, -1, 0},   {9, -1, 1, 1},
      {10, 1, 1, 1},   {11, 0, 1, 1},  {13, -1, 0, 1},    {14, 1, 0, 1},    {16, -1, -1, 1}, {17, 1, -1, 1},
      {15, 0, -1, 1},  {12, 0, 0, 1},  {28, -0.5F, 0, 1}, {29, 0.5F, 0, 1},
  };
  ASSERT_EQ(list.count, std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(records[i].channel_id, expected[i].id) << i;
    // Exact comparison is sound because the positions are copied or negated, and two thirds is
    // computed by the same expression on both sides.
    EXPECT_EQ(records[i].x, expected[i].x) << i;
    EXPECT_EQ(records[i].y, expected[i].y) << i;
    EXPECT_EQ(records[i].z, expected[i].z) << i;
  }
  // Bit 30 stands alone when there is no centre.
  vimo_lyrpan_v3_SpeakerList_t mono{31, records};
  // A null manager selects the caller's records, so the new list can reuse the same array.
  ASSERT_EQ(v3_layout()->layout_from_mask(1 << 30, &mono, nullptr), VIMO_RC_OK);
  ASSERT_EQ(mono.count, 1U);
  EXPECT_EQ(records[0].channel_id, 30);
}

TEST(InternalLayout, MaskCases) {
  // ids lists the expected channels in output order and is left empty where the call must fail.
  struct Case {
    uint32_t mask;
    vimo_ReturnCode_t rc;
    std::vector<int32_t> ids;
  };
  // The refused masks are a lone 0, a lone 24, and bit 31 beside a good pair. The zero mask is
  // valid and gives an empty list.
  const Case cases[] = {
      {0xF, VIMO_RC_OK, {0, 1, 2}},  {(1U << 2) | (1U << 30), VIMO_RC_OK, {2}}, {0x1, VIMO_RC_ERROR, {}},
      {1U << 24, VIMO_RC_ERROR, {}}, {0x3 | (1U << 31), VIMO_RC_ERROR, {}},     {0, VIMO_RC_OK, {}},
  };
  for (const Case& c : cases) {
    vimo_lyrpan_v3_Speaker_t records[31];
    vimo_lyrpan_v3_SpeakerList_t list{31, records};
    ASSERT_EQ(v3_layout()->layout_from_mask(static_cast<int32_t>(c.mask), &list, nullptr), c.rc) << c.mask;
    // After an error the list's contents mean nothing, so only the code is compared.
    if (c.rc != VIMO_RC_OK) continue;
    ASSERT_EQ(list.count, c.ids.size()) << c.mask;
    for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(records[i].channel_id, c.ids[i]);
  }
  // Surround pair at the side with a back centre, at the back without.
  auto y_of_4 = [](uint32_t mask) {
    vimo_lyrpan_v3_Speaker_t records[31];
    vimo_lyrpan_v3_SpeakerList_t list{31, records};
    EXPECT_EQ(v3_layout()->layout_from_mask(static_cast<int32_t>(mask), &list, nullptr), VIMO_RC_OK);
    for (uint64_t i = 0; i < list.count; ++i) {
      if (records[i].channel_id == 4) return records[i].y;
    }
    // Lies outside the -1 to 1 range of positions, so a missing channel 4 cannot pass for a valid
    // y.
    return 99.0F;
  };
  // 0x37 is channels 0, 1, 2, 4 and 5; only the added back centre differs between the two calls.
  EXPECT_EQ(y_of_4(0x37 | (1U << 6)), 0.0F);
  EXPECT_EQ(y_of_4(0x37), -1.0F);
  // Top pair beside a full height ring.
  vimo_lyrpan_v3_Speaker_t records[31];
  vimo_lyrpan_v3_SpeakerList_t list{31, records};
  const uint32_t ring = (1U << 13) | (1U << 14) | (1U << 16) | (1U << 17) | (1U << 28) | (1U << 29);
  ASSERT_EQ(v3_layout()->layout_from_mask(static_cast<int32_t>(ring), &list, nullptr), VIMO_RC_OK);
  // The rows for 13, 14 and 16, 17 come earlier in the table and fill records 0 to 3, so 28 lands
  // at index 4.
  EXPECT_EQ(records[4].channel_id, 28);
  EXPECT_EQ(records[4].x, -0.5F);
  // Too small a buffer.
  vimo_lyrpan_v3_SpeakerList_t small{2, records};
  // 0xF needs three records once bit 3 is gone, one more than this list offers.
  EXPECT_EQ(v3_layout()->layout_from_mask(0xF, &small, nullptr), VIMO_RC_ERROR);
}

TEST(InternalLayout, AllocatesFromTheCallersManagerAndGivesBackOnFailure) {
  HeapRecord heap;
  vimo_lyrpan_v3_SpeakerList_t list{0, nullptr};
  ASSERT_EQ(v3_layout()->layout_from_mask(0x3F, &list, &heap.record), VIMO_RC_OK);
  // Six bits are set in 0x3F, but bit 3 gets no speaker. All five records come in a single block,
  // hence one live allocation.
  EXPECT_EQ(list.count, 5U);
  EXPECT_EQ(heap.live, 1);
  heap.record.deallocate(heap.record.user, list.speakers);
  // Bit 24 lacks its partner 25, so the mask is refused and no block may remain live afterwards.
  EXPECT_EQ(v3_layout()->layout_from_mask(1 << 24 | 0x3, &list, &heap.record), VIMO_RC_ERROR);
  EXPECT_EQ(heap.live, 0);
  // An empty record has no allocate function, which is reported as out of memory instead of being
  // called.
  vimo_memory_Manager_ broken{};
  EXPECT_EQ(v3_layout()->layout_from_mask(0x3, &list, &broken), VIMO_RC_OUT_OF_MEMORY);
}

// The object-panning holder's call sequence: layout from a mask on its
// manager, effective mask, size, construct, then per object the setters and
// 31 channel gains.
TEST(InternalPanner, ObjectPanningSequence) {
  // Declared outside the inner scope so that the count can be read after everything in it has been
  // given back.
  HeapRecord heap;
  {
    const uint32_t mask = 0x3F | (1U << 9) | (1U << 10) | (1U << 16) | (1U << 17);  // 5.1.4
    vimo_lyrpan_v3_SpeakerList_t list{0, nullptr};
    ASSERT_EQ(v3_layout()->layout_from_mask(static_cast<int32_t>(mask), &list, &heap.record), VIMO_RC_OK);
    int32_t effective = 0;
    ASSERT_EQ(v3_layout()->effective_mask(static_cast<int32_t>(mask), &effective), VIMO_RC_OK);
    // The two functions must agree: ten bits are set, the low-frequency one drops out, and nine
    // records remain.
    EXPECT_EQ(static_cast<uint64_t>(vimo::channel_mask_count(static_cast<uint32_t>(effective))), list.count);
    const vimo_lyrpan_v3_RoomCentricPanner_Parameters_t p{list.count, list.speakers, &heap.record};
    const uint32_t size = v3_api()->header.instance_size(&p);
    ASSERT_GT(size, 0U);
    // Rounds the size up to a multiple of 8, so 100 would become 104. The instance itself is
    // allocated from the counted heap too.
    void* memory = heap.record.allocate_aligned(heap.record.user, (size + 7) / 8 * 8, 8);
    void* instance = v3_api()->header.construct(memory, &p);
    ASSERT_NE(instance, nullptr);
    // Indexed by channel id, with room for ids 0 to 30.
    float gains[31];
    for (float x : {-1.0F, -0.3F, 0.0F, 0.6F}) {
      for (float y : {1.0F, 0.2F, -1.0F}) {
        for (float z : {0.0F, 0.7F, 1.0F}) {
          // Everything is set again for each position, as a holder would do for each object, so no
          // result depends on the one before.
          ASSERT_EQ(v3_api()->set_gain(instance, 1), VIMO_RC_OK);
          ASSERT_EQ(v3_api()->set_position(instance, x, y, z), VIMO_RC_OK);
          ASSERT_EQ(v3_api()->set_spread(instance, 0, 0, 0), VIMO_RC_OK);
          ASSERT_EQ(v3_api()->set_snap_to_speaker(instance, 0), VIMO_RC_OK);
          ASSERT_EQ(v3_api()->set_neighbour_normalisation(instance, 0), VIMO_RC_OK);
          for (int zone = 0; zone < 16; ++zone) ASSERT_EQ(v3_api()->set_group_trim(instance, zone, 1), VIMO_RC_OK);
          ASSERT_EQ(v3_api()->get_channel_gains(instance, gains, 31), VIMO_RC_OK);
          double p2 = 0;
          for (int c = 0; c < 31; ++c) {
            p2 += static_cast<double>(gains[c]) * gains[c];
            // Channels outside the effective mask have no speaker and must read exactly 0.
            if (((static_cast<uint32_t>(effective) >> c) & 1U) == 0) {
              EXPECT_EQ(gains[c], 0.0F) << c;
            }
          }
          EXPECT_NEAR(p2, 1.0, 1e-3) << x << " " << y << " " << z;
        }
      }
    }
    // Channel ids beyond the caller's array are refused.
    EXPECT_EQ(v3_api()->get_channel_gains(instance, gains, 5), VIMO_RC_ERROR);
    // The instance is destroyed first, while its storage and the manager it allocates from are
    // both still there.
    v3_api()->header.destruct(instance);
    heap.record.deallocate(heap.record.user, memory);
    heap.record.deallocate(heap.record.user, list.speakers);
  }
  // Reaches 0 only if the instance also returned what it had taken from the manager for itself.
  EXPECT_EQ(heap.live, 0);
}

TEST(InternalPanner, SpreadOneSharesAlongTheRow) {
  // Listed left, right, centre with ids 0, 1, 2, so the ids match the list order. The null manager
  // makes the panner use its own heap.
  const vimo_lyrpan_v3_Speaker_t speakers[] = {{-1, 1, 0, 0}, {1, 1, 0, 1}, {0, 1, 0, 2}};
  const vimo_lyrpan_v3_RoomCentricPanner_Parameters_t p{3, speakers, nullptr};
  std::vector<uint64_t> memory(v3_api()->header.instance_size(&p) / 8 + 1);
  void* instance = v3_api()->header.construct(memory.data(), &p);
  ASSERT_NE(instance, nullptr);
  float gains[3];
  ASSERT_EQ(v3_api()->set_position(instance, -1, 1, 0), VIMO_RC_OK);
  ASSERT_EQ(v3_api()->get_channel_gains(instance, gains, 3), VIMO_RC_OK);
  EXPECT_NEAR(gains[0], 1, 1e-5);
  ASSERT_EQ(v3_api()->set_neighbour_normalisation(instance, 0), VIMO_RC_OK);
  ASSERT_EQ(v3_api()->set_spread(instance, 1, 1, 1), VIMO_RC_OK);
  ASSERT_EQ(v3_api()->get_channel_gains(instance, gains, 3), VIMO_RC_OK);
  // At full spread the source position no longer matters and the three gains are equal. Only
  // equality is checked, not the total power, since neighbour normalisation is set to 0 here.
  EXPECT_NEAR(gains[0], gains[1], 1e-5);
  EXPECT_NEAR(gains[0], gains[2], 1e-5);
  v3_api()->header.destruct(instance);
}

}  // namespace comp_lyrpan_node_panner_test
