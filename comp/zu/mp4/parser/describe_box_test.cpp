/*
 * Checks the text of box dumps, first from hand-built boxes and then from a file that is written,
 * parsed, dumped and read back by a separate reader. The hand-built cases go through box_of and
 * dump_boxes, so their expected strings differ only in type, payload and nesting. Several
 * comparisons cover the whole text, so a change of leaf order or indentation in the dump shows up
 * here.
 */
#include "comp/zu/mp4/parser/describe_box.h"

#include <gtest/gtest.h>

#include <string>

#include "comp/zu/mp4/parser/box_parser.h"
#include "comp/zu/mp4/parser/payload.h"
#include "comp/zu/mp4/testing/writer_fixture.h"
#include "comp/zu/mp4/writer/factory.h"
#include "core/io/naft/testing/naft_reader.h"
#include "core/std/testing/source_tree.h"

namespace vimo::zu::mp4::v1::parser {
namespace comp_zu_mp4_parser_describe_box_test {

// type must have at least four characters, since exactly four are copied. offset keeps its
// default, which prints as 0, and size is 16 whatever the data holds.
Box box_of(const char* type, BoxData data) {
  Box box;
  for (int i = 0; i < 4; ++i) box.type.bytes[i] = static_cast<uint8_t>(type[i]);
  box.size = 16;
  box.data = std::move(data);
  return box;
}

std::string dump_one(const char* type, BoxData data) { return dump_boxes({box_of(type, std::move(data))}); }

// Stepping by one character lets overlapping matches count: "aa" occurs twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BoxDumps, DataValues) {
  DataData unknown;
  // A default DataData has type_id 0 and no value, so just the two type leaves print.
  EXPECT_EQ(dump_one("data", unknown),
            "[data](offset:0)(size:16){\n"
            "  [DataData](type_id:0)(type_str:<unknown(0)>)\n"
            "}\n");
  DataData text;
  text.type_id = 1;
  text.utf8_string = "abc";
  EXPECT_EQ(dump_one("data", text),
            "[data](offset:0)(size:16){\n"
            "  [DataData](type_id:1)(type_str:UTF8_STRING){\n"
            "    [utf8_string](size:3)(value:abc)\n"
            "  }\n"
            "}\n");
  DataData stik;
  stik.type_id = 21;
  // known is false, so no media_type leaf may follow; the newline right after (known:0) in the
  // expected text checks that.
  stik.media_type_data = MediaTypeData{5, MediaType{5}, false};
  EXPECT_NE(dump_one("data", stik).find("[MediaTypeData](value:5)(known:0)\n"), std::string::npos);
  DataData covr;
  covr.type_id = 13;
  covr.cover_art_data = cover_art_from_type(13);
  covr.cover_art_data->known = true;
  EXPECT_NE(dump_one("data", covr).find("(type_str:JPEG_IMAGE){\n    [CoverArtData](value:13)(known:1)(format:Jpeg)\n"),
            std::string::npos)
      << dump_one("data", covr);
}

TEST(BoxDumps, ListsStopAtThirtyEntries) {
  // 30 is the last count without a more-line, 31 the first with one ("and 1 more..."), and 1000 is
  // far past the limit.
  for (uint32_t count : {30u, 31u, 1000u}) {
    ChunkOffsetBoxData stco;
    stco.entry_count = count;
    stco.chunk_offsets.assign(count, 7);
    const std::string text = dump_one("stco", stco);
    EXPECT_EQ(count_of(text, "(chunk_offset:7)"), 30u) << count;
    if (count == 30) {
      EXPECT_EQ(text.find("more..."), std::string::npos);
    } else {
      // Index 29 is the thirtieth and last entry listed, and the more-line follows it after a
      // blank line.
      EXPECT_NE(text.find("    [29](chunk_offset:7)\n\n    `and " + std::to_string(count - 30) + " more...`\n  }\n}\n"),
                std::string::npos)
          << text;
    }
  }
  // Nested at depth 4 the entry nodes and the more-line sit under twelve spaces.
  Box outer = box_of("stco", ChunkOffsetBoxData{1000, std::vector<uint64_t>(1000, 1)});
  // Wraps from the inside out: stbl takes the stco box first and trak ends up outermost. At two
  // spaces a level, stco then starts after 8 spaces, its payload node after 10 and the entries
  // after 12.
  for (const char* type : {"stbl", "minf", "mdia", "trak"}) {
    Box parent = box_of(type, {});
    parent.children.push_back(std::move(outer));
    outer = std::move(parent);
  }
  const std::string nested = dump_boxes({outer});
  EXPECT_NE(nested.find("\n        [stco](offset:0)(size:16){\n          [ChunkOffsetBoxData](entry_count:1000){\n"
                        "            [0](chunk_offset:1)\n"),
            std::string::npos)
      << nested;
  EXPECT_NE(nested.find("\n\n            `and 970 more...`\n          }\n        }\n"), std::string::npos) << nested;

  // entry_sizes stays empty, so neither entries nor a more-line may appear although 5000 is over
  // the limit.
  SampleSizeBoxData constant;
  constant.sample_size = 1024;
  constant.sample_count = 5000;
  EXPECT_EQ(dump_one("stsz", constant),
            "[stsz](offset:0)(size:16){\n  [SampleSizeBoxData](sample_size:1024)(sample_count:5000)\n}\n");
}

TEST(BoxDumps, FragmentsPrintAbsentFieldsAndEverySample) {
  EXPECT_EQ(dump_one("tfhd", TrackFragmentHeaderBoxData{}),
            "[tfhd](offset:0)(size:16){\n"
            "  [tfhd](track_ID:0)(base_data_offset:<nullopt>)(sample_description_index:<nullopt>)"
            "(default_sample_duration:<nullopt>)(default_sample_size:<nullopt>)(default_sample_flags:<nullopt>)\n"
            "}\n");
  TrackRunBoxData trun;
  trun.sample_count = 500;
  trun.data_offset = -16;
  // 500 is above the list limit of 30, which shows that trun samples are printed without a cap.
  trun.samples.resize(500);
  trun.samples[0].sample_composition_time_offset = -3;
  const std::string text = dump_one("trun", trun);
  EXPECT_EQ(count_of(text, "[sample]"), 500u);
  EXPECT_NE(text.find("(data_offset:-16)(first_sample_flags:<nullopt>)"), std::string::npos);
  EXPECT_NE(text.find("(sample_composition_time_offset:-3)"), std::string::npos);
}

TEST(BoxDumps, TimesAndHeaders) {
  MdhdData mdhd;
  mdhd.header.version = 1;
  mdhd.timescale = 48000;
  mdhd.modification_time = TimePoint{} + std::chrono::seconds(1640995200);  // 2022-01-01 00:00:00
  // This lies before 1970 yet after 1904: 2082844800 - 86400 = 2082758400 is still positive, while
  // the _hr text stays empty.
  mdhd.creation_time = TimePoint{} - std::chrono::seconds(86400);           // 1969-12-31
  EXPECT_EQ(dump_one("mdhd", mdhd),
            "[mdhd](offset:0)(size:16){\n"
            "  [mdhd](timescale:48000)(duration:0)(creation_time:2082758400)(creation_time_hr:)"
            "(modification_time:3723840000)(modification_time_hr:2022-01-01 00:00:00){\n"
            "    [FullBoxHeader](version:1)(flags:0)\n"
            "  }\n"
            "}\n");
  StsdData stsd;
  stsd.entry_count = 1;
  EXPECT_NE(dump_one("stsd", stsd).find("[stsd](entry_count:1){\n    [FullBoxHeader](version:0)(flags:0)\n"),
            std::string::npos);
  EXPECT_EQ(dump_one("meta", MetaData{{0, 5}}),
            "[meta](offset:0)(size:16){\n  [FullBoxHeader](version:0)(flags:5)\n}\n");
  // The leading 1 has no leaf in the expected text; the printed fields start with entry_version,
  // the second value.
  EXPECT_EQ(dump_one("v3ds", V3dsData{1, 0, 2, 16, 0, 48000}),
            "[v3ds](offset:0)(size:16){\n  [V3dsData](entry_version:0)(channelcount:2)(samplesize:16)(pre_defined:0)"
            "(samplerate_q16.16:48000)\n}\n");
  // A box without a payload record prints only its place.
  EXPECT_EQ(dump_one("free", {}), "[free](offset:0)(size:16)\n");
}

// A file from the writer, parsed and dumped, reads back through the
// independent reader with every box, payload and codec configuration node.
TEST(BoxDumps, WrittenFileReadsBackWithPython) {
  const std::string python = naft::testing::python_for_reader();
  if (python.empty()) GTEST_SKIP() << "no python3 for the NAFT reader";
  mp4::testing::SampleMetadata sample;
  vimo::testing::TempDir dir;
  writer::Config config;
  const std::string path = dir / "dump.mp4";
  mp4::testing::configure(config, writer::kDefault, path, sample.metadata);
  std::unique_ptr<writer::Interface> out = writer::make_writer(writer::kDefault);
  ASSERT_EQ(out->initialize(config), VIMO_RC_OK);
  // These three writes give the sample_count of 3 expected under stsz below.
  for (uint64_t i = 0; i < 3; ++i) {
    const std::vector<uint8_t> block = mp4::testing::block_bytes(i, 500 + i);
    ASSERT_EQ(out->write(1024, mp4::testing::span_of(block)), VIMO_RC_OK);
  }
  ASSERT_EQ(out->finalize(), VIMO_RC_OK);

  std::ifstream file(path, std::ios::binary);
  std::vector<Box> boxes;
  ASSERT_EQ(BoxParser().parse(file, boxes), VIMO_RC_OK);
  const std::string text = dump_boxes(boxes);
  int status = 0;
  const std::string listing = naft::testing::read_with_python(text, python, ::vimo::testing::source_dir(), status);
  ASSERT_EQ(status, 0) << listing << text;
  // describe_boxes writes offset first in each box node, so "](offset:" occurs for each box, and a
  // box lost in reading back upsets the balance.
  EXPECT_EQ(naft::testing::occurrences(listing, "\toffset\t"), naft::testing::occurrences(text, "](offset:"));
  // The colon keeps the type_id leaf of DataData out of this count.
  EXPECT_EQ(naft::testing::occurrences(listing, "\ttype\t"), naft::testing::occurrences(text, "](type:"));
  // Expected paths that begin with a slash match at any depth, while the moov ones spell out the
  // path from moov down to the leaf.
  for (const char* expected : {"moov/trak/mdia/mdhd/mdhd\ttimescale\t48000\n",
                               "moov/trak/mdia/minf/stbl/stsz/SampleSizeBoxData\tsample_count\t3\n",
                               "/VzudData\ttype\tvimo_zu_mp4_VzudBox_t\n",
                               "/VzudData/maximum_stream_info\ttype\tvimo_zu_synchro_StreamInfo_t\n",
                               "/VzudData/block/codec\ttype\tvimo_zu_user_CodecId_t\n"})
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
}

}  // namespace comp_zu_mp4_parser_describe_box_test
}  // namespace vimo::zu::mp4::v1::parser
