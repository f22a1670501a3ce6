#pragma once

#include "service/tables/table_lookup.h"

#include <cstdint>
#include <string>

// File-type codes of media files and outputs. The numbers are those of the REST
// bodies and of the state file, so they never change; one read from the state
// file is kept as it came (file_type{n}).
enum class file_type : std::int32_t {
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
// The names are the codes' own and read well alone (fileTypeMonoWav).
using enum file_type;
// The number of a file type, as the state file, the tables of names and the
// engine's C types carry it.
constexpr std::int32_t fileTypeNumber(file_type type) { return static_cast<std::int32_t>(type); }

// Code of a file-type name: lower-cased, then compared whole; unknown gives 18.
file_type fileTypeFromName(const std::string& name);

// The short names of the codes that have one (the answers' type texts).
IdTextMap fileTypeShortNames();
// The short name of one code; "" for a code without one.
std::string fileTypeShortName(file_type type);

// The display names of the output file types of the earlier codec and the input
// conversion.
IdTextMap fileTypeOutputNames();
