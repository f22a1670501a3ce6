#pragma once
// The encoder's trace store: named tables of text records that the coding
// tasks of an encode add to while tracing is on, shared by the tasks under
// its mutex; readers wait on its condition variable for new records.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vimo::zu::encoder::trace {

using Record = std::map<std::string, std::string>;

struct Store {
  bool enabled = false;
  std::map<std::string, std::vector<Record>> tables;
  std::mutex mutex;
  std::condition_variable changed;
};

// Appends an empty record to the named table (made on first use); null, and
// nothing added, while tracing is off. The caller holds the store's mutex.
inline Record* new_record(Store& store, const std::string& table) {
  if (!store.enabled) return nullptr;
  return &store.tables[table].emplace_back();
}

// Puts do nothing without a record.
inline void put(Record* record, const std::string& key, std::string value) {
  if (record != nullptr) (*record)[key] = std::move(value);
}
inline void put_unsigned(Record* record, const std::string& key, uint64_t value) {
  put(record, key, std::to_string(value));
}
inline void put_signed(Record* record, const std::string& key, int64_t value) {
  put(record, key, std::to_string(value));
}
inline void put_bool(Record* record, const std::string& key, bool value) { put(record, key, value ? "1" : "0"); }
// Six decimals, as printf's "%f".
inline void put_double(Record* record, const std::string& key, double value) {
  if (record == nullptr) return;
  char text[64];
  std::snprintf(text, sizeof(text), "%f", value);
  (*record)[key] = text;
}
inline void put_text(Record* record, const std::string& key, std::string value) { put(record, key, std::move(value)); }

}  // namespace vimo::zu::encoder::trace
