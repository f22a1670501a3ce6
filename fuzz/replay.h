#pragma once
// The corpus replay: the fuzz targets built with a plain main, each entry
// under its target's name.

#include <cstddef>
#include <cstdint>

namespace vimo::fuzz {

struct Entry {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

extern const Entry kEntries[];
extern const std::size_t kEntryCount;

}  // namespace vimo::fuzz
