#pragma once

#include "service/tables/file_types.h"  // file_type and fileTypeFromName, for the includers of this header

#include <cstdint>
#include <string>

// Encoder types of configs and sessions. The number is the "enc_type" of
// the state file; one read from it is kept as it came (encoder_type{n}).
enum class encoder_type : int32_t {
  encTypeVimoCodec = 0,
  encTypeZu = 1,
  encTypeConvert = 2,
  encTypeHeadphone = 3,
  encTypeMeta = 4,
};
using enum encoder_type;
// The number of an encoder type, as the state file carries it.
constexpr int32_t encTypeNumber(encoder_type type) { return static_cast<int32_t>(type); }

// Display name of an encoder type; every id outside 1..4 gives "Vimo-Codec".
std::string encTypeName(encoder_type encType);

// Encoder type of a name, ignoring case; unknown names give 0 (VimoCodec).
encoder_type encTypeFromName(const std::string& name);
