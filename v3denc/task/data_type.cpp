/*
 * Maps a data type to its printed name through a table indexed by the enum's numeric value.
 */
#include "v3denc/task/data_type.h"

#include <array>

namespace vimo::v3denc::v1::task {

namespace {

constexpr std::array<const char*, 15> kNames{
    "None",          "AudioBlockFloat", "AudioBlockInt64", "AudioBlockInt32", nullptr,
    "AudioSamples",  "DataBlob",        "ZuConfig",        "ZuBitstream",     "TimeRange",
    "TimeSubblocks", nullptr,           nullptr,           nullptr,           "Any",
};

}  // namespace

std::string data_type_name(DataType t) {
  const auto v = static_cast<uint32_t>(t);
  // A null entry and a number past the table both take the numbered form: 4 prints as Type-4, 15
  // as Type-15.
  if (v < kNames.size() && kNames[v] != nullptr) return kNames[v];
  return "Type-" + std::to_string(v);
}

std::ostream& operator<<(std::ostream& os, DataType t) { return os << data_type_name(t); }

}  // namespace vimo::v3denc::v1::task
