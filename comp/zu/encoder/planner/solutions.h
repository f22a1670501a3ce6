#pragma once
// The attempts of one unit's search: each Solution holds the PDUs the coding
// tools made, the waveform coder's state after the attempt and the measured
// size with its accounting. The SolutionSet keeps the current attempt, the
// best one so far, the unit's signal as the coders see it and a cache of
// intermediate results that lives as long as the unit's search.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comp/zu/encoder/model/waveform_coding.h"
#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/encoder/planner/plan.h"
#include "comp/zu/keyed_store.h"
#include "comp/zu/stream/streams.h"
#include "core/std/types.h"

namespace vimo::zu::encoder {

using IntStreams = streams::details::Streams<int32_t, uint64_t>;
using FloatStreams = streams::details::Streams<float, uint64_t>;
using PduList = std::vector<std::shared_ptr<pdu::Interface>>;

// The result-table entries of one encoding: the producers' exported states
// and the results they made, each under the producer's key.
struct AccountList {
  std::vector<std::pair<uint64_t, std::shared_ptr<void>>> shared;
  std::vector<std::pair<uint64_t, std::shared_ptr<void>>> results;

  void append(const AccountList& other) {
    shared.insert(shared.end(), other.shared.begin(), other.shared.end());
    results.insert(results.end(), other.results.begin(), other.results.end());
  }
  void assign(AccountList&& other) {
    clear();
    std::swap(shared, other.shared);
    std::swap(results, other.results);
  }
  void clear() {
    shared.clear();
    results.clear();
  }
};

class Solution {
 public:
  explicit Solution(std::unique_ptr<model::waveform_coding::IState> state = nullptr) : state_(std::move(state)) {}
  // Shares the PDUs, clones the state (none when cloning fails).
  Solution(const Solution& other);
  Solution& operator=(const Solution& other);
  Solution(Solution&&) noexcept = default;
  Solution& operator=(Solution&&) noexcept = default;

  PduList lfe_pdus;
  PduList pcc_pdus;
  PduList poc_pdus;
  PduList vcc_pdus;
  PduList sasc_pdus;
  std::shared_ptr<pdu::Interface> waveform_coding_pdu;

  model::waveform_coding::IState* state() const { return state_.get(); }
  void set_state(std::unique_ptr<model::waveform_coding::IState> state) { state_ = std::move(state); }
  // Hands the state over (for the next unit to restart); none is left.
  std::unique_ptr<model::waveform_coding::IState> take_state() { return std::move(state_); }

  uint64_t bit_size() const { return bit_size_; }
  AccountList& account_list() { return accounts_; }
  const AccountList& account_list() const { return accounts_; }
  // Takes the accounting over.
  void set_bits(uint64_t bits, AccountList& accounts) {
    bit_size_ = bits;
    std::swap(accounts_, accounts);
  }
  // Empty lists, no PDU, the new state, no bits (storage kept).
  void reset(std::unique_ptr<model::waveform_coding::IState> state);
  // The signal the attempt was coded with (kept for the next block's start).
  double signal() const { return signal_; }
  void set_signal(double signal) { signal_ = signal; }

  // The waveform-coding PDU (null before the coder ran), then the LFE, SASC,
  // carrier-codec, parametric channel and parametric object PDUs.
  PduList pdus() const;
  // The same into a list the caller keeps (its storage is reused).
  void append_pdus(PduList& out) const;

 private:
  std::unique_ptr<model::waveform_coding::IState> state_;
  uint64_t bit_size_ = 0;
  AccountList accounts_;
  double signal_ = 0.0;
};

// The block's input as the encoder received it, and its two staged forms.
struct InputSignal {
  // Null when the block brings no samples.
  const vimo_Frames_const_int32_t* frames = nullptr;
  uint64_t block_size = 0;
  uint64_t channel_count = 0;
  uint64_t sample_rate = 0;
  uint32_t bit_depth = 0;
  // Without frames, the streams are made silent instead.
  bool silent_input_allowed = false;
  bool float_ready = false;
  FloatStreams float_streams;
  bool int_ready = false;
  IntStreams int_streams;

  // A new block: both staged forms are stale.
  void reset(const vimo_Frames_const_int32_t* new_frames) {
    frames = new_frames;
    float_ready = false;
    int_ready = false;
  }
};

// The block's input as integer streams, staged once per block (from its
// frames, or silent when it brings none and silence is allowed).
IntStreams& staged_int_input(InputSignal& input);

// The unit's streams of one sample type.
template <typename S>
struct SolutionSignal {
  S streams;
  std::vector<S> subblocks;
  S lfe_streams;
};

// Shape of the waveform-coded streams.
struct SignalFormat {
  uint64_t block_size = 0;
  double sample_rate = 0.0;
  uint64_t bit_depth = 0;
  uint64_t stream_count = 0;
};

class SolutionSet {
 public:
  using Cache = KeyedStore;

  SolutionSet() = default;
  // Stages the input for the unit and builds its signal from it.
  SolutionSet(InputSignal& input, std::unique_ptr<model::waveform_coding::IState> state, const planner::UnitPlan* unit);
  SolutionSet(SolutionSet&&) noexcept = default;
  // The target's cache is emptied, not taken over.
  SolutionSet& operator=(SolutionSet&& other) noexcept;
  // The same as moving in a new set for the unit, reusing this set's
  // storage: the agent's way to start a unit without allocating.
  bool reset(InputSignal& input, std::unique_ptr<model::waveform_coding::IState> state, const planner::UnitPlan* unit);

  const planner::UnitPlan* unit() const { return unit_; }
  Solution& current() { return current_; }
  const Solution& current() const { return current_; }
  Solution* best() const { return has_best() ? best_.get() : nullptr; }
  bool has_best() const { return has_best_ && best_ != nullptr; }
  // Best = a copy of current (PDUs shared, state cloned).
  void keep_best();

  Cache& cache() { return cache_; }
  // The entry under key, made empty when absent. An empty entry counts as
  // absent to every reader.
  std::shared_ptr<void>& lookup(uint64_t key) { return cache_[key]; }
  // The entry under key for the caller to fill completely (KeyedStore::reuse).
  template <typename X>
  X& reuse(uint64_t key) {
    return cache_.reuse<X>(key);
  }
  // Empties every entry but keeps the keys and the objects nobody else
  // holds for the next unit (KeyedStore::release).
  void clear_cache() { cache_.release(); }

  SolutionSignal<IntStreams>& int_signal() { return int_signal_; }
  SolutionSignal<FloatStreams>& float_signal() { return float_signal_; }
  // Stages the input of the unit's sample type (once per block) and
  // rebuilds the unit's streams as views of it; silent streams stand in for
  // those the input lacks. False when a stream cannot be made.
  [[nodiscard]] bool prepare_signal(InputSignal& input);
  SignalFormat signal_format() const;

 private:
  const planner::UnitPlan* unit_ = nullptr;
  Cache cache_;
  SolutionSignal<IntStreams> int_signal_;
  SolutionSignal<FloatStreams> float_signal_;
  Solution current_;
  // Kept across units once made; `has_best_` says whether it holds this
  // unit's best.
  std::unique_ptr<Solution> best_;
  bool has_best_ = false;
};

}  // namespace vimo::zu::encoder
