/*
 * Writes records whose key sets may differ as one rectangular CSV: a first pass collects the union
 * of keys as columns, a second looks each column up in every record.
 */
#include "core/io/profile/table.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <set>

namespace vimo::profile {

vimo_ReturnCode_t write_table_csv(const std::string& name, const Table& table,
                                  const std::optional<std::string>& directory) {
  // Returning before any file system call leaves an existing file of that name untouched.
  if (table.records.empty()) return VIMO_RC_OK;
  std::filesystem::path path;
  if (directory) {
    path = *directory;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
      std::cerr << "Error: create_directories " << std::quoted(*directory) << ": " << ec.message() << std::endl;
      return VIMO_RC_ERROR;
    }
  }
  path /= name;
  path.replace_extension(".csv");
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) return VIMO_RC_OK;

  // Records {a:1} and {b:2} give the lines "id,a,b", "0,1," and "1,,2".
  std::set<std::string> keys;
  for (const TableRecord& record : table.records) {
    for (const auto& entry : record.values) keys.insert(entry.first);
  }
  out << "id";
  for (const std::string& key : keys) out << ',' << key;
  out << '\n';
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    out << i;
    for (const std::string& key : keys) {
      // The comma precedes the lookup, so a missing key leaves an empty cell and later columns
      // stay aligned.
      out << ',';
      const auto found = table.records[i].values.find(key);
      if (found != table.records[i].values.end()) out << found->second;
    }
    out << '\n';
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::profile
