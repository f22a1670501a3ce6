#include "comp/codec/carrier_unit.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "comp/codec/composer.h"
#include "comp/codec/unit_format.h"

namespace vimo::codec::v3::unit::encoder {
namespace comp_codec_carrier_unit_test {

TEST(UnitWriter, InstructionSizes) {
  struct Case {
    Instruction i;
    int64_t bits;  // -1: refused
  };
  const Case cases[] = {
      {{0, 0, false, 0, false}, 8},
      {{kOpRoomType, 3, true, 0, false}, 16},
      {{2, 255, true, 0, false}, 16},
      {{2, 256, true, 0, false}, -1},
      {{1, 65535, true, 0, false}, 24},
      {{kOpAttenuate, 4, true, 30, true}, 24},
      {{kOpAttenuate, 4, true, 0, false}, -1},
      {{kOpEncoderVersion, 0xFF030306, true, 0, false}, 32},
      {{101, 0xFFFFFF, true, 0, false}, 32},
      {{101, 0x1000000, true, 0, false}, -1},
      {{14, 0xFFFFFFFF, true, 0, false}, 40},
      {{kOpSecondaryDownmixGains, 1, true, 0, false}, 40},
      {{kOpRoomType, 0, false, 0, false}, -1},
      {{145, 1, true, 0, false}, -1},
      {{89, 1, true, 0, false}, -1},
  };
  for (const Case& c : cases) {
    const auto bits = instruction_bit_size(c.i);
    if (c.bits < 0) {
      EXPECT_FALSE(bits.has_value()) << c.i.opcode;
    } else {
      ASSERT_TRUE(bits.has_value()) << c.i.opcode;
      EXPECT_EQ(*bits, static_cast<uint64_t>(c.bits)) << c.i.opcode;
    }
  }
}

vimo_codec_v3_MetadataUnitBlock_t block_of(uint32_t N) {
  vimo_codec_v3_MetadataUnitBlock_t m{};
  m.block_size = N;
  m.original_layout = 63;
  m.native_content = 1;
  m.version_major = 1;
  m.version_minor = 10;
  return m;
}

vimo_codec_v3_metadata_Group_t one_channel(uint8_t depth) {
  vimo_codec_v3_metadata_Group_t g{};
  g.carrier_channel = 0;
  g.quantization_bit_depth = depth;
  g.group_size = 1;
  g.channels[0] = {0, 0, 0};
  return g;
}

TEST(CarrierUnit, PreparationAccountsForEveryBit) {
  CarrierUnit u;
  auto m = block_of(256);
  const auto g = one_channel(21);
  ASSERT_EQ(u.prepare(g, m), VIMO_RC_OK);
  // 753 - (32 + 128 + 8 + 16 + 8).
  EXPECT_EQ(u.free_bits(), 561u);
  EXPECT_EQ(u.add_instruction({kOpAttenuate, 1, true, 2, true}), VIMO_CODEC_V3_RC_INVALID_METADATA);
  EXPECT_EQ(u.add_instruction({kOpLimitSimple, 1, true, 0, false}), VIMO_CODEC_V3_RC_INVALID_METADATA);
  EXPECT_EQ(u.add_instruction({kOpChannelInputConf, 1, true, 0, false}), VIMO_CODEC_V3_RC_INVALID_METADATA);
  EXPECT_EQ(u.add_instruction({kOpStop, 0, false, 0, false}), VIMO_CODEC_V3_RC_INVALID_METADATA);
  EXPECT_EQ(u.add_instruction({kOpRoomType, 300, true, 0, false}), VIMO_CODEC_V3_RC_INVALID_METADATA);
  for (int k = 0; k < 14; ++k) ASSERT_EQ(u.add_instruction({14, 1, true, 0, false}), VIMO_RC_OK);
  EXPECT_EQ(u.free_bits(), 1u);
  EXPECT_EQ(u.add_instruction({14, 1, true, 0, false}), VIMO_CODEC_V3_COMPOSER_RC_METADATA_UNCOMPOSABLE);
  EXPECT_EQ(u.free_bits(), 1u);
  // The embedded unit parses back with every instruction and a valid CRC.
  std::vector<int32_t> audio(256), carrier(256);
  for (int i = 0; i < 256; ++i) audio[i] = (i * 12345) % 2000000 - 1000000;
  ASSERT_EQ(u.embed(carrier, audio, true), VIMO_RC_OK);
  UnitRecord r;
  ASSERT_TRUE(parse_unit(&r, carrier));
  EXPECT_EQ(r.instructions.size(), 16u);  // input conf, 14 more, Stop
  EXPECT_EQ(r.e, 3u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(carrier[i] & 1, 1);
  for (int i = 16; i < 256; i += 16) EXPECT_EQ(carrier[i] & 1, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(carrier[i] >> 3, audio[i]);
  uint16_t crc = 0;
  ASSERT_TRUE(unit_crc16(24, &crc, carrier));
  EXPECT_EQ(stored_crc_of(carrier.data()), crc);
  // A span of another length is refused.
  EXPECT_EQ(u.embed(std::span<int32_t>(carrier.data(), 255), std::span<const int32_t>(audio.data(), 255), true),
            VIMO_RC_ERROR);
}

// Every 32-bit opaque opcode, 144 the last of them, travels with its whole
// payload: 14 of them fill the unit of the test above.
TEST(CarrierUnit, EachThirtyTwoBitDummyOpcodeRoundTrips) {
  const int32_t opcodes[] = {14, 111, 112, 113, 114, 115, 116, 117, 118, 140, 141, 142, 143, 144};
  CarrierUnit u;
  // The unit keeps pointers into the group and the block it is prepared
  // with: both outlive its embed.
  const auto g = one_channel(21);
  const auto m = block_of(256);
  ASSERT_EQ(u.prepare(g, m), VIMO_RC_OK);
  for (const int32_t op : opcodes)
    ASSERT_EQ(u.add_instruction({op, 0xF0000000u | static_cast<uint32_t>(op), true, 0, false}), VIMO_RC_OK) << op;
  std::vector<int32_t> audio(256, 0), carrier(256);
  ASSERT_EQ(u.embed(carrier, audio, true), VIMO_RC_OK);
  UnitRecord r;
  ASSERT_TRUE(parse_unit(&r, carrier));
  ASSERT_EQ(r.instructions.size(), std::size(opcodes) + 2);  // input conf first, Stop last
  for (size_t k = 0; k < std::size(opcodes); ++k) {
    EXPECT_EQ(r.instructions[k + 1].opcode, opcodes[k]);
    EXPECT_EQ(r.instructions[k + 1].data, 0xF0000000u | static_cast<uint32_t>(opcodes[k]));
  }
}

TEST(CarrierUnit, RefusesWhatCannotBeCoded) {
  CarrierUnit u;
  const auto g = one_channel(21);
  EXPECT_EQ(u.prepare(g, block_of(992)), VIMO_CODEC_V3_RC_INVALID_METADATA);  // would read as 1000
  EXPECT_EQ(u.prepare(g, block_of(1000)), VIMO_RC_OK);
  EXPECT_EQ(u.prepare(one_channel(9), block_of(256)), VIMO_CODEC_V3_RC_INVALID_METADATA);
  auto bad_channel = one_channel(21);
  bad_channel.channels[0].channel = 31;
  EXPECT_EQ(u.prepare(bad_channel, block_of(256)), VIMO_CODEC_V3_RC_INVALID_METADATA);
  auto bad_limit = one_channel(21);
  bad_limit.limit_present = 1;
  bad_limit.limit_code = 241;
  EXPECT_EQ(u.prepare(bad_limit, block_of(256)), VIMO_CODEC_V3_RC_INVALID_METADATA);
  auto four = one_channel(21);
  four.group_size = 4;
  EXPECT_EQ(u.prepare(four, block_of(256)), VIMO_RC_ERROR);
  // A two-channel group whose indices do not cover the block.
  auto two = one_channel(21);
  two.group_size = 2;
  two.channels[1] = {1, 0, 0};
  int32_t book[1] = {0};
  int32_t idx[4] = {};
  two.codebook = book;
  two.codebook_count = 1;
  two.codebook_value_bits = 2;
  two.rice_parameter = 1;
  two.indices = idx;
  two.index_count = 4;
  EXPECT_EQ(u.prepare(two, block_of(256)), VIMO_CODEC_V3_RC_INVALID_METADATA);
  // A unit that does not fit its channel.
  std::vector<int32_t> many(256, 5);
  two.indices = many.data();
  two.index_count = 256;
  two.rice_parameter = 1;
  EXPECT_EQ(u.prepare(two, block_of(256)), VIMO_CODEC_V3_COMPOSER_RC_METADATA_UNCOMPOSABLE);
  CarrierUnit fresh;
  std::vector<int32_t> s(256);
  EXPECT_EQ(fresh.embed(s, s, true), VIMO_RC_ERROR);  // never prepared
}

// The position table of a depth is the shared bit placement; merging puts
// every position but the CRC's into its sample.
TEST(CarrierUnit, PositionTablesAndMerging) {
  std::vector<uint32_t> table{1, 2, 3};
  EXPECT_FALSE(bit_position_table<7>(15, &table));
  EXPECT_TRUE(table.empty()) << "left empty below 16 samples";
  ASSERT_TRUE(bit_position_table<7>(256, &table));
  ASSERT_EQ(table.size(), bit_placement_length(7, 256));
  EXPECT_EQ(table.size(), 1777u);

  ASSERT_TRUE(bit_position_table<3>(32, &table));
  std::vector<int32_t> carrier(32, 0);
  ASSERT_TRUE(merge_unit_bits<3>(table, 32, carrier));
  for (uint32_t i = 0; i < 16; ++i) {
    // Planes 1 and 4 of the first 16 samples; plane 2 holds the CRC.
    EXPECT_EQ(carrier[i], static_cast<int32_t>(table[i] | table[32 + i])) << i;
  }
  EXPECT_EQ(carrier[16], 0b110) << "the 1 of sample 16 stays free";
  EXPECT_EQ(carrier[17], 0b111);
  std::vector<int32_t> short_carrier(31, 0);
  EXPECT_FALSE(merge_unit_bits<3>(table, 32, short_carrier));
  EXPECT_FALSE(merge_unit_bits<3>(std::span<const uint32_t>(table).first(10), 32, carrier));
}

TEST(UnitWriter, RiceIndicesAndPaddedCodebook) {
  WriterRecord r;
  r.unit.slots[0] = 0;
  r.unit.slots[1] = 1;
  r.unit.codebook_size_code = 0;  // 8 entries
  r.unit.codebook_value_bits = 6;
  r.unit.rice_parameter = 2;
  const std::vector<uint32_t> parameters = {1, 2};
  const std::vector<int32_t> codebook = {1, -2, 3, 0, 31};
  const std::vector<uint64_t> indices = {13};
  r.parameters = &parameters;
  r.codebook = &codebook;
  r.indices = &indices;
  std::vector<uint32_t> buffer(2000, 1);
  uint32_t* cursor = buffer.data();
  uint64_t free = buffer.size();
  uint64_t crc = 0;
  ASSERT_TRUE(write_unit_bits(&cursor, &free, r, &crc));
  EXPECT_EQ(crc, 16u);
  const size_t codebook_at = 32 + 128 + 64;
  // Entry 1 is -2: sign 1, magnitude 00010.
  EXPECT_EQ(std::vector<uint32_t>(buffer.begin() + codebook_at + 6, buffer.begin() + codebook_at + 12),
            (std::vector<uint32_t>{1, 0, 0, 0, 1, 0}));
  // Three unused slots read as ones; then 13 with k = 2: 1 1 1 0 | 1 0.
  const size_t index_at = codebook_at + 8 * 6;
  EXPECT_EQ(std::vector<uint32_t>(buffer.begin() + index_at - 18, buffer.begin() + index_at),
            std::vector<uint32_t>(18, 1));
  EXPECT_EQ(std::vector<uint32_t>(buffer.begin() + index_at, buffer.begin() + index_at + 6),
            (std::vector<uint32_t>{1, 1, 1, 0, 1, 0}));
  EXPECT_EQ(cursor - buffer.data(), static_cast<long>(index_at + 6));
  // The counting pass agrees with the writer.
  uint64_t position = 0, room = 2000;
  ASSERT_TRUE(count_unit_bits(&position, &room, r));
  EXPECT_EQ(position, index_at + 6);
  // A value that does not fit its width is refused.
  const std::vector<int32_t> wide = {32};
  r.codebook = &wide;
  position = 0;
  room = 2000;
  EXPECT_FALSE(count_unit_bits(&position, &room, r));
}

TEST(Composer, PendingInstructionsWaitAndAreReplaced) {
  Composer c;
  ASSERT_EQ(c.init(3), VIMO_RC_OK);
  EXPECT_EQ(c.init(7), VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT);
  ASSERT_EQ(c.init(3), VIMO_RC_OK);
  EXPECT_TRUE(is_known_opcode(144));
  EXPECT_FALSE(is_known_opcode(89));
  // Two one-channel units with no room left: e = 3, N = 16 gives 48 bits.
  std::vector<int32_t> a0(16), a1(16), c0(16), c1(16);
  vimo_Frames_void_t audio{16, 48000, 24, 0, {}};
  audio.channels[0] = a0.data();
  audio.channels[1] = a1.data();
  vimo_Frames_void_t out{16, 48000, 24, 0, {}};
  out.channels[0] = c0.data();
  out.channels[1] = c1.data();
  vimo_codec_v3_MetadataUnitBlock_t m = block_of(16);
  m.original_layout = 51;
  m.group_count = 2;
  m.groups[0] = one_channel(21);
  m.groups[1] = one_channel(21);
  m.groups[1].carrier_channel = 1;
  m.groups[1].channels[0].channel = 1;
  EXPECT_EQ(c.compose(&out, audio, m, true), VIMO_CODEC_V3_COMPOSER_RC_METADATA_UNCOMPOSABLE);
  // A carrier instruction an opcode may not carry is refused.
  vimo_codec_v3_metadata_CarrierDazaInstruction_t bad{static_cast<vimo_channel_Id_t>(0),
                                                      {static_cast<vimo_codec_v3_metadata_DazaOpcode_t>(64), 1}};
  m = block_of(256);
  m.original_layout = 51;
  m.group_count = 2;
  m.groups[0] = one_channel(21);
  m.groups[1] = one_channel(21);
  m.groups[1].carrier_channel = 1;
  m.groups[1].channels[0].channel = 1;
  m.carrier_instruction_count = 1;
  m.carrier_instructions = &bad;
  std::vector<int32_t> b0(256), b1(256), d0(256), d1(256);
  vimo_Frames_void_t audio2{256, 48000, 24, 0, {}};
  audio2.channels[0] = b0.data();
  audio2.channels[1] = b1.data();
  vimo_Frames_void_t out2{256, 48000, 24, 0, {}};
  out2.channels[0] = d0.data();
  out2.channels[1] = d1.data();
  EXPECT_EQ(c.compose(&out2, audio2, m, true), VIMO_CODEC_V3_RC_INVALID_METADATA);
  m.carrier_instruction_count = 0;
  // A unit-level instruction goes to the first unit with room.
  m.room_type = {1, 2};
  ASSERT_EQ(c.compose(&out2, audio2, m, true), VIMO_RC_OK);
  EXPECT_TRUE(c.pending().empty());
  UnitRecord r;
  ASSERT_TRUE(parse_unit(&r, d0));
  bool room = false;
  for (const auto& i : r.instructions) room = room || (i.opcode == kOpRoomType && i.data == 2);
  EXPECT_TRUE(room);
  // A group for a channel outside the layout is refused.
  m.groups[1].carrier_channel = 9;
  EXPECT_EQ(c.compose(&out2, audio2, m, true), VIMO_CODEC_V3_RC_INVALID_METADATA);
  m.groups[1].carrier_channel = 1;
  out2.bit_depth = 16;
  EXPECT_EQ(c.compose(&out2, audio2, m, true), VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH);
}

// Unit-level instructions that find no room wait for a later unit; a newer
// value of the same instruction replaces the waiting one instead of queueing
// behind it.
TEST(Composer, AWaitingInstructionIsReplacedByItsNewerValue) {
  Composer c;
  ASSERT_EQ(c.init(3), VIMO_RC_OK);
  auto room_types_in = [](const std::vector<int32_t>& samples) {
    UnitRecord r;
    EXPECT_TRUE(parse_unit(&r, samples));
    std::vector<uint32_t> found;
    for (const auto& i : r.instructions) {
      if (i.opcode == kOpRoomType) found.push_back(i.data);
    }
    return found;
  };
  // Units of 16 samples with 12 data bits hold 192 bits: the header and the
  // layout's instruction list leave none for the 16-bit room type. 256
  // samples with 3 data bits leave 561.
  struct Step {
    uint32_t N;
    std::optional<int32_t> room_type;
    std::vector<uint32_t> pending;  // room types waiting after the unit
    std::vector<uint32_t> placed;   // room types in the units
  } steps[] = {
      {16, 2, {2}, {}},              // no room: waits
      {16, 5, {5}, {}},              // the newer value replaces it
      {16, std::nullopt, {5}, {}},   // still waiting
      {256, std::nullopt, {}, {5}},  // room: placed once, with the newest value
      {256, std::nullopt, {}, {}},   // and not again
      {256, 7, {}, {7}},             // with room a new value goes out at once
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& st = steps[i];
    const uint32_t N = st.N;
    std::vector<std::vector<int32_t>> a(2, std::vector<int32_t>(N)), o(2, std::vector<int32_t>(N));
    vimo_Frames_void_t audio{N, 48000, 24, 0, {}};
    vimo_Frames_void_t out{N, 48000, 24, 0, {}};
    for (int ch = 0; ch < 2; ++ch) audio.channels[ch] = a[ch].data(), out.channels[ch] = o[ch].data();
    vimo_codec_v3_MetadataUnitBlock_t m = block_of(N);
    m.original_layout = 51;
    m.group_count = 2;
    const uint8_t depth = N == 16 ? 12 : 21;
    m.groups[0] = one_channel(depth);
    m.groups[1] = one_channel(depth);
    m.groups[1].carrier_channel = 1;
    m.groups[1].channels[0].channel = 1;
    m.room_type = {st.room_type.has_value() ? 1u : 0u, st.room_type.value_or(0)};
    ASSERT_EQ(c.compose(&out, audio, m, true), VIMO_RC_OK) << i;
    std::vector<uint32_t> pending;
    for (const auto& p : c.pending()) {
      if (p.instruction.opcode == kOpRoomType) pending.push_back(p.instruction.data);
    }
    EXPECT_EQ(pending, st.pending) << i;
    std::vector<uint32_t> placed = room_types_in(o[0]);
    for (uint32_t v : room_types_in(o[1])) placed.push_back(v);
    EXPECT_EQ(placed, st.placed) << i;
  }
}

}  // namespace comp_codec_carrier_unit_test
}  // namespace vimo::codec::v3::unit::encoder
