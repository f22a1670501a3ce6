/*
 * Checks that vcc payload bits read back into the structures they were written from, and that unit
 * data converts to payloads. The random test sends generated payloads through the bit writer and
 * read_vcc_payload and compares the result field by field. The vector tests spell out their bits
 * by hand and pass them to read_bits, which pins down the layout without the writer. The context
 * (block size, carrier channels, sample divisor) is not part of the bits, so both sides must be
 * given the same one. The last tests cover payload::init and payload::copy.
 */
#include "comp/zu/vcc/reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/testing/bits.h"
#include "comp/zu/vcc/unit_data.h"

namespace vimo::zu::vcc {
namespace comp_zu_vcc_reader_test {

using schema::testing::field;

// A reader over bits given in stream order ('0' and '1').
struct BitsReader {
  // The reader is opened over these bytes, so they are kept beside it for as long as it reads.
  std::vector<uint8_t> bytes;
  bitstream::Reader reader;
  explicit BitsReader(const std::string& bits) {
    // Rounds up to whole bytes and adds the zero tail: 13 bits take 2 bytes plus kZeroTail.
    bytes.assign((bits.size() + 7) / 8 + bitstream::Reader::kZeroTail, 0);
    // Bits fill a byte from its lowest bit up: a '1' at position 9 sets bit 1 of byte 1, which
    // adds 2 to it.
    for (uint64_t i = 0; i < bits.size(); ++i)
      if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    // The payload size is given in bytes, so up to seven zero bits after the last given one still
    // count as payload.
    const bool ok = reader.open({bytes.data(), (bits.size() + 7) / 8, bytes.size()});
    EXPECT_TRUE(ok);
  }
};

bool read_bits(const std::string& bits, payload::Encoder& out, const payload::Context& context) {
  BitsReader r(bits);
  return read_vcc_payload(r.reader, out, context);
}

// The code counts only where has_code is set: random elements hold a code value even with the flag
// at 0, and the bits then carry none.
bool same(const payload::ChannelCode& a, const payload::ChannelCode& b) {
  return a.channel == b.channel && a.has_code == b.has_code && (a.has_code == 0 || a.code == b.code);
}

// Equal as far as the bitstream carries them.
void expect_same(const payload::Encoder& a, const payload::Encoder& b) {
  // A fatal assertion leaves this helper at once, so the indexing below cannot run past the
  // shorter list. The calling test still goes on.
  ASSERT_EQ(a.elements.size(), b.elements.size());
  for (uint64_t i = 0; i < a.elements.size(); ++i) {
    SCOPED_TRACE(i);
    const payload::Element& x = a.elements[i];
    const payload::Element& y = b.elements[i];
    EXPECT_EQ(x.channel, y.channel);
    EXPECT_EQ(x.precision, y.precision);
    EXPECT_EQ(x.has_code, y.has_code);
    if (x.has_code) {
      EXPECT_EQ(x.code, y.code);
    }
    // Must hold before the bodies are compared, because x.kind picks the body for both sides.
    ASSERT_EQ(x.kind, y.kind);
    if (x.kind == 1) {
      EXPECT_TRUE(same(x.channel_code, y.channel_code));
    }
    if (x.kind == 2) {
      for (int k = 0; k < 2; ++k) EXPECT_TRUE(same(x.pair.channels[k], y.pair.channels[k]));
      EXPECT_EQ(x.pair.coefficients, y.pair.coefficients);
      EXPECT_EQ(x.pair.row_bits, y.pair.row_bits);
      EXPECT_EQ(x.pair.rows, y.pair.rows);
      EXPECT_EQ(x.pair.rice_k, y.pair.rice_k);
      EXPECT_EQ(x.pair.samples, y.pair.samples);
    }
    if (x.kind == 3) {
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(x.triple.channels[k], y.triple.channels[k]));
      EXPECT_EQ(x.triple.coefficients, y.triple.coefficients);
      EXPECT_EQ(x.triple.rows, y.triple.rows);
      EXPECT_EQ(x.triple.rice_k, y.triple.rice_k);
      EXPECT_EQ(x.triple.samples, y.triple.samples);
    }
  }
  ASSERT_EQ(a.instructions.size(), b.instructions.size());
  for (uint64_t i = 0; i < a.instructions.size(); ++i) {
    EXPECT_EQ(a.instructions[i].channel, b.instructions[i].channel);
    EXPECT_EQ(a.instructions[i].opcode, b.instructions[i].opcode);
    EXPECT_EQ(a.instructions[i].operand, b.instructions[i].operand);
  }
}

// Draws each field from the range its bits can hold, so the write is expected to succeed. The
// bodies of all kinds are filled whatever the kind is; expect_same looks only at the one that the
// kind selects.
payload::Element random_element(std::mt19937& rng, uint32_t channel, uint64_t samples) {
  payload::Element e;
  e.channel = channel;
  e.kind = rng() % 4;
  e.precision = static_cast<uint8_t>(10 + rng() % 16);
  e.has_code = rng() % 2;
  e.code = static_cast<uint8_t>(rng() % 241);
  const int32_t half = 1 << e.precision;  // coefficients take precision + 1 bits
  // Gives -half to half - 1: at precision 10 that is -1024 to 1023, the range of 11 signed bits.
  auto weight = [&] { return static_cast<int32_t>(rng() % (2 * half)) - half; };
  auto code = [&] {
    return payload::ChannelCode{static_cast<uint32_t>(rng() % 31), static_cast<uint32_t>(rng() % 2),
                                static_cast<uint8_t>(rng() % 241)};
  };
  e.channel_code = code();
  e.pair.channels = {code(), code()};
  e.pair.coefficients = {weight(), weight()};
  e.pair.row_bits = static_cast<uint8_t>(rng() % 6);
  // Rows are signed numbers of row_bits bits: 5 bits give th = 16 and rows from -16 to 15. Width 0
  // is handled apart, since it would shift by -1 and its rows can only be 0.
  const int32_t th = e.pair.row_bits == 0 ? 0 : 1 << (e.pair.row_bits - 1);
  auto row = [&] { return th == 0 ? 0 : static_cast<int32_t>(rng() % (2 * th)) - th; };
  for (uint32_t i = 0, n = rng() % 20; i < n; ++i) e.pair.rows.push_back(row());
  e.pair.rice_k = static_cast<uint8_t>(rng() % 16);
  // The count has to be block / divisor, because the reader works it out from the context.
  for (uint64_t i = 0; i < samples; ++i) e.pair.samples.push_back(rng() % 5000);
  e.triple.channels = {code(), code(), code()};
  for (auto& w : e.triple.coefficients) w = weight();
  e.triple.row_bits = e.pair.row_bits;
  for (uint32_t i = 0, n = rng() % 20; i < n; ++i) e.triple.rows.push_back({row(), row()});
  e.triple.rice_k = static_cast<uint8_t>(rng() % 16);
  e.triple.samples = e.pair.samples;
  return e;
}

TEST(VccReader, RandomPayloadsComeBackAsWritten) {
  // The fixed seed gives the same payloads on each run, so a failing trial can be repeated.
  std::mt19937 rng(4646);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    const uint32_t divisor = 1u << (rng() % 3);
    const uint64_t block = 256;
    payload::Encoder p;
    std::vector<uint32_t> carrier;
    std::vector<uint8_t> order;
    // Makes up to eight elements; a ninth carrier would be refused. Each element's channel equals
    // its carrier entry, since the reader restores it from the context.
    for (uint32_t i = 0, n = rng() % 9; i < n; ++i) {
      carrier.push_back(3 * i);
      order.push_back(static_cast<uint8_t>(i));
      p.elements.push_back(random_element(rng, 3 * i, block / divisor));
    }
    for (uint32_t i = 0, n = rng() % 6; i < n; ++i) {
      uint32_t code = 0;
      // Draws again until the code is valid, as the valid codes below 145 have gaps.
      do code = rng() % 145;
      while (!is_valid_code(code));
      // The random shift varies the operand's length up to 32 bits, so small values occur as well
      // as large ones.
      p.instructions.push_back({static_cast<uint32_t>(rng() % 31), code, static_cast<uint32_t>(rng() >> (rng() % 32))});
    }
    const payload::Context context{block, carrier, divisor};
    schema::BitWriter w;
    ASSERT_TRUE(payload::write(w, p, order, context));
    // The size side counts the bits written.
    uint64_t bits = 0;
    for (const payload::Element& e : p.elements) ASSERT_TRUE(payload::write_frames(bits, e, context));
    ASSERT_TRUE(payload::count_blocks(bits, p.instructions));
    EXPECT_EQ(bits, w.bit_size());
    std::vector<uint8_t> bytes(w.byte_size() + bitstream::Reader::kZeroTail, 0);
    std::copy(w.data(), w.data() + w.byte_size(), bytes.begin());
    bitstream::Reader r;
    ASSERT_TRUE(r.open({bytes.data(), w.byte_size(), bytes.size()}));
    payload::Encoder back;
    ASSERT_TRUE(read_vcc_payload(r, back, context));
    // Equal positions show that the reader took exactly the bits written and did not run into the
    // zero tail.
    EXPECT_EQ(r.bit_position(), w.bit_size());
    expect_same(p, back);
  }
}

TEST(VccReader, SmallFieldVectors) {
  const uint32_t one[] = {4};
  const payload::Context context{uint64_t{1000}, one, 2};
  payload::Encoder out;
  // Width code 1111 is 25; kind 1; source id as the Rice code 111 0 11 =
  // 4 x 3 + 3 = 15; no codes; no entries.
  EXPECT_TRUE(read_bits(field(15, 4) + "0" + field(1, 2) + "1110" + field(3, 2) + "0" + "0", out, context));
  EXPECT_EQ(out.elements[0].precision, 25);
  // The bits never mention channel 4; it comes from the context's carrier list.
  EXPECT_EQ(out.elements[0].channel, 4U);
  EXPECT_EQ(out.elements[0].channel_code.channel, 15U);
  // Seven ones and 3: channel 31 is refused.
  EXPECT_FALSE(read_bits(field(0, 4) + "0" + field(1, 2) + "11111110" + field(3, 2) + "0" + "0", out, context));
  // A code above 240.
  EXPECT_FALSE(read_bits(field(0, 4) + "1" + field(241, 8) + field(0, 2) + "0", out, context));
  // Entry codes: 88 and 90 pass, 89 does not.
  for (uint32_t code : {88u, 89u, 90u}) {
    const std::string bits = field(0, 4) + "0" + field(0, 2) + "1" + "000" + "000" + field(code, 8) + field(7, 8) + "0";
    // The refused code lies between two accepted ones, so a plain upper limit would not pass here.
    EXPECT_EQ(read_bits(bits, out, context), code != 89) << code;
  }
  // The whole list needs its bits: a truncated list fails.
  EXPECT_FALSE(read_bits(field(0, 4) + "0" + field(0, 2) + "1" + "000" + "000" + field(14, 8), out, context));
}

TEST(VccReader, BodiesTakeTheirSampleCountFromBlockAndDivisor) {
  const uint32_t one[] = {4};
  // A kind-2 body of width code 10: two sources, two 11-bit weights, table
  // width 0 with three rows (no bits), Rice k 0 and every sample 0 (one bit).
  auto body = [](uint64_t samples) {
    // The weight 2047 is eleven ones, which reads as -1 in 11 signed bits.
    return field(0, 4) + "0" + field(2, 2) + "000" + "0" + "001" + "0" + field(5, 11) + field(2047, 11) + field(0, 5) +
           field(3, 10) + field(0, 4) + std::string(samples, '0') + "0";
  };
  payload::Encoder out;
  // The bits hold no sample count: 1000 / 2 makes the reader take 500 samples, and 1000 / 4 below
  // makes it take 250.
  ASSERT_TRUE(read_bits(body(500), out, {uint64_t{1000}, one, 2}));
  EXPECT_EQ(out.elements[0].pair.samples.size(), 500U);
  EXPECT_EQ(out.elements[0].pair.coefficients[1], -1);
  EXPECT_EQ(out.elements[0].pair.rows, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_TRUE(read_bits(body(250), out, {uint64_t{1000}, one, 4}));
  EXPECT_FALSE(read_bits(body(250), out, {uint64_t{1002}, one, 4})) << "1002 is no multiple of 4";
  // A divisor of 0, like the missing block size after it, yields no sample count, so the body is
  // refused.
  EXPECT_FALSE(read_bits(body(250), out, {uint64_t{1000}, one, 0}));
  EXPECT_FALSE(read_bits(body(250), out, {std::nullopt, one, 4}));
  EXPECT_FALSE(read_bits(body(250), out, {uint64_t{1000}, one, 2})) << "250 samples short";
  // Nine carriers fail every payload, even an empty one.
  const uint32_t nine[9] = {};
  EXPECT_FALSE(read_bits("0", out, {uint64_t{1000}, nine, 1}));
}

// ---- unit data ----

TEST(VccUnitData, NeutralUnits) {
  EXPECT_FALSE(payload::init(3, 992).has_value());
  EXPECT_FALSE(payload::init(1, 1024).has_value()) << "a single channel has no carrier";
  const auto stereo = payload::init(3, 1024);
  ASSERT_TRUE(stereo.has_value());
  ASSERT_EQ(stereo->group_count, 1U);
  // Layout 3 is the mask of channels 0 and 1, and its carrier is channel 2.
  EXPECT_EQ(stereo->groups[0].carrier_channel, 2);
  EXPECT_EQ(stereo->groups[0].group_size, 1);
  EXPECT_EQ(stereo->groups[0].channels[0].channel, 0);
  EXPECT_EQ(stereo->version_major, 1);
  EXPECT_EQ(stereo->version_minor, 10);
  // The neutral unit converts to a payload that writes.
  payload::Encoder p;
  ASSERT_TRUE(payload::copy(p, *stereo));
  const uint32_t carrier[] = {2};
  const uint8_t order[] = {0};
  schema::BitWriter w;
  EXPECT_TRUE(payload::write(w, p, order, {uint64_t{1024}, carrier, 1}));
}

TEST(VccUnitData, CopyAcceptsFormatsUpToOneTen) {
  auto unit = payload::init(3, 1024);
  ASSERT_TRUE(unit.has_value());
  payload::Encoder p;
  struct Row {
    uint8_t major, minor;
    bool ok;
  };
  // The refused versions come first and p is reused, so a refusal must not spoil the copies after
  // it.
  for (const Row& row : {Row{1, 11, false}, Row{2, 10, false}, Row{1, 0, true}, Row{1, 10, true}}) {
    unit->version_major = row.major;
    unit->version_minor = row.minor;
    // The casts print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(payload::copy(p, *unit), row.ok) << int(row.major) << "." << int(row.minor);
  }
}

}  // namespace comp_zu_vcc_reader_test
}  // namespace vimo::zu::vcc
