/*
 * Text goes through a reused stream, and a null pointer comes back as an empty string.
 */
#include "comp/headphones/helpers.h"

#include <sstream>

namespace vimo::naft {

std::string to_text_cstring_2(const char* text) {
  thread_local std::ostringstream stream;
  stream.str(std::string());
  stream.clear();
  if (text != nullptr) stream << text;
  return stream.str();
}

}  // namespace vimo::naft
