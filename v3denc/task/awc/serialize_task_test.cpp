/*
 * Builds block records by hand, runs Serialize on them and compares the whole output with a string
 * of 0 and 1 characters put together field by field. Record holds the ports, the data bound to
 * them and the task; its run binds, configures and writes in that order, and its group puts the
 * header and size before an expected payload. Tests change a record after building it and before
 * run. Where a refusal is expected, the return code alone is compared.
 */
#include "v3denc/task/awc/serialize_task.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <string>
#include <vector>

#include "comp/zu/schema/testing/bits.h"
#include "v3denc/task/awc/testing/test_inverse.h"

namespace vimo::v3denc::v1::task::zu::awc {
namespace v3denc_task_awc_serialize_task_test {

using ::vimo::zu::schema::testing::bits_of;
using ::vimo::zu::schema::testing::field;
using ::vimo::zu::schema::testing::size_code;

// A collated record filled by hand: every stream of every subblock has the
// given coefficient list and a residual string of three bits (101).
struct Record {
  ::vimo::zu::schema::ManagedConfig config;
  time::Range coding{0, 96, 48000};
  time::Range input{0, 96, 48000};
  SerializeInput record;
  // Made while record is still empty. The constructor and the tests fill record afterwards, and
  // the task sees those changes through this value.
  AnyValue any = AnyValue::of(record);
  PortSet ports{ports_of(40)};
  // A deque, because streams point at its elements and tests append further lists: push_back on a
  // deque leaves references to existing elements valid, while a vector may move them.
  std::deque<std::vector<uint32_t>> coefficient_lists;
  ::vimo::zu::schema::BitWriter residuals;
  Serialize task;

  // The ranges stay at 96 samples, so lengths should add up to 96 unless the test sets its own
  // ranges. All streams share one coefficient list and one residual string, so a change to either
  // reaches every stream.
  Record(uint8_t bit_depth, uint64_t streams, const std::vector<uint64_t>& lengths,
         const std::vector<uint32_t>& coefficients) {
    EXPECT_EQ(config.set_bit_depth(bit_depth), VIMO_RC_OK);
    EXPECT_TRUE(testing::set_stream_count(config, streams));
    EXPECT_TRUE(residuals.write_uint(0b101, 3));
    record.bit_depths.assign(streams, bit_depth);
    coefficient_lists.push_back(coefficients);
    for (uint64_t l : lengths) {
      SerializeInput::Subblock sub;
      sub.length = l;
      sub.streams.resize(streams);
      for (auto& st : sub.streams) {
        st.coefficients = &coefficient_lists.back();
        st.errors = &residuals;
      }
      record.subblocks.push_back(sub);
    }
  }
  // 24-bit transparent scale factors: code 81 in the default precision 0.
  void scale_factors(uint32_t precision = 0) {
    for (auto& sub : record.subblocks)
      for (auto& st : sub.streams) st.scale_factor = {196, 24, 81, precision, 24};
  }
  vimo_ReturnCode_t run(bool lossless, bool decimated = false) {
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    // The block at the coded rate has to be bound first, since configure takes the first range as
    // that one and the second as the input rate.
    EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&coding));
    if (decimated) {
      EXPECT_TRUE(ports.find(DataType::TimeRange)->bind(&input));
    }
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&any));
    const vimo_ReturnCode_t configured = task.configure({lossless}, ports);
    if (configured != VIMO_RC_OK) return configured;
    std::vector<async::Job> jobs;
    const vimo_ReturnCode_t rc = task.append_jobs(jobs, ports);
    EXPECT_TRUE(jobs.empty());
    return rc;
  }
  std::string bits() const { return bits_of(task.bits()); }
  // The header of a group of n streams at factor 1, then the payload.
  std::string group(bool lossless, uint64_t n, const std::string& payload) const {
    // One character stands for one bit, so payload.size() is the payload's length in bits. The 0
    // after the lossless flag is factor 1, so decimated blocks cannot use this helper.
    return "000" + field(n - 1, *config.audio_stream_ix_bw()) + (lossless ? "1" : "0") + "0" +
           size_code(payload.size()) + payload;
  }
};

TEST(AwcSerialize, OneStreamWritesNoRotationFields) {
  // Eight 32s: the order is still written, as 8 - 1 = 7, even though a 0 flag takes the place of
  // the list.
  Record r(16, 1, {96}, std::vector<uint32_t>(8, 32));
  ASSERT_EQ(r.run(true), VIMO_RC_OK);
  // Mode 0, order 8, one subblock; all-32 coefficients are not sent.
  const std::string payload = "0" + field(7, 4) + "000" + "0" + "1" + "101";
  EXPECT_EQ(r.bits(), r.group(true, 1, payload));
  EXPECT_EQ(*r.config.audio_stream_ix_bw(), 1U);
}

TEST(AwcSerialize, FiveSubblocksAndTheirSizes) {
  Record r(16, 2, {10, 20, 30, 16, 20}, {33, 31});
  ASSERT_EQ(r.run(true), VIMO_RC_OK);
  // 4 as two groups: 1 with continuation (101), then 0 (000); sizes less one
  // in 7 bits for 96 samples; a has-pca bit per subblock.
  std::string payload = "0" + field(1, 4) + "101000";
  // The fifth size is not sent, as it follows from the others: 96 - (10 + 20 + 30 + 16) = 20.
  for (uint64_t l : {10, 20, 30, 16}) payload += field(l - 1, 7);
  payload += "00000";
  // Stream data goes out subblock by subblock, with the streams in order inside each.
  for (int j = 0; j < 5; ++j)
    for (int k = 0; k < 2; ++k) payload += "1" + field(33, 6) + field(31, 6) + "1" + "101";
  EXPECT_EQ(r.bits(), r.group(true, 2, payload));
}

TEST(AwcSerialize, LosslessBitDepthModes) {
  struct Row {
    const char* what;
    std::vector<uint64_t> depths;
    std::string fields;  // mode and value after the order, depths after the rotations
    std::string depths_field;
  };
  // Mode 0 is the single bit 0; mode 1 is 10 and one shared depth; mode 2 is 11, with a depth per
  // stream further on. Depths are sent less one, so 16 goes out as 15.
  const Row rows[] = {
      {"all 24", {24, 24}, "0", ""},
      {"all 16 in a 24-bit configuration", {16, 16}, "10" + field(15, 5), ""},
      {"16 and 24", {16, 24}, "11", field(15, 5) + field(23, 5)},
      {"16 and a stream the block lacks", {16, 0}, "10" + field(15, 5), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Record r(24, 2, {96}, {40});
    r.record.bit_depths = row.depths;
    ASSERT_EQ(r.run(true), VIMO_RC_OK);
    const std::string stream = "1" + field(40, 6) + "1" + "101";
    const std::string payload = row.fields + field(0, 4) + "000" + "0" + row.depths_field + stream + stream;
    EXPECT_EQ(r.bits(), r.group(true, 2, payload));
  }
}

TEST(AwcSerialize, TransparentPrecisionFlags) {
  // 24-bit streams in their default precision 0 with order 16: the short
  // order field and no precision bits.
  Record plain(24, 1, {96}, std::vector<uint32_t>(16, 30));
  plain.scale_factors();
  ASSERT_EQ(plain.run(false), VIMO_RC_OK);
  std::string coefficients;
  for (int k = 0; k < 16; ++k) coefficients += field(30, 6);
  EXPECT_EQ(plain.bits(),
            plain.group(false, 1, field(15, 4) + "000" + "1" + coefficients + "1" + "101" + field(81, 8)));

  // One record in precision 1: the escape, the order, and the precision
  // code before every written scale factor.
  Record mixed(24, 1, {48, 48}, std::vector<uint32_t>(16, 30));
  mixed.scale_factors();
  mixed.record.subblocks[1].streams[0].scale_factor.precision = 1;
  ASSERT_EQ(mixed.run(false), VIMO_RC_OK);
  // 100 means one subblock beyond the first, with no continuation, and 47 is the first size, 48;
  // the second is the 48 samples left over. Each scale factor follows its subblock's residuals,
  // behind precision code 0 in the first subblock and 1 in the second.
  const std::string payload = field(0, 4) + field(15, 4) + "100" + field(47, 7) + "1" + coefficients + "1" + "101" +
                              "0" + field(81, 8) + "1" + coefficients + "1" + "101" + "1" + field(81, 8);
  EXPECT_EQ(mixed.bits(), mixed.group(false, 1, payload));
}

TEST(AwcSerialize, SilentStreamsAndTransparentOrderOne) {
  // Without coefficient lists the order is 1, which the transparent form
  // can only send in its extended variant; a silent stream has neither
  // residuals nor a scale factor.
  Record r(24, 2, {96}, {});
  r.scale_factors();
  // The constructor pointed the streams at an empty list, which would be refused as order 0; null
  // is what means no list.
  for (auto& st : r.record.subblocks[0].streams) st.coefficients = nullptr;
  // The stream's errors pointer stays set, so the silent scale factor alone drops its residuals.
  r.record.subblocks[0].streams[1].scale_factor = {371, 24, 256, 0, 24};
  r.record.subblocks[0].rotations = {{0, 1, 16}};
  ASSERT_EQ(r.run(false), VIMO_RC_OK);
  // The rotation: has-pca, no count bits for two streams, a, b, angle - 1.
  const std::string payload = field(0, 4) + field(0, 4) + "000" + "1" + "0" + "1" + field(15, 4) + "0" + "1" + "101" +
                              "0" + field(81, 8) + "00";
  EXPECT_EQ(r.bits(), r.group(false, 2, payload));
}

TEST(AwcSerialize, DecimatedStreamsCarryFactorAndOffset) {
  Record r(16, 1, {48}, {32});
  r.coding = {10, 58, 24000};
  r.input = {19, 115, 48000};
  ASSERT_EQ(r.run(true, true), VIMO_RC_OK);
  // Factor 2 (bits 1 0), offset 2 * 10 - 19 = 1 in one bit.
  const std::string payload = "1" + std::string("0") + field(0, 4) + "000" + "0" + "1" + "101";
  // The payload's leading 1 is the offset, sent ahead of the mode bit; at factor 1 no offset bit
  // is written.
  EXPECT_EQ(r.bits(), "000" + field(0, 1) + "1" + "10" + size_code(payload.size()) + payload);

  // The input block starting after the coded one's first sample: no offset
  // can place it.
  Record late(16, 1, {48}, {32});
  late.coding = {10, 58, 24000};
  late.input = {21, 117, 48000};
  EXPECT_EQ(late.run(true, true), VIMO_RC_ERROR);

  Record three(16, 1, {32}, {32});
  three.coding = {0, 32, 16000};
  three.input = {0, 96, 48000};
  // 48000 / 16000 gives 3, which has a return code of its own, apart from the other refusals.
  EXPECT_EQ(three.run(true, true), VIMO_RC_OUT_OF_RANGE);
}

TEST(AwcSerialize, LongPayloadsTakeALongerSizeCode) {
  Record r(16, 1, {96}, {32});
  r.residuals.clear();
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(r.residuals.write_uint(0x5555555555555555ULL, 64));
  ASSERT_EQ(r.run(true), VIMO_RC_OK);
  // The residuals are the payload's last field, here 5 * 64 = 320 bits. Ahead of them stand 10
  // bits: 1 for the mode, 4 for the order, 3 for the subblock count and a flag each for
  // coefficients and residuals.
  const std::string payload = "0" + field(0, 4) + "000" + "0" + "1" + r.bits().substr(r.bits().size() - 320);
  EXPECT_EQ(payload.size(), 330U);
  EXPECT_EQ(r.bits(), r.group(true, 1, payload));
  EXPECT_EQ(size_code(330).size(), 11U);
}

TEST(AwcSerialize, RefusesInconsistentRecords) {
  struct Row {
    const char* what;
    void (*damage)(Record&);
    bool lossless;
  };
  const Row rows[] = {
      {"depth above the configuration", [](Record& r) { r.record.bit_depths[0] = 24; }, true},
      {"coefficient lists of two lengths",
       [](Record& r) {
         r.coefficient_lists.push_back({40, 40, 40});
         r.record.subblocks[1].streams[0].coefficients = &r.coefficient_lists.back();
       },
       true},
      {"seventeen coefficients",
       [](Record& r) {
         // Every stream gets the long list, so that the lengths agree and the limit of 16 is what
         // refuses the record.
         r.coefficient_lists.push_back(std::vector<uint32_t>(17, 40));
         for (auto& sub : r.record.subblocks)
           for (auto& st : sub.streams) st.coefficients = &r.coefficient_lists.back();
       },
       true},
      {"coefficient index 64", [](Record& r) { r.coefficient_lists.front()[0] = 64; }, true},
      {"scale factor code 256 with residuals",
       [](Record& r) {
         r.scale_factors();
         r.record.subblocks[0].streams[0].scale_factor.code = 256;
       },
       false},
      {"sizes short of the block", [](Record& r) { r.record.subblocks[1].length -= 1; }, true},
      {"empty subblock", [](Record& r) { r.record.subblocks[1].length = 0; }, true},
      {"no subblocks", [](Record& r) { r.record.subblocks.clear(); }, true},
      {"a subblock missing a stream", [](Record& r) { r.record.subblocks[1].streams.pop_back(); }, true},
      {"rotation outside the streams",
       [](Record& r) {
         r.record.subblocks[0].rotations = {{0, 3, 20}};
       },
       true},
      {"as many rotations as streams",
       [](Record& r) {
         r.record.subblocks[0].rotations = {{0, 1, 20}, {1, 2, 20}, {2, 0, 20}};
       },
       true},
      {"transparent angle 0",
       [](Record& r) {
         // An angle is sent as angle - 1, which leaves no code for 0.
         r.record.subblocks[0].rotations = {{0, 1, 0}};
       },
       false},
      {"more streams than the index width holds",
       [](Record& r) {
         // Five streams make N - 1 = 4, which takes three bits. The depth list grows along with
         // them, so its length is not what fails.
         for (auto& sub : r.record.subblocks) sub.streams.resize(5, sub.streams[0]);
         r.record.bit_depths.resize(5, 16);
       },
       true},
      {"no bit depth in the configuration", [](Record& r) { r.config.config.header.bit_depth = 0; }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows reach into subblock 1 and count on exactly three streams for their rotations; the sizes
    // 40 + 56 fill the 96 samples.
    Record r(16, 3, {40, 56}, {40, 41});
    if (!row.lossless) r.scale_factors();
    for (auto& sub : r.record.subblocks)
      for (auto& st : sub.streams) st.scale_factor.bit_depth = 16, st.scale_factor.level_ix = 81;
    // The damage comes after the scale factors are set, which would otherwise overwrite it.
    row.damage(r);
    EXPECT_EQ(r.run(row.lossless), VIMO_RC_ERROR);
  }
  // The same record undamaged is written.
  Record r(16, 3, {40, 56}, {40, 41});
  EXPECT_EQ(r.run(true), VIMO_RC_OK);
}

TEST(AwcSerialize, ConfigureNeedsItsInputs) {
  Record r(16, 1, {96}, {32});
  EXPECT_TRUE(r.ports.find(DataType::ZuConfig)->bind(&r.config));
  EXPECT_TRUE(r.ports.find(DataType::Any)->bind(&r.any));
  EXPECT_EQ(r.task.configure({true}, r.ports), VIMO_RC_ERROR);  // no range
  EXPECT_TRUE(r.ports.find(DataType::TimeRange)->bind(&r.coding));
  // The same task and ports pass once the range is bound, so a refused configure can be repeated.
  EXPECT_EQ(r.task.configure({true}, r.ports), VIMO_RC_OK);
}

}  // namespace v3denc_task_awc_serialize_task_test
}  // namespace vimo::v3denc::v1::task::zu::awc
