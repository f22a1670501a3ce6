/*
 * Checks the record copies against a CountingManager, which logs requests and can refuse a chosen
 * one. The RecordCopy tests cover single records and the sizes and alignments they request; the
 * tests without a fixture copy a whole stream description or an encoder identity. fail_at is given
 * an absolute index into the log, so the failure tests add the number of requests already logged.
 * Some results are compared by pointer as well as by content, since a shared pointer would pass a
 * content check.
 */
#include "comp/zu/user/record_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comp/vpm/testing/counting_manager.h"
#include "comp/zu/synchro/testing/sample_metadata.h"

namespace vimo::vpm::v1 {
namespace comp_zu_user_record_copy_test {

using testing::CountingManager;

class RecordCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = memory::Manager::borrow(counting.get());
    ASSERT_TRUE(manager);
    // Taken after borrowing, so whatever was logged before the copy under test is left out of
    // requests().
    first = counting.requests().size();
  }
  // The requests made by the copy under test, as {size, alignment}.
  std::vector<std::pair<uint32_t, uint32_t>> requests() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (std::size_t i = first; i < counting.requests().size(); ++i)
      out.emplace_back(counting.requests()[i].size, counting.requests()[i].alignment);
    return out;
  }

  // Declared before manager and therefore destroyed after it, as manager borrows from it.
  CountingManager counting;
  memory::Manager manager;
  std::size_t first = 0;
  // One name with a text and one without; the language codes have no terminator, hence the
  // explicit length 3 in the comparisons.
  vimo_zu_user_Name_t names[2] = {{{'e', 'n', 'g'}, "Drums"}, {{'d', 'e', 'u'}, nullptr}};
};

TEST_F(RecordCopy, NamesAreCopiedWithTheirTextsAndNullStaysNull) {
  vimo::Vector<vimo_zu_user_Name_t> target{};
  ASSERT_TRUE(copy_names(target, {2, names}, manager));
  ASSERT_EQ(target.count, 2u);
  EXPECT_EQ(std::string(target.data[0].lang, 3), "eng");
  EXPECT_STREQ(target.data[0].value, "Drums");
  // A different address shows that the text was copied and not shared.
  EXPECT_NE(target.data[0].value, names[0].value);
  EXPECT_EQ(std::string(target.data[1].lang, 3), "deu");
  EXPECT_EQ(target.data[1].value, nullptr);
  // Two names of 16 bytes make 32, "Drums" with its terminator makes 6, and the null text requests
  // nothing.
  EXPECT_EQ(requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{32, 8}, {6, 1}}));

  // The log's size is the index of the next request, the name list, so one more is the first text.
  counting.fail_at(static_cast<int64_t>(counting.requests().size() + 1));  // the text
  EXPECT_FALSE(copy_names(target, {2, names}, manager));
}

TEST_F(RecordCopy, BedWithUnknownConfigurationTagFailsAfterTheTag) {
  vimo_zu_user_Bed_t bed{};
  bed.idx = 4;
  bed.names = {1, names};
  bed.config.tag = 2;
  vimo_zu_user_Bed_t target{};
  EXPECT_FALSE(copy_user_bed(bed, target, manager));
  EXPECT_EQ(target.idx, 4u);
  EXPECT_EQ(target.names.count, 1u);
  EXPECT_EQ(target.config.tag, 2u);

  // The target of the failed copy is used again without a reset, as the copy clears it first.
  bed.config.tag = VIMO_ZU_USER_BED_CONFIG_Channels;
  bed.config.channels.primary_layout = 0x3f;
  bed.config.channels.binauralized_layout = {1, 3};
  bed.quality = {1, 0, 1, 0, VIMO_ZU_USER_QUALITY_LEVEL_High};
  ASSERT_TRUE(copy_user_bed(bed, target, manager));
  EXPECT_EQ(target.config.channels.primary_layout, 0x3fu);
  EXPECT_EQ(target.config.channels.binauralized_layout.value, 3u);
  EXPECT_EQ(target.quality.quality_level, VIMO_ZU_USER_QUALITY_LEVEL_High);
  EXPECT_EQ(target.quality.transparent, 1);
}

TEST_F(RecordCopy, ExtensionsByTag) {
  vimo_zu_user_Extension_t vendor{};
  vendor.tag = VIMO_ZU_USER_EXTENSION_Unknown;
  vendor.unknown.vendor = 9;
  vimo_zu_user_Extension_t target{};
  // An empty payload is requested too (0 bytes, alignment 1) and is no failure.
  counting.refuse_all();
  ASSERT_TRUE(copy_tagged(vendor, target, manager));
  EXPECT_EQ(target.unknown.vendor, 9u);
  EXPECT_EQ(target.unknown.payload.count, 0u);
  EXPECT_EQ(requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));

  uint8_t bytes[2] = {5, 6};
  vendor.unknown.payload = {2, bytes};
  // Two bytes cannot be had, so here the same refusal is a failure.
  EXPECT_FALSE(copy_tagged(vendor, target, manager));

  // All requests are still refused, so success shows that this tag requests nothing.
  vimo_zu_user_Extension_t date{};
  date.tag = VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime;
  date.vimo_encoding_date_time.minutes_since_2023 = 123456;
  ASSERT_TRUE(copy_tagged(date, target, manager));
  EXPECT_EQ(target.vimo_encoding_date_time.minutes_since_2023, 123456u);

  // The first tag above the known ones; it is stored before the copy fails.
  date.tag = 5;
  EXPECT_FALSE(copy_tagged(date, target, manager));
  EXPECT_EQ(target.tag, 5u);
}

TEST_F(RecordCopy, SwitchGroupCopiesItsElements) {
  vimo_zu_user_ObjectGroupReference_t groups[2] = {{1, 3}, {0, 5}};
  vimo_zu_user_SwitchGroupElement_t element{};
  element.names = {1, names};
  element.language = {1, {'f', 'r', 'a'}};
  element.idx = 1;
  element.object_groups = {2, groups};
  vimo_zu_user_SwitchGroup_t group{};
  group.idx = 2;
  group.elements = {1, &element};
  vimo_zu_user_SwitchGroup_t target{};
  ASSERT_TRUE(v3denc::v1::vpm::to_c_record(target, group, manager));
  // One request for the element list: count records of 64 bytes, alignment 8.
  ASSERT_GE(requests().size(), 2u);
  // Entry 0 is the group's own empty name list, which is requested as well; the elements follow
  // it.
  EXPECT_EQ(requests()[1], (std::pair<uint32_t, uint32_t>{64, 8}));
  EXPECT_EQ(target.idx, 2u);
  ASSERT_EQ(target.elements.count, 1u);
  const vimo_zu_user_SwitchGroupElement_t& copy = target.elements.data[0];
  EXPECT_STREQ(copy.names.data[0].value, "Drums");
  EXPECT_EQ(std::string(copy.language.value, 3), "fra");
  EXPECT_EQ(copy.idx, 1u);
  ASSERT_EQ(copy.object_groups.count, 2u);
  EXPECT_NE(copy.object_groups.data, groups);
  EXPECT_EQ(copy.object_groups.data[1].ref_idx, 5u);
  EXPECT_EQ(copy.beds.count, 0u);
}

TEST(StreamDescriptionCopy, EveryMemberArrivesInMemoryOfTheManager) {
  zu::mp4::testing::SampleMetadata sample;
  const vimo_zu_synchro_Metadata_t& in = sample.metadata;
  CountingManager counting;
  memory::Manager manager = memory::Manager::borrow(counting.get());
  vimo_zu_synchro_Metadata_t out;
  // The fill makes a member that is neither cleared nor written show up as 0xAB bytes; null and
  // zero results then come from the copy.
  std::memset(static_cast<void*>(&out), 0xAB, sizeof(out));
  ASSERT_TRUE(copy_stream_description(in, out, manager));

  EXPECT_STREQ(out.encoder_version.library, "vimo_zu_encoder");
  EXPECT_NE(out.encoder_version.library, in.encoder_version.library);
  EXPECT_EQ(out.encoder_version.interface, nullptr);
  EXPECT_STREQ(out.encoder_version.build_hash, "abc123");
  EXPECT_EQ(out.encoder_version.patch, 15u);
  EXPECT_EQ(out.encoder_version.beta, 0x7fffffffu);
  // Compared as raw bytes, so the whole struct is covered and not just named members.
  EXPECT_EQ(std::memcmp(&out.vzud_box.current_stream_info, &in.vzud_box.current_stream_info,
                        sizeof(vimo_zu_synchro_StreamInfo_t)),
            0);
  EXPECT_EQ(out.vzud_box.maximum_stream_info.peak_bitrate_bps, 600000u);

  const vimo_zu_synchro_Block_t& b = out.vzud_box.block;
  EXPECT_EQ(b.bit_depth, 24);
  EXPECT_EQ(b.codec.profile, 2u);
  ASSERT_EQ(b.programs.count, 1u);
  const vimo_zu_synchro_Program_t& p = b.programs.data[0];
  EXPECT_NE(p.names.data, in.vzud_box.block.programs.data[0].names.data);
  EXPECT_STREQ(p.names.data[0].value, "Main");
  EXPECT_EQ(p.beds.count, 3u);
  EXPECT_EQ(p.beds.data[2].ref_idx, 7u);
  EXPECT_EQ(p.switch_group_idxs.count, 1u);
  EXPECT_EQ(p.kind.valid, 1u);
  EXPECT_EQ(p.kind.value, VIMO_ZU_USER_PROGRAM_KIND_HighQualityLoudspeaker);
  EXPECT_EQ(p.quality.quality_level, VIMO_ZU_USER_QUALITY_LEVEL_High);
  ASSERT_EQ(p.loudness.valid, 1u);
  EXPECT_FLOAT_EQ(p.loudness.value.programme_data_set.value.levels[8].value, -20.5f);
  EXPECT_FLOAT_EQ(p.loudness.value.primary_downmix_data_set.value.levels[7].value, -1.5f);
  EXPECT_EQ(b.beds.count, 2u);
  EXPECT_EQ(b.beds.data[1].config.ambisonics.channel_order, VIMO_ZU_USER_CHANNEL_ORDER_AmbiX);
  EXPECT_STREQ(b.object_groups.data[0].names.data[1].value, "");
  EXPECT_EQ(b.switch_groups.data[0].elements.count, 2u);
  EXPECT_EQ(b.switch_groups.data[0].elements.data[1].idx, 1u);
  ASSERT_EQ(b.extensions.count, 1u);
  EXPECT_EQ(b.extensions.data[0].vimo_encoding_date_time.minutes_since_2023, 12345u);
}

TEST(EncoderIdentityCopy, ARefusedTextEndsTheCopyWithTheRestCleared) {
  const vimo_zu_synchro_EncoderVersion_t source{"library", "interface", 1, 2, 3, 4, "hash"};
  struct Case {
    int64_t refused;  // index of the refused request, -1 for none
    bool first, second, numbers, build;
  };
  // The identity makes three requests: 0 is the library text, 1 the interface text, 2 the build
  // text. The numbers are written between 1 and 2, so refusing 2 leaves them in place while
  // refusing 0 or 1 leaves zeros.
  const Case cases[] = {
      {-1, true, true, true, true},
      {0, false, false, false, false},
      {1, true, false, false, false},
      {2, true, true, true, false},
  };
  for (const Case& c : cases) {
    // A new log for each case, so one refusal cannot affect the next case.
    CountingManager counting;
    memory::Manager manager = memory::Manager::borrow(counting.get());
    if (c.refused >= 0) counting.fail_at(static_cast<int64_t>(counting.requests().size()) + c.refused);
    vimo_zu_synchro_EncoderVersion_t out;
    std::memset(static_cast<void*>(&out), 0xAB, sizeof(out));
    v3denc::v1::vpm::to_c_string_record(out, source, manager);
    SCOPED_TRACE(c.refused);
    EXPECT_EQ(out.library != nullptr, c.first);
    if (c.first) {
      EXPECT_STREQ(out.library, "library");
    }
    EXPECT_EQ(out.interface != nullptr, c.second);
    if (c.second) {
      EXPECT_STREQ(out.interface, "interface");
    }
    // Without the clear, an unwritten number would show the fill bytes here instead of 0.
    EXPECT_EQ(out.major, c.numbers ? 1u : 0u);
    EXPECT_EQ(out.beta, c.numbers ? 4u : 0u);
    EXPECT_EQ(out.build_hash != nullptr, c.build);
    if (c.build) {
      EXPECT_STREQ(out.build_hash, "hash");
    }
  }
}

TEST(StreamDescriptionCopy, EachRefusedRequestFailsTheCopy) {
  zu::mp4::testing::SampleMetadata sample;
  CountingManager probe;
  memory::Manager probing = memory::Manager::borrow(probe.get());
  const std::size_t first = probe.requests().size();
  vimo_zu_synchro_Metadata_t out{};
  // A run without refusals counts the requests; the loop then repeats the copy once for each of
  // them, refusing a different one every time.
  ASSERT_TRUE(copy_stream_description(sample.metadata, out, probing));
  const std::size_t requests = probe.requests().size() - first;
  // Guards against a sample so small that the loop proves little.
  ASSERT_GT(requests, 20u);
  for (std::size_t k = 0; k < requests; ++k) {
    CountingManager counting;
    memory::Manager manager = memory::Manager::borrow(counting.get());
    counting.fail_at(static_cast<int64_t>(counting.requests().size() + k));
    vimo_zu_synchro_Metadata_t target{};
    // Requests for empty lists may be refused without harm; every other one fails the copy.
    const bool copied = copy_stream_description(sample.metadata, target, manager);
    if (copied) {
      // `first` was measured on the probe; it fits here because each new CountingManager is
      // borrowed in the same way, so first + k is the refused request. Seen the other way round,
      // refusing a request of nonzero size must make the copy fail.
      EXPECT_EQ(counting.requests()[first + k].size, 0u) << "refusing request " << k;
    }
  }

  // An unknown bed configuration tag inside the block fails the whole copy.
  sample.beds[1].config.tag = 5;
  vimo_zu_synchro_Metadata_t target{};
  // This manager refuses nothing, so the tag alone causes the failure, after bed 0 has been
  // copied.
  EXPECT_FALSE(copy_stream_description(sample.metadata, target, probing));
}

}  // namespace comp_zu_user_record_copy_test
}  // namespace vimo::vpm::v1
