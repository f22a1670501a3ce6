// The ADM XML writer and the write adapter; the ADM export with its side
// files and its conversion tool.

#include "service/sources/adm/adm_lib_write_wrapper.h"
#include "service/sources/adm/axml_writer.h"
#include "service/sources/adm/bw64_file.h"
#include "service/sources/adm/obj_adm_exporter.h"
#include "service/sources/adm/testing/adm_test_support.h"

#include "core/io/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace service_sources_adm_adm_writer_test {

using namespace adm_testing;
using vimo::testing::read_file;
using vimo::testing::TempDir;

// Reads the axml text of a finished file back into a document. The checks are EXPECT, so a failed
// open or parse marks the test as failed but still returns whatever the document holds, and later
// checks may fail in turn.
adm::adm_document readBack(const std::string& path) {
  adm::bw64_reader reader;
  EXPECT_EQ(reader.open(path), adm::bw64_result::ok);
  adm::adm_document document;
  EXPECT_EQ(adm::readAdmDocument(reader.axml(), document), adm::read_result::ok);
  return document;
}

TEST(AxmlWriter, TextPrimitives) {
  EXPECT_EQ(axml_writer::escapeText("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  adm::adm_document document;
  // The ampersand in the name shows that attribute values pass through the escaping too.
  document.contents.push_back({"ACO_1001", "Fish & Chips", "", {}, {}});
  adm::channel_format speaker{
      "AC_00011004", "LowFrequencyEffects", adm::pack_kind::direct_speakers, "DirectSpeakers", {}};
  speaker.blocks.push_back(polarBlock("AB_00011004_00000001", 0, -30));
  // Without a time set here, the later search for rtime would pass even if the writer did print
  // times.
  speaker.blocks.back().rtime = 5;
  speaker.blocks.back().duration = 7;
  document.channelFormats.push_back(speaker);
  const std::string text = axml_writer::documentText(document, "  ", "\n", 0);
  // An element without attributes, children or text closes on its own line.
  EXPECT_NE(text.find("<audioContent audioContentID=\"ACO_1001\" audioContentName=\"Fish &amp; Chips\" />\n"),
            std::string::npos)
      << text;
  // The label comes from the channel's ID, not from its name. Twelve spaces are six levels of two:
  // the wrapper, coreMetadata, format, audioFormatExtended, audioChannelFormat and
  // audioBlockFormat lie above it.
  EXPECT_NE(text.find("\n            <speakerLabel>RC_LFE</speakerLabel>\n"), std::string::npos) << text;
  // Speaker positions carry no times.
  EXPECT_EQ(text.find("rtime"), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ebuCoreMain xmlns:dc=", 0), 0u);
  EXPECT_NE(text.find("<audioFormatExtended version=\"ITU-R_BS.2076-2\">"), std::string::npos);
  EXPECT_EQ(text.find("audioFormatCustom"), std::string::npos);  // profile level 0
  // The closing tag is 14 characters and its line end one more, hence 15.
  EXPECT_EQ(text.substr(text.size() - 15), "</ebuCoreMain>\n");

  // A buffer that is too small keeps only the pieces that fit; the count is the whole size.
  // Here: the declaration, its line end and "<" fit, "ebuCoreMain" does not.
  std::vector<char> small(45, '#');
  const std::size_t size = axml_writer::writeDocument(document, small.data(), small.size(), "  ", "\n", 0);
  EXPECT_EQ(size, text.size());
  // 38 characters of declaration, one line end and one opening bracket make 40; the last five
  // bytes keep their filler, as a piece is never cut in two.
  EXPECT_EQ(std::string(small.data(), small.size()), text.substr(0, 40) + "#####");
  // With no buffer the call only measures.
  EXPECT_EQ(axml_writer::writeDocument(document, nullptr, 0, "  ", "\n", 0), text.size());

  // The speakerLabel table.
  const std::pair<const char*, const char*> labels[] = {
      {"AC_00011001", "RC_L"},   {"AC_00011002", "RC_R"},   {"AC_00011003", "RC_C"},   {"AC_00011004", "RC_LFE"},
      {"AC_00011005", "RC_Lss"}, {"AC_00011006", "RC_Rss"}, {"AC_00011007", "RC_Lrs"}, {"AC_00011008", "RC_Rrs"}};
  for (const auto& [id, label] : labels) EXPECT_STREQ(admSpeakerLabelOfChannelFormat(id), label);
  EXPECT_EQ(admSpeakerLabelOfChannelFormat("AC_00011009"), nullptr);
}

// Sets the fields that choose optional output: a level above 0 adds the profile block, ebuCore
// false picks the ituADM wrapper, and extraXml carries a free element under coreMetadata. Reading
// the text back must give an equal document, and writing that one must give the same text.
TEST(AxmlWriter, ProfileBlockAndKeptElementsSurviveARoundTrip) {
  adm::adm_document document = stereoBedAndCommentary();
  document.profileLevel = 2;
  document.ebuCore = false;
  document.extraXml["coreMetadata"].push_back({"title", {{"lang", "en"}}, "A & B", {}});
  const std::string text = axml_writer::documentText(document);
  EXPECT_NE(text.find("<profile profileID=\"1\" levelID=\"2\" profileName=\"MPEG-H ADM Profile\" "
                      "profileVersion=\"1.0.0\" />"),
            std::string::npos);
  EXPECT_NE(text.find("<content contentID=\"11AABBCCDDEEFF\" contentType=\"0\" />"), std::string::npos);
  EXPECT_NE(text.find("<ituADM xmlns=\"urn:metadata-schema:adm\">"), std::string::npos);
  adm::adm_document read;
  ASSERT_EQ(adm::readAdmDocument(text, read), adm::read_result::ok);
  EXPECT_TRUE(read == document);
  EXPECT_EQ(axml_writer::documentText(read), text);
}

// A pack's kind comes from its label, else from its definition name, and is
// written back as the label it was read as, also one the service has no name
// for.
TEST(AxmlWriter, PackKindsReadAndWrittenBack) {
  // One set of attributes, put on both a pack and a channel, with the kind to be read and the
  // label to be written.
  struct Row {
    const char* attributes;
    adm::pack_kind kind;
    const char* written;  // the typeLabel attribute written; empty for none
  };
  // A label that yields no kind falls back to the definition: 0000 with Matrix gives 0002, and
  // 10000, one digit too long, gives 0003 from Objects. Label digits are read in either case and
  // written in capitals, so 1a0f comes back as 1A0F. Definition names must match in case, so
  // "objects" gives no kind.
  const Row rows[] = {
      {R"(typeLabel="0001" typeDefinition="DirectSpeakers")", adm::pack_kind::direct_speakers, "0001"},
      {R"(typeLabel="0003")", adm::pack_kind::objects, "0003"},
      {R"(typeDefinition="HOA")", adm::pack_kind::hoa, "0004"},
      {R"(typeDefinition="Binaural")", adm::pack_kind::binaural, "0005"},
      {R"(typeLabel="0000" typeDefinition="Matrix")", adm::pack_kind::matrix, "0002"},
      {R"(typeLabel="10000" typeDefinition="Objects")", adm::pack_kind::objects, "0003"},
      {R"(typeLabel="1a0f")", adm::pack_kind{0x1A0F}, "1A0F"},
      {R"(typeLabel="FFFF")", adm::pack_kind{0xFFFF}, "FFFF"},
      {R"(typeDefinition="objects")", adm::pack_kind::none, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    // The text is put together by hand, so that the reader meets the attributes exactly as the row
    // has them.
    const std::string text = std::string("<ebuCoreMain><coreMetadata><format><audioFormatExtended>") +
                             R"(<audioPackFormat audioPackFormatID="AP_00011001" audioPackFormatName="P" )" +
                             row.attributes + R"(/><audioChannelFormat audioChannelFormatID="AC_00011001" )" +
                             R"(audioChannelFormatName="C" )" + row.attributes +
                             "/></audioFormatExtended></format></coreMetadata></ebuCoreMain>";
    adm::adm_document document;
    ASSERT_EQ(adm::readAdmDocument(text, document), adm::read_result::ok);
    ASSERT_EQ(document.packFormats.size(), 1u);
    ASSERT_EQ(document.channelFormats.size(), 1u);
    EXPECT_EQ(document.packFormats[0].typeLabel, row.kind);
    EXPECT_EQ(document.channelFormats[0].typeLabel, row.kind);
    const std::string written = axml_writer::documentText(document);
    const std::string attribute = std::string("typeLabel=\"") + row.written + "\"";
    // A kind of none must leave the attribute out of the pack and the channel alike.
    if (*row.written == '\0') {
      EXPECT_EQ(written.find("typeLabel="), std::string::npos) << written;
    } else {
      EXPECT_NE(
          written.find("<audioPackFormat audioPackFormatID=\"AP_00011001\" audioPackFormatName=\"P\" " + attribute),
          std::string::npos)
          << written;
      EXPECT_NE(written.find("audioChannelFormatName=\"C\" " + attribute), std::string::npos) << written;
    }
    // The written form must lead back to the same kind, even where the first text had no usable
    // label.
    adm::adm_document again;
    ASSERT_EQ(adm::readAdmDocument(written, again), adm::read_result::ok);
    EXPECT_EQ(again.packFormats[0].typeLabel, row.kind);
  }
}

TEST(AdmLibWriteWrapper, ProgrammeLoudnessAndTimes) {
  TempDir dir;
  struct Case {
    float loudness;
    float written;
  };
  // Loudness is held between -57.75 and 6: -70 rises to the lower bound, 10 falls to the upper
  // one, and -23.5 lies inside and stays.
  for (const Case& c : {Case{-70.0f, -57.75f}, Case{10.0f, 6.0f}, Case{-23.5f, -23.5f}}) {
    const std::string path = dir / "loud.wav";
    admLibWriteWrapper writer;
    writer.writeTimes = true;
    ASSERT_EQ(writer.openFile(path, stereoBedAndCommentary(), 4, 48000, 24, false), 0);
    std::vector<obj_program_desc> programmes(2);  // one more than the file has: ignored
    programmes[0].loudness = c.loudness;
    // 480010 frames at 48000 per second are ten seconds and ten frames; the odd frames are
    // dropped, so the times read below are exactly 10000000000 ns.
    ASSERT_EQ(writer.closeFile(&programmes, 480010), 0);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(writer.closeFile(&programmes, 1), 0);  // nothing open: nothing happens
    const adm::adm_document read = readBack(path);
    EXPECT_EQ(read.programmes[0].integratedLoudness, c.written) << c.loudness;
    EXPECT_EQ(read.programmes[0].start, 0u);
    EXPECT_EQ(read.programmes[0].end, 10000000000ULL);
    EXPECT_EQ(read.objects[0].duration, 10000000000ULL);
    // The writer still holds the text it wrote after closing, with the time in clock form.
    EXPECT_NE(writer.axmlText.find("end=\"00:00:10.00000\""), std::string::npos);
  }
  EXPECT_EQ(admLibWriteWrapper::durationNanos(480000, 48000), 10000000000ULL);
  EXPECT_EQ(admLibWriteWrapper::durationNanos(480010, 48000), 10000000000ULL);
  EXPECT_EQ(admLibWriteWrapper::durationNanos(480, 99), 0u);  // no division by zero

  // Without writeTimes the programme keeps its times; the destructor finishes the file.
  const std::string path = dir / "plain.wav";
  {
    admLibWriteWrapper writer;
    ASSERT_EQ(writer.openFile(path, stereoBedAndCommentary(), 4, 48000, 16, false), 0);
    // A second open on a writer that is still busy is refused, and the file already open must
    // survive it, as the read below shows.
    EXPECT_EQ(writer.openFile(path, stereoBedAndCommentary(), 4, 48000, 16, false), -1);
  }
  const adm::adm_document read = readBack(path);
  EXPECT_FALSE(read.programmes[0].end.has_value());
  // The destructor can be given no programme descriptions, so no new loudness replaces the
  // document's own.
  EXPECT_EQ(read.programmes[0].integratedLoudness, -23.0f);
  admLibWriteWrapper refused;
  // A folder that does not exist and a depth of 12 bits are both turned down at open.
  EXPECT_EQ(refused.openFile(dir / "no/such/folder.wav", stereoBedAndCommentary(), 4, 48000, 24, false), -1);
  EXPECT_EQ(refused.openFile(dir / "bits.wav", stereoBedAndCommentary(), 4, 48000, 12, false), -1);
}

// Writes a shell script that can be started directly as a tool: the first line names the
// interpreter, and mode 0755 gives the execute right, without which starting it would fail.
void writeScript(const std::string& path, const std::string& body) {
  writeBytes(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

TEST(ObjADMExporter, SideFilesAndErrorLines) {
  TempDir dir;
  {
    // The suffix is part of the audio file's name alone: mix_adm.wav, but mix.xml and
    // mix_errors.txt.
    ObjADMExporter exporter(dir.path(), "mix", "_adm.wav");
    ASSERT_EQ(exporter.start(stereoBedAndCommentary(), 4, 48000), 0);
    // The buffer must hold channels times frames samples, here 4 * 10.
    std::vector<float> frames(4 * 10, 0.25f);
    ASSERT_EQ(exporter.writeFrames(frames.data(), 10), 0);
    exporter.errorCode = ObjADMExporter::errorProfileLevel;
    exporter.profileLevel = 1;
    // The error line takes its counts from the sizes of these two lists, 12 and 10, and their sum
    // of 22 exceeds the limit of 18. The profileLevel of 1 shows up there as level 2.
    exporter.descriptions.push_back({std::vector<std::int32_t>(12, 0), std::vector<std::string>(10, "o")});
    exporter.convertMpegH = true;  // no conversion with an error
    exporter.finish();
    EXPECT_FALSE(exporter.writer.isOpen());
  }
  EXPECT_EQ(read_file(dir / "mix_errors.txt"),
            "ADM Broadcast Profile Level = 2 : Nr Bed Channels 12 + Nr Objects 10    > Max Nr Tracks ( 18 )\n");
  // The side file holds the axml text of the file.
  adm::bw64_reader reader;
  ASSERT_EQ(reader.open(dir / "mix_adm.wav"), adm::bw64_result::ok);
  EXPECT_EQ(read_file(dir / "mix.xml"), reader.axml());
  EXPECT_FALSE(std::filesystem::exists(dir / "mix_log.txt"));

  {
    ObjADMExporter exporter(dir.path(), "changed");
    // start is not called here, so finish has only the error to report.
    exporter.errorCode = ObjADMExporter::errorConfigChanged;
    exporter.convertMpegH = true;
    exporter.finish();  // without a file there is no XML
  }
  EXPECT_EQ(read_file(dir / "changed_errors.txt"), "Object Config changed since playing or export started\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "changed.xml"));
  EXPECT_FALSE(std::filesystem::exists(dir / "changed_log.txt"));

  // Names that would leave the export folder are refused.
  ObjADMExporter escaping(dir.path(), "../escape");
  EXPECT_EQ(escaping.start(stereoBedAndCommentary(), 4, 48000), -1);
  // The suffix goes into the path as well, so it is checked like the name.
  ObjADMExporter escapingSuffix(dir.path(), "mix", "/../../x.wav");
  EXPECT_EQ(escapingSuffix.start(stereoBedAndCommentary(), 4, 48000), -1);
  EXPECT_EQ(ObjADMExporter::maxTracksOfProfileLevel(3), 56);
  EXPECT_EQ(ObjADMExporter::maxTracksOfProfileLevel(4), 0);
}

// Shell scripts take the place of the two tools, so that arguments and output can be compared. The
// folder and the name hold spaces and a semicolon: had a shell taken the command line apart, the
// arguments would arrive split, or the rest of the name would run as a command.
TEST(ObjADMExporter, ConversionToolGetsItsArgumentsAndLogsBesideTheExport) {
  TempDir dir;
  const std::string tool = dir / "convert.sh";
  const std::string progress = dir / "progress.sh";
  // Prints each argument in brackets on its own line, so a path split at a space would show as two
  // lines. The word "converting" goes to standard output, which is what the log should receive.
  writeScript(tool, "for a in \"$@\"; do echo \"[$a]\"; done > \"" + (dir / "args.txt") + "\"\necho converting\n");
  // The prefix shows that the output went through this script on its way to the log.
  writeScript(progress, "sed 's/^/progress: /'\n");
  const std::string folder = dir / "out put";
  std::filesystem::create_directories(folder);
  {
    ObjADMExporter exporter(folder, "my mix; rm -rf x");
    exporter.conversionTool = tool;
    exporter.progressTool = progress;
    exporter.convertMpegH = true;
    ASSERT_EQ(exporter.start(stereoBedAndCommentary(), 4, 48000), 0);
    exporter.finish();
    // The files compared below are complete only once the conversion has ended.
    exporter.waitForConversion();
  }
  const std::string exported = folder + "/my mix; rm -rf x.wav";
  EXPECT_EQ(read_file(dir / "args.txt"),
            "[-if]\n[" + exported + "]\n[-of]\n[" + folder + "/my mix; rm -rf x_ctrl.wav]\n");
  EXPECT_EQ(read_file(folder + "/my mix; rm -rf x_log.txt"), "MPEG-H " + exported + "\nprogress: converting\n");

  // Without the progress tool the output goes straight to the log; without the tool a line says so.
  {
    ObjADMExporter exporter(folder, "second");
    exporter.conversionTool = tool;
    exporter.progressTool = dir / "absent";
    exporter.convertMpegH = true;
    // finish is not called: the destructor has to finish the export and wait for the tool, or the
    // log read after the scope would be incomplete.
    ASSERT_EQ(exporter.start(stereoBedAndCommentary(), 4, 48000), 0);
  }
  EXPECT_EQ(read_file(folder + "/second_log.txt"), "MPEG-H " + folder + "/second.wav\nconverting\n");
  {
    ObjADMExporter exporter(folder, "third");
    exporter.conversionTool = dir / "absent";
    exporter.convertMpegH = true;
    ASSERT_EQ(exporter.start(stereoBedAndCommentary(), 4, 48000), 0);
  }
  // A missing tool still leaves a log, so the reason can be found next to the export.
  EXPECT_NE(read_file(folder + "/third_log.txt").find("conversion skipped"), std::string::npos);
}

}  // namespace service_sources_adm_adm_writer_test
