#pragma once
// The per-encoder working area of the core encoder, built on the context
// every model slot receives: the format of the first block, the search
// record and the PDU-side state (view), the access unit under construction
// with its bit account, the block account of the finished units, the
// producers' result tables, and the tracing facility whose tables are
// written as CSV files when the workspace is destroyed.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "comp/zu/encoder/access_unit.h"
#include "comp/zu/encoder/agent/trace_store.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/planner/solutions.h"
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

// The PDUs and result entries of every finished unit of the block (the
// block's bit total is the context's block_bits).
struct BlockAccount {
  PduList pdus;
  AccountList accounts;
};

struct PduTables {
  std::unordered_map<uint64_t, std::unique_ptr<Producer>> producers;
  std::mutex producers_mutex;
  std::unordered_map<uint64_t, std::shared_ptr<void>> pending;
  std::mutex pending_mutex;
};

struct InputFormat {
  uint64_t frame_size = 0;
  uint64_t channel_count = 0;
  uint64_t sample_rate = 0;
  uint64_t bit_depth = 0;
  bool operator==(const InputFormat&) const = default;
};

class Workspace : public Context {
 public:
  // config: the planner's configuration (borrowed); value: the planner's
  // per-encode word. With tracing on, a warning goes to standard output.
  Workspace(const vimo_zu_schema_Config_t* config, uint32_t value, bool tracing);
  // Writes the trace tables first (tracing on and tables present), then
  // releases the rest.
  ~Workspace() override;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  uint32_t planner_value() const { return planner_value_; }

  // The block to encode (null: an empty block of a flush): derived input
  // streams become stale and the per-block lookup map is emptied.
  void set_input(const vimo_Frames_const_int32_t* frames);
  // Takes the configuration's header for the next block.
  void set_config(const vimo_zu_schema_Config_t* config);
  // The format of the first block, once recorded.
  std::optional<InputFormat> first_format;

  // Block accounting.
  void add_bits(uint64_t n) { block_bits += n; }
  uint64_t bit_size() const { return (block_bits + 7) / 8; }
  // The producer under key (made empty when absent: none is returned then).
  Producer* lock_lookup(uint64_t key);
  void clear_pending();
  AccountList snapshot_pending();
  void restore(const AccountList& list);

  view::View view;
  BitAccount bit_account;
  BlockAccount block;
  PduTables pdu_tables;
  std::map<uint64_t, uint64_t> block_lookup;
  // A list whose storage the accounting reuses from encoding to encoding.
  PduList& scratch_pdus() {
    scratch_pdus_.clear();
    return scratch_pdus_;
  }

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
  uint32_t planner_value_;
  bool tracing_;
  PduList scratch_pdus_;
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
