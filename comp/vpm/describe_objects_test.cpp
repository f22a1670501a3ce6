/*
 * Pins the printed text of objects, object updates and position interactivity by building records
 * by hand, passing them with a describer to dump_text and checking the result. The object test
 * compares the whole text, so a renamed, reordered or added field breaks it. The other two look
 * mainly for fragments and show the full dump when one is not found.
 */
#include "comp/vpm/describe_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "comp/naft/dump_text.h"

namespace vimo::naft {
namespace comp_vpm_describe_objects_test {

TEST(ObjectDescribers, ObjectGolden) {
  // Zero-initialised, so uid is absent and is_snapped_to_nearest_speaker is false without being
  // set.
  vimo_vpm_v1_Object_t object{};
  object.id = 12;
  object.kind = static_cast<vimo_vpm_v1_ObjectKind_t>(1);
  object.is_on_screen = 1;
  object.source_id = 4;
  EXPECT_EQ(dump_text(&object, describe_Object, {}, "o"),
            "[o](type:vimo_vpm_v1_Object_t)(kind:Struct){\n"
            "  [id](type:uint32_t)(kind:Primitive)(value:12)\n"
            "  [uid](type:optional of uint32_t)(kind:Optional)(valid:0)\n"
            "  [kind](type:vimo_vpm_v1_ObjectKind_t)(kind:Enum)(value:1)(str:Dialog)\n"
            "  [is_snapped_to_nearest_speaker](type:vimo_bool_t)(kind:Enum)(value:0)(str:False)\n"
            "  [is_on_screen](type:vimo_bool_t)(kind:Enum)(value:1)(str:True)\n"
            "  [source_id](type:uint32_t)(kind:Primitive)(value:4)\n"
            "}\n");
}

TEST(ObjectDescribers, UpdateWithPositionAndSpread) {
  vimo_vpm_v1_ObjectUpdate_t updates[1]{};
  updates[0].reference = 2;
  // The leading 1 is the optional's valid flag; the inner braces fill the gain record.
  updates[0].lfe_gain = {1, {0, -3.0f}};
  updates[0].position = {1, {0.5f, -1.0f, 0.0f}};
  // The list holds a count and a pointer into updates, so the array must outlive it.
  const vimo::Vector<vimo_vpm_v1_ObjectUpdate_t> list{1, updates};
  const std::string text = dump_text(&list, describe_vector_ObjectUpdate, {}, "objects");
  EXPECT_NE(text.find("[objects](type:vector of vimo_vpm_v1_ObjectUpdate_t)(kind:Vector)(size:1){\n"
                      "  [0](type:vimo_vpm_v1_ObjectUpdate_t)(kind:Struct){\n"
                      "    [reference](type:uint32_t)(kind:Primitive)(value:2)\n"
                      "    [gain](type:optional of vimo_Gain_t)(kind:Optional)(valid:0)\n"
                      "    [lfe_gain](type:optional of vimo_Gain_t)(kind:Optional)(valid:1){\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    [position](type:optional of vimo_vpm_v1_Position_t)(kind:Optional)(valid:1){\n"
                      "      [value](type:vimo_vpm_v1_Position_t)(kind:Struct){\n"
                      "        [x](type:float)(kind:Primitive)(value:0.5)\n"
                      "        [y](type:float)(kind:Primitive)(value:-1)\n"),
            std::string::npos)
      << text;
  // The closing braces right after the spread line show that spread is the last field and that no
  // second element follows.
  EXPECT_NE(text.find("    [spread](type:optional of vimo_vpm_v1_Spread_t)(kind:Optional)(valid:0)\n  }\n}\n"),
            std::string::npos)
      << text;
  // A count without a list prints the count and nothing else.
  const vimo::Vector<vimo_vpm_v1_ObjectUpdate_t> dangling{3, nullptr};
  EXPECT_EQ(dump_text(&dangling, describe_vector_ObjectUpdate, {}, "objects"),
            "[objects](type:vector of vimo_vpm_v1_ObjectUpdate_t)(kind:Vector)(size:3)\n");
}

TEST(ObjectDescribers, PositionInteractivityRanges) {
  // Each pair is min then max, for x, y and z in turn. The minimums differ (-1, 0 and -2), so the
  // search for -2 under relative_z fails if the axes get swapped.
  const vimo::Optional<vimo_vpm_v1_PositionInteractivity_t> pi{1, {{-1, 1}, {0, 0}, {-2, 2}}};
  const std::string text = dump_text(&pi, describe_optional_vpm_PositionInteractivity);
  EXPECT_NE(text.find("    [relative_z](type:vimo_vpm_v1_Range_t)(kind:Struct){\n"
                      "      [min](type:float)(kind:Primitive)(value:-2)\n"),
            std::string::npos)
      << text;
}

}  // namespace comp_vpm_describe_objects_test
}  // namespace vimo::naft
