/*
 * Checks the configuration reader against bits from the schema writer and against headers put
 * together field by field. Generated configurations go through write_config into a Bits buffer,
 * whose reader feeds read_config_header or, by way of ReadBack, read_config. The result is
 * compared with the source field by field, or written again and compared as bits. HeaderBits and
 * with_bit_repeated supply input that has to be refused, and the cut-short tests offer only the
 * front of a good stream. A reader works on a buffer inside its Bits, so the Bits has to outlive
 * it.
 */
#include "comp/zu/decoder/config_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_config_reader_test {

using schema::BitWriter;

// The written bits with the reader's zero tail behind them.
struct Bits {
  std::vector<uint8_t> bytes;
  // Length of the written data in bytes, without the zero tail that `bytes` also holds.
  uint64_t size = 0;

  explicit Bits(const BitWriter& w) : bytes(w.data(), w.data() + w.byte_size()), size(w.byte_size()) {
    bytes.resize(size + bitstream::Reader::kZeroTail, 0);
  }
  // Gives a reader over the first `keep_bytes` bytes only. Callers pass at most `size`; a smaller
  // value stands for a stream cut short.
  bitstream::Reader reader(uint64_t keep_bytes) const {
    // A shorter buffer still needs its eight zero bytes behind the data.
    std::vector<uint8_t>& b = const_cast<std::vector<uint8_t>&>(scratch_);
    b.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep_bytes));
    // Zeroes, not the bytes that were cut off, follow the kept data, so a shortened stream cannot
    // be completed from what used to stand there.
    b.resize(keep_bytes + bitstream::Reader::kZeroTail, 0);
    bitstream::Reader r;
    // The three values are the start, the length of the real data and the length with the tail.
    // The second one tells the reader where the data ends.
    EXPECT_TRUE(r.open({b.data(), keep_bytes, b.size()}));
    return r;
  }

 private:
  std::vector<uint8_t> scratch_;
};

// Writes with a fresh size context on each call, so no widths carry over from an earlier
// configuration. EXPECT is used because ASSERT cannot return from a function with a result; after
// a failed write the bits written so far are still returned.
BitWriter write_config(const vimo_zu_schema_Config_t& config) {
  BitWriter w;
  schema::SizeContext ctx = schema::SizeContext::with_identity_map();
  EXPECT_TRUE(schema::write_Config(w, config, ctx));
  return w;
}

// Uses EXPECT throughout, so one run reports every field that differs.
void expect_same_header(const vimo_zu_schema_ConfigHeader_t& a, const vimo_zu_schema_ConfigHeader_t& b) {
  EXPECT_EQ(a.codec.version, b.codec.version);
  EXPECT_EQ(a.codec.profile, b.codec.profile);
  EXPECT_EQ(a.is_supplemental_abr_block, b.is_supplemental_abr_block);
  EXPECT_EQ(a.sample_rate, b.sample_rate);
  EXPECT_EQ(a.bit_depth, b.bit_depth);
  EXPECT_EQ(a.block_size_id, b.block_size_id);
  EXPECT_EQ(a.block_size, b.block_size);
  EXPECT_EQ(a.nr_subblocks, b.nr_subblocks);
  EXPECT_EQ(a.truncated_block_size.has_value(), b.truncated_block_size.has_value());
  // A value is compared only where `a` has one; the check above has already reported the case
  // where only one side does.
  if (a.truncated_block_size.has_value()) {
    EXPECT_EQ(a.truncated_block_size.value, b.truncated_block_size.value);
  }
  EXPECT_EQ(a.audio_stream_idx_bw, b.audio_stream_idx_bw);
  EXPECT_EQ(a.txt_size_bw, b.txt_size_bw);
  EXPECT_EQ(a.stream_switch.has_value(), b.stream_switch.has_value());
  if (a.stream_switch.has_value()) {
    EXPECT_EQ(a.stream_switch.value, b.stream_switch.value);
  }
  EXPECT_EQ(a.is_transport_mode, b.is_transport_mode);
  EXPECT_EQ(a.nr_programs, b.nr_programs);
  EXPECT_EQ(a.nr_beds, b.nr_beds);
  EXPECT_EQ(a.nr_object_groups, b.nr_object_groups);
  EXPECT_EQ(a.nr_switch_groups, b.nr_switch_groups);
  EXPECT_EQ(a.default_program_idx, b.default_program_idx);
  EXPECT_EQ(a.default_binaural_program_idx, b.default_binaural_program_idx);
  EXPECT_EQ(a.position_high_resolution, b.position_high_resolution);
  EXPECT_EQ(a.nr_extensions, b.nr_extensions);
}

TEST(ConfigHeaderReader, ReadsBackWhatTheWriterWrote) {
  struct Case {
    const char* name;
    uint32_t rate;
    vimo_bool_t supplemental;
    uint32_t block_size_id;
    uint16_t block_size;
    uint32_t programs;
    uint32_t subblocks;
  };
  const Case cases[] = {
      {"listed rate", 48000, 0, VIMO_ZU_USER_BS_1024, 1024, 1, 4},
      {"listed rate coded explicitly", 48000, 1, VIMO_ZU_USER_BS_1024, 1024, 1, 1},
      {"unlisted rate", 50000, 0, VIMO_ZU_USER_BS_1024, 1024, 1, 128},
      {"second size of an alternating id", 44100, 0, 8, 802, 3, 2},
      {"first size of an alternating id", 44100, 0, 8, 800, 2, 8},
      {"custom size", 96000, 0, 31, 4096, 1, 4},
  };
  for (const auto& c : cases) {
    // The seed also picks the optional parts: 1 gives one object group and leaves the optional
    // fields as generated, 2 gives no group and a truncated block, 3 gives one group and a
    // stream-switch value.
    for (uint64_t seed : {1, 2, 3}) {
      schema::testing::ConfigShape shape;
      shape.programs = c.programs;
      shape.nr_subblocks = c.subblocks;
      shape.groups = static_cast<uint32_t>(seed % 2);
      schema::testing::GeneratedConfig gen(shape, seed);
      auto& h = gen.config.header;
      h.sample_rate = c.rate;
      h.is_supplemental_abr_block = c.supplemental;
      h.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(c.block_size_id);
      h.block_size = c.block_size;
      // One sample below the block size, for instance 1023 for 1024, so the truncated size is in
      // range yet cannot be mistaken for the full one.
      if (seed == 2) h.truncated_block_size = {1, static_cast<uint16_t>(c.block_size - 1)};
      if (seed == 3) h.stream_switch = {1, 4096};
      const Bits bits(write_config(gen.config));
      auto r = bits.reader(bits.size);
      vimo_zu_schema_ConfigHeader_t read{};
      ReadContext ctx;
      ASSERT_TRUE(read_config_header(r, read, ctx)) << c.name << " " << seed;
      // expect_same_header knows nothing of the case, so the trace adds its name to failures
      // reported from there.
      SCOPED_TRACE(c.name);
      expect_same_header(read, h);
      // The flag is derived from the programme count: false for 1, true for the cases with 2 and
      // 3.
      EXPECT_EQ(ctx.several_programs, c.programs > 1);
    }
  }
}

// A header written field by field, so that values the writer refuses can be
// put in front of the reader.
struct HeaderBits {
  // The default code 2 expands to 48000. Code 7 means that the rate itself follows in 20 bits.
  uint32_t rate_code = 2;
  uint32_t explicit_rate = 0;
  uint32_t block_size_id = VIMO_ZU_USER_BS_1024;
  // With -1 no bit is written. Block size id 8 needs the bit, and 1 selects its second size, 802
  // instead of 800.
  int32_t choice = -1;  // the alternating size bit, when written
  bool truncated = false;
  // Has to be at least 1 when `truncated` is set, since the size is coded less one.
  uint32_t truncated_size = 0;
  bool transport = true;
  uint32_t extensions = 0;

  // The order of the writes is the header's bit order, so a field moved here shifts everything the
  // reader takes after it. The `ok` chain stops at the first write that fails, and the single
  // check at the end reports it.
  BitWriter write() const {
    BitWriter w;
    bool ok = w.write_unary(1) && w.write_unary(0) && w.write_uint(rate_code, 3);
    if (rate_code == 7) ok = ok && w.write_uint(explicit_rate, 20);
    ok = ok && w.write_bit(false) && w.write_uint(block_size_id, 5);
    if (choice >= 0) ok = ok && w.write_uint(static_cast<uint32_t>(choice), 1);
    ok = ok && w.write_uint(0, 3) && w.write_bit(truncated);
    // Twelve bits hold the size less one: 1025 is written as 1024 and 1024 as 1023. Both fit the
    // field, so the refusal of 1025 has to come from the comparison with the block size.
    if (truncated) ok = ok && w.write_uint(truncated_size - 1, 12);
    ok = ok && w.write_unary(0) && w.write_unary(0) && w.write_bit(false) && w.write_bit(transport);
    if (!transport) ok = ok && w.write_bit(false) && w.write_bit(false) && w.write_unary(0) && w.write_unary(0);
    ok = ok && w.write_unary(extensions);
    EXPECT_TRUE(ok);
    return w;
  }
};

TEST(ConfigHeaderReader, ExpandsCodesAndRejectsValuesOutOfRange) {
  struct Case {
    const char* name;
    HeaderBits bits;
    bool ok;
    uint32_t rate;
    vimo_bool_t supplemental;
    uint16_t block_size;
  };
  HeaderBits alternating;
  alternating.block_size_id = 8;
  alternating.choice = 1;
  HeaderBits explicit48;
  explicit48.rate_code = 7;
  explicit48.explicit_rate = 48000;
  // The copy keeps rate code 7. A listed rate sent this way, 48000, marks the block as
  // supplemental; 50000 has no code of its own and leaves the mark at 0.
  HeaderBits explicit50 = explicit48;
  explicit50.explicit_rate = 50000;
  HeaderBits reserved_id;
  // 24 and 30 are the ends of the refused run that is tested here, and 23 is refused as well. Id
  // 31 is not: it carries a custom size in the test above.
  reserved_id.block_size_id = 24;
  HeaderBits reserved_id_30 = reserved_id;
  reserved_id_30.block_size_id = 30;
  HeaderBits id_23 = reserved_id;
  id_23.block_size_id = 23;
  HeaderBits long_truncation;
  long_truncation.truncated = true;
  long_truncation.truncated_size = 1025;  // the default id is 1024 samples
  // The limit itself is allowed: 1024 of 1024 samples passes, 1025 does not.
  HeaderBits full_truncation = long_truncation;
  full_truncation.truncated_size = 1024;
  const Case cases[] = {
      {"alternating id, second size", alternating, true, 48000, 0, 802},
      {"listed rate", HeaderBits{}, true, 48000, 0, 1024},
      {"listed rate coded explicitly", explicit48, true, 48000, 1, 1024},
      {"unlisted rate", explicit50, true, 50000, 0, 1024},
      {"reserved id 24", reserved_id, false, 0, 0, 0},
      {"reserved id 30", reserved_id_30, false, 0, 0, 0},
      {"id without sizes", id_23, false, 0, 0, 0},
      {"truncated above the block", long_truncation, false, 0, 0, 0},
      {"truncated to the block", full_truncation, true, 48000, 0, 1024},
  };
  for (const auto& c : cases) {
    const Bits bits(c.bits.write());
    auto r = bits.reader(bits.size);
    vimo_zu_schema_ConfigHeader_t h{};
    ReadContext ctx;
    ASSERT_EQ(read_config_header(r, h, ctx), c.ok) << c.name;
    // The zeroes in the rows of refused headers are fillers, not expected values.
    if (!c.ok) continue;
    EXPECT_EQ(h.sample_rate, c.rate) << c.name;
    EXPECT_EQ(h.is_supplemental_abr_block, c.supplemental) << c.name;
    EXPECT_EQ(h.block_size, c.block_size) << c.name;
    EXPECT_EQ(h.nr_subblocks, 1u) << c.name;
    // Transport mode: no element counts, no index bits.
    EXPECT_EQ(h.nr_programs, 0u) << c.name;
  }
}

TEST(ConfigHeaderReader, EveryCutShortHeaderFails) {
  schema::testing::GeneratedConfig gen({}, 9);
  const BitWriter w = write_config(gen.config);
  const Bits bits(w);
  vimo_zu_schema_ConfigHeader_t whole{};
  ReadContext ctx;
  auto full = bits.reader(bits.size);
  ASSERT_TRUE(read_config_header(full, whole, ctx));
  // Rounded down so that each length tried is shorter than the header. A header ending at bit 45
  // gives 5, and the longest cut is then 4 bytes, or 32 bits.
  const uint64_t header_bytes = full.bit_position() / 8;
  for (uint64_t keep = 0; keep < header_bytes; ++keep) {
    auto r = bits.reader(keep);
    vimo_zu_schema_ConfigHeader_t h{};
    EXPECT_FALSE(read_config_header(r, h, ctx)) << keep;
  }
}

// Holds the manager together with the configuration, because the manager owns the lists the
// configuration points to. Declared first, it is also destroyed last.
struct ReadBack {
  memory::Manager manager = memory::Manager::heap();
  vimo_zu_schema_Config_t config{};
  ReadContext ctx;
  bool ok = false;
  uint64_t bits_read = 0;

  // Stores the outcome instead of asserting it, since some tests expect the read to fail.
  explicit ReadBack(const Bits& bits) {
    auto r = bits.reader(bits.size);
    ok = read_config(r, config, manager, ctx);
    bits_read = r.bit_position();
  }
};

std::vector<uint8_t> bytes_of(const BitWriter& w) { return {w.data(), w.data() + w.byte_size()}; }

// Every coded field survives: the configuration read back writes the same
// bits again.
TEST(ConfigReader, ConfigurationsReadBackAndWriteTheSameBits) {
  struct Case {
    const char* name;
    schema::testing::ConfigShape shape;
  };
  const Case cases[] = {
      {"default", {}},
      {"several programmes", {2, 6, 2, 5, 4, 3, true}},
      {"one subblock, no names", {1, 12, 1, 3, 1, 1, false}},
      {"many subblocks", {1, 2, 3, 2, 128, 1, true}},
      {"objects only", {0, 0, 2, 7, 8, 2, true}},
      {"beds only", {3, 16, 0, 0, 2, 1, false}},
  };
  for (const auto& c : cases) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      schema::testing::GeneratedConfig gen(c.shape, seed);
      const BitWriter first = write_config(gen.config);
      const Bits bits(first);
      ReadBack back(bits);
      ASSERT_TRUE(back.ok) << c.name << " " << seed;
      // Counted in bits, so a reader that stops early or takes some of the padding in the last
      // byte is noticed.
      EXPECT_EQ(back.bits_read, first.bit_size()) << c.name << " " << seed;
      const BitWriter again = write_config(back.config);
      EXPECT_EQ(bytes_of(again), bytes_of(first)) << c.name << " " << seed;
      // Equal bytes alone could hide a different end: 41 and 44 bits both fill 6 bytes.
      EXPECT_EQ(again.bit_size(), first.bit_size()) << c.name << " " << seed;
    }
  }
}

TEST(ConfigReader, VariantMasksAreRebuiltFromTheChannels) {
  schema::testing::ConfigShape shape;
  shape.beds = 1;
  shape.channels_per_bed = 3;
  schema::testing::GeneratedConfig gen(shape, 5);
  auto& bed = gen.config.data.beds.data[0].config.channels;
  // Bit v of a channel's mask puts it in variant v: channel 0 is in the first, channel 1 in the
  // second, channel 2 in both.
  const uint8_t masks[3] = {1, 2, 3};
  for (uint32_t i = 0; i < 3; ++i) {
    bed.channels.data[i].id = static_cast<vimo_channel_Id_t>(i);
    bed.channels.data[i].variant_mask = masks[i];
  }
  bed.variants.count = 2;
  // The same membership seen from the variants, with one bit per channel id: 1 + 4 = 5 and 2 + 4 =
  // 6. It has to agree with the channel masks above.
  bed.variants.data[0] = 5;
  bed.variants.data[1] = 6;
  bed.binauralized_variant = {1, VIMO_ZU_SCHEMA_VARIANT_Secondary};
  ReadBack back(Bits(write_config(gen.config)));
  ASSERT_TRUE(back.ok);
  const auto& read = back.config.data.beds.data[0].config.channels;
  ASSERT_EQ(read.variants.count, 2u);
  EXPECT_EQ(read.variants.data[0], 5u);  // ids 0 and 2
  EXPECT_EQ(read.variants.data[1], 6u);  // ids 1 and 2
  EXPECT_EQ(read.binauralized_variant.value, VIMO_ZU_SCHEMA_VARIANT_Secondary);
}

// The same bits with one more copy of bit `at` in front of it.
Bits with_bit_repeated(const BitWriter& w, uint64_t at) {
  Bits bits(w);
  // Bits are numbered from the lowest bit of each byte upwards, so bit 10 is bit 2 of byte 1.
  const auto bit = [&](uint64_t i) { return (bits.bytes[i / 8] >> (i % 8)) & 1u; };
  std::vector<uint8_t> out(bits.bytes.size() + 1, 0);
  for (uint64_t i = 0, o = 0; i < w.bit_size(); ++i, ++o) {
    if (i == at) {
      out[o / 8] |= static_cast<uint8_t>(bit(i) << (o % 8));
      // From here on the output runs one bit ahead of the input, and all later bits keep their
      // order.
      ++o;
    }
    out[o / 8] |= static_cast<uint8_t>(bit(i) << (o % 8));
  }
  // One bit more than was written, rounded up to bytes: 40 bits become 41 and need 6 bytes, 39
  // become 40 and need 5.
  bits.size = (w.bit_size() + 8) / 8;
  bits.bytes = std::move(out);
  bits.bytes.resize(bits.size + bitstream::Reader::kZeroTail, 0);
  return bits;
}

TEST(ConfigReader, ABedReadsFourVariantsAndRefusesFive) {
  // A bed without channels: its variant count is the only field that depends
  // on the count, so one more unary digit makes a well-formed bed of 5.
  const auto written = [](uint32_t variants) {
    schema::testing::ConfigShape shape;
    shape.beds = 1;
    shape.channels_per_bed = 3;
    shape.groups = 0;
    shape.objects_per_group = 0;
    schema::testing::GeneratedConfig gen(shape, 3);
    auto& bed = gen.config.data.beds.data[0].config.channels;
    bed.channels.count = 0;
    bed.variants = {};
    bed.variants.count = variants;
    bed.binauralized_variant = {};
    return write_config(gen.config);
  };
  const BitWriter three = written(3);
  const BitWriter four = written(4);
  ASSERT_TRUE(ReadBack(Bits(three)).ok);
  // Four variants have to be accepted first; otherwise the refusal at the end would say nothing
  // about the fifth.
  ASSERT_TRUE(ReadBack(Bits(four)).ok);
  // The first bit where the unary counts of 2 and 3 part.
  uint64_t at = 0;
  while (at < three.bit_size() && ((three.data()[at / 8] ^ four.data()[at / 8]) >> (at % 8) & 1u) == 0) ++at;
  // If both streams agreed up to here there would be no count digit to repeat. At `at` the shorter
  // count ends while the longer has one more digit, and doubling that digit turns 4 variants into
  // 5.
  ASSERT_LT(at, three.bit_size());
  EXPECT_FALSE(ReadBack(with_bit_repeated(four, at)).ok);
}

TEST(ConfigReader, UnknownExtensionsAreKeptAsBytesAndKnownOnesParsed) {
  schema::testing::GeneratedConfig gen({}, 6);
  const uint8_t raw[5] = {1, 2, 3, 4, 5};
  vimo_zu_user_Extension_t extensions[3]{};
  extensions[0].tag = VIMO_ZU_USER_EXTENSION_Unknown;
  extensions[0].unknown = {1, 0, {5, const_cast<uint8_t*>(raw)}};
  extensions[1].tag = VIMO_ZU_USER_EXTENSION_VimoEncoderVersion;
  // 130 needs all eight bits of a byte and 0xBEEF all sixteen of two, so a field read too narrow
  // would show.
  extensions[1].vimo_encoder_version = {2, 7, 130, 0xBEEF};
  extensions[2].tag = VIMO_ZU_USER_EXTENSION_VimoMatic;
  extensions[2].vimo_matic = {3, 9};
  gen.config.data.extensions = {3, extensions};
  // The count is coded in the header and the list stands in the data, so both have to be set to
  // the same number.
  gen.config.header.nr_extensions = 3;
  // The Bits temporary is gone after this statement, so the payload compared below has to live in
  // the manager's memory and not in the bit buffer.
  ReadBack back(Bits(write_config(gen.config)));
  ASSERT_TRUE(back.ok);
  const auto& e = back.config.data.extensions;
  ASSERT_EQ(e.count, 3u);
  EXPECT_EQ(e.data[0].tag, VIMO_ZU_USER_EXTENSION_Unknown);
  EXPECT_EQ(e.data[0].unknown.vendor, 1u);
  EXPECT_EQ(std::vector<uint8_t>(e.data[0].unknown.payload.begin(), e.data[0].unknown.payload.end()),
            std::vector<uint8_t>(raw, raw + 5));
  EXPECT_EQ(e.data[1].vimo_encoder_version.patch, 130);
  EXPECT_EQ(e.data[1].vimo_encoder_version.git_hash, 0xBEEF);
  EXPECT_EQ(e.data[2].vimo_matic.strength, 9);
}

TEST(ConfigReader, EveryCutShortConfigurationFailsWithoutReadingPastTheData) {
  schema::testing::ConfigShape shape;
  shape.programs = 2;
  shape.objects_per_group = 3;
  schema::testing::GeneratedConfig gen(shape, 8);
  const Bits bits(write_config(gen.config));
  // Written as `keep + 1` because `bits.size - 1` would wrap around for a size of 0. With 10
  // bytes, `keep` runs from 0 to 8.
  for (uint64_t keep = 0; keep + 1 < bits.size; ++keep) {
    auto r = bits.reader(keep);
    // A read that fails leaves the lists it has already allocated with the manager, so each length
    // gets a new one and starts from an empty configuration.
    memory::Manager manager = memory::Manager::heap();
    vimo_zu_schema_Config_t config{};
    ReadContext ctx;
    EXPECT_FALSE(read_config(r, config, manager, ctx)) << keep;
  }
}

}  // namespace comp_zu_decoder_config_reader_test
}  // namespace vimo::zu::decoder
