/*
 * Checks the carrier group table against the layout mapping, and the instruction words against
 * literal numbers. The table test rebuilds carrier and original masks from single lookups. The
 * other tests build an instruction, compare its word, read it back, and then try values just past
 * a limit or instructions that lack a part.
 */
#include "comp/codec/carrier_groups.h"

#include <gtest/gtest.h>

#include "comp/codec/layouts.h"

namespace vimo::codec::v3 {
namespace comp_codec_carrier_groups_test {

TEST(CarrierGroups, RowsFoldEveryOriginalIntoItsCarrier) {
  const uint32_t originals[] = {3,     4,     7,     51,    55,    63,    71,    119,   127,   439,
                                447,   1587,  1599,  1983,  2052,  6148,  26163, 26167, 26175, 26551,
                                26559, 30263, 30271, 30647, 30655, 32311, 32319, 32695, 32703};
  ASSERT_EQ(std::size(originals), 29u);
  for (uint32_t original : originals) {
    uint32_t carrier = 0;
    ASSERT_TRUE(carrier_layout_of(&carrier, original)) << original;
    uint32_t carried = 0;
    uint32_t listed = 0;
    for (uint32_t ch = 0; ch < 31; ++ch) {
      GroupList g;
      uint64_t count = 0;
      const vimo_ReturnCode_t rc = carrier_group_config(&g, &count, original, ch);
      // Trying channels 0 to 30 finds the carrier channels without repeating the table. An
      // original without a row returns the other code and fails the assertion below.
      if (rc == VIMO_CODEC_V3_RC_UNEXPECTED_CARRIER_CHANNEL) continue;
      ASSERT_EQ(rc, VIMO_RC_OK);
      listed |= 1u << ch;
      ASSERT_GE(count, 1u);
      ASSERT_LE(count, 3u);
      if (original != 3) {
        EXPECT_EQ(g.channels[0], static_cast<int32_t>(ch)) << "the carrier channel leads its group";
      }
      // The union tolerates a channel carried twice: for 7, C sits in both the L and the R group
      // and the result is still 7.
      for (uint64_t i = 0; i < count; ++i) carried |= 1u << g.channels[i];
    }
    // The carrier channels of a row make up the carrier layout, and the
    // groups together carry the whole original (for 3, L R in carrier C).
    if (original != 3) {
      EXPECT_EQ(listed, carrier) << original;
    }
    EXPECT_EQ(carried, original) << original;
  }
  GroupList g;
  uint64_t count = 0;
  // C of 63 is an original channel but no carrier channel, since it is folded into L and R.
  EXPECT_EQ(carrier_group_config(&g, &count, 63, 2), VIMO_CODEC_V3_RC_UNEXPECTED_CARRIER_CHANNEL);
  EXPECT_EQ(carrier_group_config(&g, &count, 1655, 0), VIMO_CODEC_V3_RC_UNSUPPORTED_ORIGINAL_LAYOUT);
  ASSERT_EQ(carrier_group_config(&g, &count, 4, 2), VIMO_RC_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(g.channels[0], 2);
  // The group of Ls continues with HLs (13) and then T (12), so entry order is not numeric order.
  ASSERT_EQ(carrier_group_config(&g, &count, 30263, 4), VIMO_RC_OK);
  EXPECT_EQ(g.channels[1], 13);
  EXPECT_EQ(g.channels[2], 12);
}

TEST(CarrierGroups, SecondaryGainCodes) {
  SecondaryGains gains{};
  gains.gains[4].value_in_dB = -1.5f;  // Ls of carrier 447
  auto ins = secondary_gains_instruction(gains, 447);
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->opcode, kOpSecondaryDownmixGains);
  // Ls uses nibble 3 and -1.5 dB is code 1, so the word is 1 << 12 = 4096.
  EXPECT_EQ(ins->data, 4096u);
  auto back = secondary_gains_of(*ins, 447);
  ASSERT_TRUE(back);
  EXPECT_FLOAT_EQ(back->gains[4].value_in_dB, -0.75f);
  EXPECT_FLOAT_EQ(back->gains[0].value_in_dB, 0.0f);

  struct Case {
    float gain;
    uint32_t code;
    float read_back;
  } cases[] = {{-0.74f, 0, 0.0f}, {-1.5f, 1, -0.75f}, {-30.0f, 15, -21.75f}, {-3.0f, 2, -2.25f}};
  // -0.74 stays just below the first step; -30 would be code 20 and is capped at 15. The values
  // read back differ from the input because a code stands for a range of gains.
  for (const Case& c : cases) {
    SecondaryGains g{};
    g.gains[3].value_in_dB = c.gain;  // LFE of carrier 11: nibble 5
    auto i = secondary_gains_instruction(g, 11);
    ASSERT_TRUE(i) << c.gain;
    EXPECT_EQ(i->data, c.code << 20) << c.gain;
    auto b = secondary_gains_of(*i, 11);
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->gains[3].value_in_dB, c.read_back);
  }
  SecondaryGains positive{};
  positive.gains[0].value_in_dB = 0.5f;
  EXPECT_FALSE(secondary_gains_instruction(positive, 3));
  SecondaryGains muted{};
  muted.gains[1].minus_infinity = 1;
  EXPECT_FALSE(secondary_gains_instruction(muted, 3));
  // 7 is an original layout but no carrier layout, so even zero gains are refused.
  EXPECT_FALSE(secondary_gains_instruction(SecondaryGains{}, 7));
  EXPECT_FALSE(secondary_gains_of(Instruction{kOpSecondaryDownmixGains, 0, false, 0, false}, 3));
}

TEST(CarrierGroups, LoudnessWords) {
  uint32_t word = 0;
  ASSERT_TRUE(pack_loudness(&word, 0, -23.0, std::nullopt, std::nullopt));
  EXPECT_EQ(word >> 22, 120u);
  ASSERT_TRUE(pack_loudness(&word, 0, -23.0, -2.0, std::nullopt));
  // -2.0 gives -20 + 350 = 330, the highest code of kind 0.
  EXPECT_EQ(word, 120u << 22 | 1u << 21 | 330u << 11);
  EXPECT_EQ(word, 506089472u);
  // Kind 3 ends at code 50: 4.0 gives 40 + 10 = 50 and passes, while 4.1 gives 51. For kind 1
  // below, -0.1 gives -1.
  EXPECT_TRUE(pack_loudness(&word, 3, 4.0, std::nullopt, std::nullopt));
  EXPECT_FALSE(pack_loudness(&word, 3, 4.1, std::nullopt, std::nullopt));
  EXPECT_FALSE(pack_loudness(&word, 1, -0.1, std::nullopt, std::nullopt));
  EXPECT_FALSE(pack_loudness(&word, 6, 0.0, std::nullopt, std::nullopt));

  LoudnessEntry e{};
  e.kind = 2;
  e.value.value_in_dB = -31.0f;
  // value3 is set without value2, which shows that the two presence bits are independent.
  e.value3 = {1, {0, -2.5f}};
  auto ins = loudness_instruction(e);
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->opcode, 133);
  auto back = loudness_of(*ins);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, 2);
  EXPECT_FLOAT_EQ(back->value.value_in_dB, -31.0f);
  EXPECT_EQ(back->value2.present, 0);
  EXPECT_EQ(back->value3.present, 1);
  EXPECT_FLOAT_EQ(back->value3.gain.value_in_dB, -2.5f);
  // A LoudnessShort word whose first code is 1001 reads as nothing.
  EXPECT_FALSE(loudness_of(Instruction{131, 1001u << 22, true, 0, false}));
  e.value.minus_infinity = 1;
  EXPECT_FALSE(loudness_instruction(e));
  EXPECT_EQ(loudness_opcode_of(5), 132);
  EXPECT_FALSE(loudness_opcode_of(6));
}

TEST(CarrierGroups, SmallInstructions) {
  auto conf = input_conf_instruction(63, 11u);
  ASSERT_TRUE(conf);
  EXPECT_EQ(conf->data, 2u);
  EXPECT_FALSE(input_conf_instruction(63, 3u));
  EXPECT_FALSE(input_conf_instruction(1655, std::nullopt));
  EXPECT_EQ(input_conf_of(*conf), 63u);
  // Code 60 maps to no layout, so reading fails although opcode and payload are in order.
  EXPECT_FALSE(input_conf_of(Instruction{kOpChannelInputConf, 60, true, 0, false}));

  EXPECT_FALSE(attenuate_instruction({31, 0}));
  EXPECT_FALSE(attenuate_instruction({0, 241}));
  auto att = attenuate_of(*attenuate_instruction({12, 240}));
  ASSERT_TRUE(att);
  EXPECT_EQ(att->channel, 12u);
  EXPECT_EQ(att->code, 240u);
  // The channel is there but extra is not, so there is no attenuation code to return.
  EXPECT_FALSE(attenuate_of(Instruction{kOpAttenuate, 1, true, 0, false}));

  EXPECT_FALSE(limit_instruction(241));
  EXPECT_EQ(limit_of(*limit_instruction(240)), 240u);
  EXPECT_FALSE(limit_of(Instruction{kOpLimitSimple, 241, true, 0, false}));

  auto ps = preset_strength_instruction({3, 12});
  ASSERT_TRUE(ps);
  // 3 * 16 + 12 = 60.
  EXPECT_EQ(ps->data, 60u);
  EXPECT_EQ(preset_strength_of(*ps)->strength, 12);
  EXPECT_FALSE(preset_strength_instruction({16, 0}));

  const Instruction v = encoder_version_instruction({3, 3, 6});
  EXPECT_EQ(v.data, 0x030306u);
  auto vb = encoder_version_of(v);
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->b2, 6);
  EXPECT_FALSE(encoder_version_of(Instruction{kOpLimitSimple, 1, true, 0, false}));
}

}  // namespace comp_codec_carrier_groups_test
}  // namespace vimo::codec::v3
