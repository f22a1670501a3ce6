#pragma once

#include "service/core/enc_file.h"
#include "service/core/session_codes.h"
#include "service/model/loudness_values.h"
#include "service/tables/speaker_layouts.h"

#include <cstdint>
#include <string>
#include <vector>

// What a session is and how far it got, at one moment: the session fills it
// under its own lock, and status answers, counts and checks read it instead
// of the session's members. It holds the values as the answers show them
// (levels in dB, each group config's bit rates in the order of its ids).
struct session_status {
  // ---- identity and links ----
  std::int32_t sessionId = -1;
  std::int64_t userId = 0;
  std::int32_t albumId = -1;
  std::int32_t sourceId = -1;
  std::int32_t configId = -1;
  std::int32_t configGroupId = -1;
  std::int32_t addedNr = 0;
  std::string batchName;
  // The alias of the folder holding the source's first file, or "".
  std::string folderAlias;

  // ---- status ----
  enc_session_status status = sesStatusIdle;
  // Where the encode stands within its status (the session's sub-state).
  std::int32_t statusDetail = 0;
  float progress = 0.0f;
  std::int32_t error = sesErrNumber(sesErrOk);
  // The text of the error code with its reason; "" for a code without a text.
  std::string errorText;
  // What the error code alone does not say, or "".
  std::string errorReason;
  std::vector<std::string> warnings;
  std::int32_t updateCount = 0;

  // ---- the configs of a group: ids ascending, and each one's bit rates
  // (-1 where there is none) ----
  std::vector<std::int32_t> groupConfigIds;
  std::vector<float> groupConfigBitrates;
  std::vector<float> groupConfigPeakBitrates;
  std::vector<float> groupConfigAvgBitrates;

  // ---- album track ----
  std::int32_t albumTrackNr = 0;
  std::int32_t albumTrackCount = 0;
  std::int32_t albumOutToSameFile = 0;
  std::int32_t albumGapless = 0;
  std::vector<std::int32_t> albumSourceIds;

  // ---- the encode's figures ----
  float durationSec = 0.0f;
  std::string outputName;
  std::int32_t speed = 0;
  float maxLevelDb = 0.0f;
  LayoutId bedLayout = layoutMono;
  float zuBitrate = 0.0f;
  std::int32_t segmentMs = 0;
  std::int64_t startTime = 0;  // 100-ns ticks since 1970-01-01 UTC
  std::int64_t doneTime = 0;
  std::int32_t encodingTimeMs = 0;
  // The highest level of each channel of the encode's layout that has one,
  // in the order the answers list channels.
  struct channel_level {
    std::int32_t channelId = 0;
    float levelDb = 0.0f;
  };
  std::vector<channel_level> channelLevels;

  // ---- loudness ----
  io::swagger::server::model::LoudnessValues loudnessIn;
  io::swagger::server::model::LoudnessValues loudnessOut;
  float loudnessAdjGainDb = 0.0f;
  float albumLoudnessIn = 0.0f;
  float albumTruePeakIn = 0.0f;
  float albumLoudnessOut = 0.0f;
  float albumTruePeakOut = 0.0f;
  std::vector<io::swagger::server::model::LoudnessValues> trackLoudnessIn;
  std::vector<io::swagger::server::model::LoudnessValues> trackLoudnessOut;

  // ---- output files, in the order added ----
  std::vector<enc_file> files;
};
