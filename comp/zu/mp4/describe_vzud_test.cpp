/*
 * Checks the text and the Result that the describers give for hand-built structs. Whole boxes go
 * through dump_box, single records through dump_text, and the assertions search the text for exact
 * fragments, indentation and line ends included. Zero-initialised structs are the baseline, and
 * each test sets just the fields it is about. Absent fragments matter as much as present ones,
 * since they show where a stop or an element limit took effect.
 */
#include "comp/zu/mp4/describe_vzud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "comp/naft/dump_text.h"
#include "comp/naft/zu_block.h"
#include "comp/naft/zu_user.h"

namespace vimo::naft {
namespace comp_zu_mp4_describe_vzud_test {

// Describes the box under a root member named VzudData and returns the text along with the Result,
// so tests can check a stopped walk and its partial output together.
std::pair<std::string, Result> dump_box(const vimo_zu_mp4_VzudBox_t& box, const PrintOptions& options = {}) {
  std::ostringstream os;
  Result result;
  {
    // The inner block destroys node first and then w before os.str() is read, so anything they
    // still write on destruction is part of the returned text.
    Writer w(os, false);
    Scope node = w.root.open_member("VzudData", true);
    result = describe_VzudBox(node, &box, options);
  }
  return {os.str(), result};
}

// Compares totals only. A scope left open when a walk stops early would make the two counts
// differ.
bool balanced(const std::string& text) {
  return std::count(text.begin(), text.end(), '{') == std::count(text.begin(), text.end(), '}');
}

// A zeroed box must still show its members, with 0 for untouched numbers and size 0 for untouched
// vectors.
TEST(VzudDescribers, EmptyBlockPrintsEveryMember) {
  vimo_zu_mp4_VzudBox_t box{};
  box.maximum_stream_info.block_size = 1024;
  // The enum is expected as its plain number, (value:3), right after block_size.
  box.maximum_stream_info.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(3);
  const auto [text, result] = dump_box(box);
  EXPECT_EQ(result, kPrinted);
  // Position 0 makes this a prefix check: nothing may come before the root node, and the first
  // members must appear in exactly this order.
  EXPECT_EQ(text.find("[VzudData](type:vimo_zu_mp4_VzudBox_t)(kind:Struct){\n"
                      "  [maximum_stream_info](type:vimo_zu_synchro_StreamInfo_t)(kind:Struct){\n"
                      "    [sample_rate](type:uint32_t)(kind:Primitive)(value:0)\n"
                      "    [block_size](type:uint32_t)(kind:Primitive)(value:1024)\n"
                      "    [block_size_id](type:vimo_zu_user_BlockSizeId_t)(kind:Enum)(value:3)"),
            0u)
      << text;
  EXPECT_NE(text.find("  [current_stream_info](type:vimo_zu_synchro_StreamInfo_t)(kind:Struct){"), std::string::npos);
  // The newline directly after (size:0) shows that an empty vector opens no brace.
  for (const char* vector :
       {"programs](type:vector of vimo_zu_synchro_Program_t", "beds](type:vector of vimo_zu_user_Bed_t",
        "object_groups](type:vector of vimo_zu_user_ObjectGroup_t",
        "switch_groups](type:vector of vimo_zu_user_SwitchGroup_t",
        "extensions](type:vector of vimo_zu_user_Extension_t"})
    EXPECT_NE(text.find(std::string(vector) + ")(kind:Vector)(size:0)\n"), std::string::npos) << vector;
  EXPECT_TRUE(balanced(text));
}

// An unhandled union tag must end the whole walk with kStopped, keeping what was printed before it
// and still closing the open scopes.
TEST(VzudDescribers, BadUnionTagsStopTheBox) {
  // An extension with tag 5 between two good ones.
  vimo_zu_user_Extension_t extensions[3]{};
  extensions[1].tag = 5;
  // Tag 2 is valid by itself, so the absence of element 2 below can only come from the stop at
  // element 1.
  extensions[2].tag = 2;
  vimo_zu_mp4_VzudBox_t box{};
  box.block.extensions = {3, extensions};
  auto [text, result] = dump_box(box);
  EXPECT_EQ(result, kStopped);
  EXPECT_NE(text.find("[0](type:vimo_zu_user_Extension_t)(kind:Union)(tag:VimoMatic){"), std::string::npos) << text;
  // The offending element still gets its header, with an empty tag name and no brace after it.
  EXPECT_NE(text.find("[1](type:vimo_zu_user_Extension_t)(kind:Union)(tag:)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("[2]"), std::string::npos) << text;
  EXPECT_TRUE(balanced(text));

  // A bed whose configuration tag is 2 ends the block before object groups.
  vimo_zu_user_Bed_t beds[2]{};
  beds[0].config.tag = 2;
  // The bad extension is still in the box, but beds are described earlier, so this walk ends
  // before reaching it.
  box.block.beds = {2, beds};
  std::tie(text, result) = dump_box(box);
  EXPECT_EQ(result, kStopped);
  // gain_interactivity is printed ahead of config, so it survives the stop, while quality comes
  // after config and is lost.
  EXPECT_NE(text.find("[gain_interactivity]"), std::string::npos) << text;
  EXPECT_NE(text.find("[config](type:vimo_zu_user_BedConfig_t)(kind:Union)(tag:)\n"), std::string::npos) << text;
  // "[1]" stands for the second bed, which must not be started once the first has stopped.
  for (const char* absent : {"[quality]", "[1]", "[object_groups]", "[switch_groups]", "[extensions]"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  EXPECT_TRUE(balanced(text));
}

TEST(VzudDescribers, ExtensionsAndBeds) {
  vimo_zu_user_Extension_t unknown{};
  // Tag 4 has a describer of its own and prints as Unknown, unlike tag 5 in the test above, which
  // stops the walk.
  unknown.tag = 4;
  uint8_t payload[3] = {1, 2, 3};
  unknown.unknown.payload = {3, payload};
  PrintOptions one;
  // With a limit of 1, the three-byte payload still reports size:3, but one element is printed and
  // a closing note tells the reader that the rest was left out.
  one.element_limit = 1;
  std::string text = dump_text(&unknown, describe_Extension, one);
  EXPECT_NE(text.find("(tag:Unknown){\n  [unkown](type:vimo_zu_user_ext_Unknown_t)"), std::string::npos) << text;
  EXPECT_NE(text.find("[payload](type:vector of uint8_t)(kind:Vector)(size:3){"), std::string::npos) << text;
  EXPECT_NE(text.find("... only '1' elements printed"), std::string::npos) << text;

  vimo_zu_user_Extension_t headphones{};
  headphones.tag = 1;
  text = dump_text(&headphones, describe_Extension);
  EXPECT_NE(text.find("[vimo_headphones](type:vimo_headphones_v2_parameter_meta_Author_t)(kind:Struct)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[damping](type:float)"), std::string::npos) << text;

  vimo_zu_user_Extension_t version{};
  version.tag = 2;
  text = dump_text(&version, describe_Extension);
  EXPECT_NE(text.find("[git_hash](type:uint16_t)"), std::string::npos) << text;

  vimo_zu_user_Bed_t bed{};
  // 0x3F is 63 in decimal, the form expected in the text. The config tag stays 0, which selects
  // the channels member.
  bed.config.channels.primary_layout = 0x3F;
  text = dump_text(&bed, describe_user_Bed);
  // The six leading spaces on the second line pin the nesting depth, and the adjacent lines pin
  // the order of the two layouts.
  EXPECT_NE(text.find("[primary_layout](type:uint32_t)(kind:Primitive)(value:63)\n"
                      "      [binauralized_layout](type:optional of uint32_t)(kind:Optional)(valid:0)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[quality](type:vimo_zu_user_Quality_t)(kind:Struct)"), std::string::npos) << text;
}

TEST(VzudDescribers, ProgrammesNamesAndSwitchGroups) {
  vimo_zu_synchro_Program_t programme{};
  std::string text = dump_text(&programme, describe_synchro_Program);
  // An unset optional prints valid:0 and no body, so quality must follow on the very next line.
  EXPECT_NE(text.find("[kind](type:optional of vimo_zu_user_ProgramKind_t)(kind:Optional)(valid:0)\n"
                      "  [quality](type:vimo_zu_user_Quality_t)"),
            std::string::npos)
      << text;

  // lang holds exactly three characters with no terminator and is printed as an array, whereas
  // value is a C string printed with its length, 4 for "Main".
  const vimo_zu_user_Name_t name{{'e', 'n', 'g'}, "Main"};
  text = dump_text(&name, describe_user_Name);
  EXPECT_NE(text.find("[lang](type:array of char)(kind:Array)(size:3){"), std::string::npos) << text;
  EXPECT_NE(text.find("[2]"), std::string::npos) << text;
  EXPECT_NE(text.find("[value](type:cstring)(kind:CString)(value:Main)(strlen:4)"), std::string::npos) << text;

  vimo_zu_user_SwitchGroupElement_t elements[3]{};
  vimo_zu_user_SwitchGroup_t group{};
  group.elements = {3, elements};
  PrintOptions one;
  one.element_limit = 1;
  // The writer is set up by hand because this case checks the Result as well as the text.
  std::ostringstream os;
  Result result;
  {
    Writer w(os, false);
    Scope node = w.root.open_member("g", true);
    result = describe_user_SwitchGroup(node, &group, one);
  }
  text = os.str();
  // Reaching the element limit counts as a normal outcome: the Result is kPrinted, not kStopped.
  EXPECT_EQ(result, kPrinted);
  EXPECT_NE(text.find("[0](type:vimo_zu_user_SwitchGroupElement_t)"), std::string::npos) << text;
  // The element type is part of the pattern, so an index 1 inside some other array would not trip
  // the check.
  EXPECT_EQ(text.find("[1](type:vimo_zu_user_SwitchGroupElement_t)"), std::string::npos) << text;
  EXPECT_NE(text.find("... only '1' elements printed"), std::string::npos) << text;
}

}  // namespace comp_zu_mp4_describe_vzud_test
}  // namespace vimo::naft
