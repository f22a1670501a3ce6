/*
 * Builds schema records by hand, prints them to a string and searches the text for fragments that
 * must, or must not, appear. The first three tests go through dump, which opens one member under
 * the writer's root and runs a printer on it; the last lets a managed value describe itself.
 * Matching fragments leaves the tests indifferent to members they do not mention.
 */
#include "comp/zu/schema/printers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "comp/zu/schema/managed_bed_channels.h"

namespace vimo::zu::schema {
namespace comp_zu_schema_printers_test {

// The inner block destroys the node and then the writer before the stream is read, so the returned
// text includes whatever they write on closing. Pass result only when the printer's answer
// matters.
template <typename T>
std::string dump(const T* value, naft::Describer<T> print, naft::PrintOptions options, Result* result = nullptr) {
  std::ostringstream os;
  {
    naft::Writer w(os, false);
    Scope node = w.root.open_member("v", true);
    const Result r = print(node, value, options);
    if (result != nullptr) *result = r;
  }
  return os.str();
}

// Overlapping matches count too, since the search resumes one character after the last hit.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SchemaPrinters, ElementLimitCutsEveryContainer) {
  std::vector<vimo_zu_schema_Channel_t> channels(10);
  for (uint32_t i = 0; i < 10; ++i) channels[i].id = static_cast<vimo_channel_Id_t>(i);
  vimo_zu_schema_BedConfigChannels_t bed{};
  bed.variants.count = 1;
  // Bits 0 to 9, one for each of the ten channel ids set above.
  bed.variants.data[0] = 0x3FF;
  bed.channels = {10, channels.data()};
  naft::PrintOptions three;
  three.element_limit = 3;
  const std::string text = dump(&bed, print_BedConfigChannels, three);
  // The heading still reports all ten elements although only indices 0 to 2 are printed.
  EXPECT_NE(text.find("[channels](type:vector of vimo_zu_schema_Channel_t)(kind:Vector)(size:10)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[2](type:vimo_zu_schema_Channel_t)(kind:Struct)"), std::string::npos);
  EXPECT_EQ(text.find("[3](type:vimo_zu_schema_Channel_t)"), std::string::npos);
  // Only the channels are cut: the single variant stays under the limit of 3.
  EXPECT_EQ(count(text, "... only '3' elements printed"), 1u);
  // Ids equal indices here, so Center, id 2, belongs to the last element printed.
  EXPECT_NE(text.find("(type:vimo_channel_Id_t)(kind:Enum)(value:2)(str:Center)"), std::string::npos);
  EXPECT_NE(text.find("[variants](type:static_vector of uint32_t)(kind:StaticVector)(capacity:4)(size:1)"),
            std::string::npos);

  naft::PrintOptions zero;
  zero.element_limit = 0;
  const std::string none = dump(&bed, print_BedConfigChannels, zero);
  EXPECT_EQ(none.find("[0]"), std::string::npos);
  EXPECT_EQ(count(none, "... only '0' elements printed"), 2u);  // variants and channels
  EXPECT_EQ(count(dump(&bed, print_BedConfigChannels, {}), "only"), 0u);
}

TEST(SchemaPrinters, AUnionWithoutItsAlternativeStopsThePrint) {
  vimo_zu_schema_Channel_t channel{};
  channel.id = static_cast<vimo_channel_Id_t>(28);
  channel.downmix.valid = 1;
  channel.downmix.value.stereo_top_to_height = {1, {}};
  // The tag has a printable name but no alternative to descend into, so the text shows Trio and
  // the print ends there.
  channel.downmix.value.stereo_top_to_height.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio;
  channel.downmix.value.primary_gain = {1, {0, -3}};
  // Starts at 1 so that the expected 0 can only come from the printer.
  Result result = 1;
  const std::string text = dump(&channel, print_Channel, {}, &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(text.find("(type:vimo_zu_schema_StereoTopDownmix_t)(kind:Union)(tag:Trio)"), std::string::npos) << text;
  EXPECT_EQ(text.find("primary_gain"), std::string::npos);  // nothing after the stop
  EXPECT_EQ(count(text, "{"), count(text, "}"));            // every node closed
}

TEST(SchemaPrinters, RecordsEnumsAndOptionals) {
  vimo_zu_schema_Object_t object{};
  // Kind 9 has no name. That is no reason to stop: the number is printed with an empty str and the
  // answer stays 1.
  object.daw_info = {1, {42, static_cast<vimo_zu_schema_ObjectKind_t>(9)}};
  object.lfe_gain = {0, -12};
  Result result = 0;
  const std::string text = dump(&object, print_Object, {}, &result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(text.find("(type:vimo_zu_schema_ObjectKind_t)(kind:Enum)(value:9)(str:)"), std::string::npos) << text;
  EXPECT_NE(text.find("[lfe_gain](type:vimo_IntegralGain_t)(kind:Struct)"), std::string::npos);
  EXPECT_NE(text.find("[is_mute](type:vimo_bool_t)(kind:Enum)(value:0)(str:False)"), std::string::npos);
  EXPECT_NE(text.find("[value_in_cB](type:int32_t)(kind:Primitive)(value:-12)"), std::string::npos);
  EXPECT_NE(text.find("[zone_exclusion](type:optional of array of optional of vimo_IntegralGain_t)(kind:Optional)"
                      "(valid:0)"),
            std::string::npos);
  EXPECT_NE(text.find("[gains](type:vector of vimo_zu_schema_ExtGain_t)(kind:Vector)(size:0)"), std::string::npos);
}

TEST(SchemaPrinters, ManagedBedDescribesItsValue) {
  vimo_zu_schema_Channel_t channel{};
  channel.variant_mask = 1;
  vimo_zu_schema_BedConfigChannels_t value{};
  value.channels = {1, &channel};
  const memory::Managed<vimo_zu_schema_BedConfigChannels_t> bed(value);
  std::ostringstream os;
  {
    naft::Writer w(os, false);
    bed.describe(w.root, "front");
  }
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(
      os.str().rfind("[zu.BedConfigChannels](name:front)(type:vimo_zu_schema_BedConfigChannels_t)(kind:Struct)", 0), 0u)
      << os.str();
}

}  // namespace comp_zu_schema_printers_test
}  // namespace vimo::zu::schema
