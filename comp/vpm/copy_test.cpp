/*
 * Tests the deep copies of copy.h against a CountingManager, which records requests, can refuse
 * them and counts the blocks still out. SampleDocument, extended here by RichDocument, and
 * sample_update() build the sources. The success tests compare values, and some compare pointers
 * too, to show that the copy owns its memory. The failure tests refuse requests or spoil the
 * source, then look for a false result and no outstanding block, and several also check for a
 * cleared target. Request order and sizes are part of what is checked, so reordering how fields
 * are copied can fail tests here even when the copied values stay right.
 */
#include "comp/vpm/copy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "comp/vpm/testing/counting_manager.h"
#include "comp/vpm/testing/document_builder.h"

namespace vimo::vpm::v1 {
namespace comp_vpm_copy_test {

using testing::CountingManager;
using testing::DocumentBuilder;
using testing::SampleDocument;

// Looks at raw bytes, so padding counts as well as members. That suits a failed copy, which ends
// with a memset over the whole target; a target cleared member by member could leave padding set
// and fail here.
template <typename T>
bool all_zero(const T& record) {
  // An unsigned char pointer may read the bytes of any object, which makes this cast valid for
  // every record type.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// The sample document plus the parts the validator does not need: every
// union alternative, texts, optionals and the nested encode records.
struct RichDocument : SampleDocument {
  // The SampleDocument base is complete before this body runs, so b, config, bed() and zu() can be
  // used at once. Inner records are filled first and then put into lists, because b.list() takes
  // records by value and later changes to the local variable would not reach the list.
  RichDocument() {
    // Ambisonics and binaural beds beside the plain one.
    vimo_vpm_v1_Bed_t ambi{};
    ambi.id = 2;
    // Allows muting and gives a range from -6 to 3; the copy test reads the minimum back through
    // the optional and two nested records.
    ambi.gain_interactivity = DocumentBuilder::some(vimo_vpm_v1_GainInteractivity_t{1, {-6.0f, 3.0f}});
    vimo_vpm_v1_BedVariant_t av{};
    av.id = 1;
    // The tag and the union member written after it must agree, since a copy follows the tag
    // alone.
    av.channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
    av.channels.ambisonics.order = 1;
    av.channels.ambisonics.channel_order = VIMO_VPM_V1_CHANNEL_ORDER_AMBIX;
    av.channels.ambisonics.channels =
        b.list<vimo_vpm_v1_AmbisonicsChannel_t>({{VIMO_AMBISONICS_CHANNEL_ID_W, 1}, {VIMO_AMBISONICS_CHANNEL_ID_X, 2}});
    av.vc_bed_config = DocumentBuilder::some(vimo_vpm_v1_VimoCodecInputBedConfig_t{63, 1536, 1});
    // A second variant in the same bed with a different union alternative, so one list holds
    // elements whose tags differ.
    vimo_vpm_v1_BedVariant_t bv{};
    bv.id = 2;
    bv.channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
    bv.channels.binaural.channels[0] = DocumentBuilder::channel(0, 3);
    bv.channels.binaural.channels[1] = DocumentBuilder::channel(1, 4);
    ambi.variants = b.list({av, bv});
    // bed() is read before config.beds is replaced, so the sample's plain bed stays at index 0 and
    // the new one lands at index 1. The plain bed is copied shallowly: its own lists are still the
    // ones the sample built.
    config.beds = b.list({bed(), ambi});

    object_group(0).language_code.valid = 1;
    // The code is three characters with no terminator, hence memcpy of 3 here and
    // std::string(pointer, 3) in the checks.
    std::memcpy(object_group(0).language_code.value, "eng", 3);
    // The text has bytes above 0x7F, so the later comparison also shows that such bytes pass
    // through unchanged.
    object_group(0).names = b.list({DocumentBuilder::name("eng", "Dialogue \xC3\xA9")});

    vimo_vpm_v1_ZuV1BinauralRender_t render{};
    render.program_id = 1;
    render.config.tag = VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_VIMO_HEADPHONES_V2;
    render.config.vimo_headphones_render.bed_variants = b.list<vimo_vpm_v1_Bed_Variant_t>({{1, 1}});
    render.config.vimo_headphones_render.damping = DocumentBuilder::some(0.5f);
    vimo_vpm_v1_ZuV1BinauralRender_t pre{};
    pre.program_id = 1;
    pre.config.tag = VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_PRE_RENDERED;
    // Only the second array element is set. A copy that stopped after the first element would lose
    // source id 8 and be noticed.
    pre.config.pre_rendered.channels[1] = {VIMO_CHANNEL_ID_RIGHT, 8};
    zu().binaural_renders = b.list({render, pre});
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    // Points at a string literal, so the copy needs a block of its own: the manager could not take
    // this pointer back.
    internal.profile_dir = "/tmp/profile";
    internal.pcc.carrier_layout = DocumentBuilder::some<uint32_t>(7);
    internal.names = DocumentBuilder::some(vimo_vpm_v1_ZuV1InternalNamesParameters_t{4, 6});
    zu().internal_parameters = DocumentBuilder::some(internal);

    vimo_vpm_v1_Encode_t vc{};
    vc.id = 2;
    vc.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3;
    vimo_vpm_v1_VimoCodecV3InternalParameters_t vci{};
    vci.clustering.seed = DocumentBuilder::some<uint32_t>(99);
    // A list inside a record inside an optional inside a union alternative, the deepest nesting
    // among the encodes; the copy test reads the 12 back.
    vci.additional_daza_instructions = b.list<vimo_codec_v3_metadata_CarrierDazaInstruction_t>(
        {{VIMO_CHANNEL_ID_CENTER, {static_cast<vimo_codec_v3_metadata_DazaOpcode_t>(65), 12}}});
    vc.parameters.vcv3.internal_parameters = DocumentBuilder::some(vci);
    vimo_vpm_v1_Encode_t hp{};
    hp.id = 3;
    hp.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2;
    hp.parameters.vhpv2.parameters.bed_variants = b.list<vimo_vpm_v1_Bed_Variant_t>({{2, 2}});
    hp.parameters.vhpv2.parameters.enable_limiter = 1;
    // Puts the sample's first encode back at index 0. It is copied by value, so the additions made
    // through zu() above have to be in place by now.
    config.encodes = b.list({config.encodes.data[0], vc, hp});

    config.vimo_headphones = DocumentBuilder::some(vimo_vpm_v1_VimoHeadphones_t{0, 0.5f, 0.5f, 0, -3, -6, 0.2f});
    config.default_binaural_program_id = DocumentBuilder::some<uint32_t>(1);
  }
};

// Walks the whole tree of RichDocument. Values show that each level was reached, and the EXPECT_NE
// checks on pointers show that lists and texts were not merely shared with the source.
TEST(CopyConfig, CopiesEveryLevelIntoManagerMemory) {
  RichDocument doc;
  CountingManager manager;
  vimo_vpm_v1_Config_t copy;
  // Without the clearing at the start of a copy, members that are skipped, such as absent
  // optionals, would still read 0xAB.
  std::memset(&copy, 0xAB, sizeof copy);  // the target starts as garbage
  ASSERT_TRUE(copy_config(copy, doc.config, manager.get()));

  ASSERT_EQ(copy.programs.count, 1u);
  EXPECT_NE(copy.programs.data, doc.config.programs.data);
  ASSERT_EQ(copy.programs.data[0].names.count, 2u);
  EXPECT_STREQ(copy.programs.data[0].names.data[1].value, "Haupt");
  // Equal text at a different address: the characters were copied, not the pointer.
  EXPECT_NE(copy.programs.data[0].names.data[1].value, doc.program().names.data[1].value);
  EXPECT_EQ(std::string(copy.programs.data[0].names.data[1].language_code, 3), "deu");
  EXPECT_EQ(copy.programs.data[0].references.data[2].type, VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP);

  ASSERT_EQ(copy.beds.count, 2u);
  // Index 0 is the sample's own bed with the plain alternative and index 1 the one added by
  // RichDocument, so all three alternatives in use are checked from here on.
  const auto& plain = copy.beds.data[0].variants.data[0].channels;
  ASSERT_EQ(plain.tag, VIMO_VPM_V1_BED_CHANNELS_PLAIN);
  ASSERT_EQ(plain.plain.channels.count, 6u);
  EXPECT_EQ(plain.plain.channels.data[5].downmix.top_to_height.value, VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS);
  const auto& ambi = copy.beds.data[1];
  EXPECT_FLOAT_EQ(ambi.gain_interactivity.value.relative_range.min, -6.0f);
  EXPECT_EQ(ambi.variants.data[0].channels.ambisonics.channels.data[1].source_id, 2u);
  EXPECT_EQ(ambi.variants.data[0].vc_bed_config.value.block_size, 1536u);
  EXPECT_EQ(ambi.variants.data[1].channels.binaural.channels[1].source_id, 4u);

  EXPECT_EQ(std::string(copy.object_groups.data[0].language_code.value, 3), "eng");
  EXPECT_STREQ(copy.object_groups.data[0].names.data[0].value, "Dialogue \xC3\xA9");
  EXPECT_EQ(copy.switch_groups.data[0].object_group_ids.data[1], 12u);
  EXPECT_EQ(copy.sources.data[7].audio_stream_idx, 7u);

  // The three encodes carry three different tags; each is read through the member that its tag
  // selects.
  const auto& zu = copy.encodes.data[0].parameters.vzuv1;
  EXPECT_EQ(zu.block_size.value, 1024u);
  EXPECT_EQ(zu.encode_groups.data[0].references.data[1].value, 10u);
  EXPECT_EQ(zu.binaural_renders.data[0].config.vimo_headphones_render.bed_variants.data[0].variant_id, 1u);
  EXPECT_FLOAT_EQ(zu.binaural_renders.data[0].config.vimo_headphones_render.damping.value, 0.5f);
  EXPECT_EQ(zu.binaural_renders.data[1].config.pre_rendered.channels[1].source_id, 8u);
  EXPECT_STREQ(zu.internal_parameters.value.profile_dir, "/tmp/profile");
  EXPECT_NE(zu.internal_parameters.value.profile_dir, doc.zu().internal_parameters.value.profile_dir);
  EXPECT_EQ(zu.internal_parameters.value.names.value.max_txt_size_bw, 6u);
  const auto& vc = copy.encodes.data[1].parameters.vcv3.internal_parameters.value;
  EXPECT_EQ(vc.clustering.seed.value, 99u);
  EXPECT_EQ(vc.additional_daza_instructions.data[0].instruction.data, 12u);
  EXPECT_EQ(copy.encodes.data[2].parameters.vhpv2.parameters.bed_variants.data[0].bed_id, 2u);
  EXPECT_EQ(copy.encodes.data[2].parameters.vhpv2.parameters.enable_limiter, 1);

  EXPECT_EQ(copy.vimo_headphones.value.lr_level, -6.0f);
  EXPECT_EQ(copy.update_time_scale, 48000u);
  // The source leaves this optional absent, so the zero comes from clearing the garbage target.
  EXPECT_EQ(copy.default_program_id.valid, 0u);
  EXPECT_EQ(copy.default_binaural_program_id.value, 1u);
}

// Fixes the exact sequence of requests. A list's block is requested before the texts of its
// elements, and a record's members follow in order, so both name texts come before the references.
// The five lists left empty still ask once each with size 0, which gives 5 + 5 = 10 requests.
TEST(CopyConfig, ListsAndTextsAreOneRequestEachWithTheirAlignment) {
  SampleDocument doc;
  vimo_vpm_v1_Config_t small{};
  // Shares the sample's programme list instead of building one, so doc has to outlive the use of
  // small.
  small.programs = doc.config.programs;  // one programme: names(2, texts), references
  CountingManager manager;
  vimo_vpm_v1_Config_t copy{};
  ASSERT_TRUE(copy_config(copy, small, manager.get()));
  // Text sizes include the terminator: "Main" has 4 characters and asks for 5 bytes, "Haupt" has 5
  // and asks for 6.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {sizeof(vimo_vpm_v1_Program_t), 8},
      {2 * sizeof(vimo_vpm_v1_Name_t), 8},
      {5, 1},  // "Main"
      {6, 1},  // "Haupt"
      {3 * sizeof(vimo_vpm_v1_GroupReference_t), 4},
      {0, 8},  // beds
      {0, 8},  // object groups
      {0, 8},  // switch groups
      {0, 8},  // sources
      {0, 8},  // encodes
  };
  // Has to stop the test on a mismatch, because the loop below indexes both sequences with one
  // counter.
  ASSERT_EQ(manager.requests().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(manager.requests()[i].size, expected[i].first) << "request " << i;
    EXPECT_EQ(manager.requests()[i].alignment, expected[i].second) << "request " << i;
  }
}

// Runs the same copy once for each request and refuses a different one every time, so the cleanup
// is tried with every possible amount of memory already obtained.
TEST(CopyConfig, RefusedRequestAtEachPositionFailsCleanlyAndGivesEverythingBack) {
  RichDocument doc;
  std::size_t total = 0;
  {
    CountingManager manager;
    vimo_vpm_v1_Config_t copy{};
    ASSERT_TRUE(copy_config(copy, doc.config, manager.get()));
    // The number of requests is measured from a successful copy, so the loop grows by itself when
    // RichDocument gains lists or texts.
    total = manager.requests().size();
  }
  // Guards against a document so small that the loop below would prove little.
  ASSERT_GT(total, 20u);
  std::size_t failures = 0;
  for (std::size_t n = 0; n < total; ++n) {
    CountingManager manager;
    // Positions count from zero: 0 refuses the very first request.
    manager.fail_at(static_cast<int64_t>(n));
    vimo_vpm_v1_Config_t copy{};
    const bool ok = copy_config(copy, doc.config, manager.get());
    // Refused requests are recorded too, so entry n exists even though nothing was handed out for
    // it. Size 0 means an empty list, where a null result is expected and the copy goes on.
    if (manager.requests()[n].size == 0) {
      // A refused request for an empty list is no failure.
      EXPECT_TRUE(ok) << "request " << n;
      continue;
    }
    ++failures;
    EXPECT_FALSE(ok) << "request " << n;
    // Blocks granted before the refusal must all have gone back to the manager.
    EXPECT_EQ(manager.outstanding(), 0u) << "request " << n;
    EXPECT_TRUE(all_zero(copy)) << "request " << n;
  }
  // Makes sure that enough positions took the failing path and were not skipped as empty lists.
  EXPECT_GT(failures, 20u);
}

// Each case sets a tag one past the last alternative. The bad tag is met only after the programmes
// have been copied, so blocks are already held and the checks for returned memory have something
// to prove.
TEST(CopyConfig, UnionTagsWithoutAlternativeFailTheCopy) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*spoil)(RichDocument&);
  };
  const Case cases[] = {
      {"bed channels tag 4", [](RichDocument& d) { d.variant().channels.tag = 4; }},
      {"encode tag 3", [](RichDocument& d) { d.config.encodes.data[1].parameters.tag = 3; }},
      {"binaural render config tag 2", [](RichDocument& d) { d.zu().binaural_renders.data[1].config.tag = 2; }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since spoil() changes the document and one bad tag would otherwise
    // hide the next.
    RichDocument doc;
    c.spoil(doc);
    CountingManager manager;
    vimo_vpm_v1_Config_t copy{};
    EXPECT_FALSE(copy_config(copy, doc.config, manager.get())) << c.what;
    EXPECT_EQ(manager.outstanding(), 0u) << c.what;
    EXPECT_TRUE(all_zero(copy)) << c.what;
  }
}

// Separates a refusal that matters from one that doesn't. With all six lists empty the copy
// succeeds even when everything is refused; a single non-empty list turns the same refusal into a
// failure.
TEST(CopyConfig, EmptyConfigurationNeedsNoMemory) {
  vimo_vpm_v1_Config_t empty{};
  empty.update_time_scale = 1000;
  CountingManager refusing;
  refusing.refuse_all();
  vimo_vpm_v1_Config_t copy{};
  ASSERT_TRUE(copy_config(copy, empty, refusing.get()));
  EXPECT_EQ(copy.update_time_scale, 1000u);
  EXPECT_EQ(copy.programs.count, 0u);
  EXPECT_EQ(refusing.requests().size(), 6u);  // one per list, all refused
  // No manager at all behaves the same.
  EXPECT_TRUE(copy_config(copy, empty, nullptr));

  // One non-empty list, or one text, and a refusing manager fails.
  SampleDocument doc;
  vimo_vpm_v1_Config_t one_list{};
  one_list.sources = doc.config.sources;
  EXPECT_FALSE(copy_config(copy, one_list, refusing.get()));
  // A null manager acts like a refusing one, because the allocator then returns null for every
  // request.
  EXPECT_FALSE(copy_config(copy, one_list, nullptr));
}

// Covers two kinds of missing data: an optional whose flag is clear but whose value is not zero,
// and a text that is null as opposed to empty.
TEST(CopyConfig, AbsentOptionalsReadAsZeroAndNullTextsStayNull) {
  SampleDocument doc;
  auto& source = doc.config.sources.data[0];
  source.quantization_bit_depth.valid = 0;
  source.quantization_bit_depth.value = 24;  // garbage behind a clear flag
  // The null text must stay null, while the empty one must become a real block of 0 + 1 = 1 byte
  // that holds just the terminator.
  source.names = doc.b.list({DocumentBuilder::name("eng", nullptr), DocumentBuilder::name("fra", "")});
  CountingManager manager;
  vimo_vpm_v1_Config_t copy{};
  ASSERT_TRUE(copy_config(copy, doc.config, manager.get()));
  EXPECT_EQ(copy.sources.data[0].quantization_bit_depth.value, 0u);
  EXPECT_EQ(copy.sources.data[0].names.data[0].value, nullptr);
  ASSERT_NE(copy.sources.data[0].names.data[1].value, nullptr);
  EXPECT_STREQ(copy.sources.data[0].names.data[1].value, "");
  bool one_byte_text = false;
  for (const auto& r : manager.requests()) one_byte_text = one_byte_text || (r.size == 1 && r.alignment == 1);
  EXPECT_TRUE(one_byte_text);
}

// Gives lists whose count and pointer cannot both be right. They have to be turned down from the
// count and pointer alone, since reading the elements would run past the single object or through
// null.
TEST(CopyConfig, MalformedOrOversizedListsAreRefusedBeforeAnyRequest) {
  vimo_vpm_v1_Object_t object{};
  vimo_vpm_v1_ObjectGroup_t group{};
  // A count whose byte size does not fit one 32-bit request.
  group.objects = {uint64_t{1} << 40, &object};
  vimo_vpm_v1_Config_t config{};
  config.object_groups = {1, &group};
  CountingManager manager;
  vimo_vpm_v1_Config_t copy{};
  EXPECT_FALSE(copy_config(copy, config, manager.get()));
  // Requests for the outer lists are allowed, for example the one for the single group. Only a
  // request for the huge list must not show up, and the small bound would catch it.
  for (const auto& r : manager.requests()) EXPECT_LT(r.size, 1024u);
  EXPECT_EQ(manager.outstanding(), 0u);

  // A count with a null pointer.
  group.objects = {3, nullptr};
  EXPECT_FALSE(copy_config(copy, config, manager.get()));
  EXPECT_EQ(manager.outstanding(), 0u);
}

// Builds an update with four non-empty lists: beds, the bed's channels, objects and programmes.
// The lists come from b, so the caller keeps the builder alive while using the result. Several
// values are set behind a clear flag or past a count, to show that they are not carried over.
vimo_vpm_v1_Update_t sample_update(DocumentBuilder& b) {
  vimo_vpm_v1_ChannelUpdate_t top{};
  top.id = VIMO_CHANNEL_ID_TOP;
  top.gain = DocumentBuilder::some(DocumentBuilder::gain(-3.0f));
  vimo_vpm_v1_ChannelDownmixUpdate_t downmix{};
  vimo_vpm_v1_TopDownmix_t th{};
  th.gains.count = 2;
  th.gains.data[0] = DocumentBuilder::gain(-1.0f);
  // A muted gain inside the count; its mute flag is what the test reads back.
  th.gains.data[1] = DocumentBuilder::gain(0.0f, true);
  th.gains.data[2] = DocumentBuilder::gain(-9.0f);  // behind the count: not copied
  downmix.top_to_height = DocumentBuilder::some(th);
  top.downmix = DocumentBuilder::some(downmix);
  vimo_vpm_v1_BedUpdate_t bed{};
  bed.reference = 1;
  bed.variant_id = 1;
  bed.channels = b.list({top});
  vimo_vpm_v1_ObjectUpdate_t object{};
  object.reference = 100;
  object.position = DocumentBuilder::some(vimo_vpm_v1_Position_t{0.5f, -0.5f, 0.0f});
  // Only the value is written and the flag stays 0, so the copy has to read as zero here.
  object.spread.value = {0.7f, 0.7f, 0.7f};  // absent
  vimo_vpm_v1_Loudness_t loudness{};
  loudness.standard = VIMO_VPM_V1_LOUDNESS_STANDARD_ATSC_A_85;
  vimo_vpm_v1_LoudnessDataSet_t set{};
  set.levels[0] = DocumentBuilder::some(-23.0f);
  set.levels[4].value = 5.0f;  // absent level with garbage
  loudness.album_data_set = DocumentBuilder::some(set);
  vimo_vpm_v1_ProgramUpdate_t program{};
  program.reference = 1;
  program.loudness = DocumentBuilder::some(loudness);
  vimo_vpm_v1_Update_t update{};
  update.time = 4800;
  update.beds = b.list({bed});
  update.objects = b.list({object});
  update.programs = b.list({program});
  update.start_new_track = 1;
  return update;
}

// Checks nested lists, optionals and static vectors of one update, including the places where
// sample_update() left values that must not come across.
TEST(CopyUpdate, CopiesBedChannelObjectAndProgrammeUpdates) {
  DocumentBuilder b;
  const vimo_vpm_v1_Update_t source = sample_update(b);
  CountingManager manager;
  vimo_vpm_v1_Update_t copy{};
  ASSERT_TRUE(copy_update(copy, source, manager.get()));
  EXPECT_EQ(copy.time, 4800u);
  EXPECT_EQ(copy.start_new_track, 1);
  const auto& channel = copy.beds.data[0].channels.data[0];
  EXPECT_NE(copy.beds.data[0].channels.data, source.beds.data[0].channels.data);
  EXPECT_FLOAT_EQ(channel.gain.value.value_in_dB, -3.0f);
  const auto& gains = channel.downmix.value.top_to_height.value.gains;
  ASSERT_EQ(gains.count, 2u);
  EXPECT_EQ(gains.data[1].is_mute, 1);
  // The source holds -9 here, but the count is 2, so elements 2 and 3 keep the zeros from the
  // cleared target.
  EXPECT_EQ(gains.data[2].value_in_dB, 0.0f);
  EXPECT_EQ(gains.data[3].value_in_dB, 0.0f);
  EXPECT_FLOAT_EQ(copy.objects.data[0].position.value.y, -0.5f);
  EXPECT_EQ(copy.objects.data[0].spread.value.x, 0.0f);
  const auto& loudness = copy.programs.data[0].loudness.value;
  EXPECT_EQ(loudness.standard, VIMO_VPM_V1_LOUDNESS_STANDARD_ATSC_A_85);
  EXPECT_EQ(loudness.album_data_set.value.levels[0].value, -23.0f);
  // The source holds 5 behind a clear flag, inside a data set that is itself present.
  EXPECT_EQ(loudness.album_data_set.value.levels[4].value, 0.0f);
  EXPECT_EQ(loudness.programme_data_set.valid, 0u);

  // Lists of updates: beds align 8, objects and programmes 4.
  ASSERT_GE(manager.requests().size(), 3u);
  EXPECT_EQ(manager.requests()[0].alignment, 8u);
}

// Three empty lists mean three requests of size 0, in the order beds, objects, programmes, as the
// alignments 8, 4 and 4 show.
TEST(CopyUpdate, EmptyUpdateNeedsThreeEmptyRequests) {
  vimo_vpm_v1_Update_t empty{};
  empty.time = 7;
  CountingManager manager;
  vimo_vpm_v1_Update_t copy{};
  ASSERT_TRUE(copy_update(copy, empty, manager.get()));
  ASSERT_EQ(manager.requests().size(), 3u);
  EXPECT_EQ(manager.requests()[0].alignment, 8u);
  EXPECT_EQ(manager.requests()[1].alignment, 4u);
  EXPECT_EQ(manager.requests()[2].alignment, 4u);
  for (const auto& r : manager.requests()) EXPECT_EQ(r.size, 0u);
  EXPECT_TRUE(copy_update(copy, empty, nullptr));
  // The null manager was used last, so this also shows that plain values are copied without one.
  EXPECT_EQ(copy.time, 7u);
}

TEST(CopyUpdate, RefusedRequestAtEachPositionFailsCleanly) {
  DocumentBuilder b;
  const vimo_vpm_v1_Update_t source = sample_update(b);
  // One round for each of the four lists in sample_update(). None is empty, so every refusal must
  // fail the copy; a list added there needs a higher bound here.
  for (int64_t n = 0; n < 4; ++n) {
    CountingManager manager;
    manager.fail_at(n);
    vimo_vpm_v1_Update_t copy{};
    EXPECT_FALSE(copy_update(copy, source, manager.get())) << n;
    EXPECT_EQ(manager.outstanding(), 0u) << n;
    EXPECT_TRUE(all_zero(copy)) << n;
  }
}

// A static vector keeps its elements inside the record, so no manager is involved and the count is
// the only thing to check. The capacity here is 2: a count of 3 is refused and 2, the full
// capacity, is accepted.
TEST(CopyUpdate, StaticVectorPastItsCapacityIsRefused) {
  vimo_vpm_v1_ChannelDownmixUpdate_t source{};
  source.intra_layer_gains = DocumentBuilder::some(vimo_vpm_v1_IntraLayerGains_t{});
  source.intra_layer_gains.value.values.count = 3;
  vimo_vpm_v1_ChannelDownmixUpdate_t copy{};
  EXPECT_FALSE(copy_downmix(copy, source));
  source.intra_layer_gains.value.values.count = 2;
  EXPECT_TRUE(copy_downmix(copy, source));
  EXPECT_EQ(copy.intra_layer_gains.value.values.count, 2u);
}

// Copies a block with two updates, one full and one with nothing but a time, then a block without
// updates.
TEST(CopyBlock, CopiesConfigurationAndEveryUpdate) {
  SampleDocument doc;
  vimo_vpm_v1_Update_t updates[2] = {sample_update(doc.b), {}};
  updates[1].time = 9600;
  vimo_vpm_v1_Block_t block{doc.config, {2, updates}};
  CountingManager manager;
  vimo_vpm_v1_Block_t copy{};
  ASSERT_TRUE(copy_block(copy, block, manager.get()));
  EXPECT_EQ(copy.config.programs.data[0].id, 1u);
  ASSERT_EQ(copy.updates.count, 2u);
  EXPECT_EQ(copy.updates.data[1].time, 9600u);
  EXPECT_EQ(copy.updates.data[0].objects.data[0].reference, 100u);

  // A count of 0 with a null pointer is a valid empty list, unlike the count of 3 with null that
  // is refused above.
  vimo_vpm_v1_Block_t without{doc.config, {0, nullptr}};
  ASSERT_TRUE(copy_block(copy, without, manager.get()));
  EXPECT_EQ(copy.updates.count, 0u);
}

// Copies a bare list, not a record that holds one, so the target is the list itself.
TEST(CopyNames, CopiesCodesAndTexts) {
  DocumentBuilder b;
  const auto names = b.list({DocumentBuilder::name("eng", "One"), DocumentBuilder::name("fra", nullptr)});
  CountingManager manager;
  vimo::Vector<vimo_vpm_v1_Name_t> copy{};
  ASSERT_TRUE(copy_names(copy, names, manager.get()));
  ASSERT_EQ(copy.count, 2u);
  EXPECT_STREQ(copy.data[0].value, "One");
  EXPECT_EQ(copy.data[1].value, nullptr);
  EXPECT_EQ(std::string(copy.data[1].language_code, 3), "fra");

  CountingManager failing;
  failing.fail_at(1);  // the first text
  EXPECT_FALSE(copy_names(copy, names, failing.get()));
  EXPECT_EQ(failing.outstanding(), 0u);
  // The target still held two names from the first copy, so a count of 0 shows that the failed
  // copy cleared it.
  EXPECT_EQ(copy.count, 0u);
}

}  // namespace comp_vpm_copy_test
}  // namespace vimo::vpm::v1

namespace vimo::vpm::v1 {
namespace comp_vpm_copy_test {

// Uses the stream's loudness record, which is copied without a manager. Absence is tried at two
// depths: one level inside a present data set, and a whole data set.
TEST(CopyLoudness, StreamRecordCopiesPresentLevelsAndZeroesAbsentOnes) {
  vimo_zu_user_Loudness_t source{};
  source.standard = VIMO_ZU_USER_LOUDNESS_STANDARD_ATSC_A_85;
  source.normalization = VIMO_ZU_USER_LOUDNESS_NORMALIZATION_Live;
  source.primary_downmix_data_set.valid = 1;
  source.primary_downmix_data_set.value.levels[0] = {1, -23.0f};
  source.primary_downmix_data_set.value.levels[4] = {0, 5.0f};  // absent level with garbage
  // The level is marked present but its enclosing set is not, so the outer flag decides and
  // nothing inside it may be copied.
  source.album_data_set.value.levels[0] = {1, -1.0f};           // absent set with garbage

  vimo_zu_user_Loudness_t target;
  // Starting from garbage, the zeros expected below can only come from the copy.
  std::memset(&target, 0xAB, sizeof target);
  ASSERT_TRUE(copy_loudness(target, source));
  EXPECT_EQ(target.standard, VIMO_ZU_USER_LOUDNESS_STANDARD_ATSC_A_85);
  EXPECT_EQ(target.normalization, VIMO_ZU_USER_LOUDNESS_NORMALIZATION_Live);
  ASSERT_TRUE(target.primary_downmix_data_set.has_value());
  EXPECT_EQ(target.primary_downmix_data_set.value.levels[0].value, -23.0f);
  EXPECT_FALSE(target.primary_downmix_data_set.value.levels[4].has_value());
  EXPECT_EQ(target.primary_downmix_data_set.value.levels[4].value, 0.0f);
  EXPECT_FALSE(target.album_data_set.has_value());
  EXPECT_EQ(target.album_data_set.value.levels[0].value, 0.0f);
}

}  // namespace comp_vpm_copy_test
}  // namespace vimo::vpm::v1
