#pragma once
// The encoder's per-stream working state as the PDUs see it: whether tracing
// is on, and the trace tables the PDUs add records to. The coder facades join
// it with the coding tools that use them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vimo::zu::encoder::view {

// One trace record: text keys to unsigned decimal texts, with its index in
// its table.
struct TraceRecord {
  uint64_t index = 0;
  std::map<std::string, std::string> values;

  void set(const std::string& key, uint64_t value) { values[key] = std::to_string(value); }
};

class View {
 public:
  bool tracing = false;

  // Appends an empty record to the named table.
  TraceRecord& append_trace(const std::string& table) {
    auto& records = traces_[table];
    records.push_back(TraceRecord{records.size(), {}});
    return records.back();
  }
  // The index of the table's last record; an empty table first gets one.
  uint64_t last_trace_index(const std::string& table) {
    auto& records = traces_[table];
    if (records.empty()) records.push_back(TraceRecord{0, {}});
    return records.back().index;
  }
  const std::vector<TraceRecord>* traces(const std::string& table) const {
    const auto it = traces_.find(table);
    return it == traces_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::vector<TraceRecord>> traces_;
};

}  // namespace vimo::zu::encoder::view
