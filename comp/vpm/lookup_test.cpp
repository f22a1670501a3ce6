/*
 * Exercises the configuration queries on a sample document and on small hand-built records. Tests
 * change the sample step by step, so within a test each expectation depends on the edits above it
 * and the order of the statements matters. Records made through a builder or sample document are
 * used only while that object is in scope.
 */
#include "comp/vpm/lookup.h"

#include <gtest/gtest.h>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::vpm::v1 {
namespace comp_vpm_lookup_test {

using testing::DocumentBuilder;
using testing::SampleDocument;

// Comparing addresses, not contents, proves that the lookups return the records inside the
// document and not copies.
TEST(Lookup, FindsRecordsById) {
  SampleDocument doc;
  EXPECT_EQ(find_program(doc.config, 1), &doc.program());
  EXPECT_EQ(find_program(doc.config, 2), nullptr);
  EXPECT_EQ(find_bed(doc.config, 1), &doc.bed());
  EXPECT_EQ(find_bed_variant(doc.config, 1, 1), &doc.variant());
  EXPECT_EQ(find_bed_variant(doc.config, 1, 2), nullptr);  // the bed exists, the variant not
  EXPECT_EQ(find_bed_variant(doc.config, 9, 1), nullptr);
  // Id 12 belongs to the group at position 2, so the lookup has to go by id and not by position.
  EXPECT_EQ(find_object_group(doc.config, 12), &doc.object_group(2));
  // A zeroed configuration has no programmes at all; the search must end with null.
  vimo_vpm_v1_Config_t empty{};
  EXPECT_EQ(find_program(empty, 1), nullptr);
}

TEST(Lookup, ResolvesSourcesToStreamIndices) {
  SampleDocument doc;
  auto channel = DocumentBuilder::channel(0, 1);
  ASSERT_TRUE(source_stream_index(doc.config, channel).has_value());
  EXPECT_EQ(*source_stream_index(doc.config, channel), 0u);  // present 0
  channel.source_id = 42;
  EXPECT_FALSE(source_stream_index(doc.config, channel).has_value());
  // Comparing an optional with a plain value also checks presence, since an empty optional never
  // equals a value. Source ids and stream indices differ by one here: source 5 has stream 4 and
  // source 8 has stream 7.
  EXPECT_EQ(source_stream_index(doc.config, vimo_vpm_v1_AmbisonicsChannel_t{VIMO_AMBISONICS_CHANNEL_ID_W, 5}), 4u);
  EXPECT_EQ(source_stream_index(doc.config, vimo_vpm_v1_ZuV1BinauralRenderedChannel_t{VIMO_CHANNEL_ID_LEFT, 8}), 7u);
  EXPECT_EQ(source_stream_index(doc.config, doc.object_group(0).objects.data[0]), 6u);

  EXPECT_EQ(source_range(doc.config).size(), 8u);
  vimo_vpm_v1_Config_t dangling{};
  // The pointer is deliberately not null and not readable, so the range must be judged empty from
  // the count alone.
  dangling.sources = {0, reinterpret_cast<vimo_vpm_v1_Source_t*>(0x10)};
  EXPECT_TRUE(source_range(dangling).empty());
}

TEST(Lookup, ChannelMasks) {
  DocumentBuilder b;
  auto lrc = b.plain_variant(
      1, {DocumentBuilder::channel(0, 1), DocumentBuilder::channel(1, 1), DocumentBuilder::channel(2, 1)});
  // Ids 0, 1 and 2 set bits 0, 1 and 2: 1 + 2 + 4 = 7.
  EXPECT_EQ(bed_channel_mask(lrc), 7u);
  vimo_vpm_v1_BedVariant_t binaural{};
  binaural.channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
  // Only the second channel is set; the first keeps its zeroed id, which gives bit 0. Together
  // with bit 1 the mask is 3.
  binaural.channels.binaural.channels[1].id = VIMO_CHANNEL_ID_RIGHT;
  EXPECT_EQ(bed_channel_mask(binaural), 3u);
  vimo_vpm_v1_BedVariant_t ambi{};
  ambi.channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
  ambi.channels.ambisonics.channels =
      b.list<vimo_vpm_v1_AmbisonicsChannel_t>({{VIMO_AMBISONICS_CHANNEL_ID_W, 1}, {VIMO_AMBISONICS_CHANNEL_ID_Q, 1}});
  // The two components land on bits 0 and 15, the lowest and the highest in 0x8001.
  EXPECT_EQ(bed_channel_mask(ambi), 0x8001u);
  auto wrapped = b.plain_variant(2, {DocumentBuilder::channel(33, 1)});  // id modulo 32
  EXPECT_EQ(bed_channel_mask(wrapped), 2u);
  vimo_vpm_v1_BedVariant_t unknown{};
  unknown.channels.tag = 7;
  EXPECT_EQ(bed_channel_mask(unknown), 0u);

  vimo_vpm_v1_Bed_t bed{};
  bed.variants = b.list({lrc});
  EXPECT_EQ(bed_channel_mask_of(bed), 7u);
  // Two identical variants still count as several; their masks are neither compared nor merged.
  bed.variants = b.list({lrc, lrc});
  EXPECT_EQ(bed_channel_mask_of(bed), 0u);
  bed.variants = {};
  EXPECT_EQ(bed_channel_mask_of(bed), 0u);
}

TEST(Lookup, DefaultProgrammes) {
  SampleDocument doc;
  EXPECT_EQ(total_object_count(doc.config), 3u);
  EXPECT_EQ(default_program_id(doc.config), 1u);
  EXPECT_EQ(find_default_program(doc.config), &doc.program());
  // No programme has id 9. The id query reports it all the same, while the programme query, which
  // has to resolve it, gives null.
  doc.config.default_program_id = DocumentBuilder::some<uint32_t>(9);
  EXPECT_EQ(default_program_id(doc.config), 9u);  // unchanged, even unknown
  EXPECT_EQ(find_default_program(doc.config), nullptr);
  doc.config.programs = {};
  EXPECT_EQ(default_program_id(doc.config), 9u);
  // The value 9 is still stored; clearing the flag alone makes it absent, and with no programmes
  // left there is no fallback.
  doc.config.default_program_id.valid = 0;
  EXPECT_FALSE(default_program_id(doc.config).has_value());
}

// Walks through the order of precedence: a rendered programme, the default programme for other
// encode kinds, and last the explicit binaural id that overrides both.
TEST(Lookup, BinauralProgrammeOfAnEncode) {
  SampleDocument doc;
  vimo_vpm_v1_Program_t second = doc.program();
  second.id = 2;
  doc.config.programs = doc.b.list({doc.program(), second});
  vimo_vpm_v1_ZuV1BinauralRender_t render{};
  render.program_id = 2;
  doc.zu().binaural_renders = doc.b.list({render});
  vimo_vpm_v1_Encode_t vc{};
  vc.id = 5;
  vc.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3;
  doc.config.encodes = doc.b.list({doc.config.encodes.data[0], vc});

  EXPECT_EQ(binaural_program_id_of(doc.config, 1), 2u);  // the programme the Zu encode renders
  EXPECT_EQ(binaural_program_id_of(doc.config, 5), 1u);  // other kinds: the default programme
  // No encode has id 77, so the default programme is not offered either.
  EXPECT_FALSE(binaural_program_id_of(doc.config, 77).has_value());
  // The render now names the default programme, which is taken before the list of programmes is
  // searched.
  doc.zu().binaural_renders.data[0].program_id = 1;
  EXPECT_EQ(binaural_program_id_of(doc.config, 1), 1u);
  doc.zu().binaural_renders = {};
  EXPECT_EQ(binaural_program_id_of(doc.config, 1), 1u);
  // Neither programme 44 nor encode 77 exists, yet the explicit id is returned because it is
  // tested first.
  doc.config.default_binaural_program_id = DocumentBuilder::some<uint32_t>(44);
  EXPECT_EQ(binaural_program_id_of(doc.config, 77), 44u);
}

TEST(Lookup, EncodeGroupsWithReference) {
  DocumentBuilder b;
  vimo_vpm_v1_ZuV1EncodeGroup_t g0{}, g1{}, g2{};
  // The first group holds the key twice with different gains. The expected positions 0 and 2 show
  // that it is reported once and that gains play no part.
  g0.references = b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1),
                          DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1, -3.0f)});
  // Same id as the bed references but another type, so it must not match a bed key.
  g1.references = b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 1)});
  g2.references = b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1, 6.0f)});
  vimo_vpm_v1_ZuV1Encode_t encode{};
  encode.encode_groups = b.list({g0, g1, g2});
  EXPECT_EQ(encode_groups_with_reference(encode, {VIMO_VPM_V1_GROUP_TYPE_BED, 1}), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(encode_groups_with_reference(encode, {VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 1}),
            (std::vector<std::size_t>{1}));
  EXPECT_TRUE(encode_groups_with_reference(encode, {VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP, 1}).empty());
}

TEST(Lookup, FlagChecks) {
  EXPECT_TRUE(is_binary_flag(0));
  // A flag from foreign memory may hold any integer; 2 and -1 would count as true in a plain test
  // but are not valid flags.
  EXPECT_TRUE(is_binary_flag(1));
  EXPECT_FALSE(is_binary_flag(2));
  EXPECT_FALSE(is_binary_flag(-1));
  EXPECT_TRUE(is_zero(0));
  EXPECT_FALSE(is_zero(1));
}

}  // namespace comp_vpm_lookup_test
}  // namespace vimo::vpm::v1
