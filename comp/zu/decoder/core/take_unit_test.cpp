#include "comp/zu/decoder/core/take_unit.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/decoder/testing/packets.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_core_take_unit_test {

ParsedUnit result(bool with_unit, vimo_ReturnCode_t error, uint32_t continuity = 2) {
  ParsedUnit r;
  if (with_unit) {
    r.unit.emplace();
    r.unit->continuity_status = continuity;
  }
  r.error = error;
  return r;
}

// The hand-over keeps the first unit, marks (and drops) a second one, and
// lets a later failure replace an earlier one.
TEST(TakeUnit, TheHandOverKeepsOnePendingResult) {
  PendingResult p;
  hand_over_result(p, result(false, VIMO_RC_OK));
  EXPECT_FALSE(p.unit.has_value());
  hand_over_result(p, result(true, VIMO_RC_OK, 0));
  ASSERT_TRUE(p.unit.has_value());
  EXPECT_FALSE(p.extra_unit);
  hand_over_result(p, result(true, VIMO_ZU_V1_DECODER_RC_PDU_DESERIALIZATION_FAILED, 1));
  EXPECT_EQ(p.unit->continuity_status, 0u);
  EXPECT_TRUE(p.extra_unit);
  EXPECT_EQ(p.error, VIMO_ZU_V1_DECODER_RC_PDU_DESERIALIZATION_FAILED);
  hand_over_result(p, result(false, VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED));
  EXPECT_EQ(p.error, VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED);
  hand_over_result(p, result(false, VIMO_RC_OK));
  EXPECT_EQ(p.error, VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED);
}

// Bytes that complete no unit give a code other than the bare error, and
// the pending result is empty again afterwards.
TEST(TakeUnit, NoiseCompletesNoUnit) {
  StreamParser parser;
  PendingResult pending;
  ASSERT_EQ(parser.initialize(
                3, [&pending](ParsedUnit&& r) { hand_over_result(pending, std::move(r)); }, true),
            VIMO_RC_OK);
  const std::vector<uint8_t> noise(100, 0x5a);
  std::optional<DecodedUnit> unit;
  const vimo_ReturnCode_t rc = take_unit(parser, pending, noise.data(), noise.size(), unit);
  EXPECT_NE(rc, VIMO_RC_OK);
  EXPECT_NE(rc, VIMO_RC_ERROR);
  EXPECT_FALSE(unit.has_value());
  EXPECT_FALSE(pending.unit.has_value());
  EXPECT_EQ(pending.error, VIMO_RC_OK);
}

// A whole unit comes out with OK, two units in one buffer give the bare
// error and no unit; whatever was left pending before the feed (a stale
// unit, a failure) never leaks into the answer, and the pending result is
// clear after every feed.
TEST(TakeUnit, TheUnitOfTheBufferIsTakenAndNothingStaysPending) {
  schema::testing::GeneratedConfig gen{testing::six_channel_shape(), 4};
  std::vector<testing::Group> groups = {testing::make_group(VIMO_ZU_SCHEMA_PDU_ASG_awc, 0, 4, 40, 0x5A)};
  groups[0].group.header.awc.resample_factor = 1;
  const auto config = testing::make_frame(1, testing::config_payload(gen.config, groups));
  const auto sync = testing::make_frame(3, {0});
  std::vector<uint8_t> two = config;
  two.insert(two.end(), sync.begin(), sync.end());
  two.insert(two.end(), config.begin(), config.end());
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    bool stale;  // a unit and a failure left pending before the feed
    vimo_ReturnCode_t code;
  };
  const Case cases[] = {
      {"one unit", &config, false, VIMO_RC_OK},
      {"one unit after stale results", &config, true, VIMO_RC_OK},
      {"two units", &two, false, VIMO_RC_ERROR},
      {"two units after stale results", &two, true, VIMO_RC_ERROR},
  };
  for (const Case& c : cases) {
    StreamParser parser;
    PendingResult pending;
    ASSERT_EQ(parser.initialize(
                  3, [&pending](ParsedUnit&& r) { hand_over_result(pending, std::move(r)); }, true),
              VIMO_RC_OK);
    if (c.stale) {
      pending.unit.emplace();
      pending.unit->continuity_status = 0;
      pending.error = VIMO_ZU_V1_DECODER_RC_PDU_DESERIALIZATION_FAILED;
    }
    std::optional<DecodedUnit> unit;
    unit.emplace();  // a unit from an earlier call is dropped too
    EXPECT_EQ(take_unit(parser, pending, c.bytes->data(), c.bytes->size(), unit), c.code) << c.name;
    EXPECT_EQ(unit.has_value(), c.code == VIMO_RC_OK) << c.name;
    if (unit.has_value()) {
      EXPECT_EQ(unit->configs.size(), 1u) << c.name;
    }
    EXPECT_FALSE(pending.unit.has_value()) << c.name;
    EXPECT_EQ(pending.error, VIMO_RC_OK) << c.name;
    EXPECT_FALSE(pending.extra_unit) << c.name;
  }
}

}  // namespace comp_zu_decoder_core_take_unit_test
}  // namespace vimo::zu::decoder
