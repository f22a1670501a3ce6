#include "service/core/temp_folder.h"
#include "service/sources/adm/testing/adm_test_support.h"
#include "service/sources/enc_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace service_sources_enc_source_adm_intake_test {

// An ADM bed's layout follows its channel count and labels: 8 channels
// are 7.1 with any back (even one), 5.1.2 with neither backs nor height
// surrounds, "Vimo 8.0" with height surrounds.
TEST(AdmIntake, AnEightChannelBedIsLaidOutByItsBacksAndHeights) {
  const std::vector<std::string> surround51 = {"FrontLeft",           "FrontRight",   "FrontCentre",
                                               "LowFrequencyEffects", "SurroundLeft", "SurroundRight"};
  const auto with = [&surround51](std::vector<std::string> more) {
    std::vector<std::string> speakers = surround51;
    speakers.insert(speakers.end(), more.begin(), more.end());
    return speakers;
  };
  struct Case {
    const char* what;
    std::vector<std::string> speakers;
    LayoutId layout;
  };
  const Case cases[] = {
      {"7.1", with({"BackLeftMid", "BackRightMid"}), layoutSurround7_1},
      {"5.1 with one back and one height", with({"BackLeftMid", "TopFrontLeft"}), layoutSurround7_1},
      {"5.1.2", with({"TopFrontLeft", "TopFrontRight"}), layout5_1_2},
      {"4.0.4",
       {"FrontLeft", "FrontRight", "SurroundLeft", "SurroundRight", "TopFrontLeft", "TopFrontRight", "TopSurroundLeft",
        "TopSurroundRight"},
       layoutVimo8_0},
  };
  temp_folder dir{"adm-beds"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "/bed.wav";
    ASSERT_TRUE(adm_testing::writeAdmFileOf(path, adm_testing::directSpeakersBed(c.speakers, false),
                                            static_cast<std::uint32_t>(c.speakers.size()), 2000,
                                            adm_testing::sampleAt));
    enc_source source(3, 42);
    auto file = std::make_shared<enc_file>(path);
    file->type = enc_source::admFileType;
    file->status = enc_file::statusLocalFile;
    const auto media = source.getMediaElement(source.addMediaElement(-1, file));
    ASSERT_TRUE(media);
    media->fileType = enc_source::admFileType;
    testing::internal::CaptureStdout();
    media->fileDownloadedCallback(file, false);
    media->cancelJobAndWait();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(media->layout, c.layout);
    EXPECT_EQ(media->admBed512, c.layout == layout5_1_2);
  }
}

}  // namespace service_sources_enc_source_adm_intake_test
