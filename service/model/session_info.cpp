/*
 * Writes a session's whole status as one JSON object. The fixed fields go through one long chain
 * on a named builder, then the two track loudness lists are added only when filled, and the output
 * files close the object. Float lists are widened first so they can share the number path with
 * double lists.
 */
#include "service/model/session_info.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

namespace {

// Widening is exact but makes the float's rounding visible: 0.1f becomes about 0.10000000149. The
// braces select the range constructor, because iterators cannot convert to double elements.
std::vector<double> widened(const std::vector<float>& values) { return {values.begin(), values.end()}; }

}  // namespace

std::string Session_info::toJsonString() const {
  // The builder needs a name because the chain is interrupted by the conditions further down.
  answer_text a;
  // A new member needs its own call here; setting it on the object alone does not bring it into
  // the answer. Other lists in this chain are added without an emptiness check, unlike the track
  // loudness lists.
  a.integer("Id", Id_)
      .integer("Status", Status_)
      .integer("StatusDetail", StatusDetail_)
      .number("Progress", Progress_)
      .integer("Error", Error_)
      .text("ErrorDescr", ErrorDescr_)
      .integer("UpdatedCount", UpdatedCount_)
      .integer("ConfigId", ConfigId_)
      .integer("ConfigGroupId", ConfigGroupId_)
      .intArray("ConfigGroupConfigIds", ConfigGroupConfigIds_)
      .numberArray("ConfigGroupConfigBitrates", widened(ConfigGroupConfigBitrates_))
      .numberArray("ConfigGroupConfigMeasuredPeakBitrates", widened(ConfigGroupConfigMeasuredPeakBitrates_))
      .numberArray("ConfigGroupConfigMeasuredAvgBitrates", widened(ConfigGroupConfigMeasuredAvgBitrates_))
      .integer("AlbumId", AlbumId_)
      .integer("TrackNumber", TrackNumber_)
      .integer("NrOfTracks", NrOfTracks_)
      .integer("AllTracksInSession", AllTracksInSession_)
      .integer("AlbumGapless", AlbumGapless_)
      .integer("AllTracks2SameOutFile", AllTracks2SameOutFile_)
      .intArray("AlbumSourceIds", AlbumSourceIds_)
      .integer("SourceId", SourceId_)
      .text("Batch", Batch_)
      .text("FolderAlias", FolderAlias_)
      .number("TotalMediaTime_s", TotalMediaTime_s_)
      .integer("SessionAddedNr", SessionAddedNr_)
      .text("BaseOutFileName", BaseOutFileName_)
      .integer("EncSpeed", EncSpeed_)
      .number("EncMaxLevel", EncMaxLevel_)
      .number("EncMaxDmixAtten", EncMaxDmixAtten_)
      .integer("EncVCinLayout", layoutNumber(EncVCinLayout_))
      .number("EncZUbitrate", EncZUbitrate_)
      .integer("SegmentTime_ms", SegmentTime_ms_)
      .number("LoudnessIntegratedInput", LoudnessIntegratedInput_)
      .number("LoudnessIntegratedOutput", LoudnessIntegratedOutput_)
      .number("LoudnessTruePeakInput", LoudnessTruePeakInput_)
      .number("LoudnessTruePeakOutput", LoudnessTruePeakOutput_)
      .number("LoudnessMaxMomentaryInput", LoudnessMaxMomentaryInput_)
      .number("LoudnessMaxShortTermInput", LoudnessMaxShortTermInput_)
      .number("LoudnessMaxMomentaryOutput", LoudnessMaxMomentaryOutput_)
      .number("LoudnessMaxShortTermOutput", LoudnessMaxShortTermOutput_)
      .number("LoudnessRangeInput", LoudnessRangeInput_)
      .number("LoudnessRangeOutput", LoudnessRangeOutput_)
      .number("LdsILgainAdj_dB", LdsILgainAdj_dB_)
      .number("AlbumLoudnessIL", AlbumLoudnessIL_)
      .number("AlbumLoudnessTP", AlbumLoudnessTP_)
      .number("AlbumOutpLoudnessIL", AlbumOutpLoudnessIL_)
      .number("AlbumOutpLoudnessTP", AlbumOutpLoudnessTP_)
      .text("EncStartedTime", EncStartedTime_)
      .text("EncDoneTime", EncDoneTime_)
      .integer("EncTimeUsed", EncTimeUsed_)
      .integer("RootId", RootId_)
      .intArray("SubIds", SubIds_)
      .textArray("Warnings", Warnings_)
      .numberArray("EncMaxChanLevels", EncMaxChanLevels_)
      .textArray("EncChannelNames", EncChannelNames_);
  // Both track lists are tested separately, so an answer may carry input values without output
  // values.
  if (!TrackInpLdsValues_.empty()) a.rawArray("TrackInpLdsValues", modelTexts(TrackInpLdsValues_));
  if (!TrackOutLdsValues_.empty()) a.rawArray("TrackOutLdsValues", modelTexts(TrackOutLdsValues_));
  // Added unconditionally, so the key is there even before a file exists. The entries are shared
  // pointers, which is why fileTexts is used here and not modelTexts.
  a.rawArray("OutFileInfo", fileTexts(OutFileInfo_));
  return a.str();
}

}  // namespace io::swagger::server::model
