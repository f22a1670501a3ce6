/*
 * Pins the exact bit strings that the element writers produce and the points at which they refuse
 * bad input. Each check runs the same call against a BitWriter and a BitCounter, then compares the
 * written bits with a string put together by hand. Multi-bit values appear lowest bit first, so a
 * two-bit 2 reads "01". On a refusal the string starts with "fail:" and goes on with the bits
 * already appended, which shows how far the writer got.
 */
#include "comp/zu/schema/element_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/testing/bits.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::schema {
namespace comp_zu_schema_element_writer_test {

using testing::bits_of;
using testing::field;

// A context over a header of 3 beds, 2 object groups and 2 programmes, with
// the coding flags a test sets; writes through writer and twin alike.
class ElementWriter : public ::testing::Test {
 protected:
  ElementWriter() {
    header.nr_beds = 3;
    header.nr_object_groups = 2;
    header.nr_programs = 2;
    header.nr_subblocks = 2;
    header.audio_stream_idx_bw = 4;
    // ctx keeps pointers to the fixture's header and state, so a test can set a coding flag later
    // and the writers see it.
    ctx.header = &header;
    ctx.coding_state = &state;
    // Must follow the counts, because the index widths derive from them: 3 beds give 2-bit bed
    // indices.
    ctx.update_widths();
  }

  // The bits a writer appends, or "fail"; the twin must agree.
  std::string run(const std::function<bool(BitWriter&)>& write, const std::function<bool(BitCounter&)>& count) {
    BitWriter w;
    BitCounter c;
    const bool ok = write(w);
    EXPECT_EQ(count(c), ok);
    // Sizes are compared on success only; after a refusal just the verdicts have to agree.
    if (ok) {
      EXPECT_EQ(c.bit_size(), w.bit_size());
    }
    return ok ? bits_of(w) : "fail:" + bits_of(w);
  }
// Both lambdas name their sink w, so one call expression serves either type. The expression is
// evaluated twice, so the first call must leave ctx fit for the second.
#define RUN(call) run([&](BitWriter& w) { return call; }, [&](BitCounter& w) { return call; })

  vimo_zu_schema_ConfigHeader_t header{};
  ConfigCodingState state{};
  SizeContext ctx = SizeContext::with_identity_map();
  // Provides the storage behind the lists, which lets tests build them from temporaries and then
  // alter count and data in place.
  testing::GeneratedConfig gen{testing::ConfigShape{}, 7};
};

TEST_F(ElementWriter, ChannelIdsTakeARiceCode) {
  struct Case {
    uint32_t id;
    std::string bits;
  };
  // The quotient by 4 comes in unary, then two remainder bits, lowest first: 30 is 7 * 4 + 2,
  // giving seven ones, a zero and "01". Id 31 is refused.
  const Case cases[] = {{0, "000"}, {12, "111000"}, {30, "1111111001"}, {31, "fail:"}};
  for (const Case& c : cases) {
    vimo_zu_schema_Channel_t ch{};
    ch.id = static_cast<vimo_channel_Id_t>(c.id);
    ch.audio_stream_idx = 5;
    ch.variant_mask = 1;
    const std::string bits = RUN(write_Channel(w, ch, ctx));
    EXPECT_EQ(bits.substr(0, c.bits.size()), c.bits) << c.id;
    // After the id come the 4-bit stream index and two zero flags. No variant mask appears, since
    // ctx holds no variant count here.
    if (c.id != 31) {
      EXPECT_EQ(bits.substr(c.bits.size()), field(5, 4) +
                                                "0"
                                                "0");
    }
  }
}

TEST_F(ElementWriter, ChannelBedVariants) {
  auto channel = [](uint32_t id, uint8_t mask) {
    vimo_zu_schema_Channel_t c{};
    c.id = static_cast<vimo_channel_Id_t>(id);
    c.audio_stream_idx = id;
    c.variant_mask = mask;
    return c;
  };
  vimo_zu_schema_BedConfig_t config{};
  config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
  auto& bed = config.channels;
  bed.channels = gen.b.list({channel(0, 1), channel(1, 1)});
  bed.variants.count = 1;
  // Bits 0 and 1 stand for the channels with ids 0 and 1.
  bed.variants.data[0] = 0x3;
  const std::string one = RUN(write_BedConfig(w, config, ctx));
  // tag, variants - 1 (unary), no binauralised variant, 2 channels, then
  // each channel without a mask.
  const std::string ch0 = "000" + field(0, 4) +
                          "0"
                          "0";
  const std::string ch1 = "010" + field(1, 4) +
                          "0"
                          "0";
  EXPECT_EQ(one,
            "0"
            "0"
            "0" +
                field(2, 6) + ch0 + ch1);

  // The two views must agree: bit v of a channel's mask says that variant v contains it. Variant 0
  // has both channels (0x3), variant 1 only channel 1 (0x2), variant 2 only channel 0 (0x1).
  bed.channels = gen.b.list({channel(0, 0b101), channel(1, 0b011)});
  bed.variants.count = 3;
  bed.variants.data[0] = 0x3;
  bed.variants.data[1] = 0x2;
  bed.variants.data[2] = 0x1;
  EXPECT_EQ(RUN(write_BedConfig(w, config, ctx)),
            "0"
            "110"
            "0" +
                field(2, 6) + "000" + field(0, 4) +
                "101"
                "0"
                "0" +
                "010" + field(1, 4) +
                "110"
                "0"
                "0");
  // A mask of 0 puts the channel in no variant, and 8 sets bit 3 when only variants 0 to 2 exist.
  for (uint8_t bad : {uint8_t{0}, uint8_t{8}}) {
    bed.channels.data[1].variant_mask = bad;
    EXPECT_EQ(RUN(write_BedConfig(w, config, ctx)).substr(0, 5), "fail:");
  }
  // A stored mask that is not the set of its channels fails after them.
  bed.channels.data[1].variant_mask = 0b011;
  // Claims channel 1 for variant 2, although that channel's mask 0b011 lacks bit 2.
  bed.variants.data[2] = 0x3;
  const std::string late = RUN(write_BedConfig(w, config, ctx));
  EXPECT_EQ(late.substr(0, 5), "fail:");
  // "fail:", then tag, unary count, binauralised flag and channel count, then two channels of 12
  // bits each: id 3, stream 4, mask 3, flags 2. All the channels were written before the
  // comparison failed.
  EXPECT_EQ(late.size(), 5 + 1 + 3 + 1 + 6 + 2 * (3 + 4 + 3 + 2));
  // The failing path must also clear what the bed published, or a later write would see a stale
  // channel or variant count.
  EXPECT_EQ(ctx.current_channel, nullptr);
  EXPECT_FALSE(ctx.bed_variant_count.has_value());
}

TEST_F(ElementWriter, ChannelDownmixFollowsTheChannel) {
  vimo_zu_schema_Channel_t lfe{};
  lfe.id = static_cast<vimo_channel_Id_t>(3);
  vimo_zu_schema_ChannelDownmix_t d{};
  d.primary_gain = {1, {0, -6}};
  ctx.current_channel = &lfe;
  // Success with no bits: this channel has no downmix coding, even though a primary gain is set.
  EXPECT_EQ(RUN(write_ChannelDownmix(w, d, ctx)), "");

  vimo_zu_schema_Channel_t top{};
  top.id = static_cast<vimo_channel_Id_t>(12);
  ctx.current_channel = &top;
  d.mono_top_to_height = {1, {}};
  d.mono_top_to_height.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front;
  d.mono_top_to_height.value.front.ch_C = {0, -3};
  // The primary gain left in d is not coded for this channel. The gain of -3 cB is stored as its
  // magnitude less one, hence 2 in 8 bits.
  EXPECT_EQ(RUN(write_ChannelDownmix(w, d, ctx)),
            "1"
            "01"
            "01" +
                field(2, 8) + "0");
  // Two bits can hold 3, but it names no downmix form, so the refusal comes right after the tag is
  // out.
  d.mono_top_to_height.value.tag = 3;
  EXPECT_EQ(RUN(write_ChannelDownmix(w, d, ctx)),
            "fail:1"
            "11");

  vimo_zu_schema_Channel_t top_left{};
  top_left.id = static_cast<vimo_channel_Id_t>(28);
  ctx.current_channel = &top_left;
  // The invalid tag left in mono_top_to_height does no harm here; the refusal comes from the Trio
  // form, once its tag is written.
  d.stereo_top_to_lower = {1, {}};
  d.stereo_top_to_lower.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio;
  EXPECT_EQ(RUN(write_ChannelDownmix(w, d, ctx)),
            "fail:0"
            "1"
            "10");

  vimo_zu_schema_Channel_t ls{};
  ls.id = static_cast<vimo_channel_Id_t>(4);
  ctx.current_channel = &ls;
  // The top downmixes still set in d are ignored for this channel. Its primary gain of -6 cB now
  // shows as 5, again the magnitude less one.
  d.intra_layer_gains = {1, {}};
  d.intra_layer_gains.value.count = 2;
  EXPECT_EQ(RUN(write_ChannelDownmix(w, d, ctx)),
            "1"
            "01" +
                field(5, 8) +
                "0"
                "1"
                "00"
                "00");
  d.intra_layer_gains.value.count = 1;  // Ls carries two
  EXPECT_EQ(RUN(write_ChannelDownmix(w, d, ctx)).substr(0, 5), "fail:");
  ctx.current_channel = nullptr;
  EXPECT_EQ(RUN(write_ChannelDownmix(w, d, ctx)), "fail:");
}

TEST_F(ElementWriter, AmbisonicsOrderAndComponents) {
  vimo_zu_schema_BedConfig_t config{};
  config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
  auto& bed = config.ambisonics;
  std::vector<vimo_zu_schema_AmbisonicsChannel_t> components;
  for (uint32_t i = 0; i < 9; ++i) components.push_back({static_cast<vimo_ambisonics_channel_Id_t>(i), i});
  // Nine set bits, one for each component of a full second order: (2 + 1) squared is 9.
  bed.variants[0] = 0x01FF;
  bed.channel_order = VIMO_ZU_USER_CHANNEL_ORDER_AmbiX;
  bed.channels = gen.b.list(components);
  const std::string bits = RUN(write_BedConfig(w, config, ctx));
  EXPECT_EQ(bits.substr(0, 5),
            "1"
            "10"
            "10");
  // Five leading bits, then 8 per component, 4 of which are the stream index.
  EXPECT_EQ(bits.size(), 5u + 9 * 8);
  // Eight is not the square of a whole number, so no order fits and no component is written.
  bed.channels.count = 8;
  EXPECT_EQ(RUN(write_BedConfig(w, config, ctx)), "fail:11010");
  bed.channels.count = 9;
  bed.channels.data[8].id = static_cast<vimo_ambisonics_channel_Id_t>(0);  // twice, and 8 missing
  EXPECT_EQ(RUN(write_BedConfig(w, config, ctx)).substr(0, 5), "fail:");
}

TEST_F(ElementWriter, PerSubblockLists) {
  Property<vimo_IntegralGain_t> gains{1, kPropertyCoded, {}};
  // The second gain has a short form: a present bit, a form bit, then -6 as six-bit two's
  // complement.
  std::vector<CodedEntry<vimo_IntegralGain_t>> entries = {{1, {0, 0}}, {1, {0, -6}}};
  gains.list = gen.b.list(entries);
  EXPECT_EQ(RUN(write_gains_property(w, gains, ctx)),
            "0"
            "00"
            "1"
            "1" +
                field(static_cast<uint32_t>(-6) & 63, 6));
  // Mute does not fit the short form, so a 0 form bit leads into the full coding, where mute is
  // "10".
  gains.list.data[1].value = {1, 0};
  EXPECT_EQ(RUN(write_gains_property(w, gains, ctx)),
            "0"
            "00"
            "1"
            "0"
            "10");
  // An absent entry costs just its 0 present bit.
  gains.list.data[1].present = 0;
  EXPECT_EQ(RUN(write_gains_property(w, gains, ctx)),
            "0"
            "00"
            "0");
  gains.list.count = 1;  // nr_subblocks is 2
  EXPECT_EQ(RUN(write_gains_property(w, gains, ctx)), "fail:0");
  gains.list.count = 2;
  // The first subblock has no earlier value to fall back on, so its entry must be present.
  gains.list.data[0].present = 0;
  EXPECT_EQ(RUN(write_gains_property(w, gains, ctx)), "fail:0");
  // A default property ignores its list, which is why the absent first entry no longer matters.
  gains.kind = kPropertyDefault;
  EXPECT_EQ(RUN(write_gains_property(w, gains, ctx)), "1");

  Property<QuantizedPosition> positions{1, kPropertyCoded, {}};
  // 7 and -8 are the ends of the signed 4-bit range, so this step still takes the short form.
  std::vector<CodedEntry<QuantizedPosition>> steps = {{1, {0, 0, 0}}, {1, {7, -8, 0}}};
  positions.list = gen.b.list(steps);
  const std::string zero8 = field(0, 8);
  EXPECT_EQ(RUN(write_positions_property(w, positions, ctx)), "0" + zero8 + zero8 + zero8 +
                                                                  "1"
                                                                  "1" +
                                                                  field(7, 4) + field(8, 4) + field(0, 4));
  // One coordinate past 7 moves all three to the full 8-bit form.
  positions.list.data[1].value.x = 8;
  EXPECT_EQ(RUN(write_positions_property(w, positions, ctx)), "0" + zero8 + zero8 + zero8 +
                                                                  "1"
                                                                  "0" +
                                                                  field(8, 8) + field(static_cast<uint8_t>(-8), 8) +
                                                                  zero8);
}

TEST_F(ElementWriter, ExtensionsAreFramedWithTheirByteLength) {
  vimo_zu_user_Extension_t e{};
  e.tag = VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime;
  // 300 is 2 * 128 + 44, so it splits into seven-bit groups 2 and 44, high group first. The first
  // byte has its top bit set because another follows: 0x82, 0x2C, length 2.
  e.vimo_encoding_date_time.minutes_since_2023 = 300;
  EXPECT_EQ(RUN(write_Extension(w, e, ctx)),
            "0000"
            "1100" +
                field(2, 8) + field(0x82, 8) + field(0x2C, 8));
  e.tag = VIMO_ZU_USER_EXTENSION_VimoMatic;
  e.vimo_matic = {3, 15};
  EXPECT_EQ(RUN(write_Extension(w, e, ctx)),
            "0000"
            "0000" +
                field(1, 8) + field(3, 4) + field(15, 4));
  // 16 needs five bits and the field has four. The check precedes all output, so not even the tag
  // is written.
  e.vimo_matic = {16, 0};
  EXPECT_EQ(RUN(write_Extension(w, e, ctx)), "fail:");
  e.tag = VIMO_ZU_USER_EXTENSION_VimoHeadphones;
  // The range from -51 to 12 maps onto 0 to 63 in steps of one, so 0 becomes 51; 0.5 becomes 32 in
  // its 6 bits.
  e.vimo_headphones = {1.0f, 0.0f, -51.0f, 12.0f, 0.0f, 0.5f};
  // 37 bits padded to 5 bytes.
  EXPECT_EQ(RUN(write_Extension(w, e, ctx)),
            "0000"
            "1000" +
                field(5, 8) + field(127, 7) + field(0, 6) + field(0, 6) + field(63, 6) + field(51, 6) + field(32, 6) +
                "000");
  e.vimo_headphones.damping = 1.5f;
  EXPECT_EQ(RUN(write_Extension(w, e, ctx)), "fail:");
  e.tag = 5;
  EXPECT_EQ(RUN(write_Extension(w, e, ctx)), "fail:");
}

TEST_F(ElementWriter, LoudnessSharesDownmixLevelsFiveAndSix) {
  vimo_zu_user_Loudness_t l{};
  l.standard = VIMO_ZU_USER_LOUDNESS_STANDARD_ITU_R_BS_1770_4;
  l.primary_downmix_data_set.valid = 1;
  // Level 5 is given in both sets with different values, yet the expected bits have a single
  // 10-bit field for it.
  l.primary_downmix_data_set.value.levels[5] = {1, -20.0f};
  l.secondary_downmix_data_set.valid = 1;
  l.secondary_downmix_data_set.value.levels[5] = {1, -10.0f};
  l.secondary_downmix_data_set.value.levels[0] = {1, -23.0f};
  // The 11-bit field is level 0 in tenths, as two's complement: -23.0 becomes -230.
  EXPECT_EQ(RUN(write_Loudness(w, l)),
            "001"
            "00"
            "00"
            "0"
            "0"
            "1"
            "000"
            "1" +
                field(static_cast<uint32_t>(-230) & 2047, 11) +
                "00"
                "1"
                "1" +
                field(723, 10) +
                "0"
                "0");
  // The refusal falls after nine bits, just where the first set flag stood above.
  l.primary_downmix_data_set.value.levels[2] = {1, -20.0f};
  EXPECT_EQ(RUN(write_Loudness(w, l)), "fail:001000000");
}

TEST_F(ElementWriter, ReferencesMustNameAnElement) {
  // Gives each reference room for its gain; the zero gain below takes "00".
  state.has_gains = 1;
  vimo_zu_schema_Program_t p{};
  p.beds = gen.b.list<vimo_zu_schema_BedReference_t>({{0, {0, 0}, 2}});
  // profile, kind absent, native, one bed reference in 2 bits with its
  // gain and index (2 bits), no group or switch references, nothing else.
  EXPECT_EQ(RUN(write_Program(w, p, ctx)),
            "0"
            "0"
            "0"
            "10"
            "00"
            "01"
            "00"
            "0"
            "0"
            "0"
            "0");
  p.beds.data[0].ref_idx = 3;  // fits the width, names no bed
  EXPECT_EQ(RUN(write_Program(w, p, ctx)).substr(0, 5), "fail:");
  p.beds.data[0].ref_idx = 0;
  p.fallback_bed_idx = {1, 3};
  EXPECT_EQ(RUN(write_Program(w, p, ctx)).substr(0, 5), "fail:");
  state.has_gains = 0;
  p.fallback_bed_idx = {0, 0};
  // Without has_gains this gain could not be coded, so the write must fail rather than drop it.
  p.beds.data[0].gain = {0, -3};
  EXPECT_EQ(RUN(write_Program(w, p, ctx)).substr(0, 5), "fail:");
}

TEST_F(ElementWriter, InteractivityBounds) {
  // The minimum is stored as a magnitude, so -6 becomes 6 in 5 bits; the maximum takes 4 bits.
  EXPECT_EQ(RUN(write_GainInteractivity(w, vimo_zu_user_GainInteractivity_t{1, {-6.0f, 3.0f}})),
            "1" + field(6, 5) + field(3, 4));
  // A minimum above 0 has no magnitude form, and -32 is one past what 5 bits hold. Both fail after
  // the leading flag.
  EXPECT_EQ(RUN(write_GainInteractivity(w, vimo_zu_user_GainInteractivity_t{0, {1.0f, 3.0f}})), "fail:0");
  EXPECT_EQ(RUN(write_GainInteractivity(w, vimo_zu_user_GainInteractivity_t{0, {-32.0f, 3.0f}})), "fail:0");
  // Each bound is its magnitude times 15 with the fraction dropped: 2.0 gives 30, 0.5 gives 7 from
  // 7.5, and 1.0 gives 15.
  const vimo_zu_user_PositionInteractivity_t p{{-2.0f, 2.0f}, {-0.5f, 0.0f}, {0.0f, 1.0f}};
  EXPECT_EQ(RUN(write_PositionInteractivity(w, p)),
            field(30, 5) + field(30, 5) + field(7, 5) + field(0, 5) + field(0, 5) + field(15, 5));
  const vimo_zu_user_PositionInteractivity_t out{{-2.5f, 0.0f}, {0, 0}, {0, 0}};
  EXPECT_EQ(RUN(write_PositionInteractivity(w, out)), "fail:");
}

#undef RUN

}  // namespace comp_zu_schema_element_writer_test
}  // namespace vimo::zu::schema
