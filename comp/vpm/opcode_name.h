#pragma once

#include <cstdint>

namespace vimo::v3denc::v1 {

// Name of a carrier instruction opcode ("Attenuate", "LoudnessProgram", ...),
// the empty text for a number without one.
const char* parameter_opcode_name(int32_t opcode);

}  // namespace vimo::v3denc::v1
