#pragma once

#include <cstdint>
#include <string>

// Local time as "YYYYMMDD_hhmmss", for output names and session records.
std::string timestampNow();

// The same text for a point in time given as 100-nanosecond ticks since
// 1970-01-01 UTC (whole seconds, the remainder dropped).
std::string timestampFromTicks(std::int64_t ticks);

// The REST handlers' name for the same conversion.
inline std::string formatTimestamp(std::int64_t ticks) { return timestampFromTicks(ticks); }
