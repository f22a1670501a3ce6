/*
 * Pins the exact bits the configuration writer emits, from single fields up to whole generated
 * configurations. Expected output is a string of 0 and 1 in writing order, often split so that one
 * literal stands for one field. The header cases alter one valid baseline and compare from a fixed
 * bit offset, so a change in the field layout moves those offsets too. Several tests run the same
 * write function on a BitWriter and on a BitCounter, which must agree on the outcome and, after
 * success, on the width. Refusals are tested alongside the bits, because a write function answers
 * false for a value it cannot express.
 */
#include "comp/zu/schema/config_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "comp/zu/schema/testing/bits.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::schema {
namespace comp_zu_schema_config_writer_test {

using testing::bits_of;
using testing::field;

// The valid baseline of the header tests, which change a few fields of it so that an expectation
// reads as a difference from its 20 bits. The programme count stays 0, since a transport header
// with a programme is refused.
vimo_zu_schema_ConfigHeader_t transport_header() {
  vimo_zu_schema_ConfigHeader_t h{};
  h.sample_rate = 48000;
  h.bit_depth = 16;
  h.block_size_id = VIMO_ZU_USER_BS_512;
  h.block_size = 512;
  h.nr_subblocks = 1;
  h.is_transport_mode = 1;
  return h;
}

// Writes a header with the given coding flags; "fail" when refused. The
// counting twin must agree on the outcome and the width.
std::string header_bits(const vimo_zu_schema_ConfigHeader_t& h, bool gains = false, bool interactive = false) {
  ConfigCodingState state{};
  state.has_gains = gains ? 1 : 0;
  state.has_interactivity = interactive ? 1 : 0;
  SizeContext ctx = SizeContext::with_identity_map();
  ctx.coding_state = &state;
  BitWriter w;
  const bool ok = write_ConfigHeader(w, h, ctx);
  // The twin walks with a context of its own, so nothing the first walk leaves in ctx can hide a
  // difference. Both contexts point at the same coding state and so see the same flags.
  SizeContext twin_ctx = SizeContext::with_identity_map();
  twin_ctx.coding_state = &state;
  BitCounter c;
  EXPECT_EQ(write_ConfigHeader(c, h, twin_ctx), ok);
  // After a refusal the widths are not compared and any bits already written are dropped, so
  // "fail" tells nothing about partial output.
  if (!ok) return "fail";
  EXPECT_EQ(c.bit_size(), w.bit_size());
  return bits_of(w);
}

TEST(ConfigHeaderWriter, TransportHeaderTakesTwentyBits) {
  // The widths are 1, 1, 3, 1, 5, 3 and then six single bits, 20 in all. HeaderRules takes its
  // offsets from this layout: the sample rate code starts at bit 2, the block size id at 6, the
  // subblocks at 11, the truncation flag at 14 and the transport flag at 18.
  EXPECT_EQ(header_bits(transport_header()),
            "0"
            "0"
            "010"
            "0"
            "10100"
            "000"
            "0"
            "0"
            "0"
            "0"
            "1"
            "0");
}

TEST(ConfigHeaderWriter, HeaderRules) {
  struct Case {
    const char* name;
    std::function<void(vimo_zu_schema_ConfigHeader_t&)> change;
    bool gains, interactive;
    // Expected bits from `from` on (the fields after the codec), or "fail".
    uint64_t from;
    // Runs to the end of the header, so a lost or extra last bit shows up as well.
    std::string bits;
  };
  // Bits 5 to 19 of the baseline. An explicit sample rate adds 20 bits in front of them and leaves
  // them unchanged, which makes a header of 40 bits.
  const std::string tail =
      "0"
      "10100"
      "000"
      "0"
      "0"
      "0"
      "0"
      "1"
      "0";
  const Case cases[] = {
      {"supplemental ABR block at 44100 Hz",
       [](auto& h) {
         // This rate goes out in full: code 111, then 44100 in 20 bits. The baseline's 48000 needs
         // only the three-bit code.
         h.sample_rate = 44100;
         h.is_supplemental_abr_block = 1;
       },
       false, false, 2, "111" + field(44100, 20) + tail},
      {"explicit 22050 Hz", [](auto& h) { h.sample_rate = 22050; }, false, false, 2, "111" + field(22050, 20) + tail},
      {"supplemental ABR block at 22050 Hz",
       [](auto& h) {
         // The row above accepts this rate, so the supplemental flag is what causes the refusal.
         h.sample_rate = 22050;
         h.is_supplemental_abr_block = 1;
       },
       false, false, 0, "fail"},
      {"explicit rate beyond 20 bits", [](auto& h) { h.sample_rate = 1 << 20; }, false, false, 0, "fail"},
      {"bit depth 20", [](auto& h) { h.bit_depth = 20; }, false, false, 0, "fail"},
      {"3 subblocks", [](auto& h) { h.nr_subblocks = 3; }, false, false, 0, "fail"},
      {"128 subblocks", [](auto& h) { h.nr_subblocks = 128; }, false, false, 11,
       "111"
       "0"
       "0"
       "0"
       "0"
       "1"
       "0"},
      {"block size id 23", [](auto& h) { h.block_size_id = VIMO_ZU_USER_BS_Reserved; }, false, false, 0, "fail"},
      {"block size not of the id", [](auto& h) { h.block_size = 400; }, false, false, 0, "fail"},
      {"second size of a pair",
       [](auto& h) {
         // An id that stands for two sizes is followed by one bit that picks between them, and
         // 402, the second, gives 1. The baseline's id has one size, so there the subblocks follow
         // at once.
         h.block_size_id = VIMO_ZU_USER_BS_400_402;
         h.block_size = 402;
       },
       false, false, 6,
       "01000"
       "1"
       "000"
       "0"
       "0"
       "0"
       "0"
       "1"
       "0"},
      {"custom block size 1000",
       [](auto& h) {
         // The custom id is followed by the size less one in 12 bits, so 1000 goes out as 999.
         h.block_size_id = VIMO_ZU_USER_BS_Custom;
         h.block_size = 1000;
       },
       false, false, 6,
       "11111" + field(999, 12) +
           "000"
           "0"
           "0"
           "0"
           "0"
           "1"
           "0"},
      {"truncated block size 100",
       [](auto& h) {
         // A set flag, then the length less one: 100 becomes 99 in 12 bits. Without truncation
         // only the 0 flag at bit 14 is written.
         h.truncated_block_size = {1, 100};
       },
       false, false, 14,
       "1" + field(99, 12) +
           "0"
           "0"
           "0"
           "1"
           "0"},
      {"programmes in transport mode", [](auto& h) { h.nr_programs = 1; }, false, false, 0, "fail"},
      {"two programmes without interactivity",
       [](auto& h) {
         h.is_transport_mode = 0;
         h.nr_programs = 2;
       },
       false, false, 0, "fail"},
      {"three programmes with interactivity",
       [](auto& h) {
         // Three programmes have indices 0 to 2, so the default and the binaural index take two
         // bits each, the two zero fields near the end.
         h.is_transport_mode = 0;
         h.nr_programs = 3;
       },
       true, true, 18,
       "0"
       "1"
       "1"
       "110"
       "0"
       "0"
       "0" +
           field(0, 2) + field(0, 2) + "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh baseline, so changes do not add up from row to row.
    auto h = transport_header();
    c.change(h);
    const std::string bits = header_bits(h, c.gains, c.interactive);
    // A refusal is compared whole. Cutting the four letters of "fail" at an offset such as 18
    // would throw instead of showing which row was refused.
    EXPECT_EQ(bits == "fail" ? bits : bits.substr(c.from), c.bits);
  }
}

TEST(ConfigHeaderWriter, ProgrammeIndicesMustNameAProgramme) {
  auto h = transport_header();
  h.is_transport_mode = 0;
  h.nr_programs = 5;
  h.default_program_idx = 4;
  const std::string ok = header_bits(h, false, true);
  ASSERT_NE(ok, "fail");
  // Bits 29 to 34 hold the default index and then the binaural one, here 100 and 000.
  EXPECT_EQ(ok.substr(29, 6), field(4, 3) + field(0, 3));  // program_idx_bw is 3
  // 7 fits the three bits but names no programme.
  h.default_program_idx = 7;
  EXPECT_EQ(header_bits(h, false, true), "fail");
  // Back to a valid value, so that only the binaural index can cause the refusal. With five
  // programmes 4 is the last valid index and 5 is one past it.
  h.default_program_idx = 0;
  h.default_binaural_program_idx = 5;
  EXPECT_EQ(header_bits(h, false, true), "fail");
  // In transport mode there is no programme; the indices take no bits and are 0.
  auto t = transport_header();
  t.default_program_idx = 1;
  EXPECT_EQ(header_bits(t), "fail");
}

TEST(ConfigWriter, IndexWidthsFollowTheCounts) {
  vimo_zu_schema_ConfigHeader_t h{};
  h.nr_beds = 3;
  h.nr_object_groups = 1;
  h.nr_programs = 5;
  SizeContext ctx;
  ctx.header = &h;
  // The widths are derived from the header counts, so this call has to follow any change to them.
  // A count width must hold the count itself, an index width the count less one. One object group
  // therefore needs 1 bit for its count and none for its index, while five programmes need 3 bits
  // to reach index 4.
  ctx.update_widths();
  EXPECT_EQ(ctx.bed_count_bw.bits, 2u);
  EXPECT_EQ(ctx.bed_idx_bw.bits, 2u);
  EXPECT_EQ(ctx.object_group_count_bw.bits, 1u);
  EXPECT_EQ(ctx.object_group_idx_bw.bits, 0u);
  EXPECT_EQ(ctx.switch_group_count_bw.bits, 0u);
  EXPECT_EQ(ctx.switch_group_idx_bw.bits, 0u);
  EXPECT_EQ(ctx.program_idx_bw.bits, 3u);
}

TEST(ConfigWriter, GainCodes) {
  struct Case {
    vimo_IntegralGain_t gain;
    // Null skips the bit comparison for this column; the outcome is still checked against the
    // twin. Some of the skipped values are spelled out below the loop.
    const char* long_bits;
    const char* short_bits;
  };
  const std::string m1023 = field(1023, 10);
  // A finite gain is a two-bit sign code and the magnitude less one, so -1 is sent as 01 and
  // zeros. The long form holds ten magnitude bits and ends at -1024, the short form holds eight
  // and ends at -256. Anything lower falls to code 10, which a gain with its first member set also
  // gets, whatever its value. Gains above the range are refused. INT32_MIN has no positive
  // counterpart in 32 bits, so its row needs the range settled before any 32-bit negation.
  const Case cases[] = {
      {{0, 0}, "00", "00"},
      {{1, 500}, "10", "10"},
      {{0, -1},
       "01"
       "0000000000",
       "01"
       "00000000"},
      {{0, -256}, nullptr, nullptr},
      {{0, -257}, nullptr, "10"},
      {{0, -1024}, nullptr, "10"},
      {{0, -1025}, "10", "10"},
      {{0, 1024}, nullptr, "fail"},
      {{0, 1025}, "fail", "fail"},
      {{0, INT32_MIN}, "10", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain.value_in_cB);
    BitWriter lw, sw;
    BitCounter lc, sc;
    const bool lok = write_gain_code(lw, c.gain);
    const bool sok = write_gain_code_short(sw, c.gain);
    EXPECT_EQ(write_gain_code(lc, c.gain), lok);
    EXPECT_EQ(write_gain_code_short(sc, c.gain), sok);
    if (c.long_bits != nullptr) {
      EXPECT_EQ(lok ? bits_of(lw) : "fail", c.long_bits);
    }
    if (c.short_bits != nullptr) {
      EXPECT_EQ(sok ? bits_of(sw) : "fail", c.short_bits);
    }
  }
  // The ends of the ranges, where the magnitude field is all ones: 1024 less one fills ten bits,
  // 256 less one fills eight.
  BitWriter w;
  ASSERT_TRUE(write_gain_code(w, {0, -1024}));
  EXPECT_EQ(bits_of(w), "01" + m1023);
  BitWriter p;
  ASSERT_TRUE(write_gain_code(p, {0, 1024}));
  EXPECT_EQ(bits_of(p), "11" + m1023);
  BitWriter s;
  ASSERT_TRUE(write_gain_code_short(s, {0, -256}));
  EXPECT_EQ(bits_of(s), "01" + field(255, 8));
  BitWriter over;
  EXPECT_FALSE(write_gain_code(over, {0, 1025}));
  EXPECT_EQ(bits_of(over), "11");  // the code stays, as with any composite field
}

class TextWriter : public ::testing::Test {
 protected:
  vimo_zu_schema_Txt_t txt(const std::string& s, bool first, bool last) {
    return {first ? 1 : 0, last ? 1 : 0, gen.b.list(std::vector<char>(s.begin(), s.end()))};
  }
  std::string write(const vimo_zu_schema_Txt_t& t) {
    BitWriter w;
    BitCounter c;
    const bool ok = write_Txt(w, t, ctx);
    EXPECT_EQ(write_Txt(c, t, ctx), ok);
    return ok ? bits_of(w) : "fail";
  }
  testing::GeneratedConfig gen{testing::ConfigShape{}, 1};
  vimo_zu_schema_ConfigHeader_t header{};
  // Members are initialised in declaration order, so header must stay above ctx; declared below
  // it, its own initialiser would wipe the width set here. The context keeps a pointer, so a test
  // that changes header later changes what the next write sees.
  SizeContext ctx = [this] {
    SizeContext c;
    header.txt_size_bw = 4;
    c.header = &header;
    return c;
  }();
};

TEST_F(TextWriter, PartsAreFullUntilTheLast) {
  EXPECT_EQ(write(txt("abc", true, true)), "11" + field(3, 4) + field('a', 8) + field('b', 8) + field('c', 8));
  // Four length bits cap a part at 15 characters, so 20 are refused. Fourteen are refused too,
  // because a part that is not the last carries no length and can only be read as full.
  EXPECT_EQ(write(txt(std::string(20, 'x'), true, true)), "fail");
  EXPECT_EQ(write(txt(std::string(14, 'x'), true, false)), "fail");
  const std::string full = write(txt(std::string(15, 'x'), true, false));
  EXPECT_EQ(full.substr(0, 2), "10");
  // Two flags and 15 characters of 8 bits make 122, which leaves no room for a length field.
  EXPECT_EQ(full.size(), 2u + 15 * 8);
}

TEST_F(TextWriter, NamesNeedATextWidth) {
  const auto names = gen.b.list({gen.name("eng", "Hi")});
  BitWriter w;
  ASSERT_TRUE(write_names(w, names, ctx));
  EXPECT_EQ(bits_of(w),
            "1"
            "000"
            "001001011001100"
            "11" +
                field(2, 4) + field('H', 8) + field('i', 8));
  BitWriter empty;
  ASSERT_TRUE(write_names(empty, vimo::Vector<vimo_zu_schema_Name_t>{0, nullptr}, ctx));
  EXPECT_EQ(bits_of(empty), "0");
  // Without a text width, names are refused and an empty list succeeds without even its 0 flag.
  // The size is still 0 after both calls, so the refused one wrote nothing either.
  header.txt_size_bw = 0;
  BitWriter none;
  EXPECT_FALSE(write_names(none, names, ctx));
  EXPECT_TRUE(write_names(none, vimo::Vector<vimo_zu_schema_Name_t>{0, nullptr}, ctx));
  EXPECT_EQ(none.bit_size(), 0u);
}

TEST(ConfigWriter, StreamIndexNeedsAMapAndItsWidth) {
  vimo_zu_schema_ConfigHeader_t h{};
  h.audio_stream_idx_bw = 3;
  SizeContext ctx;
  ctx.header = &h;
  BitWriter w;
  EXPECT_FALSE(write_stream_index(w, 1, ctx));
  // The width applies to the mapped value: 6 becomes 7 and fits three bits, while 7 becomes 8 and
  // does not, although 7 itself would fit.
  ctx.stream_index_map = [](uint64_t ix) { return static_cast<uint32_t>(ix) + 1; };
  ASSERT_TRUE(write_stream_index(w, 6, ctx));
  EXPECT_EQ(bits_of(w), "111");
  EXPECT_FALSE(write_stream_index(w, 7, ctx));
}

// Returns the size even after a refusal, so that callers can see how far the writer got.
uint64_t written_bits(const vimo_zu_schema_Config_t& config, bool& ok) {
  BitWriter w;
  SizeContext ctx = SizeContext::with_identity_map();
  ok = write_Config(w, config, ctx);
  // Holds after success and failure alike: the writer must not leave its coding state behind in
  // the caller's context.
  EXPECT_EQ(ctx.coding_state, nullptr);
  return w.bit_size();
}

TEST(ConfigWriter, HeaderCountsMustMatchTheData) {
  testing::GeneratedConfig gen({}, 3);
  bool ok = false;
  const uint64_t full = written_bits(gen.config, ok);
  ASSERT_TRUE(ok);
  gen.config.data.beds.count = 1;  // the header still says 2
  // The mismatch is met part of the way through, with bits already out, so the output of a failed
  // write has to be discarded.
  const uint64_t partial = written_bits(gen.config, ok);
  EXPECT_FALSE(ok);
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, full);
  // The bed count is repaired first, leaving the truncated size as the only fault. That one is
  // caught before any bit goes out, hence 0 instead of a partial size.
  gen.config.data.beds.count = 2;
  gen.config.header.truncated_block_size = {1, 1025};
  EXPECT_EQ(written_bits(gen.config, ok), 0u);
  EXPECT_FALSE(ok);
}

// Every generated configuration: the twin counts what the writer writes.
// Every broken one: the twin fails exactly when the writer does.
TEST(ConfigWriter, TwinCountsWhatTheWriterWrites) {
  struct Breakage {
    const char* name;
    // False when the configuration has nothing to break.
    std::function<bool(testing::GeneratedConfig&)> apply;
  };
  // The edits reach for fixed places such as the second bed and the fourth object. The shapes set
  // up below must go on asking for two beds and at least four objects per group.
  const Breakage breakages[] = {
      {"none", [](auto&) { return false; }},
      {"channel id 31",
       [](auto& g) {
         g.config.data.beds.data[0].config.channels.channels.data[1].id = (vimo_channel_Id_t)31;
         return true;
       }},
      {"dangling bed reference",
       [](auto& g) {
         g.config.data.programs.data[0].beds.data[0].ref_idx = 3;
         return true;
       }},
      {"dangling fallback bed",
       [](auto& g) {
         g.config.data.programs.data[0].fallback_bed_idx = {1, 2};
         return true;
       }},
      {"loud reference",
       [](auto& g) {
         g.config.data.programs.data[0].beds.data[0].gain = {0, 2000};
         return true;
       }},
      {"short gain list",
       [](auto& g) {
         g.config.data.object_groups.data[0].objects.data[3].gains.count = 3;
         return true;
       }},
      {"long name",
       [](auto& g) {
         auto& names = g.config.data.beds.data[1].names;
         // A shape without names has nothing to damage, so the configuration stays valid and must
         // be written.
         if (names.count == 0) return false;
         names.data[0].value.part.count = 16;
         return true;
       }},
      {"bad language",
       [](auto& g) {
         auto& names = g.config.data.beds.data[1].names;
         if (names.count == 0) return false;
         names.data[0].lang[0] = 'E';
         return true;
       }},
      {"stream index too wide",
       [](auto& g) {
         // Two bits reach streams 0 to 3, so a generated index of 4 or more no longer fits.
         g.config.header.audio_stream_idx_bw = 2;
         return true;
       }},
      {"variant mask mismatch",
       [](auto& g) {
         // XOR changes the mask whatever it held; setting the bit would do nothing if it were
         // already set.
         g.config.data.beds.data[0].config.channels.variants.data[0] ^= 1u << 30;
         return true;
       }},
      {"extension tag 9",
       [](auto& g) {
         g.config.data.extensions.data[0].tag = 9;
         return true;
       }},
      {"programme kind 12",
       [](auto& g) {
         g.config.data.programs.data[0].kind = {1, (vimo_zu_user_ProgramKind_t)12};
         return true;
       }},
      {"allowed interactivity in a plain configuration",
       [](auto& g) {
         g.config.data.programs.data[0].object_groups.data[0].allow_interactivity = 1;
         return true;
       }},
  };
  // The remainders mix the shape options. Seed 5, for example, gives 2 groups of 4 objects, 2
  // subblocks and names; seed 6 gives 1 group of 5, 4 subblocks and no names.
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    testing::ConfigShape shape;
    shape.beds = 2;
    shape.groups = 1 + seed % 2;
    shape.objects_per_group = 4 + seed % 5;
    shape.nr_subblocks = 1u << (seed % 4);
    shape.names = seed % 3 != 0;
    for (const Breakage& b : breakages) {
      SCOPED_TRACE(std::string(b.name) + " seed " + std::to_string(seed));
      // Breakages edit in place, so each one needs a newly generated configuration.
      testing::GeneratedConfig gen(shape, seed);
      const bool broken = b.apply(gen);
      BitWriter w;
      SizeContext wctx = SizeContext::with_identity_map();
      const bool written = write_Config(w, gen.config, wctx);
      SizeContext cctx = SizeContext::with_identity_map();
      uint64_t counted = 0;
      ASSERT_EQ(count_Config(counted, gen.config, cctx), written);
      if (written) {
        EXPECT_EQ(counted, w.bit_size());
      }
      // Agreement alone would also hold if writer and twin made the same mistake, so the outcome
      // is checked against what the edit did.
      EXPECT_EQ(written, !broken);
    }
  }
}

}  // namespace comp_zu_schema_config_writer_test
}  // namespace vimo::zu::schema
