// The ADM reader adapter: the description and object table it makes of a
// file, and the per-block values it derives.

#include "service/sources/adm/adm_lib_wrapper.h"
#include "service/sources/adm/axml_writer.h"
#include "service/sources/adm/testing/adm_test_support.h"

#include "core/io/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace service_sources_adm_adm_lib_wrapper_test {

using namespace adm_testing;
using vimo::testing::TempDir;

TEST(AdmLibWrapper, DescribesProgrammesContentsAndComplementaryGroups) {
  TempDir dir;
  const std::string path = dir / "mix.wav";
  ASSERT_TRUE(writeAdmFile(path, stereoBedAndCommentary(), 4, 1000));
  admLibWrapper wrapper;
  wrapper.stdDefsPath = dir / "none.xml";
  obj_source_desc description;
  ASSERT_EQ(wrapper.openFile(path, &description), admLibWrapper::kOpened);
  EXPECT_EQ(wrapper.sampleRate, 48000u);
  EXPECT_EQ(wrapper.nrObjects, 5u);
  EXPECT_EQ(wrapper.nrChannels, 4u);
  EXPECT_EQ(wrapper.checkNrChannels(), 4u);

  ASSERT_EQ(description.programs.size(), 1u);
  const obj_program_desc& programme = description.programs[0];
  EXPECT_EQ(programme.prog_nr, 4097);  // "APR_1001"
  EXPECT_EQ(programme.has_bed, 1);
  EXPECT_EQ(programme.has_loudness, 1);
  EXPECT_EQ(programme.loudness, -23.0f);
  EXPECT_EQ(programme.names[0], "Main");
  // Labels in the order of their languages' little-endian integers: "eng" before "deu".
  EXPECT_EQ(programme.label_count, 2);
  EXPECT_EQ(programme.label_langs[1], 'e' + 'n' * 256 + 'g' * 65536);
  EXPECT_EQ(programme.label_langs[2], 'd' + 'e' * 256 + 'u' * 65536);
  EXPECT_EQ(programme.names[1], "Main mix");
  EXPECT_EQ(programme.names[2], "Hauptmischung");
  EXPECT_EQ(programme.content_ids, (std::vector<std::string>{"ACO_1001", "ACO_1002", "ACO_1003"}));
  // The two complementary contents become their group, with the value of the last one dropped.
  EXPECT_EQ(programme.content_names, (std::vector<std::string>{"Bed", "Commentary"}));
  EXPECT_EQ(programme.content_values, (std::vector<float>{0.0f, 0.0f}));

  ASSERT_EQ(description.contents.size(), 2u);
  const obj_audio_object_desc& bed = description.contents[0];
  EXPECT_EQ(bed.name, "Bed");
  EXPECT_EQ(bed.content_nr, 4097);
  EXPECT_EQ(bed.from_adm, 1);
  EXPECT_EQ(bed.content_kind, 2);  // non-dialogue
  EXPECT_EQ(bed.group, 0);
  const obj_audio_object_desc& group = description.contents[1];
  EXPECT_EQ(group.name, "Commentary");
  EXPECT_EQ(group.group, 1);
  EXPECT_EQ(group.content_nr, 4099);  // the first member joined: Commentary_FR
  EXPECT_EQ(group.first_ref_id, "AO_1004");
  EXPECT_EQ(group.first_ref_name, "Voice A");
  EXPECT_EQ(group.ref_numbers, (std::vector<std::uint32_t>{0x1004, 0x1005}));
  EXPECT_EQ(group.ref_ids, (std::vector<std::string>{"AO_1004", "AO_1005"}));
  EXPECT_EQ(group.ref_names.at(0x1005), "Voice B");
  ASSERT_EQ(group.ref_number_sets.size(), 1u);
  EXPECT_EQ(group.ref_number_sets[0], (std::set<std::uint32_t>{0x1004, 0x1005}));
  EXPECT_EQ(group.ref_kinds.at(0x1004), 8);  // dialogueContentKind 4
  EXPECT_EQ(group.ref_langs.at(0x1004), 'e' + 'n' * 256 + 'g' * 65536);

  // Object table.
  const auto& objects = wrapper.objects();
  ASSERT_EQ(objects.size(), 5u);
  EXPECT_EQ(wrapper.getObjectType(0), 1u);
  EXPECT_EQ(wrapper.getObjectType(-4), 1u);
  EXPECT_EQ(wrapper.getObjectType(1), 3u);
  EXPECT_EQ(wrapper.getObjectType(9), 0u);
  EXPECT_EQ(wrapper.getNrChannels(0), 2u);
  EXPECT_EQ(wrapper.getNrChannels(-1), 4u);
  EXPECT_EQ(objects[1].first_channel, 2);
  EXPECT_EQ(objects[2].first_channel, 3);
  EXPECT_EQ(wrapper.getObjectLength(0), 1000u);
  std::string id;
  EXPECT_EQ(wrapper.getChannelName(0, 0, &id), "RoomCentricLeft");
  EXPECT_EQ(id, "AC_00011001");
  EXPECT_EQ(wrapper.getChannelName(0, 2), "");
  EXPECT_EQ(wrapper.getChannelName(-1, 0), "");

  const obj_object_params& left = objects[0].channels[0].blocks.at(0);
  EXPECT_EQ(left.object_id, "AO_1001");
  EXPECT_EQ(left.x, -100.0f);
  EXPECT_EQ(left.y, 100.0f);
  const auto& english = objects[1].channels[0].blocks;
  ASSERT_EQ(english.size(), 2u);
  EXPECT_EQ(english[0].object_name, "Commentary_EN");
  EXPECT_EQ(english[0].gain, 0.75f);
  EXPECT_EQ(english[0].width, 10.0f);
  EXPECT_EQ(english[0].x, -50.0f);
  EXPECT_EQ(english[1].start_sample, 960u);  // 20 ms
  EXPECT_EQ(english[1].z, 50.0f);
  EXPECT_EQ(english[1].zone_mask, 0x7FFDu);
  EXPECT_EQ(english[1].has_zone_exclusion, 1);
  EXPECT_EQ(english[1].channel_lock, 1);
  EXPECT_EQ(english[1].importance, 7);
  EXPECT_EQ(wrapper.isStaticChannel(1, 0), 0);
  EXPECT_EQ(wrapper.isStaticChannel(2, 0), 1);  // two blocks at one place
  EXPECT_EQ(wrapper.isStaticChannel(0, 0), 1);
  EXPECT_EQ(wrapper.isStaticChannel(3, 0), -1);

  // Samples: the whole file interleaved, one object, one channel.
  std::vector<float> buffer(4 * 8);
  ASSERT_EQ(wrapper.setReadPosition(990), 0);
  EXPECT_EQ(wrapper.readSamples(-1, -1, buffer.data(), 8), 8);
  EXPECT_EQ(buffer[4 * 3 + 2], sampleAt(2, 993));
  EXPECT_EQ(wrapper.getReadPosition(), 998u);
  ASSERT_EQ(wrapper.setReadPosition(5000), 0);
  EXPECT_EQ(wrapper.getReadPosition(), 1000u);
  wrapper.setReadPosition(10);
  EXPECT_EQ(wrapper.readSamples(2, 0, buffer.data(), 2), 2);
  EXPECT_EQ(buffer[1], sampleAt(3, 11));
  EXPECT_EQ(wrapper.readSamples(0, -1, buffer.data(), 1), 1);
  EXPECT_EQ(buffer[1], sampleAt(1, 12));
  EXPECT_EQ(wrapper.readSamples(7, -1, buffer.data(), 1), -2);

  EXPECT_EQ(wrapper.closeFile(), 0);
  EXPECT_FALSE(wrapper.isOpen());
  EXPECT_EQ(wrapper.readSamples(-1, -1, buffer.data(), 1), -1);
  EXPECT_EQ(wrapper.setReadPosition(0), -1);
  EXPECT_EQ(wrapper.getObjectType(1), 3u);  // the table stays until the next open
}

TEST(AdmLibWrapper, ContentAndProgrammeVariants) {
  TempDir dir;
  adm::adm_document doc = stereoBedAndCommentary();
  // 17 labels: the first 15 by language integer are kept.
  doc.programmes[0].labels.clear();
  for (int i = 16; i >= 0; --i)
    doc.programmes[0].labels.push_back({std::string(1, static_cast<char>('a' + i)) + "xx", "L" + std::to_string(i)});
  doc.contents[0].name = "bed";  // not "Bed"
  doc.contents[0].dialogue = {5, std::nullopt, std::nullopt};
  doc.contents[1].dialogue = {9, std::nullopt, std::nullopt};
  doc.contents[2].dialogue = {std::nullopt, std::nullopt, 1};
  doc.objects[1].complementaryRefs.clear();  // no group any more
  doc.contents.push_back({"ACO_1004", "Empty", "", {}, {}});
  doc.programmes[0].contentRefs.push_back("ACO_1004");
  const std::string path = dir / "variants.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 4, 100));
  admLibWrapper wrapper;
  obj_source_desc description;
  ASSERT_EQ(wrapper.openFile(path, &description), 0);
  const obj_program_desc& programme = description.programs[0];
  EXPECT_EQ(programme.has_bed, 0);
  EXPECT_EQ(programme.label_count, 15);
  EXPECT_EQ(programme.names[1], "L0");
  EXPECT_EQ(programme.names[15], "L14");
  EXPECT_EQ(programme.content_names, (std::vector<std::string>{"bed", "Commentary_EN", "Commentary_FR", "Empty"}));
  EXPECT_EQ(programme.content_values, (std::vector<float>{0.0f, 0.5f, 0.0f, 0.0f}));
  // The content without an object is not in the finished list.
  ASSERT_EQ(description.contents.size(), 3u);
  EXPECT_EQ(description.contents[0].content_kind, 6);  // dialogueContentKind 5
  EXPECT_EQ(description.contents[1].content_kind, 1);  // 9: not in the table
  EXPECT_EQ(description.contents[2].content_kind, 5);  // mixed
  EXPECT_EQ(description.contents[1].pos_cartesian, 0);
  EXPECT_EQ(description.contents[1].pos_range[1], 30.0f);
  EXPECT_EQ(description.contents[1].pos_range[3], 15.0f);
  EXPECT_EQ(description.contents[1].gain_interact, 1);
  EXPECT_EQ(description.contents[1].on_off_interact, 1);
  EXPECT_EQ(description.contents[1].gain_max, 2.0f);
  EXPECT_EQ(description.contents[1].has_language, 1);
  EXPECT_EQ(description.contents[1].language, 'e' + 'n' * 256 + 'g' * 65536);
  EXPECT_TRUE(description.contents[1].first_ref_id.empty());  // only set with complementary objects
}

TEST(AdmLibWrapper, ChannelCountMismatchIsReportedButRead) {
  TempDir dir;
  adm::adm_document doc = stereoBedAndCommentary();
  const std::string path = dir / "ten.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 10, 10));
  admLibWrapper wrapper;
  testing::internal::CaptureStdout();
  EXPECT_EQ(wrapper.openFile(path, nullptr), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("ADM FileNrChannels 10  !=  total nr object 4"), std::string::npos);
}

TEST(AdmLibWrapper, StandardDefinitionsFillWhatTheFileLacks) {
  TempDir dir;
  adm::adm_document doc = stereoBedAndCommentary();
  adm::adm_document definitions;
  definitions.packFormats.push_back(doc.packFormats[0]);
  definitions.channelFormats.push_back(doc.channelFormats[0]);
  definitions.channelFormats.push_back(doc.channelFormats[1]);
  doc.packFormats.erase(doc.packFormats.begin());
  doc.channelFormats.erase(doc.channelFormats.begin(), doc.channelFormats.begin() + 2);
  const std::string path = dir / "common.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 4, 10));
  writeBytes(dir / "standarddefinitions.xml", axml_writer::documentText(definitions));

  admLibWrapper without;
  without.stdDefsPath = dir / "absent.xml";
  ASSERT_EQ(without.openFile(path, nullptr), 0);
  EXPECT_EQ(without.getChannelName(0, 1), "");
  admLibWrapper with;
  with.stdDefsPath = dir / "standarddefinitions.xml";
  ASSERT_EQ(with.openFile(path, nullptr), 0);
  EXPECT_EQ(with.getChannelName(0, 1), "FrontRight");
  EXPECT_EQ(with.getObjectType(0), 1u);
}

TEST(AdmLibWrapper, DirectSpeakersSnapOntoTheRoomCube) {
  struct Case {
    float azimuth, elevation, x, y, z;
  };
  const Case cases[] = {
      {30, 0, -100, 100, 0}, {-110, 0, 100, -100, 0}, {90, 0, -100, 0, 0},   {180, 0, 0, -100, 0},
      {0, 45, 0, 100, 100},  {0, 90, 0, 0, 100},      {-30, 0, 100, 100, 0}, {170, 30, -100, -100, 100},
      {0, 0, 0, 100, 0},     {-90, 29, 100, 0, 0},
  };
  for (const Case& c : cases) {
    obj_object_params params;
    params.object_name = "Bed";
    admLibWrapper::fillBlockParams(1, polarBlock("AB", c.azimuth, c.elevation), params);
    EXPECT_EQ(params.x, c.x) << c.azimuth << "/" << c.elevation;
    EXPECT_EQ(params.y, c.y) << c.azimuth << "/" << c.elevation;
    EXPECT_EQ(params.z, c.z) << c.azimuth << "/" << c.elevation;
  }
  // An LFE object keeps its position and plays only as LFE.
  obj_object_params lfe;
  lfe.object_name = "LFE";
  adm::block_format block = polarBlock("AB", 30, 0);
  block.gain = 0.5f;
  admLibWrapper::fillBlockParams(1, block, lfe);
  EXPECT_EQ(lfe.is_lfe, 1);
  EXPECT_EQ(lfe.lfe_gain, 1.0f);
  EXPECT_EQ(lfe.gain, 0.0f);
  EXPECT_EQ(lfe.x, 0.0f);
  EXPECT_EQ(lfe.y, 100.0f);
  // A cartesian speaker stays where the record put it.
  obj_object_params cartesian;
  admLibWrapper::fillBlockParams(1, objectBlock("AB", 0, 0, 1, 1, 1), cartesian);
  EXPECT_EQ(cartesian.x, 0.0f);
}

TEST(AdmLibWrapper, ObjectBlocksScaleAndExcludeZones) {
  adm::block_format block = polarBlock("AB", 90, 0);
  block.width = 0.1f;
  block.height = 0.2f;
  block.depth = 0.3f;
  block.channelLock = false;
  for (int i = 0; i < 120; ++i) block.zoneExclusions.push_back(i < 100 ? "nowhere" : "lowerScreenCenterSpeaker");
  obj_object_params params;
  admLibWrapper::fillBlockParams(3, block, params);
  EXPECT_NEAR(params.x, -100.0f, 1e-4);  // azimuth 90 is the left
  EXPECT_NEAR(params.y, 0.0f, 1e-4);
  EXPECT_EQ(params.width, 10.0f);
  EXPECT_NEAR(params.height, 20.0f, 1e-5);
  EXPECT_NEAR(params.depth, 30.0f, 1e-5);
  EXPECT_EQ(params.channel_lock, 0);
  // Only the first 100 names count: the known one came after them.
  EXPECT_EQ(params.zone_mask, 0xFFFFu);
  EXPECT_EQ(params.has_zone_exclusion, 0);
  block.zoneExclusions = {"heightSpeakersOnLeftWall"};
  admLibWrapper::fillBlockParams(3, block, params);
  EXPECT_EQ(params.zone_mask, 0xFFFFu & ~(1u << 10));
  EXPECT_EQ(params.has_zone_exclusion, 1);
}

TEST(AdmLibWrapper, BlockActiveAtAPosition) {
  TempDir dir;
  adm::adm_document doc = stereoBedAndCommentary();
  auto& blocks = doc.channelFormats[2].blocks;
  blocks = {objectBlock("AB_00031001_00000001", 0, 1000000000, 0, 1, 0),
            objectBlock("AB_00031001_00000002", 1000000000, 1000000000, 0.5f, 1, 0),
            objectBlock("AB_00031001_00000003", 2000000000, 1000000000, 1, 1, 0)};
  const std::string path = dir / "blocks.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 4, 10));
  admLibWrapper wrapper;
  ASSERT_EQ(wrapper.openFile(path, nullptr), 0);
  struct Case {
    std::uint64_t position;
    float x;
  };
  for (const Case& c : {Case{0, 0.0f}, Case{50000, 50.0f}, Case{200000, 100.0f}, Case{96000, 100.0f}, Case{47999, 0.0f},
                        Case{48000, 50.0f}}) {
    obj_object_params out;
    ASSERT_EQ(wrapper.getBlockAt(1, 0, c.position, out), 0);
    EXPECT_EQ(out.x, c.x) << c.position;
  }
  obj_object_params out;
  EXPECT_EQ(wrapper.getBlockAt(1, 1, 0, out), -1);
  EXPECT_EQ(wrapper.getBlockAt(3, 0, 0, out), -1);  // an object without channels
  EXPECT_EQ(wrapper.getBlockAt(-1, 0, 0, out), -1);
}

TEST(AdmDescription, NumbersAndLanguages) {
  EXPECT_EQ(admIdNumber("APR_1001"), 4097u);
  EXPECT_EQ(admIdNumber("ACO_1002"), 4098u);
  EXPECT_EQ(admIdNumber("AO_100a"), 0x100Au);
  EXPECT_EQ(admIdNumber("12"), 0x12u);
  EXPECT_EQ(admIdNumber(""), 0u);
  EXPECT_EQ(packLanguageCode("eng"), 'e' + 'n' * 256 + 'g' * 65536);
  EXPECT_EQ(packLanguageCode("deu-CH"), 'd' + 'e' * 256 + 'u' * 65536);
  EXPECT_EQ(languageInteger("en"), 'e' + 'n' * 256);
  const obj_object_params block;
  EXPECT_EQ(block.zone_mask, 0xFFFFu);
  EXPECT_EQ(block.y, 100.0f);
  const obj_source_desc description;
  ASSERT_EQ(description.programs.size(), 1u);
  EXPECT_EQ(description.programs[0].names[0], "Default");
}

}  // namespace service_sources_adm_adm_lib_wrapper_test
