// Small shared helpers: vocabulary lookups, time stamps, sample conversion,
// channel labels and the Zu bit-rate steps.
#include "service/core/channel_label_text.h"
#include "service/core/sample_helpers.h"
#include "service/core/service_root.h"
#include "service/core/service_vocabulary.h"
#include "service/core/session_core_constants.h"
#include "service/core/timestamp.h"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace service_core_service_helpers_test {

// Ids outside 0 to 4 fall back to the name of id 0, as 5 and -1 show. The way back ignores case
// and takes several spellings for one type, so the two lookups are not exact inverses.
TEST(ServiceVocabulary, EncoderTypeNames) {
  const std::pair<int, const char*> names[] = {{0, "Vimo-Codec"},     {1, "Vimo-Zu"}, {2, "Convert"},
                                               {3, "Vimo-HeadPhone"}, {4, "Meta"},    {5, "Vimo-Codec"},
                                               {-1, "Vimo-Codec"}};
  for (const auto& [id, name] : names) EXPECT_EQ(encTypeName(encoder_type{id}), name) << id;

  // A name must match whole: "zu" gives 1, but "zu " with its trailing space is not trimmed and
  // gives 0, the same answer as for an empty name.
  const std::pair<const char*, int> ids[] = {{"VIMO-ZU", 1},
                                             {"zu", 1},
                                             {"Convert", 2},
                                             {"INP", 2},
                                             {"meta", 4},
                                             {"VHP", 3},
                                             {"vimo-headphone", 3},
                                             {"Vimo-HeadPhones", 3},
                                             {"Vimo-Codec", 0},
                                             {"", 0},
                                             {"zu ", 0}};
  for (const auto& [name, id] : ids) EXPECT_EQ(encTypeNumber(encTypeFromName(name)), id) << name;
}

// Names match whole and without regard to case, and several may share a code. 18 is the answer for
// a name that is not known: "wav " is not trimmed, and "mp4a2" does not pass as "mp4a".
TEST(ServiceVocabulary, FileTypeNames) {
  const std::pair<const char*, int> cases[] = {{"wav", 0},
                                               {"Mono Channel WAV", 0},
                                               {"Multi_WAV_ITU", 1},
                                               {"multi_wav_smpte", 1},
                                               {"multi channel wav", 1},
                                               {"multi_wav", 1},
                                               {"dual_mc_wav", 2},
                                               {"vpm", 3},
                                               {"ADM", 4},
                                               {"FLAC", 6},
                                               {"v3ds", 7},
                                               {"mp4", 8},
                                               {"wav+flac", 9},
                                               {"mwav_hdr", 10},
                                               {"embedded", 11},
                                               {"m4a", 12},
                                               {"mp4a", 12},
                                               {"MASTER TOC", 13},
                                               {"toc", 13},
                                               {"frag", 14},
                                               {"HLS", 14},
                                               {"video", 15},
                                               {"image", 16},
                                               {"", 18},
                                               {"wav ", 18},
                                               {"mp4a2", 18},
                                               {"unknown", 18}};
  // The quotes in the message make an empty name or a trailing space visible when a case fails.
  for (const auto& [name, code] : cases) EXPECT_EQ(fileTypeNumber(fileTypeFromName(name)), code) << '"' << name << '"';
}

// The expected stamps are written in UTC while the code under test formats local time, so the zone
// is pinned for each test. TZ belongs to the whole process, hence the restore afterwards; tzset
// makes the C library take up each change.
class LocalTimeIsUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // Copied before setenv runs, because the pointer from getenv may no longer hold the old text
    // once the variable changes.
    if (tz) oldTz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    // A TZ that was set but empty is not the same as one that was unset, so the flag decides
    // between restoring and removing; the text alone could not tell them apart.
    if (hadTz_)
      ::setenv("TZ", oldTz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

// A tick is 100 ns, counted from 1970: 16000000000000000 / 10000000 is 1600000000 seconds, which
// is 2020-09-13 12:26:40. Adding 9999999 ticks stays just below the next second, so the stamp is
// the same.
TEST_F(LocalTimeIsUtc, TimestampsFromTicks) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "19700101_000000"},
      {16000000000000000LL, "20200913_122640"},
      {16000000009999999LL, "20200913_122640"},  // the remainder is dropped
      {17661456000000000LL, "20251219_120000"},
  };
  for (const auto& [ticks, text] : cases) {
    EXPECT_EQ(timestampFromTicks(ticks), text) << ticks;
    EXPECT_EQ(formatTimestamp(ticks), text) << ticks;
  }
}

TEST_F(LocalTimeIsUtc, TimestampNowHasTheFixedForm) {
  const std::string now = timestampNow();
  // Eight digits of date, the underscore and six digits of time make 15. The assert ends the test
  // here on a shorter text, before now[8] is read.
  ASSERT_EQ(now.size(), 15u);
  EXPECT_EQ(now[8], '_');
  EXPECT_EQ(now.find_first_not_of("0123456789_"), std::string::npos);
  // Comparing as text works because both sides are four digits wide; it needs a machine whose
  // clock is set to 2024 or later.
  EXPECT_GE(now.substr(0, 4), "2024");
}

// The scale is 2^23: 4194304 / 8388608 is 0.5, and 1 becomes 2^-23. These results are exact in a
// float, so plain equality is used. The sixth slot is a marker beyond the five samples converted.
TEST(SampleHelpers, Int24ToFloat) {
  const std::int32_t in[] = {8388608, -8388608, 1, 0, 4194304};
  float out[6] = {9, 9, 9, 9, 9, 9};
  int24ToFloat(in, out, 5);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(out[2], std::ldexp(1.0f, -23));
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_EQ(out[4], 0.5f);
  EXPECT_EQ(out[5], 9.0f);  // nothing past the count
  // A count of zero writes nothing, so out[0] keeps the 1.0 of the call before.
  int24ToFloat(in, out, 0);
  EXPECT_EQ(out[0], 1.0f);
}

TEST(SampleHelpers, FloatToInt24ClipsAtFullScaleInEveryLane) {
  // 21 values: whole groups of the vector path and a scalar tail, each
  // value of the table once in each.
  const float values[] = {1.0f, -1.5f, 0.5f, 2.0f, -1.0f, std::nanf(""), 0.99999988f};
  // 1.0 would scale to 8388608, one more than 24 bits hold, and is clipped to 8388607, while -1.0
  // fits as -8388608. NaN comes out as the lowest value, and 0.99999988 is 8388607 / 8388608,
  // reached without clipping.
  const std::int32_t expected[] = {8388607, -8388608, 4194304, 8388607, -8388608, -8388608, 8388607};
  std::vector<float> in;
  for (int round = 0; round < 3; ++round) in.insert(in.end(), std::begin(values), std::end(values));
  // One slot more than the input, holding 9, shows whether the vector path writes beyond the
  // count.
  std::vector<std::int32_t> out(in.size() + 1, 9);
  floatToInt24(in.data(), out.data(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], expected[i % 7]) << i;
  EXPECT_EQ(out.back(), 9);
  float back = 0;
  int24ToFloat(&expected[0], &back, 1);
  EXPECT_FLOAT_EQ(back, 0.99999988f);
}

// The one pass over a reader's integers gives what the float road gives:
// the floats a read makes of them, floatToInt24 of those floats (the
// 16-bit value times 256, the 24-bit value itself) and their peak.
TEST(SampleHelpers, LeftJustifiedSamplesAreTheFloatRoadsInEveryLane) {
  // Multiplying by 65536 or 256 places a 16-bit or 24-bit value at the top of the 32 bits. The low
  // 8 bits are always zero, so at most 24 bits carry the value and a float holds it exactly.
  const std::int32_t values[] = {
      -32768 * 65536,  // 16-bit extremes, left-justified as a reader gives them
      32767 * 65536,
      -8388608 * 256,  // 24-bit extremes
      8388607 * 256,  0, 256, -256, 1234 * 65536, -5678 * 256,
  };
  constexpr std::size_t kinds = std::size(values);
  std::vector<std::int32_t> samples;
  for (int round = 0; round < 3; ++round) samples.insert(samples.end(), std::begin(values), std::end(values));
  const std::size_t count = samples.size();  // 27: whole groups of eight and a tail
  samples.push_back(77);
  std::vector<float> floats(count + 1, 9.0f);
  // The call works in place: samples is overwritten with the 24-bit integers while floats receives
  // the scaled values. That is why the loop below takes its inputs from values and not from
  // samples.
  const float peak = takeLeftJustifiedSamples(samples.data(), floats.data(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t v = values[i % kinds];
    const float read = static_cast<float>(v) / 2147483648.0f;
    std::int32_t road = 0;
    floatToInt24(&read, &road, 1);
    EXPECT_EQ(floats[i], read) << i;
    EXPECT_EQ(samples[i], road) << i;
    // Nothing is rounded here, since v is a multiple of 256: -5678 * 256 comes back as -5678.
    EXPECT_EQ(samples[i], v / 256) << i;
  }
  EXPECT_EQ(samples[0], -32768 * 256);
  EXPECT_EQ(samples[1], 32767 * 256);
  EXPECT_EQ(peak, 1.0f);  // -32768 and -8388608 are full scale
  // The extra element at the end of each vector must keep its marker, although 27 is not a
  // multiple of eight.
  EXPECT_EQ(samples.back(), 77);
  EXPECT_EQ(floats.back(), 9.0f);
  // The peak of a tail alone, and of a whole group without the extremes.
  std::int32_t tail[] = {3 * 65536};
  float tailFloat = 0.0f;
  EXPECT_EQ(takeLeftJustifiedSamples(tail, &tailFloat, 1), 3.0f / 32768.0f);
  std::vector<std::int32_t> quiet(16, -100 * 65536);
  // Sixteen samples leave no tail, and the loudest sits inside the second group of eight, so the
  // peak must be gathered across groups and lanes. It is positive among negatives: 200 beats a
  // magnitude of 100.
  quiet[13] = 200 * 65536;
  std::vector<float> quietFloats(16);
  EXPECT_EQ(takeLeftJustifiedSamples(quiet.data(), quietFloats.data(), quiet.size()), 200.0f / 32768.0f);
}

// Ids without a label, inside the range or below it, give an empty text. With the flag set the
// label table is not used: 0 is "low" and the other ids tried, even -5, are "high".
TEST(ChannelLabelText, LabelsAndDualFiles) {
  const std::pair<int, const char*> labels[] = {
      {0, "L"},   {1, "C"},   {3, "Ls"}, {8, "LFE"}, {12, "HLs"}, {17, "T"},    {24, "Rw"}, {25, ""}, {26, ""},
      {27, "TL"}, {28, "TR"}, {29, ""},  {30, ""},   {31, "LFE"}, {32, "LFE2"}, {33, ""},   {-1, ""}};
  for (const auto& [id, label] : labels) EXPECT_EQ(channelLabelText(id, false), label) << id;
  EXPECT_EQ(channelLabelText(0, true), "low");
  EXPECT_EQ(channelLabelText(1, true), "high");
  EXPECT_EQ(channelLabelText(-5, true), "high");
}

TEST(SessionCoreConstants, ZuBitRateSteps) {
  ASSERT_EQ(zuBitRateSteps.size(), 57u);
  EXPECT_EQ(zuBitRateSteps.front(), 48.0f);
  EXPECT_EQ(zuBitRateSteps.back(), 24576.0f);
  // Strictly rising, so a repeated step fails as well as one out of order.
  for (std::size_t i = 1; i < zuBitRateSteps.size(); ++i) EXPECT_LT(zuBitRateSteps[i - 1], zuBitRateSteps[i]);

  // The answer is the next step strictly above the rate: 47.5 gives 48, but 48 itself gives 64.
  // From the last step on there is none above, so 24576 and 30000 come back unchanged.
  const std::pair<float, float> rounding[] = {{0, 48},      {47.5f, 48},    {48, 64},       {64, 80},      {1000, 1024},
                                              {2304, 2560}, {24575, 24576}, {24576, 24576}, {30000, 30000}};
  for (const auto& [rate, step] : rounding) EXPECT_EQ(zuBitRateStepAbove(rate), step) << rate;
  EXPECT_EQ(abrFolderName, "ABR");
  EXPECT_EQ(serviceRoot, "/VES");
}

}  // namespace service_core_service_helpers_test
