/*
 * Checks the JSON text that Output_settings writes and how it reads text back. One constant holds
 * the exact text of a new object and serves both the writing test and the empty-document test. The
 * round trip sends values through toJsonString and fromJsonString and compares getters as well as
 * text. The remaining tests fix the reading rules: absent keys fall back to defaults, loosely
 * typed values are converted, and text that does not parse changes nothing.
 */
#include "service/model/output_settings.h"

#include <gtest/gtest.h>

#include "service/json/json_tree.h"

using namespace io::swagger::server::model;

namespace service_model_output_settings_test {

// Compared byte for byte, so key order, CRLF line ends, the two-space indent and the absence of a
// line end after the last brace all count. A new member or a changed default needs a matching edit
// here.
const char* kDefaultText =
    "{\r\n"
    "  \"Id\": 0,\r\n"
    "  \"UsrId\": 0,\r\n"
    "  \"Name\": \"\",\r\n"
    "  \"UseDefaultFolder\": 1,\r\n"
    "  \"CustomBaseName\": \"\",\r\n"
    "  \"OutSubFolder\": \"\",\r\n"
    "  \"ChanSeparator\": \"\",\r\n"
    "  \"ChanNamesType\": \"\",\r\n"
    "  \"PostAction\": \"\",\r\n"
    "  \"NamePrefix\": \"\",\r\n"
    "  \"NamePostfix\": \"\",\r\n"
    "  \"NameCompSeparator\": \"-\",\r\n"
    "  \"OverwriteExistingOutFile\": 0,\r\n"
    "  \"OutFldrIsRelative\": 0,\r\n"
    "  \"OutRelativePath\": \"\",\r\n"
    "  \"OutFldrAddRelPath\": 1,\r\n"
    "  \"UseCustomBaseName\": 0,\r\n"
    "  \"AddSubFolder\": 0,\r\n"
    "  \"FolderNamePrefix\": \"\",\r\n"
    "  \"FolderNamePostfix\": \"\",\r\n"
    "  \"FolderNameCompSeparator\": \"-\",\r\n"
    "  \"FileNameSeparatorMask\": 4095,\r\n"
    "  \"FolderNameSeparatorMask\": 4095,\r\n"
    "  \"NameComponents\": [\r\n"
    "    \"SrcName\",\r\n"
    "    \"ConfigName\",\r\n"
    "    \"SpkrConfig\",\r\n"
    "    \"Codec\",\r\n"
    "    \"TypeQual\"\r\n"
    "  ],\r\n"
    "  \"FolderNameComponents\": [\r\n"
    "    \"SrcName\",\r\n"
    "    \"ConfigName\",\r\n"
    "    \"Codec\",\r\n"
    "    \"Samplerate\",\r\n"
    "    \"Time\"\r\n"
    "  ]\r\n"
    "}";

}  // namespace service_model_output_settings_test

TEST(OutputSettings, DefaultText) {
  EXPECT_EQ(Output_settings().toJsonString(), service_model_output_settings_test::kDefaultText);
}

TEST(OutputSettings, RoundTripKeepsAllMembers) {
  Output_settings s;
  s.setId(3);
  // This is 2 to the power 33, whose low 32 bits are zero, so a cut to 32 bits anywhere on the way
  // would show up as 0.
  s.setUsrId(8589934592LL);  // beyond 32 bits
  // Mixes a two-byte UTF-8 character, quotes, a backslash and a tab, which each need their own
  // escape in the text.
  s.setName("Caf\xC3\xA9 \"deluxe\" \\ mix\t1");
  s.setUseDefaultFolder(0);
  s.setCustomBaseName("base");
  s.setOutSubFolder("sub/dir");
  s.setChanSeparator("_");
  s.setChanNamesType("Lss,Lsr");
  s.setPostAction("zip");
  s.setNamePrefix("pre");
  // A four-byte UTF-8 character, U+1F3B5, which does not fit in one four-digit JSON escape.
  s.setNamePostfix("post \xF0\x9F\x8E\xB5");
  s.setNameCompSeparator(".");
  s.setOverwriteExistingOutFile(1);
  s.setOutFldrIsRelative(1);
  s.setOutRelativePath("../x");
  s.setOutFldrAddRelPath(0);
  s.setUseCustomBaseName(1);
  s.setAddSubFolder(1);
  s.setFolderNamePrefix("fp");
  s.setFolderNamePostfix("fq");
  s.setFolderNameCompSeparator("+");
  s.setFileNameSeparatorMask(7);
  s.setFolderNameSeparatorMask(0);
  s.setNameComponents({"Codec"});
  // The reading object starts with five folder components, so an empty list must be written and
  // must replace them.
  s.setFolderNameComponents({});
  Output_settings back;
  back.fromJsonString(s.toJsonString());
  EXPECT_EQ(back.toJsonString(), s.toJsonString());
  // Equal texts alone would not reveal a value already damaged in s, so the number is checked
  // against the literal.
  EXPECT_EQ(back.getUsrId(), 8589934592LL);
  EXPECT_EQ(back.getName(), s.getName());
  EXPECT_EQ(back.getNamePostfix(), s.getNamePostfix());
  EXPECT_TRUE(back.getFolderNameComponents().empty());
  // Pins the written form: the accented letter becomes a lower-case hex escape, while quotes,
  // backslash and tab get their short escapes.
  EXPECT_NE(s.toJsonString().find("\"Name\": \"Caf\\u00e9 \\\"deluxe\\\" \\\\ mix\\t1\""), std::string::npos);
}

// A name that is not well-formed UTF-8 (here a lead byte above U+10FFFF) is
// stored as U+FFFD, so the stored object reads back.
TEST(OutputSettings, IllFormedNameIsStoredReadably) {
  Output_settings s;
  s.setName("x\xF7\x9F\x9F\x9Fy");
  s.setNamePrefix("\xED\xA0\x80");  // a surrogate
  Output_settings back;
  ASSERT_NO_THROW(back.fromJsonString(s.toJsonString()));
  const std::string replacement = "\xEF\xBF\xBD";
  // Each of the four bad bytes gets its own replacement character, not one for the whole sequence;
  // the three surrogate bytes below likewise give three.
  EXPECT_EQ(back.getName(), "x" + replacement + replacement + replacement + replacement + "y");
  EXPECT_EQ(back.getNamePrefix(), replacement + replacement + replacement);
  EXPECT_EQ(back.toJsonString(), s.toJsonString());
}

TEST(OutputSettings, MissingKeysTakeTheirValueWhenMissing) {
  Output_settings s;
  s.fromJsonString("{}");
  EXPECT_EQ(s.toJsonString(),
            service_model_output_settings_test::kDefaultText);  // an empty object reads as a new object
  s.setNameCompSeparator("_");
  s.fromJsonString(R"({"Name":"n"})");
  // The earlier "_" does not survive a document without the key; the default "-" returns.
  EXPECT_EQ(s.getNameCompSeparator(), "-");

  Output_settings t;
  t.setUseDefaultFolder(0);
  t.setName("old");
  t.fromJsonString(R"({"Id":2})");
  // The fallback is the default 1, neither the 0 set before nor a plain zero.
  EXPECT_EQ(t.getUseDefaultFolder(), 1);
  EXPECT_EQ(t.getName(), "");
}

TEST(OutputSettings, LenientValueConversions) {
  Output_settings s;
  s.fromJsonString(R"({"UseDefaultFolder":true,"AddSubFolder":"1","FileNameSeparatorMask":7.9,
                       "PostAction":5,"id":9,"NameComponents":[],"FolderNameComponents":["A","B",3]})");
  EXPECT_EQ(s.getUseDefaultFolder(), 1);
  EXPECT_EQ(s.getAddSubFolder(), 1);
  // The fraction is dropped, not rounded: 7.9 reads as 7.
  EXPECT_EQ(s.getFileNameSeparatorMask(), 7);
  EXPECT_EQ(s.getName(), "");
  EXPECT_EQ(s.getPostAction(), "5");
  EXPECT_EQ(s.getId(), 0);  // "id" is not "Id"
  // A present but empty array replaces the default components, unlike an absent one.
  EXPECT_TRUE(s.getNameComponents().empty());
  EXPECT_EQ(s.getFolderNameComponents(), (std::vector<std::string>{"A", "B", "3"}));
}

TEST(OutputSettings, NonObjectAndMalformedTexts) {
  Output_settings s;
  s.setName("kept");
  s.setFileNameSeparatorMask(1);
  // Not JSON: an error for the caller, the settings stay as they were.
  EXPECT_THROW(s.fromJsonString("{\"Name\":\"half"), json_tree::parse_error);
  EXPECT_EQ(s.getName(), "kept");
  EXPECT_EQ(s.getFileNameSeparatorMask(), 1);
  // JSON but no object: read as an empty document; lists stay.
  s.setNameComponents({"X"});
  s.fromJsonString("[1,2]");
  EXPECT_EQ(s.getName(), "");
  EXPECT_EQ(s.getFileNameSeparatorMask(), 4095);
  // Unlike the scalars above, a list without a key in the document keeps its current entries.
  EXPECT_EQ(s.getNameComponents(), std::vector<std::string>{"X"});
}
