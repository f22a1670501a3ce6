/*
 * Checks how setting a layout changes a medium's state, file order and channel maps, using entries
 * filled in by hand instead of audio files. The first test goes through an enc_source, so it also
 * sees the layout reach a bed and a program; the other media stand alone, and setLayout stops for
 * them once the maps are built. Expected orders are written as raw channel numbers, such as 0 for
 * L, 2 for R, 1 for C and 8 for LFE.
 */
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_media_element.h"
#include "service/tables/speaker_layouts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace service_sources_enc_source_media_layout_test {

constexpr std::int32_t kMonoSet = 0;
// Has to match fileTypeDualMultiWav: buildChannelMaps skips entries of another type, and no share
// would then be compared.
constexpr std::int32_t kDualSet = 2;

// Builds a file entry by hand. Length and sample rate are left as constructed, so the low and high
// entries agree on both.
std::shared_ptr<enc_file> fileEntry(const std::string& path, std::int32_t type, std::int32_t channel,
                                    std::int32_t channels) {
  auto file = std::make_shared<enc_file>(path);
  file->type = file_type{type};
  file->channel = channel;
  file->nrChannels = channels;
  file->status = enc_file::statusWritten;
  return file;
}

TEST(MediaLayout, AMultichannelFileFitsItsLayoutOrNot) {
  enc_source source(3, 1);
  const std::int32_t mediaId = source.addMediaElement(-1, nullptr);
  const auto media = source.getMediaElement(mediaId);
  media->fileType = fileTypeMultiWav;
  media->multiChannelFile = true;
  // Set directly because the medium has no files; the count check would otherwise turn to the
  // first file.
  media->nrChannels = 6;
  const auto bed = source.getElement(source.createElement());
  // setLayout finds its beds by media id, so this has to come before it.
  bed->setMediaId(mediaId);

  media->setLayout(layoutSurround5_1);
  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
  EXPECT_EQ(bed->bedLayout, layoutSurround5_1);
  // The program follows because the source holds no object element.
  EXPECT_EQ(source.getPrograms().front().getRenderingLayout(), layoutSurround5_1);
  // ITU file order L R C LFE Ls Rs: each layout position finds its file channel.
  EXPECT_EQ(media->fileOrder, (std::vector<std::int32_t>{0, 2, 1, 8, 3, 4}));
  for (std::size_t position = 0; position < media->layoutLabels.size(); ++position)
    EXPECT_EQ(media->fileOrder[static_cast<std::size_t>(media->positionFileChannels[position])],
              media->layoutLabels[position]);

  media->setLayout(layoutSurround7_1);
  // 7.1 has eight channels against the medium's six. The state reports that, yet the bed still
  // takes the new layout.
  EXPECT_EQ(media->state, enc_source_media_element::stateMismatch);
  EXPECT_EQ(bed->bedLayout, layoutSurround7_1);
  // Ids outside the catalogue are turned away before anything changes, so the 7.1 values stay.
  for (const LayoutId ignored : {layoutNone, layoutUnset}) {
    media->setLayout(ignored);
    EXPECT_EQ(media->layout, layoutSurround7_1);
    EXPECT_EQ(bed->bedLayout, layoutSurround7_1);
  }
}

TEST(MediaLayout, DualSetsSplitTheLayoutBetweenTheirFiles) {
  struct Case {
    LayoutId layout;
    std::int32_t low, high;  // file channel counts
    // The raw number of media.state: 0 where the shares fit, 3 where they do not.
    std::int32_t state;
  };
  // Both layouts have twelve channels and differ in their split alone: 8 + 4 for the first, 6 + 6
  // for the second. Swapping the file sizes makes each fail.
  const Case cases[] = {
      {layoutVimo11_1Ext, 8, 4, 0}, {layoutVimo11_1, 6, 6, 0}, {layoutVimo11_1Ext, 6, 6, 3}, {layoutVimo11_1, 8, 4, 3}};
  for (const Case& c : cases) {
    enc_source_media_element media;
    media.fileType = fileTypeDualMultiWav;
    media.files = {fileEntry("/m/low.wav", kDualSet, 0, c.low), fileEntry("/m/high.wav", kDualSet, 1, c.high)};
    media.setLayout(c.layout);
    EXPECT_EQ(media.state, c.state) << c.layout;
    if (c.state != 0) continue;
    EXPECT_EQ(media.lowLabels.size(), static_cast<std::size_t>(c.low)) << c.layout;
    EXPECT_EQ(media.highLabels.size(), static_cast<std::size_t>(c.high)) << c.layout;
    // Every layout channel lives in exactly one of the two files.
    for (const std::int32_t label : media.layoutLabels)
      EXPECT_NE(media.lowChannels.count(label), media.highChannels.count(label)) << label;
  }
}

TEST(MediaLayout, CustomOrdersFromLabelNames) {
  enc_source_media_element media;
  media.channelOrderType = channelOrderCustom;
  testing::internal::CaptureStdout();
  media.setCustomChannelOrderFromLabels({"L", "R", "L"});
  const std::string printed = testing::internal::GetCapturedStdout();
  // The second L is reported but kept, so 0 appears twice.
  EXPECT_EQ(media.customChannelOrder, (std::vector<std::int32_t>{0, 2, 0}));
  EXPECT_EQ(printed, "\nvse_server : setCustomChannelOrderFromLabels SAME lbl (id 0) twice ! ");

  // An unknown name leaves its entry; a custom order of the layout's size is the file order.
  media.setCustomChannelOrderFromLabels({"Rs", "Ls", "nonsense", "LFE", "L", "R"});
  // The 0 at index 2 is left over from the first call's third name; the three new entries began as
  // -1 and were then filled.
  EXPECT_EQ(media.customChannelOrder, (std::vector<std::int32_t>{4, 3, 0, 8, 0, 2}));
  media.setCustomChannelOrderFromLabels({"Rs", "Ls", "C", "LFE", "L", "R"});
  media.setLayout(layoutSurround5_1);
  EXPECT_EQ(media.fileOrder, (std::vector<std::int32_t>{4, 3, 1, 8, 0, 2}));
  // L is fifth in the custom order, hence file channel 4; the ITU order would have given 0.
  EXPECT_EQ(media.fileChannels.at(0), 4);
  // A layout of another size empties the custom order.
  media.setLayout(layoutVimo13_1Ext);
  // Six entries cannot describe fourteen channels. The order type is still custom, so the file
  // order comes from the ITU fallback.
  EXPECT_TRUE(media.customChannelOrder.empty());
  EXPECT_EQ(media.fileOrder.size(), 14u);
}

TEST(MediaLayout, FileOrdersFollowTheOrderType) {
  struct Case {
    channel_order orderType;
    std::vector<std::int32_t> order;
  };
  // Layout 11, 7.1: ITU puts the back pair before the sides, SMPTE after.
  const Case cases[] = {
      {channelOrderItu, {0, 2, 1, 8, 5, 7, 3, 4}},
      {channelOrderSmpte, {0, 2, 1, 8, 3, 4, 5, 7}},
      {channelOrderProTools, {0, 2, 1, 8, 5, 7, 3, 4}},  // Pro Tools only above 8 channels
  };
  for (const Case& c : cases) {
    enc_source_media_element media;
    media.channelOrderType = c.orderType;
    media.setLayout(layoutSurround7_1);
    EXPECT_EQ(media.fileOrder, c.order) << channelOrderNumber(c.orderType);
  }
  enc_source_media_element mono;
  // With one channel the order type plays no part: the file order is the centre, number 1.
  mono.setLayout(layoutMono);
  EXPECT_EQ(mono.fileOrder, std::vector<std::int32_t>{1});
}

// The low file's share of a dual set, by channel count and layout.
TEST(MediaLayout, TheLowFileShareOfADualSet) {
  struct Case {
    std::int32_t channels;
    LayoutId layout;
    std::int32_t low;
  };
  // Eleven channels appear with all three of their shares, 5, 6 and 7. The counts 14, 16 and 8
  // take the default of 8, which for 7.1 leaves nothing to a high file.
  const Case cases[] = {{9, layoutVimo9_0, 5},      {10, layoutVimo9_1, 6},     {10, layoutVimo10_0, 6},
                        {11, layoutVimo11_0, 5},    {11, layoutVimo10_1, 6},    {11, layoutVimo11_0Ext, 7},
                        {12, layoutVimo11_1, 6},    {12, layoutVimo11_1Ext, 8}, {13, layoutVimo13_0Ext, 7},
                        {14, layoutVimo13_1Ext, 8}, {16, layout9_1_6, 8},       {8, layoutSurround7_1, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(dualLowFileShare(c.channels, c.layout), c.low) << c.channels << " channels, layout " << c.layout;
}

}  // namespace service_sources_enc_source_media_layout_test
