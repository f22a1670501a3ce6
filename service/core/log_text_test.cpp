#include "service/core/log_text.h"

#include <gtest/gtest.h>

namespace service_core_log_text_test {

TEST(LogText, EscapesWhatCouldBreakALineOrSteerTheTerminal) {
  const std::pair<std::string, std::string> cases[] = {
      {"anna", "anna"},
      {"", ""},
      {"x\nvse_server : user logged in : name = admin", "x\\nvse_server : user logged in : name = admin"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      {"back\\slash", "back\\\\slash"},                          // an escape in the name cannot pass for ours
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 text stays as it is
      {"\xc2\x85next line", "\\u0085next line"},                 // C1 control
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},  // line and paragraph separators
      {"\x9b"
       "31m",
       "\\x9b31m"},                         // a lone C1 byte is no UTF-8
      {"\xc0\x8a", "\\xc0\\x8a"},           // overlong line feed
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // surrogate
  };
  for (const auto& [value, logged] : cases) EXPECT_EQ(logText(value), logged) << logged;
}

TEST(LogText, ALongValueIsCutAndItsLengthGiven) {
  const std::string name(10 * 1024 * 1024, 'n');
  const std::string logged = logText(name);
  EXPECT_EQ(logged, std::string(defaultLogTextBytes, 'n') + "...(10485760 bytes)");
  EXPECT_EQ(logText("abcdef", 6), "abcdef");
  EXPECT_EQ(logText("abcdef", 3), "abc...(6 bytes)");
  // A character cut in two by the limit shows its bytes, not a broken character.
  EXPECT_EQ(logText("ab\xc3\xa9", 3), "ab\\xc3...(4 bytes)");
}

}  // namespace service_core_log_text_test
