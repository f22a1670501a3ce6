#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/std/return_code.h"
#include "v3denc/task/data_type.h"
#include "v3denc/task/spec.h"

namespace vimo::naft {
class Scope;
}

namespace vimo::v3denc::v1::task {

class Interface;

// The task graph of one encode, before it runs: entries in the order they were
// added, each with the task it creates, its settings and the producers it reads.
class Plan {
 public:
  // Samples of the producer the consumer needs around its own block. The
  // divisor says at which fraction of the plan's rate the producer runs.
  struct SampleRange {
    uint64_t lookback = 0;
    uint64_t lookahead = 0;
    uint64_t divisor = 1;
  };

  using StageOffsets = std::set<int64_t>;

  struct Input {
    uint64_t producer = 0;
    DataType data_type = DataType::None;
    std::optional<SampleRange> sample_range;
    std::optional<StageOffsets> stage_offsets;
  };

  // Feedback between two tasks of one block: called with the target entry's
  // task and the entry's own task once the entry's task completed its block.
  struct Hook {
    std::function<vimo_ReturnCode_t(Interface& target, Interface& task)> callback;
    uint64_t target = 0;
  };

  struct Entry {
    uint64_t id = 0;
    DataType data_type = DataType::None;
    Spec spec;
    std::vector<Input> inputs;
    std::optional<Hook> hook;
    // The producer whose jobs this task's jobs follow row by row: job i of
    // this task reads, of that producer's output, only what the producer's
    // job i / rows_per_source_row wrote (and of a task that producer itself
    // follows, only what its jobs for those rows wrote), and making this
    // task's jobs reads nothing the producer's jobs write. Every other input
    // must come before the producer (be one of its own same-block
    // producers, directly or further up). The runner then makes both tasks'
    // jobs at once and runs this task's jobs of a row as soon as the
    // producer's job of it ran, instead of waiting for all of the
    // producer's jobs; a plan it cannot run that way (the other inputs do
    // not come first, a repeat group, a producer followed twice) is run the
    // ordinary way.
    std::optional<uint64_t> row_source;
    // Jobs of this task per job of row_source (the last job of the producer
    // may have fewer): 1 runs each on the worker that ran its producer's job,
    // right after it; more are handed to all workers.
    uint64_t rows_per_source_row = 1;

    // Reads the producer at the given relative blocks.
    Entry& add_input(const Entry& producer, StageOffsets offsets);
    // Reads a window of the producer's samples; offsets are derived later.
    Entry& add_time_input(const Entry& producer, SampleRange window);
  };

  // Appends an entry with a default spec; builders pass the current entry
  // count as id. Entries never move once added.
  Entry& add(uint64_t id, DataType data_type);
  // Appends an entry with the next id and the given spec.
  template <class Config>
  Entry& add(DataType data_type, Config config) {
    Entry& e = add(entries_.size(), data_type);
    e.spec.emplace<Config>(std::move(config));
    return e;
  }
  void clear() { entries_.clear(); }

  size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  const std::list<Entry>& entries() const { return entries_; }
  std::list<Entry>& entries() { return entries_; }

  // Turns every sample range without offsets into the blocks it touches, for
  // blocks of block_size samples. 1 for an input with neither, or a divisor
  // of 0 or above the block size.
  vimo_ReturnCode_t derive_stage_offsets(uint64_t block_size);

  // Node "task.Plan" in the caller's scope with one "Spec" node per entry.
  void describe(naft::Scope& parent) const;

  // Graphviz text of the plan; nothing of the plan changes.
  std::string to_graphviz(const std::string& label) const;

 private:
  std::list<Entry> entries_;
};

// The relative blocks a window of lookback and lookahead samples reaches, for
// blocks of block_size samples; empty for a divisor of 0 or above block_size.
[[nodiscard]] std::optional<Plan::StageOffsets> stage_offsets_of(const Plan::SampleRange& window, uint64_t block_size);

}  // namespace vimo::v3denc::v1::task
