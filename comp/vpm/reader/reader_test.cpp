/*
 * Drives the reader from document text to block records, first through Reader itself and then
 * through the published function table. Many tests take one small valid document, swap a single
 * piece of its text, read it from a temporary directory and look at the output or at the recorded
 * error and its line. Names and file paths in the output point into the reader's document, so a
 * test checks them before it reads again. The last tests use a counting manager to follow
 * ownership through construct, read and destruct.
 */
#include "comp/vpm/reader/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comp/vpm/blocker/blocker.h"
#include "comp/vpm/reader/document_checker.h"
#include "comp/vpm/reader/reader_api.h"
#include "core/std/testing/source_tree.h"

namespace vimo::vpm::v1::reader::xml {
namespace comp_vpm_reader_reader_test {

namespace fs = std::filesystem;

// Gives up the smart pointer's hold, so whoever receives the raw manager must release it: a Reader
// does so by itself, ReleaseCounter does it in its destructor.
vimo_memory_Manager_* new_heap_manager() { return vimo::memory::manager::factory::make_malloc_free().release(); }

// A document that reads and validates; tests change one piece of it.
const std::string kMinimal = R"(<VimoProductionMetadata>
  <Programs><Program id="1"><Refs><ObjectGroupIdRef>10</ObjectGroupIdRef></Refs></Program></Programs>
  <ObjectGroups><ObjectGroup id="10"><Objects><Object id="100"><SourceIdRef>1</SourceIdRef></Object></Objects></ObjectGroup></ObjectGroups>
  <Sources><Source id="1"><File>a.wav</File></Source></Sources>
  <Encoders><Encoder id="1" type="Vimo-Zu"><BlockSize>1024</BlockSize><EncodeGroups><EncodeGroup><Refs><ObjectGroupIdRef>10</ObjectGroupIdRef></Refs><WaveformCoding>Lossless</WaveformCoding></EncodeGroup></EncodeGroups></Encoder></Encoders>
</VimoProductionMetadata>
)";

// Replaces the first match only, so a pattern that occurs more than once needs enough surrounding
// text to hit the right place. A pattern that is not found fails the test and returns the text
// unchanged, so a case cannot pass unnoticed on the unmodified document.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// GoogleTest builds a new fixture for each test, so reader, output and diagnostics start fresh
// there. Within one test the reader is reused, which also shows that a failed read does not spoil
// the following one.
struct ReaderTest : ::testing::Test {
  Reader reader{new_heap_manager()};
  vimo_vpm_v1_reader_xml_Output_t output{};
  vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{};
  // The process id in the name keeps test processes that run side by side from removing each
  // other's files.
  fs::path dir = fs::path(::testing::TempDir()) / ("vpm_reader_" + std::to_string(::getpid()));

  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // The stream is a temporary that is closed at the end of its statement, so the file is complete
  // before the path is returned. Binary mode writes the bytes unchanged, which matters for the
  // line counts and for the malformed texts.
  std::string write(const std::string& text, const char* name = "doc.xml") {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  vimo_ReturnCode_t read_text(const std::string& text) {
    // Without this reset, a message left by an earlier read in the same test could be taken for
    // one of this read, and the checks for a null error would fail.
    diagnostics = {};
    return reader.read(output, diagnostics, write(text).c_str());
  }

  // A placeholder stands in for a missing message, so a comparison fails with readable text
  // instead of following a null pointer.
  std::string error() const { return diagnostics.error != nullptr ? diagnostics.error->text : "<none>"; }
  // Zero is a real answer here, given when the file cannot be opened, so a missing error is shown
  // by the largest value instead.
  uint64_t error_line() const { return diagnostics.error != nullptr ? diagnostics.error->code : ~0ull; }
};

// Takes the sample document the whole way: reading, validation without warnings, the static
// configuration, the timed updates, and finally the cut into blocks.
TEST_F(ReaderTest, FullDocumentReadsValidatesAndBlocks) {
  ASSERT_EQ(reader.read(output, diagnostics, ::vimo::testing::source_path("comp/vpm/testdata/document.xml").c_str()),
            VIMO_RC_OK)
      << error();
  EXPECT_EQ(diagnostics.nr_warnings, 0u);
  const auto& config = output.block.config;
  // Counts are asserted before elements are used, because a failed ASSERT leaves the test while a
  // failed EXPECT would go on to index past the end.
  ASSERT_EQ(output.file_sources.count, 8u);
  EXPECT_EQ(output.file_sources.data[6].id, 7u);
  EXPECT_STREQ(output.file_sources.data[6].file, "audio/dialog.wav");  // handed on as text
  ASSERT_EQ(config.programs.count, 1u);
  EXPECT_EQ(config.default_program_id.value, 1u);
  EXPECT_STREQ(config.programs.data[0].names.data[1].value, "Haupt");
  ASSERT_EQ(config.programs.data[0].references.count, 3u);
  EXPECT_EQ(config.programs.data[0].references.data[2].type, VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP);
  ASSERT_EQ(config.beds.count, 1u);
  const auto& channels = config.beds.data[0].variants.data[0].channels.plain.channels;
  ASSERT_EQ(channels.count, 6u);
  EXPECT_EQ(channels.data[1].id, VIMO_CHANNEL_ID_RIGHT);
  EXPECT_EQ(channels.data[5].downmix.top_to_height.value, VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS);
  EXPECT_EQ(config.object_groups.count, 3u);
  EXPECT_EQ(config.object_groups.data[0].objects.data[0].kind, VIMO_VPM_V1_OBJECT_KIND_DIALOG);
  EXPECT_EQ(config.switch_groups.data[0].default_group_id, 11u);
  // The eighth source has stream index 7, equal to its position in the list, although its id need
  // not be: the seventh file source above has id 7 at position 6.
  EXPECT_EQ(config.sources.data[7].audio_stream_idx, 7u);
  const auto& zu = config.encodes.data[0].parameters.vzuv1;
  EXPECT_EQ(zu.performance_type, VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_MAXIMUM_SPEED);
  EXPECT_EQ(zu.bit_rate_type, VIMO_VPM_V1_ZU_V1_BIT_RATE_TYPE_CVBR);
  EXPECT_EQ(zu.buffer_size.value, 4096u);
  EXPECT_EQ(zu.encode_groups.data[0].quality, VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM);
  EXPECT_EQ(config.update_time_scale, 48000u);

  // The first Update (time 0) was merged with the initial values.
  ASSERT_EQ(output.block.updates.count, 3u);
  const auto& first = output.block.updates.data[0];
  EXPECT_EQ(first.time, 0u);
  ASSERT_EQ(first.objects.count, 3u);
  EXPECT_FLOAT_EQ(first.objects.data[0].gain.value.value_in_dB, -6.0f);
  EXPECT_FLOAT_EQ(first.objects.data[0].position.value.x, 0.5f);
  EXPECT_FLOAT_EQ(first.objects.data[1].gain.value.value_in_dB, -3.0f);
  EXPECT_TRUE(first.objects.data[2].lfe_gain.value.is_mute);
  ASSERT_EQ(first.beds.count, 1u);
  EXPECT_FLOAT_EQ(first.beds.data[0].channels.data[1].gain.value.value_in_dB, -1.5f);
  // The chain unwraps an optional downmix, then an optional primary gain, then a value that can
  // instead be marked as default, and only then reaches the decibels.
  EXPECT_FLOAT_EQ(first.beds.data[0].channels.data[3].downmix.value.primary_gain.value.value.value_in_dB, -3.0f);
  EXPECT_EQ(output.block.updates.data[1].time, 1000u);
  EXPECT_TRUE(output.block.updates.data[1].beds.data[0].channels.data[0].gain.value.is_mute);
  EXPECT_FLOAT_EQ(output.block.updates.data[2].programs.data[0].loudness.value.programme_data_set.value.levels[0].value,
                  -23.0f);

  // The document cut into blocks of 1024.
  blocker::Blocker blocker;
  // The blocker has to know the time scale and configuration before updates are pushed, and the
  // updates must be in before blocks are read.
  ASSERT_EQ(blocker.init({config.update_time_scale, config}), VIMO_RC_OK);
  ASSERT_EQ(blocker.push_dynamic(output.block, 0), VIMO_RC_OK);
  // The blocks are allocated from a separate heap manager, not from the one the reader owns.
  const vimo::memory::Manager heap = vimo::memory::Manager::heap();
  std::vector<uint64_t> counts;
  for (int i = 0; i < 3; ++i) {
    vimo_vpm_v1_Block_t block{};
    ASSERT_EQ(blocker.read_dynamic(&block, 1024, heap), VIMO_RC_OK);
    counts.push_back(block.updates.count);
  }
  // Three blocks of 1024 cover the times 0 to 1023, 1024 to 2047 and 2048 to 3071. The updates at
  // 0 and 1000 fall in the first, none falls in the second, and the last update falls in the
  // third.
  EXPECT_EQ(counts, (std::vector<uint64_t>{2, 0, 1}));
}

// The document has no Updates element, yet one update comes out: the initial values of objects are
// delivered as an update of their own, with defaults filled in where the document is silent.
TEST_F(ReaderTest, MinimalDocumentAndItsDefaults) {
  ASSERT_EQ(read_text(kMinimal), VIMO_RC_OK) << error();
  // The time scale comes from the Updates element, so it stays 0 without one.
  EXPECT_EQ(output.block.config.update_time_scale, 0u);
  ASSERT_EQ(output.block.updates.count, 1u);
  const auto& object = output.block.updates.data[0].objects.data[0];
  EXPECT_FLOAT_EQ(object.position.value.y, 1.0f);
  EXPECT_TRUE(object.spread.has_value());
  EXPECT_TRUE(object.lfe_gain.value.is_mute);
  // No program carries the default attribute, so the id stays without a value instead of falling
  // back to the only program.
  EXPECT_FALSE(output.block.config.default_program_id.has_value());
}

// Counterpart to the full document, whose first Update has time 0 and is merged into the initial
// values. An Update at time 100 must stay separate, so two updates come out, at 0 and at 100.
TEST_F(ReaderTest, LaterFirstUpdateKeepsTheInitialOne) {
  const std::string updates =
      "<Updates timeScale=\"48000\"><Update time=\"100\"><ObjectUpdate><Refs><ObjectIdRef>100</ObjectIdRef></Refs>"
      "<Gain>-2</Gain></ObjectUpdate></Update></Updates></VimoProductionMetadata>";
  ASSERT_EQ(read_text(replaced(kMinimal, "</VimoProductionMetadata>", updates)), VIMO_RC_OK) << error();
  ASSERT_EQ(output.block.updates.count, 2u);
  EXPECT_EQ(output.block.updates.data[0].time, 0u);
  EXPECT_EQ(output.block.updates.data[1].time, 100u);
  // This Update names only a gain. Its position stays without a value, so a consumer can tell "not
  // mentioned" from the default position that the initial update carries.
  EXPECT_FALSE(output.block.updates.data[1].objects.data[0].position.has_value());
}

// One change to the minimal document, and the complete message it must lead to. The message is
// compared as a whole, so a change of wording in the reader shows up here.
struct ErrorCase {
  const char* from;
  const char* to;
  const char* message;
};

TEST_F(ReaderTest, ElementErrorsGiveTheirMessages) {
  const ErrorCase cases[] = {
      {"<Sources><Source id=\"1\"><File>a.wav</File></Source></Sources>", "",
       "Missing Sources in VimoProductionMetadata"},
      {"<File>a.wav</File>", "<File></File>", "File cannot be empty"},
      {"<File>a.wav</File>", "", "Missing File in Source"},
      {"<Refs><ObjectGroupIdRef>10</ObjectGroupIdRef></Refs></Program>", "<Refs/></Program>",
       "Refs must have at least 1 elements, not 0"},
      {"<Refs><ObjectGroupIdRef>10</ObjectGroupIdRef></Refs></Program>", "<Refs><BedRef>1</BedRef></Refs></Program>",
       "Invalid reference 'BedRef'"},
      {"<Program id=\"1\">", "<Program id=\"x1\">", "Expected unsigned integer for attribute id, not 'x1'"},
      {"<Program id=\"1\">", "<Program>", "Missing attribute id in Program"},
      {"<Program id=\"1\">", "<Program id=\"1\" default=\"maybe\">",
       "Expected boolean for attribute default, not 'maybe'"},
      {"<SourceIdRef>1</SourceIdRef>", "<SourceIdRef>one</SourceIdRef>",
       "Expected unsigned integer for SourceIdRef, not 'one'"},
      {"<SourceIdRef>1</SourceIdRef>", "<SourceIdRef>1</SourceIdRef><Gain>loud</Gain>",
       "Expected floating point value for gain (or 'Mute' or 'Default'), not 'loud'"},
      {"<SourceIdRef>1</SourceIdRef>", "<SourceIdRef>1</SourceIdRef><Gain/>",
       "Expected either \"Default\", \"Mute\" or floating point value for gain, not an empty field"},
      {"<SourceIdRef>1</SourceIdRef>", "<SourceIdRef>1</SourceIdRef><Kind>HearingImpaired</Kind>",
       "Invalid value \"HearingImpaired\" for Kind"},
      {"<SourceIdRef>1</SourceIdRef>", "<SourceIdRef>1</SourceIdRef><Position><X>1</X><Y>z</Y><Z>0</Z></Position>",
       "Expected floating point value for Y, not 'z'"},
      {"<ObjectGroup id=\"10\">", "<ObjectGroup id=\"10\"><Names><Name language=\"en\">x</Name></Names>",
       "'language' attribute must be an ISO 639-3 code, not 'en'"},
      {"<ObjectGroup id=\"10\">", "<ObjectGroup id=\"10\"><Names><Name>x</Name></Names>",
       "Name element must have a language attribute"},
      {"<ObjectGroup id=\"10\">", "<ObjectGroup id=\"10\"><Language/>",
       "Language must be an ISO 639-3 code and cannot be left empty"},
      {"<ObjectGroup id=\"10\">", "<ObjectGroup id=\"10\"><Language>english</Language>",
       "Language must be an ISO 639-3 code, not 'english'"},
      {"<Programs>",
       "<Programs><Program id=\"2\" default=\"1\"><Refs><ObjectGroupIdRef>10</ObjectGroupIdRef></Refs></Program>"
       "<Program id=\"3\" default=\"true\"><Refs><ObjectGroupIdRef>10</ObjectGroupIdRef></Refs></Program>",
       "Only one program can be set as default"},
      {"<Programs><Program id=\"1\"><Refs><ObjectGroupIdRef>10</ObjectGroupIdRef></Refs></Program></Programs>",
       "<Programs/>", "At least one Program is required"},
      {"</VimoProductionMetadata>", "<Updates timeScale=\"1\"/></VimoProductionMetadata>",
       "Updates tag defined, but no Update child elements"},
      {"</VimoProductionMetadata>", "<Updates timeScale=\"1\"><Update/></Updates></VimoProductionMetadata>",
       "Missing attribute time in Update"},
      {"</VimoProductionMetadata>",
       "<Updates timeScale=\"1\"><Update time=\"abc\"/></Updates></VimoProductionMetadata>",
       "Expected unsigned integer for attribute time, not 'abc'"},
      {"</VimoProductionMetadata>",
       "<Updates timeScale=\"1\"><Update "
       "time=\"0\"><BedUpdate><Refs/></BedUpdate></Update></Updates></VimoProductionMetadata>",
       "Only one BedIdRef supported in BedUpdate"},
      {"</VimoProductionMetadata>",
       "<Updates timeScale=\"1\"><Update "
       "time=\"0\"><ProgramUpdate><Refs><ProgramIdRef>1</ProgramIdRef></Refs><Loudness>"
       "<Standard>EBU_R_128</Standard></Loudness></ProgramUpdate></Update></Updates></VimoProductionMetadata>",
       "Invalid value \"EBU_R_128\" for Standard"},
      {"type=\"Vimo-Zu\"", "type=\"VimoCodecV3\"", "Invalid value \"VimoCodecV3\" for attribute type"},
      {"<WaveformCoding>Lossless</WaveformCoding>", "<WaveformCoding>Lossless</WaveformCoding><BitRate>1</BitRate>",
       "BitRate cannot be specified for Lossless or VimoCodec encoding"},
      {"<WaveformCoding>Lossless</WaveformCoding>", "<WaveformCoding>Lossy</WaveformCoding>",
       "Missing BitRate in EncodeGroup"},
      {"<WaveformCoding>Lossless</WaveformCoding>", "<WaveformCoding>Lossy</WaveformCoding><BitRate>256</BitRate>",
       "Missing BitRateType in Encoder"},
      {"</EncodeGroups>", "</EncodeGroups><BitRateType>CBR</BitRateType>",
       "BitRateType cannot be specified for Lossless or VimoCodec encoding"},
      {"<EncodeGroup><Refs><ObjectGroupIdRef>10</ObjectGroupIdRef></Refs><WaveformCoding>Lossless</WaveformCoding></"
       "EncodeGroup>",
       "", "Groups must have at least 1 elements, not 0"},
      {"<EncodeGroup>", "<EncodeGroup><ForceLosslessDecoding>maybe</ForceLosslessDecoding>",
       "Expected boolean for ForceLosslessDecoding, not 'maybe'"},
      {"<VimoProductionMetadata>", "<Other>", "No VimoProductionMetadata element found"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure report; without it, the loop would not show which replacement
    // went wrong.
    SCOPED_TRACE(c.message);
    std::string text = replaced(kMinimal, c.from, c.to);
    // The opening tag was renamed by the case itself. The closing tag has to follow, or the parser
    // would reject the mismatch and the message about the missing root element would not be
    // reached.
    if (std::string(c.from) == "<VimoProductionMetadata>")
      text = replaced(text, "</VimoProductionMetadata>", "</Other>");
    EXPECT_EQ(read_text(text), VIMO_RC_ERROR);
    EXPECT_EQ(error(), c.message);
  }
}

TEST_F(ReaderTest, CbrWithBufferSizeIsRefused) {
  // The bit rate type is refused for Lossless, as the case table shows, so the document is first
  // made Lossy with a bit rate. Only then does the check on the buffer size decide the outcome.
  const std::string lossy = replaced(kMinimal, "<WaveformCoding>Lossless</WaveformCoding>",
                                     "<WaveformCoding>Lossy</WaveformCoding><BitRate>256</BitRate>");
  EXPECT_EQ(read_text(replaced(lossy, "</EncodeGroups>",
                               "</EncodeGroups><BitRateType>CBR</BitRateType><BufferSize>9</BufferSize>")),
            VIMO_RC_ERROR);
  EXPECT_EQ(error(), "BufferSize can only be specified for CVBR encoding");
}

TEST_F(ReaderTest, MessagesCarryTheLineOfTheirElement) {
  const std::string text = replaced(kMinimal, "<ObjectGroups>", "<Comment/>\n<ObjectGroups>");
  ASSERT_EQ(read_text(replaced(text, "type=\"Vimo-Zu\"", "type=\"Zu\"")), VIMO_RC_ERROR);
  EXPECT_EQ(error_line(), 6u);  // the Encoder element, one line further down
  // An unknown element is a warning and reading goes on, which is why the bad encoder type further
  // down is still reached. The warning is kept even though the read fails.
  ASSERT_EQ(diagnostics.nr_warnings, 1u);
  EXPECT_STREQ(diagnostics.warnings[0].text, "Ignoring Comment in VimoProductionMetadata");
  EXPECT_EQ(diagnostics.warnings[0].code, 3u);
}

// Some failures return VIMO_RC_ERROR without recording a message, so callers must judge by the
// return code and not by the error pointer. The inputs are headphone settings holding nothing but
// a version, and three intra-layer gains, where the test of beds and gains reads two.
TEST_F(ReaderTest, SilentFailuresLeaveNoMessage) {
  const char* cases[][2] = {
      {"<Encoders>", "<VimoHeadphones><Version>1</Version></VimoHeadphones><Encoders>"},
      {"<Encoders>",
       "<Beds><Bed id=\"1\"><Channels><Channel target=\"L\"><Downmix><IntraLayer><Gain>1</Gain><Gain>1</Gain>"
       "<Gain>1</Gain></IntraLayer></Downmix><SourceIdRef>1</SourceIdRef></Channel></Channels></Bed></Beds><Encoders>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_text(replaced(kMinimal, c[0], c[1])), VIMO_RC_ERROR);
    EXPECT_EQ(diagnostics.error, nullptr);
  }
}

// ---- malformed and hostile files ----

TEST_F(ReaderTest, MissingTruncatedAndMalformedFilesGiveTheParserError) {
  // Calls the reader directly because read_text would create the file. The message has to name the
  // path, and its code is 0 as there is no line to point at.
  EXPECT_EQ(reader.read(output, diagnostics, (dir / "absent.xml").c_str()), VIMO_RC_ERROR);
  ASSERT_NE(diagnostics.error, nullptr);
  EXPECT_NE(error().find("absent.xml"), std::string::npos) << error();
  EXPECT_EQ(error_line(), 0u);

  // Half a document, crossed tags, an empty file and control characters. The escape \x02 ends at
  // the letter g, which is no hexadecimal digit; a text starting with a to f would be swallowed
  // into the escape.
  for (const std::string& text : {kMinimal.substr(0, kMinimal.size() / 2), std::string("<a><b></a>"), std::string(""),
                                  std::string("\x01\x02garbage")}) {
    EXPECT_EQ(read_text(text), VIMO_RC_ERROR);
    EXPECT_NE(diagnostics.error, nullptr);
    EXPECT_FALSE(error().empty());
  }
}

// Declares an entity that refers to a second file and uses it as a program name. Both outcomes are
// accepted, a refusal with a message or a successful read, as long as the content of that file
// does not turn up in the name.
TEST_F(ReaderTest, ExternalEntitiesAreNeverLoaded) {
  const std::string secret = write("TOP-SECRET", "secret.txt");
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE VimoProductionMetadata [ <!ENTITY x SYSTEM \"file://" + secret + "\"> ]>\n" +
      replaced(kMinimal, "<Program id=\"1\">", "<Program id=\"1\"><Names><Name language=\"eng\">&x;</Name></Names>");
  const vimo_ReturnCode_t rc = read_text(text);
  if (rc == VIMO_RC_OK) {
    const char* name = output.block.config.programs.data[0].names.data[0].value;
    // A std::string must not be built from a null pointer, so a missing name is turned into an
    // empty text first.
    EXPECT_EQ(std::string(name == nullptr ? "" : name).find("TOP-SECRET"), std::string::npos);
  } else {
    EXPECT_NE(diagnostics.error, nullptr);
  }
}

TEST_F(ReaderTest, HugeDocumentIsRefusedBeforeParsing) {
  const std::string path = write("<VimoProductionMetadata>");
  // The limit is 64 times 1048576, or 67108864 bytes, and the file is made one byte larger. The
  // unfinished XML would fail to parse as well, so the message is checked to show that the size
  // was the reason.
  fs::resize_file(path, kMaxDocumentBytes + 1);  // sparse: costs no time
  EXPECT_EQ(reader.read(output, diagnostics, path.c_str()), VIMO_RC_ERROR);
  EXPECT_NE(error().find("larger than"), std::string::npos) << error();
}

// ---- vocabulary details ----

TEST_F(ReaderTest, BedsChannelsAndGains) {
  // The bed mixes short and long channel names, explicit and default gains, and several kinds of
  // downmix, so that each form is read next to the others.
  const std::string beds = R"(<Beds>
    <Bed id="1"><Channels>
      <Channel target="HLs"><Gain>Mute</Gain><SourceIdRef>1</SourceIdRef></Channel>
      <Channel target="HeightRightSurround"><Gain>Default</Gain><SourceIdRef>1</SourceIdRef></Channel>
      <Channel target="T"><SourceIdRef>1</SourceIdRef></Channel>
      <Channel target="L"><Downmix><Primary><Gain>Default</Gain></Primary><IntraLayer><Gain>-1</Gain><Gain>Mute</Gain></IntraLayer></Downmix><SourceIdRef>1</SourceIdRef></Channel>
      <Channel target="TL"><Downmix><TopToHeight movement="Sideways"><Gain>-2</Gain></TopToHeight></Downmix><SourceIdRef>1</SourceIdRef></Channel>
    </Channels></Bed>
    <Bed id="2"><ContentType>Ambisonics-AmbiX</ContentType><Channels>
      <Channel target="AmbiW"><SourceIdRef>1</SourceIdRef></Channel><Channel target="AmbiZ"><SourceIdRef>1</SourceIdRef></Channel>
    </Channels></Bed>
  </Beds><ObjectGroups>)";
  // Validation judges the movement; only the reading matters here.
  (void)read_text(replaced(kMinimal, "<ObjectGroups>", beds));
  // The output is looked at although the return code was dropped: records are filled in before
  // validation, so they can be present after a read that failed there. The count check protects
  // the indexing if reading itself stopped early.
  const auto& config = output.block.config;
  ASSERT_EQ(config.beds.count, 2u) << error();
  const auto& plain = config.beds.data[0].variants.data[0].channels.plain.channels;
  ASSERT_EQ(plain.count, 5u);
  EXPECT_EQ(plain.data[0].id, VIMO_CHANNEL_ID_HEIGHT_LEFT_SURROUND);
  EXPECT_EQ(plain.data[1].id, VIMO_CHANNEL_ID_HEIGHT_RIGHT_SURROUND);
  // The text "Sideways" is read as the value 5.
  EXPECT_EQ(plain.data[4].downmix.top_to_height.value, 5);
  // One Channel element feeds two places: its identity goes to the configuration, while its gain
  // and downmix gains go to the initial update. Both lists keep the document's order, so index 3
  // is the L channel in either.
  const auto& update = output.block.updates.data[0].beds.data[0];
  // The Bed element has no gain of its own; the initial update supplies one.
  EXPECT_TRUE(update.gain.has_value());
  EXPECT_TRUE(update.channels.data[0].gain.value.is_mute);
  EXPECT_FALSE(update.channels.data[1].gain.value.is_mute);
  // The T channel declares no downmix at all, yet its initial update carries one whose gain to the
  // lower layer is marked as default.
  EXPECT_TRUE(update.channels.data[2].downmix.value.top_to_lower.value.is_default);
  const auto& left = update.channels.data[3].downmix.value;
  EXPECT_TRUE(left.primary_gain.value.is_default);
  // The L channel gives only a primary gain, with the text "Default". The secondary gain is not
  // mentioned and ends up marked the same way, so the two spellings cannot be told apart
  // afterwards.
  EXPECT_TRUE(left.secondary_gain.value.is_default);
  EXPECT_EQ(left.intra_layer_gains.value.values.count, 2u);
  EXPECT_FALSE(left.intra_layer_gains.value.is_default);
  EXPECT_TRUE(left.intra_layer_gains.value.values.data[1].is_mute);
  EXPECT_EQ(update.channels.data[4].downmix.value.top_to_height.value.gains.count, 1u);
  // The content type decides which member of the channels is filled, so the tag must be checked
  // before reading one.
  const auto& ambi = config.beds.data[1].variants.data[0].channels;
  EXPECT_EQ(ambi.tag, VIMO_VPM_V1_BED_CHANNELS_AMBISONICS);
  EXPECT_EQ(ambi.ambisonics.channel_order, VIMO_VPM_V1_CHANNEL_ORDER_AMBIX);
  // Two channels are enough for order 1. They keep the order of the document, so Z stands at index
  // 1, not at the index 2 that AmbiX numbering gives it.
  EXPECT_EQ(ambi.ambisonics.order, 1);
  EXPECT_EQ(ambi.ambisonics.channels.data[1].id, VIMO_AMBISONICS_CHANNEL_ID_Z);
}

// Goes one past the limits: 32 plain channels against 31, and 17 ambisonics channels against 16.
TEST_F(ReaderTest, BedChannelCountsAndUnknownTargets) {
  std::string many;
  for (int i = 0; i < 32; ++i) many += "<Channel target=\"L\"><SourceIdRef>1</SourceIdRef></Channel>";
  std::string ambi17;
  for (int i = 0; i < 17; ++i) ambi17 += "<Channel target=\"AmbiW\"><SourceIdRef>1</SourceIdRef></Channel>";
  // The caller replaces the opening ObjectGroups tag, so the inserted text has to end with that
  // tag again.
  const auto bed = [](const std::string& inside) {
    return "<Beds><Bed id=\"1\">" + inside + "</Bed></Beds><ObjectGroups>";
  };
  // Similar mistakes are reported differently. An empty channel list gives a message for
  // ambisonics but none for a plain bed, and an Lfe target or five gains under Corners fail
  // silently too. The last case shows that "Default" is refused for a TopToHeight gain, while a
  // primary gain accepts it.
  struct Case {
    std::string bed;
    const char* message;  // null: no message
  } cases[] = {
      {bed("<Channels>" + many + "</Channels>"), "Up to 31 channels can be declared"},
      {bed("<ContentType>Ambisonics-FuMa</ContentType><Channels>" + ambi17 + "</Channels>"),
       "Up to 16 ambisonics channels can be declared"},
      {bed("<ContentType>Ambisonics-FuMa</ContentType><Channels/>"), "At least one Ambisonics Channel is required"},
      {bed("<ContentType>Stereo</ContentType>"), "Invalid value \"Stereo\" for ContentType"},
      {bed("<Channels/>"), nullptr},
      {bed("<Channels><Channel target=\"Lfe\"><SourceIdRef>1</SourceIdRef></Channel></Channels>"), nullptr},
      {bed("<Channels><Channel target=\"T\"><Downmix><TopToHeight movement=\"Corners\"><Gain>1</Gain><Gain>1</Gain>"
           "<Gain>1</Gain><Gain>1</Gain><Gain>1</Gain></TopToHeight></Downmix><SourceIdRef>1</SourceIdRef></Channel></"
           "Channels>"),
       nullptr},
      {bed("<Channels><Channel target=\"T\"><Downmix><TopToHeight "
           "movement=\"Corners\"><Gain>Default</Gain></TopToHeight>"
           "</Downmix><SourceIdRef>1</SourceIdRef></Channel></Channels>"),
       "Expected floating point value for gain (or 'Mute'), not 'Default'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message != nullptr ? c.message : "silent");
    EXPECT_EQ(read_text(replaced(kMinimal, "<ObjectGroups>", c.bed)), VIMO_RC_ERROR);
    if (c.message != nullptr)
      EXPECT_EQ(error(), c.message);
    else
      EXPECT_EQ(diagnostics.error, nullptr) << error();
  }
}

TEST_F(ReaderTest, BinauralBedGetsBothEarsAndValidates) {
  // Three additions belong together: bed 5 with its L and R channels, a second source for R to
  // refer to, and a reference from the program to the bed. Unlike the bed test above, this one
  // requires validation to pass.
  const std::string text = replaced(
      replaced(kMinimal, "<ObjectGroups>",
               "<Beds><Bed id=\"5\"><ContentType>Binaural</ContentType><Channels>"
               "<Channel target=\"L\"><SourceIdRef>1</SourceIdRef></Channel>"
               "<Channel target=\"R\"><SourceIdRef>2</SourceIdRef></Channel></Channels></Bed></Beds><ObjectGroups>"),
      "</Sources>", "<Source id=\"2\"><File>b.wav</File></Source></Sources>");
  // The pattern runs on to the closing Program tag because the encode group holds the same
  // reference; the tail ties the change to the program.
  ASSERT_EQ(read_text(replaced(text, "<ObjectGroupIdRef>10</ObjectGroupIdRef></Refs></Program>",
                               "<ObjectGroupIdRef>10</ObjectGroupIdRef><BedIdRef>5</BedIdRef></Refs></Program>")),
            VIMO_RC_OK)
      << error();
  const auto& variant = output.block.config.beds.data[0].variants.data[0];
  EXPECT_EQ(variant.channels.tag, VIMO_VPM_V1_BED_CHANNELS_BINAURAL);
  EXPECT_EQ(variant.channels.binaural.channels[0].id, VIMO_CHANNEL_ID_LEFT);
  EXPECT_EQ(variant.channels.binaural.channels[1].id, VIMO_CHANNEL_ID_RIGHT);
  EXPECT_EQ(variant.channels.binaural.channels[1].source_id, 2u);
}

TEST_F(ReaderTest, PerformanceTextsSelectTheValuesTheyName) {
  const struct {
    const char* text;
    vimo_vpm_v1_ZuV1PerformanceType_t value;
  } cases[] = {{"MaximumSpeed", VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_MAXIMUM_SPEED},
               {"JustInTime", VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_JUST_IN_TIME},
               {"MaximumEfficiency", VIMO_VPM_V1_ZU_V1_PERFORMANCE_TYPE_MAXIMUM_EFFICIENCY}};
  // Reads each text separately, so two entries swapped in the reader's lookup would be noticed.
  for (const auto& c : cases) {
    const std::string text =
        replaced(kMinimal, "<BlockSize>1024</BlockSize>",
                 std::string("<BlockSize>1024</BlockSize><Performance>") + c.text + "</Performance>");
    ASSERT_EQ(read_text(text), VIMO_RC_OK) << error();
    EXPECT_EQ(output.block.config.encodes.data[0].parameters.vzuv1.performance_type, c.value) << c.text;
  }
}

TEST_F(ReaderTest, SettingsAndInternalParameters) {
  const std::string settings =
      "<VimoMatic><Preset>300</Preset><Strength>2</Strength></VimoMatic>"
      "<VimoHeadphones><RoomSize>0.5</RoomSize><SpeakerDistance>0.5</SpeakerDistance><LFELevel>0</LFELevel>"
      "<ERLevel>0</ERLevel><LRLevel>0</LRLevel><Damping>0.5</Damping></VimoHeadphones><Encoders>";
  // Placed after the encode groups, inside the encoder. It mixes empty, nested, hexadecimal and
  // unreadable values to show what the reader makes of each.
  const std::string internal =
      "</EncodeGroups><InternalParameters><PWC/><NrScaleFactorBandsPerCriticalBand>3</"
      "NrScaleFactorBandsPerCriticalBand>"
      "<BWE><Resolution>260</Resolution></BWE><PCC><Enabled>true</Enabled><CarrierLayout>0x3</CarrierLayout></PCC>"
      "<Names><MaxNrNames>2</MaxNrNames><MaxTxtSizeBw>7</MaxTxtSizeBw></Names><UseConstantQuality>x</"
      "UseConstantQuality>"
      "</InternalParameters>";
  (void)read_text(replaced(replaced(kMinimal, "<Encoders>", settings), "</EncodeGroups>", internal));
  const auto& config = output.block.config;
  ASSERT_TRUE(config.vimo_matic.has_value()) << error();
  // Preset 300 comes out as 44, which is 300 minus 256: the value wraps at 256 and is not refused
  // while reading.
  EXPECT_EQ(config.vimo_matic.value.preset, 44);
  EXPECT_FLOAT_EQ(config.vimo_headphones.value.damping, 0.5f);
  ASSERT_EQ(config.encodes.count, 1u) << error();
  const auto& p = config.encodes.data[0].parameters.vzuv1.internal_parameters;
  ASSERT_TRUE(p.has_value());
  // The value 3 stands in an element beside the empty PWC element, not inside it, and is still
  // stored with the pwc parameters.
  EXPECT_EQ(p.value.pwc.nr_scale_factor_bands_per_critical_band.value, 3);
  // Wraps in the same way as the preset: 260 minus 256 gives 4.
  EXPECT_EQ(p.value.bwe.resolution.value, 4);
  // BWE contains no Enabled element, so the flag stays without a value, which is different from
  // being false.
  EXPECT_FALSE(p.value.bwe.is_enabled.has_value());
  // The layout is written as 0x3, so hexadecimal text is accepted here.
  EXPECT_EQ(p.value.pcc.carrier_layout.value, 3u);
  EXPECT_EQ(p.value.names.value.max_txt_size_bw, 7);
  // Two levels of optional are told apart: the element is present, so the outer one is set, but
  // its text "x" yields no value, so the inner one stays empty.
  EXPECT_TRUE(p.value.use_constant_quality.has_value());
  EXPECT_FALSE(p.value.use_constant_quality.value.value.has_value());
}

// Two data sets name the same target, Downmix1, with different levels, to show whether they are
// merged or replaced.
TEST_F(ReaderTest, LoudnessDataSetsByTarget) {
  const std::string updates =
      R"(<Updates timeScale="48000"><Update time="0"><ProgramUpdate><Refs><ProgramIdRef>1</ProgramIdRef></Refs>
    <Loudness><Standard>A85</Standard><Method>dB RMS</Method><Normalization>Live</Normalization><LoudnessDataSets>
      <LoudnessDataSet><Target>Downmix1</Target><Levels><Level selection="Program Integrated">-20</Level></Levels></LoudnessDataSet>
      <LoudnessDataSet><Target>Downmix1</Target><Levels><Level selection="Program True Peak">-1</Level></Levels></LoudnessDataSet>
    </LoudnessDataSets></Loudness></ProgramUpdate></Update></Updates></VimoProductionMetadata>)";
  (void)read_text(replaced(kMinimal, "</VimoProductionMetadata>", updates));
  ASSERT_EQ(output.block.updates.count, 1u) << error();
  const auto& loudness = output.block.updates.data[0].programs.data[0].loudness;
  ASSERT_TRUE(loudness.has_value()) << error();
  EXPECT_EQ(loudness.value.method, VIMO_VPM_V1_LOUDNESS_METHOD_DB_RMS);
  const auto& set = loudness.value.primary_downmix_data_set.value;
  EXPECT_FALSE(set.levels[0].has_value());  // the later set replaced the earlier one whole
  // The level selected as "Program True Peak" is stored at index 4. Had the two sets been merged,
  // index 0 would still hold the -20 of the first.
  EXPECT_FLOAT_EQ(set.levels[4].value, -1.0f);
  EXPECT_FALSE(loudness.value.programme_data_set.has_value());
}

// ---- source checks ----

TEST_F(ReaderTest, EverySourceNeedsAFileSource) {
  // One Source element gives both lists, so break the pairing by hand.
  ASSERT_EQ(read_text(kMinimal), VIMO_RC_OK);
  // The checker is run on its own, with the reader's manager and a separate diagnostics record, so
  // that its messages are not mixed with those of the read.
  Context context;
  context.manager = reader.manager();
  vimo_vpm_v1_diagnostic_Diagnostics_t record{};
  context.diagnostics = &record;
  // The file source now has id 9, so source 1 of the configuration finds no partner.
  output.file_sources.data[0].id = 9;
  EXPECT_EQ(DocumentChecker(context).check(output), VIMO_RC_ERROR);
  ASSERT_NE(record.error, nullptr);
  EXPECT_STREQ(record.error->text, "Source (id=1) has no associated File Source");
  // Source 1 still has no partner, yet the next message is about the empty file name of id 9. The
  // file names are therefore checked before the pairing, and the new message takes the place of
  // the old one in the same record.
  output.file_sources.data[0].file = nullptr;
  EXPECT_EQ(DocumentChecker(context).check(output), VIMO_RC_ERROR);
  EXPECT_STREQ(record.error->text, "Source (id=9) has an empty file name");
  // The message concerns finished records and not an XML element, and its code is 0.
  EXPECT_EQ(record.error->code, 0u);
}

// ---- published table and the manager's ownership ----

struct ReleaseCounter {
  // A manager record that passes memory requests on to a malloc manager and counts how often it is
  // released. Without can_allocate its allocation function stays null, which gives a manager that
  // cannot serve the reader's requests.
  int releases = 0;
  vimo_memory_Manager_* heap = nullptr;
  vimo_memory_Manager_ record{};

  explicit ReleaseCounter(bool can_allocate) {
    heap = new_heap_manager();
    // The callbacks get back to this object through its address, so it must stay in place, and
    // alive, while a reader uses the record.
    record.user = this;
    if (can_allocate)
      record.allocate_aligned = [](void* user, uint32_t size, uint32_t alignment) {
        auto* self = static_cast<ReleaseCounter*>(user);
        return self->heap->allocate_aligned(self->heap->user, size, alignment);
      };
    record.deallocate = [](void* user, void* pointer) {
      auto* self = static_cast<ReleaseCounter*>(user);
      self->heap->deallocate(self->heap->user, pointer);
    };
    // Only counts and leaves the heap alone. A second release would thus show as a count of 2
    // instead of touching a manager that is already gone.
    record.release = [](void* user) { ++static_cast<ReleaseCounter*>(user)->releases; };
  }
  // The heap ends with the counter, which therefore has to outlive the reader built on its record.
  ~ReleaseCounter() { heap->release(heap->user); }
};

// Runs four combinations: a manager that can or cannot allocate, each with and without a read. An
// unused reader and a failing one must give the manager back just as a successful one does.
TEST(ReaderApi, ManagerIsReleasedExactlyOnce) {
  const auto* api = vimo_vpm_v1_api_Reader_get();
  EXPECT_STREQ(api->header.interface, "reader_xml_Reader");
  EXPECT_STREQ(api->header.library, "vimo_vpm");
  for (const bool can_allocate : {true, false}) {
    for (const bool do_read : {false, true}) {
      SCOPED_TRACE(::testing::Message() << can_allocate << do_read);
      ReleaseCounter counter(can_allocate);
      vimo_vpm_v1_reader_xml_parameter_Static_t parameters{&counter.record};
      // Elements of the strictest standard alignment make the buffer fit for placement new. The
      // division rounds down and the extra element makes up for it: with 16-byte elements, a size
      // of 40 gives 2 plus 1, or 48 bytes.
      std::vector<std::max_align_t> memory(api->header.instance_size(&parameters) / sizeof(std::max_align_t) + 1);
      void* instance = api->header.construct(memory.data(), &parameters);
      ASSERT_NE(instance, nullptr);
      // A manager without an allocation function still gives a status of VIMO_RC_OK; its lack only
      // shows as VIMO_RC_ERROR when a document is read.
      EXPECT_EQ(api->status(instance), VIMO_RC_OK);
      if (do_read) {
        vimo_vpm_v1_reader_xml_Output_t output{};
        vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{};
        EXPECT_EQ(api->read(instance, &output, &diagnostics,
                            ::vimo::testing::source_path("comp/vpm/testdata/document.xml").c_str()),
                  can_allocate ? VIMO_RC_OK : VIMO_RC_ERROR);
      }
      api->header.destruct(instance);
      // The count is 1 whether the manager was released at construction or by the destructor.
      EXPECT_EQ(counter.releases, 1);
    }
  }
}

TEST(ReaderApi, ArgumentChecks) {
  const auto* api = vimo_vpm_v1_api_Reader_get();
  // A null manager inside valid parameters is a different case from null parameters: the size is
  // still reported and construction still takes place.
  vimo_vpm_v1_reader_xml_parameter_Static_t none{nullptr};
  std::vector<std::max_align_t> memory(api->header.instance_size(&none) / sizeof(std::max_align_t) + 1);
  EXPECT_EQ(api->header.instance_size(nullptr), 0u);
  EXPECT_EQ(api->header.construct(nullptr, &none), nullptr);
  EXPECT_EQ(api->header.construct(memory.data(), nullptr), nullptr);
  EXPECT_EQ(api->status(nullptr), VIMO_RC_INVALID_INSTANCE);
  vimo_vpm_v1_reader_xml_Output_t output{};
  vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{};

  // The failure is kept in the status and not shown by a null result, so such an instance exists
  // and has to be destructed like any other.
  void* instance = api->header.construct(memory.data(), &none);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(api->status(instance), VIMO_RC_NULLPTR);
  // The arguments are all valid, so this VIMO_RC_NULLPTR can only be the stored status.
  EXPECT_EQ(api->read(instance, &output, &diagnostics, "x.xml"), VIMO_RC_NULLPTR);
  api->header.destruct(instance);

  vimo_vpm_v1_reader_xml_parameter_Static_t parameters{new_heap_manager()};
  // The buffer can be used again because the first instance was destructed, and the size does not
  // depend on which manager is passed.
  instance = api->header.construct(memory.data(), &parameters);
  EXPECT_EQ(api->read(nullptr, &output, &diagnostics, "x.xml"), VIMO_RC_INVALID_INSTANCE);
  // This reader is healthy, so these results come from the argument checks, one null at a time.
  EXPECT_EQ(api->read(instance, nullptr, &diagnostics, "x.xml"), VIMO_RC_NULLPTR);
  EXPECT_EQ(api->read(instance, &output, nullptr, "x.xml"), VIMO_RC_NULLPTR);
  EXPECT_EQ(api->read(instance, &output, &diagnostics, nullptr), VIMO_RC_NULLPTR);
  // Backslashes are read as slashes.
  std::string path = ::vimo::testing::source_path("comp/vpm/testdata/document.xml");
  // Turns every slash of the path round, so the read below succeeds only if the table function
  // turns them back before opening the file.
  for (char& c : path)
    if (c == '/') c = '\\';
  EXPECT_EQ(api->read(instance, &output, &diagnostics, path.c_str()), VIMO_RC_OK);
  EXPECT_EQ(output.block.config.sources.count, 8u);
  api->header.destruct(instance);
}

}  // namespace comp_vpm_reader_reader_test
}  // namespace vimo::vpm::v1::reader::xml
