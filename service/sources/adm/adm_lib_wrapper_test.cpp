// The ADM reader adapter: the description and object table it makes of a
// file, and the per-block values it derives.

#include "service/sources/adm/adm_lib_wrapper.h"
#include "service/sources/adm/adm_frame_processor.h"
#include "service/sources/adm/axml_writer.h"
#include "service/sources/adm/testing/adm_test_support.h"
#include "service/sources/engines/lyrpan_wrapper.h"
#include "service/tables/layout_channels.h"
#include "service/tables/layout_names.h"

#include "comp/lyrpan/room_centric_panner.h"
#include "comp/lyrpan/speaker_layout.h"
#include "core/io/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace service_sources_adm_adm_lib_wrapper_test {

using namespace adm_testing;
using Vimo::MixEngine::ADM::ADM_FrameProcessor;
using vimo::testing::TempDir;

// One four-track file of 1000 frames goes through the whole life of a wrapper: open, description,
// object table, sample reads, close. The steps depend on each other, because the read position
// carries over from one read to the next and the last checks need the file closed.
TEST(AdmLibWrapper, DescribesProgrammesContentsAndComplementaryGroups) {
  TempDir dir;
  const std::string path = dir / "mix.wav";
  ASSERT_TRUE(writeAdmFile(path, stereoBedAndCommentary(), 4, 1000));
  admLibWrapper wrapper;
  // No file of this name is written to the temp directory, so a definitions file installed on the
  // machine cannot change the result. The shipped definitions stay switched on.
  wrapper.stdDefsPath = dir / "none.xml";
  obj_source_desc description;
  ASSERT_EQ(wrapper.openFile(path, &description), admLibWrapper::kOpened);
  EXPECT_EQ(wrapper.sampleRate, 48000u);
  EXPECT_EQ(wrapper.nrObjects, 5u);
  EXPECT_EQ(wrapper.nrChannels, 4u);
  EXPECT_EQ(wrapper.checkNrChannels(), 4u);

  // A default obj_source_desc already holds one programme, named "Default". The count of one
  // therefore does not show that the file's programme was read; the number and name checked below
  // do.
  ASSERT_EQ(description.programs.size(), 1u);
  const obj_program_desc& programme = description.programs[0];
  // The digits after the underscore are read as hexadecimal: 0x1001 = 4096 + 1 = 4097.
  EXPECT_EQ(programme.prog_nr, 4097);  // "APR_1001"
  EXPECT_EQ(programme.has_bed, 1);
  EXPECT_EQ(programme.has_loudness, 1);
  EXPECT_EQ(programme.loudness, -23.0f);
  // Slot 0 holds the programme's own name and the labels start at slot 1, so with a label_count of
  // 2 the last used index is 2.
  EXPECT_EQ(programme.names[0], "Main");
  // Labels in the order of their languages' little-endian integers: "eng" before "deu".
  EXPECT_EQ(programme.label_count, 2);
  // The first letter sits in the lowest byte, so the third letter weighs most in the order: 'g'
  // (103) sorts before 'u' (117), which puts "eng" ahead of "deu" although 'd' comes before 'e'.
  EXPECT_EQ(programme.label_langs[1], 'e' + 'n' * 256 + 'g' * 65536);
  EXPECT_EQ(programme.label_langs[2], 'd' + 'e' * 256 + 'u' * 65536);
  EXPECT_EQ(programme.names[1], "Main mix");
  EXPECT_EQ(programme.names[2], "Hauptmischung");
  // The ids keep one entry per content of the file, three here, while the names and values below
  // shrink to two once the group is formed. An index into one list must not be used for the other.
  EXPECT_EQ(programme.content_ids, (std::vector<std::string>{"ACO_1001", "ACO_1002", "ACO_1003"}));
  // The two complementary contents become their group, with the value of the last one dropped.
  EXPECT_EQ(programme.content_names, (std::vector<std::string>{"Bed", "Commentary"}));
  EXPECT_EQ(programme.content_values, (std::vector<float>{0.0f, 0.0f}));

  ASSERT_EQ(description.contents.size(), 2u);
  const obj_audio_object_desc& bed = description.contents[0];
  EXPECT_EQ(bed.name, "Bed");
  EXPECT_EQ(bed.content_nr, 4097);
  EXPECT_EQ(bed.from_adm, 1);
  EXPECT_EQ(bed.content_kind, contentKindMusic);  // non-dialogue
  EXPECT_EQ(bed.group, 0);
  const obj_audio_object_desc& group = description.contents[1];
  EXPECT_EQ(group.name, "Commentary");
  EXPECT_EQ(group.group, 1);
  // 4099 is 0x1003, the number of ACO_1003. The group takes this number from one member, so it
  // does not identify the group as a whole.
  EXPECT_EQ(group.content_nr, 4099);  // the first member joined: Commentary_FR
  EXPECT_EQ(group.first_ref_id, "AO_1004");
  EXPECT_EQ(group.first_ref_name, "Voice A");
  // The numbers are the hexadecimal digits of the object ids, 0x1004 for "AO_1004". They are also
  // the keys of ref_names, ref_kinds and ref_langs, so a reference found in this list can be
  // looked up in each of these maps.
  EXPECT_EQ(group.ref_numbers, (std::vector<std::uint32_t>{0x1004, 0x1005}));
  EXPECT_EQ(group.ref_ids, (std::vector<std::string>{"AO_1004", "AO_1005"}));
  EXPECT_EQ(group.ref_names.at(0x1005), "Voice B");
  ASSERT_EQ(group.ref_number_sets.size(), 1u);
  EXPECT_EQ(group.ref_number_sets[0], (std::set<std::uint32_t>{0x1004, 0x1005}));
  EXPECT_EQ(group.ref_kinds.at(0x1004), contentKindVisuallyImpaired);  // dialogueContentKind 4
  EXPECT_EQ(group.ref_langs.at(0x1004), 'e' + 'n' * 256 + 'g' * 65536);

  // Object table.
  const auto& objects = wrapper.objects();
  ASSERT_EQ(objects.size(), 5u);
  EXPECT_EQ(wrapper.getObjectKind(0), adm::pack_kind::direct_speakers);
  // A negative object index has a different meaning per method: here it selects the first object,
  // in getNrChannels and readSamples it stands for the whole file, and getChannelName answers it
  // with an empty string.
  EXPECT_EQ(wrapper.getObjectKind(-4), adm::pack_kind::direct_speakers);
  EXPECT_EQ(wrapper.getObjectKind(1), adm::pack_kind::objects);
  EXPECT_EQ(wrapper.getObjectKind(9), adm::pack_kind::none);
  EXPECT_EQ(wrapper.getNrChannels(0), 2u);
  EXPECT_EQ(wrapper.getNrChannels(-1), 4u);
  // The stereo bed occupies file channels 0 and 1, so the first commentary starts at 2 and the
  // second at 3.
  EXPECT_EQ(objects[1].first_channel, 2);
  EXPECT_EQ(objects[2].first_channel, 3);
  EXPECT_EQ(wrapper.getObjectLength(0), 1000u);
  std::string id;
  EXPECT_EQ(wrapper.getChannelName(0, 0, &id), "RoomCentricLeft");
  EXPECT_EQ(id, "AC_00011001");
  // The bed has channels 0 and 1; an index one past the end gives an empty name and no failure.
  EXPECT_EQ(wrapper.getChannelName(0, 2), "");
  EXPECT_EQ(wrapper.getChannelName(-1, 0), "");

  const obj_object_params& left = objects[0].channels[0].blocks.at(0);
  EXPECT_EQ(left.object_id, "AO_1001");
  // Positions are on a scale of -100 to 100, with negative x to the left and positive y to the
  // front, so this is the front left corner of the room.
  EXPECT_EQ(left.x, -100.0f);
  EXPECT_EQ(left.y, 100.0f);
  const auto& english = objects[1].channels[0].blocks;
  ASSERT_EQ(english.size(), 2u);
  EXPECT_EQ(english[0].object_name, "Commentary_EN");
  EXPECT_EQ(english[0].gain, 0.75f);
  EXPECT_EQ(english[0].width, 10.0f);
  EXPECT_EQ(english[0].x, -50.0f);
  // At 48000 frames per second, 0.020 s * 48000 = 960 frames.
  EXPECT_EQ(english[1].start_sample, 960u);  // 20 ms
  EXPECT_EQ(english[1].z, 50.0f);
  // The full mask is 0xFFFF and an excluded zone clears its bit. 0xFFFF - 0x7FFD = 0x8002, so bits
  // 15 and 1 are cleared here.
  EXPECT_EQ(english[1].zone_mask, 0x7FFDu);
  EXPECT_EQ(english[1].has_zone_exclusion, 1);
  EXPECT_EQ(english[1].channel_lock, 1);
  EXPECT_EQ(english[1].importance, 7);
  EXPECT_EQ(wrapper.isStaticChannel(1, 0), 0);
  EXPECT_EQ(wrapper.isStaticChannel(2, 0), 1);  // two blocks at one place
  EXPECT_EQ(wrapper.isStaticChannel(0, 0), 1);
  // Object 3 is in the table but has no channels, so the answer is -1, which a caller must keep
  // apart from 0 for a moving channel. Testing the result as a plain boolean would take -1 for
  // static.
  EXPECT_EQ(wrapper.isStaticChannel(3, 0), -1);

  // Samples: the whole file interleaved, one object, one channel.
  std::vector<float> buffer(4 * 8);
  // Eight frames from 990 end at 998, still inside the 1000 frames, so the full count comes back.
  // The buffer has room for exactly 8 frames of 4 interleaved channels.
  ASSERT_EQ(wrapper.setReadPosition(990), 0);
  EXPECT_EQ(wrapper.readSamples(-1, -1, buffer.data(), 8), 8);
  // Interleaved index = frame * channels + channel, so 4 * 3 + 2 = 14 is file channel 2 of the
  // fourth frame read, which is frame 990 + 3 = 993.
  EXPECT_EQ(buffer[4 * 3 + 2], sampleAt(2, 993));
  EXPECT_EQ(wrapper.getReadPosition(), 998u);
  // A position beyond the end is no error: the call returns 0 and the reader stops at the file's
  // length, 1000. A caller that needs to know must ask getReadPosition.
  ASSERT_EQ(wrapper.setReadPosition(5000), 0);
  EXPECT_EQ(wrapper.getReadPosition(), 1000u);
  // One read position serves all objects. From 10, two frames of object 2 cover 10 and 11, so
  // buffer[1] is frame 11 of file channel 3. The next read, of object 0, goes on at frame 12, and
  // with one frame of two channels buffer[1] is now file channel 1.
  wrapper.setReadPosition(10);
  EXPECT_EQ(wrapper.readSamples(2, 0, buffer.data(), 2), 2);
  EXPECT_EQ(buffer[1], sampleAt(3, 11));
  EXPECT_EQ(wrapper.readSamples(0, -1, buffer.data(), 1), 1);
  EXPECT_EQ(buffer[1], sampleAt(1, 12));
  EXPECT_EQ(wrapper.readSamples(7, -1, buffer.data(), 1), -2);

  EXPECT_EQ(wrapper.closeFile(), 0);
  EXPECT_FALSE(wrapper.isOpen());
  // With the file closed the answer is -1, before the object matters; -2 above needs an open file
  // and an index outside the table.
  EXPECT_EQ(wrapper.readSamples(-1, -1, buffer.data(), 1), -1);
  EXPECT_EQ(wrapper.setReadPosition(0), -1);
  EXPECT_EQ(wrapper.getObjectKind(1), adm::pack_kind::objects);  // the table stays until the next open
}

// Changes the same fixture so that the other branches are taken: more labels than there are slots,
// a renamed bed, dialogue kinds outside the usual ones, no complementary group, and a content
// without an object.
TEST(AdmLibWrapper, ContentAndProgrammeVariants) {
  TempDir dir;
  adm::adm_document doc = stereoBedAndCommentary();
  // 17 labels: the first 15 by language integer are kept.
  doc.programmes[0].labels.clear();
  // The labels go in backwards, from "qxx" (L16) down to "axx" (L0), to show that they are sorted.
  // The last two letters are equal, so the first decides; L0 to L14 stay, and L15 and L16 fall
  // past the fifteen slots.
  for (int i = 16; i >= 0; --i)
    doc.programmes[0].labels.push_back({std::string(1, static_cast<char>('a' + i)) + "xx", "L" + std::to_string(i)});
  doc.contents[0].name = "bed";  // not "Bed"
  doc.contents[0].dialogue = {5, std::nullopt, std::nullopt};
  doc.contents[1].dialogue = {9, std::nullopt, std::nullopt};
  doc.contents[2].dialogue = {std::nullopt, std::nullopt, 1};
  // With this link gone the two commentaries are independent contents: each keeps its own name and
  // value in the programme and its own record.
  doc.objects[1].complementaryRefs.clear();  // no group any more
  doc.contents.push_back({"ACO_1004", "Empty", "", {}, {}});
  doc.programmes[0].contentRefs.push_back("ACO_1004");
  const std::string path = dir / "variants.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 4, 100));
  admLibWrapper wrapper;
  obj_source_desc description;
  ASSERT_EQ(wrapper.openFile(path, &description), 0);
  const obj_program_desc& programme = description.programs[0];
  // The object behind this content still has its speaker pack, so the flag does not follow from
  // the kind of pack an object holds.
  EXPECT_EQ(programme.has_bed, 0);
  EXPECT_EQ(programme.label_count, 15);
  EXPECT_EQ(programme.names[1], "L0");
  EXPECT_EQ(programme.names[15], "L14");
  EXPECT_EQ(programme.content_names, (std::vector<std::string>{"bed", "Commentary_EN", "Commentary_FR", "Empty"}));
  // The 0.5 belongs to Commentary_EN and stays because the content stands alone. In the grouped
  // case above, the entry of the group reads 0.0 instead.
  EXPECT_EQ(programme.content_values, (std::vector<float>{0.0f, 0.5f, 0.0f, 0.0f}));
  // The content without an object is not in the finished list.
  ASSERT_EQ(description.contents.size(), 3u);
  EXPECT_EQ(description.contents[0].content_kind, contentKindCommentary);  // dialogueContentKind 5
  // A dialogueContentKind that the table does not know falls back to plain dialogue, so an odd
  // value does not stop the open.
  EXPECT_EQ(description.contents[1].content_kind, contentKindDialogue);    // 9: not in the table
  EXPECT_EQ(description.contents[2].content_kind, contentKindMixed);       // mixed
  // The limits and switches for user interaction are given on the audioObject but are read from
  // the record of the content that refers to it.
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
  // The message is printed during openFile, so the capture has to start before it. It appears with
  // verbose at its default of 0.
  testing::internal::CaptureStdout();
  EXPECT_EQ(wrapper.openFile(path, nullptr), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Ten file tracks stand against four track UIDs counted over the objects. The search is for the
  // literal text, including the double spaces around the sign.
  EXPECT_NE(printed.find("ADM FileNrChannels 10  !=  total nr object 4"), std::string::npos);
}

TEST(AdmLibWrapper, StandardDefinitionsFillWhatTheFileLacks) {
  TempDir dir;
  adm::adm_document doc = stereoBedAndCommentary();
  adm::adm_document definitions;
  // The pack and its two channel formats are copied into the definitions first and erased from the
  // file's document afterwards. In the other order the indexes would already point at the formats
  // of other objects.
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
  // The open succeeds even though the bed's pack resolves to nothing; the channel then has an
  // empty name. The shipped definitions are on by default here and do not fill this gap.
  EXPECT_EQ(without.getChannelName(0, 1), "");
  admLibWrapper with;
  with.stdDefsPath = dir / "standarddefinitions.xml";
  ASSERT_EQ(with.openFile(path, nullptr), 0);
  EXPECT_EQ(with.getChannelName(0, 1), "FrontRight");
  EXPECT_EQ(with.getObjectKind(0), adm::pack_kind::direct_speakers);
}

// The position in this list serves as speaker index, as channel index in the pack and, with the
// track tables used below, as file track. Reordering it breaks the checks that compare a channel's
// track with k.
const std::vector<std::string> kSurround51 = {"FrontLeft",           "FrontRight",   "FrontCentre",
                                              "LowFrequencyEffects", "SurroundLeft", "SurroundRight"};

// A 5.1 bed that names the common pack AP_00010003 and the common track
// formats AT_0001000k_01 and describes none of them itself; its object lists
// its track UIDs in `order` (indexes of the bed's speakers), the chna table
// puts speaker k on file track k.
adm::adm_document commonSurroundBed(const std::vector<std::size_t>& order) {
  adm::adm_document doc = directSpeakersBed(kSurround51, false, 48000, 24, "AP_00010003", 1);
  doc.packFormats.clear();
  doc.channelFormats.clear();
  doc.streamFormats.clear();
  doc.trackFormats.clear();
  std::vector<std::string> listed;
  // The indexes are not checked, so each value in `order` must be below the number of track UIDs
  // the object lists, six for this bed.
  for (const std::size_t k : order) listed.push_back(doc.objects[0].trackUidRefs[k]);
  doc.objects[0].trackUidRefs = listed;
  return doc;
}

// Ids that the file only names come from the common definitions the service
// ships (or a definitions file in their place, which decides where it has an
// id); without them, what resolves to nothing is named. The track formats
// route each channel to its track however the object orders its UIDs.
TEST(AdmLibWrapper, CommonDefinitionsAnswerWhatTheFileOnlyNames) {
  TempDir dir;
  const std::string path = dir / "common51.wav";
  const adm::adm_document doc = commonSurroundBed({5, 4, 3, 2, 1, 0});
  // The object lists its UIDs from 5 down to 0 while the table puts UID k on track k. Handing out
  // tracks in listed order would give channel 0 track 5, so the checks below tell the two ways of
  // routing apart.
  ASSERT_TRUE(writeAdmFile(path, doc, 6, 10, chnaOnTracks(doc, {0, 1, 2, 3, 4, 5})));

  admLibWrapper shipped;
  shipped.stdDefsPath = dir / "absent.xml";
  ASSERT_EQ(shipped.openFile(path, nullptr), admLibWrapper::kOpened);
  EXPECT_EQ(shipped.problem, "");
  EXPECT_EQ(shipped.getObjectKind(0), adm::pack_kind::direct_speakers);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(shipped.getChannelName(0, k), kSurround51[static_cast<std::size_t>(k)]);
    EXPECT_EQ(shipped.getChannelTrack(0, k), k);
  }
  // The file has no channel format at all, so this label can come from nowhere but the shipped
  // definitions.
  EXPECT_EQ(shipped.getChannelSpeakerLabels(0, 4), (std::vector<std::string>{"M+110"}));

  admLibWrapper missing;
  missing.stdDefsPath = dir / "absent.xml";
  missing.shippedDefinitions = false;
  // Ids that resolve to nothing do not make openFile fail. A caller has to look at `problem` as
  // well as at the result code.
  ASSERT_EQ(missing.openFile(path, nullptr), admLibWrapper::kOpened);
  // The track formats named by the UIDs are undescribed here too, yet the message lists just the
  // pack.
  EXPECT_EQ(missing.problem, "ADM ids that neither the file nor the common definitions describe: AP_00010003");

  // A definitions file of the user's: its pack decides, the shipped ones fill in its channels.
  adm::adm_document own;
  own.packFormats.push_back({"AP_00010003", "Five", adm::pack_kind::direct_speakers, "DirectSpeakers", {}, {}});
  // The last two ids are swapped against the shipped pack, so the test can see whose channel order
  // was used: channel 4 is now AC_00010006, the right surround.
  for (const char* id : {"AC_00010001", "AC_00010002", "AC_00010003", "AC_00010004", "AC_00010006", "AC_00010005"})
    own.packFormats[0].channelFormatRefs.push_back(id);
  // Of the six channels the pack refers to, this file describes one. The other five have to be
  // found in the shipped definitions, id by id.
  own.channelFormats.push_back({"AC_00010001",
                                "OwnLeft",
                                adm::pack_kind::direct_speakers,
                                "DirectSpeakers",
                                {polarBlock("AB_00010001_00000001", 30, 0)}});
  writeBytes(dir / "standarddefinitions.xml", axml_writer::documentText(own));
  admLibWrapper user;
  user.stdDefsPath = dir / "standarddefinitions.xml";
  ASSERT_EQ(user.openFile(path, nullptr), admLibWrapper::kOpened);
  EXPECT_EQ(user.problem, "");
  EXPECT_EQ(user.getChannelName(0, 0), "OwnLeft");
  EXPECT_EQ(user.getChannelName(0, 4), "SurroundRight");
  // Channel 4 is the right surround in this pack, and its sound is still on file track 5. The
  // track follows the channel format and not the channel's place in the pack.
  EXPECT_EQ(user.getChannelTrack(0, 4), 5);

  // A common pack the service does not ship (4+5+1: it has no speaker below the listener) is named.
  adm::adm_document seven = directSpeakersBed({"FrontLeft", "FrontRight"}, false, 48000, 24, "AP_00010010", 1);
  seven.packFormats.clear();
  seven.channelFormats.clear();
  const std::string sevenPath = dir / "seven.wav";
  ASSERT_TRUE(writeAdmFile(sevenPath, seven, 2, 10));
  admLibWrapper unknown;
  unknown.stdDefsPath = dir / "absent.xml";
  ASSERT_EQ(unknown.openFile(sevenPath, nullptr), admLibWrapper::kOpened);
  EXPECT_EQ(unknown.problem, "ADM ids that neither the file nor the common definitions describe: AP_00010010");
}

// The shipped common definitions: each speaker pack of the layouts the
// service takes as beds, with the speaker label and direction of each of its
// channels, and the PCM track format of each channel leading to it.
TEST(AdmLibWrapper, TheShippedCommonDefinitionsDescribeTheirPacks) {
  adm::adm_document shipped;
  ASSERT_EQ(adm::readAdmDocument(admShippedDefinitionsText(), shipped), adm::read_result::ok);
  struct Speaker {
    const char* label;
    float azimuth, elevation;
  };
  // Azimuth is in degrees and positive to the left, so "M+030" is the left speaker. The ids are
  // compared as text, which makes the lower-case hexadecimal digits significant.
  const std::map<std::string, Speaker> speakers = {
      {"AC_00010001", {"M+030", 30, 0}},   {"AC_00010002", {"M-030", -30, 0}},   {"AC_00010003", {"M+000", 0, 0}},
      {"AC_00010004", {"LFE", 0, -30}},    {"AC_00010005", {"M+110", 110, 0}},   {"AC_00010006", {"M-110", -110, 0}},
      {"AC_0001000a", {"M+090", 90, 0}},   {"AC_0001000b", {"M-090", -90, 0}},   {"AC_0001001c", {"M+135", 135, 0}},
      {"AC_0001001d", {"M-135", -135, 0}}, {"AC_0001000d", {"U+030", 30, 30}},   {"AC_0001000f", {"U-030", -30, 30}},
      {"AC_00010010", {"U+110", 110, 30}}, {"AC_00010012", {"U-110", -110, 30}},
  };
  const std::vector<std::string> surround = {"AC_00010001", "AC_00010002", "AC_00010003",
                                             "AC_00010004", "AC_00010005", "AC_00010006"};
  // Appends the height channels to the 5.1 channels. The packs' references are compared as ordered
  // lists, so the heights must follow the base layer in the order given.
  const auto with = [&surround](std::vector<std::string> heights) {
    std::vector<std::string> channels = surround;
    channels.insert(channels.end(), heights.begin(), heights.end());
    return channels;
  };
  // 7.1: the surrounds at the sides, the backs at 135 degrees.
  const std::vector<std::string> seven = {"AC_00010001", "AC_00010002", "AC_00010003", "AC_00010004",
                                          "AC_0001000a", "AC_0001000b", "AC_0001001c", "AC_0001001d"};
  const auto sevenWith = [&seven](std::vector<std::string> heights) {
    std::vector<std::string> channels = seven;
    channels.insert(channels.end(), heights.begin(), heights.end());
    return channels;
  };
  const std::map<std::string, std::vector<std::string>> packs = {
      {"AP_00010001", {"AC_00010003"}},
      {"AP_00010002", {"AC_00010001", "AC_00010002"}},
      {"AP_00010003", surround},
      {"AP_00010004", with({"AC_0001000d", "AC_0001000f"})},
      {"AP_00010005", with({"AC_0001000d", "AC_0001000f", "AC_00010010", "AC_00010012"})},
      {"AP_0001000f", seven},
      {"AP_00010017", sevenWith({"AC_0001000d", "AC_0001000f", "AC_00010010", "AC_00010012"})},
  };
  const std::map<std::string, std::string> names = {
      {"AP_00010001", "0+1+0"}, {"AP_00010002", "0+2+0"}, {"AP_00010003", "0+5+0"}, {"AP_00010004", "2+5+0"},
      {"AP_00010005", "4+5+0"}, {"AP_0001000f", "0+7+0"}, {"AP_00010017", "4+7+0"},
  };
  // Together with the lookup of each pack below, equal sizes mean that a pack added to the shipped
  // text fails here until it is entered in these tables.
  ASSERT_EQ(shipped.packFormats.size(), packs.size());
  for (const adm::pack_format& pack : shipped.packFormats) {
    SCOPED_TRACE(pack.id);
    // Stops the test before names.at and packs.at, which would throw for an id the tables do not
    // hold.
    ASSERT_TRUE(packs.contains(pack.id));
    EXPECT_EQ(pack.typeLabel, adm::pack_kind::direct_speakers);
    EXPECT_EQ(pack.name, names.at(pack.id));
    EXPECT_EQ(pack.channelFormatRefs, packs.at(pack.id));
  }
  ASSERT_EQ(shipped.channelFormats.size(), speakers.size());
  for (const auto& [id, speaker] : speakers) {
    SCOPED_TRACE(id);
    const adm::channel_format* channel = shipped.findChannelFormat(id);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->typeLabel, adm::pack_kind::direct_speakers);
    ASSERT_EQ(channel->blocks.size(), 1u);
    EXPECT_EQ(channel->blocks[0].speakerLabels, (std::vector<std::string>{speaker.label}));
    EXPECT_EQ(channel->blocks[0].azimuth, speaker.azimuth);
    EXPECT_EQ(channel->blocks[0].elevation, speaker.elevation);
    // Cutting the "AC_" prefix and adding the new ends turns "AC_0001000a" into "AT_0001000a_01",
    // the track format expected for that channel.
    const adm::track_format* track = shipped.findTrackFormat("AT_" + id.substr(3) + "_01");
    ASSERT_NE(track, nullptr);
    const adm::stream_format* stream = shipped.findStreamFormat(track->streamFormatRef);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->channelFormatRef, id);
    // The link is checked in both directions: track format to stream format to channel format, and
    // the stream format back to the same track format.
    EXPECT_EQ(stream->trackFormatRefs, (std::vector<std::string>{track->id}));
  }
}

// A channel takes the track whose reference names its channel format, through
// a track format (the file's or a common one) or in place of one (an "AC_"
// id), whatever order the object lists its UIDs in.
TEST(AdmLibWrapper, TracksFollowTheChannelFormatTheirReferenceNames) {
  TempDir dir;
  const std::vector<std::size_t> reversed = {5, 4, 3, 2, 1, 0};
  struct Row {
    const char* what;
    adm::adm_document doc;
  };
  adm::adm_document common = commonSurroundBed(reversed);
  adm::adm_document named = directSpeakersBed(kSurround51, false);
  {
    std::vector<std::string> listed;
    for (const std::size_t k : reversed) listed.push_back(named.objects[0].trackUidRefs[k]);
    named.objects[0].trackUidRefs = listed;
    // With the stream and track formats gone, the reference in the UID itself is the one way left
    // from a track to its channel format.
    named.streamFormats.clear();
    named.trackFormats.clear();
    // Takes the eight digits after the prefix: a reference such as "AT_00010001_01" becomes
    // "AC_00010001".
    for (adm::track_uid& uid : named.trackUids) uid.trackFormatRef = "AC_" + uid.trackFormatRef.substr(3, 8);
  }
  const Row rows[] = {{"common track formats", common}, {"channel formats in place of track formats", named}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir / "routed.wav";
    ASSERT_TRUE(writeAdmFile(path, row.doc, 6, 10, chnaOnTracks(row.doc, {0, 1, 2, 3, 4, 5})));
    admLibWrapper wrapper;
    wrapper.stdDefsPath = dir / "absent.xml";
    ASSERT_EQ(wrapper.openFile(path, nullptr), admLibWrapper::kOpened);
    EXPECT_EQ(wrapper.problem, "");
    for (int k = 0; k < 6; ++k) EXPECT_EQ(wrapper.getChannelTrack(0, k), k) << k;
  }
}

// Packs of a kind the service does not render (HOA, Binaural, Matrix), alone
// or beside a bed, are named with their kind, whether the file describes
// them or only names a common one; the frame processor refuses the file.
TEST(AdmLibWrapper, PacksOfAKindTheServiceDoesNotRenderAreNamed) {
  TempDir dir;
  // `kind` enters the document only when `described` is true. In the rows that merely name a pack,
  // the reported kind cannot come from the file's own formats; ADM ids carry the type in the first
  // four digits, 0004 for HOA and 0005 for Binaural.
  const auto withPack = [](const std::string& packId, adm::pack_kind kind, bool described, bool besideBed) {
    adm::adm_document doc = directSpeakersBed(kSurround51, true);
    adm::audio_object& object = doc.objects.back();
    object.packFormatRefs = {packId};
    if (described) {
      const char* definition = kind == adm::pack_kind::hoa        ? "HOA"
                               : kind == adm::pack_kind::binaural ? "Binaural"
                                                                  : "Matrix";
      doc.packFormats.push_back({packId, "Other", kind, definition, {"AC_00041001"}, {}});
      doc.channelFormats.push_back({"AC_00041001", "W", kind, definition, {}});
      doc.channelFormats.back().blocks.push_back(polarBlock("AB_00041001_00000001", 0, 0));
    }
    // Erasing the first element invalidates the reference `object`, so this has to stay after its
    // last use.
    if (!besideBed) doc.objects.erase(doc.objects.begin());
    return doc;
  };
  struct Row {
    const char* what;
    adm::adm_document doc;
    std::string problem;
  };
  const Row rows[] = {
      {"first-order HOA named only", withPack("AP_00040001", adm::pack_kind::hoa, false, false),
       "ADM object AO_1002 \"Voice\" holds a HOA pack (AP_00040001)"},
      {"HOA beside a bed", withPack("AP_00041001", adm::pack_kind::hoa, true, true),
       "ADM object AO_1002 \"Voice\" holds a HOA pack (AP_00041001)"},
      {"Binaural", withPack("AP_00050001", adm::pack_kind::binaural, false, true),
       "ADM object AO_1002 \"Voice\" holds a Binaural pack (AP_00050001)"},
      {"Matrix described", withPack("AP_00021001", adm::pack_kind::matrix, true, true),
       "ADM object AO_1002 \"Voice\" holds a Matrix pack (AP_00021001)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir / "kind.wav";
    // Removing the bed's object leaves its track UIDs in the document, so the count is taken from
    // the UID list and the file gets a track for each of them.
    const std::uint32_t tracks = static_cast<std::uint32_t>(row.doc.trackUids.size());
    ASSERT_TRUE(writeAdmFile(path, row.doc, tracks, 10));
    admLibWrapper wrapper;
    ASSERT_EQ(wrapper.openFile(path, nullptr), admLibWrapper::kOpened);
    // rfind with position 0 tests whether the text starts with the expected words, so the message
    // may go on after them.
    EXPECT_EQ(wrapper.problem.rfind(row.problem, 0), 0u) << wrapper.problem;
    ADM_FrameProcessor processor;
    // The wrapper opens such a file and only reports the problem; it is the frame processor that
    // turns the same text into a refusal.
    EXPECT_EQ(processor.open(path), -1);
    EXPECT_EQ(processor.error(), wrapper.problem);
  }
}

// A track the object lists that the chna table gives no file track would
// play as silence: named, with its channel. The silent track UID is no loss.
TEST(AdmLibWrapper, AListedTrackWithoutAFileTrackIsNamed) {
  TempDir dir;
  adm::adm_document doc = directSpeakersBed(kSurround51, false);
  std::vector<adm::chna_entry> chna = chnaOnTracks(doc, {0, 1, 2, 3, 4, 5});
  // Drops the entry of the last speaker: the file still has six tracks, but its table names five
  // of them.
  chna.pop_back();
  const std::string path = dir / "five_entries.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 6, 10, chna));
  admLibWrapper wrapper;
  ASSERT_EQ(wrapper.openFile(path, nullptr), admLibWrapper::kOpened);
  // The message counts channels from 1, so "channel 6" is channel index 5 in getChannelTrack and
  // the other calls.
  EXPECT_EQ(wrapper.problem,
            "ADM object AO_1001 \"Bed\" channel 6 \"SurroundRight\" (ATU_00000006) has no track in the file's chna "
            "table");
  ADM_FrameProcessor processor;
  EXPECT_EQ(processor.open(path), -1);

  doc.objects[0].trackUidRefs[5] = "ATU_00000000";
  ASSERT_TRUE(writeAdmFile(path, doc, 6, 10, chna));
  // The same wrapper opens the rewritten file without a closeFile in between, so the problem of
  // the first open has to be gone afterwards.
  ASSERT_EQ(wrapper.openFile(path, nullptr), admLibWrapper::kOpened);
  EXPECT_EQ(wrapper.problem, "");
  // The track is -1 for a silent track as well, so -1 alone does not mean that something is wrong
  // with the file.
  EXPECT_EQ(wrapper.getChannelTrack(0, 5), -1);
}

// A channel whose first block has no speaker label takes the labels of the
// first block that has any.
TEST(AdmLibWrapper, SpeakerLabelsComeFromTheFirstBlockThatHasThem) {
  TempDir dir;
  adm::adm_document doc = directSpeakersBed({"FrontLeft", "Odd"}, false);
  adm::channel_format& odd = doc.channelFormats[1];
  odd.blocks[0].rtime = 0;
  odd.blocks.push_back(polarBlock("AB_00010002_00000002", -110, 0));
  // Block times are in nanoseconds, so this block starts one millisecond in. The labels of the
  // channel do not depend on a play position; a later block can supply them for the whole channel.
  odd.blocks.back().rtime = 1000000;
  odd.blocks.back().speakerLabels = {"M-110", "RS"};
  const std::string path = dir / "labels.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 2, 10));
  admLibWrapper wrapper;
  ASSERT_EQ(wrapper.openFile(path, nullptr), admLibWrapper::kOpened);
  EXPECT_EQ(wrapper.getChannelSpeakerLabels(0, 1), (std::vector<std::string>{"M-110", "RS"}));
  EXPECT_TRUE(wrapper.getChannelSpeakerLabels(0, 0).empty());
}

// An object in the direction of a speaker of the 5.1 and 7.1.4 layouts the
// renderer pans on lands on that speaker's place, so that it plays there
// alone; the speakers' directions are those of the common layouts.
TEST(AdmLibWrapper, AnObjectInASpeakersDirectionLandsOnThatSpeaker) {
  // Speaker id of the panner's layouts -> azimuth, elevation.
  const std::map<int, std::pair<float, float>> directions = {
      {0, {30, 0}},  {1, {-30, 0}},  {2, {0, 0}},    {4, {110, 0}},   {5, {-110, 0}},  {8, {135, 0}},    {9, {-135, 0}},
      {13, {90, 0}}, {14, {-90, 0}}, {17, {45, 30}}, {18, {-45, 30}}, {20, {135, 30}}, {21, {-135, 30}},
  };
  constexpr std::uint32_t kSurround51Layout = 6;
  constexpr std::uint32_t kSurround714Layout = 19;
  for (const std::uint32_t layoutId : {kSurround51Layout, kSurround714Layout}) {
    const vimo_lyrpan_v1_SpeakerLayout_t* layout = vimo::lyrpan::layout_by_id(layoutId);
    ASSERT_NE(layout, nullptr);
    int placed = 0;
    for (std::uint32_t s = 0; s < layout->count; ++s) {
      const vimo_lyrpan_v1_Speaker_t& speaker = layout->speakers[s];
      if (speaker.gain == 0) continue;  // the LFE is never panned to
      const auto direction = directions.find(speaker.id);
      ASSERT_NE(direction, directions.end()) << layoutId << " speaker " << speaker.id;
      obj_object_params params;
      admLibWrapper::fillBlockParams(adm::pack_kind::objects,
                                     polarBlock("AB", direction->second.first, direction->second.second), params);
      SCOPED_TRACE(testing::Message() << "layout " << layoutId << " speaker " << speaker.id);
      // The panner's places run from -1 to 1 and the block record from -100 to 100, hence the
      // factor.
      EXPECT_NEAR(params.x, speaker.x * 100.0f, 1e-3f);
      EXPECT_NEAR(params.y, speaker.y * 100.0f, 1e-3f);
      EXPECT_NEAR(params.z, speaker.z * 100.0f, 1e-3f);
      ++placed;
    }
    // Guards against a loop that skipped too much: 5.1 has five speakers besides the LFE, and
    // 7.1.4 has seven and four overhead.
    EXPECT_EQ(placed, layoutId == kSurround51Layout ? 5 : 11);
  }
  // Between speakers the point moves along the walls; overhead it is the ceiling's centre.
  struct Case {
    float azimuth, elevation, x, y, z;
  };
  // Azimuth 15 is halfway from 0 to 30, so x is -50. For -60, y is 100 * (90 - 60) / (90 - 45) =
  // 66.6667. Azimuth 100 lies halfway from 90 to 110, and -157.5 halfway from -135 to the rear
  // centre. 390 wraps around to 30.
  const Case cases[] = {
      {15, 0, -50, 100, 0},      {-60, 0, 100, 66.6667f, 0}, {100, 0, -100, -50, 0}, {-157.5f, 0, 50, -100, 0},
      {180, 0, 0, -100, 0},      {-180, 0, 0, -100, 0},      {390, 0, -100, 100, 0}, {0, 90, 0, 0, 100},
      {0, 15, 0, 100, 41.4214f}, {0, 60, 0, 41.4214f, 100},  {0, -30, 0, 100, -100},
  };
  for (const Case& c : cases) {
    obj_object_params params;
    admLibWrapper::fillBlockParams(adm::pack_kind::objects, polarBlock("AB", c.azimuth, c.elevation), params);
    EXPECT_NEAR(params.x, c.x, 1e-3f) << c.azimuth << "/" << c.elevation;
    EXPECT_NEAR(params.y, c.y, 1e-3f) << c.azimuth << "/" << c.elevation;
    // Elevation 30 stands for the upper edge of the wall, a 45 degree line in the cube. Elevation
    // 15 becomes 22.5 degrees and z = 100 * tan(22.5) = 41.4214. Elevation 60 becomes 67.5
    // degrees, where z stays at 100 and y shrinks to 41.4214.
    EXPECT_NEAR(params.z, c.z, 1e-3f) << c.azimuth << "/" << c.elevation;
  }
}

// Through the service's own panner: an object in the direction of a speaker
// of the 5.1 and 7.1.4 layouts gives that speaker all of its gain.
TEST(AdmLibWrapper, AnObjectInASpeakersDirectionPlaysOnThatSpeakerAlone) {
  struct Row {
    LayoutId layout;
    std::map<channel_id, std::pair<float, float>> directions;  // channel id -> azimuth, elevation
  };
  const Row rows[] = {
      {layoutSurround5_1,
       {{channelL, {30, 0}}, {channelR, {-30, 0}}, {channelC, {0, 0}}, {channelLs, {110, 0}}, {channelRs, {-110, 0}}}},
      {layoutVimo11_1Ext,
       {{channelL, {30, 0}},
        {channelR, {-30, 0}},
        {channelC, {0, 0}},
        {channelLs, {90, 0}},
        {channelRs, {-90, 0}},
        {channelLb, {135, 0}},
        {channelRb, {-135, 0}},
        {channelHL, {45, 30}},
        {channelHR, {-45, 30}},
        {channelHLs, {135, 30}},
        {channelHRs, {-135, 30}}}},
  };
  for (const Row& row : rows) {
    lyrpanWrapper panner(vimo_lyrpan_v2_api_RoomCentricPanner_get(), vimo_lyrpan_v1_api_SpeakerLayout_get());
    // Comes before the loop, which walks the speakers of this layout through panner.channelIds.
    ASSERT_EQ(panner.computeGainsRoomCentric(row.layout), 0);
    int placed = 0;
    for (std::size_t s = 0; s < panner.channelIds.size(); ++s) {
      const auto direction = row.directions.find(channelAt(panner.channelIds[s]));
      if (direction == row.directions.end()) continue;  // the LFE
      SCOPED_TRACE(testing::Message() << "layout " << layoutNumber(row.layout) << " channel " << panner.channelIds[s]);
      obj_object_params params;
      admLibWrapper::fillBlockParams(adm::pack_kind::objects,
                                     polarBlock("AB", direction->second.first, direction->second.second), params);
      // Brings the block record's -100 to 100 to the panner's -1 to 1. All three coordinates are
      // set before processPositions, whose gains are checked next.
      panner.x = params.x * 0.01f;
      panner.y = params.y * 0.01f;
      panner.z = params.z * 0.01f;
      ASSERT_EQ(panner.processPositions(), 0);
      // Runs over every output, the LFE included, so gain that leaks into any other speaker fails
      // the test.
      for (std::size_t other = 0; other < panner.gains.size(); ++other)
        EXPECT_NEAR(panner.gains[other], other == s ? 1.0f : 0.0f, 1e-4f) << "speaker " << panner.channelIds[other];
      ++placed;
    }
    // A speaker whose id is not in the table is skipped above like the LFE; the count makes sure
    // that each direction of the table was really tried.
    EXPECT_EQ(placed, static_cast<int>(row.directions.size()));
  }
}

TEST(AdmLibWrapper, DirectSpeakersSnapOntoTheRoomCube) {
  struct Case {
    float azimuth, elevation, x, y, z;
  };
  // Unlike objects, speakers land on -100, 0 or 100 per axis, so exact comparison works. Azimuth
  // 170 goes to the rear left corner, while 180 is the rear centre. Elevation 29 stays on the
  // floor plane and 30 is already at the ceiling.
  const Case cases[] = {
      {30, 0, -100, 100, 0}, {-110, 0, 100, -100, 0}, {90, 0, -100, 0, 0},   {180, 0, 0, -100, 0},
      {0, 45, 0, 100, 100},  {0, 90, 0, 0, 100},      {-30, 0, 100, 100, 0}, {170, 30, -100, -100, 100},
      {0, 0, 0, 100, 0},     {-90, 29, 100, 0, 0},
  };
  for (const Case& c : cases) {
    obj_object_params params;
    params.object_name = "Bed";
    admLibWrapper::fillBlockParams(adm::pack_kind::direct_speakers, polarBlock("AB", c.azimuth, c.elevation), params);
    EXPECT_EQ(params.x, c.x) << c.azimuth << "/" << c.elevation;
    EXPECT_EQ(params.y, c.y) << c.azimuth << "/" << c.elevation;
    EXPECT_EQ(params.z, c.z) << c.azimuth << "/" << c.elevation;
  }
  // An LFE object keeps its position and plays only as LFE.
  obj_object_params lfe;
  // The object name is an input of fillBlockParams: it must be set before the call, because it
  // decides whether the block is treated as LFE.
  lfe.object_name = "LFE";
  adm::block_format block = polarBlock("AB", 30, 0);
  // A gain other than 1 shows that the LFE values below do not come from the block: lfe_gain is 1
  // and the normal gain 0 whatever is written here.
  block.gain = 0.5f;
  admLibWrapper::fillBlockParams(adm::pack_kind::direct_speakers, block, lfe);
  EXPECT_EQ(lfe.is_lfe, 1);
  EXPECT_EQ(lfe.lfe_gain, 1.0f);
  EXPECT_EQ(lfe.gain, 0.0f);
  // Azimuth 30 would snap to x = -100. The values here are those a new record starts with, x = 0
  // and y = 100.
  EXPECT_EQ(lfe.x, 0.0f);
  EXPECT_EQ(lfe.y, 100.0f);
  // A cartesian speaker stays where the record put it.
  obj_object_params cartesian;
  admLibWrapper::fillBlockParams(adm::pack_kind::direct_speakers, objectBlock("AB", 0, 0, 1, 1, 1), cartesian);
  // The block says x = 1, which would give 100 on this scale; 0 is what the record held before the
  // call.
  EXPECT_EQ(cartesian.x, 0.0f);
}

TEST(AdmLibWrapper, ObjectBlocksScaleAndExcludeZones) {
  adm::block_format block = polarBlock("AB", 90, 0);
  block.width = 0.1f;
  block.height = 0.2f;
  block.depth = 0.3f;
  block.channelLock = false;
  // A hundred unknown names are followed by twenty known ones, which places the first known name
  // just behind the limit on how many are looked at.
  for (int i = 0; i < 120; ++i) block.zoneExclusions.push_back(i < 100 ? "nowhere" : "lowerScreenCenterSpeaker");
  obj_object_params params;
  admLibWrapper::fillBlockParams(adm::pack_kind::objects, block, params);
  EXPECT_NEAR(params.x, -100.0f, 1e-4);  // azimuth 90 is the left
  EXPECT_NEAR(params.y, 0.0f, 1e-4);
  EXPECT_EQ(params.width, 10.0f);
  EXPECT_NEAR(params.height, 20.0f, 1e-5);
  EXPECT_NEAR(params.depth, 30.0f, 1e-5);
  EXPECT_EQ(params.channel_lock, 0);
  // Only the first 100 names count: the known one came after them.
  EXPECT_EQ(params.zone_mask, 0xFFFFu);
  // Unknown names clear no bit and do not set the flag either, so a list of nothing but unknown
  // names counts as no exclusion.
  EXPECT_EQ(params.has_zone_exclusion, 0);
  block.zoneExclusions = {"heightSpeakersOnLeftWall"};
  admLibWrapper::fillBlockParams(adm::pack_kind::objects, block, params);
  // This zone is bit 10, so the mask becomes 0xFFFF - 0x0400 = 0xFBFF.
  EXPECT_EQ(params.zone_mask, 0xFFFFu & ~(1u << 10));
  EXPECT_EQ(params.has_zone_exclusion, 1);
}

TEST(AdmLibWrapper, BlockActiveAtAPosition) {
  TempDir dir;
  adm::adm_document doc = stereoBedAndCommentary();
  auto& blocks = doc.channelFormats[2].blocks;
  // Three blocks of one second each, in nanoseconds. At 48000 frames per second they start at
  // frames 0, 48000 and 96000, and their x values 0, 0.5 and 1 become 0, 50 and 100.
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
  // The positions jump back and forth, so an answer may not depend on the query before it. 47999
  // and 48000 test that a block's first frame belongs to it. At 200000 the last block has ended,
  // at frame 144000, and still holds. The file's ten frames do not limit the positions.
  for (const Case& c : {Case{0, 0.0f}, Case{50000, 50.0f}, Case{200000, 100.0f}, Case{96000, 100.0f}, Case{47999, 0.0f},
                        Case{48000, 50.0f}}) {
    obj_object_params out;
    ASSERT_EQ(wrapper.getBlockAt(1, 0, c.position, out), 0);
    EXPECT_EQ(out.x, c.x) << c.position;
  }
  obj_object_params out;
  EXPECT_EQ(wrapper.getBlockAt(1, 1, 0, out), -1);
  EXPECT_EQ(wrapper.getBlockAt(3, 0, 0, out), -1);  // an object without channels
  // A negative object does not fall back to the first one here, unlike in getObjectKind.
  EXPECT_EQ(wrapper.getBlockAt(-1, 0, 0, out), -1);
}

TEST(AdmDescription, NumbersAndLanguages) {
  EXPECT_EQ(admIdNumber("APR_1001"), 4097u);
  EXPECT_EQ(admIdNumber("ACO_1002"), 4098u);
  EXPECT_EQ(admIdNumber("AO_100a"), 0x100Au);
  // Without an underscore the whole text is read, still as hexadecimal: "12" is 18. An empty id
  // gives 0 and no error, so 0 cannot be told apart from an id whose digits are zero.
  EXPECT_EQ(admIdNumber("12"), 0x12u);
  EXPECT_EQ(admIdNumber(""), 0u);
  EXPECT_EQ(packLanguageCode("eng"), 'e' + 'n' * 256 + 'g' * 65536);
  // Three letters are packed and the rest is dropped, so "deu-CH" and "deu" get the same code.
  EXPECT_EQ(packLanguageCode("deu-CH"), 'd' + 'e' * 256 + 'u' * 65536);
  EXPECT_EQ(languageInteger("en"), 'e' + 'n' * 256);
  const obj_object_params block;
  // A new record excludes no zone, since all sixteen bits are set, and sits at the front of the
  // room with y = 100.
  EXPECT_EQ(block.zone_mask, 0xFFFFu);
  EXPECT_EQ(block.y, 100.0f);
  const obj_source_desc description;
  // A description is not empty before a file is read: it holds a single programme under a default
  // name.
  ASSERT_EQ(description.programs.size(), 1u);
  EXPECT_EQ(description.programs[0].names[0], "Default");
}

}  // namespace service_sources_adm_adm_lib_wrapper_test
