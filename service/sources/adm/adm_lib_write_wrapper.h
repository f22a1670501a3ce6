#pragma once

// Completes and closes an ADM broadcast-wave file being written: programme
// loudness and times go into the ADM data, then the "chna" and "axml" chunks
// are finalised (the axml text through axml_writer).

#include "service/sources/adm/adm_description.h"
#include "service/sources/adm/adm_document.h"
#include "service/sources/adm/bw64_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class admLibWriteWrapper {
 public:
  admLibWriteWrapper() = default;
  ~admLibWriteWrapper();
  admLibWriteWrapper(const admLibWriteWrapper&) = delete;
  admLibWriteWrapper& operator=(const admLibWriteWrapper&) = delete;

  // Starts a file of `channels` tracks with the given ADM data. The track
  // table is `chna`, or, when empty, one track per audioTrackUID in document
  // order. 0, or -1 when the file cannot be written.
  int openFile(const std::string& path, const adm::adm_document& document, std::uint32_t channels, std::uint32_t rate,
               std::uint32_t bitsPerSample, bool isFloat, std::vector<adm::chna_entry> chna = {});
  // Interleaved samples of every track. 0, or -1.
  int writeSamples(const float* interleaved, std::uint64_t frames);

  // Sets programme loudness (and times with writeTimes) from the records,
  // finalises and closes the file. Nothing happens when no file is open. 0.
  int closeFile(const std::vector<obj_program_desc>* programs, std::uint64_t durationSamples);
  bool isOpen() const { return file_ != nullptr; }
  const adm::adm_document& document() const { return document_; }

  // Programme end and object duration of a length in samples: whole
  // hundredths of a second, in nanoseconds. 0 for a rate below 100 Hz.
  static std::uint64_t durationNanos(std::uint64_t samples, std::int32_t rate);

  bool writeTimes = false;
  bool verbose = false;
  std::int32_t sampleRate = 48000;
  std::string axmlText;  // the XML of the last file closed

 private:
  std::unique_ptr<adm::bw64_writer> file_;
  adm::adm_document document_;
  std::vector<adm::chna_entry> chna_;
};
