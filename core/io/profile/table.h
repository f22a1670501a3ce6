#pragma once
// Named timing tables of the profiler: ordered records of key/value texts,
// written out as CSV files.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/std/return_code.h"

namespace vimo::profile {

struct TableRecord {
  std::map<std::string, std::string> values;  // ordered by key
  uint64_t sequence = 0;                      // the table's size when appended
};

struct Table {
  std::vector<TableRecord> records;
};

// Writes a table with records to "<name>.csv" (the name's extension replaced)
// in the output directory, created with its parents, or in the current
// directory: a header "id" plus the sorted union of all keys, then one line
// per record starting with its position. A file that cannot be opened is
// skipped silently; a directory that cannot be created is printed on
// standard error and answered with VIMO_RC_ERROR. Never throws.
vimo_ReturnCode_t write_table_csv(const std::string& name, const Table& table,
                                  const std::optional<std::string>& directory);

}  // namespace vimo::profile
