#include "comp/zu/decoder/packet_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/decoder/testing/packets.h"
#include "comp/zu/schema/audio_stream_group.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/element_streams.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_packet_reader_test {

using schema::BitWriter;

using testing::Group;

Group group(uint32_t type, uint64_t first, uint64_t last, uint64_t payload_bits, uint8_t fill) {
  return testing::make_group(type, first, last, payload_bits, fill);
}

std::vector<uint8_t> packet(const vimo_zu_schema_Config_t& config, std::vector<Group>& groups) {
  return testing::Tailed(testing::config_payload(config, groups)).bytes;
}

bitstream::Span span_of(const std::vector<uint8_t>& bytes) {
  return {bytes.data(), bytes.size() - bitstream::Reader::kZeroTail, bytes.size()};
}

std::vector<uint8_t> payload_at(const std::vector<uint8_t>& bytes, const Unit& unit) {
  bitstream::Reader r;
  EXPECT_TRUE(r.open(span_of(bytes)));
  EXPECT_TRUE(r.skip_guarded(unit.payload_position));
  std::vector<uint8_t> out;
  for (uint64_t left = unit.payload_bits; left > 0;) {
    const uint32_t n = left >= 8 ? 8 : static_cast<uint32_t>(left);
    uint32_t v = 0;
    EXPECT_TRUE(r.read_guarded(n, v));
    out.push_back(static_cast<uint8_t>(v));
    left -= n;
  }
  return out;
}

struct Fixture {
  schema::testing::GeneratedConfig gen;
  memory::Manager manager = memory::Manager::heap();

  Fixture() : gen(testing::six_channel_shape(), 4) {}
};

TEST(PacketReader, UnitsOfTheEncodersAccessUnitReadBackWithTheirPayloadPositions) {
  Fixture f;
  std::vector<Group> groups;
  groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_awc, 0, 4, 37, 0xA5));
  groups.back().group.header.awc.is_lossless = 1;
  groups.back().group.header.awc.resample_factor = 2;
  groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_lfe, 4, 5, 9, 0x3C));
  groups.back().group.header.lfe.non_default_resample_factor = 1;
  groups.back().group.header.lfe.resample_factor = 320;
  // Variants a and b equal: no streams.
  groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_pcc, 5, 5, 1000, 0x81));
  groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_ext, 5, 6, 0, 0));
  int32_t values[1] = {2};
  groups.back().group.header.ext.track_id = 3;
  groups.back().group.header.ext.values = {1, values};
  const auto bytes = packet(f.gen.config, groups);

  ConfigParser parser;
  parser.reset(3);
  ConfigEntry entry;
  Version version;
  ASSERT_EQ(parser.parse(entry, span_of(bytes), f.manager, version), VIMO_RC_OK);
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(version.profile, 3u);
  ASSERT_EQ(entry.units.count, groups.size());
  for (uint64_t i = 0; i < groups.size(); ++i) {
    const Unit& u = entry.units.units[i];
    const auto& g = groups[i].group;
    EXPECT_EQ(u.type, g.asg_type) << i;
    EXPECT_EQ(u.present, 1u);
    EXPECT_EQ(u.header.awc.audio_stream_idx_range.first, g.header.awc.audio_stream_idx_range.first) << i;
    EXPECT_EQ(u.header.awc.audio_stream_idx_range.last, g.header.awc.audio_stream_idx_range.last) << i;
    EXPECT_EQ(u.payload_bits, g.payload_size) << i;
    EXPECT_EQ(payload_at(bytes, u), groups[i].payload) << i;
  }
  EXPECT_EQ(entry.units.units[0].header.awc.is_lossless, 1);
  EXPECT_EQ(entry.units.units[0].header.awc.resample_factor, 2u);
  EXPECT_EQ(entry.units.units[1].header.lfe.resample_factor, 320u);
  EXPECT_EQ(entry.units.units[3].header.ext.track_id, 3u);
  ASSERT_EQ(entry.units.units[3].header.ext.values.count, 1u);
  EXPECT_EQ(entry.units.units[3].header.ext.values.data[0], 2);
}

TEST(PacketReader, AScalableSetOverAnElementWithoutStreamsKeepsTheUnitsAfterIt) {
  // An object group without objects: its levels have no slots but still
  // their all-present bit; the group after the set must read where it was
  // written.
  schema::testing::ConfigShape shape = testing::six_channel_shape();
  shape.groups = 1;
  shape.objects_per_group = 0;
  schema::testing::GeneratedConfig gen(shape, 4);
  memory::Manager manager = memory::Manager::heap();
  std::vector<Group> groups;
  groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_awc, 0, 2, 21, 0x5A));
  groups.back().group.header.awc.resample_factor = 1;
  groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_sasc, 2, 2, 0, 0));
  auto& sasc = groups.back().group.header.sasc;
  sasc.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  sasc.element.object_group.schema_idx = 0;
  sasc.downsample_factor = 4;
  sasc.upsample_info.count = 2;
  sasc.upsample_info.data[0] = {2, {0, nullptr}};
  sasc.upsample_info.data[1] = {4, {0, nullptr}};
  groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_pwc, 2, 3, 13, 0xC3));
  const auto bytes = packet(gen.config, groups);

  ConfigParser parser;
  parser.reset(3);
  ConfigEntry entry;
  Version version;
  ASSERT_EQ(parser.parse(entry, span_of(bytes), manager, version), VIMO_RC_OK);
  ASSERT_EQ(entry.units.count, 3u);
  const auto& set = entry.units.units[1].header.sasc;
  EXPECT_EQ(set.downsample_factor, 4u);
  ASSERT_EQ(set.upsample_info.count, 2u);
  EXPECT_EQ(set.upsample_info.data[1].factor, 4u);
  EXPECT_EQ(set.upsample_info.data[1].streams.count, 0u);
  const Unit& last = entry.units.units[2];
  EXPECT_EQ(last.type, VIMO_ZU_SCHEMA_PDU_ASG_pwc);
  EXPECT_EQ(last.header.pwc.audio_stream_idx_range.first, 2u);
  EXPECT_EQ(last.header.pwc.audio_stream_idx_range.last, 3u);
  EXPECT_EQ(last.payload_bits, 13u);
  EXPECT_EQ(payload_at(bytes, last), groups[2].payload);
}

// The configuration part of a parsed entry written back, for comparing
// parses: a shared parse must write the same bits as a fresh one.
std::vector<uint8_t> written_back(const ConfigEntry& entry) {
  std::vector<Group> none;
  return testing::config_payload(entry.config, none);
}

// Packets whose configuration bits repeat the last one's (the stream-switch
// value aside) share its records and id and read exactly what a parser of
// their own reads; any other bit, an earlier configuration coming back, a
// configuration with object groups and a packet cut inside its
// configuration are read afresh.
TEST(PacketReader, ARepeatedConfigurationSharesTheLastOneAndReadsAsAFreshParse) {
  Fixture f;
  vimo_zu_schema_Config_t& c = f.gen.config;
  c.header.stream_switch = {1, 0};
  struct Packet {
    uint16_t stream_switch;
    uint32_t subblocks;  // another configuration bit
    uint8_t fill;        // the unit's payload
    bool shares_previous;
  };
  const std::vector<Packet> packets = {
      {7, 4, 0x11, false}, {65535, 4, 0x22, true}, {0, 4, 0x33, true},   {0, 2, 0x44, false},
      {9, 2, 0x55, true},  {9, 4, 0x66, false},    {300, 4, 0x77, true},
  };
  ConfigParser shared;
  shared.reset(3);
  std::vector<ConfigEntry> kept;  // the records of shared entries stay alive with them
  std::vector<std::vector<uint8_t>> bytes;
  for (size_t i = 0; i < packets.size(); ++i) {
    const Packet& p = packets[i];
    c.header.stream_switch.value = p.stream_switch;
    c.header.nr_subblocks = static_cast<uint8_t>(p.subblocks);
    std::vector<Group> groups;
    groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_awc, 0, 6, 29 + i, p.fill));
    groups.back().group.header.awc.resample_factor = 1;
    bytes.push_back(packet(c, groups));
    ConfigEntry entry;
    Version version;
    ASSERT_EQ(shared.parse(entry, span_of(bytes.back()), f.manager, version), VIMO_RC_OK) << i;
    ConfigParser own;
    own.reset(3);
    ConfigEntry fresh;
    ASSERT_EQ(own.parse(fresh, span_of(bytes.back()), f.manager, version), VIMO_RC_OK) << i;

    EXPECT_NE(entry.config_id, 0u) << i;
    if (i > 0) EXPECT_EQ(entry.config_id == kept.back().config_id, p.shares_previous) << i;
    EXPECT_EQ(entry.config.header.stream_switch.value, p.stream_switch) << i;
    EXPECT_EQ(entry.config.header.nr_subblocks, p.subblocks) << i;
    EXPECT_EQ(written_back(entry), written_back(fresh)) << i;
    ASSERT_EQ(entry.units.count, 1u) << i;
    EXPECT_EQ(entry.units.units[0].payload_position, fresh.units.units[0].payload_position) << i;
    EXPECT_EQ(entry.units.units[0].payload_bits, 29 + i) << i;
    EXPECT_EQ(payload_at(bytes.back(), entry.units.units[0]), groups[0].payload) << i;
    kept.push_back(std::move(entry));
  }
  // The packets of the first id still read as their own bytes say.
  EXPECT_EQ(kept[0].config_id, kept[2].config_id);
  EXPECT_EQ(kept[0].config.header.stream_switch.value, 7);
  EXPECT_EQ(kept[1].config.header.stream_switch.value, 65535);

  // A packet cut inside the configuration (the zero tail standing in for
  // the rest) fails as a parser of its own fails, and the next whole one
  // still reads.
  const std::vector<uint8_t>& last = bytes.back();
  std::vector<uint8_t> cut(last.begin(), last.begin() + 6);
  cut.resize(cut.size() + bitstream::Reader::kZeroTail, 0);
  ConfigEntry entry;
  Version version;
  ConfigParser own;
  own.reset(3);
  EXPECT_EQ(own.parse(entry, span_of(cut), f.manager, version), VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED);
  EXPECT_EQ(shared.parse(entry, span_of(cut), f.manager, version), VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED);
  ConfigEntry again;
  ASSERT_EQ(shared.parse(again, span_of(last), f.manager, version), VIMO_RC_OK);
  EXPECT_EQ(written_back(again), written_back(kept.back()));

  // With object groups every packet is read afresh and shares nothing.
  schema::testing::ConfigShape shape = testing::six_channel_shape();
  shape.groups = 1;
  shape.objects_per_group = 2;
  schema::testing::GeneratedConfig objects(shape, 4);
  std::vector<Group> groups;
  groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_awc, 0, 8, 16, 0x5A));
  groups.back().group.header.awc.resample_factor = 1;
  const auto with_objects = packet(objects.config, groups);
  ConfigParser parser;
  parser.reset(3);
  for (int i = 0; i < 2; ++i) {
    ConfigEntry e;
    ASSERT_EQ(parser.parse(e, span_of(with_objects), f.manager, version), VIMO_RC_OK) << i;
    EXPECT_EQ(e.config_id, 0u) << i;
  }
}

// A configuration that differs from the last one in any single bit is no
// repeat: whichever bit of the packet before its units is flipped, the
// parser that holds the last configuration reads what a parser of its own
// reads (the stream-switch value's bits, which a repeat may differ in,
// read so too).
TEST(PacketReader, AConfigurationOneBitAwayFromTheLastIsReadAfresh) {
  Fixture f;
  vimo_zu_schema_Config_t& c = f.gen.config;
  c.header.stream_switch = {1, 5};
  std::vector<Group> groups;
  groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_awc, 0, 6, 40, 0x3C));
  groups.back().group.header.awc.resample_factor = 1;
  const std::vector<uint8_t> original = packet(c, groups);
  Version version;
  ConfigParser own;
  own.reset(3);
  ConfigEntry first;
  ASSERT_EQ(own.parse(first, span_of(original), f.manager, version), VIMO_RC_OK);
  ASSERT_NE(first.config_id, 0u);
  ASSERT_EQ(first.units.count, 1u);
  const uint64_t before_units = first.units.units[0].payload_position;
  ASSERT_GT(before_units, 64u) << "a configuration longer than one eight-byte word";
  ConfigParser shared;
  shared.reset(3);
  uint64_t flips = 0;
  for (uint64_t b = 0; b < before_units; ++b) {
    ConfigEntry last;
    ASSERT_EQ(shared.parse(last, span_of(original), f.manager, version), VIMO_RC_OK) << b;
    std::vector<uint8_t> flipped = original;
    flipped[b >> 3] ^= static_cast<uint8_t>(1u << (b & 7));
    ConfigParser alone;
    alone.reset(3);
    ConfigEntry fresh;
    const vimo_ReturnCode_t rc = alone.parse(fresh, span_of(flipped), f.manager, version);
    ConfigEntry entry;
    ASSERT_EQ(shared.parse(entry, span_of(flipped), f.manager, version), rc) << b;
    if (rc != VIMO_RC_OK) continue;
    ++flips;
    ASSERT_EQ(written_back(entry), written_back(fresh)) << b;
  }
  EXPECT_GT(flips, before_units / 2) << "most flips still parse";
}

// Packets that repeat a configuration count the streams of whatever element
// their scalable sets name, as a parser of their own counts them: elements
// of other stream counts in turn, one named again, the same bed without its
// LFE. A count taken for another element misreads the set's slots and every
// unit after it.
TEST(PacketReader, ARepeatedConfigurationCountsTheStreamsOfEachElementItsUnitsName) {
  schema::testing::ConfigShape shape = testing::six_channel_shape();
  shape.beds = 2;
  schema::testing::GeneratedConfig gen(shape, 4);
  const vimo_zu_schema_Config_t& c = gen.config;
  memory::Manager manager = memory::Manager::heap();
  struct Element {
    uint32_t bed;
    uint32_t variant;
    uint32_t skip_lfe;
    uint64_t streams;  // as the element walk counts them
  };
  // Bed 0 carries 5, 4 (without LFE), 3 and 2 streams in its two variants,
  // bed 1 6 and 5: the counts differ from packet to packet.
  const std::vector<Element> elements = {
      {0, 0, 0, 5}, {1, 0, 0, 6}, {0, 1, 0, 3}, {0, 0, 0, 5}, {0, 0, 1, 4},
      {1, 0, 1, 5}, {0, 1, 1, 2}, {1, 0, 0, 6}, {0, 0, 1, 4},
  };
  ConfigParser shared;
  shared.reset(3);
  uint64_t first_id = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    std::vector<Group> groups;
    groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_awc, 0, 8, 21, 0x5A));
    groups.back().group.header.awc.resample_factor = 1;
    groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_sasc, 8, 8, 0, 0));
    auto& sasc = groups.back().group.header.sasc;
    sasc.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
    sasc.element.channel_bed.schema_idx = e.bed;
    sasc.element.channel_bed.variant = e.variant;
    sasc.element.channel_bed.skip_lfe = e.skip_lfe;
    ASSERT_EQ(element_stream_count(sasc.element, schema::Composer(&c), std::nullopt, manager), e.streams) << i;
    sasc.downsample_factor = 2;
    sasc.upsample_info.count = 1;
    std::vector<vimo::Optional<uint64_t>> slots(e.streams);
    for (uint64_t k = 0; k < e.streams; ++k) slots[k] = {1, 8 - e.streams + k};
    sasc.upsample_info.data[0] = {2, {slots.size(), slots.data()}};
    groups.push_back(group(VIMO_ZU_SCHEMA_PDU_ASG_pwc, 8, 9, 11 + i, static_cast<uint8_t>(0x30 + i)));
    const auto bytes = packet(c, groups);

    ConfigEntry entry;
    Version version;
    ASSERT_EQ(shared.parse(entry, span_of(bytes), manager, version), VIMO_RC_OK) << i;
    if (i == 0) first_id = entry.config_id;
    EXPECT_EQ(entry.config_id, first_id) << i;  // every packet shares the first one's configuration
    ConfigParser own;
    own.reset(3);
    ConfigEntry fresh;
    ASSERT_EQ(own.parse(fresh, span_of(bytes), manager, version), VIMO_RC_OK) << i;
    ASSERT_EQ(entry.units.count, 3u) << i;
    ASSERT_EQ(entry.units.units[1].header.sasc.upsample_info.count, 1u) << i;
    EXPECT_EQ(entry.units.units[1].header.sasc.upsample_info.data[0].streams.count, e.streams) << i;
    const Unit& last = entry.units.units[2];
    EXPECT_EQ(last.type, VIMO_ZU_SCHEMA_PDU_ASG_pwc) << i;
    EXPECT_EQ(last.payload_position, fresh.units.units[2].payload_position) << i;
    EXPECT_EQ(last.payload_bits, 11 + i) << i;
    EXPECT_EQ(payload_at(bytes, last), groups[2].payload) << i;
  }
}

TEST(PacketReader, VersionAndProfileAreChecked) {
  Fixture f;
  std::vector<Group> none;
  struct Case {
    uint16_t major;
    uint32_t profile;
    uint32_t supported;
    vimo_ReturnCode_t rc;
  };
  const Case cases[] = {
      {1, 3, 3, VIMO_RC_OK},
      {1, 3, 2, VIMO_ZU_V1_DECODER_RC_ENCODED_PROFILE_NOT_SUPPORTED},
      {2, 0, 3, VIMO_ZU_V1_DECODER_RC_CODEC_VERSION_INVALID},
  };
  for (const auto& c : cases) {
    f.gen.config.header.codec = {c.major, c.profile};
    const auto bytes = packet(f.gen.config, none);
    ConfigParser parser;
    parser.reset(c.supported);
    ConfigEntry entry;
    Version version;
    EXPECT_EQ(parser.parse(entry, span_of(bytes), f.manager, version), c.rc) << c.major << " " << c.profile;
    EXPECT_EQ(version.major, c.major);
  }
}

TEST(PacketReader, UnitCountBeyondTheBitsLeftIsRefusedBeforeAllocating) {
  Fixture f;
  std::vector<uint8_t> bytes;
  // A count of thousands of units with nothing behind it.
  BitWriter w;
  schema::SizeContext ctx = schema::SizeContext::with_identity_map();
  ASSERT_TRUE(schema::write_Config(w, f.gen.config, ctx));
  const uint32_t k = f.gen.config.header.audio_stream_idx_bw;
  ASSERT_TRUE(w.write_rice(uint64_t{200} << k, k));
  bytes.assign(w.data(), w.data() + w.byte_size());
  bytes.resize(bytes.size() + 8, 0);
  ConfigParser parser;
  parser.reset(3);
  ConfigEntry entry;
  Version version;
  EXPECT_EQ(parser.parse(entry, span_of(bytes), f.manager, version), VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED);
  EXPECT_EQ(entry.units.units, nullptr);
}

TEST(PacketReader, HeaderEdges) {
  Fixture f;
  f.gen.config.header.audio_stream_idx_bw = 3;
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, uint32_t>> fields;  // (value, bits)
    bool ok;
    uint64_t streams;
  };
  const Case cases[] = {
      // lfe: one stream, default factor: nothing more is read.
      {"lfe default", {{2, 3}, {0, 3}, {0, 1}, {0, 1}, {0, 8}, {1, 1}}, true, 1},
      {"lfe factor index 5", {{2, 3}, {0, 3}, {1, 1}, {5, 3}}, false, 0},
      {"lfe factor index 4", {{2, 3}, {0, 3}, {1, 1}, {4, 3}, {0, 1}, {0, 8}}, true, 1},
      // ext with width 0: the values run 0, 1, 2.
      {"ext width 0", {{7, 3}, {2, 3}, {1, 3}, {0, 3}}, true, 3},
      {"unknown type past the data", {{0, 3}}, false, 0},
  };
  for (const auto& c : cases) {
    BitWriter w;
    for (const auto& [v, n] : c.fields) ASSERT_TRUE(w.write_uint(v, n)) << c.name;
    std::vector<uint8_t> bytes(w.data(), w.data() + w.byte_size());
    bytes.resize(bytes.size() + 8, 0);
    bitstream::Reader r;
    ASSERT_TRUE(r.open(span_of(bytes)));
    ReadContext ctx;
    ctx.widths.header = &f.gen.config.header;
    ctx.widths.update_widths();
    Unit unit;
    ASSERT_EQ(read_unit(r, f.gen.config, ctx, f.manager, unit), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(ctx.next_stream, c.streams) << c.name;
    if (unit.type == VIMO_ZU_SCHEMA_PDU_ASG_ext) {
      ASSERT_EQ(unit.header.ext.values.count, 3u);
      for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(unit.header.ext.values.data[i], i);
      EXPECT_EQ(unit.payload_bits, 0u);
      EXPECT_EQ(unit.payload_position, r.bit_position());
    }
  }
}

}  // namespace comp_zu_decoder_packet_reader_test
}  // namespace vimo::zu::decoder
