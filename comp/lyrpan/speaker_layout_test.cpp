/*
 * These tests check the zone and placement codes directly and the layouts mostly through the
 * function table that callers get. Expected speaker ids and masks are written out again here
 * instead of being read from the implementation's tables, so a change to a layout must be made in
 * both places. Other tests cover which record a pointer leads to: shared by name, separate per
 * thread by id, and self-contained after a copy. The last one builds a layout in a local buffer
 * and checks the size limit.
 */
#include "comp/lyrpan/speaker_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace comp_lyrpan_speaker_layout_test {

using vimo::lyrpan::zone_mask;

TEST(SpeakerLayout, ZoneMasksAreTheAndOfColumnRowAndLayerSets) {
  struct Case {
    int column, row, layer;
    uint32_t mask;
  };
  // Codes that share a set appear in both forms, such as columns 0 and 1 or rows 1 and 2. The last
  // two rows use layers without zones, so their mask is 0 whatever the column and row.
  const Case cases[] = {
      {0, 0, 2, 0x54A9 & 0x0387 & 0x007F},
      {2, 0, 2, 0x0002},
      {4, 0, 2, 0x0004},
      {0, 1, 2, 0x0008},
      {3, 2, 2, 0x0010},
      {0, 3, 2, 0x0020},
      {2, 3, 2, 0x0060},
      {4, 3, 2, 0x0040},
      {0, 0, 3, 0x0080},
      {2, 0, 3, 0x0100},
      {4, 0, 3, 0x0200},
      {1, 1, 3, 0x0400},
      {4, 1, 3, 0x0800},
      {0, 3, 3, 0x1000},
      {2, 3, 3, 0x3000},
      {4, 3, 3, 0x2000},
      {0, 1, 4, 0x4000},
      {2, 1, 4, 0xC000},
      {4, 2, 4, 0x8000},
      {2, 1, 1, 0},
      {2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zone_mask(c.column, c.row, c.layer), c.mask) << c.column << " " << c.row << " " << c.layer;
  }
  // Pins the first case, whose expectation is a formula, to a number: 0x54A9 & 0x0387 = 0x0081, of
  // which the ear layer keeps 0x0001.
  EXPECT_EQ(zone_mask(0, 0, 2), 0x0001U);
}

// Uses the codes at which the sets differ: column 1 for regular against wide, and row 2 for the
// three row sets.
TEST(SpeakerLayout, PlacementCodes) {
  EXPECT_EQ(vimo::lyrpan::column_x(1, false), -0.5F);
  EXPECT_EQ(vimo::lyrpan::column_x(1, true), -1.0F);
  EXPECT_EQ(vimo::lyrpan::row_y(2, 0), -0.5F);
  EXPECT_EQ(vimo::lyrpan::row_y(2, 1), -1.0F);
  EXPECT_EQ(vimo::lyrpan::row_y(2, 2), 0.0F);
  EXPECT_EQ(vimo::lyrpan::layer_z(1), -0.5F);
  EXPECT_EQ(vimo::lyrpan::layer_z(4), 1.0F);
}

TEST(SpeakerLayout, NamedLayouts) {
  const auto* api = vimo_lyrpan_v1_api_SpeakerLayout_get();
  ASSERT_EQ(api, vimo_lyrpan_v1_api_SpeakerLayout_get());
  EXPECT_STREQ(api->header.library, "vimo_lyrpan");
  EXPECT_STREQ(api->header.interface, "SpeakerLayout");
  EXPECT_EQ(api->header.major, 1);
  EXPECT_EQ(api->header.patch, 1);
  struct Case {
    const char* name;
    uint32_t count;
    std::vector<uint32_t> masks;
  };
  const Case cases[] = {
      {"stereo", 2, {0x1, 0x4}},
      {"vimo-440", 8, {0x1, 0x4, 0x8, 0x10, 0x80, 0x200, 0x400, 0x800}},
      {"vimo-540", 9, {0x1, 0x4, 0x2, 0x8, 0x10, 0x80, 0x200, 0x400, 0x800}},
  };
  // The index is also passed to type_name, so the cases must keep the order of the names there.
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    EXPECT_STREQ(api->type_name(i), c.name);
    const vimo_lyrpan_v1_SpeakerLayout_t* l = api->layout_by_name(c.name);
    ASSERT_NE(l, nullptr);
    // Pointer equality, not equal contents: a second request must return the same shared record.
    EXPECT_EQ(l, api->layout_by_name(c.name));
    EXPECT_EQ(l->layout_id, 0);
    ASSERT_EQ(l->count, c.count);
    for (uint32_t s = 0; s < c.count; ++s) {
      EXPECT_EQ(l->speakers[s].zone_mask, c.masks[s]);
      EXPECT_EQ(l->speakers[s].id, -1);
      EXPECT_EQ(l->speakers[s].gain, 1.0F);
    }
  }
  // Index 2 is the centre speaker, the one vimo-440 lacks, and index 8 is the last height speaker.
  const vimo_lyrpan_v1_SpeakerLayout_t* v540 = api->layout_by_name("vimo-540");
  EXPECT_EQ(v540->speakers[2].x, 0.0F);
  EXPECT_EQ(v540->speakers[8].z, 1.0F);
  EXPECT_EQ(api->type_name(3), nullptr);
  EXPECT_EQ(api->type_name(-1), nullptr);
  // A different capital or a trailing blank is enough to miss.
  for (const char* bad : {"Stereo", "stereo ", "", "vimo-441"}) EXPECT_EQ(api->layout_by_name(bad), nullptr) << bad;
  EXPECT_EQ(api->layout_by_name(nullptr), nullptr);
}

TEST(SpeakerLayout, LayoutsById) {
  const auto* api = vimo_lyrpan_v1_api_SpeakerLayout_get();
  struct Case {
    uint32_t id;
    std::vector<int32_t> speakers;
  };
  // Same order as the list from layout_ids, because the loop below compares the two by index. The
  // speaker order counts as well, since callers see it as the order of the records.
  const Case cases[] = {
      {1, {2}},
      {2, {0, 1}},
      {3, {0, 1, 2}},
      {4, {0, 1, 2, 10}},
      {5, {0, 1, 2, 4, 5}},
      {6, {0, 1, 2, 3, 4, 5}},
      {7, {0, 1, 2, 3, 4, 5, 15, 16}},
      {9, {0, 1, 10}},
      {10, {0, 1, 4, 5}},
      {11, {0, 1, 2, 3, 4, 5, 10}},
      {12, {0, 1, 2, 3, 4, 5, 8, 9}},
      {13, {15, 16, 2, 26, 8, 9, 0, 1, 10, 36, 13, 14, 32, 33, 19, 25, 20, 21, 23, 24, 22, 29, 27, 28}},
      {14, {0, 1, 2, 3, 4, 5, 17, 18}},
      {15, {0, 1, 2, 26, 8, 9, 36, 13, 14, 32, 33, 22}},
      {16, {0, 1, 2, 3, 4, 5, 17, 18, 30, 31}},
      {17, {0, 1, 2, 3, 4, 5, 17, 18, 19, 30, 31, 25}},
      {18, {0, 1, 2, 3, 4, 5, 41, 42, 17, 18, 19, 30, 31, 25}},
      {19, {0, 1, 2, 3, 8, 9, 13, 14, 17, 18, 20, 21}},
      {20, {0, 1, 2, 3, 8, 9, 13, 14, 32, 33, 20, 21, 37, 38}},
      {1038, {0, 1, 2, 3, 4, 5, 10}},
      {1039, {0, 1, 2, 3, 4, 5, 41, 42}},
      {1040, {0, 1, 4, 5, 17, 18}},
      {1041, {0, 1, 4, 5, 17, 18, 30, 31}},
      {1042, {0, 1, 2, 3, 4, 5, 17, 18, 30, 31, 25}},
      {1043, {0, 1, 2, 3, 13, 14, 41, 42, 17, 18, 23, 24}},
      {1044, {0, 1, 2, 3, 13, 14, 41, 42, 17, 18, 19, 30, 31, 25}},
      {1045, {0, 1, 2, 3, 13, 14, 41, 42, 23, 24}},
      {1046, {0, 1, 17, 18}},
      {4096, {0, 1}},
      {4097, {0, 1, 2, 3, 4, 5}},
      {4098, {0, 1, 2, 3, 4, 5, 17, 18}},
      {4099, {0, 1, 2, 3, 4, 5, 17, 18, 30, 31}},
      {4100, {0, 1, 2, 3, 4, 5, 17, 18, 30, 31, 29}},
      {4101, {0, 1, 2, 13, 14, 8, 9, 17, 18, 22, 26, 36}},
      {4104, {0, 1, 2, 3, 13, 14, 8, 9}},
      {4105, {0, 1, 2, 3, 13, 14, 8, 9, 32, 33, 20, 21}},
  };
  // Together with the check on count, this keeps cases[i] within bounds in the loop.
  ASSERT_EQ(std::size(cases), 36U);
  uint32_t count = 0;
  const uint32_t* ids = vimo::lyrpan::layout_ids(&count);
  ASSERT_EQ(count, 36U);
  for (uint32_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(ids[i], c.id);
    const vimo_lyrpan_v1_SpeakerLayout_t* l = api->layout_by_id(c.id);
    ASSERT_NE(l, nullptr) << c.id;
    EXPECT_EQ(l->layout_id, static_cast<int32_t>(c.id));
    ASSERT_EQ(l->count, c.speakers.size()) << c.id;
    for (uint32_t s = 0; s < l->count; ++s) EXPECT_EQ(l->speakers[s].id, c.speakers[s]) << c.id << " #" << s;
  }
  // Ids beside and between the served ranges: 8 lies between 7 and 9, 4102 and 4103 between 4101
  // and 4104, and 0x812 (2066) between 1046 and 4096.
  for (uint32_t bad : {0U, 8U, 21U, 1037U, 1047U, 4095U, 4102U, 4103U, 4106U, 0x812U}) {
    EXPECT_EQ(api->layout_by_id(bad), nullptr) << bad;
  }
}

TEST(SpeakerLayout, MarkedPositionsAndLowFrequencySpeakers) {
  const auto* api = vimo_lyrpan_v1_api_SpeakerLayout_get();
  // Layout 7 marks speakers 0 and 1, which moves them inwards from x -1 and 1 to -0.5 and 0.5.
  const vimo_lyrpan_v1_SpeakerLayout_t* l7 = api->layout_by_id(7);
  EXPECT_EQ(l7->speakers[0].x, -0.5F);
  EXPECT_EQ(l7->speakers[1].x, 0.5F);
  EXPECT_EQ(l7->speakers[3].gain, 0.0F);  // LFE
  EXPECT_EQ(l7->speakers[3].zone_mask, 0U);
  const vimo_lyrpan_v1_SpeakerLayout_t* l18 = api->layout_by_id(18);
  EXPECT_EQ(l18->speakers[4].y, 0.0F);   // 4*
  EXPECT_EQ(l18->speakers[11].y, 0.0F);  // 30*
  EXPECT_EQ(l18->speakers[11].z, 1.0F);
  // Speakers 4 and 30 again, but unmarked: y is -1 here and 0 in layout 18, so the mark belongs to
  // the layout entry and not to the speaker.
  const vimo_lyrpan_v1_SpeakerLayout_t* l16 = api->layout_by_id(16);
  EXPECT_EQ(l16->speakers[8].y, -1.0F);  // 30 unmarked
  EXPECT_EQ(l16->speakers[4].y, -1.0F);
  // Index 22 is speaker 27, one of the bottom speakers.
  const vimo_lyrpan_v1_SpeakerLayout_t* l13 = api->layout_by_id(13);
  EXPECT_EQ(l13->speakers[22].z, -0.5F);
  EXPECT_EQ(l13->speakers[9].gain, 0.0F);  // LFE2 (36)
}

TEST(SpeakerLayout, LayoutsByIdArePerThreadAndCopiedAcross) {
  const auto* api = vimo_lyrpan_v1_api_SpeakerLayout_get();
  // Layout 13 fills all 24 places of a per-thread record, so the copies below cover the largest
  // layout by id.
  const vimo_lyrpan_v1_SpeakerLayout_t* mine = api->layout_by_id(13);
  ASSERT_EQ(mine, api->layout_by_id(13));
  ASSERT_EQ(mine->count, 24U);
  // A copy handed to another thread stays valid after that thread ends and
  // after this thread's record is used again.
  vimo::lyrpan::OwnedLayout copy;
  ASSERT_TRUE(copy.assign(mine));
  const vimo_lyrpan_v1_SpeakerLayout_t* theirs = nullptr;
  bool same_contents = false;
  vimo::lyrpan::OwnedLayout back;
  // The comparison and the copy into back must run inside this thread, because its record is
  // destroyed when the thread ends.
  std::thread t([&] {
    theirs = api->layout_by_id(13);
    same_contents = theirs->count == copy.get()->count &&
                    std::memcmp(theirs->speakers, copy.get()->speakers, 24 * sizeof(vimo_lyrpan_v1_Speaker_t)) == 0;
    (void)back.assign(theirs);
  });
  // The join also orders the thread's writes to theirs, same_contents and back before the reads
  // below.
  t.join();
  // Only the addresses are compared; theirs must not be read through any more.
  EXPECT_NE(theirs, mine);
  EXPECT_TRUE(same_contents);
  // The other thread's record is gone; the copy is not.
  EXPECT_EQ(back.get()->count, 24U);
  // The header must point at the object's own array, not at the record it was filled from.
  EXPECT_EQ(back.get()->speakers, back.speakers);
  // Comparing bytes works because a speaker is six 4-byte fields in 24 bytes, with no padding
  // between them.
  EXPECT_EQ(std::memcmp(back.get()->speakers, mine->speakers, 24 * sizeof(vimo_lyrpan_v1_Speaker_t)), 0);
  // This is a copy, despite the name. Copying member by member would leave the pointer at
  // back.speakers, which the next check rules out.
  vimo::lyrpan::OwnedLayout moved = back;
  EXPECT_EQ(moved.get()->speakers, moved.speakers);
}

TEST(SpeakerLayout, ConstructedLayouts) {
  const auto* api = vimo_lyrpan_v1_api_SpeakerLayout_get();
  vimo_lyrpan_v1_SpeakerLayout_Parameters_t p{0};
  EXPECT_EQ(api->header.instance_size(&p), 16U);
  EXPECT_EQ(api->header.instance_size(nullptr), 0U);
  p.count = 3;
  ASSERT_EQ(api->header.instance_size(&p), 16U + 72U);
  // Exactly 16 + 3 x 24 bytes, aligned for the pointer in the header.
  alignas(8) unsigned char memory[88];
  // A non-zero fill, so a field that construct failed to write would show up in the checks below.
  std::memset(memory, 0xAB, sizeof memory);
  auto* l = static_cast<vimo_lyrpan_v1_SpeakerLayout_t*>(api->header.construct(memory, &p));
  ASSERT_EQ(static_cast<void*>(l), memory);
  EXPECT_EQ(l->count, 3U);
  EXPECT_EQ(l->layout_id, 0);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(l->speakers), memory + 16);
  EXPECT_EQ(l->speakers[2].id, -1);
  EXPECT_EQ(l->speakers[2].gain, 0.0F);
  EXPECT_EQ(api->header.construct(nullptr, &p), nullptr);
  EXPECT_EQ(api->header.construct(memory, nullptr), nullptr);
  api->header.destruct(l);
  // A count whose size does not fit 32 bits is refused by both.
  p.count = 178956971;
  // 16 + 24 x 178956971 is 2^32 + 24, which would wrap to a size of 24 without the limit.
  // Construct has to refuse before it writes, as the buffer holds only three speakers.
  EXPECT_EQ(api->header.instance_size(&p), 0U);
  EXPECT_EQ(api->header.construct(memory, &p), nullptr);
  p.count = 178956970;
  EXPECT_EQ(api->header.instance_size(&p), 16U + 24U * 178956970U);
}

}  // namespace comp_lyrpan_speaker_layout_test
