#pragma once

#include "service/tables/table_lookup.h"

#include <string>

// File-type codes of media files and outputs. The numbers are those of the REST
// bodies and of the state file, so they never change.
enum file_type : int {
  fileTypeMonoWav = 0,
  fileTypeMultiWav = 1,
  fileTypeDualMultiWav = 2,
  fileTypeVpm = 3,
  fileTypeAdm = 4,
  fileTypeNonAudio = 5,  // a file that carries no audio; no name gives it
  fileTypeFlac = 6,
  fileTypeV3ds = 7,
  fileTypeMp4 = 8,
  fileTypeWavFlac = 9,
  fileTypeMultiWavHeader = 10,
  fileTypeEmbedded = 11,
  fileTypeM4a = 12,
  fileTypeToc = 13,
  fileTypeFragmented = 14,
  fileTypeVideo = 15,
  fileTypeImage = 16,
  fileTypeUnknown = 18,
};

// Code of a file-type name: lower-cased, then compared whole; unknown gives 18.
file_type fileTypeFromName(const std::string& name);

// The short names of the codes that have one (the answers' type texts).
IdTextMap fileTypeShortNames();

// The display names of the output file types of the earlier codec and the input
// conversion.
IdTextMap fileTypeOutputNames();
