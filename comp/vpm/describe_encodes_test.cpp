/*
 * These tests print metadata records through the describers and check the text that comes out. The
 * records are built by hand, apart from one block read from an XML fixture. A whole block goes
 * through print_whole_block, which also hands back the Result, while single records go through
 * dump_text, which returns text alone. Vectors are filled as a count and a pointer to local
 * arrays, so those arrays must stay in scope until the print is done. The tests that use the
 * Python reader skip themselves when no interpreter is found.
 */
#include "comp/vpm/describe_encodes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "comp/naft/dump_text.h"
#include "comp/vpm/describe_content.h"
#include "comp/vpm/reader/reader.h"
#include "core/io/naft/testing/naft_reader.h"
#include "core/std/testing/source_tree.h"

namespace vimo::naft {
namespace comp_vpm_describe_encodes_test {

// Text of a zero-initialised block. An empty vector or an absent optional takes one line with no
// braces. The next test also uses this string as a template and swaps its programs line, so a
// change of spelling or indentation here has to be made there too.
const char* const kEmptyBlock =
    "[Block](type:vimo_vpm_v1_Block_t)(kind:Struct){\n"
    "  [config](type:vimo_vpm_v1_Config_t)(kind:Struct){\n"
    "    [programs](type:vector of vimo_vpm_v1_Program_t)(kind:Vector)(size:0)\n"
    "    [beds](type:vector of vimo_vpm_v1_Bed_t)(kind:Vector)(size:0)\n"
    "    [object_groups](type:vector of vimo_vpm_v1_ObjectGroup_t)(kind:Vector)(size:0)\n"
    "    [switch_groups](type:vector of vimo_vpm_v1_SwitchGroup_t)(kind:Vector)(size:0)\n"
    "    [sources](type:vector of vimo_vpm_v1_Source_t)(kind:Vector)(size:0)\n"
    "    [vimo_matic](type:optional of vimo_vpm_v1_VimoMatic_t)(kind:Optional)(valid:0)\n"
    "    [vimo_headphones](type:optional of vimo_vpm_v1_VimoHeadphones_t)(kind:Optional)(valid:0)\n"
    "    [update_time_scale](type:uint32_t)(kind:Primitive)(value:0)\n"
    "    [encodes](type:vector of vimo_vpm_v1_Encode_t)(kind:Vector)(size:0)\n"
    "    [default_program_id](type:optional of uint32_t)(kind:Optional)(valid:0)\n"
    "    [default_binaural_program_id](type:optional of uint32_t)(kind:Optional)(valid:0)\n"
    "  }\n"
    "  [updates](type:vector of vimo_vpm_v1_Update_t)(kind:Vector)(size:0)\n"
    "}\n";

// What print_block writes into a top-level node "Block", and its result.
std::pair<std::string, Result> print_whole_block(const vimo_vpm_v1_Block_t& block, const PrintOptions& options = {}) {
  std::ostringstream os;
  Result result;
  {
    // The inner braces end the Scope and the Writer before os.str() is read below, so anything
    // they still write on destruction is part of the returned text.
    Writer w(os, false);
    Scope node = w.root.open_member("Block", true);
    result = print_block(node, &block, options);
    node.close();  // handed over: writes nothing
  }
  return {os.str(), result};
}

// First compares the full text of an empty block, then adds one programme and expects only the
// programs line to grow into a nested node. Full equality also pins the order and indentation of
// the members around it.
TEST(EncodeDescribers, EmptyBlockAndOneProgramme) {
  vimo_vpm_v1_Block_t block{};
  auto [text, result] = print_whole_block(block);
  EXPECT_EQ(text, kEmptyBlock);
  EXPECT_EQ(result, kPrinted);

  vimo_vpm_v1_Program_t programme{};
  programme.is_native_content = 1;
  programme.id = 7;
  // Count first, then pointer: the vector refers to the local programme, which outlives the second
  // print.
  block.config.programs = {1, &programme};
  // The structured binding above holds a copied pair, so its names can be assigned again through
  // std::tie.
  std::tie(text, result) = print_whole_block(block);
  std::string expected = kEmptyBlock;
  const std::string empty_line = "    [programs](type:vector of vimo_vpm_v1_Program_t)(kind:Vector)(size:0)\n";
  // The search must hit: with npos as its position, replace would throw std::out_of_range and end
  // the test before the comparison.
  expected.replace(expected.find(empty_line), empty_line.size(),
                   "    [programs](type:vector of vimo_vpm_v1_Program_t)(kind:Vector)(size:1){\n"
                   "      [0](type:vimo_vpm_v1_Program_t)(kind:Struct){\n"
                   "        [is_native_content](type:vimo_bool_t)(kind:Enum)(value:1)(str:True)\n"
                   "        [names](type:vector of vimo_vpm_v1_Name_t)(kind:Vector)(size:0)\n"
                   "        [id](type:uint32_t)(kind:Primitive)(value:7)\n"
                   "        [references](type:vector of vimo_vpm_v1_GroupReference_t)(kind:Vector)(size:0)\n"
                   "        [downmix_mode](type:optional of vimo_vpm_v1_DownmixMode_t)(kind:Optional)(valid:0)\n"
                   "        [kind](type:optional of vimo_vpm_v1_ProgramKind_t)(kind:Optional)(valid:0)\n"
                   "      }\n"
                   "    }\n");
  EXPECT_EQ(text, expected);
}

// An encode whose union tag has no alternative makes the describer return kStopped, and that
// result travels up through the vector, the configuration and the block. What was printed before
// the stop stays in the text, and what would follow is left out.
TEST(EncodeDescribers, BadEncodeTagStopsConfigurationAndBlock) {
  vimo_vpm_v1_Encode_t encodes[2]{};
  // Tags 0 to 2 are the ones that select an alternative, as the next test shows, so 3 is the first
  // number past them. The second encode keeps tag 0 and would print normally if the walk reached
  // it.
  encodes[0].parameters.tag = 3;
  vimo_vpm_v1_Block_t block{};
  block.config.encodes = {2, encodes};
  // This member comes after encodes in print order. Even an absent optional prints its heading, so
  // a text without the name shows that the walk ended earlier.
  block.config.default_program_id = {1, 4};
  const auto [text, result] = print_whole_block(block);
  EXPECT_EQ(result, kStopped);
  // The union heading is still written for an unknown tag, with nothing after the colon.
  EXPECT_NE(text.find("(type:vimo_vpm_v1_EncodeParameters_t)(kind:Union)(tag:)"), std::string::npos) << text;
  // This would be the heading of the second encode; its absence shows that the vector stops at the
  // failing element and does not skip over it.
  EXPECT_EQ(text.find("[1]"), std::string::npos) << text;
  EXPECT_EQ(text.find("default_program_id"), std::string::npos) << text;
  EXPECT_EQ(text.find("updates"), std::string::npos) << text;
  // Every opened node is still closed.
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}')) << text;
}

TEST(EncodeDescribers, EncodeUnionAlternatives) {
  // One row per union tag: leaves is the text expected right after the union's kind, and child is
  // the start of the heading of the member that the tag selects.
  struct Case {
    uint32_t tag;
    const char* leaves;
    const char* child;
  };
  // The tag's printed name and the member's name differ, for example tag 0 prints as VimoZuV1
  // while its member is vzuv1, so each row checks both.
  for (const Case& c : {Case{0, "(tag:VimoZuV1)", "[vzuv1](type:vimo_vpm_v1_ZuV1Encode_t)"},
                        Case{1, "(tag:VimoCodecV3)", "[vcv3](type:vimo_vpm_v1_VimoCodecV3Encode_t)"},
                        Case{2, "(tag:VimoHeadphonesV2)", "[vhpv2](type:vimo_vpm_v1_VimoHeadphonesV2Encode_t)"}}) {
    vimo_vpm_v1_Encode_t encode{};
    encode.id = 5;
    encode.parameters.tag = c.tag;
    const std::string text = dump_text(&encode, describe_Encode);
    EXPECT_NE(text.find("[id](type:uint32_t)(kind:Primitive)(value:5)"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("[parameters](type:vimo_vpm_v1_EncodeParameters_t)(kind:Union)") + c.leaves),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.child), std::string::npos) << text;
  }
}

// A zero-initialised encode has no groups and no internal parameters, yet each member still gets
// its heading.
TEST(EncodeDescribers, ZuEncodeWithoutGroupsOrInternals) {
  const vimo_vpm_v1_ZuV1Encode_t encode{};
  const std::string text = dump_text(&encode, describe_ZuV1Encode);
  EXPECT_NE(text.find("[decoder_profile](type:uint32_t)(kind:Primitive)(value:0)"), std::string::npos) << text;
  EXPECT_NE(text.find("[encode_groups](type:vector of vimo_vpm_v1_ZuV1EncodeGroup_t)(kind:Vector)(size:0)\n"),
            std::string::npos)
      << text;
  // The fragment runs on to the brace that closes the record, so it also proves that
  // internal_parameters follows stream_switch directly and is the last member.
  EXPECT_NE(text.find("  [stream_switch](type:vimo_vpm_v1_ZuV1StreamSwitch_t)(kind:Struct){\n"
                      "    [random](type:optional of vimo_bool_t)(kind:Optional)(valid:0)\n"
                      "    [data](type:optional of vimo_vpm_v1_ZuV1StreamSwitchData_t)(kind:Optional)(valid:0)\n"
                      "  }\n"
                      "  [internal_parameters](type:optional of vimo_vpm_v1_ZuV1InternalParameters_t)"
                      "(kind:Optional)(valid:0)\n}\n"),
            std::string::npos)
      << text;
}

// Sets a few internal parameters, leaves the others at zero, and checks that the member headings
// come in a fixed order whether or not they hold a value.
TEST(EncodeDescribers, InternalParametersInOrder) {
  vimo::Optional<vimo_vpm_v1_ZuV1InternalParameters_t> internal{};
  internal.valid = 1;
  // The outer pair is the flag and value of the optional record; the inner pair is the flag and
  // value of the optional float inside it. That gives two nested nodes called value in the text,
  // checked at the end of this test.
  internal.value.use_constant_quality = {1, {{1, 2.5f}}};
  internal.value.decoder_profile = {1, 3};
  // 200 lies above 127, so a uint8_t printed as a character or as a signed byte would not match
  // the expected number.
  internal.value.pwc.nr_scale_factor_bands_per_critical_band = {1, 200};
  const std::string text = dump_text(&internal, describe_optional_ZuV1InternalParameters);
  // A null directory prints the null form and the walk goes on.
  EXPECT_NE(text.find("[profile_dir](type:cstring)(kind:CString)(value:NULL)"), std::string::npos) << text;
  // Each search starts at the previous hit, so a key that appears only before its predecessor is
  // not found. The brackets belong to the key: without them, profile would also match inside
  // profile_dir.
  std::size_t at = 0;
  for (const char* key : {"[profile]",
                          "[profile_dir]",
                          "[pca]",
                          "[pcc]",
                          "[poc]",
                          "[pwc]",
                          "[bwe]",
                          "[lfe]",
                          "[sasc]",
                          "[fallback_bed]",
                          "[names]",
                          "[use_constant_quality]",
                          "[clamp_gains]",
                          "[transmit_vimo_extension_data_always]",
                          "[add_encoder_details_to_vimo_extension]",
                          "[add_encoding_date_time_to_vimo_extension]",
                          "[add_dynamic_range_control]",
                          "[decoder_profile]",
                          "[audio_stream_idx_bw]",
                          "[disable_audio_scaling]"}) {
    const auto next = text.find(key, at);
    // Has to be an ASSERT: npos as the next start would make the remaining searches fail as well
    // and bury the first missing key.
    ASSERT_NE(next, std::string::npos) << key << "\n" << text;
    at = next;
  }
  EXPECT_NE(text.find("[decoder_profile](type:optional of uint32_t)(kind:Optional)(valid:1){"), std::string::npos);
  EXPECT_NE(text.find("[value](type:uint8_t)(kind:Primitive)(value:200)"), std::string::npos) << text;
  // value → record → optional float → float.
  EXPECT_NE(text.find("[use_constant_quality](type:optional of vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t)"
                      "(kind:Optional)(valid:1){\n"
                      "      [value](type:vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t)(kind:Struct){\n"
                      "        [value](type:optional of float)(kind:Optional)(valid:1){\n"
                      "          [value](type:float)(kind:Primitive)(value:2.5)\n"),
            std::string::npos)
      << text;
}

// The limit given for the outer record must also hold in the vectors inside its elements. With
// three elements and a limit of two, a vector prints [0] and [1] and then one notice.
TEST(EncodeDescribers, ElementLimitReachesEveryNestedVector) {
  vimo_vpm_v1_GroupReference_t references[3]{};
  vimo_vpm_v1_ZuV1EncodeGroup_t groups[3]{};
  // The three vectors of a group, and those of the other groups, all point to the same array. That
  // is enough here, since only the number of elements matters.
  for (auto& g : groups) g.references = g.channel_coding_references = g.object_coding_references = {3, references};
  vimo_vpm_v1_ZuV1Encode_t encode{};
  encode.encode_groups = {3, groups};
  PrintOptions two;
  two.element_limit = 2;
  const std::string text = dump_text(&encode, describe_ZuV1Encode, two);
  std::size_t notices = 0;
  // Moving on by one character from the last hit finds the next notice. The loop ends when find
  // returns npos.
  for (auto at = text.find("... only '2' elements printed"); at != std::string::npos;
       at = text.find("... only '2' elements printed", at + 1))
    ++notices;
  // Three reference vectors in each of two printed groups, and the groups themselves.
  EXPECT_EQ(notices, 7u) << text;
  // No third element is printed at either level, be it a group or a reference.
  EXPECT_EQ(text.find("[2]"), std::string::npos) << text;
}

// Covers the render union in three steps: a list whose second element has a tag without an
// alternative, a fixed array under small element limits, and the alternative picked by tag 0.
TEST(EncodeDescribers, BinauralRenderConfigs) {
  vimo_vpm_v1_ZuV1BinauralRender_t renders[2]{};
  renders[0].config.tag = 1;
  // Set in the second channel, so finding the 9 shows that the array was printed beyond its first
  // element.
  renders[0].config.pre_rendered.channels[1].source_id = 9;
  renders[1].config.tag = 2;
  const vimo::Vector<vimo_vpm_v1_ZuV1BinauralRender_t> list{2, renders};
  // Starts as kPrinted so that the kStopped expected below can only come from the describer.
  Result result = kPrinted;
  std::ostringstream os;
  {
    // Writer and Scope are set up by hand because dump_text returns the text but not the Result.
    // As in print_whole_block, both end before the stream is read.
    Writer w(os, false);
    Scope node = w.root.open_member("r", true);
    result = describe_vector_ZuV1BinauralRender(node, &list, {});
  }
  const std::string text = os.str();
  EXPECT_EQ(result, kStopped);
  // The first element is complete and keeps its text although the second one ends the walk.
  EXPECT_NE(text.find("(kind:Union)(tag:PreRendered){"), std::string::npos) << text;
  EXPECT_NE(text.find("[channels](type:array of vimo_vpm_v1_ZuV1BinauralRenderedChannel_t)(kind:Array)(size:2){"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[source_id](type:uint32_t)(kind:Primitive)(value:9)"), std::string::npos) << text;
  // The line break straight after the empty tag shows that no child node is opened for it.
  EXPECT_NE(text.find("(kind:Union)(tag:)\n"), std::string::npos) << text;

  vimo_vpm_v1_ZuV1BinauralRenderedChannels_t channels{};
  // The array holds two channels. Limit 1 prints [0] and a notice; limit 0 prints no element but
  // still the notice, because elements were left out.
  for (uint64_t limit : {uint64_t{1}, uint64_t{0}}) {
    PrintOptions o;
    o.element_limit = limit;
    const std::string cut = dump_text(&channels, describe_ZuV1BinauralRenderedChannels, o);
    // Compares two booleans: [0] must be present for limit 1 and missing for limit 0.
    EXPECT_EQ(cut.find("[0]") != std::string::npos, limit == 1) << cut;
    EXPECT_EQ(cut.find("[1]"), std::string::npos) << cut;
    EXPECT_NE(cut.find("... only '" + std::to_string(limit) + "' elements printed"), std::string::npos) << cut;
  }

  // A zero-initialised config has tag 0, which selects the headphone parameters, so a cleared
  // record prints a valid alternative and not an empty tag.
  vimo_vpm_v1_ZuV1BinauralRenderConfig_t headphones{};
  const std::string hp = dump_text(&headphones, describe_ZuV1BinauralRenderConfig);
  EXPECT_NE(
      hp.find("(tag:VimoHeadphonesV2){\n  [vimo_headphones_render](type:vimo_vpm_v1_VimoHeadphonesV2Parameters_t)"),
      std::string::npos)
      << hp;
}

// Walks the codec and headphone encodes, first with their optional parts absent and then, for the
// codec, with internal parameters filled in. It ends with the codec parameters that an encode
// group can carry.
TEST(EncodeDescribers, VimoCodecAndHeadphoneEncodes) {
  vimo_vpm_v1_VimoCodecV3Encode_t codec{};
  codec.program_id = 3;
  std::string text = dump_text(&codec, describe_VimoCodecV3Encode);
  EXPECT_NE(text.find("[program_id](type:uint32_t)(kind:Primitive)(value:3)"), std::string::npos) << text;
  EXPECT_NE(text.find("[internal_parameters](type:optional of vimo_vpm_v1_VimoCodecV3InternalParameters_t)"
                      "(kind:Optional)(valid:0)"),
            std::string::npos)
      << text;

  vimo_codec_v3_metadata_CarrierDazaInstruction_t instructions[5]{};
  // The flag is a number, not a strict 0 or 1. Any value other than zero counts as present, and
  // the heading shows it as stored, hence valid:2 below.
  codec.internal_parameters.valid = 2;
  codec.internal_parameters.value.additional_daza_instructions = {5, instructions};
  codec.internal_parameters.value.room_type = {1, VIMO_ROOM_TYPE_SMALL};
  codec.internal_parameters.value.nr_threads = {1, 4};
  PrintOptions two;
  two.element_limit = 2;
  text = dump_text(&codec, describe_VimoCodecV3Encode, two);
  EXPECT_NE(text.find("(kind:Optional)(valid:2){"), std::string::npos) << text;
  EXPECT_NE(text.find("[clustering](type:vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t)(kind:Struct){"),
            std::string::npos)
      << text;
  // None of these clustering members is set, but each must still appear with its optional heading.
  for (const char* key : {"centers_max", "force_origin_center", "randomize_deltas", "seed", "allow_merge", "algo",
                          "gvm_update_after_insert", "gvm_update_after_merge", "gvm_use_sorted_centers"})
    EXPECT_NE(text.find(std::string("[") + key + "](type:optional of "), std::string::npos) << key;
  // The size leaf gives the real count, 5, although the limit lets only two elements through.
  EXPECT_NE(text.find("[additional_daza_instructions](type:vector of vimo_codec_v3_metadata_CarrierDazaInstruction_t)"
                      "(kind:Vector)(size:5){"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[instruction](type:vimo_codec_v3_metadata_DazaInstruction_t)(kind:Struct){"), std::string::npos);
  EXPECT_NE(text.find("... only '2' elements printed"), std::string::npos) << text;
  EXPECT_NE(text.find("[room_type](type:optional of vimo_RoomType_t)(kind:Optional)(valid:1){"), std::string::npos);
  EXPECT_NE(text.find("[nr_threads](type:optional of uint8_t)(kind:Optional)(valid:1){\n"
                      "        [value](type:uint8_t)(kind:Primitive)(value:4)"),
            std::string::npos)
      << text;

  // Count 0 with a pointer that is not null: the count alone decides that the vector is empty.
  const vimo::Vector<vimo_codec_v3_metadata_CarrierDazaInstruction_t> none{0, instructions};
  PrintOptions zero;
  zero.element_limit = 0;
  // With nothing to leave out, limit 0 adds no notice. The two-channel array above does print one
  // under the same limit.
  EXPECT_EQ(dump_text(&none, describe_vector_CarrierDazaInstruction, zero, "l"),
            "[l](type:vector of vimo_codec_v3_metadata_CarrierDazaInstruction_t)(kind:Vector)(size:0)\n");

  // Here program_id is an optional, unlike the plain number in the codec encode, so leaving it
  // unset prints valid:0 and not the value 0.
  vimo_vpm_v1_VimoHeadphonesV2Encode_t headphones{};
  headphones.parameters.enable_limiter = 1;
  text = dump_text(&headphones, describe_VimoHeadphonesV2Encode);
  EXPECT_NE(text.find("[program_id](type:optional of uint32_t)(kind:Optional)(valid:0)"), std::string::npos) << text;
  EXPECT_NE(text.find("[enable_limiter](type:vimo_bool_t)(kind:Enum)(value:1)(str:True)"), std::string::npos) << text;
  EXPECT_NE(text.find("[hrtf_preset](type:optional of vimo_headphones_v2_parameter_HRTFPreset_t)"), std::string::npos);

  const vimo_vpm_v1_ZuV1VimoCodecV3Parameters_t group_codec{};
  text = dump_text(&group_codec, describe_ZuV1VimoCodecV3Parameters);
  EXPECT_NE(text.find("[downmix_to_input_layout](type:vimo_vpm_v1_DownmixToInputLayout_t)(kind:Struct){\n"
                      "    [type](type:vimo_vpm_v1_DownmixToInputLayoutType_t)(kind:Enum)"),
            std::string::npos)
      << text;
}

// The whole fixture document, dumped and read back by the independent
// reader: every node's leaves come back in order with their values.
TEST(EncodeDescribers, FixtureDocumentReadsBackWithPython) {
  const std::string python = testing::python_for_reader();
  if (python.empty()) GTEST_SKIP() << "no python3 for the NAFT reader";
  vpm::v1::reader::xml::Reader reader{memory::manager::factory::make_malloc_free().release()};
  vimo_vpm_v1_reader_xml_Output_t output{};
  vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{};
  // ASSERT and not EXPECT, because the output is only worth printing after a successful read.
  ASSERT_EQ(reader.read(output, diagnostics, ::vimo::testing::source_path("comp/vpm/testdata/document.xml").c_str()),
            VIMO_RC_OK);
  const std::string text = print_whole_block(output.block).first;
  int status = 0;
  // The listing has one line per leaf: the node path joined by slashes, a tab, the leaf name, a
  // tab and the value. Vector elements appear in the path by index, and the content of an optional
  // as value.
  const std::string listing = testing::read_with_python(text, python, ::vimo::testing::source_dir(), status);
  ASSERT_EQ(status, 0) << listing;
  // One "type" leaf per node heading, nothing dropped or invented.
  EXPECT_EQ(testing::occurrences(listing, "\ttype\t"), testing::occurrences(text, "](type:")) << listing;
  EXPECT_NE(listing.find("Block/config/default_program_id/value\tvalue\t1\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Block/config/programs/0/names/1/value\tvalue\tHaupt\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Block/config/encodes/0/parameters\ttag\t"), std::string::npos) << listing;
  // Member order of a record survives: "is_native_content" before "names" before "id".
  const auto native = listing.find("Block/config/programs/0/is_native_content\t");
  // The offsets of the first hits stand for the printing order; the paths include the programme's
  // index, so other programmes cannot match.
  const auto names = listing.find("Block/config/programs/0/names\t");
  const auto id = listing.find("Block/config/programs/0/id\t");
  EXPECT_LT(native, names);
  EXPECT_LT(names, id);
}

// Texts that need escaping come back unchanged.
TEST(EncodeDescribers, EscapedTextsReadBackWithPython) {
  const std::string python = testing::python_for_reader();
  if (python.empty()) GTEST_SKIP() << "no python3 for the NAFT reader";
  vimo_vpm_v1_Name_t names[1]{};
  // Holds the characters that shape the format: parentheses, a caret, a line break and a piece
  // that looks like a node heading. Written without escaping, it could end its leaf early or pass
  // for structure.
  names[0].value = "a(b) c) ^x\nforged](kind:Struct)";
  vimo_vpm_v1_Program_t programme{};
  programme.names = {1, names};
  const std::string text = dump_text(&programme, describe_vpm_Program);
  int status = 0;
  const std::string listing = testing::read_with_python(text, python, ::vimo::testing::source_dir(), status);
  ASSERT_EQ(status, 0) << listing << text;
  // The path starts with v, the name dump_text uses when none is given. The line break comes back
  // as a real one, so this value spans two lines of the listing.
  EXPECT_NE(listing.find("v/names/0/value\tvalue\ta(b) c) ^x\nforged](kind:Struct)\n"), std::string::npos) << listing;
}

}  // namespace comp_vpm_describe_encodes_test
}  // namespace vimo::naft
