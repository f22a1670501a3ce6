#pragma once
// The per-encoder working area of the core encoder (the context every model
// slot receives): the current input block and the format of the first one,
// the search record and the PDU-side state (view), the access unit under
// construction with its bit account, the block account of the finished
// units, the producers' result tables, the keyed state of the models, and
// the tracing facility whose tables are written as CSV files when the
// workspace is destroyed.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "comp/zu/encoder/access_unit.h"
#include "comp/zu/encoder/account_list.h"
#include "comp/zu/encoder/agent/trace_store.h"
#include "comp/zu/encoder/solution.h"
#include "comp/zu/encoder/timer.h"
#include "comp/zu/encoder/view.h"
#include "core/io/profile/profiler.h"
#include "core/std/types.h"

namespace vimo::zu::encoder {

// A maker of results shared by the PDU writers of one encoding: it can hand
// out its current state and take a saved one back.
class Producer {
 public:
  virtual ~Producer() = default;
  virtual std::shared_ptr<void> export_state() = 0;
  virtual void import_state(std::shared_ptr<void> state) = 0;
};

// The PDUs and result entries of every finished unit of the block, and the
// block's bit total.
struct BlockAccount {
  std::vector<std::shared_ptr<pdu::Interface>> pdus;
  AccountList accounts;
  uint64_t bits = 0;
};

struct PduTables {
  std::unordered_map<uint64_t, std::unique_ptr<Producer>> producers;
  std::mutex producers_mutex;
  std::unordered_map<uint64_t, const void*> pending;
  std::mutex pending_mutex;
};

struct InputFormat {
  uint64_t frame_size = 0;
  uint64_t channel_count = 0;
  uint64_t sample_rate = 0;
  uint64_t bit_depth = 0;
  bool operator==(const InputFormat&) const = default;
};

class Workspace {
 public:
  // config: the planner's configuration (borrowed); value: the planner's
  // per-encode word. With tracing on, a warning goes to standard output.
  Workspace(const vimo_zu_schema_Config_t* config, uint32_t value, bool tracing);
  // Writes the trace tables first (tracing on and tables present), then
  // releases the rest.
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const vimo_zu_schema_Config_t* config() const { return config_; }
  uint32_t planner_value() const { return planner_value_; }

  // The block to encode (null: an empty block of a flush): derived input
  // streams become stale and the per-block lookup map is emptied.
  void set_input(const vimo_Frames_const_int32_t* input);
  const vimo_Frames_const_int32_t* input() const { return input_; }
  // The format of the first block, once recorded.
  std::optional<InputFormat> first_format;

  // Block accounting.
  void add_bits(uint64_t n) { block.bits += n; }
  uint64_t bit_size() const { return (block.bits + 7) / 8; }
  // The producer under key (made empty when absent: none is returned then).
  Producer* lock_lookup(uint64_t key);
  void clear_pending();
  AccountList snapshot_pending();
  void restore(const AccountList& list);

  view::View view;
  BitAccount bit_account;
  std::unique_ptr<SolutionSet> solution_set;
  BlockAccount block;
  PduTables pdu_tables;
  uint64_t metadata_bits = 0;
  std::map<uint64_t, uint64_t> block_lookup;
  // Shared objects of the models that live as long as the encode.
  std::unordered_map<uint64_t, std::shared_ptr<void>> state;
  bool int_streams_stale = true;
  bool float_streams_stale = true;

  // Tracing. The output directory is used only when it is a relative path
  // without ".." (the directory comes with the encode's parameters, outside
  // input that must not choose where files are written): any other text
  // disables the dump and says so on standard error. False then.
  bool tracing() const { return tracing_; }
  const bool* tracing_switch() const { return &tracing_; }
  bool set_output_directory(const std::string& directory);
  const std::optional<std::string>& output_directory() const { return profiler_.output_directory; }
  // Replaces the CSV writer (tests).
  void set_dump(profile::Profiler::Dump dump) { profiler_.dump = std::move(dump); }
  // The clock of the encoder's timers.
  profile::instrument::NowFunction clock = &profile::instrument::steady_now_ns;

 private:
  const vimo_zu_schema_Config_t* config_;
  uint32_t planner_value_;
  const vimo_Frames_const_int32_t* input_ = nullptr;
  bool tracing_;
  bool dump_refused_ = false;
  // Declared last: its tables are written before any other member goes.
  profile::Profiler profiler_;
};

using EncodeContext = Workspace;

namespace trace {

// A new record in the view's table, or null while tracing is off.
inline view::TraceRecord* new_record(view::View& view, const std::string& table) {
  return view.tracing ? &view.append_trace(table) : nullptr;
}
// The table's last record (a first one when the table is empty); null while
// tracing is off.
view::TraceRecord* last_record(view::View& view, const std::string& table);

inline Record* values_of(view::TraceRecord* record) { return record == nullptr ? nullptr : &record->values; }
inline void put_signed(view::TraceRecord* r, const std::string& key, int64_t v) { put_signed(values_of(r), key, v); }
inline void put_unsigned(view::TraceRecord* r, const std::string& key, uint64_t v) {
  put_unsigned(values_of(r), key, v);
}
inline void put_double(view::TraceRecord* r, const std::string& key, double v) { put_double(values_of(r), key, v); }
inline void put_bool(view::TraceRecord* r, const std::string& key, bool v) { put_bool(values_of(r), key, v); }
inline void put_text(view::TraceRecord* r, const std::string& key, std::string v) {
  put_text(values_of(r), key, std::move(v));
}

}  // namespace trace

// Whether a trace directory may be used: relative, not empty, and no ".."
// element.
bool is_safe_trace_directory(const std::string& directory);

}  // namespace vimo::zu::encoder
