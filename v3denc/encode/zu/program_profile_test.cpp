/*
 * Checks bed costs, the choice between bed variants, and the profile of whole programmes up to the
 * load limits. Each test builds a configuration and fills the stream tables by hand, then changes
 * single table entries to reach one outcome at a time. Those changes stay in force for the
 * expectations that follow, so the order of statements within a test matters.
 */
#include "v3denc/encode/zu/program_profile.h"

#include <gtest/gtest.h>

#include "v3denc/encode/zu/testing/config_builder.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_program_profile_test {

using testing::ConfigBuilder;

// Streams coded at `rate`, not free.
void code(StreamTables& t, std::initializer_list<uint64_t> streams, uint32_t rate) {
  // A stream that is not free needs both entries to have a cost. lfe_coded stays empty, so an LFE
  // channel counts like the others until a test sets it.
  for (uint64_t s : streams) {
    t.coded_rate[s] = rate;
    t.free[s] = false;
  }
}

TEST(ProgramProfile, BedCosts) {
  ConfigBuilder b;
  const uint64_t surround = b.add_bed({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
  // Primary variant 5.1 (bit 0), secondary stereo (bit 1) on streams 6 and 7.
  const uint64_t two_variants =
      b.add_bed({0, 1, 2, 3, 4, 5, 0, 1}, {10, 11, 12, 13, 14, 15, 16, 17}, {1, 1, 1, 1, 1, 1, 2, 2});
  const uint64_t stereo = b.add_bed({0, 1}, {20, 21});
  const uint64_t ambisonic = b.add_ambisonic_bed();
  StreamTables t;
  code(t, {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17}, 48000);
  code(t, {20, 21}, 96000);

  EXPECT_EQ(bed_cost(surround, b.config(), t).value, 6.0F);
  // The variant of bit 0 costs 6 and that of bit 1 costs 2; the cheaper one is taken.
  EXPECT_EQ(bed_cost(two_variants, b.config(), t).value, 2.0F);
  // Two streams at 96 kHz count 2 each.
  EXPECT_EQ(bed_cost(stereo, b.config(), t).value, 4.0F);
  EXPECT_EQ(bed_cost(ambisonic, b.config(), t).code, VIMO_RC_NOT_IMPLEMENTED);
  EXPECT_EQ(bed_cost(99, b.config(), t).code, VIMO_RC_ERROR);

  t.lfe_coded[3] = true;  // an LFE coding entry codes the LFE
  EXPECT_EQ(bed_cost(surround, b.config(), t).value, 5.0F);
  t.free[0] = true;
  // The LFE entry set before still applies: 6 - 1 - 1 = 4.
  EXPECT_EQ(bed_cost(surround, b.config(), t).value, 4.0F);

  // Each copy breaks one thing about stream 1. Streams 0 and 3 would not serve for the rate cases,
  // as one is free and the other an LFE already coded, and both return before their rate is read.
  StreamTables uncovered = t;
  uncovered.free.erase(1);
  EXPECT_EQ(bed_cost(surround, b.config(), uncovered).code, VIMO_RC_ERROR);
  StreamTables no_rate = t;
  no_rate.coded_rate.erase(1);
  EXPECT_EQ(bed_cost(surround, b.config(), no_rate).code, VIMO_RC_ERROR);
  StreamTables odd_rate = t;
  odd_rate.coded_rate[1] = 8000;
  EXPECT_EQ(bed_cost(surround, b.config(), odd_rate).code, VIMO_RC_ERROR);
}

TEST(ProgramProfile, SkipsTheBinauralisedVariantWhenThereAreOthers) {
  ConfigBuilder b;
  const uint64_t bed = b.add_bed({0, 1, 2, 3, 4, 5, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 2, 2});
  auto& channels = b.config().data.beds.data[bed].config.channels;
  channels.binauralized_variant = {1, VIMO_ZU_SCHEMA_VARIANT_Secondary};
  StreamTables t;
  code(t, {0, 1, 2, 3, 4, 5, 6, 7}, 48000);
  // Variant 1 would cost only 2; with it marked as binauralised, the 5.1 variant is the only one
  // counted.
  EXPECT_EQ(bed_cost(bed, b.config(), t).value, 6.0F);
}

TEST(ProgramProfile, ProgrammeProfiles) {
  ConfigBuilder b;
  const auto stereo = static_cast<uint32_t>(b.add_bed({0, 1}, {0, 1}));
  const auto mono = static_cast<uint32_t>(b.add_bed({2}, {2}));
  const auto objects = static_cast<uint32_t>(b.add_object_group({3}));
  const auto ambisonic = static_cast<uint32_t>(b.add_ambisonic_bed());
  b.add_switch_group({{mono}}, {{}});
  const uint64_t plain = b.add_program({stereo}, {});
  const uint64_t with_object = b.add_program({stereo}, {objects});
  const uint64_t switched = b.add_program({mono}, {}, {0});
  const uint64_t with_ambisonics = b.add_program({ambisonic, stereo}, {});
  // Only object group 0 exists, so the reference to 7 has to fail.
  const uint64_t bad_group = b.add_program({stereo}, {7});
  StreamTables t;
  code(t, {0, 1, 2, 3}, 48000);

  EXPECT_EQ(program_profile(plain, b.config(), t).value(), 0u);
  EXPECT_EQ(program_profile(with_object, b.config(), t).value(), 1u);
  // The mono bed alone costs 1, so the 3 comes from the switch group.
  EXPECT_EQ(program_profile(switched, b.config(), t).value(), 3u);
  EXPECT_EQ(program_profile(with_ambisonics, b.config(), t).value(), 3u);
  EXPECT_EQ(program_profile(bad_group, b.config(), t).code(), VIMO_RC_ERROR);
  EXPECT_EQ(program_profile(99, b.config(), t).code(), VIMO_RC_ERROR);
  t.free[3] = true;  // a free object adds nothing and is not coded
  EXPECT_EQ(program_profile(with_object, b.config(), t).value(), 0u);
  // Without its entry stream 0 is uncovered, which is an error and not a stream that counts
  // nothing.
  t.free.erase(0);
  EXPECT_EQ(program_profile(plain, b.config(), t).code(), VIMO_RC_ERROR);
}

TEST(ProgramProfile, LoadBoundaries) {
  // Object groups of n objects at 48 kHz weigh n; at 96 kHz each weighs 2.
  struct Case {
    uint32_t objects_48k;
    uint32_t objects_96k;
    uint32_t profile;  // 57: the error
  };
  // The loads are 32, 33, 48, 96, 97 and 32. So 32 is still profile 1 and 33 is already 2, while
  // 96 is the last load accepted. The final case reaches 32 with 16 objects of weight 2.
  const Case cases[] = {{32, 0, 1}, {31, 1, 2}, {48, 0, 2}, {96, 0, 3}, {95, 1, 57}, {0, 16, 1}};
  for (const Case& c : cases) {
    ConfigBuilder b;
    StreamTables t;
    uint64_t stream = 0;
    std::vector<uint32_t> groups;
    for (uint32_t i = 0; i < c.objects_48k + c.objects_96k; ++i) {
      groups.push_back(static_cast<uint32_t>(b.add_object_group({stream})));
      // One stream and one group per object, the 48 kHz ones first.
      code(t, {stream}, i < c.objects_48k ? 48000 : 96000);
      ++stream;
    }
    const uint64_t program = b.add_program({}, {});
    auto& refs = b.config().data.programs.data[program].object_groups;
    // The programme starts without references; the list must have been resized before the loop
    // below writes into it.
    ASSERT_TRUE(vimo::zu::schema::resize_elements16(refs, groups.size(), b.manager()));
    for (uint64_t i = 0; i < groups.size(); ++i) refs.data[i].ref_idx = groups[i];
    const auto r = program_profile(program, b.config(), t);
    if (c.profile == 57) {
      // A refused load has a code and no profile, so the code is compared here.
      EXPECT_EQ(r.code(), VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_INVALID);
    } else {
      EXPECT_EQ(r.value(), c.profile) << c.objects_48k << "+" << c.objects_96k;
    }
  }
}

}  // namespace v3denc_encode_zu_program_profile_test
}  // namespace vimo::v3denc::v1::encode::zu
