// ADM broadcast-wave files written here read back field by field, sample by
// sample; hostile files are refused with the reader's result codes.

#include "service/sources/adm/adm_lib_wrapper.h"
#include "service/sources/adm/axml_writer.h"
#include "service/sources/adm/bw64_file.h"
#include "service/sources/adm/testing/adm_test_support.h"

#include "core/io/testing/temp_dir.h"
#include "service/core/process_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace service_sources_adm_adm_file_test {

using namespace adm_testing;
using vimo::testing::TempDir;

// The round trip is checked in three layers: header and chna table, then the document, then the
// samples. ASSERT lines guard values that later lines build on; EXPECT lines let the rest run, so
// one failure can show several differences.
TEST(AdmFile, WrittenFileReadsBackIdentically) {
  TempDir dir;
  const std::string path = dir / "mix.wav";
  const adm::adm_document written = stereoBedAndCommentary();
  ASSERT_TRUE(writeAdmFile(path, written, 4, 2500));

  adm::bw64_reader reader;
  ASSERT_EQ(reader.open(path), adm::bw64_result::ok);
  EXPECT_EQ(reader.channels(), 4u);
  EXPECT_EQ(reader.sampleRate(), 48000u);
  EXPECT_EQ(reader.bitsPerSample(), 24u);
  EXPECT_EQ(reader.lengthInFrames(), 2500u);
  ASSERT_EQ(reader.chna().size(), 4u);
  // Track numbers in the chna table count from 1 while the vector counts from 0, so entry 2 names
  // track 3.
  EXPECT_EQ(reader.chna()[2].trackIndex, 3);
  EXPECT_EQ(reader.chna()[2].uid, "ATU_00000003");
  EXPECT_EQ(reader.chna()[2].trackFormatRef, "AT_00031001_01");
  EXPECT_EQ(reader.chna()[2].packFormatRef, "AP_00031001");

  adm::adm_document read;
  ASSERT_EQ(adm::readAdmDocument(reader.axml(), read), adm::read_result::ok);
  // Field by field first, so that a difference names its element.
  ASSERT_EQ(read.programmes.size(), written.programmes.size());
  // The records compare member by member through their defaulted operator==, and the vectors
  // compare in order, so a reordered list counts as a difference too.
  EXPECT_TRUE(read.programmes == written.programmes);
  EXPECT_TRUE(read.contents == written.contents);
  for (std::size_t i = 0; i < written.objects.size(); ++i) EXPECT_TRUE(read.objects[i] == written.objects[i]) << i;
  EXPECT_TRUE(read.packFormats == written.packFormats);
  for (std::size_t i = 0; i < written.channelFormats.size(); ++i)
    EXPECT_TRUE(read.channelFormats[i] == written.channelFormats[i]) << written.channelFormats[i].id;
  EXPECT_TRUE(read.streamFormats == written.streamFormats);
  EXPECT_TRUE(read.trackFormats == written.trackFormats);
  EXPECT_TRUE(read.trackUids == written.trackUids);
  // This also covers what no line above compares: ebuCore, profileLevel and the unknown elements
  // in extraXml.
  EXPECT_TRUE(read == written);

  // Every sample, through an odd seek and a read of a channel range.
  std::vector<float> all(4 * 2500);
  // The arguments are the target, the frame count, the first channel and the number of channels;
  // the result is the number of frames delivered.
  ASSERT_EQ(reader.read(all.data(), 2500, 0, 4), 2500u);
  bool same = true;
  // Samples are interleaved, so channel c of frame f sits at f * 4 + c. The comparison is exact,
  // which holds only while sampleAt yields values that 24 bits store without loss. Gathering it in
  // one flag gives one failure instead of up to 10000.
  for (std::uint64_t f = 0; f < 2500; ++f)
    for (std::uint32_t c = 0; c < 4; ++c) same = same && all[f * 4 + c] == sampleAt(c, f);
  EXPECT_TRUE(same);
  reader.seek(1999);
  // The fill value lies outside full scale, so a slot that the read left alone cannot match a
  // sample by chance.
  std::vector<float> two(2 * 10, -5.0f);
  EXPECT_EQ(reader.read(two.data(), 10, 2, 2), 10u);
  // With channels 2 and 3 asked for, the target holds just those two side by side: slot 0 is
  // channel 2 and slot 1 is channel 3, both at frame 1999.
  EXPECT_EQ(two[0], sampleAt(2, 1999));
  EXPECT_EQ(two[1], sampleAt(3, 1999));
  EXPECT_EQ(reader.read(two.data(), 10, 0, 1), 10u);
  reader.seek(2495);
  // Only frames 2495 to 2499 remain, so a request for 10 gives the short count 5 and not an error.
  EXPECT_EQ(reader.read(two.data(), 10, 0, 1), 5u);

  // The chunk text is well-formed XML for an independent parser too.
  if (const std::string xmllint = findExecutable("xmllint"); !xmllint.empty()) {
    const std::string xml = dir / "mix.xml";
    adm_testing::writeBytes(xml, reader.axml());
    std::string output;
    ASSERT_TRUE(runProcessCapture({xmllint, "--noout", xml}, output, 4096, true));
    // With --noout the tool prints nothing for a well-formed text, so anything captured counts as
    // a complaint.
    EXPECT_EQ(output, "");
  }
}

TEST(AdmFile, SampleFormatsAndLargeFileHeaders) {
  TempDir dir;
  struct Case {
    std::uint32_t bits;
    bool isFloat;
    // Largest error allowed per sample. At 16 bits it is one quantisation step, 1/32768; the other
    // formats must give back the floats exactly.
    float tolerance;
  };
  for (const Case& c :
       {Case{16, false, 1.0f / 32768}, Case{24, false, 0.0f}, Case{32, false, 0.0f}, Case{32, true, 0.0f}}) {
    // The suffix keeps the two 32-bit cases apart: f32i.wav holds integers and f32f.wav holds
    // floats.
    const std::string path = dir / ("f" + std::to_string(c.bits) + (c.isFloat ? "f" : "i") + ".wav");
    adm::bw64_writer writer;
    ASSERT_TRUE(writer.open(path, 2, 48000, c.bits, c.isFloat));
    // Three stereo frames. They include -1.0, the lowest value a signed integer sample can hold,
    // which must not wrap or be clipped.
    const float samples[] = {0.5f, -0.25f, sampleAt(0, 3), -1.0f, 0.0f, 0.75f};
    ASSERT_TRUE(writer.write(samples, 3));
    ASSERT_TRUE(writer.finish({}, ""));
    adm::bw64_reader reader;
    ASSERT_EQ(reader.open(path), adm::bw64_result::ok) << c.bits;
    // No track entries were handed to finish, so the reader must report none, yet the file still
    // opens and plays as plain audio.
    EXPECT_FALSE(reader.hasChna());
    float back[6] = {};
    ASSERT_EQ(reader.read(back, 3, 0, 2), 3u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], samples[i], c.tolerance) << c.bits << " " << i;
    EXPECT_FALSE(adm::bw64_reader::hasAdmChunks(path));
  }

  // An RF64/BW64 header whose data size lives in ds64.
  std::string ds64;
  put64(ds64, 0);  // riff size, patched below
  // Eight bytes at two channels of two bytes each make 2 frames, which agrees with the frame count
  // on the next line and with the length expected from the reader.
  put64(ds64, 8);  // data bytes
  put64(ds64, 2);  // frames
  put32(ds64, 0);
  // The length is passed because the bytes contain zeros; built from the bare literal, the string
  // would end at the first one.
  const std::string data("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
  // The size 0xFFFFFFFF in the data header is the marker that the true size stands in ds64, which
  // therefore comes first in the file.
  std::string bytes = riff(chunk("ds64", ds64) + chunk("fmt ", formatBody(2)) + chunk("data", data, 0xFFFFFFFFu) +
                               chunk("chna", chnaBody({{1, "ATU_00000001"}})) + chunk("axml", oneObjectAxml()),
                           "BW64");
  const std::string path = dir / "large.wav";
  writeBytes(path, bytes);
  adm::bw64_reader reader;
  ASSERT_EQ(reader.open(path), adm::bw64_result::ok);
  EXPECT_EQ(reader.lengthInFrames(), 2u);
  EXPECT_TRUE(reader.hasChna());
  EXPECT_TRUE(reader.hasAxml());
  EXPECT_TRUE(adm::bw64_reader::hasAdmChunks(path));
}

// Every refusal gives openFile's result and leaves the adapter safe to use.
TEST(AdmFile, HostileFilesAreRefusedWithTheirCodes) {
  TempDir dir;
  // These four chunks form a valid mono file. The cases below mostly change or drop one of them,
  // and the last case joins them untouched to show that the parts themselves are accepted.
  const std::string fmt = chunk("fmt ", formatBody(1));
  // Eight bytes of 16-bit mono are 4 frames, the count that readSamples must return for the sound
  // file below.
  const std::string data = chunk("data", std::string(8, '\0'));
  const std::string chna = chunk("chna", chnaBody({{1, "ATU_00000001"}}));
  const std::string axml = chunk("axml", oneObjectAxml());
  std::string deep;
  // Forty levels exceed the limit of 32. The tags are closed again, so depth is the only ground
  // for refusing this text.
  for (int i = 0; i < 40; ++i) deep += "<a>";
  for (int i = 0; i < 40; ++i) deep += "</a>";
  std::string veryDeep;
  // So many open elements could exhaust the stack of a parser that recurses per element, so the
  // depth has to be refused before such a parser sees the text.
  for (int i = 0; i < 100000; ++i) veryDeep += "<a>";
  std::string bigDs64;
  // The sizes agree with each other, 2^40 data bytes being 2^39 frames of 16-bit mono, but not
  // with the length of the file.
  put64(bigDs64, 1ull << 40);
  put64(bigDs64, 1ull << 40);
  put64(bigDs64, 1ull << 39);
  put32(bigDs64, 0);
  std::string entityAxml =
      "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><ebuCoreMain>&e;</ebuCoreMain>";

  struct Case {
    const char* name;
    std::string bytes;
    // kNotOpened is for a broken container or unusable audio, kNoAdm for playable audio whose chna
    // or axml cannot be used, and kNoObjects for a readable document without an audioObject.
    int expected;
  };
  const Case cases[] = {
      {"empty file", "", admLibWrapper::kNotOpened},
      {"not RIFF", "RIFX....WAVEfmt ", admLibWrapper::kNotOpened},
      {"truncated chunk header", riff(fmt).substr(0, 22), admLibWrapper::kNotOpened},
      {"data runs past the end", riff(fmt + chunk("data", "", 1000)), admLibWrapper::kNotOpened},
      {"axml size past the end", riff(fmt + data + chunk("axml", "<a/>", 0x7FFFFFF0u)), admLibWrapper::kNotOpened},
      {"ds64 sizes past the end", riff(chunk("ds64", bigDs64) + fmt + chunk("data", "", 0xFFFFFFFFu), "BW64"),
       admLibWrapper::kNotOpened},
      {"unknown size without ds64", riff(fmt + chunk("data", "", 0xFFFFFFFFu), "RF64"), admLibWrapper::kNotOpened},
      {"no format", riff(data + chna + axml), admLibWrapper::kNotOpened},
      {"8-bit samples", riff(chunk("fmt ", formatBody(1, 8)) + data + chna + axml), admLibWrapper::kNotOpened},
      {"no data", riff(fmt + chna + axml), admLibWrapper::kNotOpened},
      {"no chna", riff(fmt + data + axml), admLibWrapper::kNoAdm},
      {"no axml", riff(fmt + data + chna), admLibWrapper::kNoAdm},
      {"chna names track 2 of a mono file", riff(fmt + data + chunk("chna", chnaBody({{2, "ATU_00000001"}})) + axml),
       admLibWrapper::kNoAdm},
      {"chna names track 0", riff(fmt + data + chunk("chna", chnaBody({{0, "ATU_00000001"}})) + axml),
       admLibWrapper::kNoAdm},
      {"chna entry count past its chunk", riff(fmt + data + chunk("chna", "\x01\x00\xFF\x00") + axml),
       admLibWrapper::kNoAdm},
      {"axml not XML", riff(fmt + data + chna + chunk("axml", "<ebuCoreMain><unclosed>")), admLibWrapper::kNoAdm},
      {"axml too deep", riff(fmt + data + chna + chunk("axml", deep)), admLibWrapper::kNoAdm},
      {"axml far too deep", riff(fmt + data + chna + chunk("axml", veryDeep)), admLibWrapper::kNoAdm},
      {"axml with entities", riff(fmt + data + chna + chunk("axml", entityAxml)), admLibWrapper::kNoAdm},
      {"axml without ADM", riff(fmt + data + chna + chunk("axml", "<ebuCoreMain/>")), admLibWrapper::kNoAdm},
      {"no audioObject",
       riff(fmt + data + chna +
            chunk("axml",
                  "<ebuCoreMain><coreMetadata><format><audioFormatExtended>"
                  "</audioFormatExtended></format></coreMetadata></ebuCoreMain>")),
       admLibWrapper::kNoObjects},
      {"sound file", riff(fmt + data + chna + axml), admLibWrapper::kOpened},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "hostile.wav";
    writeBytes(path, c.bytes);
    admLibWrapper wrapper;
    obj_source_desc description;
    EXPECT_EQ(wrapper.openFile(path, &description), c.expected) << c.name;
    // The wrapper stays open after kNoAdm and kNoObjects, so isOpen alone does not tell a caller
    // that the file has usable ADM data.
    EXPECT_EQ(wrapper.isOpen(), c.expected != admLibWrapper::kNotOpened) << c.name;
    float buffer[8] = {};
    const int read = wrapper.readSamples(-1, -1, buffer, 4);
    // Reading through the wrapper needs kOpened: after kNoAdm or kNoObjects it gives -1 although
    // isOpen is true.
    EXPECT_EQ(read, c.expected == admLibWrapper::kOpened ? 4 : -1) << c.name;
    obj_object_params block;
    EXPECT_EQ(wrapper.getBlockAt(0, 0, 0, block), -1) << c.name;
  }
  // An axml chunk above 64 MiB (a sparse file: nothing of it is read).
  {
    const std::string path = dir / "huge_axml.wav";
    // The size is 67108866, two bytes above the limit, and still fits the 32-bit size field of the
    // chunk header.
    const std::uint32_t size = static_cast<std::uint32_t>(adm::kMaxAxmlBytes + 2);
    // The size is copied as it lies in memory, which matches the file's byte order on a
    // little-endian host.
    writeBytes(path, riff(fmt + data + chna) + "axml" + std::string(reinterpret_cast<const char*>(&size), 4));
    // Extending the file puts the end of the claimed chunk inside it, so the size limit decides
    // the result and not a missing end.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(adm::kMaxAxmlBytes + 200)), 0);
    adm::bw64_reader reader;
    EXPECT_EQ(reader.open(path), adm::bw64_result::axml_too_large);
    admLibWrapper wrapper;
    // The reader's own code for the size becomes kNoAdm here. The call also shows that a null
    // description is accepted.
    EXPECT_EQ(wrapper.openFile(path, nullptr), admLibWrapper::kNoAdm);
  }
  admLibWrapper wrapper;
  EXPECT_EQ(wrapper.openFile(dir / "missing.wav", nullptr), admLibWrapper::kNotOpened);
  EXPECT_EQ(wrapper.openFile(dir.path(), nullptr), admLibWrapper::kNotOpened);
  EXPECT_FALSE(admLibWrapper::hasAdmChunks(dir / "missing.wav"));
}

TEST(AdmFile, DocumentLimitsAndTimes) {
  adm::adm_document document;
  adm::read_limits small;
  small.maxBytes = 100;
  small.maxBlocks = 3;
  // One byte over the limit. The blanks are not XML either, so this result shows that the size is
  // checked before the content.
  EXPECT_EQ(adm::readAdmDocument(std::string(101, ' '), document, small), adm::read_result::too_large);
  std::string blocks = "<audioFormatExtended><audioChannelFormat audioChannelFormatID=\"AC_00031001\">";
  for (int i = 0; i < 3; ++i) blocks += "<audioBlockFormat/>";
  // The texts below are longer than 100 bytes; the higher limit leaves the block limit of 3 as the
  // one that decides.
  small.maxBytes = 1000;
  // Exactly three blocks pass, so the limit is inclusive.
  EXPECT_EQ(adm::readAdmDocument(blocks + "</audioChannelFormat></audioFormatExtended>", document, small),
            adm::read_result::ok);
  EXPECT_EQ(document.blockCount(), 3u);
  // The fourth block is refused as too_many_blocks although the text is also unclosed, so the
  // count is taken before the parser can report bad XML.
  EXPECT_EQ(adm::readAdmDocument(blocks + "<audioBlockFormat/>", document, small), adm::read_result::too_many_blocks);
  // Markup hidden in comments, CDATA and attribute values does not nest.
  std::string hidden = "<audioFormatExtended a=\"<b><b><b>\"><!--";
  // A plain count of opening tags would reach 100 levels here, against the default limit of 32.
  for (int i = 0; i < 100; ++i) hidden += "<c>";
  hidden += "--><![CDATA[<d><d><d>]]></audioFormatExtended>";
  EXPECT_EQ(adm::readAdmDocument(hidden, document), adm::read_result::ok);

  struct TimeCase {
    const char* text;
    std::optional<std::uint64_t> nanoseconds;
  };
  // The third text is 3600 + 120 + 3.5 = 3723.5 seconds. In the fifth, 480 samples at 48000 Hz are
  // 0.01 seconds, added to the 1 before the point. A rate of 0, minutes above 59 and a point
  // without digits give no value.
  const TimeCase times[] = {
      {"00:00:00.00000", 0},
      {"00:00:10.00000", 10000000000ULL},
      {"01:02:03.5", 3723500000000ULL},
      {"00:00:00.123456789", 123456789},
      {"00:00:01.00480S48000", 1010000000ULL},
      {"00:00:00.00000S0", std::nullopt},
      {"00:61:00.0", std::nullopt},
      {"12:00", std::nullopt},
      {"aa:bb:cc", std::nullopt},
      {"00:00:01.", std::nullopt},
  };
  for (const TimeCase& t : times) EXPECT_EQ(adm::parseAdmTime(t.text), t.nanoseconds) << t.text;
  EXPECT_EQ(adm::formatAdmTime(10000000000ULL), "00:00:10.00000");
  // Five fraction digits are the usual form; more are written when the value needs them, so no
  // nanoseconds are lost.
  EXPECT_EQ(adm::formatAdmTime(123456789), "00:00:00.123456789");
}

}  // namespace service_sources_adm_adm_file_test
