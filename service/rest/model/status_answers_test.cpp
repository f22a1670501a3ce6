/*
 * Pins the exact JSON text of the status answers, down to key order and spacing. Each test builds
 * a model object, checks its text as first created or after a few setters, and compares it with
 * literals. A change in number formatting, in a default or in which lists are left out when empty
 * shows up here.
 */
#include <memory>

#include <gtest/gtest.h>

#include "service/rest/model/player_info.h"
#include "service/rest/model/server_info.h"
#include "service/rest/model/session_info.h"
#include "service/rest/model/sessions_obj.h"

using namespace io::swagger::server::model;

TEST(SessionsObj, IdListText) {
  Sessions_obj s;
  // An empty list keeps the space after the opening bracket and the one before the closing
  // bracket, so two spaces stand between them.
  EXPECT_EQ(s.toJsonString(), "{ \"sessionIDs\" : [  ]  }");
  s.setSessionIDs({3, 7});
  EXPECT_EQ(s.toJsonString(), "{ \"sessionIDs\" : [ 3 , 7 ]  }");
}

// Compares the whole text of an untouched session, so a new, renamed or moved key fails here. The
// session loudness levels start at -144 and the album ones at -145, while the loudness ranges
// start at 0. Most empty lists appear as empty brackets, but TrackInpLdsValues and
// TrackOutLdsValues do not appear at all.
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
  EXPECT_EQ(text, expected);
}

TEST(SessionInfo, FilledListsRealsAndNestedTexts) {
  Session_info s;
  // Reals are written with six significant digits, so 1234567 turns into 1.23457e+06, while 256000
  // below fits and stays plain.
  s.setProgress(1234567.0);
  s.setTotalMediaTime_s(2500);
  s.setEncMaxLevel(0.5);
  s.setConfigGroupConfigIds({4, 9});
  s.setConfigGroupConfigBitrates({256000.0f, -1.0f});
  // The quotes inside the warning must come out escaped, or the text would no longer be valid
  // JSON.
  s.setWarnings({"clip \"L\""});
  s.setEncChannelNames({"L", "R"});
  LoudnessValues l;
  s.setTrackInpLdsValues({l});
  auto f = std::make_shared<File_info>();
  f->setName("out.mp4");
  // The null entry must be skipped: the list is expected to hold the text of f and nothing else.
  s.setOutFileInfo({f, nullptr});
  const std::string text = s.toJsonString();
  EXPECT_NE(text.find("\"Progress\" : 1.23457e+06 ,"), std::string::npos);
  EXPECT_NE(text.find("\"TotalMediaTime_s\" : 2500 ,"), std::string::npos);
  EXPECT_NE(text.find("\"EncMaxLevel\" : 0.5 ,"), std::string::npos);
  // Matching both lists in one string also pins that they are neighbours, and that whole floats
  // are written without a decimal point.
  EXPECT_NE(text.find("\"ConfigGroupConfigIds\" : [ 4 , 9 ]  , \"ConfigGroupConfigBitrates\" : [ 256000 , -1 ]  ,"),
            std::string::npos);
  EXPECT_NE(text.find("\"Warnings\" : [ \"clip \\\"L\\\"\" ]  ,"), std::string::npos);
  // The nested loudness text goes in as an object, without quotes around it, and the list takes
  // its place between the channel names and the file list.
  EXPECT_NE(text.find("\"EncChannelNames\" : [ \"L\" , \"R\" ]  , \"TrackInpLdsValues\" : [ " + l.toJsonString() +
                      " ]  , \"OutFileInfo\""),
            std::string::npos);
  // Only the input values were set, so the output list must stay out even though its counterpart
  // is present.
  EXPECT_EQ(text.find("TrackOutLdsValues"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"OutFileInfo\" : [ " + f->toJsonString() + " ]  }")) << text;
}

TEST(ServerInfo, StatusAnswer) {
  Server_info s;
  EXPECT_EQ(s.getServerVersion(), "2.3.0");
  // The build date differs from build to build, so only its length is checked. The next line then
  // sets a fixed one for the text comparison.
  EXPECT_EQ(s.getServerBuiltDate().size(), std::string("Sep  9 2026 - 17:18:36").size());
  s.setServerBuiltDate("Sep  9 2026 - 17:18:36");
  s.setNr_sessions(2);
  s.setFlac_Present(true);
  s.setNr_encodings_done(1);
  // Booleans are written as 0 or 1, not as true or false. The two updated lists are empty at this
  // point and must be missing from the text.
  EXPECT_EQ(s.toJsonString(),
            "{ \"ServerVersion\" : \"2.3.0\" , \"ServerBuiltDate\" : \"Sep  9 2026 - 17:18:36\" , "
            "\"Nr_users_logged_in\" : 0 , \"Nr_sessions\" : 2 , \"Nr_encodings_in_progress\" : 0 , \"Cpu_usage\" : 0 , "
            "\"MP4Box_Present\" : 0 , \"Flac_Present\" : 1 , \"Nr_encodings_done\" : 1 }");
  // Once filled, the lists appear between Flac_Present and Nr_encodings_done. Their pairs are
  // written tightly, as [1,5],[2,7], without the spaces used elsewhere.
  s.setSessionsUpdated({{1, 5}, {2, 7}});
  s.setSourcesUpdated({{3, 1}});
  const std::string text = s.toJsonString();
  EXPECT_NE(text.find("\"Flac_Present\" : 1 , \"SessionsUpdated\" : [ [1,5],[2,7] ] , \"SourcesUpdated\" : [ [3,1] ] , "
                      "\"Nr_encodings_done\" : 1 }"),
            std::string::npos)
      << text;
}

// All sixteen peaks are written even when none has been set, so a client can rely on the length of
// the list.
TEST(PlayerInfo, AlwaysSixteenPeaks) {
  Player_info p;
  EXPECT_EQ(
      p.toJsonString(),
      "{ \"IsPlaying\" : 0 , \"SourceID\" : 0 , \"ElementID\" : 0 , \"CurrentPostion\" : 0 , \"Total_time\" : 0 , "
      "\"OutLayout\" : 0 , \"Playervol_dB\" : 0 , \"Binaural\" : 0 , "
      "\"ChanPeaks\" : [ 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 ]  }");
  p.setPlayervol_dB(-6.5f);
  // Six significant digits again: 12.3456789 is written as 12.3457.
  p.setCurrentPostion(12.3456789);
  // Writes through the returned reference. Index 15 is the last peak, which is why 0.25 is
  // expected right before the closing bracket.
  p.getChanPeaks()[15] = 0.25f;
  const std::string text = p.toJsonString();
  EXPECT_NE(text.find("\"CurrentPostion\" : 12.3457 ,"), std::string::npos);
  EXPECT_NE(text.find("\"Playervol_dB\" : -6.5 ,"), std::string::npos);
  EXPECT_NE(text.find(", 0.25 ]  }"), std::string::npos);
}
