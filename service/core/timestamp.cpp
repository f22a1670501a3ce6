#include "service/core/timestamp.h"

#include <cstdio>
#include <ctime>

namespace {

std::string formatLocal(std::time_t seconds) {
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.4d%.2d%.2d_%.2d%.2d%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

std::string timestampNow() { return formatLocal(std::time(nullptr)); }

std::string timestampFromTicks(std::int64_t ticks) { return formatLocal(static_cast<std::time_t>(ticks / 10000000)); }
