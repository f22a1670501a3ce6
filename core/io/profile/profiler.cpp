/*
 * Holds the settings and tables of a profiling run, and in the destructor passes each table to the
 * dump function.
 */
#include "core/io/profile/profiler.h"

#include <iostream>

namespace vimo::profile {

Profiler::Profiler(bool enabled, Dump dump) : enabled(enabled), dump(std::move(dump)) {}

Profiler::Dump Profiler::default_dump() {
  return [](const std::string& name, const Table& table, const std::optional<std::string>& directory) {
    (void)write_table_csv(name, table, directory);  // failures are printed by the writer
  };
}

Profiler::~Profiler() {
  // Calling an empty std::function would throw, so a missing dump is skipped.
  if (!enabled || tables.empty() || !dump) return;
  std::cout << "Warning: dumping profiling data. This may take a while..." << std::endl;
  for (const auto& [name, table] : tables) {
    // Destructors are noexcept by default, so an exception leaving this one would end the process.
    try {
      dump(name, table, output_directory);
    } catch (const std::exception& error) {
      std::cerr << "Error: profiling table " << name << " was not written: " << error.what() << std::endl;
    } catch (...) {
      std::cerr << "Error: profiling table " << name << " was not written" << std::endl;
    }
  }
}

}  // namespace vimo::profile
