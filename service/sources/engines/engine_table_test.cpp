#include "service/sources/engines/engine_table.h"

#include <gtest/gtest.h>

#include <string>

namespace service_sources_engines_engine_table_test {

// The failure line names the adapter, the call, the code with its text and
// the place the engine recorded with its reason, or says that none was recorded.
TEST(EngineFailureReport, NamesTheCallTheCodeAndThePlaceItWasDecided) {
  struct Case {
    const char* name;
    vimo::debug::Failure failure;
    const char* expected;
  };
  const Case cases[] = {
      {"place recorded",
       {VIMO_RC_OUT_OF_RANGE, "comp/engine.cpp", 42},
       "panner adapter: set_position(x) failed with 7 (VIMO_RC_INVALID_ARGUMENT: Invalid argument), decided at "
       "comp/engine.cpp:42 (4)"},
      {"place and reason recorded",
       {VIMO_RC_ERROR, "comp/engine.cpp", 7, "no time range bound"},
       "panner adapter: set_position(x) failed with 7 (VIMO_RC_INVALID_ARGUMENT: Invalid argument), decided at "
       "comp/engine.cpp:7 (1): no time range bound"},
      {"nothing recorded",
       {},
       "panner adapter: set_position(x) failed with 7 (VIMO_RC_INVALID_ARGUMENT: Invalid argument), no failure place "
       "recorded on this thread"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engineFailureText("panner adapter", "set_position(x)", VIMO_RC_INVALID_ARGUMENT, c.failure), c.expected)
        << c.name;
}

// The report hands every code back unchanged and prints only failures.
TEST(EngineFailureReport, HandsTheCodeBackAndPrintsOnlyAFailure) {
  vimo::debug::clear_last_failure();
  testing::internal::CaptureStderr();
  EXPECT_EQ(reportEngineCall("decoder adapter", "decode()", VIMO_RC_OK), VIMO_RC_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  EXPECT_EQ(reportEngineCall("decoder adapter", "decode()", VIMO_RC_NO_DATA), VIMO_RC_NO_DATA);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "decoder adapter: decode() failed with 11 (VIMO_RC_NO_DATA: No data), no failure place recorded on this "
            "thread\n");
}

}  // namespace service_sources_engines_engine_table_test
