/*
 * Collects what is known about one encoding session: its state, the configurations and album it
 * belongs to, levels and loudness, times, and the resulting files. Callers fill it through setters
 * or through the non-const list getters, and toJsonString turns the current contents into the
 * status answer. Fields do not influence each other, so related values must be set together by the
 * caller. Scalars, strings and value lists belong to the object, while the file entries are
 * shared.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "service/model/file_info.h"
#include "service/model/loudness_values.h"

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// The status answer of one encoding session.
class Session_info {
 public:
  Session_info() = default;
  // Copying duplicates the value lists but not the File_info objects: the copy's pointers refer to
  // the same files, so a change made through one session shows in the other.
  Session_info(const Session_info&) = default;
  // Assignment shares the file entries in the same way and releases this object's hold on its
  // previous ones.
  Session_info& operator=(const Session_info&) = default;
  virtual ~Session_info() = default;

  // { "Id" : 1 , ... , "OutFileInfo" : [ ... ]  }; the two track loudness lists
  // only when not empty.
  std::string toJsonString() const;

  std::int32_t getId() const { return Id_; }
  void setId(std::int32_t v) { Id_ = v; }
  std::int32_t getStatus() const { return Status_; }
  void setStatus(std::int32_t v) { Status_ = v; }
  std::int32_t getStatusDetail() const { return StatusDetail_; }
  void setStatusDetail(std::int32_t v) { StatusDetail_ = v; }
  // Stored as given, with no clamping and no link to Status_.
  double getProgress() const { return Progress_; }
  void setProgress(double v) { Progress_ = v; }
  std::int32_t getError() const { return Error_; }
  // Does not touch ErrorDescr_. Resetting the code to 0 leaves the old description in place, and
  // it will still be written.
  void setError(std::int32_t v) { Error_ = v; }
  std::string getErrorDescr() const { return ErrorDescr_; }
  void setErrorDescr(std::string v) { ErrorDescr_ = std::move(v); }
  std::int32_t getUpdatedCount() const { return UpdatedCount_; }
  // The count is not raised by the other setters; whoever changes the session has to advance it.
  void setUpdatedCount(std::int32_t v) { UpdatedCount_ = v; }
  std::int32_t getConfigId() const { return ConfigId_; }
  void setConfigId(std::int32_t v) { ConfigId_ = v; }
  std::int32_t getConfigGroupId() const { return ConfigGroupId_; }
  void setConfigGroupId(std::int32_t v) { ConfigGroupId_ = v; }
  // This list and the three bitrate lists after it are separate vectors. Nothing here forces equal
  // lengths, so code that matches them by index has to keep them in step.
  const std::vector<std::int32_t>& getConfigGroupConfigIds() const { return ConfigGroupConfigIds_; }
  std::vector<std::int32_t>& getConfigGroupConfigIds() { return ConfigGroupConfigIds_; }
  void setConfigGroupConfigIds(std::vector<std::int32_t> v) { ConfigGroupConfigIds_ = std::move(v); }
  const std::vector<float>& getConfigGroupConfigBitrates() const { return ConfigGroupConfigBitrates_; }
  // Elements are floats, so a double stored through this reference is rounded to float before it
  // is later widened for the answer.
  std::vector<float>& getConfigGroupConfigBitrates() { return ConfigGroupConfigBitrates_; }
  void setConfigGroupConfigBitrates(std::vector<float> v) { ConfigGroupConfigBitrates_ = std::move(v); }
  const std::vector<float>& getConfigGroupConfigMeasuredPeakBitrates() const {
    return ConfigGroupConfigMeasuredPeakBitrates_;
  }
  std::vector<float>& getConfigGroupConfigMeasuredPeakBitrates() { return ConfigGroupConfigMeasuredPeakBitrates_; }
  void setConfigGroupConfigMeasuredPeakBitrates(std::vector<float> v) {
    ConfigGroupConfigMeasuredPeakBitrates_ = std::move(v);
  }
  const std::vector<float>& getConfigGroupConfigMeasuredAvgBitrates() const {
    return ConfigGroupConfigMeasuredAvgBitrates_;
  }
  std::vector<float>& getConfigGroupConfigMeasuredAvgBitrates() { return ConfigGroupConfigMeasuredAvgBitrates_; }
  void setConfigGroupConfigMeasuredAvgBitrates(std::vector<float> v) {
    ConfigGroupConfigMeasuredAvgBitrates_ = std::move(v);
  }
  // Like the other ids here, a plain number: setting it does not look up an album or fill the
  // track fields.
  std::int32_t getAlbumId() const { return AlbumId_; }
  void setAlbumId(std::int32_t v) { AlbumId_ = v; }
  std::int32_t getTrackNumber() const { return TrackNumber_; }
  void setTrackNumber(std::int32_t v) { TrackNumber_ = v; }
  std::int32_t getNrOfTracks() const { return NrOfTracks_; }
  void setNrOfTracks(std::int32_t v) { NrOfTracks_ = v; }
  // An int32, as are the next two settings, so the stored number is written unchanged and is not
  // reduced to 0 or 1.
  std::int32_t getAllTracksInSession() const { return AllTracksInSession_; }
  void setAllTracksInSession(std::int32_t v) { AllTracksInSession_ = v; }
  std::int32_t getAlbumGapless() const { return AlbumGapless_; }
  void setAlbumGapless(std::int32_t v) { AlbumGapless_ = v; }
  std::int32_t getAllTracks2SameOutFile() const { return AllTracks2SameOutFile_; }
  void setAllTracks2SameOutFile(std::int32_t v) { AllTracks2SameOutFile_ = v; }
  const std::vector<std::int32_t>& getAlbumSourceIds() const { return AlbumSourceIds_; }
  // Direct access for adding or removing ids; SourceId_ is a separate field and does not follow.
  std::vector<std::int32_t>& getAlbumSourceIds() { return AlbumSourceIds_; }
  void setAlbumSourceIds(std::vector<std::int32_t> v) { AlbumSourceIds_ = std::move(v); }
  std::int32_t getSourceId() const { return SourceId_; }
  void setSourceId(std::int32_t v) { SourceId_ = v; }
  std::string getBatch() const { return Batch_; }
  void setBatch(std::string v) { Batch_ = std::move(v); }
  std::string getFolderAlias() const { return FolderAlias_; }
  void setFolderAlias(std::string v) { FolderAlias_ = std::move(v); }
  // Seconds with a fraction, in contrast to SegmentTime_ms_, which holds whole milliseconds: 1.5
  // here would be 1500 there.
  double getTotalMediaTime_s() const { return TotalMediaTime_s_; }
  void setTotalMediaTime_s(double v) { TotalMediaTime_s_ = v; }
  std::int32_t getSessionAddedNr() const { return SessionAddedNr_; }
  void setSessionAddedNr(std::int32_t v) { SessionAddedNr_ = v; }
  std::string getBaseOutFileName() const { return BaseOutFileName_; }
  void setBaseOutFileName(std::string v) { BaseOutFileName_ = std::move(v); }
  std::int32_t getEncSpeed() const { return EncSpeed_; }
  void setEncSpeed(std::int32_t v) { EncSpeed_ = v; }
  double getEncMaxLevel() const { return EncMaxLevel_; }
  void setEncMaxLevel(double v) { EncMaxLevel_ = v; }
  double getEncMaxDmixAtten() const { return EncMaxDmixAtten_; }
  void setEncMaxDmixAtten(double v) { EncMaxDmixAtten_ = v; }
  // Kept as a LayoutId and turned into a number only when the answer is written.
  LayoutId getEncVCinLayout() const { return EncVCinLayout_; }
  void setEncVCinLayout(LayoutId v) { EncVCinLayout_ = v; }
  double getEncZUbitrate() const { return EncZUbitrate_; }
  void setEncZUbitrate(double v) { EncZUbitrate_ = v; }
  std::int32_t getSegmentTime_ms() const { return SegmentTime_ms_; }
  void setSegmentTime_ms(std::int32_t v) { SegmentTime_ms_ = v; }
  // The session loudness values are doubles and come in input and output variants, each with its
  // own setter. Setting an input value never changes its output counterpart.
  double getLoudnessIntegratedInput() const { return LoudnessIntegratedInput_; }
  void setLoudnessIntegratedInput(double v) { LoudnessIntegratedInput_ = v; }
  double getLoudnessIntegratedOutput() const { return LoudnessIntegratedOutput_; }
  void setLoudnessIntegratedOutput(double v) { LoudnessIntegratedOutput_ = v; }
  double getLoudnessTruePeakInput() const { return LoudnessTruePeakInput_; }
  void setLoudnessTruePeakInput(double v) { LoudnessTruePeakInput_ = v; }
  double getLoudnessTruePeakOutput() const { return LoudnessTruePeakOutput_; }
  void setLoudnessTruePeakOutput(double v) { LoudnessTruePeakOutput_ = v; }
  double getLoudnessMaxMomentaryInput() const { return LoudnessMaxMomentaryInput_; }
  void setLoudnessMaxMomentaryInput(double v) { LoudnessMaxMomentaryInput_ = v; }
  double getLoudnessMaxShortTermInput() const { return LoudnessMaxShortTermInput_; }
  void setLoudnessMaxShortTermInput(double v) { LoudnessMaxShortTermInput_ = v; }
  double getLoudnessMaxMomentaryOutput() const { return LoudnessMaxMomentaryOutput_; }
  void setLoudnessMaxMomentaryOutput(double v) { LoudnessMaxMomentaryOutput_ = v; }
  double getLoudnessMaxShortTermOutput() const { return LoudnessMaxShortTermOutput_; }
  void setLoudnessMaxShortTermOutput(double v) { LoudnessMaxShortTermOutput_ = v; }
  double getLoudnessRangeInput() const { return LoudnessRangeInput_; }
  void setLoudnessRangeInput(double v) { LoudnessRangeInput_ = v; }
  double getLoudnessRangeOutput() const { return LoudnessRangeOutput_; }
  void setLoudnessRangeOutput(double v) { LoudnessRangeOutput_ = v; }
  // This value and the four album values after it are floats, so a double passed to their setters
  // is rounded to float precision.
  float getLdsILgainAdj_dB() const { return LdsILgainAdj_dB_; }
  void setLdsILgainAdj_dB(float v) { LdsILgainAdj_dB_ = v; }
  float getAlbumLoudnessIL() const { return AlbumLoudnessIL_; }
  void setAlbumLoudnessIL(float v) { AlbumLoudnessIL_ = v; }
  float getAlbumLoudnessTP() const { return AlbumLoudnessTP_; }
  void setAlbumLoudnessTP(float v) { AlbumLoudnessTP_ = v; }
  float getAlbumOutpLoudnessIL() const { return AlbumOutpLoudnessIL_; }
  void setAlbumOutpLoudnessIL(float v) { AlbumOutpLoudnessIL_ = v; }
  float getAlbumOutpLoudnessTP() const { return AlbumOutpLoudnessTP_; }
  void setAlbumOutpLoudnessTP(float v) { AlbumOutpLoudnessTP_ = v; }
  // Free text: neither the format nor the order relative to EncDoneTime_ is checked.
  std::string getEncStartedTime() const { return EncStartedTime_; }
  void setEncStartedTime(std::string v) { EncStartedTime_ = std::move(v); }
  std::string getEncDoneTime() const { return EncDoneTime_; }
  void setEncDoneTime(std::string v) { EncDoneTime_ = std::move(v); }
  // Not computed from the start and done texts, so it has to be set separately.
  std::int32_t getEncTimeUsed() const { return EncTimeUsed_; }
  void setEncTimeUsed(std::int32_t v) { EncTimeUsed_ = v; }
  // RootId_ and SubIds_ describe related sessions by number alone; no object is held, and changing
  // one session does not update another.
  std::int32_t getRootId() const { return RootId_; }
  void setRootId(std::int32_t v) { RootId_ = v; }
  const std::vector<std::int32_t>& getSubIds() const { return SubIds_; }
  std::vector<std::int32_t>& getSubIds() { return SubIds_; }
  void setSubIds(std::vector<std::int32_t> v) { SubIds_ = std::move(v); }
  const std::vector<std::string>& getWarnings() const { return Warnings_; }
  // Warnings can be appended one by one here, whereas setWarnings replaces those gathered so far.
  std::vector<std::string>& getWarnings() { return Warnings_; }
  void setWarnings(std::vector<std::string> v) { Warnings_ = std::move(v); }
  // Levels and EncChannelNames_ are independent lists, so a level can be matched to its name by
  // index only if the caller fills both in the same order.
  const std::vector<double>& getEncMaxChanLevels() const { return EncMaxChanLevels_; }
  std::vector<double>& getEncMaxChanLevels() { return EncMaxChanLevels_; }
  void setEncMaxChanLevels(std::vector<double> v) { EncMaxChanLevels_ = std::move(v); }
  const std::vector<std::string>& getEncChannelNames() const { return EncChannelNames_; }
  std::vector<std::string>& getEncChannelNames() { return EncChannelNames_; }
  void setEncChannelNames(std::vector<std::string> v) { EncChannelNames_ = std::move(v); }
  const std::vector<LoudnessValues>& getTrackInpLdsValues() const { return TrackInpLdsValues_; }
  // Adding the first entry makes the key appear in the answer; emptying the list makes it
  // disappear again.
  std::vector<LoudnessValues>& getTrackInpLdsValues() { return TrackInpLdsValues_; }
  void setTrackInpLdsValues(std::vector<LoudnessValues> v) { TrackInpLdsValues_ = std::move(v); }
  const std::vector<LoudnessValues>& getTrackOutLdsValues() const { return TrackOutLdsValues_; }
  std::vector<LoudnessValues>& getTrackOutLdsValues() { return TrackOutLdsValues_; }
  void setTrackOutLdsValues(std::vector<LoudnessValues> v) { TrackOutLdsValues_ = std::move(v); }
  // The const covers the vector and its pointers, not the files behind them: a caller can still
  // modify a File_info through an element.
  const std::vector<std::shared_ptr<File_info>>& getOutFileInfo() const { return OutFileInfo_; }
  std::vector<std::shared_ptr<File_info>>& getOutFileInfo() { return OutFileInfo_; }
  // Takes over the given pointers and drops the old ones. A file entry lives on while another
  // holder still has a pointer to it.
  void setOutFileInfo(std::vector<std::shared_ptr<File_info>> v) { OutFileInfo_ = std::move(v); }

 private:
  std::int32_t Id_ = 0;
  std::int32_t Status_ = 0;
  std::int32_t StatusDetail_ = 0;
  double Progress_ = 0.0;
  std::int32_t Error_ = 0;
  std::string ErrorDescr_;
  std::int32_t UpdatedCount_ = 0;
  std::int32_t ConfigId_ = 0;
  std::int32_t ConfigGroupId_ = 0;
  // The vectors and strings have no initialiser because their default constructors already make
  // them empty; the plain numbers need one to avoid indeterminate values.
  std::vector<std::int32_t> ConfigGroupConfigIds_;
  std::vector<float> ConfigGroupConfigBitrates_;
  std::vector<float> ConfigGroupConfigMeasuredPeakBitrates_;
  std::vector<float> ConfigGroupConfigMeasuredAvgBitrates_;
  std::int32_t AlbumId_ = 0;
  std::int32_t TrackNumber_ = 0;
  std::int32_t NrOfTracks_ = 0;
  std::int32_t AllTracksInSession_ = 0;
  std::int32_t AlbumGapless_ = 0;
  std::int32_t AllTracks2SameOutFile_ = 0;
  std::vector<std::int32_t> AlbumSourceIds_;
  std::int32_t SourceId_ = 0;
  std::string Batch_;
  std::string FolderAlias_;
  double TotalMediaTime_s_ = 0.0;
  std::int32_t SessionAddedNr_ = 0;
  std::string BaseOutFileName_;
  std::int32_t EncSpeed_ = 0;
  double EncMaxLevel_ = 0.0;
  double EncMaxDmixAtten_ = 0.0;
  // Starts as mono, so an answer written before the layout is set reports the number for mono, not
  // an unset marker.
  LayoutId EncVCinLayout_ = layoutMono;
  double EncZUbitrate_ = 0.0;
  std::int32_t SegmentTime_ms_ = 0;
  // The eight level values start at -144 and not at 0, since 0 would read as a real level. An
  // answer written before they are set carries -144.
  double LoudnessIntegratedInput_ = -144.0;
  double LoudnessIntegratedOutput_ = -144.0;
  double LoudnessTruePeakInput_ = -144.0;
  double LoudnessTruePeakOutput_ = -144.0;
  double LoudnessMaxMomentaryInput_ = -144.0;
  double LoudnessMaxShortTermInput_ = -144.0;
  double LoudnessMaxMomentaryOutput_ = -144.0;
  double LoudnessMaxShortTermOutput_ = -144.0;
  // The two ranges are differences and not levels, so they start at 0.
  double LoudnessRangeInput_ = 0.0;
  double LoudnessRangeOutput_ = 0.0;
  float LdsILgainAdj_dB_ = 0.0f;
  // The album values start at -145, one below the session levels above. A test for an untouched
  // value therefore has to use the right constant for each group; -145 is exact in float, so a
  // direct comparison works.
  float AlbumLoudnessIL_ = -145.0f;
  float AlbumLoudnessTP_ = -145.0f;
  float AlbumOutpLoudnessIL_ = -145.0f;
  float AlbumOutpLoudnessTP_ = -145.0f;
  std::string EncStartedTime_;
  std::string EncDoneTime_;
  std::int32_t EncTimeUsed_ = 0;
  std::int32_t RootId_ = 0;
  std::vector<std::int32_t> SubIds_;
  std::vector<std::string> Warnings_;
  std::vector<double> EncMaxChanLevels_;
  std::vector<std::string> EncChannelNames_;
  // Held by value, so copying a session copies each track's loudness.
  std::vector<LoudnessValues> TrackInpLdsValues_;
  std::vector<LoudnessValues> TrackOutLdsValues_;
  // Shared ownership: entries remain valid for other holders after this session is destroyed.
  std::vector<std::shared_ptr<File_info>> OutFileInfo_;
};

}  // namespace io::swagger::server::model
