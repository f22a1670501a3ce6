#include "core/io/log/level.h"

namespace vimo::log2 {

const char* level_name(int32_t level) {
  switch (level) {
    case kNoise:
      return "Noise";
    case kDebug:
      return "Debug";
    case kInfo:
      return "Info";
    case kWarning:
      return "Warning";
    case kError:
      return "Error";
    case kCritical:
      return "Critical";
    default:
      return "NotSet";
  }
}

}  // namespace vimo::log2
