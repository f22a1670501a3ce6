/*
 * These tests pin the exact numbers and return codes of Aligner, HDMI and Serde. The Aligner test
 * builds on one object, so each step depends on the streams added before it. The Serde test writes
 * one sample box, then damages copies of it and checks that no failed read disturbs the first
 * result.
 */
#include "comp/zu/mp4/serde.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comp/zu/mp4/vzud_payload.h"
#include "comp/zu/synchro/testing/sample_metadata.h"

namespace vimo::zu::mp4 {
namespace comp_zu_mp4_serde_test {

TEST(Aligner, PeriodsAndRounding) {
  Aligner a;
  uint32_t out = 7;
  EXPECT_EQ(a.align(out, 100), VIMO_ZU_V1_MP4_RC_NO_STREAMS_ADDED);
  // The refused call left the caller's value as it was.
  EXPECT_EQ(out, 7u);
  ASSERT_EQ(a.add_stream(1024, 48000), VIMO_RC_OK);
  EXPECT_EQ(a.period(), 64u);
  // Inputs below one period rise to 64. 96 and 2016 lie exactly between two multiples and go down;
  // 97 and 2017 are one past the middle and go up.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 64},   {10, 64},     {50, 64},     {96, 64},
                                                 {97, 128}, {2000, 1984}, {2016, 1984}, {2017, 2048}};
  for (const auto& [in, expected] : cases) {
    ASSERT_EQ(a.align(out, in), VIMO_RC_OK);
    EXPECT_EQ(out, expected) << in;
  }
  // 2048 / 96 ms is the same block length as 1024 / 48 ms, so the period cannot change.
  ASSERT_EQ(a.add_stream(2048, 96000), VIMO_RC_OK);
  EXPECT_EQ(a.period(), 64u);
  // m = 10240 and u = 441 share no factor, so this stream alone needs 10240 ms. That is 160 * 64,
  // hence also the common period.
  ASSERT_EQ(a.add_stream(1024, 44100), VIMO_RC_OK);
  EXPECT_EQ(a.period(), 10240u);
  EXPECT_EQ(a.add_stream(1024, 22050), VIMO_ZU_V1_MP4_RC_UNSUPPORTED_SAMPLE_RATE);
  EXPECT_EQ(a.period(), 10240u);
  // A block size of 0, or a period beyond 32 bits, is refused and keeps the
  // streams added before.
  EXPECT_EQ(a.add_stream(0, 48000), VIMO_ZU_V1_MP4_RC_BLOCK_SIZE_TOO_SMALL);
  EXPECT_EQ(a.period(), 10240u);
  // This block size fits 32 bits by itself; only its common multiple with 10240 does not.
  EXPECT_EQ(a.add_stream(4294967291u, 1000), VIMO_ZU_V1_MP4_RC_BLOCK_SIZE_TOO_SMALL);
  EXPECT_EQ(a.period(), 10240u);
  // UINT32_MAX is 4095 past 419430 periods, less than half a period, so the result is 4294963200.
  ASSERT_EQ(a.align(out, UINT32_MAX), VIMO_RC_OK);
  EXPECT_EQ(out % 10240, 0u);
  EXPECT_EQ(lcm(0, 5), 0u);
  // The product of two coprime values just under 2^32 still fits 64 bits.
  EXPECT_EQ(lcm(4294967291u, 4294967279u), 4294967291ull * 4294967279ull);
}

TEST(HDMI, OutputLayouts) {
  vimo_zu_user_Bed_t bed{};
  VzudBox box{};
  // The box points at the local bed, so later changes to `bed` show through it. The zeroed bed
  // counts as a channel bed.
  box.block.beds = {1, &bed};
  const std::pair<uint32_t, uint32_t> table[] = {
      {63, 63},    {3, 3},      {447, 447},   {71, 3},      {119, 55},   {127, 63},   {1587, 3},    {1599, 63},
      {1983, 447}, {2052, 4},   {6148, 4},    {26163, 51},  {26167, 55}, {26175, 63}, {26551, 439}, {26559, 447},
      {30263, 55}, {30271, 63}, {30647, 439}, {30655, 447}, {32311, 55}, {32319, 63}, {32695, 439}, {32703, 447}};
  for (const auto& [layout, expected] : table) {
    bed.config.channels.primary_layout = layout;
    for (uint32_t rate : {44100u, 48000u, 88200u, 96000u}) {
      uint32_t out = 99;
      ASSERT_EQ(v1::HDMI::get_hdmi_output_layout(out, rate, 3, box), VIMO_RC_OK) << layout;
      EXPECT_EQ(out, expected) << layout;
    }
  }
  uint32_t out = 99;
  // 1975 has no carrier although 1983, which differs only in bit 3, maps to 447 above.
  for (uint32_t layout : {1975u, 16777215u}) {
    bed.config.channels.primary_layout = layout;
    EXPECT_EQ(v1::HDMI::get_hdmi_output_layout(out, 48000, 0, box), VIMO_RC_ERROR);
    EXPECT_EQ(out, 0u);
  }
  // A layout that passes is restored first, so the failures below come from the rate, the bed type
  // and the missing bed.
  bed.config.channels.primary_layout = 63;
  EXPECT_EQ(v1::HDMI::get_hdmi_output_layout(out, 32000, 0, box), VIMO_RC_ERROR);
  bed.config.tag = VIMO_ZU_USER_BED_CONFIG_Ambisonics;
  EXPECT_EQ(v1::HDMI::get_hdmi_output_layout(out, 48000, 0, box), VIMO_RC_ERROR);
  box.block.beds = {};
  EXPECT_EQ(v1::HDMI::get_hdmi_output_layout(out, 48000, 0, box), VIMO_RC_ERROR);
}

TEST(Serde, VzudBoxesRoundTripAndRefuseWhatIsNotOne) {
  // 8 bytes of box header plus 4 of version and flags.
  EXPECT_EQ(writer::box_size(100, true), 112u);
  testing::SampleMetadata sample;
  const VzudBox& in = sample.metadata.vzud_box;
  const uint64_t total = v1::Serde::vzud_box_size(in);
  EXPECT_EQ(total, vzud_payload_size(in) + 12);
  // One byte too few. The fill value shows whether the refused write touched anything.
  std::vector<uint8_t> bytes(total - 1, 0xEE);
  EXPECT_EQ(v1::Serde::write_vzud_box({bytes.size(), bytes.data()}, in), VIMO_RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(bytes, std::vector<uint8_t>(total - 1, 0xEE));
  bytes.resize(total + 5, 0xEE);
  ASSERT_EQ(v1::Serde::write_vzud_box({bytes.size(), bytes.data()}, in), VIMO_RC_OK);
  // The buffer is 5 bytes longer than the box, and the write stops at the box's end.
  EXPECT_EQ(bytes.back(), 0xEE);

  v1::Serde serde;
  VzudBox out{};
  ASSERT_EQ(serde.read_vzud_box(out, {bytes.size(), bytes.data()}), VIMO_RC_OK);
  EXPECT_EQ(out.block.programs.count, 1u);
  // Kept to show later that the failed reads neither moved nor freed this array.
  const auto* programs = out.block.programs.data;

  ::testing::internal::CaptureStderr();
  std::vector<uint8_t> wrong = bytes;
  wrong[6] = 0xA9;
  wrong[7] = 0x01;
  VzudBox again{};
  EXPECT_EQ(serde.read_vzud_box(again, {wrong.size(), wrong.data()}), VIMO_RC_ERROR);
  EXPECT_EQ(serde.read_vzud_box(again, {total - 1, bytes.data()}), VIMO_RC_ERROR);
  // A correct type with a declared size of 8 passes the box header check and fails the one for 12
  // bytes.
  std::vector<uint8_t> short_box = {0, 0, 0, 8, 'v', 'z', 'u', 'd'};
  EXPECT_EQ(serde.read_vzud_box(again, {short_box.size(), short_box.data()}), VIMO_RC_ERROR);
  // A box declaring fewer bytes than its payload needs is not read beyond
  // its end, even though the buffer holds them.
  std::vector<uint8_t> cut = bytes;
  // This lowers the declared size by one only while its low byte is not 0. Otherwise the byte
  // wraps to 255 and the read fails for exceeding the buffer instead.
  cut[3] = static_cast<uint8_t>(cut[3] - 1);
  EXPECT_EQ(serde.read_vzud_box(again, {cut.size(), cut.data()}), VIMO_RC_ERROR);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Error: Expected box type to be 'vzud' but got: 'vz\xC2\xA9?'\n"), std::string::npos);
  EXPECT_NE(errors.find("Error: Parsed vzud box size " + std::to_string(total) +
                        " is larger than buffer size: " + std::to_string(total - 1) + "\n"),
            std::string::npos);
  // The failed reads left the first result intact.
  EXPECT_EQ(out.block.programs.data, programs);
  EXPECT_EQ(programs[0].names.count, 1u);
}

}  // namespace comp_zu_mp4_serde_test
}  // namespace vimo::zu::mp4
