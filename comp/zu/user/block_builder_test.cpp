/*
 * Drives the builder with sample and hand-made configurations and inspects the block after each
 * build. The fixture tests build without an id, so each call really reads its configuration, and
 * they cover conversion, malformed input and the state carried from one build to the next. The
 * repeat tests compare a builder that is told the ids with one that is not, which shows that a
 * skipped build gives the same block. The memory tests refuse allocations one at a time and
 * require a later build on the same builder to succeed.
 */
#include "comp/zu/user/block_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comp/vpm/testing/counting_manager.h"
#include "comp/zu/user/testing/block_text.h"
#include "comp/zu/user/testing/sample_config.h"

namespace vimo::zu::user {
namespace comp_zu_user_block_builder_test {

using testing::block_text;
using testing::SampleConfig;

// Renders each name as language, colon and text, in block order, so that one comparison covers
// content and order together. A null text becomes "<null>" instead of being passed to std::string,
// for which a null pointer is not valid.
std::vector<std::string> texts(const vimo::Vector<Name>& names) {
  std::vector<std::string> out;
  for (const Name& name : names)
    out.push_back(std::string(name.lang, 3) + ":" + (name.value != nullptr ? name.value : "<null>"));
  return out;
}

// Each test starts with its own sample and a builder whose pools were just created on the heap
// manager, so no names, levels or extensions leak from one test into another.
class BlockBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(builder.reset(memory::Manager::heap()), VIMO_RC_OK); }

  vimo_ReturnCode_t build() { return builder.build(sample.config); }
  const Block& block() const { return builder.block(); }

  // A configuration with `programs` programmes and nothing else.
  vimo_zu_schema_Config_t only_programs(const std::vector<vimo_zu_schema_Program_t>& programs) {
    // Value-initialised, so all lists but the programmes are empty. The header is the sample's,
    // which keeps the sample rate and block size realistic.
    vimo_zu_schema_Config_t config{};
    config.header = sample.config.header;
    config.data.programs = sample.b.list(programs);
    return config;
  }
  // A programme with names and nothing else. An empty argument list means that no name is sent,
  // which differs from sending an empty name: the first keeps what is held, the second removes it.
  vimo_zu_schema_Program_t named_program(std::initializer_list<vimo_zu_schema_Name_t> names) {
    vimo_zu_schema_Program_t program{};
    program.names = sample.b.list(names);
    return program;
  }

  SampleConfig sample;
  BlockBuilder builder;
};

// One build of the full sample, checked field by field. Counts are asserted before the elements
// are read, so a short list ends the test instead of being read past its end.
TEST_F(BlockBuilderTest, ConvertsEveryElementOfTheConfiguration) {
  ASSERT_EQ(build(), VIMO_RC_OK);
  const Block& b = block();
  EXPECT_EQ(b.codec.version, 1);
  EXPECT_EQ(b.codec.profile, 7u);
  EXPECT_EQ(b.sample_rate, 48000u);
  EXPECT_EQ(b.bit_depth, 24);
  EXPECT_EQ(b.block_size_id, VIMO_ZU_USER_BS_1024);
  EXPECT_EQ(b.block_size, 1024u);
  EXPECT_EQ(b.is_transport_mode, 1);
  EXPECT_EQ(b.default_program_idx, 1u);
  EXPECT_EQ(b.default_binaural_program_idx, 0u);

  ASSERT_EQ(b.programs.count, 2u);
  const Program& main = b.programs.data[0];
  EXPECT_EQ(main.idx, 0u);
  EXPECT_EQ(main.profile, 7u);  // none of its own: the codec's
  EXPECT_EQ(main.is_native_content, 1);
  // Names come out as assembled texts even though the configuration carries them as parts; here
  // each one is sent whole.
  EXPECT_EQ(texts(main.names), std::vector<std::string>{"eng:Main"});
  ASSERT_EQ(main.beds.count, 1u);
  EXPECT_EQ(main.beds.data[0].allow_interactivity, 1);
  EXPECT_EQ(main.beds.data[0].ref_idx, 0u);
  ASSERT_EQ(main.object_groups.count, 1u);
  EXPECT_EQ(main.object_groups.data[0].allow_interactivity, 0);
  ASSERT_EQ(main.switch_group_idxs.count, 1u);
  ASSERT_TRUE(main.kind.has_value());
  EXPECT_EQ(main.kind.value, VIMO_ZU_USER_PROGRAM_KIND_MobileHeadphones);
  ASSERT_TRUE(main.loudness.has_value());
  EXPECT_EQ(main.loudness.value.standard, VIMO_ZU_USER_LOUDNESS_STANDARD_ATSC_A_85);
  EXPECT_EQ(main.loudness.value.normalization, VIMO_ZU_USER_LOUDNESS_NORMALIZATION_FileBased);
  ASSERT_TRUE(main.loudness.value.programme_data_set.has_value());
  EXPECT_FLOAT_EQ(main.loudness.value.programme_data_set.value.levels[0].value, -23.0f);
  EXPECT_FALSE(main.loudness.value.album_data_set.has_value());

  const Program& second = b.programs.data[1];
  EXPECT_EQ(second.idx, 1u);
  // The second programme brings its own profile, which takes the place of the codec's 7.
  EXPECT_EQ(second.profile, 9u);
  EXPECT_EQ(second.names.count, 0u);
  ASSERT_EQ(second.beds.count, 2u);
  EXPECT_EQ(second.beds.data[1].ref_idx, 1u);
  ASSERT_EQ(second.switch_group_idxs.count, 3u);
  EXPECT_EQ(second.switch_group_idxs.data[1], 4u);  // indices are not validated
  EXPECT_FALSE(second.loudness.has_value());
  EXPECT_FALSE(second.kind.has_value());

  ASSERT_EQ(b.beds.count, 2u);
  const Bed& channels = b.beds.data[0];
  // The languages appear in the order in which their entries were created.
  EXPECT_EQ(texts(channels.names), (std::vector<std::string>{"deu:Musik", "eng:Music"}));
  EXPECT_EQ(channels.allow_binaural_rendering, 1);
  ASSERT_TRUE(channels.gain_interactivity.has_value());
  EXPECT_FLOAT_EQ(channels.gain_interactivity.value.relative_range.min, -6.0f);
  ASSERT_EQ(channels.config.tag, VIMO_ZU_USER_BED_CONFIG_Channels);
  // The first of the bed's variants, while the binauralized layout below is the one its index
  // selects.
  EXPECT_EQ(channels.config.channels.primary_layout, 0x3fu);
  ASSERT_TRUE(channels.config.channels.binauralized_layout.has_value());
  EXPECT_EQ(channels.config.channels.binauralized_layout.value, 0x3u);
  const Bed& ambisonics = b.beds.data[1];
  EXPECT_EQ(ambisonics.idx, 1u);
  EXPECT_EQ(ambisonics.compensate_head_movement, 1);
  ASSERT_EQ(ambisonics.config.tag, VIMO_ZU_USER_BED_CONFIG_Ambisonics);
  // Bits 0, 1 and 3 are set: 1 + 2 + 8 = 11.
  EXPECT_EQ(ambisonics.config.ambisonics.layout, 0xbu);  // W, X and Z from the channel list
  EXPECT_EQ(ambisonics.config.ambisonics.channel_order, VIMO_ZU_USER_CHANNEL_ORDER_AmbiX);

  ASSERT_EQ(b.object_groups.count, 1u);
  const ObjectGroup& group = b.object_groups.data[0];
  EXPECT_EQ(texts(group.names), std::vector<std::string>{"eng:Dialogue"});
  EXPECT_EQ(group.nr_objects, 3u);
  ASSERT_TRUE(group.content_language.has_value());
  // The language is three characters without a terminator, so the length has to be given.
  EXPECT_EQ(std::string(group.content_language.value, 3), "eng");
  ASSERT_TRUE(group.position_interactivity.has_value());
  EXPECT_FLOAT_EQ(group.position_interactivity.value.relative_z.max, 0.25f);
  EXPECT_EQ(group.allow_binaural_rendering, 1);

  ASSERT_EQ(b.switch_groups.count, 1u);
  const SwitchGroup& language = b.switch_groups.data[0];
  EXPECT_EQ(texts(language.names), std::vector<std::string>{"eng:Language"});
  ASSERT_EQ(language.elements.count, 2u);
  EXPECT_EQ(language.elements.data[0].names.count, 0u);  // element names are not assembled
  EXPECT_EQ(std::string(language.elements.data[0].language.value, 3), "eng");
  EXPECT_EQ(language.elements.data[0].object_groups.count, 1u);
  EXPECT_EQ(language.elements.data[1].idx, 1u);
  EXPECT_FALSE(language.elements.data[1].language.has_value());
  ASSERT_EQ(language.elements.data[1].beds.count, 1u);
  EXPECT_EQ(language.elements.data[1].beds.data[0].ref_idx, 1u);

  // Remembered kinds first in tag order, then the others in configuration order.
  ASSERT_EQ(b.extensions.count, 3u);
  EXPECT_EQ(b.extensions.data[0].tag, VIMO_ZU_USER_EXTENSION_VimoMatic);
  EXPECT_EQ(b.extensions.data[0].vimo_matic.strength, 4);
  EXPECT_EQ(b.extensions.data[1].tag, VIMO_ZU_USER_EXTENSION_VimoEncoderVersion);
  EXPECT_EQ(b.extensions.data[1].vimo_encoder_version.git_hash, 0xbeef);
  const Extension& vendor = b.extensions.data[2];
  EXPECT_EQ(vendor.tag, VIMO_ZU_USER_EXTENSION_Unknown);
  EXPECT_EQ(vendor.unknown.vendor, 77u);
  ASSERT_EQ(vendor.unknown.payload.count, 3u);
  // Equal pointers would mean that the block still refers to the configuration's memory, which the
  // caller may release. The vendor record sits at index 1 of the configuration but comes last in
  // the block, behind the remembered kinds.
  EXPECT_NE(vendor.unknown.payload.data, sample.config.data.extensions.data[1].unknown.payload.data);
  EXPECT_EQ(vendor.unknown.payload.data[2], 3);
}

// The second configuration has a header and no lists, so whatever the block still lists must come
// from remembered state. The three extensions of the first build shrink to two.
TEST_F(BlockBuilderTest, EmptyConfigurationStillListsRememberedExtensions) {
  ASSERT_EQ(build(), VIMO_RC_OK);
  vimo_zu_schema_Config_t empty{};
  empty.header = sample.config.header;
  ASSERT_EQ(builder.build(empty), VIMO_RC_OK);
  EXPECT_EQ(block().sample_rate, 48000u);
  EXPECT_EQ(block().default_program_idx, 1u);
  EXPECT_EQ(block().programs.count, 0u);
  EXPECT_EQ(block().beds.count, 0u);
  EXPECT_EQ(block().object_groups.count, 0u);
  EXPECT_EQ(block().switch_groups.count, 0u);
  ASSERT_EQ(block().extensions.count, 2u);  // the vendor extension is not remembered
  EXPECT_EQ(block().extensions.data[0].tag, VIMO_ZU_USER_EXTENSION_VimoMatic);
  EXPECT_EQ(block().extensions.data[1].tag, VIMO_ZU_USER_EXTENSION_VimoEncoderVersion);

  // clear forgets them.
  ASSERT_EQ(builder.clear(), VIMO_RC_OK);
  // The same empty configuration as before now gives no extensions, which shows that the earlier
  // two came from the builder alone.
  ASSERT_EQ(builder.build(empty), VIMO_RC_OK);
  EXPECT_EQ(block().extensions.count, 0u);
}

TEST_F(BlockBuilderTest, LaterExtensionOfAKindWinsAndUnknownTagsFail) {
  vimo_zu_user_Extension_t headphones{};
  headphones.tag = VIMO_ZU_USER_EXTENSION_VimoHeadphones;
  headphones.vimo_headphones.room_size = 2.5f;
  // The headphones record is sent in this build only; finding it after the next one shows that it
  // was remembered.
  sample.config.data.extensions = sample.b.list({headphones});
  ASSERT_EQ(build(), VIMO_RC_OK);

  vimo_zu_user_Extension_t older{};
  older.tag = VIMO_ZU_USER_EXTENSION_VimoEncoderVersion;
  older.vimo_encoder_version = {1, 0, 0, 1};
  vimo_zu_user_Extension_t newer = older;
  newer.vimo_encoder_version = {1, 0, 0, 2};
  // Both records have the same kind, so they share one slot and the second overwrites the first.
  // With the remembered headphones that makes two entries, not three.
  sample.config.data.extensions = sample.b.list({older, newer});
  ASSERT_EQ(build(), VIMO_RC_OK);
  ASSERT_EQ(block().extensions.count, 2u);
  EXPECT_EQ(block().extensions.data[0].tag, VIMO_ZU_USER_EXTENSION_VimoHeadphones);
  EXPECT_FLOAT_EQ(block().extensions.data[0].vimo_headphones.room_size, 2.5f);
  EXPECT_EQ(block().extensions.data[1].vimo_encoder_version.git_hash, 2);

  vimo_zu_user_Extension_t bad{};
  // A tag above the unknown kind, which must be refused before it is used as an index.
  bad.tag = 5;
  sample.config.data.extensions = sample.b.list({bad});
  EXPECT_EQ(build(), VIMO_RC_ERROR);
}

TEST_F(BlockBuilderTest, TruncatedBlockSizeIsTheBlockSize) {
  // The initialiser sets the presence flag and then the value, the form used for optional values
  // throughout these tests.
  sample.config.header.truncated_block_size = {1, 1000};
  ASSERT_EQ(build(), VIMO_RC_OK);
  EXPECT_EQ(block().block_size, 1000u);
  EXPECT_EQ(block().block_size_id, VIMO_ZU_USER_BS_1024);
}

TEST_F(BlockBuilderTest, MalformedBedsFailTheBuild) {
  // Each case damages one property of an otherwise valid bed, so a failure can be traced to that
  // property.
  struct Case {
    const char* what;
    void (*spoil)(vimo_zu_schema_Bed_t&);
  };
  const Case cases[] = {
      {"binauralized variant index equal to the variant count",
       [](vimo_zu_schema_Bed_t& bed) {
         bed.config.channels.binauralized_variant = {1, VIMO_ZU_SCHEMA_VARIANT_Ternary};
       }},
      {"channel bed without variants", [](vimo_zu_schema_Bed_t& bed) { bed.config.channels.variants.count = 0; }},
      {"unknown configuration tag", [](vimo_zu_schema_Bed_t& bed) { bed.config.tag = 2; }},
  };
  for (const Case& c : cases) {
    SampleConfig spoiled;
    c.spoil(spoiled.bed(0));
    // A new builder for each case, so that the state left by one failed build cannot decide the
    // next.
    BlockBuilder fresh;
    ASSERT_EQ(fresh.reset(memory::Manager::heap()), VIMO_RC_OK);
    EXPECT_EQ(fresh.build(spoiled.config), VIMO_RC_ERROR) << c.what;
  }
}

TEST_F(BlockBuilderTest, ListWithCountButNoRecordsFailsInsteadOfCrashing) {
  // The count stays at three while the data goes away, so a copy that trusted the count would read
  // from null.
  sample.program(1).switch_group_idxs.data = nullptr;
  EXPECT_EQ(build(), VIMO_RC_ERROR);
}

// The flags after the text are "first part" and "last part". Builds 1 and 2 leave the entry
// incomplete and the programme without names; build 3 completes "Ma" + "in" + " Mix".
TEST_F(BlockBuilderTest, NameSentInPartsShowsOnceComplete) {
  const std::vector<std::vector<vimo_zu_schema_Name_t>> parts = {
      {sample.name("eng", "Ma", true, false)},
      {sample.name("eng", "in", false, false)},
      {sample.name("eng", " Mix", false, true)},
  };
  std::vector<std::vector<std::string>> seen;
  // Each part travels in a configuration of its own, so the text between the builds lives in the
  // builder's store alone.
  for (const auto& part : parts) {
    ASSERT_EQ(builder.build(only_programs({named_program({part[0]})})), VIMO_RC_OK);
    seen.push_back(texts(block().programs.data[0].names));
  }
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{}, {}, {"eng:Main Mix"}}));

  // Sent whole on every configuration: shown every time.
  for (int i = 0; i < 3; ++i) {
    // A whole name rewinds the position and is then found in place, so it must neither be appended
    // to the old text nor disappear.
    ASSERT_EQ(builder.build(only_programs({named_program({sample.name("eng", "Main Mix")})})), VIMO_RC_OK);
    EXPECT_EQ(texts(block().programs.data[0].names), std::vector<std::string>{"eng:Main Mix"});
  }

  // A shorter text replaces a longer one; while it is incomplete nothing shows.
  ASSERT_EQ(builder.build(only_programs({named_program({sample.name("eng", "Ot", true, false)})})), VIMO_RC_OK);
  EXPECT_TRUE(texts(block().programs.data[0].names).empty());
  // "her" is written at position 2, after "Ot". Nothing of the longer "Main Mix" may remain behind
  // it.
  ASSERT_EQ(builder.build(only_programs({named_program({sample.name("eng", "her", false, true)})})), VIMO_RC_OK);
  EXPECT_EQ(texts(block().programs.data[0].names), std::vector<std::string>{"eng:Other"});
}

// The second configuration names "deu" alone, so "eng" and "fra" also show that languages it does
// not mention are kept.
TEST_F(BlockBuilderTest, EmptyWholeNameRemovesTheLanguage) {
  ASSERT_EQ(builder.build(only_programs({named_program(
                {sample.name("deu", "Haupt"), sample.name("eng", "Main"), sample.name("fra", "Principal")})})),
            VIMO_RC_OK);
  ASSERT_EQ(builder.build(only_programs({named_program({sample.name("deu", "")})})), VIMO_RC_OK);
  // The last entry takes the removed one's place.
  EXPECT_EQ(texts(block().programs.data[0].names), (std::vector<std::string>{"fra:Principal", "eng:Main"}));
}

TEST_F(BlockBuilderTest, PartOfAnUnknownTextIsIgnored) {
  // The part is marked last but not first and there is no entry for "ita", so it is dropped and
  // the build still succeeds.
  ASSERT_EQ(builder.build(only_programs({named_program({sample.name("ita", "tail", false, true)})})), VIMO_RC_OK);
  EXPECT_EQ(block().programs.data[0].names.count, 0u);
  ASSERT_EQ(builder.build(only_programs({named_program({sample.name("ita", "Voce")})})), VIMO_RC_OK);
  // Had the earlier part been stored, it could have shown up here in the text or as a second
  // entry.
  EXPECT_EQ(texts(block().programs.data[0].names), std::vector<std::string>{"ita:Voce"});
}

// Neither of the later configurations sends a name, so the names that still appear come from the
// stores.
TEST_F(BlockBuilderTest, NamesFollowTheElementPositions) {
  ASSERT_EQ(builder.build(only_programs(
                {named_program({sample.name("eng", "One")}), named_program({sample.name("eng", "Two")})})),
            VIMO_RC_OK);
  // Going from two programmes to one drops the store of index 1, while index 0 keeps "One".
  ASSERT_EQ(builder.build(only_programs({named_program({})})), VIMO_RC_OK);
  EXPECT_EQ(texts(block().programs.data[0].names), std::vector<std::string>{"eng:One"});
  // A programme added again starts without names.
  ASSERT_EQ(builder.build(only_programs({named_program({}), named_program({})})), VIMO_RC_OK);
  EXPECT_EQ(texts(block().programs.data[0].names), std::vector<std::string>{"eng:One"});
  EXPECT_EQ(block().programs.data[1].names.count, 0u);
}

// Configurations of one id repeat their records; a builder told the ids
// gives at every step the block a builder that is not told them gives.
TEST(BlockBuilderRepeats, AConfigurationOfTheLastIdGivesTheBlockABuildAfreshGives) {
  // The sample supplies the header and the memory of the lists, and it outlives the configurations
  // below that point into it.
  SampleConfig sample;
  // Levels are pairs of slot and value. An empty list leaves the loudness absent altogether,
  // instead of present without levels.
  const auto program = [&sample](std::initializer_list<vimo_zu_schema_Name_t> names,
                                 std::initializer_list<std::pair<int, float>> levels) {
    vimo_zu_schema_Program_t p{};
    p.names = sample.b.list(names);
    if (levels.size() != 0) {
      p.loudness.valid = 1;
      p.loudness.value.standard = VIMO_ZU_USER_LOUDNESS_STANDARD_EBU_R_128;
      p.loudness.value.programme_data_set = {1, SampleConfig::levels(levels)};
    }
    return p;
  };
  const auto config = [&sample](std::initializer_list<vimo_zu_schema_Program_t> programs,
                                std::initializer_list<vimo_zu_user_Extension_t> extensions = {}) {
    vimo_zu_schema_Config_t c{};
    c.header = sample.config.header;
    c.data.programs = sample.b.list(programs);
    c.data.extensions = sample.b.list(extensions);
    return c;
  };
  vimo_zu_user_Extension_t version{};
  version.tag = VIMO_ZU_USER_EXTENSION_VimoEncoderVersion;
  version.vimo_encoder_version = {1, 0, 0, 1};
  vimo_zu_user_Extension_t later = version;
  later.vimo_encoder_version.git_hash = 2;

  // Integrated loudness (slot 0) is carried 1.2 s, momentary (slot 3) 0.12 s:
  // at 1024 samples a block, about 56 and 6 blocks.
  const vimo_zu_schema_Config_t loud = config({program({sample.name("eng", "Main")}, {{0, -20.0f}, {3, -9.0f}})});
  // Sends the same name as the first configuration but no levels, so any level in its block is a
  // remembered one.
  const vimo_zu_schema_Config_t quiet = config({program({sample.name("eng", "Main")}, {})});
  const vimo_zu_schema_Config_t momentary = config({program({}, {{3, -8.0f}})});
  // A last part without a first one, which makes sense only after the opening part below.
  const vimo_zu_schema_Config_t tail = config({program({sample.name("eng", " mix", false, true)}, {})});
  const vimo_zu_schema_Config_t head = config({program({sample.name("eng", "Main", true, false)}, {})});
  const vimo_zu_schema_Config_t versioned = config({program({}, {})}, {version});
  const vimo_zu_schema_Config_t relabelled = config({program({}, {})}, {later});
  const vimo_zu_schema_Config_t two = config({program({}, {{0, -20.0f}}), program({sample.name("fra", "Deux")}, {})});
  // A text's parts that match what it holds move its end without a copy.
  const vimo_zu_schema_Config_t whole = config({program({sample.name("eng", "abab")}, {})});
  // These two halves spell the text already held. The first moves the position from 4 to 2 and the
  // second moves it back to 4, so both change the state although no character is copied.
  const vimo_zu_schema_Config_t opening = config({program({sample.name("eng", "ab", true, false)}, {})});
  const vimo_zu_schema_Config_t closing = config({program({sample.name("eng", "ab", false, true)}, {})});

  // One configuration built several times in a row under one id, with an optional clear of both
  // builders before the first of them.
  struct Step {
    const vimo_zu_schema_Config_t* config;
    uint64_t id;
    int times;
    bool clear_first = false;
  };
  // The steps of a case run on the same pair of builders, so each step starts from the state the
  // previous one left.
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Runs of 70 outlast the longest carry time: 1.2 s at 48000 Hz is 57600 samples, or 56.25 blocks
  // of 1024. Shorter runs switch configurations while levels are still young. A repeated last part
  // moves the position on each time, so those builds must not be skipped.
  const Case cases[] = {
      {"levels carried while young, then expired", {{&loud, 1, 3}, {&quiet, 2, 70}}},
      {"a level brought every time, another expiring", {{&loud, 1, 2}, {&momentary, 3, 70}}},
      {"and back to the first", {{&loud, 1, 5}, {&quiet, 2, 70}, {&loud, 1, 3}, {&quiet, 2, 4}}},
      // Once every age stands at its end (after 70 blocks), only the
      // names and extensions change what a build leaves.
      {"a text's last part sent again and again",
       {{&quiet, 2, 70}, {&head, 4, 1}, {&tail, 5, 6}, {&head, 4, 3}, {&tail, 5, 3}}},
      {"another id between two runs of one", {{&quiet, 2, 70}, {&head, 4, 3}, {&tail, 5, 1}, {&head, 4, 3}}},
      {"a last part found in place, then sent again", {{&whole, 9, 70}, {&opening, 10, 1}, {&closing, 11, 3}}},
      {"a remembered extension replaced and back",
       {{&versioned, 6, 70}, {&relabelled, 7, 3}, {&versioned, 6, 3}, {&relabelled, 7, 3}}},
      {"the programme count changes", {{&two, 8, 70}, {&quiet, 2, 3}, {&two, 8, 3}}},
      {"cleared between builds of one id", {{&loud, 1, 3}, {&quiet, 2, 70}, {&quiet, 2, 3, true}}},
      {"an id cleared, then another configuration", {{&quiet, 2, 70}, {&loud, 1, 1, true}, {&quiet, 2, 3}}},
  };
  for (const Case& c : cases) {
    // Both builders receive the same configurations and clears. One gets the ids and may skip
    // work; the other gets none, which means id 0, and reads each configuration.
    BlockBuilder told;
    BlockBuilder fresh;
    ASSERT_EQ(told.reset(memory::Manager::heap()), VIMO_RC_OK);
    ASSERT_EQ(fresh.reset(memory::Manager::heap()), VIMO_RC_OK);
    int n = 0;
    for (const Step& step : c.steps) {
      if (step.clear_first) {
        // Clearing just one of them would let their remembered state drift apart and make the
        // comparison meaningless.
        ASSERT_EQ(told.clear(), VIMO_RC_OK);
        ASSERT_EQ(fresh.clear(), VIMO_RC_OK);
      }
      for (int k = 0; k < step.times; ++k, ++n) {
        ASSERT_EQ(told.build(*step.config, step.id), VIMO_RC_OK) << c.what << ", build " << n;
        ASSERT_EQ(fresh.build(*step.config), VIMO_RC_OK) << c.what << ", build " << n;
        // Compared as text, because the two blocks keep their lists in different memory and their
        // pointers differ. It is checked after each build, since a wrongly kept block could agree
        // again a few builds later.
        ASSERT_EQ(block_text(told.block()), block_text(fresh.block())) << c.what << ", build " << n;
      }
    }
  }
}

TEST(BlockBuilderRepeats, OnlyABuildThatChangedNothingIsKeptForItsId) {
  // Records of one id are the same records: a kept build does not read
  // them again. Shown here by changing them under the id (which a stream
  // never does): the kept block stays as it was built.
  SampleConfig sample;
  BlockBuilder builder;
  ASSERT_EQ(builder.reset(memory::Manager::heap()), VIMO_RC_OK);
  // Builds with the given rate in the header and returns the rate in the block: the new rate means
  // the configuration was read, the old one that the block was kept. EXPECT is used because the
  // fatal ASSERT macros need a function that returns void.
  const auto rate_after = [&](uint32_t rate, uint64_t id) {
    sample.config.header.sample_rate = rate;
    EXPECT_EQ(builder.build(sample.config, id), VIMO_RC_OK);
    return builder.block().sample_rate;
  };
  // The first build fills the stores and the loudness memory, and the
  // second programme's levels age (to 1.2 s of blocks): not kept.
  for (int k = 0; k < 70; ++k) ASSERT_EQ(rate_after(48000, 9), 48000u) << k;
  // The ages stood still in the last one: kept.
  EXPECT_EQ(rate_after(44100, 9), 48000u);
  // Without an id the records are read, and the next build of the id too.
  EXPECT_EQ(rate_after(44100, 0), 44100u);
  // The build without an id has dropped the kept id, so this one reads the configuration. It
  // changes nothing that is remembered, so the id is kept again, and the next call with 32000
  // still reports 44100.
  EXPECT_EQ(rate_after(44100, 9), 44100u);
  EXPECT_EQ(rate_after(32000, 9), 44100u);
  // Another id is read.
  EXPECT_EQ(rate_after(32000, 10), 32000u);
  // One id is held at a time, so the build of id 10 has displaced id 9.
  EXPECT_EQ(rate_after(32000, 9), 32000u);
  // A clear forgets the kept build.
  ASSERT_EQ(builder.clear(), VIMO_RC_OK);
  // The rate shows that the configuration was read again, and the name below that the emptied
  // stores were refilled from it.
  EXPECT_EQ(rate_after(48000, 9), 48000u);
  EXPECT_EQ(texts(builder.block().programs.data[0].names), std::vector<std::string>{"eng:Main"});
}

TEST(BlockBuilderMemory, ResetFailsWhenNoPoolCanBeCreated) {
  vimo::vpm::v1::testing::CountingManager counting;
  const memory::Manager manager = memory::Manager::borrow(counting.get());
  // The manager itself is valid, so the error expected below comes from the refused requests and
  // not from an empty handle.
  ASSERT_TRUE(manager);
  counting.refuse_all();
  BlockBuilder builder;
  EXPECT_EQ(builder.reset(manager), VIMO_RC_ERROR);
}

TEST(BlockBuilderMemory, EveryRefusedRequestFailsCleanlyOrIsAbsorbed) {
  // Refuses each request of a build in turn: the build either fails with an
  // error or survives a refusal that does not matter (a name text); it never
  // crashes and a later build on the same builder succeeds.
  std::size_t requests_of_a_build = 0;
  {
    // A first run without refusals counts the requests of one build; its scope ends before the
    // runs that refuse them.
    vimo::vpm::v1::testing::CountingManager counting;
    SampleConfig sample;
    BlockBuilder builder;
    ASSERT_EQ(builder.reset(memory::Manager::borrow(counting.get())), VIMO_RC_OK);
    // Creating the pools makes requests as well, so the requests before the build are subtracted.
    const std::size_t before = counting.requests().size();
    ASSERT_EQ(builder.build(sample.config), VIMO_RC_OK);
    requests_of_a_build = counting.requests().size() - before;
  }
  ASSERT_GT(requests_of_a_build, 0u);
  int failures = 0;
  for (std::size_t k = 0; k < requests_of_a_build; ++k) {
    // A new manager and builder for each k, so that the build starts from the same state as the
    // one that was counted.
    vimo::vpm::v1::testing::CountingManager counting;
    SampleConfig sample;
    BlockBuilder builder;
    ASSERT_EQ(builder.reset(memory::Manager::borrow(counting.get())), VIMO_RC_OK);
    // The index counts from the creation of the manager: with 5 requests made by the reset and k =
    // 2, the request with index 7 is refused.
    counting.fail_at(static_cast<int64_t>(counting.requests().size() + k));
    // Either result is accepted, since a name's text that cannot be copied becomes null and the
    // build goes on.
    failures += builder.build(sample.config) == VIMO_RC_ERROR ? 1 : 0;
    // Ends the refusals, so the clear and the build below show whether the builder itself has
    // recovered.
    counting.fail_at(-1);
    ASSERT_EQ(builder.clear(), VIMO_RC_OK);
    EXPECT_EQ(builder.build(sample.config), VIMO_RC_OK) << "after refusing request " << k;
  }
  // If no build had failed, the refusals would not have reached the builder and the loop would
  // have shown nothing.
  EXPECT_GT(failures, 0);
}

}  // namespace comp_zu_user_block_builder_test
}  // namespace vimo::zu::user
