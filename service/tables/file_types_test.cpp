#include "service/tables/file_types.h"

#include "service/tables/settings_vocabulary.h"

#include <gtest/gtest.h>

// Every name the service writes for a file type reads back as that type, so a
// client that sends back a type text it was given gets the same code.
TEST(FileTypes, WrittenNamesReadBackAsTheirCodes) {
  for (const auto& [id, name] : fileTypeNames) EXPECT_EQ(fileTypeNumber(fileTypeFromName(name)), id) << name;
  for (const auto& [id, name] : outFileTypeNames) EXPECT_EQ(fileTypeNumber(fileTypeFromName(name)), id) << name;
  // The code without a name is only ever set by the intake.
  EXPECT_EQ(fileTypeFromName(""), fileTypeUnknown);
  EXPECT_FALSE(fileTypeNames.contains(fileTypeNumber(fileTypeNonAudio)));
}
