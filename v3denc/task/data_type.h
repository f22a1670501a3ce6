#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace vimo::v3denc::v1::task {

// Data type of a task's output and of the input port that reads it.
enum class DataType : uint32_t {
  None = 0,
  AudioBlockFloat = 1,
  AudioBlockInt64 = 2,
  AudioBlockInt32 = 3,
  // 4 is reserved: nothing produces or accepts it.
  AudioSamples = 5,
  DataBlob = 6,
  ZuConfig = 7,
  ZuBitstream = 8,
  TimeRange = 9,
  TimeSubblocks = 10,
  TransientDetections = 11,  // per-stream transient detections, printed "Type-11"
  TransientDecision = 12,    // combined transient decision, printed "Type-12"
  VpmUpdates = 13,           // metadata updates of a block, printed "Type-13"
  Any = 14,
};

// True for the types a port can be connected with (1 to 14 without 4).
[[nodiscard]] constexpr bool is_connectable(DataType t) {
  const auto v = static_cast<uint32_t>(t);
  return v >= 1 && v <= 14 && v != 4;
}

// The printed name: the type's own name, or "Type-" and the number.
std::string data_type_name(DataType t);
std::ostream& operator<<(std::ostream& os, DataType t);

}  // namespace vimo::v3denc::v1::task
