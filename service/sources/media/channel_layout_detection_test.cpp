/*
 * Checks the layout detection at two levels. The choices by channel count and by type codes are
 * called directly with tables of expected results. WAV and FLAC files written to a temporary
 * folder go through detectChannelLayout and are judged by what lands in the enc_file record and in
 * the speaker_mask_layout. Probes of files that can be read run between CaptureStdout and
 * GetCapturedStdout, because the function prints a line for files of more than one channel.
 */
#include "service/sources/media/channel_layout_detection.h"

#include "service/core/temp_folder.h"
#include "service/sources/media/testing/masked_wav.h"
#include "service/tables/channel_order_tables.h"
#include "service/tables/layout_channels.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <fstream>

namespace service_sources_media_channel_layout_detection_test {

TEST(channel_layout_detection, DefaultLayoutByChannelCount) {
  // Counts without a layout are listed too, the gaps between 14 and 27 as well as 0, 28 and 64, so
  // a layout added for one of them fails here until its row changes.
  const std::vector<std::pair<int, LayoutId>> rows = {
      {1, layoutMono},         {2, layoutStereo},       {3, layoutLcr},          {4, layoutQuad},
      {5, layoutSurround5_0},  {6, layoutSurround5_1},  {7, layoutSurround7_0},  {8, layoutVimo8_0},
      {9, layoutVimo9_0},      {10, layoutVimo9_1},     {11, layoutVimo10_1},    {12, layoutVimo11_1Ext},
      {13, layoutVimo13_0Ext}, {14, layoutVimo13_1Ext}, {16, layout9_1_6},       {21, layoutVimoMax20_1},
      {23, layoutVimoMax22_1}, {24, layout22_2},        {27, layoutVimoMax26_1}, {0, layoutNone},
      {15, layoutNone},        {17, layoutNone},        {18, layoutNone},        {19, layoutNone},
      {20, layoutNone},        {22, layoutNone},        {25, layoutNone},        {26, layoutNone},
      {28, layoutNone},        {64, layoutNone},
  };
  for (const auto& [channels, layout] : rows)
    EXPECT_EQ(defaultLayoutForChannelCount(channels), layout) << channels << " channels";
}

TEST(channel_layout_detection, LayoutFromTheSpeakerMask) {
  struct row {
    const char* what;
    // One code for each channel: the number of codes is passed as the channel count, so a code
    // more or less moves the row to another case of the switch.
    std::vector<int> codes;
    LayoutId layout;
    bool itu;
  };
  // At eight channels, codes 28 and 29 give layout5_1_2, but with 128 ahead of them the counting
  // stops early and the result is layoutSurround7_1. At eleven, codes 20 and 21 are two backs and
  // lead to layoutVimo11_0Ext, while code 4 without backs leads to layoutVimo10_1. The fifteen
  // zeros lie below 128, so itu stays true although that count has no case.
  const std::vector<row> rows = {
      {"5.1", {1, 2, 3, 4, 5, 6}, layoutSurround5_1, true},
      {"5.1 with a discrete channel", {1, 2, 3, 4, 5, 128}, layoutSurround5_1, false},
      {"8 with top sides", {1, 2, 3, 4, 5, 6, 28, 29}, layout5_1_2, true},
      {"8 with one top side", {1, 2, 3, 4, 5, 6, 7, 28}, layout5_1_2, true},
      {"8 without tops", {1, 2, 3, 4, 5, 6, 10, 11}, layoutSurround7_1, true},
      {"8 with top sides, unusable mask", {1, 2, 3, 4, 5, 128, 28, 29}, layoutSurround7_1, false},
      {"10 without LFE or backs", {1, 2, 3, 5, 6, 12, 13, 15, 16, 18}, layoutVimo10_0, true},
      {"10 with LFE and top sides", {1, 2, 3, 4, 5, 6, 10, 11, 28, 29}, layout7_1_2, true},
      {"10 with LFE, no tops", {1, 2, 3, 4, 5, 6, 13, 15, 16, 18}, layoutVimo9_1, true},
      {"10 whose sides make 5/6 backs", {1, 2, 3, 5, 6, 10, 11, 12, 13, 15}, layoutVimo9_1, true},
      {"11 with rear pair", {1, 2, 3, 10, 11, 13, 15, 16, 18, 20, 21}, layoutVimo11_0Ext, true},
      {"11 with LFE, no backs", {1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 18}, layoutVimo10_1, true},
      {"11 with neither", {1, 2, 3, 5, 6, 12, 13, 14, 15, 16, 18}, layoutVimo11_0, true},
      {"11 unusable", {1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 200}, layoutVimo11_0Ext, false},
      {"12 with backs", {1, 2, 3, 4, 5, 6, 10, 11, 13, 15, 16, 18}, layoutVimo11_1Ext, true},
      {"12 without backs", {1, 2, 3, 4, 5, 6, 12, 13, 14, 15, 16, 18}, layoutVimo11_1, true},
      {"15 channels", std::vector<int>(15, 0), layoutMono, true},
  };
  for (const auto& r : rows) {
    // Starts as the opposite of the expected value, so the check fails if the function leaves it
    // unwritten.
    bool itu = !r.itu;
    EXPECT_EQ(layoutFromChannelTypes(static_cast<int>(r.codes.size()), r.codes, itu), r.layout) << r.what;
    EXPECT_EQ(itu, r.itu) << r.what;
  }
}

// A short WAV file of silence with the given channel set.
void writeWav(const std::string& path, const juce::AudioChannelSet& channels, int length = 480) {
  juce::File file(path);
  // A JUCE FileOutputStream appends to a file that exists, so any old contents have to go first.
  file.deleteFile();
  juce::WavAudioFormat format;
  std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(file));
  std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), 44100.0, channels, 24, {}, 0));
  // When no writer is made the stream still belongs to the caller, so the unique_ptr lets go of it
  // after this check; from then on the writer deletes it. A failed assertion leaves this helper
  // but not the test that called it.
  ASSERT_NE(writer, nullptr);
  stream.release();
  juce::AudioBuffer<float> silence(channels.size(), length);
  silence.clear();
  // The header gets its final sizes when `writer` is destroyed, so the file is ready to probe once
  // this function has returned.
  writer->writeFromAudioSampleBuffer(silence, 0, length);
}

TEST(channel_layout_detection, ProbesAWavHeaderIntoTheFileEntry) {
  temp_folder temp;
  const std::string surround = temp.path() + "/mix.wav";
  writeWav(surround, juce::AudioChannelSet::create5point1(), 480);

  int channels = 0;
  std::int64_t length = 0;
  enc_file entry(surround);
  testing::internal::CaptureStdout();
  EXPECT_EQ(detectChannelLayout(surround, channels, length, &entry), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(channels, 6);
  EXPECT_EQ(length, 480);
  EXPECT_EQ(entry.nrChannels, 6);
  EXPECT_EQ(entry.length, 480);
  EXPECT_EQ(entry.sampleRate, 44100.0f);
  EXPECT_EQ(entry.bitsPerSample, 24);
  EXPECT_FALSE(entry.floatingPoint);
  EXPECT_EQ(entry.layout, layoutSurround5_1);
  EXPECT_EQ(entry.channelOrderType, channelOrderItu);
  // Holds layoutSurround5_1 to the number 7 along with the wording. The check after it wants the
  // message at the very start of the output.
  EXPECT_NE(printed.find("   layout : 7  itu 1 \n"), std::string::npos) << printed;
  EXPECT_EQ(printed.rfind("\nvse_server : in file  channels : ", 0), 0u) << printed;
}

TEST(channel_layout_detection, MonoFilesGetNoLayoutAndUnreadableFilesChangeNothing) {
  temp_folder temp;
  const std::string mono = temp.path() + "/voice.wav";
  writeWav(mono, juce::AudioChannelSet::mono(), 100);
  int channels = 0;
  std::int64_t length = 0;
  enc_file entry(mono);
  testing::internal::CaptureStdout();
  detectChannelLayout(mono, channels, length, &entry);
  // A single channel returns before the layout step, so there is no message, and the record's
  // layout below is still unset.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(entry.layout, layoutUnset);

  // Neither value is 0, which is what the probe's own variables start from, so a write on the
  // failed path would show. The 48000 checked below works the same way: it is the rate a new
  // enc_file holds.
  int untouchedChannels = 3;
  std::int64_t untouchedLength = 9;
  enc_file missing(temp.path() + "/none.wav");
  EXPECT_EQ(detectChannelLayout(missing.path, untouchedChannels, untouchedLength, &missing), 0);
  EXPECT_EQ(untouchedChannels, 3);
  EXPECT_EQ(untouchedLength, 9);
  EXPECT_EQ(missing.nrChannels, 0);
  EXPECT_EQ(missing.sampleRate, 48000.0f);
}

using media_testing::distinctSample;
using media_testing::writeMaskedWav;

// A 24-bit FLAC file whose WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment is
// `tag` (none when empty).
void writeFlac(const std::string& path, int channels, const std::string& tag, int frames = 64) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  ASSERT_NE(encoder, nullptr);
  // libFLAC accepts settings and metadata before the init call and refuses them after it.
  FLAC__stream_encoder_set_channels(encoder, static_cast<unsigned>(channels));
  FLAC__stream_encoder_set_bits_per_sample(encoder, 24);
  FLAC__stream_encoder_set_sample_rate(encoder, 48000);
  FLAC__stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(frames));
  FLAC__StreamMetadata* comments = nullptr;
  if (!tag.empty()) {
    comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
        &entry, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK", tag.c_str()));
    // With false as the last argument the comment block takes over the entry's memory instead of
    // copying it, so the entry is not freed here.
    ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false));
    FLAC__stream_encoder_set_metadata(encoder, &comments, 1);
  }
  ASSERT_EQ(FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  std::vector<FLAC__int32> interleaved;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) interleaved.push_back(distinctSample(c, i));
  // The last argument counts frames, not single values: 64 frames of 8 channels are 512 values in
  // the buffer.
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), static_cast<unsigned>(frames)));
  EXPECT_TRUE(FLAC__stream_encoder_finish(encoder));
  FLAC__stream_encoder_delete(encoder);
  // The encoder refers to the block without owning it, so the block has to outlive the finish call
  // and is deleted by hand.
  if (comments != nullptr) FLAC__metadata_object_delete(comments);
}

// The speaker masks that common tools write, in WAV and FLAC files: each
// gives the layout of its speakers and the label of each file channel (in a
// custom order where the layout's ITU order differs), or, where the service
// has no such layout or the mask does not fit the channels, a reason naming
// the mask's speakers; the file's layout is then the count's.
TEST(channel_layout_detection, TheSpeakerMaskGivesTheLayout) {
  struct row {
    const char* what;
    int channels;
    std::uint32_t mask;
    // What the file's record should hold: the layout of the mask, or the count's layout in a row
    // with a refusal.
    LayoutId layout;
    std::vector<std::int32_t> order;  // empty: the layout's ITU order
    const char* refusal;              // a part of the reason, or empty
  };
  // 0x13F sets bits 0 to 5 and 8, so the surrounds come before the back centre, as in the ITU
  // order; 0x70F sets bits 0 to 3 and 8 to 10, which puts Cs ahead of Ls and Rs and makes the
  // order custom. 0x563F holds the top front pair, read as the top sides that 7.1.2 has. 0x40003
  // has three bits for three channels, so it passes the count check and is refused for bit 18.
  const std::vector<row> rows = {
      {"7.1", 8, 0x63F, layoutSurround7_1, {}, ""},
      {"5.1.2", 8, 0x503F, layout5_1_2, {}, ""},
      {"7.1.2", 10, 0x563F, layout7_1_2, {}, ""},
      {"6.1 back", 7, 0x13F, layoutSurround6_1, {}, ""},
      {"6.1 sides",
       7,
       0x70F,
       layoutSurround6_1,
       {channelNumber(channelL), channelNumber(channelR), channelNumber(channelC), channelNumber(channelLfe),
        channelNumber(channelCs), channelNumber(channelLs), channelNumber(channelRs)},
       ""},
      {"4.0", 4, 0x107, layoutLcrs, {}, ""},
      {"quad", 4, 0x33, layoutQuad, {}, ""},
      {"5.1 sides", 6, 0x60F, layoutSurround5_1, {}, ""},
      {"7.1 as the toolkit writes it",
       8,
       0x18060F,
       layoutSurround7_1,
       {channelNumber(channelL), channelNumber(channelR), channelNumber(channelC), channelNumber(channelLfe),
        channelNumber(channelLs), channelNumber(channelRs), channelNumber(channelLb), channelNumber(channelRb)},
       ""},
      {"2.1", 3, 0xB, layoutLcr, {}, "0xB (front left, front right, LFE) matches no speaker layout"},
      {"mask of fewer speakers",
       8,
       0x3F,
       layoutVimo8_0,
       {},
       "0x3F (front left, front right, front centre, LFE, back left, back right) names 6 speakers for its 8 channels"},
      {"mask of more speakers", 2, 0x7, layoutStereo, {}, "names 3 speakers for its 2 channels"},
      {"a reserved bit", 3, 0x40003, layoutLcr, {}, "no place for (bit 18)"},
      // The 6.6.1 table's speakers are a layout no mask may take.
      {"6.6.1", 14, 0x3FF0F, layoutVimo13_1Ext, {}, "matches no speaker layout"},
  };
  temp_folder temp;
  for (const auto& r : rows) {
    for (const bool flac : {false, true}) {
      // FLAC holds at most eight channels, so the wider rows run as WAV alone.
      if (flac && r.channels > 8) continue;
      SCOPED_TRACE(std::string(r.what) + (flac ? " FLAC" : " WAV"));
      const std::string path = temp.path() + "/masked" + (flac ? ".flac" : ".wav");
      char tag[16];
      // Pads to four digits: 0xB is written as 0x000B, while 0x18060F keeps its six.
      std::snprintf(tag, sizeof tag, "0x%04X", r.mask);
      if (flac)
        writeFlac(path, r.channels, tag);
      else
        writeMaskedWav(path, r.channels, r.mask);
      int channels = 0;
      std::int64_t length = 0;
      enc_file entry(path);
      speaker_mask_layout mask;
      testing::internal::CaptureStdout();
      detectChannelLayout(path, channels, length, &entry, nullptr, nullptr, &mask);
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(channels, r.channels);
      EXPECT_EQ(mask.mask, r.mask);
      EXPECT_EQ(entry.layout, r.layout);
      // The record's layout has been checked by now. A refused mask has no order to compare, so
      // the row ends after the reason and the unset layout.
      if (*r.refusal != '\0') {
        EXPECT_NE(mask.refusal.find(r.refusal), std::string::npos) << mask.refusal;
        EXPECT_EQ(mask.layout, layoutUnset);
        continue;
      }
      EXPECT_EQ(mask.refusal, "");
      EXPECT_EQ(mask.layout, r.layout);
      const auto itu = layoutFileOrder(r.layout, channel_order_kind::itu);
      // An empty order in the row stands for the layout's ITU order, and the same emptiness
      // decides the expected ituOrder and order type.
      EXPECT_EQ(mask.order, r.order.empty() ? itu : r.order);
      EXPECT_EQ(mask.ituOrder, r.order.empty());
      EXPECT_EQ(entry.channelOrderType, r.order.empty() ? channelOrderItu : channelOrderCustom);
    }
  }

  // A FLAC stream without the comment follows the format's own speakers
  // for its count: 7.1 for eight channels, 6.1 (back centre, sides) for seven.
  const std::string untagged = temp.path() + "/untagged.flac";
  for (const auto& [count, layout] : {std::pair{8, layoutSurround7_1}, std::pair{7, layoutSurround6_1},
                                      std::pair{6, layoutSurround5_1}, std::pair{2, layoutStereo}}) {
    writeFlac(untagged, count, "");
    int channels = 0;
    std::int64_t length = 0;
    enc_file entry(untagged);
    testing::internal::CaptureStdout();
    detectChannelLayout(untagged, channels, length, &entry);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(entry.layout, layout) << count;
  }

  // A WAV file that names no positions keeps the count's layout.
  const std::string plain = temp.path() + "/unmasked.wav";
  // Mask 0 makes layoutFromSpeakerMask return before it compares counts, so eight channels without
  // positions are not refused for naming too few speakers.
  writeMaskedWav(plain, 8, 0);
  int channels = 0;
  std::int64_t length = 0;
  enc_file entry(plain);
  speaker_mask_layout none;
  testing::internal::CaptureStdout();
  detectChannelLayout(plain, channels, length, &entry, nullptr, nullptr, &none);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(none.mask, 0u);
  EXPECT_EQ(none.refusal, "");
}

}  // namespace service_sources_media_channel_layout_detection_test
