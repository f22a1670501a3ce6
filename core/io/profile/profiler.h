#pragma once
// Collects named timing tables while an encoder runs and writes them out when
// it is destroyed (only when enabled and when tables exist).

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/io/profile/table.h"

namespace vimo::profile {

class Profiler {
 public:
  using Dump =
      std::function<void(const std::string& name, const Table& table, const std::optional<std::string>& directory)>;

  // The owner prints the "profiling enabled" warning; the profiler prints
  // the dump warning.
  explicit Profiler(bool enabled, Dump dump = default_dump());
  // Calls the dump once per table, in the map's order, with the output
  // directory. A dump that throws loses its table, never the teardown.
  ~Profiler();
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

  // write_table_csv with its result printed rather than returned.
  static Dump default_dump();

  const bool enabled;
  std::optional<std::string> output_directory;
  Dump dump;
  std::unordered_map<std::string, Table> tables;
};

}  // namespace vimo::profile
