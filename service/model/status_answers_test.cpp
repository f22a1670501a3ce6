/*
 * Checks the exact answer text of the session list, session, server and player models. Spacing,
 * key order and number format are all compared, so a change to the shared text writer or to a
 * model's default value can fail these tests. Each test builds its own objects, sets members and
 * compares either the whole text or chosen pieces. Nested loudness and file texts are taken from
 * the nested objects themselves, so their own format is not fixed here.
 */
#include <memory>

#include <gtest/gtest.h>

#include "service/model/player_info.h"
#include "service/model/server_info.h"
#include "service/model/session_info.h"
#include "service/model/sessions_obj.h"

using namespace io::swagger::server::model;

// Covers the empty list and a filled one on the same object, which also shows that the text is
// built anew at each call.
TEST(SessionsObj, IdListText) {
  Sessions_obj s;
  // An empty list keeps its key, and the opening and closing spaces meet as two between the
  // brackets.
  EXPECT_EQ(s.toJsonString(), "{ \"sessionIDs\" : [  ]  }");
  s.setSessionIDs({3, 7});
  EXPECT_EQ(s.toJsonString(), "{ \"sessionIDs\" : [ 3 , 7 ]  }");
}

// Fixes the defaults of a session on which nothing was set. The loudness keys start at -144 and
// the album ones at -145, while the ranges and the gain start at 0.
TEST(SessionInfo, NewSessionText) {
  const std::string text = Session_info().toJsonString();
  const char* expected =
      "{ \"Id\" : 0 , \"Status\" : 0 , \"StatusDetail\" : 0 , \"Progress\" : 0 , \"Error\" : 0 , \"ErrorDescr\" : \"\" "
      ", "
      "\"UpdatedCount\" : 0 , \"ConfigId\" : 0 , \"ConfigGroupId\" : 0 , \"ConfigGroupConfigIds\" : [  ]  , "
      "\"ConfigGroupConfigBitrates\" : [  ]  , \"ConfigGroupConfigMeasuredPeakBitrates\" : [  ]  , "
      "\"ConfigGroupConfigMeasuredAvgBitrates\" : [  ]  , \"AlbumId\" : 0 , \"TrackNumber\" : 0 , \"NrOfTracks\" : 0 , "
      "\"AllTracksInSession\" : 0 , \"AlbumGapless\" : 0 , \"AllTracks2SameOutFile\" : 0 , \"AlbumSourceIds\" : [  ]  "
      ", "
      "\"SourceId\" : 0 , \"Batch\" : \"\" , \"FolderAlias\" : \"\" , \"TotalMediaTime_s\" : 0 , \"SessionAddedNr\" : "
      "0 , "
      "\"BaseOutFileName\" : \"\" , \"EncSpeed\" : 0 , \"EncMaxLevel\" : 0 , \"EncMaxDmixAtten\" : 0 , "
      "\"EncVCinLayout\" : 0 , \"EncZUbitrate\" : 0 , \"SegmentTime_ms\" : 0 , \"LoudnessIntegratedInput\" : -144 , "
      "\"LoudnessIntegratedOutput\" : -144 , \"LoudnessTruePeakInput\" : -144 , \"LoudnessTruePeakOutput\" : -144 , "
      "\"LoudnessMaxMomentaryInput\" : -144 , \"LoudnessMaxShortTermInput\" : -144 , "
      "\"LoudnessMaxMomentaryOutput\" : -144 , \"LoudnessMaxShortTermOutput\" : -144 , \"LoudnessRangeInput\" : 0 , "
      "\"LoudnessRangeOutput\" : 0 , \"LdsILgainAdj_dB\" : 0 , \"AlbumLoudnessIL\" : -145 , \"AlbumLoudnessTP\" : -145 "
      ", "
      "\"AlbumOutpLoudnessIL\" : -145 , \"AlbumOutpLoudnessTP\" : -145 , \"EncStartedTime\" : \"\" , "
      "\"EncDoneTime\" : \"\" , \"EncTimeUsed\" : 0 , \"RootId\" : 0 , \"SubIds\" : [  ]  , \"Warnings\" : [  ]  , "
      "\"EncMaxChanLevels\" : [  ]  , \"EncChannelNames\" : [  ]  , \"OutFileInfo\" : [  ]  }";
  // The two track loudness lists are empty here and have no key at all, unlike the other lists,
  // which show empty brackets.
  EXPECT_EQ(text, expected);
}

// Looks at pieces of the text only, for the cases where the form of a value is not obvious.
TEST(SessionInfo, FilledListsRealsAndNestedTexts) {
  Session_info s;
  // Reals are written with six significant digits, so 1234567 becomes 1.23457e+06 and loses its
  // last digits.
  s.setProgress(1234567.0);
  // A whole real has no decimal point in the text: 2500, not 2500.0.
  s.setTotalMediaTime_s(2500);
  s.setEncMaxLevel(0.5);
  s.setConfigGroupConfigIds({4, 9});
  s.setConfigGroupConfigBitrates({256000.0f, -1.0f});
  // The quotes inside this warning must come out with a backslash before each, or they would end
  // the JSON string early.
  s.setWarnings({"clip \"L\""});
  s.setEncChannelNames({"L", "R"});
  LoudnessValues l;
  // Only the input side is set, so the same text can show one track list present and the other
  // missing.
  s.setTrackInpLdsValues({l});
  auto f = std::make_shared<File_info>();
  f->setName("out.mp4");
  // The null entry must be skipped: the check on the end of the text expects the one real file and
  // no empty place or stray comma after it.
  s.setOutFileInfo({f, nullptr});
  const std::string text = s.toJsonString();
  EXPECT_NE(text.find("\"Progress\" : 1.23457e+06 ,"), std::string::npos);
  EXPECT_NE(text.find("\"TotalMediaTime_s\" : 2500 ,"), std::string::npos);
  EXPECT_NE(text.find("\"EncMaxLevel\" : 0.5 ,"), std::string::npos);
  EXPECT_NE(text.find("\"ConfigGroupConfigIds\" : [ 4 , 9 ]  , \"ConfigGroupConfigBitrates\" : [ 256000 , -1 ]  ,"),
            std::string::npos);
  EXPECT_NE(text.find("\"Warnings\" : [ \"clip \\\"L\\\"\" ]  ,"), std::string::npos);
  // Also fixes the place of the track list, between the channel names and the output files.
  EXPECT_NE(text.find("\"EncChannelNames\" : [ \"L\" , \"R\" ]  , \"TrackInpLdsValues\" : [ " + l.toJsonString() +
                      " ]  , \"OutFileInfo\""),
            std::string::npos);
  EXPECT_EQ(text.find("TrackOutLdsValues"), std::string::npos);
  // Printing the text on failure helps, since ends_with alone only reports false.
  EXPECT_TRUE(text.ends_with("\"OutFileInfo\" : [ " + f->toJsonString() + " ]  }")) << text;
}

// A distinct value in every member: each one lands under its own key, in
// its place, in its form.
TEST(SessionInfo, EveryMemberUnderItsOwnKey) {
  Session_info s;
  // The numbers follow the place of the key in the answer: 101 is the first, -102 the second, 4.5
  // the fourth and "s22" the twenty-second. A value under the wrong key thus tells which member it
  // came from. Mixed signs also show a sign lost on the way.
  s.setId(101);
  s.setStatus(-102);
  s.setStatusDetail(103);
  s.setProgress(4.5);
  s.setError(105);
  s.setErrorDescr("s6");
  s.setUpdatedCount(107);
  s.setConfigId(-108);
  s.setConfigGroupId(109);
  s.setConfigGroupConfigIds({10, -10});
  // Fractions such as .75 and .25 are exact in binary and fit in six digits, so float and double
  // members give the same text as written here. The second entry shows that -1.0 comes out as -1.
  s.setConfigGroupConfigBitrates({11.75, -1.0});
  s.setConfigGroupConfigMeasuredPeakBitrates({12.75, -1.0});
  s.setConfigGroupConfigMeasuredAvgBitrates({13.75, -1.0});
  s.setAlbumId(-114);
  s.setTrackNumber(115);
  s.setNrOfTracks(-116);
  s.setAllTracksInSession(117);
  s.setAlbumGapless(-118);
  s.setAllTracks2SameOutFile(119);
  s.setAlbumSourceIds({20, -20});
  s.setSourceId(121);
  s.setBatch("s22");
  s.setFolderAlias("s23");
  s.setTotalMediaTime_s(24.5);
  s.setSessionAddedNr(125);
  s.setBaseOutFileName("s26");
  s.setEncSpeed(127);
  s.setEncMaxLevel(28.5);
  s.setEncMaxDmixAtten(29.5);
  // A LayoutId built from a number that stands out; the answer must show that same number.
  s.setEncVCinLayout(LayoutId{-130});
  s.setEncZUbitrate(31.5);
  s.setSegmentTime_ms(-132);
  s.setLoudnessIntegratedInput(33.5);
  s.setLoudnessIntegratedOutput(34.5);
  s.setLoudnessTruePeakInput(35.5);
  s.setLoudnessTruePeakOutput(36.5);
  s.setLoudnessMaxMomentaryInput(37.5);
  s.setLoudnessMaxShortTermInput(38.5);
  s.setLoudnessMaxMomentaryOutput(39.5);
  s.setLoudnessMaxShortTermOutput(40.5);
  s.setLoudnessRangeInput(41.5);
  s.setLoudnessRangeOutput(42.5);
  s.setLdsILgainAdj_dB(-43.25f);
  s.setAlbumLoudnessIL(-44.25f);
  s.setAlbumLoudnessTP(-45.25f);
  s.setAlbumOutpLoudnessIL(-46.25f);
  s.setAlbumOutpLoudnessTP(-47.25f);
  s.setEncStartedTime("s48");
  s.setEncDoneTime("s49");
  s.setEncTimeUsed(-150);
  s.setRootId(151);
  s.setSubIds({52, -52});
  s.setWarnings({"t53", "u53"});
  s.setEncMaxChanLevels({54.75, -1.0});
  s.setEncChannelNames({"t55", "u55"});
  LoudnessValues in;
  // Input and output get different loudness, so swapping the two lists would change the text.
  in.setLoudnessIntegrated(-23.5);
  LoudnessValues out;
  out.setLoudnessIntegrated(-16.25);
  s.setTrackInpLdsValues({in});
  s.setTrackOutLdsValues({out});
  auto f = std::make_shared<File_info>();
  f->setName("out.mp4");
  s.setOutFileInfo({f});
  // The raw string keeps the quotes readable without backslashes; it is split only where the
  // nested texts are put in. A new key in Session_info must be added here at its exact place.
  const std::string expected =
      R"({ "Id" : 101 , "Status" : -102 , "StatusDetail" : 103 , "Progress" : 4.5 , "Error" : 105 , "ErrorDescr" : "s6" , "UpdatedCount" : 107 , "ConfigId" : -108 , "ConfigGroupId" : 109 , "ConfigGroupConfigIds" : [ 10 , -10 ]  , "ConfigGroupConfigBitrates" : [ 11.75 , -1 ]  , "ConfigGroupConfigMeasuredPeakBitrates" : [ 12.75 , -1 ]  , "ConfigGroupConfigMeasuredAvgBitrates" : [ 13.75 , -1 ]  , "AlbumId" : -114 , "TrackNumber" : 115 , "NrOfTracks" : -116 , "AllTracksInSession" : 117 , "AlbumGapless" : -118 , "AllTracks2SameOutFile" : 119 , "AlbumSourceIds" : [ 20 , -20 ]  , "SourceId" : 121 , "Batch" : "s22" , "FolderAlias" : "s23" , "TotalMediaTime_s" : 24.5 , "SessionAddedNr" : 125 , "BaseOutFileName" : "s26" , "EncSpeed" : 127 , "EncMaxLevel" : 28.5 , "EncMaxDmixAtten" : 29.5 , "EncVCinLayout" : -130 , "EncZUbitrate" : 31.5 , "SegmentTime_ms" : -132 , "LoudnessIntegratedInput" : 33.5 , "LoudnessIntegratedOutput" : 34.5 , "LoudnessTruePeakInput" : 35.5 , "LoudnessTruePeakOutput" : 36.5 , "LoudnessMaxMomentaryInput" : 37.5 , "LoudnessMaxShortTermInput" : 38.5 , "LoudnessMaxMomentaryOutput" : 39.5 , "LoudnessMaxShortTermOutput" : 40.5 , "LoudnessRangeInput" : 41.5 , "LoudnessRangeOutput" : 42.5 , "LdsILgainAdj_dB" : -43.25 , "AlbumLoudnessIL" : -44.25 , "AlbumLoudnessTP" : -45.25 , "AlbumOutpLoudnessIL" : -46.25 , "AlbumOutpLoudnessTP" : -47.25 , "EncStartedTime" : "s48" , "EncDoneTime" : "s49" , "EncTimeUsed" : -150 , "RootId" : 151 , "SubIds" : [ 52 , -52 ]  , "Warnings" : [ "t53" , "u53" ]  , "EncMaxChanLevels" : [ 54.75 , -1 ]  , "EncChannelNames" : [ "t55" , "u55" ]  , "TrackInpLdsValues" : [ )" +
      in.toJsonString() + R"( ]  , "TrackOutLdsValues" : [ )" + out.toJsonString() + R"( ]  , "OutFileInfo" : [ )" +
      f->toJsonString() + " ]  }";
  // One comparison of the whole text also catches extra keys, missing keys and a changed order.
  EXPECT_EQ(s.toJsonString(), expected);
}

// Checks the answer first without update lists and then with them.
TEST(ServerInfo, StatusAnswer) {
  Server_info s;
  EXPECT_EQ(s.getServerVersion(), "2.3.0");
  // Only the length of the default build date is compared, as its value is not fixed by this test.
  // The next line then sets a known text so that the full answer can be compared.
  EXPECT_EQ(s.getServerBuiltDate().size(), std::string("Sep  9 2026 - 17:18:36").size());
  s.setServerBuiltDate("Sep  9 2026 - 17:18:36");
  s.setNr_sessions(2);
  // The flag is set as a bool but appears as 1 in the answer, and the unset one as 0.
  s.setFlac_Present(true);
  s.setNr_encodings_done(1);
  // Both update lists are still empty, and their keys are missing from the text.
  EXPECT_EQ(s.toJsonString(),
            "{ \"ServerVersion\" : \"2.3.0\" , \"ServerBuiltDate\" : \"Sep  9 2026 - 17:18:36\" , "
            "\"Nr_users_logged_in\" : 0 , \"Nr_sessions\" : 2 , \"Nr_encodings_in_progress\" : 0 , \"Cpu_usage\" : 0 , "
            "\"MP4Box_Present\" : 0 , \"Flac_Present\" : 1 , \"Nr_encodings_done\" : 1 }");
  // Each entry is a pair of numbers, written as a small array: {1, 5} gives [1,5].
  s.setSessionsUpdated({{1, 5}, {2, 7}});
  s.setSourcesUpdated({{3, 1}});
  const std::string text = s.toJsonString();
  // The update lists go between Flac_Present and Nr_encodings_done. Their pairs are joined by a
  // bare comma, and a single space follows the closing bracket, unlike the id lists above.
  EXPECT_NE(text.find("\"Flac_Present\" : 1 , \"SessionsUpdated\" : [ [1,5],[2,7] ] , \"SourcesUpdated\" : [ [3,1] ] , "
                      "\"Nr_encodings_done\" : 1 }"),
            std::string::npos)
      << text;
}

// A player on which nothing was set already lists sixteen peaks, all 0.
TEST(PlayerInfo, AlwaysSixteenPeaks) {
  Player_info p;
  EXPECT_EQ(
      p.toJsonString(),
      "{ \"IsPlaying\" : 0 , \"SourceID\" : 0 , \"ElementID\" : 0 , \"CurrentPostion\" : 0 , \"Total_time\" : 0 , "
      "\"OutLayout\" : 0 , \"Playervol_dB\" : 0 , \"Binaural\" : 0 , "
      "\"ChanPeaks\" : [ 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 ]  }");
  p.setPlayervol_dB(-6.5f);
  // Rounded to six significant digits in the text: 12.3456789 gives 12.3457.
  p.setCurrentPostion(12.3456789);
  // Index 15 is the last of the sixteen peaks. It is written in place through the reference, so
  // the new value must close the list.
  p.getChanPeaks()[15] = 0.25f;
  const std::string text = p.toJsonString();
  EXPECT_NE(text.find("\"CurrentPostion\" : 12.3457 ,"), std::string::npos);
  EXPECT_NE(text.find("\"Playervol_dB\" : -6.5 ,"), std::string::npos);
  EXPECT_NE(text.find(", 0.25 ]  }"), std::string::npos);
}
