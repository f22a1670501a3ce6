/*
 * Checks that render_zu_config turns a selection of metadata ids into a stream configuration plus
 * index tables. Each test takes a SampleDocument as metadata, maps preparation streams to written
 * channels with streams_of_channels, and builds into an ExtractGPS and a RenderIndices. The first
 * test follows one selection through configuration, indices and tables back to the ids. The others
 * change the bed's channel kind or ask for something that must be refused.
 */
#include "v3denc/task/render_zu_config.h"

#include <gtest/gtest.h>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_task_render_zu_config_test {

using vimo::vpm::v1::testing::SampleDocument;

// Stream ids are offset by 10 so that a test can tell a stream id from a channel index. With n =
// 8, channels 0 to 7 sit on streams 10 to 17.
std::map<uint64_t, std::optional<uint64_t>> streams_of_channels(uint64_t n) {
  std::map<uint64_t, std::optional<uint64_t>> streams;
  for (uint64_t c = 0; c < n; ++c) streams[c + 10] = c;  // stream 10 + c carries written channel c
  streams[99] = std::nullopt;                            // a decoded stream has no channel
  return streams;
}

TEST(RenderZuConfig, BuildsTheNamedBedsAndGroupsOnThePreparationsStreams) {
  SampleDocument doc;
  spec::zu::ExtractGPS out;
  RenderIndices indices;
  // Bed 1 is named once without a variant and once with variant 1, and both must resolve to the
  // same variant. The groups are given in descending order to show that the result does not follow
  // the selection's order.
  RenderSelection selection{1, {{1, std::nullopt}, {1, 1}}, {12, 10}};
  ASSERT_EQ(render_zu_config(out, indices, 256, 48000, doc.config, selection, streams_of_channels(8)), VIMO_RC_OK);

  // The bed named twice is one bed; groups come in ascending id.
  ASSERT_EQ(indices.beds.size(), 2u);
  EXPECT_EQ(indices.beds[0].bed_ix, 0u);
  EXPECT_EQ(indices.beds[1].bed_ix, 0u);
  EXPECT_EQ(indices.object_groups, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(indices.object_count, 2u);
  // The six channels count once although two selection entries point at them.
  EXPECT_EQ(indices.channel_count, 6u);

  const auto& zu = out.config;
  EXPECT_EQ(zu.config.header.sample_rate, 48000u);
  ASSERT_EQ(zu.config.data.beds.count, 1u);
  const auto* bed = zu.channel_bed(0);
  ASSERT_NE(bed, nullptr);
  ASSERT_EQ(bed->channels.count, 6u);
  EXPECT_EQ(bed->channels.data[0].id, 0);
  EXPECT_EQ(bed->channels.data[0].audio_stream_idx, 10u);  // source 1 on channel 0
  EXPECT_EQ(bed->channels.data[5].id, 12);
  EXPECT_EQ(bed->channels.data[5].audio_stream_idx, 15u);
  EXPECT_EQ(bed->variants.data[0], 0x1037u);
  ASSERT_EQ(zu.config.data.object_groups.count, 2u);
  EXPECT_EQ(zu.object_group(0)->objects.data[0].audio_stream_idx, 16u);  // group 10, source 7
  EXPECT_EQ(zu.object_group(1)->objects.data[0].audio_stream_idx, 17u);  // group 12, source 8
  ASSERT_EQ(zu.config.data.programs.count, 1u);
  EXPECT_EQ(zu.config.data.programs.data[0].beds.count, 1u);
  // ref_idx is a position in the configuration's own group list, not a metadata id: 1 stands for
  // group 12.
  EXPECT_EQ(zu.config.data.programs.data[0].object_groups.data[1].ref_idx, 1u);

  // The tables lead back to the metadata ids.
  EXPECT_EQ(out.maps.beds.at(0), 1u);
  EXPECT_EQ(out.maps.bed_variants[0].at(0), 1u);
  EXPECT_EQ(out.maps.object_groups.find_unique(12), 1u);
  EXPECT_EQ(out.maps.objects[1].at(0), 102u);
  EXPECT_EQ(out.maps.programs.find_unique(1), 0u);
  // The result points at the caller's metadata instead of holding a copy, so the document has to
  // outlive it.
  EXPECT_EQ(out.metadata_config, &doc.config);
}

TEST(RenderZuConfig, BinauralBedsGiveTheirTwoChannelsAmbisonicsNone) {
  SampleDocument doc;
  auto& variant = doc.variant();
  variant.channels = {};
  variant.channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
  variant.channels.binaural.channels[0] = vimo::vpm::v1::testing::DocumentBuilder::channel(0, 7);
  variant.channels.binaural.channels[1] = vimo::vpm::v1::testing::DocumentBuilder::channel(1, 8);
  spec::zu::ExtractGPS out;
  RenderIndices indices;
  RenderSelection selection{1, {{1, std::nullopt}}, {}};
  ASSERT_EQ(render_zu_config(out, indices, 256, 48000, doc.config, selection, streams_of_channels(8)), VIMO_RC_OK);
  EXPECT_EQ(indices.channel_count, 2u);
  ASSERT_NE(out.config.channel_bed(0), nullptr);
  // The second binaural channel uses source 8, which is written channel 7 and so stream 10 + 7 =
  // 17.
  EXPECT_EQ(out.config.channel_bed(0)->channels.data[1].audio_stream_idx, 17u);

  variant.channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
  variant.channels.ambisonics = {};
  EXPECT_EQ(render_zu_config(out, indices, 256, 48000, doc.config, selection, streams_of_channels(8)), VIMO_RC_ERROR);
}

TEST(RenderZuConfig, Refusals) {
  SampleDocument doc;
  struct Case {
    const char* what;
    RenderSelection selection;
    uint64_t channels;
    uint64_t block_size;
  };
  // The case with 7 channels has streams 10 to 16 only, so source 8 of group 12, on channel 7,
  // finds no stream.
  const Case cases[] = {
      {"unknown bed", {1, {{9, std::nullopt}}, {}}, 8, 256},
      {"unknown variant", {1, {{1, 4}}, {}}, 8, 256},
      {"unknown object group", {1, {}, {13}}, 8, 256},
      {"a source without a stream", {1, {}, {12}}, 7, 256},
      {"a bed named with two variants", {1, {{1, std::nullopt}, {1, 2}}, {}}, 8, 256},
  };
  for (const auto& c : cases) {
    spec::zu::ExtractGPS out;
    RenderIndices indices;
    EXPECT_NE(
        render_zu_config(out, indices, c.block_size, 48000, doc.config, c.selection, streams_of_channels(c.channels)),
        VIMO_RC_OK)
        << c.what;
  }
}

}  // namespace v3denc_task_render_zu_config_test
}  // namespace vimo::v3denc::v1::task
