/*
 * Dumps small hand-built records and compares the text, either whole or by fragments found with
 * has(). Zeroed records let a test set just the members it is about, while the rest print as
 * zeros, empty lists or absent optionals. The cases centre on limits: an unknown union tag, a
 * count larger than the storage, an element limit and a null string.
 */
#include "comp/vpm/describe_beds.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "comp/naft/dump_text.h"

namespace vimo::naft {
namespace comp_vpm_describe_beds_test {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An unknown tag must stop the dump and still leave balanced braces, because the scopes already
// open are closed on the way out.
TEST(BedDescribers, BedWithUnknownChannelTagStopsWellFormed) {
  // The second variant is there to show the stop: the list reports size:2, yet only [0] is
  // printed.
  vimo_vpm_v1_BedVariant_t variants[2]{};
  variants[0].id = 1;
  variants[0].channels.tag = 7;
  vimo_vpm_v1_Bed_t bed{};
  bed.id = 3;
  bed.variants = {2, variants};
  std::string text;
  {
    std::ostringstream os;
    // dump_text hands back just the text, so the writer is driven by hand to get at the Result as
    // well.
    Writer w(os, false);
    Scope node = w.root.open_member("bed", true);
    EXPECT_EQ(describe_Bed(node, &bed, {}), kStopped);
    // Closing comes before the copy, so that the bed's last brace is in the text.
    node.close();
    text = os.str();
  }
  // No brace follows the empty tag, as there is no alternative to print inside the union.
  EXPECT_EQ(text,
            "[bed](type:vimo_vpm_v1_Bed_t)(kind:Struct){\n"
            "  [names](type:vector of vimo_vpm_v1_Name_t)(kind:Vector)(size:0)\n"
            "  [gain_interactivity](type:optional of vimo_vpm_v1_GainInteractivity_t)(kind:Optional)(valid:0)\n"
            "  [id](type:uint32_t)(kind:Primitive)(value:3)\n"
            "  [variants](type:vector of vimo_vpm_v1_BedVariant_t)(kind:Vector)(size:2){\n"
            "    [0](type:vimo_vpm_v1_BedVariant_t)(kind:Struct){\n"
            "      [id](type:uint32_t)(kind:Primitive)(value:1)\n"
            "      [channels](type:vimo_vpm_v1_BedChannels_t)(kind:Union)(tag:)\n"
            "    }\n"
            "  }\n"
            "}\n");
}

TEST(BedDescribers, UnionAlternatives) {
  vimo_vpm_v1_BedChannels_t channels{};
  channels.tag = VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC;
  std::string text = dump_text(&channels, describe_BedChannels);
  EXPECT_TRUE(has(text, "(kind:Union)(tag:VimoCodec){\n  [vimo_codec](type:vimo_vpm_v1_BedConfigurationChannels_t)"))
      << text;
  channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
  channels.ambisonics.order = 3;
  text = dump_text(&channels, describe_BedChannels);
  EXPECT_TRUE(has(text, "[order](type:uint8_t)(kind:Primitive)(value:3)")) << text;
  EXPECT_TRUE(has(text, "[channel_order](type:vimo_vpm_v1_ChannelOrder_t)(kind:Enum)(value:0)(str:FuMa)")) << text;
  // Clears the order of 3 set for ambisonics before the tag moves to another alternative.
  channels = {};
  channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
  PrintOptions one;
  one.element_limit = 1;
  text = dump_text(&channels, describe_BedChannels, one);
  // The array's line still reports the full size of 2 when the limit cuts the elements to one.
  EXPECT_TRUE(has(text, "[channels](type:array of vimo_vpm_v1_Channel_t)(kind:Array)(size:2){\n      [0]")) << text;
  EXPECT_TRUE(has(text, "`... only '1' elements printed`")) << text;
  // The search covers the whole text, so a second element in a nested list would fail it too.
  EXPECT_FALSE(has(text, "[1]")) << text;
}

TEST(BedDescribers, StaticVectorsNeverPassTheirRoom) {
  vimo_vpm_v1_TopDownmix_t top{};
  EXPECT_TRUE(has(dump_text(&top, describe_TopDownmix),
                  "[gains](type:static_vector of vimo_Gain_t)(kind:StaticVector)(capacity:4)(size:0)\n"));
  // Fills the vector to its capacity of 4, so index 3 is the last valid slot. The pair set there
  // is the mute flag, then the gain in dB.
  top.gains.count = 4;
  top.gains.data[3] = {1, -6.0f};
  std::string text = dump_text(&top, describe_TopDownmix);
  EXPECT_TRUE(has(text,
                  "    [3](type:vimo_Gain_t)(kind:Struct){\n"
                  "      [is_mute](type:vimo_bool_t)(kind:Enum)(value:1)(str:True)\n"
                  "      [value_in_dB](type:float)(kind:Primitive)(value:-6)\n"))
      << text;
  vimo_vpm_v1_IntraLayerGains_t intra{};
  intra.values.count = 1000;  // a count beyond the record's room
  text = dump_text(&intra, describe_IntraLayerGains);
  // The size shown is the raw count, 1000, while the elements end at the capacity of 2, giving [0]
  // and [1].
  EXPECT_TRUE(has(text, "(capacity:2)(size:1000){")) << text;
  EXPECT_TRUE(has(text, "[1](type:vimo_Gain_t)")) << text;
  EXPECT_FALSE(has(text, "[2]")) << text;
}

TEST(BedDescribers, NamesChannelsAndUpdates) {
  // The language code is three characters with no terminator, so it prints as an array of numbers,
  // 'e' as 101, and not as a string. The null value must print as NULL.
  vimo_vpm_v1_Name_t name{{'e', 'n', 'g'}, nullptr};
  const std::string text = dump_text(&name, describe_vpm_Name);
  EXPECT_TRUE(has(text,
                  "[language_code](type:array of char)(kind:Array)(size:3){\n"
                  "    [0](type:char)(kind:Primitive)(value:101)\n"
                  "    [1](type:char)(kind:Primitive)(value:110)\n"
                  "    [2](type:char)(kind:Primitive)(value:103)\n  }\n"
                  "  [value](type:cstring)(kind:CString)(value:NULL)\n"))
      << text;
  vimo_vpm_v1_ChannelUpdate_t update{};
  // Cast from a raw number: the dump must show both 20 and its name, LFE2.
  update.id = static_cast<vimo_channel_Id_t>(20);
  const std::string u = dump_text(&update, describe_ChannelUpdate);
  EXPECT_TRUE(has(u, "[id](type:vimo_channel_Id_t)(kind:Enum)(value:20)(str:LFE2)")) << u;
  EXPECT_TRUE(has(u, "[gain](type:optional of vimo_Gain_t)(kind:Optional)(valid:0)")) << u;
  // The closing brace in the fragment pins downmix as the last field, and shows that an absent
  // optional prints nothing after valid:0.
  EXPECT_TRUE(has(u, "[downmix](type:optional of vimo_vpm_v1_ChannelDownmixUpdate_t)(kind:Optional)(valid:0)\n}")) << u;
  vimo_vpm_v1_BedUpdate_t bed_update{};
  bed_update.variant_id = 5;
  EXPECT_TRUE(has(dump_text(&bed_update, describe_BedUpdate), "[variant_id](type:uint32_t)(kind:Primitive)(value:5)"));
}

}  // namespace comp_vpm_describe_beds_test
}  // namespace vimo::naft
