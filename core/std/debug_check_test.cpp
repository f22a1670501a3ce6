#include "core/std/debug_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace core_std_debug_check_test {

constexpr uint32_t kFailLine = __LINE__ + 2;
vimo_ReturnCode_t refuse_odd(int value) {
  if (value % 2 != 0) return VIMO_FAIL(VIMO_RC_INVALID_ARGUMENT);
  return VIMO_RC_OK;
}

// The place is recorded in every build, checks on or off.
TEST(DebugCheck, FailHandsBackTheCodeAndRecordsWhere) {
  vimo::debug::clear_last_failure();
  EXPECT_EQ(refuse_odd(2), VIMO_RC_OK);
  EXPECT_EQ(vimo::debug::last_failure().file, nullptr);

  EXPECT_EQ(refuse_odd(3), VIMO_RC_INVALID_ARGUMENT);
  const auto failure = vimo::debug::last_failure();
  EXPECT_EQ(failure.code, VIMO_RC_INVALID_ARGUMENT);
  ASSERT_NE(failure.file, nullptr);
  EXPECT_NE(std::strstr(failure.file, "debug_check_test.cpp"), nullptr);
  EXPECT_EQ(failure.line, kFailLine);
}

vimo_ReturnCode_t refuse_negative(int value) {
  if (value < 0) return VIMO_FAIL(VIMO_RC_OUT_OF_RANGE, "negative value");
  return VIMO_RC_OK;
}

// A reason is kept with its place in this build whatever its checks (a
// Release build hands it on as a checked one does); a failure without one
// leaves none behind, and clearing forgets both.
TEST(DebugCheck, FailKeepsTheReasonItWasGivenInThisBuild) {
  vimo::debug::clear_last_failure();
  EXPECT_EQ(refuse_negative(-1), VIMO_RC_OUT_OF_RANGE);
  const auto failure = vimo::debug::last_failure();
  EXPECT_EQ(failure.code, VIMO_RC_OUT_OF_RANGE);
  ASSERT_NE(failure.reason, nullptr);
  EXPECT_STREQ(failure.reason, "negative value");
  ASSERT_NE(failure.file, nullptr);
  EXPECT_NE(std::strstr(failure.file, "debug_check_test.cpp"), nullptr);

  EXPECT_EQ(refuse_odd(1), VIMO_RC_INVALID_ARGUMENT);
  EXPECT_EQ(vimo::debug::last_failure().reason, nullptr);
  EXPECT_EQ(vimo::debug::last_failure().code, VIMO_RC_INVALID_ARGUMENT);

  vimo::debug::clear_last_failure();
  EXPECT_EQ(vimo::debug::last_failure().file, nullptr);
  EXPECT_EQ(vimo::debug::last_failure().reason, nullptr);
  EXPECT_EQ(vimo::debug::last_failure().code, VIMO_RC_OK);
}

// Each thread keeps its own: a refusal on one is not seen on another.
TEST(DebugCheck, FailIsRecordedForTheCallingThreadOnly) {
  vimo::debug::clear_last_failure();
  std::thread other([] { static_cast<void>(refuse_negative(-5)); });
  other.join();
  EXPECT_EQ(vimo::debug::last_failure().reason, nullptr);
}

TEST(DebugCheck, AssertionStopsOnlyWhenChecksAreOn) {
  int evaluated = 0;
  auto count = [&] { return ++evaluated > 0; };
  VIMO_DASSERT(count());
  EXPECT_EQ(evaluated, vimo::debug::kChecksOn ? 1 : 0);
  if (vimo::debug::kChecksOn) {
    EXPECT_DEATH(VIMO_DASSERT(evaluated < 0), "check failed: evaluated < 0");
  } else {
    VIMO_DASSERT(evaluated < 0);  // not evaluated, not fatal
  }
}

}  // namespace core_std_debug_check_test
