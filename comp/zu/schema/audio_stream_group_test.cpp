/*
 * Compares the group writers' output with exact bit strings, running nearly every case through
 * both sinks by way of write_both. AsgFixture supplies a small configuration, and its header
 * method writes a group from a fresh context at a chosen stream position. The expected strings are
 * in stream order, so each fixed-width field shows its low bit first: type 6 reads 011.
 */
#include "comp/zu/schema/audio_stream_group.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "comp/zu/schema/testing/bits.h"

namespace vimo::zu::schema {
namespace comp_zu_schema_audio_stream_group_test {

using testing::bits_of;
using testing::field;

// Writes with both sinks from the same starting context; the counter must
// agree with the writer on the outcome and the width.
struct Written {
  // The writer's result; the counter's is only compared with it.
  bool ok;
  // After a refusal this holds whatever was written before it, so it means something only when ok
  // is true.
  std::string bits;
};
template <typename F>
Written write_both(F&& write) {
  // The two sinks have different types, so the callable must be generic and is run twice; state it
  // changes has to be fresh on each run.
  BitWriter w;
  BitCounter c;
  const bool written = write(w);
  const bool counted = write(c);
  EXPECT_EQ(written, counted);
  // Widths are compared on success only, since a refusal may leave either sink part-way through a
  // group.
  if (written) {
    EXPECT_EQ(w.bit_size(), c.bit_size());
  }
  return {written, bits_of(w)};
}

TEST(AsgCodings, ThreeValueFactorAndPayloadSize) {
  EXPECT_EQ(write_both([](auto& w) { return write_three_value(w, 0); }).bits, "0");
  EXPECT_EQ(write_both([](auto& w) { return write_three_value(w, 1); }).bits, "10");
  EXPECT_EQ(write_both([](auto& w) { return write_three_value(w, 2); }).bits, "11");
  EXPECT_FALSE(write_both([](auto& w) { return write_three_value(w, 3); }).ok);
  EXPECT_EQ(write_both([](auto& w) { return write_factor(w, 4); }).bits, "11");
  EXPECT_FALSE(write_both([](auto& w) { return write_factor(w, 3); }).ok);

  // The sizes sit where the code changes shape: 256 is the last with no leading one-bit, 257 the
  // first with one and 769 the first with two. 513 sets only the top value bit, which comes last
  // in the stream.
  const struct {
    uint64_t s;
    std::string bits;
  } sizes[] = {
      {1, "000000000"},
      {256, "0" + std::string(8, '1')},
      {257, "10" + std::string(9, '0')},
      {513, "10" + std::string(8, '0') + "1"},
      {768, "10" + std::string(8, '1') + "1"},
      {769, "110" + std::string(10, '0')},
  };
  for (const auto& c : sizes) {
    const auto r = write_both([&](auto& w) { return write_payload_size(w, c.s); });
    EXPECT_EQ(r.bits, c.bits) << c.s;
    EXPECT_EQ(payload_size_code_bits(c.s), c.bits.size()) << c.s;
  }
  EXPECT_FALSE(write_both([](auto& w) { return write_payload_size(w, 0); }).ok);
  // The largest size brings the value field to its full 64 bits.
  EXPECT_TRUE(write_both([](auto& w) { return write_payload_size(w, ~uint64_t{0}); }).ok);
}

TEST(AsgCodings, ExtDeltaWidths) {
  // Deltas of the rows: 5, 0, 1 need 3 bits plus sign; 2, -2 need 2 plus sign; 0, 0, 0 need none;
  // a lone -1 needs the sign bit only. The last row's second delta is one below the 32-bit
  // minimum.
  const struct {
    std::vector<int32_t> values;
    uint32_t width;
  } cases[] = {{{5, 6, 8}, 4}, {{2, 1}, 3}, {{0, 1, 2}, 0}, {{-1}, 1}, {{0, -2147483647 - 1}, 0}};
  for (const auto& c : cases) {
    // Starts at a value that no row expects, so a width left unset shows up.
    uint32_t width = 99;
    const bool ok = ext_delta_width(c.values.data(), c.values.size(), width);
    // Picks out the overflowing row by its second value; that row's width entry is not compared.
    if (c.values.size() == 2 && c.values[1] < -1000) {
      EXPECT_FALSE(ok);  // the delta leaves 32 bits
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(width, c.width);
  }
}

// A configuration with one channel bed (channel variant masks 0b11, 0b10,
// 0b01, 0b10) and one object group of two objects; streams 0 to 5.
struct AsgFixture {
  // The configuration and context below point into these members, so a fixture must stay where it
  // was built: a copy would still refer to the first one.
  std::array<vimo_zu_schema_Channel_t, 4> channels{};
  std::array<vimo_zu_schema_Object_t, 2> objects{};
  vimo_zu_schema_ObjectGroup_t group{};
  vimo_zu_schema_Bed_t bed{};
  vimo_zu_schema_Config_t config{};
  // With the identity map, a stream index and its position are the same number in these tests.
  SizeContext ctx = SizeContext::with_identity_map();

  AsgFixture() {
    // Bit v of a mask says that the channel belongs to variant v. Two channels are in variant 1
    // but not in 0, which the pcc test counts on.
    const uint8_t masks[] = {0b11, 0b10, 0b01, 0b10};
    const int ids[] = {0, 1, 0, 1};
    for (size_t i = 0; i < channels.size(); ++i) {
      channels[i].variant_mask = masks[i];
      channels[i].id = static_cast<vimo_channel_Id_t>(ids[i]);
      channels[i].audio_stream_idx = i;
    }
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    bed.config.channels.variants.count = 2;
    bed.config.channels.variants.data[0] = 0x3;
    bed.config.channels.variants.data[1] = 0x3;
    bed.config.channels.channels = {channels.size(), channels.data()};
    objects[0].audio_stream_idx = 4;
    objects[1].audio_stream_idx = 5;
    group.objects = {objects.size(), objects.data()};
    config.header.nr_beds = 1;
    config.header.nr_object_groups = 1;
    config.header.audio_stream_idx_bw = 2;
    config.data.beds = {1, &bed};
    config.data.object_groups = {1, &group};
    ctx.header = &config.header;
    ctx.config = &config;
    // Called last, when the counts and pointers are in place. With one bed and one object group
    // their indices take 0 bits, so they do not show in the expected strings.
    ctx.update_widths();
  }

  Written header(const vimo_zu_schema_pdu_AudioStreamGroup_t& g, uint64_t position = 0) {
    return write_both([&](auto& w) {
      // Each sink gets its own copy: a group that moves the position would otherwise make the
      // second run fail its range check.
      SizeContext c = ctx;
      c.stream_position = position;
      return write_audio_stream_group(w, g, c);
    });
  }
};

vimo_zu_schema_pdu_AudioStreamGroup_t group_of(uint32_t type) {
  vimo_zu_schema_pdu_AudioStreamGroup_t g;
  // Zeroes the payload tag as well, which the tests leave alone and the writer accepts as the
  // bytes form.
  std::memset(&g, 0, sizeof g);
  g.asg_type = type;
  return g;
}

TEST(AsgHeaders, CodedTypesWriteTheirStreamCountAndFields) {
  AsgFixture f;
  auto awc = group_of(VIMO_ZU_SCHEMA_PDU_ASG_awc);
  // Four streams are written as 3 in two bits, then the lossless flag, then factor 2 as 1, 0.
  awc.header.awc = {{0, 4}, 1, 2};
  // A one-bit payload: the size code of nine zeros, then the bit.
  uint8_t byte = 0xFF;
  awc.payload_size = 1;
  awc.payload.bytes = {1, &byte};
  EXPECT_EQ(f.header(awc).bits,
            "000"
            "11"
            "1"
            "10"
            "000000000"
            "1");

  awc.header.awc.audio_stream_idx_range = {0, 0};  // empty
  EXPECT_FALSE(f.header(awc).ok);
  awc.header.awc.audio_stream_idx_range = {1, 3};  // not at the running position
  EXPECT_FALSE(f.header(awc).ok);
  // The same range is accepted once the running position is 1, so the refusal before it was due to
  // the position alone.
  EXPECT_TRUE(f.header(awc, 1).ok);
  awc.header.awc.resample_factor = 3;
  EXPECT_FALSE(f.header(awc, 1).ok);

  auto lfe = group_of(VIMO_ZU_SCHEMA_PDU_ASG_lfe);
  lfe.payload_size = 1;
  lfe.payload.bytes = {1, &byte};
  // Factor 160 has index 2 in the table, written low bit first as 010.
  lfe.header.lfe = {{0, 1}, 1, 160};
  EXPECT_EQ(f.header(lfe).bits.substr(0, 9),
            "010"
            "00"
            "1"
            "010");
  lfe.header.lfe.resample_factor = 100;
  EXPECT_FALSE(f.header(lfe).ok);
  // The factor is still 100, refused a moment ago, but with the flag clear it is not looked at.
  lfe.header.lfe.non_default_resample_factor = 0;
  EXPECT_EQ(f.header(lfe).bits.substr(0, 6),
            "010"
            "00"
            "0");

  // A payload stored in the wrong number of bytes fails the writer; the
  // counter, which never sees bytes, counts the declared size.
  auto pwc = group_of(VIMO_ZU_SCHEMA_PDU_ASG_pwc);
  pwc.header.pwc = {{0, 2}};
  pwc.payload_size = 9;
  pwc.payload.bytes = {1, &byte};
  // Uses the writer directly, because write_both expects the two sinks to agree and here they
  // differ: 9 bits need two bytes and one is stored.
  BitWriter w;
  SizeContext c = f.ctx;
  EXPECT_FALSE(write_audio_stream_group(w, pwc, c));
  // A zero size is refused by the size code itself, so both sinks agree again.
  pwc.payload_size = 0;
  EXPECT_FALSE(f.header(pwc).ok);
}

TEST(AsgHeaders, PccCoversTheChannelsOfTheOriginalVariantOnly) {
  AsgFixture f;
  auto pcc = group_of(VIMO_ZU_SCHEMA_PDU_ASG_pcc);
  uint8_t byte = 0;
  pcc.payload_size = 1;
  pcc.payload.bytes = {1, &byte};
  pcc.header.pcc = {{0, 2}, 0, 1, 0};  // masks 0b10 twice: 2 streams
  const auto r = f.header(pcc);
  ASSERT_TRUE(r.ok);
  // Type 3, original variant 1 and carrier variant 0. No stream count appears, as it follows from
  // the bed.
  EXPECT_EQ(r.bits.substr(0, 7),
            "110"
            "10"
            "00");
  // Claims three streams where the masks yield two.
  pcc.header.pcc.audio_stream_idx_range = {0, 3};
  EXPECT_FALSE(f.header(pcc).ok);
  pcc.header.pcc.bed_idx = 1;
  EXPECT_FALSE(f.header(pcc).ok);
}

TEST(AsgHeaders, PocMayNotCutAnObjectGroup) {
  AsgFixture f;
  auto poc = group_of(VIMO_ZU_SCHEMA_PDU_ASG_poc);
  uint8_t byte = 0;
  poc.payload_size = 1;
  poc.payload.bytes = {1, &byte};
  // write_stream_count reads this width through the context's header pointer, so update_widths
  // need not run again.
  f.config.header.audio_stream_idx_bw = 3;
  // The objects are streams 4 and 5. Range 4 to 6 holds both, 3 to 5 only the first, and 0 to 4
  // neither, so just the middle one is refused.
  poc.header.poc = {{4, 6}, 0, 0};
  EXPECT_TRUE(f.header(poc, 4).ok);
  poc.header.poc = {{3, 5}, 0, 0};
  EXPECT_FALSE(f.header(poc, 3).ok);
  poc.header.poc = {{0, 4}, 0, 0};
  EXPECT_TRUE(f.header(poc, 0).ok);
}

TEST(AsgHeaders, ExtWritesItsDeltas) {
  AsgFixture f;
  auto ext = group_of(VIMO_ZU_SCHEMA_PDU_ASG_ext);
  std::array<int32_t, 3> values{5, 6, 8};
  ext.header.ext = {{0, 3}, 1, {values.size(), values.data()}};
  const auto r = f.header(ext);
  ASSERT_TRUE(r.ok);
  // type 7, count 2, id 1 (one group), w 4 in two groups (01, 00), deltas 5, 0, 1.
  EXPECT_EQ(r.bits,
            "111"
            "01"
            "100"
            "101"
            "000" +
                field(5, 4) + field(0, 4) + field(1, 4));
  std::array<int32_t, 3> flat{0, 1, 2};
  ext.header.ext.values = {flat.size(), flat.data()};
  // Type, stream count, track id and a zero width, with no delta bits after them: 11 bits.
  EXPECT_EQ(f.header(ext).bits.size(), 3u + 2 + 3 + 3);
  ext.header.ext.values.count = 2;  // not one per stream
  EXPECT_FALSE(f.header(ext).ok);
  // The value count is put right again, so the payload size is the only reason left to refuse.
  ext.payload_size = 1;
  ext.header.ext.values.count = 3;
  EXPECT_FALSE(f.header(ext).ok);
}

TEST(AsgHeaders, SascChecksItsRangeElementAndLevels) {
  AsgFixture f;
  f.config.header.audio_stream_idx_bw = 3;
  // Object group 0 has 2 streams (4, 5): one level of factor 2 naming both,
  // which the running position has just passed.
  std::array<vimo::Optional<uint64_t>, 2> slots{{{1, 4}, {1, 5}}};
  auto sasc = group_of(VIMO_ZU_SCHEMA_PDU_ASG_sasc);
  auto& h = sasc.header.sasc;
  h.audio_stream_idx_range = {6, 6};
  h.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  h.downsample_factor = 2;
  h.upsample_info.count = 1;
  h.upsample_info.data[0] = {2, {slots.size(), slots.data()}};
  const auto ok = f.header(sasc, 6);
  ASSERT_TRUE(ok.ok);
  // type 6, tag 0, group index (0 bits), factor 2, one level, all present.
  EXPECT_EQ(ok.bits,
            "011"
            "00"
            "10"
            "10"
            "1");

  // Slot 0 still names 4, but with a single present slot the expected position is 6 - 1 = 5.
  slots[1].valid = 0;  // one present slot: it must name position 5
  EXPECT_FALSE(f.header(sasc, 6).ok);
  slots[0].value = 5;
  // The last two parts are the 0 for "not all present" and one presence bit for each slot.
  EXPECT_EQ(f.header(sasc, 6).bits,
            "011"
            "00"
            "10"
            "10"
            "0"
            "10");
  // The header points at this array, so restoring it makes sasc valid again for the cases below.
  slots = {{{1, 4}, {1, 5}}};

  // Each row changes one field of a header that passes, so the refusal can only come from that
  // field.
  const struct {
    const char* what;
    void (*breaks)(vimo_zu_schema_pdu_sasc_Header_t&);
  } refusals[] = {
      {"non-empty range", [](auto& x) { x.audio_stream_idx_range.last = 7; }},
      {"tag 3", [](auto& x) { x.element.tag = 3; }},
      {"process_scg on a group", [](auto& x) { x.process_scg = 1; }},
      {"three levels", [](auto& x) { x.upsample_info.count = 3; }},
      {"factor 4 at level 0", [](auto& x) { x.upsample_info.data[0].factor = 4; }},
      {"slot count", [](auto& x) { x.upsample_info.data[0].streams.count = 1; }},
      {"downsample 3", [](auto& x) { x.downsample_factor = 3; }},
  };
  for (const auto& r : refusals) {
    // A shallow copy that still shares the slots array; a row may change header fields, but a
    // changed slot would carry over into later rows.
    auto broken = sasc;
    r.breaks(broken.header.sasc);
    EXPECT_FALSE(f.header(broken, 6).ok) << r.what;
  }
  auto with_payload = sasc;
  // A sasc group has no payload, so one declared bit is enough for a refusal.
  with_payload.payload_size = 1;
  EXPECT_FALSE(f.header(with_payload, 6).ok);
}

}  // namespace comp_zu_schema_audio_stream_group_test
}  // namespace vimo::zu::schema
