#pragma once

// Stand-in until the engine's shared return-code header is on this branch:
// only the values the time types return.
#if __has_include("core/std/return_code.h")
#include "core/std/return_code.h"
#else
#include <cstdint>
enum vimo_ReturnCode_t : uint32_t {
  VIMO_RC_OK = 0,
  VIMO_RC_ERROR = 1,
  VIMO_RC_NOT_INITIALIZED = 23,
  VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE = 144,
  VIMO_V3DENC_V1_RC_INVALID_ALTERNATING_BLOCK_SIZE = 145,
};
#endif
