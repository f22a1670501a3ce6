/*
 * Maps a sample type to a constant text, switching on its integer value so that unlisted values
 * reach the caller's fallback.
 */
#include "comp/base/zu/schema_types.h"

namespace vimo::zu::schema {

const char* sample_type_name(vimo_audio_sample_Type_t type, const char* fallback) {
  switch (static_cast<int>(type)) {
    case 0:
      return "float";
    case 1:
      return "int32";
    case 2:
      return "int16";
    case 3:
      return "double";
    default:
      return fallback;
  }
}

}  // namespace vimo::zu::schema
