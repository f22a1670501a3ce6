#pragma once

#include <string>

// Encoder types of configs and sessions.
enum enc_type : int {
  encTypeVimoCodec = 0,
  encTypeZu = 1,
  encTypeConvert = 2,
  encTypeHeadphone = 3,
  encTypeMeta = 4,
};

// Display name of an encoder type; every id outside 1..4 gives "Vimo-Codec".
std::string encTypeName(int encType);

// Encoder type of a name, ignoring case; unknown names give 0 (VimoCodec).
int encTypeFromName(const std::string& name);

// File-type codes of media files and outputs.
enum file_type : int {
  fileTypeMonoWav = 0,
  fileTypeMultiWav = 1,
  fileTypeDualMultiWav = 2,
  fileTypeVpm = 3,
  fileTypeAdm = 4,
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
int fileTypeFromName(const std::string& name);
