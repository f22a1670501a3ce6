#pragma once

#include "service/core/enc_job_thread.h"
#include "service/rest/model/loudness_values.h"
#include "service/rest/model/pq_toc.h"
#include "service/core/enc_file.h"
#include "service/sources/media_records.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class enc_source;

// One medium of a source: the files that together carry its audio (a mono WAV
// per channel, one or two multichannel WAVs, an ADM, FLAC or MP4 file) or side
// material (a metadata document, a table of contents, a video, an image).
// Always held by shared pointer; owns the worker that runs its long jobs.
class enc_source_media_element {
 public:
  // Media states.
  static constexpr std::int32_t stateUploading = 1;
  static constexpr std::int32_t stateAccepted = 2;
  static constexpr std::int32_t stateMismatch = 3;
  static constexpr std::int32_t stateFailed = 4;
  static constexpr std::int32_t stateFilesMissing = 6;
  static constexpr std::int32_t stateNoMedia = 7;  // reported by elements without media, never stored
  static constexpr std::int32_t stateVideoLengthDiffers = 8;

  // Starts the worker; throws std::system_error when no thread can be started.
  enc_source_media_element();
  // Asks a running job to stop and waits for it at most 10 s, then stops the worker.
  ~enc_source_media_element();

  enc_source_media_element(const enc_source_media_element&) = delete;
  enc_source_media_element& operator=(const enc_source_media_element&) = delete;

  // Whether the files make a whole medium of the file type: a mono WAV set
  // needs one file per channel of its layout (at least one), a multichannel
  // WAV a file of that type, a dual WAV set its low and its high file.
  bool hasCompleteFileSet() const;
  // Every file picked or written completely (true for no files).
  bool allFilesReady() const;
  // The first file carrying this channel, or none.
  std::shared_ptr<enc_file> findFileByChannel(std::int32_t channel) const;
  // Exchanges low and high of a dual WAV set with exactly one of each.
  void swapDualFileRoles();
  // Clears `names` and appends the label of each entry of the custom channel order.
  void getCustomChannelOrderNames(std::vector<std::string>& names) const;
  void setChannelOrderType(std::int32_t type);
  void getFiles(std::vector<std::shared_ptr<enc_file>>& list) const;
  std::int32_t getLayout() const { return layout; }

  // Adds a file to the medium. With `resetLoudness` the medium's loudness
  // goes back to not measured first (the source adds files this way, under
  // its media lock). Without it the file is also registered with the owning
  // source, after the file lock is released, so that the source's media lock
  // is never taken while a file lock is held. Returns 0.
  int addFile(std::shared_ptr<enc_file> file, bool resetLoudness);

  // The medium's state-file object with its file objects.
  void saveState(juce::DynamicObject& target) const;
  // Reads such an object after the source's media jobs have stopped, and
  // adds its files: 0, -1 when files are missing (state 6), -2 when a file
  // does not fit the medium.
  int restoreState(const juce::var& object);

  // Raises the worker's cancel counter and waits while it is busy, polling
  // every 0.1 ms, at most 10 s; then goes on regardless.
  void cancelJobAndWait();

  std::int32_t id = -1;
  std::string name;
  enc_source* owner = nullptr;  // set when the source adds the medium
  std::int32_t fileType = 18;   // file-type code; 18 unknown
  std::int32_t layout = -1;
  std::int32_t editLock = 1;
  bool multiChannelFile = false;
  std::int64_t length = 0;  // in samples
  std::int32_t state = 0;
  std::int32_t nrChannels = 0;
  float sampleRate = 48000.0f;
  std::int32_t channelOrderType = 0;
  std::vector<std::int32_t> customChannelOrder;  // channel label of each file channel
  video_info video;
  vimo_codec_scan codecScan;
  io::swagger::server::model::PQ_TOC pqToc;
  io::swagger::server::model::LoudnessValues loudness;

  mutable std::recursive_mutex fileLock;         // guards files
  std::vector<std::shared_ptr<enc_file>> files;  // in arrival order

  // Declared last so that it stops before the members its jobs use go.
  enc_job_thread worker;
};
