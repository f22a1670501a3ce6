/*
 * Checks which rate changes SampleTime accepts and how latency_record divides a latency into
 * parts, with refusals expected as empty optionals.
 */
#include "comp/zu/decoder/core/sample_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "comp/zu/decoder/core/decoding_core.h"

namespace vimo::zu::decoder::v1 {
namespace comp_zu_decoder_core_sample_time_test {

// 1024 samples double to 2048 at 96000 and halve to 512 at 24000. An odd 1023 cannot be halved,
// 48000 to 44100 is no whole ratio, and UINT64_MAX doubled would overflow.
TEST(SampleTime, ConvertsOnlyByWholeFactors) {
  struct Case {
    SampleTime t;
    float to;
    std::optional<uint64_t> want;
  } cases[] = {
      {{1024, 48000}, 96000, 2048},
      {{1024, 48000}, 24000, 512},
      {{1024, 48000}, 48000, 1024},
      {{1023, 48000}, 24000, std::nullopt},
      {{1024, 48000}, 44100, std::nullopt},
      {{1024, 44100}, 48000, std::nullopt},
      {{1024, 0}, 48000, std::nullopt},
      {{1024, 48000}, 0, std::nullopt},
      {{1024, 48000}, std::nanf(""), std::nullopt},
      {{UINT64_MAX, 48000}, 96000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t.count << " at " << c.t.rate << " to " << c.to);
    EXPECT_EQ(c.t.convert(c.to), c.want);
  }
}

TEST(LatencyRecord, SplitsTheLatencyAroundTheGranularity) {
  // The last part equals the granularity and the middle one takes the rest: 1152 - 128 = 1024.
  const std::optional<LatencyRecord> r = latency_record({1152, 48000}, 48000, 128);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->parts[0], 0u);
  EXPECT_EQ(r->parts[1], 1024u);
  EXPECT_EQ(r->parts[2], 128u);
  // At twice the rate the latency doubles in frames.
  const std::optional<LatencyRecord> twice = latency_record({1280, 48000}, 96000, 256);
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->parts[1] + twice->parts[2], 2560u);
  EXPECT_FALSE(latency_record({1280, 48000}, 44100, 128).has_value());
  // A latency of 100 is smaller than the granularity of 128, so no record comes back.
  EXPECT_FALSE(latency_record({100, 48000}, 48000, 128).has_value());
}

}  // namespace comp_zu_decoder_core_sample_time_test
}  // namespace vimo::zu::decoder::v1
