/*
 * Checks the rate tables, the tolerant comparisons, the encode walkers and the small configuration
 * look-ups. The rate test runs from one table of cases; the others start from a sample document
 * and change one thing at a time, so that each changed answer can be traced to a single edit. The
 * closing test covers the shared default record by address as well as by content.
 */
#include "v3denc/core/vpm/access.h"

#include <gtest/gtest.h>
#include <cstring>

#include "comp/vpm/testing/document_builder.h"
#include "v3denc/core/util/compare.h"

namespace vimo::v3denc::v1 {
namespace v3denc_core_vpm_access_test {

using ::vimo::vpm::v1::testing::DocumentBuilder;
using ::vimo::vpm::v1::testing::SampleDocument;

TEST(SampleRateClasses, TableOfRates) {
  struct Case {
    uint64_t rate;
    // The expected return code as a number: 0 for an accepted rate, 146 for a refused one.
    int valid;
    uint64_t family, lossy, transparent;
    bool base;
  } cases[] = {
      {16000, 0, 0, 1, 1, false},  {22050, 146, 0, 1, 1, false},  {24000, 0, 0, 1, 1, false},
      {44100, 0, 1, 1, 1, true},   {48000, 0, 1, 1, 1, true},     {96000, 0, 2, 2, 1, false},
      {192000, 0, 4, 4, 2, false}, {384000, 146, 0, 1, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(validate_sample_rate(c.rate)), c.valid) << c.rate;
    EXPECT_EQ(sample_rate_family(c.rate), c.family) << c.rate;
    EXPECT_EQ(vpm::coding_rate_divisor(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, c.rate), c.lossy) << c.rate;
    // The transparent column is checked through the VimoCodec type, which shares its case in
    // coding_rate_divisor.
    EXPECT_EQ(vpm::coding_rate_divisor(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC, c.rate), c.transparent);
    EXPECT_EQ(vpm::coding_rate_divisor(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, c.rate), 1u);
    EXPECT_EQ(is_base_rate(c.rate), c.base) << c.rate;
  }
}

TEST(CompareFloat, ToleratesRoundingNoise) {
  EXPECT_EQ(util::compare_float(1.0f, 1.000001f), 0);
  EXPECT_EQ(util::compare_float(1.0f, 1.1f), -1);
  EXPECT_EQ(util::compare_float(1.1f, 1.0f), 1);
  // The integers decide alone here, although the float of the first pair is the larger.
  EXPECT_EQ(util::compare_int_then_float({1, 9.0f}, {2, 0.0f}), -1);
  // The integers tie and the floats differ by about 1e-6, below the 1e-5 tolerance.
  EXPECT_EQ(util::compare_int_then_float({2, 1.0f}, {2, 1.000001f}), 0);
}

TEST(EncodeWalkers, VisitOneKindInOrderAndStopOnFalse) {
  SampleDocument doc;
  vimo_vpm_v1_Encode_t vc{};
  vc.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3;
  auto zu1 = doc.config.encodes.data[0];
  auto zu2 = zu1;
  zu2.id = 7;
  vc.id = 3;
  // The VimoCodec encode sits between the two Zu encodes, so a walk has to skip it to reach id 7.
  doc.config.encodes = doc.b.list({zu1, vc, zu2});

  std::vector<uint32_t> ids;
  // The comma expression records the id and then answers true, which keeps the walk going.
  EXPECT_TRUE(vpm::for_each_zu_v1_encode(doc.config, {}, [&](const auto& s) { return ids.push_back(*s.id), true; }));
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 7}));
  ids.clear();
  // Answering false at id 1 ends the walk, so id 7 is not recorded.
  EXPECT_FALSE(vpm::for_each_zu_v1_encode(doc.config, {}, [&](const auto& s) { return ids.push_back(*s.id), false; }));
  EXPECT_EQ(ids, (std::vector<uint32_t>{1}));
  ids.clear();
  vpm::Search<vimo_vpm_v1_ZuV1Encode_t> only7;
  only7.id = 7;
  EXPECT_TRUE(vpm::for_each_zu_v1_encode(doc.config, only7, [&](const auto& s) { return ids.push_back(*s.id), true; }));
  EXPECT_EQ(ids, (std::vector<uint32_t>{7}));

  // Comparing addresses shows that the result points into the configuration and is not a copy.
  EXPECT_EQ(vpm::find_zu_v1_encode(doc.config, 7), &doc.config.encodes.data[2].parameters.vzuv1);
  EXPECT_EQ(vpm::find_zu_v1_encode(doc.config, 3), nullptr);  // another kind
  EXPECT_EQ(vpm::encode_groups_referring_to(doc.config, 1, 1).size(), 1u);
  // Encode 1 exists but none of its groups refers to bed 2, whereas encode 3 below is not a Zu
  // encode at all; both give an empty list.
  EXPECT_TRUE(vpm::encode_groups_referring_to(doc.config, 1, 2).empty());
  EXPECT_TRUE(vpm::encode_groups_referring_to(doc.config, 3, 1).empty());
}

TEST(EncodeAccess, DefaultsAndFlags) {
  SampleDocument doc;
  auto& zu = doc.zu();
  EXPECT_EQ(vpm::buffer_size_of(zu), 6400u);
  zu.buffer_size = DocumentBuilder::some<uint32_t>(100);
  EXPECT_EQ(vpm::buffer_size_of(zu), 100u);
  EXPECT_EQ(vpm::internal_parameters_of(zu).profile, 0);
  EXPECT_FALSE(vpm::nr_metadata_subblocks_of(zu).has_value());
  EXPECT_FALSE(vpm::all_groups_lossless_or_vc(zu));
  // The sample's single edited group was what made the previous answer false.
  doc.encode_group().waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
  EXPECT_TRUE(vpm::all_groups_lossless_or_vc(zu));
  EXPECT_TRUE(vpm::has_entry_with_id(doc.config, 30));
  EXPECT_FALSE(vpm::has_entry_with_id(doc.config, 10));

  const auto bed = DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1);
  EXPECT_FALSE(vpm::is_vc_coded_bed_reference(bed, doc.config));
  doc.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC;
  EXPECT_TRUE(vpm::is_vc_coded_bed_reference(bed, doc.config));
  // No bed has id 2, so the reference does not count as coded.
  EXPECT_FALSE(vpm::is_vc_coded_bed_reference(DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 2), doc.config));
  // With no variants left, nothing contradicts the claim and the answer is true.
  doc.bed().variants.count = 0;
  EXPECT_TRUE(vpm::is_vc_coded_bed_reference(bed, doc.config));
}

}  // namespace v3denc_core_vpm_access_test
}  // namespace vimo::v3denc::v1

namespace vimo::v3denc::v1 {
namespace v3denc_core_vpm_access_test {

TEST(DefaultParameters, OneZeroRecordForEveryone) {
  const auto& first = default_parameters();
  EXPECT_EQ(&first, &default_parameters());
  static const vimo_vpm_v1_ZuV1InternalParameters_t zero{};
  // memcmp covers each byte of the record, so members added later are checked too.
  EXPECT_EQ(std::memcmp(&first, &zero, sizeof zero), 0);
  const vimo_vpm_v1_ZuV1Encode_t without{};
  // An encode without internal parameters yields the shared record itself, not an equal one.
  EXPECT_EQ(&vpm::internal_parameters_of(without), &first);
}

}  // namespace v3denc_core_vpm_access_test
}  // namespace vimo::v3denc::v1
