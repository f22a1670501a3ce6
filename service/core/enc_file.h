#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "service/tables/content_lists.h"
#include "service/tables/file_types.h"
#include "service/tables/speaker_layouts.h"

// One file on disk that belongs to a source: an uploaded or picked input, or
// an output path an encode reserved. Shared by shared pointer between the
// source's file list, the media element that reads it and the service's list
// of uploads. The service writes its fields under its file lock; what the
// upload road changes once the record is shared (path and names, channel,
// type, status) is written under fieldsLock() as well, so that requests and
// state saves read a record through copyOf() or toJson() while an upload
// goes on.
class enc_file {
 public:
  enc_file() = default;
  explicit enc_file(const std::string& path) { setPath(path); }

  // Sets the path and the file name after its last "/" (the whole path
  // when it holds none).
  void setPath(const std::string& path);

  // File statuses of the upload bookkeeping.
  static constexpr std::int32_t statusLocalFile = 1;
  static constexpr std::int32_t statusUploading = 2;
  static constexpr std::int32_t statusWritten = 3;
  static constexpr std::int32_t statusFailed = 4;
  static constexpr std::int32_t statusSkip = 5;

  // A leaf lock: nothing else is taken while it is held.
  static std::mutex& fieldsLock();
  // The record as it is at one moment, under fieldsLock().
  enc_file copyOf() const;

  // The file's state-file object: "path", "chan", "type", "stat", in this
  // order (read under fieldsLock()).
  void toJson(juce::DynamicObject& target) const;
  // Reads such an object; absent keys give an empty path and zeros.
  void fromJson(const juce::var& object);

  // Statuses 1 (picked) and 3 (written) mean the file can be read.
  bool isReady() const { return status == statusLocalFile || status == statusWritten; }

  std::string path;  // full path with "/" separators
  std::string fileName;
  std::string folderName;  // folder below the encode root, for uploads
  std::string baseFolder;  // the encode root the folder name is relative to
  // The channel label a file carries in a mono WAV set; the role in a dual
  // WAV set (0 low, 1 high); the output index of a session's output entry.
  std::int32_t channel = 0;
  std::int32_t nrChannels = 0;
  LayoutId layout = layoutUnset;
  channel_order channelOrderType = channelOrderUnknown;
  std::int32_t role = 0;             // 0 input, 1 output
  std::set<std::int32_t> sourceIds;  // sources whose file lists hold the entry
  file_type type = fileTypeMonoWav;
  std::int64_t usrId = 0;
  std::int32_t status = 0;
  float sampleRate = 48000.0f;
  std::int32_t bitsPerSample = 24;
  bool floatingPoint = false;
  std::int64_t length = 0;  // in samples
};
