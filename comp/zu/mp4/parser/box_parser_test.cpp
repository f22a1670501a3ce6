/*
 * Feeds hand-built byte strings to the box parser and checks the tree, the decoded fields, the
 * error report and the recorded failure reasons. Small builders nest into whole files: box adds a
 * header around a payload, full puts a version and flags word in front, and cat joins pieces.
 * Separate tests rebuild sample offsets from hand-filled tables and read through Input directly,
 * at window edges, at the end of the stream and after a file has shrunk.
 */
#include "comp/zu/mp4/parser/box_parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comp/zu/mp4/parser/input.h"
#include "comp/zu/mp4/parser/payload.h"
#include "comp/zu/mp4/parser/queries.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4::v1::parser {
namespace comp_zu_mp4_parser_box_parser_test {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void put64(Bytes& b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v >> 32));
  put32(b, static_cast<uint32_t>(v));
}
// The size field counts its own 8 header bytes, so an empty payload gives 8. Nested calls work
// because the inner box is complete before the outer one measures it.
Bytes box(const char* type, const Bytes& payload) {
  Bytes b;
  put32(b, static_cast<uint32_t>(payload.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// The word holds the version in its top byte and the flags in the other three: 0x02000000 is
// version 2 without flags, 0x301 is version 0 with three flag bits.
Bytes full(uint32_t version_flags, const Bytes& rest) {
  Bytes b;
  put32(b, version_flags);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

vimo_ReturnCode_t parse(const Bytes& bytes, std::vector<Box>& boxes) {
  std::istringstream stream(std::string(bytes.begin(), bytes.end()));
  return BoxParser().parse(stream, boxes);
}

TEST(BoxParser, SizesAndTypes) {
  std::vector<Box> boxes;
  // Size field 0: the box runs to the end of the stream.
  Bytes zero = box("free", Bytes(12, 0));
  // The size 20 fits in the last byte of the field, so clearing that byte makes the field 0; the
  // parser has to work out the 20 from the stream.
  zero[3] = 0;
  ASSERT_EQ(parse(zero, boxes), VIMO_RC_OK);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].size, 20u);

  // 64-bit size of 24: an 8-byte payload after a 16-byte header.
  Bytes large;
  put32(large, 1);
  large.insert(large.end(), {'f', 'r', 'e', 'e'});
  put64(large, 24);
  large.resize(24);
  ASSERT_EQ(parse(large, boxes), VIMO_RC_OK);
  EXPECT_EQ(boxes[0].size, 24u);

  // "©too" is a valid type and prints with its sign.
  Bytes item = box("xtoo", {});
  item[4] = 0xA9;
  ASSERT_EQ(parse(item, boxes), VIMO_RC_OK);
  EXPECT_EQ(printable(boxes[0].type), "\xC2\xA9too");
  EXPECT_EQ(printable(FourCC{{0, 'a', 0x80, 'b'}}), "?a?b");

  EXPECT_EQ(parse({}, boxes), VIMO_RC_OK);
  EXPECT_TRUE(boxes.empty());
}

TEST(BoxParser, ChildrenFollowThePayloadAndItemsPassTheirType) {
  // In a data box the flags hold the type id, here 1 for UTF-8 text, and four more bytes come
  // before the value. The zero that ends the text is not part of the string read.
  const Bytes data = box("data", full(1, {0, 0, 0, 0, 'a', 'b', 'c', 0}));
  Bytes nam = box("xnam", data);
  nam[4] = 0xA9;
  // meta has its version word before its children. The zeros in hdlr would be refused as a box
  // header, so this parse succeeds because an unknown box is skipped; the same goes for the mdat
  // bytes of 7.
  const Bytes moov =
      box("moov", box("udta", box("meta", cat({full(0, {}), box("hdlr", Bytes(25, 0)), box("ilst", nam)}))));
  std::vector<Box> boxes;
  ASSERT_EQ(parse(cat({moov, box("mdat", Bytes(100, 7))}), boxes), VIMO_RC_OK);
  ASSERT_EQ(boxes.size(), 2u);
  const std::vector<IlstItemRef> items = list_ilst_items(boxes[0]);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data->utf8_string, "abc");
  EXPECT_TRUE(boxes[1].children.empty());
  // The "hdlr" is passed over unread.
  EXPECT_TRUE(find_path(boxes, {fourcc("moov"), fourcc("udta"), fourcc("meta"), fourcc("hdlr")})->children.empty());
}

// Every hostile input ends with an error code and the reason the reader
// recorded for it (in every build: the service logs it); none crashes, loops
// or reserves memory for entries that are not there.
TEST(BoxParser, HostileFiles) {
  Bytes below_header = box("free", {});
  below_header[3] = 4;
  Bytes large_zero;
  put32(large_zero, 1);
  large_zero.insert(large_zero.end(), {'f', 'r', 'e', 'e'});
  put64(large_zero, 0);
  // Container i claims 8 * (10000 - i) bytes: 80000 for the outermost, 8 for the innermost. The
  // sizes agree with one another, so it is the depth limit that has to refuse the file.
  Bytes nested;
  for (int i = 0; i < 10000; ++i) {
    Bytes header;
    put32(header, static_cast<uint32_t>(8 * (10000 - i)));
    header.insert(header.end(), {'m', 'o', 'o', 'v'});
    nested.insert(nested.end(), header.begin(), header.end());
  }
  Bytes stco_count;
  put32(stco_count, 0xFFFFFFF0u);
  Bytes stsz_count;
  // The fixed size must be 0 here: with another value the sizes need no table, and a large count
  // would fit in the box.
  put32(stsz_count, 0);
  put32(stsz_count, 0xFFFFFFFFu);
  // Used with flags 0x300, which give a sample a duration and a size, 8 bytes together. Without
  // per-sample fields a sample takes no bytes, and the count could not exceed the box.
  Bytes trun_count;
  put32(trun_count, 0xFFFFFFFFu);
  Bytes bad_type = box("mo\x01v", {});
  const Bytes truncated_tkhd = box("tkhd", full(0, {0, 0, 0, 1}));
  // Where a bad box stands matters. The mfhd without its field is followed by a free box, so the
  // stream has bytes to give and the check against the box's end must catch it. The gnre, trkn and
  // text cases have sound headers and fail on their content.
  const struct {
    const char* name;
    Bytes bytes;
    const char* reason;  // the refusal recorded for the calling thread
  } cases[] = {
      {"truncated header", {0, 0, 0, 16, 'f', 'r'}, "fewer than 8 bytes left for a box header"},
      {"size past the end", cat({box("free", Bytes(8, 0)), Bytes{0, 0, 0, 99, 'f', 'r', 'e', 'e'}}),
       "a box is larger than what is left of its parent"},
      {"size below header", below_header, "a box is smaller than its own header"},
      {"64-bit size 0", large_zero, "a box is smaller than its own header"},
      {"64-bit size cut short",
       {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0},
       "fewer than 16 bytes left for a box header with a 64-bit size"},
      {"invalid type byte", bad_type, "a box type holds characters no box type has"},
      {"stray bytes", cat({box("free", {}), Bytes{1, 2, 3}}), "fewer than 8 bytes left for a box header"},
      {"10,000 nested containers", nested, "boxes nest too deep"},
      {"stco claiming 4 billion entries", box("stco", full(0, stco_count)),
       "a box's entry count needs more bytes than the box holds"},
      {"co64 claiming 4 billion entries", box("co64", full(0, stco_count)),
       "a box's entry count needs more bytes than the box holds"},
      {"stsc claiming 4 billion entries", box("stsc", full(0, stco_count)),
       "a box's entry count needs more bytes than the box holds"},
      {"stts claiming 4 billion entries", box("stts", full(0, stco_count)),
       "a box's entry count needs more bytes than the box holds"},
      {"stsz claiming 4 billion sizes", box("stsz", full(0, stsz_count)),
       "a box's entry count needs more bytes than the box holds"},
      {"trun claiming 4 billion samples", box("trun", full(0x300, trun_count)),
       "a box's entry count needs more bytes than the box holds"},
      {"full box header missing", box("meta", {}), "a full box ends before its version and flags"},
      {"tkhd fields cut short", truncated_tkhd, "a box ends before its fields"},
      {"tkhd version 2", box("tkhd", full(0x02000000, Bytes(20, 0))), "a tkhd box of a version other than 0 and 1"},
      {"mdhd version 2", box("mdhd", full(0x02000000, Bytes(20, 0))), "an mdhd box of a version other than 0 and 1"},
      {"v3ds cut short", box("v3ds", Bytes(10, 0)), "a box ends before its fields"},
      {"vzud garbage", box("vzud", full(0, {0xFF})), "the vzud payload could not be read"},
      {"payload read past its box", cat({box("mfhd", full(0, {})), box("free", Bytes(8, 0))}),
       "a box's payload reads past the box"},
      {"gnre id 0", box("gnre", box("data", full(0, {0, 0, 0, 0, 0, 0}))), "a gnre genre id outside 1 to 84"},
      {"trkn of 7 bytes", box("trkn", box("data", full(21, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))),
       "a trkn payload is not 8 bytes"},
      {"empty text", box("data", full(1, {0, 0, 0, 0})), "an empty UTF-8 ilst payload"},
  };
  for (const auto& c : cases) {
    std::vector<Box> boxes;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    vimo::debug::clear_last_failure();
    const vimo_ReturnCode_t rc = parse(c.bytes, boxes);
    const vimo::debug::Failure failure = vimo::debug::last_failure();
    const std::string report = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, VIMO_RC_ERROR) << c.name;
    // Holds also when a root box was read before the bad one, as in the case of the size past the
    // end: a failed parse hands out nothing.
    EXPECT_TRUE(boxes.empty()) << c.name;
    EXPECT_NE(report.find("Return code: VIMO_RC_ERROR: Error"), std::string::npos) << c.name << report;
    EXPECT_EQ(failure.code, VIMO_RC_ERROR) << c.name;
    EXPECT_STREQ(failure.reason != nullptr ? failure.reason : "(none)", c.reason) << c.name;
  }
}

TEST(BoxParser, ReportNamesTheFailingOffset) {
  std::vector<Box> boxes;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(parse(cat({box("free", {}), Bytes{1, 2, 3}}), boxes), VIMO_RC_ERROR);
  const std::string report = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  // A failure at offset 0 has no earlier boxes, so the report leaves out the line that announces
  // them. The type starts with a 0 byte, which brings the message on standard error.
  EXPECT_EQ(parse(Bytes{0, 0, 0, 9, 0, 'a', 'b', 'c', 0}, boxes), VIMO_RC_ERROR);
  const std::string first = ::testing::internal::GetCapturedStdout();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // The failing box is in the dump too. Its header was refused, so it still has the zeros it was
  // created with as type, offset and size.
  EXPECT_EQ(report,
            "Error when trying to parse box at file offset: 8\nReturn code: VIMO_RC_ERROR: Error\n"
            "Boxes we could parse upto the point of error:\n[free](offset:0)(size:8)\n[????](offset:0)(size:0)\n");
  EXPECT_EQ(first.find("Boxes we could"), std::string::npos);
  EXPECT_NE(errors.find("is not composed of valid MP4 Box type characters \xE2\x80\x94 is this"), std::string::npos);
}

TEST(PayloadParsers, Fields) {
  // The 28 bytes of fields have the reference index at 6, the channel count at 16, the sample size
  // at 18 and the rate at 24, a 16.16 fixed-point number whose upper half BB80 is 48000.
  Bytes v3ds(28, 0);
  v3ds[7] = 1;
  v3ds[17] = 2;
  v3ds[19] = 16;
  v3ds[24] = 0xBB;
  v3ds[25] = 0x80;
  // Flags 0x020008 announce a default duration and set default_base_is_moof, which has no field of
  // its own. The 7 is the track and 1024 the duration.
  Bytes tfhd_fields;
  put32(tfhd_fields, 7);
  put32(tfhd_fields, 1024);
  // Flags 0x301 stand for a data offset and, per sample, a duration and a size. After the count of
  // 2 comes the offset, FFFFFFF0 or -16, then the pairs 1024/100 and 1024/60.
  Bytes trun_fields;
  put32(trun_fields, 2);
  put32(trun_fields, 0xFFFFFFF0u);
  for (uint32_t v : {1024u, 100u, 1024u, 60u}) put32(trun_fields, v);
  Bytes stco_fields;
  put32(stco_fields, 1);
  put32(stco_fields, 0xFFFFFFFFu);
  // Version 0 has the timescale at byte 8, so 0x80 at byte 10 makes it 0x00008000, or 32768.
  Bytes mdhd_fields(20, 0);
  mdhd_fields[10] = 0x80;
  const Bytes file = cat({box("v3ds", v3ds), box("tfhd", full(0x020008, tfhd_fields)),
                          box("trun", full(0x301, trun_fields)), box("stco", full(0, stco_fields)),
                          box("mdhd", full(0, mdhd_fields)), box("stsz", full(0, {0, 0, 4, 0, 0, 0, 0, 10}))});
  std::vector<Box> boxes;
  ASSERT_EQ(parse(file, boxes), VIMO_RC_OK);
  ASSERT_EQ(boxes.size(), 6u);
  const auto& entry = std::get<V3dsData>(boxes[0].data);
  EXPECT_EQ(entry.data_reference_index, 1);
  EXPECT_EQ(entry.channelcount, 2);
  EXPECT_EQ(entry.samplesize, 16);
  EXPECT_EQ(entry.samplerate, 48000u);
  const auto& tfhd = std::get<TrackFragmentHeaderBoxData>(boxes[1].data);
  EXPECT_EQ(tfhd.track_ID, 7u);
  EXPECT_EQ(tfhd.default_sample_duration, 1024u);
  EXPECT_TRUE(tfhd.default_base_is_moof);
  EXPECT_FALSE(tfhd.base_data_offset || tfhd.default_sample_size || tfhd.sample_description_index);
  const auto& trun = std::get<TrackRunBoxData>(boxes[2].data);
  EXPECT_EQ(trun.data_offset, -16);
  ASSERT_EQ(trun.samples.size(), 2u);
  EXPECT_EQ(trun.samples[1].sample_size, 60u);
  EXPECT_FALSE(trun.samples[0].sample_flags || trun.samples[0].sample_composition_time_offset);
  EXPECT_EQ(std::get<ChunkOffsetBoxData>(boxes[3].data).chunk_offsets, std::vector<uint64_t>{4294967295u});
  const auto& mdhd = std::get<MdhdData>(boxes[4].data);
  EXPECT_EQ(mdhd.creation_seconds, 0u);
  EXPECT_EQ(mdhd.creation_time.time_since_epoch(), std::chrono::seconds(-2082844800));
  EXPECT_EQ(mdhd.timescale, 0x8000u);
  const auto& stsz = std::get<SampleSizeBoxData>(boxes[5].data);
  EXPECT_EQ(stsz.sample_size, 1024u);
  EXPECT_TRUE(stsz.entry_sizes.empty());
}

TEST(ItunesItems, RegistryGenresAndData) {
  EXPECT_EQ(printable(kItemTypes[0]), "\xC2\xA9nam");
  EXPECT_EQ(printable(kItemTypes[36]), "kyyw");
  EXPECT_EQ(printable(kItemTypes[64]), "gnre");
  EXPECT_EQ(printable(kItemTypes[66]), "\xC2\xA9upc");
  const BoxParser parser;
  EXPECT_EQ(parser.find_payload_parser(fourcc("keyw")), &parse_unknown);
  EXPECT_EQ(parser.find_payload_parser(fourcc("kyyw")), &parse_container);
  std::ostringstream names;
  // The genres run from 1 to 84. The last two ids lie outside and write nothing, which leaves the
  // bare commas at the end.
  for (uint16_t id : {1, 2, 8, 15, 18, 30, 61, 63, 72, 79, 83, 84, 0, 85}) {
    write_genre_name(names, static_cast<Genre>(id));
    names << ",";
  }
  EXPECT_EQ(names.str(),
            "Blues,ClassicRock,HipHop,RnB,Rock,JazzFunk,Top40,PopFunk,LoFi,RockAndRoll,NationalFolk,Swing,,,");
  EXPECT_EQ(media_type_name(static_cast<MediaType>(10)), "TvShow");
  EXPECT_EQ(content_rating_name(static_cast<ContentRating>(4)), "ExplicitLegacy");
  EXPECT_EQ(content_rating_name(static_cast<ContentRating>(3)), "");

  // The item around a data box picks the decoding. 0x12 is genre 18, the trkn bytes mean track 3
  // of 12, and a cpil value of 2 counts as true. The rating 3 is accepted with known false. Of the
  // two zeros after ab, one is dropped.
  const Bytes file =
      cat({box("gnre", box("data", full(0, {0, 0, 0, 0, 0, 0x12}))),
           box("trkn", box("data", full(21, {0, 0, 0, 0, 0, 0, 0, 3, 0, 12, 0, 0}))),
           box("rtng", box("data", full(21, {0, 0, 0, 0, 3}))), box("cpil", box("data", full(21, {0, 0, 0, 0, 2}))),
           box("covr", box("data", full(13, {0, 0, 0, 0, 0xFF, 0xD8}))), box("data", full(21, {0, 0, 0, 0, 9})),
           box("data", full(1, {0, 0, 0, 0, 'a', 'b', 0, 0}))});
  std::vector<Box> boxes;
  ASSERT_EQ(parse(file, boxes), VIMO_RC_OK);
  auto data = [&](std::size_t i) -> const DataData& {
    const Box& b = boxes[i];
    return std::get<DataData>(b.children.empty() ? b.data : b.children[0].data);
  };
  EXPECT_EQ(data(0).legacy_genre_data->genre, static_cast<Genre>(18));
  EXPECT_EQ(data(1).track_number_data->track_number, 3);
  EXPECT_EQ(data(1).track_number_data->total_tracks, 12);
  EXPECT_FALSE(data(2).content_rating_data->known);
  EXPECT_TRUE(data(3).bool_data->value);
  EXPECT_TRUE(data(4).cover_art_data->known);
  EXPECT_EQ(data(4).payload, (Bytes{0xFF, 0xD8}));
  EXPECT_EQ(data(5).uint8_data->value, 9);
  EXPECT_EQ(*data(6).utf8_string, std::string("ab\0", 3));
}

TEST(SampleList, RebuildsChunksAndRefusesInconsistentTables) {
  SampleToChunkBoxData stsc{1, {{1, 10, 1}}};
  SampleSizeBoxData stsz{0, 30, {}};
  for (uint32_t i = 0; i < 30; ++i) stsz.entry_sizes.push_back(i + 1);
  // With sizes 1 to 30, sample 1 lies behind the single byte of sample 0, at 1001, and sample 10
  // opens the second chunk. The third holds sizes 21 to 30, 255 bytes, and ends at 9255, beyond
  // the limit of 9100 used below.
  ChunkOffsetBoxData offsets{3, {1000, 5000, 9000}};
  StsdData stsd;
  DecodingTimeToSampleBoxData stts;
  SampleTableBoxes table{nullptr, &stsd, &stsc, &stsz, &stts, &offsets};
  std::vector<Sample> samples;
  ASSERT_EQ(build_sample_list(table, samples), VIMO_RC_OK);
  ASSERT_EQ(samples.size(), 30u);
  EXPECT_EQ(samples[1].offset, 1001u);
  EXPECT_EQ(samples[10].offset, 5000u);
  EXPECT_EQ(samples[29].size, 30u);

  ::testing::internal::CaptureStderr();
  // Past the end of a file of 9,100 bytes.
  EXPECT_EQ(build_sample_list(table, samples, 9100), VIMO_RC_ERROR);
  // The entries begin with chunk 2, so nothing says how many samples chunk 1 holds.
  SampleToChunkBoxData late{1, {{2, 10, 1}}};
  table.stsc = &late;
  EXPECT_EQ(build_sample_list(table, samples), VIMO_RC_ERROR);
  table.stsc = &stsc;
  stsz.sample_count = 31;
  EXPECT_EQ(build_sample_list(table, samples), VIMO_RC_ERROR);
  // Samples of a fixed size need no table, so no missing entries give this claim away. The stream
  // length does: 100000 bytes have room for 195 samples of 512.
  SampleSizeBoxData fixed{512, 0xFFFFFFFFu, {}};
  table.stsz = &fixed;
  EXPECT_EQ(build_sample_list(table, samples, 100000), VIMO_RC_ERROR);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Error: could not find entry for chunk 1 in stsc box in MP4 file.\n"), std::string::npos);
  EXPECT_NE(errors.find("Error: expected one stsz entry size per sample in MP4 file.\n"), std::string::npos);
  EXPECT_TRUE(samples.empty());
}

// The reader's window: fields across its edge, seeks back into it and
// past it, reads longer than it, and reads running past the stream's end,
// each giving the stream's own bytes or failing without a value.
TEST(Input, FieldsAnywhereInTheStream) {
  std::string bytes(200000, '\0');
  // i * 7 alone repeats after 256 bytes; the added i >> 8 makes neighbouring stretches differ, so
  // a read displaced by 256 bytes shows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 8));
  const auto at = [&](uint64_t i, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t k = 0; k < n; ++k) v = v << 8 | static_cast<uint8_t>(bytes[i + k]);
    return v;
  };
  std::istringstream stream(bytes);
  Input in(stream);
  ASSERT_FALSE(in.failed());
  EXPECT_EQ(in.end(), bytes.size());
  struct Read {
    uint64_t position;
    uint32_t width;
  };
  // Positions 65534, 65535 and 131070 make a field straddle a multiple of 65536, 10 and 70000 jump
  // backwards, and 199992 reads the last 8 bytes of the stream.
  for (const Read r : {Read{0, 4}, Read{65534, 4}, Read{65535, 8}, Read{10, 2}, Read{199992, 8}, Read{70000, 1},
                       Read{65536, 4}, Read{131070, 8}}) {
    ASSERT_TRUE(in.seek(r.position));
    EXPECT_EQ(r.width == 8   ? in.u64()
              : r.width == 4 ? in.u32()
              : r.width == 2 ? in.u16()
                             : in.u8(),
              at(r.position, r.width))
        << r.position;
    EXPECT_EQ(in.position(), r.position + r.width);
  }
  std::vector<uint8_t> out;
  for (const Read r : {Read{1000, 70000}, Read{65000, 1000}, Read{3, 0}, Read{100000, 100000}}) {
    ASSERT_TRUE(in.seek(r.position));
    ASSERT_TRUE(in.bytes(r.width, out)) << r.position;
    EXPECT_EQ(out, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(r.position),
                         bytes.begin() + static_cast<std::ptrdiff_t>(r.position + r.width)));
    EXPECT_EQ(out.size(), r.width);
  }
  EXPECT_FALSE(in.failed());
  // Four bytes are left for a field of eight. The result is 0, not a value made of those four, and
  // failed() reports it; the checks below start from a new Input.
  ASSERT_TRUE(in.seek(199996));
  EXPECT_EQ(in.u64(), 0u);
  EXPECT_TRUE(in.failed());
  std::istringstream fresh(bytes);
  Input again(fresh);
  ASSERT_FALSE(again.failed());
  ASSERT_TRUE(again.seek(199950));
  EXPECT_FALSE(again.bytes(51, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(again.seek(200001));
}

// A file cut after the reader measured it: a field the file no longer holds
// fails without a value (the window holds what was read, nothing older),
// one before the cut is still read.
TEST(Input, AFileCutAfterItWasMeasuredFailsWhereItEnds) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("input_cut_" + std::to_string(::getpid()) + ".bin")).string();
  std::string bytes(100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
  { std::ofstream(path, std::ios::binary) << bytes; }
  // The temporary ofstream above is gone by now, so its buffer has been written out and the reader
  // measures all 100000 bytes.
  std::ifstream stream(path, std::ios::binary);
  Input in(stream);
  ASSERT_EQ(in.end(), bytes.size());
  ASSERT_EQ(::truncate(path.c_str(), 50000), 0);
  // The reader measured 100000 bytes before the cut. 49000 lies before the new end and reads
  // normally; 60000 can be sought but not read, and gives 0 with failed() set.
  ASSERT_TRUE(in.seek(49000));
  EXPECT_EQ(in.u8(), static_cast<uint8_t>(bytes[49000]));
  ASSERT_TRUE(in.seek(60000));
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_TRUE(in.failed());
  std::filesystem::remove(path);
}

}  // namespace comp_zu_mp4_parser_box_parser_test
}  // namespace vimo::zu::mp4::v1::parser
