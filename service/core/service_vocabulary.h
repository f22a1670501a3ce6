#pragma once

#include "service/tables/file_types.h"  // file_type and fileTypeFromName, for the includers of this header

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
