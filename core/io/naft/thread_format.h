#pragma once
// Formatting through an output string stream that lives once per thread and
// per Tag: built on the thread's first use, emptied before every use, default
// settings never changed. Distinct tags keep formatters from clearing a text
// another one is still building.

#include <sstream>
#include <string>

namespace vimo::naft {

template <typename Tag, typename T>
std::string format_in_thread_stream(const T& value) {
  thread_local std::ostringstream stream;
  stream.str(std::string());
  stream.clear();
  stream << value;
  return stream.str();
}

}  // namespace vimo::naft
