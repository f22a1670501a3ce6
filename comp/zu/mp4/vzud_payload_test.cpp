/*
 * Tests that pin the bit-packed configuration payload in both directions: exact bytes out, the
 * same values back in, and refusal of values or inputs that do not work. Boxes are built by hand
 * on `empty_box`, or taken from the shared sample metadata, and pass through `payload_of`, which
 * also checks that the announced size equals the bytes written. Golden tests look at single bytes
 * or at what follows the fixed head; the reader tests start from bytes the writer has just made.
 * List entries in hand-built boxes are pointers to locals of the test, so those locals must
 * outlive every use of the box.
 */
#include "comp/zu/mp4/vzud_payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comp/vpm/testing/counting_manager.h"
#include "comp/zu/synchro/testing/sample_metadata.h"

namespace vimo::zu::mp4 {
namespace comp_zu_mp4_vzud_payload_test {

std::vector<uint8_t> payload_of(const VzudBox& box) {
  // The 0xEE filler makes a byte the writer skipped stand out in a golden comparison, where a zero
  // filler could pass for a real zero.
  std::vector<uint8_t> bytes(vzud_payload_size(box), 0xEE);
  ByteSpan span(bytes.data(), bytes.size());
  // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function and
  // this one returns the bytes.
  EXPECT_TRUE(write_vzud_payload(span, box));
  // An empty span proves that the size function and the writer agree; a size too large would leave
  // bytes over here.
  EXPECT_EQ(span.size(), 0u);
  return bytes;
}

VzudBox empty_box() {
  VzudBox box{};
  // A listed block size id keeps the head at 34 bytes. A custom one adds two bytes, so
  // `element_bytes` relies on these ids staying as they are.
  box.current_stream_info = {48000, 1024, VIMO_ZU_USER_BS_1024, 0, 0, 0};
  box.maximum_stream_info = {48000, 1024, VIMO_ZU_USER_BS_1024, 0, 0, 0};
  return box;
}

// The bytes of the first element after the 34-byte head.
std::vector<uint8_t> element_bytes(const VzudBox& box) {
  const std::vector<uint8_t> all = payload_of(box);
  // Takes everything behind the head, so a test should put only one top-level element into the box
  // to get the bytes of that element alone.
  return {all.begin() + 34, all.end()};
}

TEST(VzudPayload, HeadGoldenValues) {
  VzudBox box = empty_box();
  std::vector<uint8_t> bytes = payload_of(box);
  ASSERT_EQ(bytes.size(), 34u);
  // The top five bits hold the current block size id and 0x04 says that maximum info follows: 0x64
  // is 01100 1 00, so the id is 12.
  EXPECT_EQ(bytes[10], 0x64);
  // The maximum info ends the head with its own five-bit id, again 12, padded with three zero
  // bits: 01100 000.
  EXPECT_EQ(bytes[33], 0x60);
  EXPECT_EQ(bytes[11], 0x00);  // 48000 = 0x0000BB80
  EXPECT_EQ(bytes[13], 0xBB);
  EXPECT_EQ(bytes[14], 0x80);

  // With a custom id the size itself must be carried: the id becomes 31, so byte 10 turns into
  // 11111 1 00 = 0xFC, and 1200 = 0x04B0 goes into bytes 21 and 22, after the counts and before
  // the maximum info.
  box.current_stream_info.block_size_id = VIMO_ZU_USER_BS_Custom;
  box.current_stream_info.block_size = 1200;
  bytes = payload_of(box);
  ASSERT_EQ(bytes.size(), 36u);
  EXPECT_EQ(bytes[10], 0xFC);
  EXPECT_EQ(bytes[21], 0x04);
  EXPECT_EQ(bytes[22], 0xB0);
}

TEST(VzudPayload, ElementGoldenValues) {
  vimo_zu_user_Name_t name{{'e', 'n', 'g'}, "Main"};
  vimo_zu_user_Bed_t bed{};
  bed.names = {1, &name};
  // The range is packed as magnitudes in whole dB behind a flag bit: 1, then 12 in five bits
  // (01100), then 6 in four bits (0110). Padded with zeros, that is 0xB1 0x80.
  bed.gain_interactivity = {1, {1, {-12.0f, 6.0f}}};
  bed.config.channels.primary_layout = 0x3F;
  VzudBox box = empty_box();
  box.block.beds = {1, &bed};
  // The language takes five bits a letter, counted from 'a': e=4, n=13, g=6 give 00100 01101 00110
  // and one padding bit, which is 0x23 0x4C. The name follows as text with its closing zero.
  EXPECT_EQ(element_bytes(box),
            (std::vector<uint8_t>{0x12, 0, 0, 0, 0x3F, 1, 0x23, 0x4C, 'M', 'a', 'i', 'n', 0, 0xB1, 0x80, 0x00}));

  vimo_zu_user_ObjectGroup_t group{};
  group.position_interactivity = {1, {{-1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, 1.0f}}};
  // The bed list is emptied so that the object group is the only element behind the head.
  box.block.beds = {};
  box.block.object_groups = {1, &group};
  // Six fields of 15: 01111 01111 ... then two zero bits.
  EXPECT_EQ(element_bytes(box), (std::vector<uint8_t>{0x18, 0, 0, 0, 0, 0x7B, 0xDE, 0xF7, 0xBC, 0}));
  // The float just below 1 still writes 15: 14.999999 + 0.001 rounds down to 15.
  const float below_one = 0.99999994f;
  group.position_interactivity = {1, {{-below_one, below_one}, {-below_one, below_one}, {-below_one, below_one}}};
  EXPECT_EQ(element_bytes(box), (std::vector<uint8_t>{0x18, 0, 0, 0, 0, 0x7B, 0xDE, 0xF7, 0xBC, 0}));

  vimo_zu_synchro_Program_t program{};
  program.loudness.valid = 1;
  program.loudness.value.programme_data_set = {1, {}};
  // The level is stored in tenths of a dB as a signed 16-bit number: -23.0 becomes -230, the
  // closing 0xFF 0x1A.
  program.loudness.value.programme_data_set.value.levels[0] = {1, -23.0f};
  box.block.object_groups = {};
  box.block.programs = {1, &program};
  EXPECT_EQ(element_bytes(box), (std::vector<uint8_t>{0, 0x03, 0, 0, 0, 0, 0, 0x01, 0x00, 0x80, 0xFF, 0x1A}));
}

TEST(VzudPayload, RoundTripKeepsEveryCarriedField) {
  testing::SampleMetadata sample;
  const VzudBox& in = sample.metadata.vzud_box;
  const std::vector<uint8_t> bytes = payload_of(in);
  // The lists and names of `out` are allocated from this manager, so it has to live until `out` is
  // written again at the end.
  memory::Manager manager = memory::Manager::heap();
  VzudBox out{};
  ConstByteSpan span(bytes.data(), bytes.size());
  ASSERT_TRUE(read_vzud_payload(span, out, manager));
  EXPECT_EQ(span.size(), 0u);

  EXPECT_EQ(out.current_stream_info.sample_rate, 48000u);
  // For a listed id the payload holds no size, so the reader has to derive 1024 from the id.
  EXPECT_EQ(out.current_stream_info.block_size, 1024u);
  EXPECT_EQ(out.current_stream_info.target_bitrate_bps, 0u);  // not carried
  EXPECT_EQ(out.maximum_stream_info.target_bitrate_bps, 512000u);
  EXPECT_EQ(out.maximum_stream_info.peak_bitrate_bps, 600000u);
  EXPECT_EQ(out.block.codec.version, 1);
  EXPECT_EQ(out.block.codec.profile, 2u);

  ASSERT_EQ(out.block.programs.count, 1u);
  const vimo_zu_synchro_Program_t& p = out.block.programs.data[0];
  EXPECT_EQ(p.profile, 3u);
  EXPECT_EQ(p.is_native_content, 1u);
  EXPECT_STREQ(p.names.data[0].value, "Main");
  // The language is three letters without a closing zero, hence the explicit length; the name
  // above is a terminated string.
  EXPECT_EQ(std::string(p.names.data[0].lang, 3), "eng");
  ASSERT_EQ(p.beds.count, 3u);
  EXPECT_EQ(p.beds.data[0].allow_interactivity, 1u);
  EXPECT_EQ(p.beds.data[2].ref_idx, 7u);
  EXPECT_EQ(p.switch_group_idxs.count, 1u);
  EXPECT_EQ(p.kind.valid, 1u);
  EXPECT_EQ(p.kind.value, VIMO_ZU_USER_PROGRAM_KIND_HighQualityLoudspeaker);
  EXPECT_EQ(p.quality.quality_level, VIMO_ZU_USER_QUALITY_LEVEL_High);
  EXPECT_EQ(p.quality.transparent, 1u);
  ASSERT_EQ(p.loudness.valid, 1u);
  EXPECT_EQ(p.loudness.value.standard, VIMO_ZU_USER_LOUDNESS_STANDARD_ITU_R_BS_1770_4);
  EXPECT_EQ(p.loudness.value.method, VIMO_ZU_USER_LOUDNESS_METHOD_User);
  EXPECT_FLOAT_EQ(p.loudness.value.programme_data_set.value.levels[0].value, -23.0f);
  // One decimal is as fine as the stored tenths go: -20.5 survives as -205, while a sample level
  // such as -20.55 would not come back equal.
  EXPECT_FLOAT_EQ(p.loudness.value.programme_data_set.value.levels[8].value, -20.5f);
  EXPECT_EQ(p.loudness.value.programme_data_set.value.levels[1].valid, 0u);
  EXPECT_FLOAT_EQ(p.loudness.value.primary_downmix_data_set.value.levels[7].value, -1.5f);
  EXPECT_EQ(p.loudness.value.secondary_downmix_data_set.valid, 0u);

  ASSERT_EQ(out.block.beds.count, 2u);
  const vimo_zu_user_Bed_t& b0 = out.block.beds.data[0];
  EXPECT_EQ(b0.config.channels.primary_layout, 0x3Fu);
  EXPECT_EQ(b0.allow_binaural_rendering, 1u);
  EXPECT_FLOAT_EQ(b0.gain_interactivity.value.relative_range.min, -12.0f);
  EXPECT_FLOAT_EQ(b0.gain_interactivity.value.relative_range.max, 6.0f);
  EXPECT_EQ(b0.quality.lossless, 1u);
  const vimo_zu_user_Bed_t& b1 = out.block.beds.data[1];
  // The index is not read from the payload but set from the position in the list, here the second
  // bed.
  EXPECT_EQ(b1.idx, 1u);
  EXPECT_EQ(b1.config.tag, VIMO_ZU_USER_BED_CONFIG_Ambisonics);
  EXPECT_EQ(b1.config.ambisonics.layout, 0xFu);
  EXPECT_EQ(b1.config.ambisonics.channel_order, VIMO_ZU_USER_CHANNEL_ORDER_AmbiX);

  const vimo_zu_user_ObjectGroup_t& g = out.block.object_groups.data[0];
  EXPECT_EQ(g.nr_objects, 2u);
  EXPECT_EQ(std::string(g.content_language.value, 3), "eng");
  EXPECT_EQ(g.compensate_head_movement, 1u);
  // Both ends of the position range come back exactly, since -1 and 1 are stored as the full
  // magnitude 15.
  EXPECT_FLOAT_EQ(g.position_interactivity.value.relative_y.min, -1.0f);
  EXPECT_FLOAT_EQ(g.position_interactivity.value.relative_z.max, 1.0f);
  ASSERT_EQ(g.names.count, 2u);
  EXPECT_STREQ(g.names.data[1].value, "");
  EXPECT_EQ(g.quality.lossy, 1u);

  const vimo_zu_user_SwitchGroup_t& s = out.block.switch_groups.data[0];
  ASSERT_EQ(s.elements.count, 2u);
  EXPECT_EQ(s.elements.data[0].language.valid, 1u);
  EXPECT_EQ(s.elements.data[0].object_groups.count, 1u);
  EXPECT_EQ(s.elements.data[1].language.valid, 0u);
  // An absent language still gets letters: five-bit zeros decode to 'a', so the value reads "aaa"
  // and only `valid` tells that it means nothing.
  EXPECT_EQ(std::string(s.elements.data[1].language.value, 3), "aaa");
  EXPECT_EQ(s.elements.data[1].beds.data[0].ref_idx, 0u);

  // Written again, the copy gives the same bytes.
  EXPECT_EQ(payload_of(out), bytes);
}

TEST(VzudPayload, BinauralizedLayoutReadsAsLayoutThree) {
  vimo_zu_user_Bed_t bed{};
  // The writer accepts 42, but the number does not come back: the reader gives 3, so a round trip
  // keeps that a binauralized layout is present, not which one was set.
  bed.config.channels = {0x3, {1, 42}};
  VzudBox box = empty_box();
  box.block.beds = {1, &bed};
  const std::vector<uint8_t> bytes = payload_of(box);
  VzudBox out{};
  ConstByteSpan span(bytes.data(), bytes.size());
  const memory::Manager manager = memory::Manager::heap();
  ASSERT_TRUE(read_vzud_payload(span, out, manager));
  EXPECT_EQ(out.block.beds.data[0].config.channels.binauralized_layout.value, 3u);
}

TEST(VzudPayload, ValuesWiderThanTheirFieldsAreRefusedBeforeWriting) {
  // Real memory for a list one entry over the limit of 255, because `vzud_payload_size` is also
  // called on the spoiled box.
  std::vector<vimo_zu_synchro_Program_t> many(256);
  vimo_zu_user_Bed_t bed{};
  vimo_zu_synchro_Program_t program{};
  vimo_zu_user_ObjectGroup_t group{};
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture; whatever they spoil comes in
    // through the parameters and belongs to the test, which keeps the pointers put into the box
    // valid after the call.
    void (*spoil)(VzudBox&, vimo_zu_synchro_Program_t*, vimo_zu_user_Bed_t&, vimo_zu_synchro_Program_t&,
                  vimo_zu_user_ObjectGroup_t&);
  };
  const Case cases[] = {
      {"256 programmes",
       [](VzudBox& b, vimo_zu_synchro_Program_t* m, auto&, auto&, auto&) {
         b.block.programs = {256, m};
       }},
      {"block size id 32", [](VzudBox& b, auto*, auto&, auto&,
                              auto&) { b.current_stream_info.block_size_id = vimo_zu_user_BlockSizeId_t(32); }},
      {"custom size 65536",
       [](VzudBox& b, auto*, auto&, auto&, auto&) {
         b.maximum_stream_info.block_size_id = VIMO_ZU_USER_BS_Custom;
         b.maximum_stream_info.block_size = 65536;
       }},
      {"gain minimum -32",
       [](VzudBox& b, auto*, vimo_zu_user_Bed_t& bed, auto&, auto&) {
         // Five bits of magnitude reach down to -31, so -32 is the first whole value that does not
         // fit.
         bed.gain_interactivity = {1, {0, {-32.0f, 0.0f}}};
         b.block.beds = {1, &bed};
       }},
      {"gain maximum 16",
       [](VzudBox& b, auto*, vimo_zu_user_Bed_t& bed, auto&, auto&) {
         // The maximum has only four bits, so it ends at 15.
         bed.gain_interactivity = {1, {0, {0.0f, 16.0f}}};
         b.block.beds = {1, &bed};
       }},
      {"bed tag 2",
       [](VzudBox& b, auto*, vimo_zu_user_Bed_t& bed, auto&, auto&) {
         bed.config.tag = 2;
         b.block.beds = {1, &bed};
       }},
      {"flag 2",
       [](VzudBox& b, auto*, vimo_zu_user_Bed_t& bed, auto&, auto&) {
         bed.allow_binaural_rendering = 2;
         b.block.beds = {1, &bed};
       }},
      {"kind 16",
       [](VzudBox& b, auto*, auto&, vimo_zu_synchro_Program_t& p, auto&) {
         p.kind = {1, vimo_zu_user_ProgramKind_t(16)};
         b.block.programs = {1, &p};
       }},
      {"level 3300 dB",
       [](VzudBox& b, auto*, auto&, vimo_zu_synchro_Program_t& p, auto&) {
         p.loudness.valid = 1;
         p.loudness.value.album_data_set = {1, {}};
         // In tenths this would be 33000, above the 32767 a signed 16-bit field can hold.
         p.loudness.value.album_data_set.value.levels[6] = {1, 3300.0f};
         b.block.programs = {1, &p};
       }},
      {"reference 256",
       [](VzudBox& b, auto*, auto&, vimo_zu_synchro_Program_t& p, auto&) {
         // Static because the program keeps a pointer to it after the lambda has returned.
         static vimo_zu_user_BedReference_t ref{0, 256};
         p.beds = {1, &ref};
         b.block.programs = {1, &p};
       }},
      {"language letter 'A'",
       [](VzudBox& b, auto*, auto&, auto&, vimo_zu_user_ObjectGroup_t& g) {
         g.content_language.valid = 1;
         // Letters are counted from 'a', and 'A' lies before it, so it has no five-bit value.
         std::memcpy(g.content_language.value, "Abc", 3);
         b.block.object_groups = {1, &g};
       }},
      {"300 objects",
       [](VzudBox& b, auto*, auto&, auto&, vimo_zu_user_ObjectGroup_t& g) {
         g.nr_objects = 300;
         b.block.object_groups = {1, &g};
       }},
  };
  for (const Case& c : cases) {
    VzudBox box = empty_box();
    // The elements are shared by all cases and must be reset, or a value spoiled earlier would
    // cause the refusal that a later case is meant to cause.
    bed = {};
    program = {};
    group = {};
    c.spoil(box, many.data(), bed, program, group);
    EXPECT_FALSE(vzud_payload_fits(box)) << c.what;
    // The buffer has the full announced size, so the write cannot fail for lack of room and the
    // refusal must come from the value.
    std::vector<uint8_t> bytes(vzud_payload_size(box), 0xEE);
    ByteSpan span(bytes.data(), bytes.size());
    EXPECT_FALSE(write_vzud_payload(span, box)) << c.what;
    EXPECT_EQ(span.size(), bytes.size()) << c.what << ": nothing may be written";
  }
}

TEST(VzudPayload, EveryShortenedPayloadFailsToRead) {
  testing::SampleMetadata sample;
  const std::vector<uint8_t> bytes = payload_of(sample.metadata.vzud_box);
  memory::Manager manager = memory::Manager::heap();
  // Runs through every length short of the whole, including cuts that fall exactly between two
  // fields. A cut after 21 bytes fails too, because the flag in byte 10 still promises maximum
  // info.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    VzudBox out{};
    ConstByteSpan span(bytes.data(), n);
    EXPECT_FALSE(read_vzud_payload(span, out, manager)) << n;
  }
}

TEST(VzudPayload, WithoutMaximumInfoTheHeadMayEndAfterTheCounts) {
  VzudBox box = empty_box();
  std::vector<uint8_t> bytes = payload_of(box);
  // Clears the flag for maximum info, turning 0x64 into 0x60, so the 13 bytes from offset 21 on
  // are no longer expected and can be cut off.
  bytes[10] &= ~0x04;
  bytes.resize(21);
  VzudBox out{};
  // A value that must not survive: the reader has to set it to 0 when no maximum info is present,
  // not leave it alone.
  out.maximum_stream_info.sample_rate = 7;
  ConstByteSpan span(bytes.data(), bytes.size());
  const memory::Manager manager = memory::Manager::heap();
  ASSERT_TRUE(read_vzud_payload(span, out, manager));
  EXPECT_EQ(out.maximum_stream_info.sample_rate, 0u);
  EXPECT_EQ(out.current_stream_info.block_size, 1024u);
}

TEST(VzudPayload, ReaderFailsCleanlyOnEveryRefusedAllocation) {
  testing::SampleMetadata sample;
  const std::vector<uint8_t> bytes = payload_of(sample.metadata.vzud_box);
  vpm::v1::testing::CountingManager probe;
  {
    VzudBox out{};
    ConstByteSpan span(bytes.data(), bytes.size());
    // A first run without refusals, only to count the requests of a full read; `out` is not looked
    // at once the temporary manager is gone.
    ASSERT_TRUE(read_vzud_payload(span, out, memory::Manager::borrow(probe.get())));
  }
  const std::size_t requests = probe.requests().size() - 1;  // less the handle's own block
  // Makes sure the loop below really has a range of allocations to refuse instead of passing with
  // next to none.
  ASSERT_GT(requests, 10u);
  for (std::size_t k = 0; k < requests; ++k) {
    vpm::v1::testing::CountingManager counting;
    memory::Manager manager = memory::Manager::borrow(counting.get());
    // Armed only after `borrow`, so the handle gets its own block and the refusal hits an
    // allocation of the read itself.
    counting.fail_at(static_cast<int64_t>(k + 1));
    VzudBox out{};
    ConstByteSpan span(bytes.data(), bytes.size());
    EXPECT_FALSE(read_vzud_payload(span, out, manager)) << "refusing request " << k;
  }
}

}  // namespace comp_zu_mp4_vzud_payload_test
}  // namespace vimo::zu::mp4
