/*
 * Loads the configuration and each block's format into the fields the rest of the encoding reads,
 * collects trace records for the profiler at teardown, and saves or restores pending results
 * together with their producers' state. The pending map and the producer map have separate
 * mutexes, and no function here holds both at once. A refused trace directory is remembered in a
 * flag that the destructor reads.
 */
#include "comp/zu/encoder/workspace.h"

#include <filesystem>
#include <iostream>

namespace vimo::zu::encoder {

bool is_safe_trace_directory(const std::string& directory) {
  if (directory.empty()) return false;
  const std::filesystem::path path(directory);
  // On Windows, C:dir and /dir do not count as absolute yet can leave the working directory, hence
  // the separate tests for root name and root directory.
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
  // Elements are compared whole: a..b passes, while a/.. is refused although it resolves to the
  // working directory.
  for (const auto& element : path)
    if (element == "..") return false;
  // A backslash path can name a parent on other systems' readings.
  return directory.find("\\..") == std::string::npos && directory.find("..\\") == std::string::npos;
}

Workspace::Workspace(const vimo_zu_schema_Config_t* config, uint32_t value, bool tracing)
    : planner_value_(value), tracing_(tracing), profiler_(tracing) {
  view.tracing = tracing;
  trace.enabled = tracing;
  set_config(config);
  if (tracing) std::cout << "Warning: profiling enabled. This will impact performance..." << std::endl;
}

Workspace::~Workspace() {
  // Returning here leaves profiler_.tables empty, so the profiler has nothing to write.
  if (!tracing_ || dump_refused_) return;
  // The tables move into the profiler, whose destructor (the first member
  // to go) writes them.
  for (const auto& [name, records] : view.all_traces()) {
    profile::Table& table = profiler_.tables[name];
    for (const view::TraceRecord& record : records) table.records.push_back({record.values, record.index});
  }
  // The models' tables, after the encoder's and the PDUs' of the same name.
  for (const auto& [name, records] : trace.tables) {
    profile::Table& table = profiler_.tables[name];
    // The index is the table's size before the push: after two records from the view, the first
    // model record gets 2.
    for (const trace::Record& record : records) table.records.push_back({record, table.records.size()});
  }
}

void Workspace::set_config(const vimo_zu_schema_Config_t* config) {
  this->config = config;
  view.config = config;
  // A null config is stored in both pointers, but the header, block size and sample rate keep
  // their last values.
  if (config == nullptr) return;
  view.header = config->header;
  block_size = config->header.block_size;
  sample_rate = config->header.sample_rate;
}

bool Workspace::set_output_directory(const std::string& directory) {
  if (!is_safe_trace_directory(directory)) {
    // The flag holds until a later call is accepted; the profiler keeps any directory accepted
    // earlier, so the path alone does not show a refusal.
    dump_refused_ = true;
    if (tracing_)
      std::cerr << "Error: the trace directory \"" << directory
                << "\" is not a relative path inside the working directory; no trace tables will be written"
                << std::endl;
    return false;
  }
  dump_refused_ = false;
  profiler_.output_directory = directory;
  return true;
}

void Workspace::set_input(const vimo_Frames_const_int32_t* frames) {
  input.reset(frames);
  // An empty block (a flush) is coded as silence.
  input.silent_input_allowed = frames == nullptr;
  if (frames != nullptr) {
    input.block_size = frames->frame_size;
    input.channel_count = frames->channel_count;
    input.sample_rate = frames->sample_rate;
    input.bit_depth = frames->bit_depth;
  }
  block_lookup.clear();
}

Producer* Workspace::lock_lookup(uint64_t key) {
  std::lock_guard lock(pdu_tables.producers_mutex);
  // An unknown key gets an empty entry here, so even a lookup can change the map.
  return pdu_tables.producers[key].get();
}

void Workspace::clear_pending() {
  std::lock_guard lock(pdu_tables.pending_mutex);
  pdu_tables.pending.clear();
}

AccountList Workspace::snapshot_pending() {
  AccountList list;
  std::vector<std::pair<uint64_t, std::shared_ptr<void>>> entries;
  {
    std::lock_guard lock(pdu_tables.pending_mutex);
    // The copy shares ownership of the results, so export_state can run below with neither mutex
    // held.
    entries.assign(pdu_tables.pending.begin(), pdu_tables.pending.end());
  }
  for (const auto& [key, result] : entries) {
    list.results.emplace_back(key, result);
    Producer* producer = nullptr;
    {
      std::lock_guard lock(pdu_tables.producers_mutex);
      // Unlike lock_lookup, find adds no empty entry for a key without a producer.
      const auto it = pdu_tables.producers.find(key);
      if (it != pdu_tables.producers.end()) producer = it->second.get();
    }
    // A result without a producer has no state to save.
    list.shared.emplace_back(key, producer != nullptr ? producer->export_state() : nullptr);
  }
  return list;
}

void Workspace::restore(const AccountList& list) {
  for (const auto& [key, shared] : list.shared) {
    Producer* producer = nullptr;
    {
      std::lock_guard lock(pdu_tables.producers_mutex);
      producer = pdu_tables.producers[key].get();
    }
    // The saved state is null for a key that had no producer at the snapshot; a producer made
    // since then receives that null.
    if (producer != nullptr) producer->import_state(shared);
  }
  std::lock_guard lock(pdu_tables.pending_mutex);
  // Pending keys missing from the list stay as they are; to get exactly the snapshot back, call
  // clear_pending first.
  for (const auto& [key, result] : list.results) pdu_tables.pending[key] = result;
}

namespace trace {

view::TraceRecord* last_record(view::View& view, const std::string& table) {
  if (!view.tracing) return nullptr;
  return &view.last_trace(table);
}

}  // namespace trace

}  // namespace vimo::zu::encoder
