/*
 * Runs parseIsoDump on small dumps put together from strings. One helper wraps track text in the
 * root and movie box, another builds a single track, and the constants combine them into a video,
 * an audio and a time-code track that the tests reuse in different orders. The expected numbers
 * follow from those constants, so a change to one of them reaches several tests. Some tests parse
 * twice into the same record, where the values left by the first call matter to the second.
 */
#include "service/sources/media/iso_dump_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace service_sources_media_iso_dump_parser_test {

// The declaration, the comment and the MovieHeaderBox are there for the parser to step over. With
// no tracks the result is a well-formed dump whose movie box holds no track.
std::string dump(const std::string& tracks) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--MP4Box dump trace-->\n<IsoMediaFile Name=\"in.mp4\">\n"
         "<MovieBox Size=\"100\" Type=\"moov\">\n<MovieHeaderBox TimeScale=\"1000\"/>\n" +
         tracks + "</MovieBox>\n</IsoMediaFile>\n";
}

// An empty header leaves out the MediaHeaderBox, while the SampleTableBox is present even when its
// content is empty.
std::string track(const std::string& handler, const std::string& header, const std::string& sampleTable) {
  return "<TrackBox><TrackHeaderBox TrackID=\"1\"/><MediaBox>" + header + "<HandlerBox hdlrType=\"" + handler +
         "\" Name=\"h\"/><MediaInformationBox><DataInformationBox/><SampleTableBox>" + sampleTable +
         "</SampleTableBox></MediaInformationBox></MediaBox></TrackBox>\n";
}

// The empty compressor name makes the parser fall back to the codec name of the entry kind.
const std::string avcEntry =
    "<SampleDescriptionBox><AVCSampleEntryBox DataReferenceIndex=\"1\" Width=\"1920\" Height=\"1080\" "
    "CompressorName=\"\"/></SampleDescriptionBox>";
// 240240 / 24000 = 10.01 s.
const std::string videoHeader = "<MediaHeaderBox TimeScale=\"24000\" Duration=\"240240\"/>";
// Two entries, so the count has to be summed: 200 + 40 = 240 samples. The parser does not read
// SampleDelta.
const std::string videoTimes =
    "<TimeToSampleBox><TimeToSampleEntry SampleDelta=\"1001\" SampleCount=\"200\"/>"
    "<TimeToSampleEntry SampleDelta=\"1001\" SampleCount=\"40\"/></TimeToSampleBox>";
// Built from the strings above during static initialization, which runs in order of definition
// within a file; it has to stay below them.
const std::string videoTrack = track("vide", videoHeader, avcEntry + videoTimes);
const std::string audioTrack = track("soun", "<MediaHeaderBox TimeScale=\"48000\" Duration=\"480000\"/>",
                                     "<SampleDescriptionBox><MPEGAudioSampleDescriptionBox/></SampleDescriptionBox>");
// Gives 24000 / 1000 = 24, far enough from the video track's 23.976 to show which track set the
// rate.
const std::string timeCodeTrack =
    track("tmcd", "<MediaHeaderBox TimeScale=\"24000\" Duration=\"240240\"/>",
          "<SampleDescriptionBox><TimeCodeSampleEntryBox FrameDuration=\"1000\"/></SampleDescriptionBox>");

TEST(ParseIsoDump, VideoAudioAndTimeCodeTracks) {
  video_info info;
  // The parser prints its durations to standard output; capturing them lets the test compare the
  // exact text, including the line order, which follows the tracks.
  testing::internal::CaptureStdout();
  EXPECT_EQ(parseIsoDump(dump(videoTrack + audioTrack), info), 0);
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_DOUBLE_EQ(info.durationSec, 10.01);
  EXPECT_EQ(info.videoDuration, 240240);
  EXPECT_FLOAT_EQ(info.frameRate, static_cast<float>(240 / 10.01));
  EXPECT_EQ(info.width, 1920);
  EXPECT_EQ(info.height, 1080);
  EXPECT_EQ(info.codecName, "H.264");
  EXPECT_FLOAT_EQ(info.audioTimeScale, 48000.0f);
  EXPECT_EQ(info.audioDuration, 480000u);
  EXPECT_FLOAT_EQ(info.audioDurationSec, 10.0f);
  EXPECT_EQ(printed, "\nvse_server : video time = 10.010000 s\nvse_server : audio time = 10.000 s");

  // A time-code track after the video track: its frame duration in the
  // video's time units gives the rate.
  EXPECT_EQ(parseIsoDump(dump(videoTrack + timeCodeTrack), info), 0);
  EXPECT_FLOAT_EQ(info.frameRate, 24.0f);
}

TEST(ParseIsoDump, TimeCodeBeforeVideoGivesZeroThenTheVideoRateReplacesIt) {
  video_info info;
  // Starting from a rate other than 0 shows that the time-code track really writes its 0.
  info.frameRate = 50.0f;
  EXPECT_EQ(parseIsoDump(dump(timeCodeTrack), info), 0);
  EXPECT_EQ(info.frameRate, 0.0f);
  // The time scale does not carry over between calls, so the time-code track writes 0 again before
  // the video track sets the rate.
  EXPECT_EQ(parseIsoDump(dump(timeCodeTrack + videoTrack), info), 0);
  EXPECT_FLOAT_EQ(info.frameRate, static_cast<float>(240 / 10.01));
}

TEST(ParseIsoDump, SampleEntryKindsAndCompressorName) {
  const struct {
    const char* entries;
    const char* codec;
  } cases[] = {
      {"<MPEGVisualSampleDescriptionBox Width=\"640\" Height=\"480\"/>", "MPEG-4"},
      {"<HEVCSampleEntryBox Width=\"640\" Height=\"480\"/>", "H.265"},
      {"<HEVCSampleEntryBox Width=\"640\" Height=\"480\" CompressorName=\"x265\"/>", "x265"},
      // The first kind in the order AVC, MPEG-4, HEVC wins over document order.
      {"<HEVCSampleEntryBox Width=\"1\" Height=\"1\"/><AVCSampleEntryBox Width=\"640\" Height=\"480\" "
       "CompressorName=\"AVC Coding\"/>",
       "AVC Coding"},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so that no value can come from the case before.
    video_info info;
    const std::string entries = std::string("<SampleDescriptionBox>") + c.entries + "</SampleDescriptionBox>";
    EXPECT_EQ(parseIsoDump(dump(track("vide", videoHeader, entries)), info), 0) << c.entries;
    EXPECT_EQ(info.codecName, c.codec) << c.entries;
    EXPECT_EQ(info.width, 640) << c.entries;
    EXPECT_EQ(info.height, 480) << c.entries;
  }

  // An unknown entry kind leaves the picture fields as they were.
  video_info info;
  // A preset name tells a field left alone from one that was cleared.
  info.codecName = "old";
  const std::string other = "<SampleDescriptionBox><VP9SampleEntryBox Width=\"2\"/></SampleDescriptionBox>";
  EXPECT_EQ(parseIsoDump(dump(track("vide", videoHeader, other)), info), 0);
  EXPECT_EQ(info.codecName, "old");
  // Still the initial 0, not the 2 in the unknown entry.
  EXPECT_EQ(info.width, 0);
}

TEST(ParseIsoDump, MissingVideoBoxes) {
  // TimeScale 0: the duration stays as it was, so a record at 0 gets no rate.
  video_info info;
  EXPECT_EQ(
      parseIsoDump(dump(track("vide", "<MediaHeaderBox TimeScale=\"0\" Duration=\"240240\"/>", avcEntry + videoTimes)),
                   info),
      0);
  EXPECT_EQ(info.durationSec, 0.0);
  EXPECT_EQ(info.frameRate, 0.0f);
  // The unit count is stored whatever the time scale is; only the seconds need a scale of at least
  // 1.
  EXPECT_EQ(info.videoDuration, 240240);
  EXPECT_EQ(info.width, 1920);

  // No sample description: the rate still comes from the time-to-sample box.
  video_info noDescription;
  // The two boxes are read independently, so the rate is found although size and codec are not.
  EXPECT_EQ(parseIsoDump(dump(track("vide", videoHeader, videoTimes)), noDescription), 0);
  EXPECT_FLOAT_EQ(noDescription.frameRate, static_cast<float>(240 / 10.01));
  EXPECT_EQ(noDescription.width, 0);
  EXPECT_EQ(noDescription.codecName, "");

  // A single sample gives no rate.
  video_info oneSample;
  // Dividing one sample by 10.01 s would give a rate of about 0.1; the parser asks for at least
  // two samples.
  const std::string single = "<TimeToSampleBox><TimeToSampleEntry SampleCount=\"1\"/></TimeToSampleBox>";
  EXPECT_EQ(parseIsoDump(dump(track("vide", videoHeader, single)), oneSample), 0);
  EXPECT_EQ(oneSample.frameRate, 0.0f);
  EXPECT_DOUBLE_EQ(oneSample.durationSec, 10.01);
}

TEST(ParseIsoDump, LongVideoDurationsKeepTheirSeconds) {
  // 2^31 + 1000 units at 90 kHz: more than a 32-bit count holds.
  video_info info;
  const std::string header = "<MediaHeaderBox TimeScale=\"90000\" Duration=\"2147484648\"/>";
  EXPECT_EQ(parseIsoDump(dump(track("vide", header, "")), info), 0);
  EXPECT_DOUBLE_EQ(info.durationSec, 2147484648.0 / 90000.0);
  // The stored count stops at 2^31 - 1, while the seconds above come from the full 64-bit value,
  // about 23861 s.
  EXPECT_EQ(info.videoDuration, 2147483647);
}

TEST(ParseIsoDump, ResultCodes) {
  // Without a MediaBox the handler lookup yields null, which ends the scan before any track is
  // counted, even with a good video track behind it.
  const std::string noMedia = "<TrackBox><TrackHeaderBox/></TrackBox>";
  const struct {
    std::string text;
    int result;
  } cases[] = {
      {"", -3},
      {"not xml at all", -3},
      {"<IsoMediaFile><MovieBox>", -3},  // truncated
      {"<?xml version=\"1.0\"?><OtherRoot><MovieBox/></OtherRoot>", -3},
      {"<IsoMediaFile><MediaDataBox/></IsoMediaFile>", -1},
      {dump(""), -3},                    // no track
      {dump(noMedia + videoTrack), -3},  // the scan ends at the first track without a media box
      {dump(track("hint", "", "")), 0},  // a handler of another type still counts as a track
  };
  for (const auto& c : cases) {
    video_info info;
    EXPECT_EQ(parseIsoDump(c.text, info), c.result) << c.text;
  }

  // Nesting far deeper than any dump is refused, not recursed into.
  std::string deep;
  // The tags are left open, so the text is malformed as well as deep; the call has to come back
  // with an error code either way.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  video_info info;
  EXPECT_EQ(parseIsoDump("<IsoMediaFile>" + deep, info), -3);
}

TEST(ParseIsoDump, EntitiesAreNeverExpanded) {
  const std::string entry =
      "<SampleDescriptionBox><AVCSampleEntryBox Width=\"8\" Height=\"8\" "
      "CompressorName=\"&xxe;\"/></SampleDescriptionBox>";
  // The text before the root element is cut off, since an XML declaration may only stand at the
  // very start and the DOCTYPE now goes there. That prefix does not depend on the tracks, so its
  // length can be measured on an empty dump.
  const std::string text = "<!DOCTYPE IsoMediaFile [<!ENTITY xxe SYSTEM \"file:///etc/hostname\">]>" +
                           dump(track("vide", "", entry)).substr(dump("").find("<IsoMediaFile"));
  video_info info;
  // The track has no media header; its handler alone is enough for a result of 0.
  EXPECT_EQ(parseIsoDump(text, info), 0);
  // The reference stays in the name as literal text, neither replaced nor dropped.
  EXPECT_EQ(info.codecName, "&xxe;");
}

TEST(ParseIsoDump, FieldsFoundBeforeABrokenTrackKeepTheirValues) {
  video_info info;
  // Captured only to keep the audio line out of the test log; the text is not checked.
  testing::internal::CaptureStdout();
  // The result is 0 because the audio track was counted before the broken one ended the scan.
  EXPECT_EQ(parseIsoDump(dump(audioTrack + "<TrackBox/>" + videoTrack), info), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_FLOAT_EQ(info.audioDurationSec, 10.0f);
  EXPECT_EQ(info.durationSec, 0.0);  // the video track after the broken one is never read
}

}  // namespace service_sources_media_iso_dump_parser_test
