#pragma once
// The encoder's working state as the PDUs see it: the header of the block's
// configuration, the performance kind of the encode, the entropy-coder
// facades with their size cache, whether tracing is on, and the trace tables
// the PDUs add records to.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/ldc/facade.h"

namespace vimo::zu::encoder::view {

// One trace record: text keys to unsigned decimal texts, with its index in
// its table.
struct TraceRecord {
  uint64_t index = 0;
  std::map<std::string, std::string> values;

  void set(const std::string& key, uint64_t value) { values[key] = std::to_string(value); }
};

// How the encode weighs effort against size.
enum class PerformanceType : uint32_t { just_in_time = 0, maximum_efficiency = 1, maximum_speed = 2, once = 3 };

// The fields the waveform-coding model writes and the agent reads, kept
// together so the model can hold one pointer to them.
struct WaveformCodingFields {
  bool waveform_coding_has_changed = false;
  bool waveform_coding_is_oscillating = false;
  double signal_minimum = 0.0;
  double signal_maximum = 0.0;
  double signal_default = 0.0;
};

// Objects the coding tools keep from block to block, by key and type: the
// channel coder and the object coder build equal keys for one bed, and a
// lookup never hands one tool's object to the other. Used without a lock,
// from the thread of the unit being coded.
class ToolStore {
 public:
  // The object of type T under key, made by make() (a shared pointer, null
  // on failure) when absent. A failed make stores nothing, so the next call
  // tries again instead of reusing a half-made object.
  template <typename T, typename Make>
  T* find_or_create(uint64_t key, Make&& make) {
    if (T* found = find<T>(key)) return found;
    std::shared_ptr<T> made = make();
    if (made == nullptr) return nullptr;
    T* raw = made.get();
    objects_.emplace(Key{key, std::type_index(typeid(T))}, std::move(made));
    return raw;
  }
  template <typename T>
  T* find(uint64_t key) const {
    const auto it = objects_.find(Key{key, std::type_index(typeid(T))});
    return it == objects_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  uint64_t size() const { return objects_.size(); }

 private:
  using Key = std::pair<uint64_t, std::type_index>;
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<uint64_t>()(k.first) ^ k.second.hash_code(); }
  };
  std::unordered_map<Key, std::shared_ptr<void>, KeyHash> objects_;
};

class View {
 public:
  // The search of one unit: sizes in bits written by the bit-rate model, the
  // flags of the control and performance models, the waveform-coding fields.
  // The agent's rules read them.
  uint64_t bit_size_maximum = 0;
  uint64_t bit_size_target = 0;
  uint64_t bit_size_current = 0;
  uint64_t bit_size_best = 0;
  double bits_per_sample_target = 0.0;
  double bits_per_sample_current = 0.0;
  bool current_is_better = false;
  bool signal_has_changed = false;
  // The signal the unit's previous block ended with (warm start).
  std::optional<double> remembered_signal;
  bool performance_must_stop = false;
  WaveformCodingFields waveform_coding;

  bool tracing = false;
  PerformanceType performance_type = PerformanceType::just_in_time;
  // The configuration header of the block being coded (bit depth, block
  // size, sample rate), and the whole configuration (borrowed; null when the
  // coding tools need no more than the header).
  vimo_zu_schema_ConfigHeader_t header{};
  const vimo_zu_schema_Config_t* config = nullptr;
  ldc::FacadeTable facades;
  // Lists the PDU writers fill anew for every measurement and write, kept
  // here so that coding a block allocates none once the first blocks have
  // sized them.
  ldc::matrix::Constraints matrix_constraints;
  ldc::group_sizes::List group_sizes{memory::Manager::heap()};
  // The coding tools' objects that live as long as the encoder (encoders
  // and delay lines of the parametric tools, by bed).
  ToolStore persistent_objects;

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
  // The table's last record; an empty table first gets one.
  TraceRecord& last_trace(const std::string& table) {
    auto& records = traces_[table];
    if (records.empty()) records.push_back(TraceRecord{0, {}});
    return records.back();
  }
  const std::map<std::string, std::vector<TraceRecord>>& all_traces() const { return traces_; }
  const std::vector<TraceRecord>* traces(const std::string& table) const {
    const auto it = traces_.find(table);
    return it == traces_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::vector<TraceRecord>> traces_;
};

}  // namespace vimo::zu::encoder::view
