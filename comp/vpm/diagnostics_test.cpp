/*
 * Checks messages from stream to record: each one is written through a temporary stream, whose
 * text is stored when the statement ends, and then read back from the record directly.
 */
#include "comp/vpm/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace vimo::vpm::v1::diagnostic {
namespace comp_vpm_diagnostics_test {

TEST(Diagnostics, WarningsAccumulateInOrderWithTheirCodes) {
  Context context = Context::make_owned(vimo::memory::Manager::heap());
  WarningStream(context, 0) << "first";
  // A nonzero code between two zeros shows that codes stay with their own warnings while the array
  // grows.
  WarningStream(context, 7) << "second " << uint32_t{2};
  WarningStream(context, 0) << "third";
  const auto* record = context.diagnostics;
  ASSERT_EQ(record->nr_warnings, 3u);
  EXPECT_STREQ(record->warnings[0].text, "first");
  EXPECT_STREQ(record->warnings[1].text, "second 2");
  EXPECT_EQ(record->warnings[1].code, 7u);
  EXPECT_STREQ(record->warnings[2].text, "third");
  EXPECT_EQ(record->error, nullptr);
}

TEST(Diagnostics, ErrorRecordIsReusedAndItsTextReplaced) {
  Context context = Context::make_owned(vimo::memory::Manager::heap());
  ErrorStream(context, 12) << "line " << int32_t{-3};
  // Kept so that the second error can be shown to use the same record, not just an equal one.
  vimo_vpm_v1_diagnostic_Message_t* first = context.diagnostics->error;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->text, "line -3");
  EXPECT_EQ(first->code, 12u);
  ErrorStream(context, 0) << "again";
  EXPECT_EQ(context.diagnostics->error, first);
  EXPECT_STREQ(first->text, "again");
  EXPECT_EQ(first->code, 0u);
}

TEST(Diagnostics, NumbersAreWrittenAsPrintfWritesThem) {
  struct Case {
    double value;
    const char* text;
  };
  // %g keeps six significant digits, so 1234567 becomes 1.23457e+06, and it changes to an exponent
  // for very small values.
  const Case cases[] = {{1, "1"}, {-51, "-51"}, {0.25, "0.25"}, {0.00000015, "1.5e-07"}, {1234567, "1.23457e+06"}};
  for (const Case& c : cases) {
    Context context = Context::make_owned(vimo::memory::Manager::heap());
    ErrorStream(context, 0) << c.value;
    EXPECT_STREQ(context.diagnostics->error->text, c.text);
  }
  Context context = Context::make_owned(vimo::memory::Manager::heap());
  // The largest uint64_t would print as -1 if it went through the signed overload.
  ErrorStream(context, 0) << uint64_t{18446744073709551615u} << " " << 1.01f;
  EXPECT_STREQ(context.diagnostics->error->text, "18446744073709551615 1.01");
}

TEST(Diagnostics, NoRecordOrNoMemoryDropsMessages) {
  Context nowhere;  // no record, empty manager
  ErrorStream(nowhere, 0) << "lost";
  WarningStream(nowhere, 0) << "lost";

  vimo_vpm_v1_diagnostic_Diagnostics_t record{};
  // Unlike nowhere, this context has a record, so the streams get as far as asking the empty
  // manager for memory.
  Context refusing;
  refusing.diagnostics = &record;
  ErrorStream(refusing, 0) << "lost";
  WarningStream(refusing, 0) << "lost";
  EXPECT_EQ(record.error, nullptr);
  EXPECT_EQ(record.nr_warnings, 0u);
}

}  // namespace comp_vpm_diagnostics_test
}  // namespace vimo::vpm::v1::diagnostic
