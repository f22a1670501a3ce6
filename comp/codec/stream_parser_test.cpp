/*
 * Checks a parser that takes a coded unit piece by piece against parse_unit, which sees the whole
 * span at once. Test units start as a UnitSpec, become samples in built, and go through both
 * readers, whose fields, residuals and verdicts must match. Other tests cut single bit fields at
 * sample borders, damage finished units, and look at what instruction lists leave in the
 * ChannelUnit. A unit passes only when init, the steps over its samples and then done succeed, in
 * that order; residuals are read from the ChannelUnit afterwards.
 */
#include "comp/codec/stream_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "comp/codec/residual_reader.h"
#include "comp/codec/unit_builder_for_tests.h"

namespace vimo::codec::v3::stream::decoder {
namespace comp_codec_stream_parser_test {

using testing::UnitSpec;

// The noise goes through audio_sample before build_unit writes into the same buffer, so the unit's
// own bits go in last and no later step overwrites them. The seed has a default, so cases built
// here differ only by their spec.
std::vector<int32_t> built(const UnitSpec& u, uint32_t seed = 3) {
  std::vector<int32_t> s = testing::noise_samples(u.N, seed);
  for (auto& x : s) x = testing::audio_sample(x, u.e);
  testing::build_unit(u, s.data());
  return s;
}

// Rewrites the CRC word after a deliberate change, so that only the change
// itself can fail the unit.
void reseal(std::vector<int32_t>& s) {
  // The word lies in bit 1 of samples 0 to 15, highest bit first: a CRC of 0x8001 sets that bit in
  // samples 0 and 15 and clears it in the 14 between. The mask ~2 leaves the other bits of those
  // samples alone.
  uint16_t crc = 0;
  unit_crc16(24, &crc, s);
  for (int i = 0; i < 16; ++i) s[i] = (s[i] & ~2) | (((crc >> (15 - i)) & 1) << 1);
}

// ok stays false on an early return, while unit exists in either case, so a test can inspect its
// flags or hand it to a parser of its own.
struct Parsed {
  bool ok = false;
  std::unique_ptr<ChannelUnit> unit = std::make_unique<ChannelUnit>();
};

// Feeds the unit in pieces of `piece` samples (the last one shorter).
Parsed parse_in_pieces(const std::vector<int32_t>& s, uint32_t piece) {
  Parsed p;
  UnitParser parser;
  // init gets the start and length of the full unit, yet the loop feeds from sample 0 again: what
  // init looks at does not count as consumed.
  if (!parser.init(p.unit.get(), s.data(), static_cast<uint32_t>(s.size()))) return p;
  for (uint32_t at = 0; at < s.size(); at += piece) {
    // A unit of 1000 samples in pieces of 64 gives 15 full pieces and a last one of 40. Without
    // the minimum the last step would run past the vector.
    const uint32_t n = std::min<uint32_t>(piece, static_cast<uint32_t>(s.size()) - at);
    if (!parser.step(p.unit.get(), s.data() + at, n)) return p;
  }
  // Successful steps are not enough, because they say nothing about missing samples; done decides
  // whether the unit is complete.
  p.ok = parser.done();
  return p;
}

std::vector<int32_t> residuals_of(const ChannelUnit& u, uint32_t piece) {
  // Room for the widest case, two values per sample; the unused half is cut off at the end.
  std::vector<int32_t> out(2 * u.N);
  ResidualReader r;
  r.start(u);
  // A unit with c equal to 3 yields interleaved pairs, so a read that begins at sample 10 lands at
  // value 20. Otherwise there is one value per sample.
  const uint32_t per = u.c == 3 ? 2 : 1;
  for (uint32_t at = 0; at < u.N; at += piece) {
    EXPECT_TRUE(r.read(out.data() + at * per, std::min(piece, u.N - at)));
  }
  out.resize(u.N * per);
  return out;
}

UnitSpec two_channel(uint32_t N, uint32_t e) {
  UnitSpec u;
  u.N = N;
  u.e = e;
  u.slots[0] = 0;
  u.slots[1] = 4;
  u.wire_parameters = {-7, 1 << 30};
  // Six bits hold a sign and five bits of magnitude, so the -31 and 31 in the codebook below are
  // the widest values that fit.
  u.value_bits = 6;
  u.codebook_first = {0, -3, 5, -31, 31};
  u.indices.resize(N);
  // Runs 0, 3, 1, 4, 2 and repeats, so all five codebook entries are used.
  for (uint32_t i = 0; i < N; ++i) u.indices[i] = (i * 3) % 5;
  u.instructions = {testing::input_conf(12), testing::attenuation(4, 60), {kOpLimitSimple, 5, true, 0, false}};
  return u;
}

TEST(StreamUnitParser, PiecesOfAnySizeReadWhatTheWholeUnitReaderReads) {
  UnitSpec one_channel_e3 = testing::five_one_units(256)[2];
  one_channel_e3.e = 3;
  struct Case {
    const char* what;
    UnitSpec spec;
  } cases[] = {
      {"two channels, e = 6", two_channel(1000, 6)},
      {"two channels, e = 5", two_channel(1024, 5)},
      {"two channels, e = 14", two_channel(1024, 14)},
      {"three channels", testing::three_channel_unit(512, 1, 2, 5, 7)},
      {"one channel", testing::five_one_units(256)[2]},
      {"one channel, e = 3", one_channel_e3},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> s = built(c.spec);
    UnitRecord rec;
    ASSERT_TRUE(parse_unit(&rec, s)) << c.what;
    // 1024 is at least as long as every unit above, so that round hands over the whole unit in a
    // single step. The smaller sizes leave a shorter last piece wherever they do not divide N.
    for (uint32_t piece : {1u, 5u, 16u, 17u, 64u, 1024u}) {
      const Parsed p = parse_in_pieces(s, piece);
      ASSERT_TRUE(p.ok) << c.what << " piece " << piece;
      const ChannelUnit& u = *p.unit;
      EXPECT_EQ(u.c, rec.c) << c.what;
      EXPECT_EQ(u.d, rec.d);
      EXPECT_EQ(u.K, rec.K);
      EXPECT_EQ(u.version, 0x010Au);
      int32_t W[5];
      rec.wire_parameters(W);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(u.parameters[i], W[i]) << c.what << " W" << i;
      for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(u.slots[i], rec.slots[i]) << c.what;
      // Residuals read in pieces of another size are the codebook entries of
      // the whole-unit reader's indices.
      const std::vector<int32_t> r = residuals_of(u, piece == 1024 ? 7 : piece);
      // One-channel units skip the value comparison, though residuals_of has already checked that
      // each of their reads succeeds.
      for (uint32_t i = 0; i < rec.N && rec.c >= 2; ++i) {
        if (rec.c == 2) {
          ASSERT_EQ(r[i], rec.codebook2[rec.indices[i]]) << c.what << " " << i;
        } else {
          ASSERT_EQ(r[2 * i], rec.codebook3[rec.indices[i]].first) << c.what << " " << i;
          ASSERT_EQ(r[2 * i + 1], rec.codebook3[rec.indices[i]].second) << c.what << " " << i;
        }
      }
    }
  }
  // The instruction effects of the two-channel unit: channel 4 in slot 1.
  const Parsed p = parse_in_pieces(built(two_channel(1000, 6)), 33);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.unit->attenuation[0], 0u);
  EXPECT_EQ(p.unit->attenuation[1], 60u);
  EXPECT_EQ(p.unit->limit, 5u);
  EXPECT_NE(p.unit->original_layout, 0u);
  EXPECT_EQ(p.unit->unusable, 0u);
}

TEST(StreamUnitParser, AFieldSplitAcrossPiecesIsReadWhole) {
  // Fields split after any sample equal the unsplit reads; the split read
  // reports itself incomplete until the next piece completes it.
  const std::vector<int32_t> noise = testing::noise_samples(64, 9);
  for (uint32_t split = 1; split < 12; ++split) {
    vc::BitFieldReader whole, parts;
    whole.set_limit(8);
    parts.set_limit(8);
    whole.bind(noise.data(), 64);
    parts.bind(noise.data(), split);
    for (uint32_t n : {16u, 32u, 7u, 32u}) {
      const uint32_t expected = whole.read(n);
      // A read that runs out of samples keeps the bits it has. Asking for the same width again
      // after the next bind finishes it, so the first result has to be dropped when the reader is
      // not complete.
      uint32_t got = parts.read(n);
      if (!parts.complete()) {
        parts.bind(noise.data() + split, 64 - split);
        got = parts.read(n);
      }
      ASSERT_TRUE(parts.complete()) << split;
      ASSERT_EQ(got, expected) << "split " << split << " n " << n;
    }
    // The widths 16, 32, 7 and 32 add up to 87, and the reader's count is 48 ahead of that. A read
    // that was repeated after a split must not count its bits twice.
    EXPECT_EQ(parts.bits_read(), 48u + 87u);
  }
  // A 32-bit parameter split after one sample equals the unsplit read.
  vc::BitFieldReader a, b;
  a.set_limit(8);
  b.set_limit(8);
  a.bind(noise.data(), 64);
  b.bind(noise.data(), 1);
  const uint32_t expected = static_cast<uint32_t>(a.read_signed(32));
  (void)b.read_signed(32);
  EXPECT_FALSE(b.complete());
  b.bind(noise.data() + 1, 63);
  EXPECT_EQ(static_cast<uint32_t>(b.read_signed(32)), expected);
  EXPECT_TRUE(b.complete());
  // Sign and magnitude below 32 bits.
  std::vector<int32_t> neg(16, static_cast<int32_t>(0x1Fu << 3));
  vc::BitFieldReader c;
  c.set_limit(8);
  c.bind(neg.data(), 16);
  EXPECT_EQ(c.read_signed(5), -15);
}

// Both readers give the same verdict on every unit: the stream parser over
// pieces, `parse_unit` over the whole span.
TEST(StreamUnitParser, AgreesWithTheWholeUnitReader) {
  // Each case edits a spec before the unit is built, and one flag states the verdict for both
  // readers. Size code 84 passes in a unit of 1024 samples with e = 14 and fails in one of 256
  // with e = 9, so the limit comes from the room in the unit and not from the code itself.
  struct Case {
    const char* what;
    void (*apply)(UnitSpec&);
    bool accepted;
  } cases[] = {
      {"as built", [](UnitSpec&) {}, true},
      {"version 1.11", [](UnitSpec& u) { u.version_minor = 11; }, true},
      {"version 0.200", [](UnitSpec& u) { u.version_major = 0, u.version_minor = 200; }, true},
      {"codebook size code 84", [](UnitSpec& u) { u = two_channel(1024, 14), u.size_code = 84; }, true},
      {"codebook beyond the unit", [](UnitSpec& u) { u.size_code = 84; }, false},
      {"opcode 5",
       [](UnitSpec& u) {
         u.instructions.push_back({5, 0, false, 0, false});
       },
       false},
      {"opcode 99",
       [](UnitSpec& u) {
         u.instructions.push_back({99, 0, false, 0, false});
       },
       false},
      {"type-2 sub-block", [](UnitSpec& u) { u.first_subblock_type = 2; }, false},
      {"sub-block type 0", [](UnitSpec& u) { u.first_subblock_type = 0; }, false},
      {"two lists", [](UnitSpec& u) { u.second_instructions = {testing::input_conf(2)}; }, true},
      {"slot 40", [](UnitSpec& u) { u.slots[2] = 40; }, false},
      {"four channels", [](UnitSpec& u) { u.slots[2] = 1, u.slots[3] = 2; }, false},
      {"index coding 1", [](UnitSpec& u) { u.index_coding = 1; }, false},
      {"rice parameter 0", [](UnitSpec& u) { u.rice_parameter = 0; }, false},
      {"value bits 1", [](UnitSpec& u) { u.value_bits = 1; }, false},
      {"value bits 33", [](UnitSpec& u) { u.value_bits = 33; }, false},
      {"value bits 32", [](UnitSpec& u) { u.value_bits = 32; }, true},
      {"index beyond K", [](UnitSpec& u) { u.indices[200] = 9; }, false},
      {"indices beyond the unit", [](UnitSpec& u) { u.rice_parameter = 1, u.value_bits = 30, u.size_code = 60; },
       false},
  };
  for (const Case& c : cases) {
    // A fresh spec per case keeps one edit from leaking into the next. A case may also replace the
    // whole spec, N included.
    UnitSpec u = two_channel(256, 9);
    c.apply(u);
    const std::vector<int32_t> s = built(u);
    UnitRecord rec;
    EXPECT_EQ(parse_unit(&rec, s), c.accepted) << c.what;
    for (uint32_t piece : {3u, 64u, 256u}) EXPECT_EQ(parse_in_pieces(s, piece).ok, c.accepted) << c.what << piece;
  }

  const std::vector<int32_t> good = built(two_channel(256, 9));
  // These edits hit finished samples. Where reseal is called the CRC matches again and only the
  // changed field can fail the unit; the flipped audio bit and data bit leave the CRC stale. Depth
  // code 12 is written as 1100 into bit 2 of samples 12 to 15.
  struct Damage {
    const char* what;
    void (*apply)(std::vector<int32_t>&);
  } damages[] = {
      {"a flipped audio bit", [](std::vector<int32_t>& s) { s[100] ^= 1 << 20; }},
      {"a flipped data bit in the last sample", [](std::vector<int32_t>& s) { s[255] ^= 1; }},
      {"a set skipped bit", [](std::vector<int32_t>& s) { s[32] |= 1, reseal(s); }},
      {"depth code 12", [](std::vector<int32_t>& s) { s[12] |= 4, s[13] |= 4, s[14] &= ~4, s[15] &= ~4; }},
      {"block size 272", [](std::vector<int32_t>& s) { s[3] |= 4, reseal(s); }},
  };
  for (const Damage& d : damages) {
    std::vector<int32_t> s = good;
    d.apply(s);
    UnitRecord rec;
    EXPECT_FALSE(parse_unit(&rec, s)) << d.what;
    EXPECT_FALSE(parse_in_pieces(s, 31).ok) << d.what;
  }
  // A unit is only complete with its last sample.
  Parsed p;
  UnitParser parser;
  ASSERT_TRUE(parser.init(p.unit.get(), good.data(), 256));
  EXPECT_TRUE(parser.step(p.unit.get(), good.data(), 255));
  EXPECT_FALSE(parser.done());
  // One sample is due but two are offered. The vector ends there too, so the refusal has to come
  // from the count and not from reading. The error then sticks: the single sample that was still
  // due is refused as well.
  EXPECT_FALSE(parser.step(p.unit.get(), good.data() + 255, 2)) << "beyond the unit";
  EXPECT_FALSE(parser.step(p.unit.get(), good.data() + 255, 1)) << "stays broken";
}

TEST(StreamUnitParser, InstructionListsAndDownmixGains) {
  // A later list replaces an earlier one, like in the whole-unit reader.
  UnitSpec u = two_channel(256, 9);
  u.second_instructions = {testing::input_conf(12), {kOpLimitSimple, 7, true, 0, false}};
  Parsed p = parse_in_pieces(built(u), 40);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.unit->limit, 7u);
  // The first list set 60 here. The second has no attenuation, and the value falls back to 0
  // instead of lingering.
  EXPECT_EQ(p.unit->attenuation[1], 0u);
  EXPECT_EQ(p.unit->unusable, 0u);

  // Well-formed units whose instructions no decoder can use.
  struct Case {
    const char* what;
    std::vector<Instruction> list;
  } unusable[] = {
      {"two LimitSimple",
       {testing::input_conf(12), {kOpLimitSimple, 1, true, 0, false}, {kOpLimitSimple, 1, true, 0, false}}},
      {"LimitSimple 241", {testing::input_conf(12), {kOpLimitSimple, 241, true, 0, false}}},
      {"Attenuate channel 31", {testing::input_conf(12), testing::attenuation(31, 3)}},
      {"Attenuate code 241", {testing::input_conf(12), testing::attenuation(4, 241)}},
      {"layout code 255", {{kOpChannelInputConf, 255, true, 0, false}}},
      {"gains before the layout", {{kOpSecondaryDownmixGains, 0, true, 0, false}, testing::input_conf(12)}},
  };
  for (const Case& c : unusable) {
    u = two_channel(256, 9);
    u.instructions = c.list;
    p = parse_in_pieces(built(u), 40);
    EXPECT_TRUE(p.ok) << c.what;
    EXPECT_EQ(p.unit->unusable, 1u) << c.what;
  }

  // With carrier 63 (original 127), codes 6 and 7 are ignored and LFE takes
  // code 5.
  uint32_t code = 0;
  // Looked up from the mask, so the test does not depend on the code's number.
  ASSERT_TRUE(layout::layout_code_of_mask(127, &code));
  // The word packs eight 4-bit codes, code 0 in the lowest bits: 0x00321021 holds 1, 2, 0, 1, 2,
  // 3, 0, 0. The result lists presence and gain in the order of the unit's downmix entries.
  auto gains_of = [&](uint32_t word) {
    UnitSpec g = two_channel(256, 9);
    g.instructions = {testing::input_conf(code), {kOpSecondaryDownmixGains, word, true, 0, false}};
    Parsed q = parse_in_pieces(built(g), 50);
    EXPECT_TRUE(q.ok);
    std::vector<std::pair<uint32_t, float>> out;
    for (const auto& e : q.unit->downmix) out.emplace_back(e.present, e.gain_in_dB);
    return out;
  };
  const auto plain = gains_of(0x00321021u);
  // Only codes 6 and 7 differ between the two words, 15 instead of 0.
  EXPECT_EQ(plain, gains_of(0xFF321021u));
  // Codes and channels run in different orders: code 1 goes to index 2 and code 2 to index 1.
  // These gains are exact in binary floating point, so plain equality works.
  EXPECT_EQ(plain[0], std::make_pair(1u, -0.75f));  // L: code 0 = 1
  EXPECT_EQ(plain[2], std::make_pair(1u, -2.25f));  // C: code 1 = 2
  EXPECT_EQ(plain[1], std::make_pair(1u, 0.0f));    // R: code 2 = 0
  EXPECT_EQ(plain[4], std::make_pair(1u, -0.75f));  // Ls: code 3 = 1
  EXPECT_EQ(plain[5], std::make_pair(1u, -2.25f));  // Rs: code 4 = 2
  EXPECT_EQ(plain[3], std::make_pair(1u, -3.75f));  // LFE: code 5 = 3
  EXPECT_EQ(plain[7], std::make_pair(0u, 0.0f));    // no back channels
}

}  // namespace comp_codec_stream_parser_test
}  // namespace vimo::codec::v3::stream::decoder
