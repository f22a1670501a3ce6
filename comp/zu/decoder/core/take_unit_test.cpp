#include "comp/zu/decoder/core/take_unit.h"

#include <gtest/gtest.h>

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

}  // namespace comp_zu_decoder_core_take_unit_test
}  // namespace vimo::zu::decoder
