/*
 * Renders hand-made snapshots to text and checks which rows appear, in what order and with which
 * numbers, then checks the labels on their own. The text tests go through summary_text, which
 * opens the profiling node that write_profiling_marks expects to find open.
 */
#include "v3denc/core/profile/profiling_marks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vimo::v3denc::v1::encoder {
namespace v3denc_core_profile_profiling_marks_test {

std::string summary_text(const profile::instrument::Snapshot& snapshot, float total) {
  std::ostringstream out;
  {
    // The inner block ends the scope and the writer before the text is read, so whatever they
    // write on destruction is included.
    naft::Writer writer(out, false);
    naft::Scope profiling = writer.root.open_member("Profiling", true);
    write_profiling_marks(snapshot, ProfilingSummary{&total, &profiling});
  }
  return out.str();
}

TEST(ProfilingMarks, NoTimeNoRows) {
  profile::instrument::Snapshot snapshot{};
  EXPECT_EQ(summary_text(snapshot, 1.0f), "[Profiling]\n");
}

TEST(ProfilingMarks, RowsInIdOrderWithDurationAndShare) {
  profile::instrument::Snapshot snapshot{};
  snapshot.time_ns[290] = 250'000'000;  // tmp_9, listed last although longest
  snapshot.time_ns[1] = 125'000'000;    // Unknown
  snapshot.time_ns[7] = 125'000'000;
  // Against a total of 0.5 s, 0.125 s is 25 percent and 0.25 s is 50; these durations are exact in
  // binary, so the text has no rounding digits.
  const std::string text = summary_text(snapshot, 0.5f);
  const auto unknown = text.find("(name:Unknown)(duration:0.125)(pct:25)");
  const auto seventh = text.find("(name:instrument_7)(duration:0.125)(pct:25)");
  const auto tmp9 = text.find("(name:tmp_9)(duration:0.25)(pct:50)");
  ASSERT_NE(unknown, std::string::npos) << text;
  ASSERT_NE(seventh, std::string::npos) << text;
  ASSERT_NE(tmp9, std::string::npos) << text;
  EXPECT_LT(unknown, seventh);
  EXPECT_LT(seventh, tmp9);
  std::size_t marks = 0;
  for (auto at = text.find("[Mark]"); at != std::string::npos; at = text.find("[Mark]", at + 1)) ++marks;
  EXPECT_EQ(marks, 3u);
}

TEST(ProfilingMarks, InstrumentNames) {
  EXPECT_STREQ(instrument_name(0), "All");
  EXPECT_STREQ(instrument_name(1), "Unknown");
  EXPECT_STREQ(instrument_name(281), "tmp_0");
  EXPECT_STREQ(instrument_name(290), "tmp_9");
  EXPECT_STREQ(instrument_name(2), "instrument_2");
  // 290 has a name and 291 has none, which pins the table at 291 entries.
  EXPECT_STREQ(instrument_name(291), "");
}

}  // namespace v3denc_core_profile_profiling_marks_test
}  // namespace vimo::v3denc::v1::encoder
