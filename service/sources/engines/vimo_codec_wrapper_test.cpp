/*
 * Runs the encoder adapter against a fake unit encoder whose shared log, `unit`, both scripts the
 * engine's answers and records what the adapter passed in. The tests cover the path from layout to
 * carrier map to converted samples, the failure codes of open() and their effect on encodeBlock(),
 * and the channel order for each carrier size.
 */
#include "service/sources/engines/vimo_codec_wrapper.h"
#include "service/sources/engines/testing/fake_unit_encoder.h"

#include "service/tables/engine_channel_maps.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace service_sources_engines_vimo_codec_wrapper_test {

using namespace unit_encoder_test;

// Gives each test a fresh log, since `unit` is shared and a scripted refusal or an encode count
// would otherwise leak into the next test.
class VimoCodecWrapper : public testing::Test {
 protected:
  void SetUp() override {
    unit = unit_log{};
    unit.carrier = (1U << engineOf(0)) | (1U << engineOf(2));  // a stereo carrier
  }
};

TEST_F(VimoCodecWrapper, StereoCarrierMapsLeftAndRightToItsTwoPositions) {
  vimoCodecWrapper w(unitTable());
  EXPECT_EQ(w.inputLayout, layoutVimo11_1);
  w.setInputLayout(layoutStereo);  // stereo input
  ASSERT_EQ(w.open(), 0);
  EXPECT_EQ(unit.parameters.original_layout, w.inputMask);
  EXPECT_EQ(unit.parameters.nr_threads.value, 8U);
  EXPECT_EQ(w.carrierChannels, 2);
  EXPECT_EQ(w.carrierMap, (std::map<int32_t, int32_t>{{0, engineOf(0)}, {1, engineOf(2)}}));

  // Conversion both ways: clipped at full scale, truncated inside it.
  const float left[4] = {1.0F, -1.5F, 0.5F, 0.99999988F};
  const float right[4] = {-1.0F, 0, 0, 0};
  std::vector<float> outLeft(4, 9.0F), outRight(4, 9.0F);
  std::array<const float*, 31> inputs{};
  std::array<float*, 31> outputs{};
  inputs[0] = left;
  inputs[1] = right;
  outputs[0] = outLeft.data();
  outputs[1] = outRight.data();
  // Index 1 is the right channel in the stereo table, so its -6 dB must turn up in the slot of
  // engineOf(2), not in slot 1 by position.
  const float gains[31] = {-3.0F, -6.0F};
  ASSERT_EQ(w.encodeBlock(inputs, outputs, 4, gains), 0);
  EXPECT_EQ(unit.firstInputs[engineOf(0)], 8388607);
  EXPECT_FLOAT_EQ(outLeft[0], 0.99999988F);
  EXPECT_EQ(outLeft[1], -1.0F);
  EXPECT_EQ(outLeft[2], 0.5F);
  EXPECT_EQ(outRight[0], -1.0F);
  EXPECT_EQ(unit.metadata.primary_downmix_gains[engineOf(2)].present, 1);
  EXPECT_EQ(unit.metadata.primary_downmix_gains[engineOf(2)].gain.value_in_dB, -6.0F);
  EXPECT_EQ(unit.metadata.preset_strength.valid, 1U);

  // A carrier position the carrier lacks is refused before encoding.
  outputs[2] = outLeft.data();
  // The carrier holds positions 0 and 1 only. The encode count staying at 1 shows that the refusal
  // came before the engine was called.
  EXPECT_EQ(w.encodeBlock(inputs, outputs, 4, nullptr), -3);
  EXPECT_EQ(unit.encodes, 1);
}

TEST_F(VimoCodecWrapper, AnOpenThatBuildsNoEncoderFailsAndEncodesNothing) {
  struct open_case {
    const char* what;
    float rate;
    bool refuse;
    uint32_t carrier;
    vimo_ReturnCode_t carrierResult;
    int32_t result;
  };
  // Each row breaks one step of open() and leaves the others working, so the code can only come
  // from that step.
  const open_case cases[] = {
      {"rate beyond the codec", 192000.0F, false, 3, VIMO_RC_OK, -1},
      {"refused construction", 48000.0F, true, 3, VIMO_RC_OK, -1},
      {"carrier query fails", 48000.0F, false, 3, static_cast<vimo_ReturnCode_t>(396), -2},
      {"no carrier", 48000.0F, false, 0, VIMO_RC_OK, -3},
  };
  for (const auto& c : cases) {
    unit.refuse = c.refuse;
    unit.carrier = c.carrier;
    unit.carrierResult = c.carrierResult;
    vimoCodecWrapper w(unitTable());
    // Set before open(), which compares it with the 96 kHz limit: 192000 is refused, 48000 goes on
    // to the later steps.
    w.setSampleRate(c.rate);
    EXPECT_EQ(w.open(), c.result) << c.what;
    std::vector<float> out(8, 9.0F);
    std::array<const float*, 31> inputs{};
    std::array<float*, 31> outputs{};
    outputs[0] = out.data();
    // The stored code comes back even in the -2 and -3 rows, where an instance was built.
    EXPECT_EQ(w.encodeBlock(inputs, outputs, 8, nullptr), c.result) << c.what;
    // The prefilled 9.0 shows that the output was left alone.
    EXPECT_EQ(out[0], 9.0F) << c.what;
  }
  EXPECT_EQ(vimoCodecWrapper(nullptr).open(), -1);
  EXPECT_EQ(unit.encodes, 0);
}

// Sizes 5 and 12 check the fallback row next to 8, and size 1 shares the row of size 2.
TEST(CarrierChannelIndex, EachCarrierSizeHasItsChannelOrder) {
  struct Case {
    int32_t channels;
    int32_t ids[8];
  } cases[] = {{1, {0, 2, 2, 3, 4, 5, 7, 8}}, {2, {0, 2, 2, 3, 4, 5, 7, 8}}, {3, {0, 2, 8, 3, 4, 5, 7, 8}},
               {4, {0, 2, 3, 4, 4, 5, 7, 8}}, {5, {0, 1, 2, 3, 4, 5, 7, 8}}, {6, {0, 1, 2, 3, 4, 8, 7, 8}},
               {8, {0, 1, 2, 3, 4, 5, 7, 8}}, {12, {0, 1, 2, 3, 4, 5, 7, 8}}};
  for (const Case& c : cases) {
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(carrierChannelIndex(k, c.channels), c.ids[k]) << c.channels << " " << k;
  }
  // Both ends just outside 0 to 7 answer -1 and do not index past the row.
  EXPECT_EQ(carrierChannelIndex(8, 8), -1);
  EXPECT_EQ(carrierChannelIndex(-1, 8), -1);
}

}  // namespace service_sources_engines_vimo_codec_wrapper_test
