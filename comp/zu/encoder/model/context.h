#pragma once
// The per-encoder state every model slot receives: the configuration and
// shape of the block, its metadata and accounted bits, the unit being
// searched with its solution set, the block's input, the state that lives
// from block to block, and the trace tables. The core encoder's workspace
// builds on it.

#include <cstdint>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/encoder/agent/trace_store.h"
#include "comp/zu/encoder/planner/plan.h"
#include "comp/zu/encoder/planner/solutions.h"
#include "comp/zu/keyed_store.h"

namespace vimo::zu::encoder {

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  virtual ~Context() = default;

  // The encode's configuration (not owned; null before composition).
  const vimo_zu_schema_Config_t* config = nullptr;
  uint64_t block_size = 0;
  uint64_t sample_rate = 0;

  // Bits of the access unit's configuration and metadata for the block;
  // set before begin_block.
  uint64_t metadata_bits = 0;
  // Bits accounted for the whole block, metadata included; final before
  // end_block.
  uint64_t block_bits = 0;
  void set_metadata_bits(uint64_t bits) { metadata_bits = bits; }

  // The unit being searched and its attempts.
  const planner::UnitPlan* unit = nullptr;
  SolutionSet solution_set;
  InputSignal input;

  // State that lives as long as the encode, by key (warm-start signals,
  // analyzers, delay lines); its find-or-create is locked, for the threads
  // of one encode.
  KeyedStore state;

  trace::Store trace;
  bool tracing() const { return trace.enabled; }

  // The block's duration in whole milliseconds (truncated).
  uint64_t block_duration_ms() const;
};

}  // namespace vimo::zu::encoder
