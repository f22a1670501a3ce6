#include "v3denc/api/zu_query.h"
#include "v3denc/encode/testing/zu_document.h"
#include "v3denc/encoder/stream_switch_random.h"

#include <gtest/gtest.h>

#include <set>

namespace vimo::v3denc::v1::encoder {
namespace v3denc_api_zu_query_test {

constexpr uint32_t kStereoMask = 0x3;
constexpr uint32_t kFivePointOneMask = 0x3F;

TEST(QuerySingleEncode, RefusesRatesAndCodingTypesFirst) {
  EXPECT_EQ(query_single_encode(kStereoMask, 0, 22050, 1024, 2, 0).code, VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  // The rate is checked before the type.
  EXPECT_EQ(query_single_encode(kStereoMask, 0, 22050, 1024, 0, 0).code, VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  for (uint32_t type : {0u, 3u, 4u}) {
    const auto answer = query_single_encode(kStereoMask, 0, 48000, 1024, type, 0);
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(answer.code, VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE) << type;
  }
}

TEST(QuerySingleEncode, AnswersTheStandardRateOfTheEstimate) {
  // Estimates at Medium, 48 kHz: n channels x (93 - n) / 92 x 96 (lossy) or
  // 256 (transparent) kbit/s, rounded up to the standard rates. The LFE is
  // coded on its own and costs nothing; a 5.1 programme also gets the
  // stereo fallback bed at 128 kbit/s.
  struct Case {
    uint32_t mask;
    uint32_t type;
    uint64_t kbps;
  } cases[] = {
      {kStereoMask, 2, 192},               // 189.9 -> 192
      {kStereoMask, 1, 512},               // 506.4 -> 512
      {kFivePointOneMask, 2, 512 + 128},   // 5 x 88 / 92 x 96 = 459.1 -> 512
      {kFivePointOneMask, 1, 1280 + 128},  // 1224.3 -> 1280
  };
  for (const auto& c : cases) {
    const auto answer = query_single_encode(c.mask, 0, 48000, 1024, c.type, 0);
    ASSERT_TRUE(answer.has_value()) << c.mask << " " << c.type << " code " << answer.code;
    EXPECT_EQ(*answer.value, c.kbps) << c.mask << " " << c.type;
  }
}

// The query answers for the document it builds, in which the beds are coded
// as a scalable set (no internal parameters): exactly the total an encode of
// that document configures. An encode with the scalable set switched off has
// no stereo fallback bed and estimates its bed as one layer, so its own total
// is lower; that encode's figure is its own configured total, not the
// query's.
TEST(QuerySingleEncode, AnswersTheTotalTheEncodeOfItsDocumentConfigures) {
  struct Case {
    std::vector<int32_t> ids;
    uint32_t mask;
    vimo_vpm_v1_ZuV1WaveformCodingType_t type;
    vimo_vpm_v1_ZuV1QualityLevel_t quality;
    uint64_t query_kbps;
    uint64_t unscaled_kbps;
  };
  constexpr auto kTransparent = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT;
  constexpr auto kLossy = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
  constexpr auto kLow = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW;
  constexpr auto kMedium = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM;
  constexpr auto kHigh = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_HIGH;
  const std::vector<int32_t> k51{0, 1, 2, 3, 4, 5};
  const Case cases[] = {
      // 5.1: the fallback bed adds 128 kbit/s; transparent layers L R and
      // C Ls Rs are estimated apart (at High 633 + 939 -> 1664, not 1536).
      {k51, kFivePointOneMask, kLossy, kLow, 448, 320},
      {k51, kFivePointOneMask, kLossy, kMedium, 640, 512},
      {k51, kFivePointOneMask, kLossy, kHigh, 768, 640},
      {k51, kFivePointOneMask, kTransparent, kLow, 1024, 896},
      {k51, kFivePointOneMask, kTransparent, kMedium, 1408, 1280},
      {k51, kFivePointOneMask, kTransparent, kHigh, 1792, 1536},
      // Stereo needs no fallback bed.
      {{0, 1}, kStereoMask, kLossy, kMedium, 192, 192},
      {{0, 1}, kStereoMask, kTransparent, kHigh, 640, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mask << " type " << c.type << " quality " << c.quality);
    const auto answer = query_single_encode(c.mask, 0, 48000, 1024, c.type, c.quality);
    ASSERT_TRUE(answer.has_value()) << answer.code;
    EXPECT_EQ(*answer.value, c.query_kbps);
    for (const bool scalable : {true, false}) {
      encode::testing::ZuDocument doc;
      doc.add_bed(c.ids, c.type);
      doc.groups.back().quality = c.quality;
      doc.scalable = scalable;
      encode::Plan plan;
      ASSERT_EQ(doc.plan(plan, msg::Sender()), VIMO_RC_OK);
      EXPECT_EQ(plan.total_kbps, scalable ? *answer.value : c.unscaled_kbps) << (scalable ? "scalable" : "plain");
    }
  }
}

TEST(QuerySingleEncode, PublishedFormWritesOnlyOnSuccess) {
  uint32_t out = 77;
  EXPECT_EQ(query_single_encode_u32(&out, kStereoMask, 0, 44000, 1024, 2, 0), VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE);
  EXPECT_EQ(out, 77u);
  EXPECT_EQ(query_single_encode_u32(&out, kStereoMask, 0, 48000, 1024, 2, 0), VIMO_RC_OK);
  EXPECT_EQ(out, 192u);
}

TEST(RandomStreamSwitchData, DrawsWithinTheRangeWithNZero) {
  std::set<uint16_t> seen;
  for (int i = 0; i < 200; ++i) {
    const StreamSwitchData d = random_stream_switch_data();
    EXPECT_GE(d.a, 1);
    EXPECT_LE(d.a, 65520);
    EXPECT_GE(d.b, 1);
    EXPECT_LE(d.b, 65520);
    EXPECT_EQ(d.n, 0);
    seen.insert(d.a);
  }
  EXPECT_GT(seen.size(), 100u);
}

// A seed gives its own sequence again (what reproducible encodes rely on);
// another seed another one.
TEST(RandomStreamSwitchData, ASeedRepeatsItsSequence) {
  auto first = seeded_stream_switch_data(85);
  auto again = seeded_stream_switch_data(85);
  auto other = seeded_stream_switch_data(86);
  bool differs = false;
  for (int i = 0; i < 20; ++i) {
    const StreamSwitchData a = first();
    const StreamSwitchData b = again();
    const StreamSwitchData c = other();
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.n, 0);
    EXPECT_GE(a.a, 1);
    EXPECT_LE(a.b, 65520);
    differs = differs || a.a != c.a || a.b != c.b;
  }
  EXPECT_TRUE(differs);
}

}  // namespace v3denc_api_zu_query_test
}  // namespace vimo::v3denc::v1::encoder
