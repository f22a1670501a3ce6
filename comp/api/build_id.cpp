#include "comp/api/registry.h"

// The build system passes the source revision as VIMO_GIT_HASH (8 lower-case
// hexadecimal characters); builds without one share this neutral value.
#ifndef VIMO_GIT_HASH
#define VIMO_GIT_HASH "00000000"
#endif

namespace vimo::api {

const char* git_hash() noexcept { return VIMO_GIT_HASH; }

}  // namespace vimo::api
