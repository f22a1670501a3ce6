/*
 * Checks the JSON text and reading rules of LoudnessValues, then those of Program_info and
 * Program_group_info, which nest it. Expected texts are compared whole, so key order, blanks and
 * the closing newline all count. The reading tests call fromJsonString() repeatedly on one object,
 * because what an earlier state leaves behind is part of what they check.
 */
#include "service/model/loudness_values.h"

#include <gtest/gtest.h>

#include "service/json/json_tree.h"
#include "service/model/program_info.h"

using namespace io::swagger::server::model;

TEST(LoudnessValues, NewObjectWritesNotMeasuredLevels) {
  // This flat form puts numbers in quotes as well and ends with a newline.
  EXPECT_EQ(LoudnessValues().toJsonString(),
            "{\"LoudnessIntegrated\":\"-145\",\"LoudnessTruePeak\":\"-145\",\"LoudnessMaxMomentary\":\"-145\","
            "\"LoudnessMaxShortTerm\":\"-145\",\"LoudnessRange\":\"0\",\"LoudnessValid\":\"0\","
            "\"LoudnessProgress\":\"0\",\"LoudnessTPValid\":\"0\"}\n");
}

TEST(LoudnessValues, ReadingDefaultsAndConversions) {
  LoudnessValues v;
  v.fromJsonString("{}");
  EXPECT_EQ(v.getLoudnessIntegrated(), 0.0);  // not -145
  EXPECT_EQ(v.getLoudnessTruePeak(), 0.0);
  v.fromJsonString(R"({"LoudnessIntegrated":-23.5,"LoudnessValid":"1.0","LoudnessTPValid":"1"})");
  EXPECT_EQ(v.getLoudnessIntegrated(), -23.5);
  // The integer reader takes "1" but not "1.0": text that is not a whole number gives the default
  // 0 instead of being cut to 1.
  EXPECT_EQ(v.getLoudnessValid(), 0);
  EXPECT_EQ(v.getLoudnessTPValid(), 1);
}

TEST(LoudnessValues, RoundTripIsExact) {
  LoudnessValues v;
  // Seventeen significant digits are enough to restore any double exactly, which is why the checks
  // below can use EXPECT_EQ rather than a tolerance.
  v.setLoudnessIntegrated(-23.456789012345678);
  v.setLoudnessTruePeak(0.1);
  v.setLoudnessMaxMomentary(-1e-5);
  v.setLoudnessMaxShortTerm(-18.25);
  v.setLoudnessRange(7.3);
  v.setLoudnessValid(1);
  v.setLoudnessProgress(100);
  v.setLoudnessTPValid(1);
  LoudnessValues back;
  back.fromJsonString(v.toJsonString());
  EXPECT_EQ(back.toJsonString(), v.toJsonString());
  EXPECT_EQ(back.getLoudnessIntegrated(), -23.456789012345678);
  EXPECT_EQ(back.getLoudnessTruePeak(), 0.1);
}

TEST(LoudnessValues, ResetKeepsTruePeakValidity) {
  LoudnessValues v;
  v.setLoudnessIntegrated(-20);
  v.setLoudnessRange(5);
  v.setLoudnessValid(1);
  v.setLoudnessProgress(50);
  v.setLoudnessTPValid(1);
  v.reset();
  EXPECT_EQ(v.getLoudnessIntegrated(), -145.0);
  EXPECT_EQ(v.getLoudnessRange(), 0.0);
  EXPECT_EQ(v.getLoudnessValid(), 0);
  EXPECT_EQ(v.getLoudnessProgress(), 0.0);
  EXPECT_EQ(v.getLoudnessTPValid(), 1);
}

TEST(LoudnessValues, MalformedTextChangesNothing) {
  LoudnessValues v;
  v.setLoudnessIntegrated(-30);
  // The closing brace is missing, so the text fails as a whole even though the value 1 could
  // already be read; the old -30 must remain.
  EXPECT_THROW(v.fromJsonString("{\"LoudnessIntegrated\":1"), json_tree::parse_error);
  EXPECT_EQ(v.getLoudnessIntegrated(), -30);
}

TEST(ProgramInfo, NewProgrammeWritesEmptyGroups) {
  const Program_info p;
  EXPECT_EQ(p.getRenderingLayout(), layoutUnset);
  // The nested loudness text is inserted as it stands, with its quoted numbers and its newline,
  // while the programme's own numbers are unquoted.
  EXPECT_EQ(p.toJsonString(), "{ \"Id\" : 0 , \"Name\" : \"\" , \"RenderingLayout\" : -1 , \"Loudness\" : " +
                                  LoudnessValues().toJsonString() + " , \"Groups\" : [  ]  }");
}

TEST(ProgramInfo, GroupGainIsWidenedFromFloat) {
  const Program_group_info g(3, 0.1f);
  // 0.1f widens to about 0.10000000149, which is not the double nearest to 0.1. 0.5 is exact in
  // both types, so its text below is short.
  EXPECT_EQ(g.getGain(), static_cast<double>(0.1f));
  EXPECT_NE(g.getGain(), 0.1);
  EXPECT_EQ(Program_group_info(2, 0.5f).toJsonString(), "{\"GroupId\":\"2\",\"Gain\":\"0.5\"}\n");
}

TEST(ProgramInfo, RoundTripKeepsEverything) {
  Program_info p;
  p.setId(4);
  p.setName(
      "Main \"mix\" \\ Gr\xC3\xBC\xC3\x9F"
      "e");
  p.setRenderingLayout(layoutVimo11_1Ext);
  // Both gains are exact as float, so the round trip can be compared without rounding.
  p.setGroups({Program_group_info(1, -3.5f), Program_group_info(9, 0.0f)});
  LoudnessValues l;
  l.setLoudnessIntegrated(-23);
  l.setLoudnessValid(1);
  p.setLoudness(l);
  Program_info back;
  back.fromJsonString(p.toJsonString());
  EXPECT_EQ(back.toJsonString(), p.toJsonString());
  EXPECT_EQ(back.getName(), p.getName());
  ASSERT_EQ(back.getGroups().size(), 2u);
  EXPECT_EQ(back.getGroups()[0].getGroupId(), 1);
  EXPECT_EQ(back.getGroups()[0].getGain(), -3.5);
}

TEST(ProgramInfo, ReadingRules) {
  Program_info p;
  LoudnessValues l;
  l.setLoudnessIntegrated(-20);
  p.setLoudness(l);
  p.setGroups({Program_group_info(1, 1.0f)});
  // Two members have the wrong type: Loudness is a string and is passed over, and the group "x" is
  // skipped. The group with id 1 set above is replaced, not added to, which leaves only group 5.
  p.fromJsonString(R"({"Id":2,"Name":"B","Loudness":"not an object","Groups":[{"GroupId":5,"Gain":-6},"x"]})");
  EXPECT_EQ(p.getId(), 2);
  EXPECT_EQ(p.getRenderingLayout(), layoutMono);            // absent: 0
  EXPECT_EQ(p.getLoudness().getLoudnessIntegrated(), -20);  // kept
  ASSERT_EQ(p.getGroups().size(), 1u);
  EXPECT_EQ(p.getGroups()[0].getGroupId(), 5);
  EXPECT_EQ(p.getGroups()[0].getGain(), -6.0);
  p.fromJsonString(R"({"Id":2})");
  EXPECT_TRUE(p.getGroups().empty());  // always emptied
  // The text breaks off after Id 3, yet the object keeps Id 2, so nothing is stored before the
  // whole text has parsed.
  EXPECT_THROW(p.fromJsonString(R"({"Id":3,)"), json_tree::parse_error);
  EXPECT_EQ(p.getId(), 2);
}
