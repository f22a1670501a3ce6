/*
 * Checks the name tables in both directions: text to id with literal cases, then id to text and
 * back over the whole id range. In the case tables 31 stands for "no such name", the value both
 * searches give for unmatched text.
 */
#include "core/audio/channel_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vimo::channel {
namespace core_audio_channel_names_test {

TEST(ChannelNames, ParsesLongAndShortNamesExactly) {
  struct Case {
    const char* text;
    int expected;
  };
  // The rejected texts are near misses: wrong case ("lfe"), a mere prefix ("Mo"), a trailing
  // space, and an ambisonic name. "LFE" and "LFE2" show that a name which begins another is kept
  // apart from it.
  const Case cases[] = {
      {"Left", 0},  {"L", 0},    {"LFE", 3},       {"LFE2", 20},  {"lfe", 31},
      {"Lfe2", 31}, {"M", 30},   {"Mono", 30},     {"Mo", 31},    {"", 31},
      {"T", 12},    {"Top", 12}, {"TopRight", 29}, {"TR", 29},    {"HeightCenterSurround", 15},
      {"HCs", 15},  {"Rw", 27},  {"Left ", 31},    {"AmbiW", 31},
  };
  for (const auto& c : cases) EXPECT_EQ(id_of(c.text), c.expected) << c.text;
  EXPECT_EQ(id_of(nullptr), VIMO_CHANNEL_ID_NONE);
}

TEST(ChannelNames, NamesRoundTripAndUnknownIdsGiveTheFallback) {
  for (int id = 0; id <= 30; ++id) {
    const auto channel = static_cast<vimo_channel_Id_t>(id);
    EXPECT_TRUE(is_known_id(channel));
    // With a null fallback, an id missing from the table would come back from id_of as 31 and fail
    // the comparison. The round trip also fails if two channels share a name, since the lower id
    // would win.
    EXPECT_EQ(id_of(long_name(channel, nullptr)), id);
    EXPECT_EQ(id_of(short_name(channel, nullptr)), id);
  }
  const char* fallback = "?";
  // These compare pointers, not text: the very fallback passed in must come back, null included.
  EXPECT_EQ(long_name(VIMO_CHANNEL_ID_NONE, fallback), fallback);
  EXPECT_EQ(short_name(static_cast<vimo_channel_Id_t>(-1), fallback), fallback);
  EXPECT_EQ(long_name(VIMO_CHANNEL_ID_NONE, nullptr), nullptr);
  EXPECT_FALSE(is_known_id(VIMO_CHANNEL_ID_NONE));
  EXPECT_STREQ(long_name(VIMO_CHANNEL_ID_LEFT_SURROUND, nullptr), "LeftSurround");
  EXPECT_STREQ(short_name(VIMO_CHANNEL_ID_LEFT_SURROUND, nullptr), "Ls");
}

TEST(AmbisonicNames, ParsesNamesAndLastLetters) {
  struct Case {
    const char* text;
    int expected;
  };
  // A last letter counts only in upper case and alone, so "w", the bare prefix "Ambi" and the
  // longer "AmbiWX" all give 31.
  const Case cases[] = {{"AmbiW", 0}, {"W", 0},     {"T", 6}, {"AmbiT", 6},   {"Q", 15},   {"AmbiQ", 15},
                        {"w", 31},    {"Ambi", 31}, {"", 31}, {"AmbiWX", 31}, {"Left", 31}};
  for (const auto& c : cases) EXPECT_EQ(ambisonic_index_of(c.text), c.expected) << c.text;
  EXPECT_EQ(ambisonic_index_of(nullptr), VIMO_AMBISONICS_CHANNEL_ID_NONE);
  for (int i = 0; i < 16; ++i) {
    const auto index = static_cast<vimo_ambisonics_channel_Id_t>(i);
    EXPECT_TRUE(is_ambisonic_index(index));
    EXPECT_EQ(ambisonic_index_of(ambisonic_name(index, nullptr)), i);
  }
  EXPECT_FALSE(is_ambisonic_index(static_cast<vimo_ambisonics_channel_Id_t>(16)));
  EXPECT_STREQ(ambisonic_name(static_cast<vimo_ambisonics_channel_Id_t>(16), "none"), "none");
}

}  // namespace core_audio_channel_names_test
}  // namespace vimo::channel
