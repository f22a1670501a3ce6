/*
 * Pins the session texts and the rules for finding them. The cases run through tables of inputs
 * and expected results, and cover gaps in the codes, combined warning bits and values outside the
 * tables. A failing comparison in a loop prints the input that caused it.
 */
#include "service/tables/session_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Texts = std::vector<std::string>;

TEST(SessionTexts, ErrorTexts) {
  EXPECT_EQ(sessionErrorTexts.size(), 24u);
  // A null text marks a code that must have no entry; 13 is the gap inside the range, 25 and -1
  // lie outside it.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "OK"},
      {5, "Source Is Missing File(s)"},
      {12, "Source File Has Zero Samples (bad or wrong file)"},
      {13, nullptr},
      {23, "Vimo Codec : layout NOT supported for samplerate 96k"},
      {24, "Vimo Codec : layout NOT supported"},
      {25, nullptr},
      {-1, nullptr},
  };
  for (auto [code, text] : cases) {
    const std::string* found = findText(sessionErrorTexts, code);
    if (text == nullptr) {
      EXPECT_EQ(found, nullptr) << code;
      EXPECT_EQ(textOf(sessionErrorTexts, code), "") << code;
    } else {
      // ASSERT leaves the test on a null pointer, before the next line dereferences it.
      ASSERT_NE(found, nullptr) << code;
      EXPECT_EQ(*found, text);
    }
  }
}

TEST(SessionTexts, WarningLists) {
  const std::pair<int64_t, Texts> cases[] = {
      {0, {}},
      {512 | 1,
       {"One or More Element Source Layouts Have Been Remapped!", "Custom Layout in Config is smaller than Source"}},
      {65536, {}},
      {16384 | 8192,
       {"Headphone render clipped: samples capped at full scale in the written file",
        "Input clipped: source samples beyond full scale capped at it in the written files"}},
      {int64_t{1} << 40, {}},
      {int64_t{1} << 31, {}},
      {-1, {}},  // every bit: the sixteen texts in bit order
      {2048 | 16, {"MP4Box binary NOT Found", "Video is skipped as duration does not match audio"}},
  };
  for (const auto& [warnings, texts] : cases) {
    // For -1 the empty list in the case is only a placeholder. The result is checked by its count,
    // 16, and its two ends, the texts of bits 1 and 32768.
    if (warnings == -1) {
      Texts all = sessionWarningList(warnings);
      ASSERT_EQ(all.size(), 16u);
      EXPECT_EQ(all.front(), "One or More Element Source Layouts Have Been Remapped!");
      EXPECT_EQ(all.back(),
                "ADM render clipped: bed and objects summed beyond full scale, capped there in the written files");
      continue;
    }
    EXPECT_EQ(sessionWarningList(warnings), texts) << warnings;
  }
}

TEST(SessionTexts, WarningLookupsNeverThrow) {
  EXPECT_TRUE(isSessionWarning(0));
  EXPECT_TRUE(isSessionWarning(2048));
  // 3 is two warning bits together, not a key.
  EXPECT_FALSE(isSessionWarning(3));
  EXPECT_TRUE(isSessionWarning(4096));
  EXPECT_TRUE(isSessionWarning(8192));
  EXPECT_TRUE(isSessionWarning(16384));
  EXPECT_TRUE(isSessionWarning(32768));
  EXPECT_FALSE(isSessionWarning(65536));
  EXPECT_EQ(sessionWarningText(64), "Integrated Loudness Below Target as True-Peak already too high");
  EXPECT_NO_THROW(EXPECT_EQ(sessionWarningText(65536), ""));
  // Sixteen single bits and the key 0 make 17.
  EXPECT_EQ(sessionWarningTexts.size(), 17u);
}

TEST(SessionTexts, RefusalOfAnEncodingStart) {
  // 2 and 3 expect the special bodies, 1, 4 and 20 the table's text, and -1 and 13 the fallback.
  const std::pair<int32_t, const char*> cases[] = {
      {1, "Session Does NOT Exist"}, {2, "error : NO Config\n"},         {3, "error : NO Source\n"},
      {4, "Already Encoding"},       {-1, "encoding parameter error\n"}, {13, "encoding parameter error\n"},
      {20, "Album does NOT exist"},
  };
  for (auto [result, body] : cases) EXPECT_EQ(sessionStartRefusalText(result), body) << result;
}
