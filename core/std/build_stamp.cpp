#include "core/std/build_stamp.h"

namespace vimo {

const char* build_date() { return __DATE__; }
const char* build_time() { return __TIME__; }

}  // namespace vimo
