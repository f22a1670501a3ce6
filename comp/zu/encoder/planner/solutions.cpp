/*
 * Holds one candidate encoding of a unit and the set that searches over such candidates. A set
 * first stages the block's input as integer or float streams, depending on whether the unit is
 * lossless, then builds its own signal from the streams the unit lists. Staged input and its ready
 * flags live in the shared InputSignal, so several sets can draw on a single load. Work happens in
 * the current solution, and keep_best snapshots it into the best one.
 */
#include "comp/zu/encoder/planner/solutions.h"

namespace vimo::zu::encoder {

// The state is uniquely owned, so the copy gets its own clone and later changes to one solution's
// state don't reach the other's.
Solution::Solution(const Solution& other)
    : lfe_pdus(other.lfe_pdus),
      pcc_pdus(other.pcc_pdus),
      poc_pdus(other.poc_pdus),
      vcc_pdus(other.vcc_pdus),
      sasc_pdus(other.sasc_pdus),
      waveform_coding_pdu(other.waveform_coding_pdu),
      state_(other.state_ != nullptr ? other.state_->clone() : nullptr),
      bit_size_(other.bit_size_),
      accounts_(other.accounts_),
      signal_(other.signal_) {}

// Reuses the lists' storage and the state's, so a steady search copies
// without allocating.
Solution& Solution::operator=(const Solution& other) {
  if (this == &other) return *this;
  lfe_pdus = other.lfe_pdus;
  pcc_pdus = other.pcc_pdus;
  poc_pdus = other.poc_pdus;
  vcc_pdus = other.vcc_pdus;
  sasc_pdus = other.sasc_pdus;
  waveform_coding_pdu = other.waveform_coding_pdu;
  // A kept best copies the new one into its own state's storage.
  if (other.state_ == nullptr) {
    state_.reset();
  } else if (state_ == nullptr || !state_->assign_from(*other.state_)) {
    // Reached when there is no state to reuse or assign_from returns false; cloning then replaces
    // the old one.
    state_ = other.state_->clone();
  }
  bit_size_ = other.bit_size_;
  accounts_.shared = other.accounts_.shared;
  accounts_.results = other.accounts_.results;
  signal_ = other.signal_;
  return *this;
}

void Solution::reset(std::unique_ptr<model::waveform_coding::IState> state) {
  for (PduList* list : {&lfe_pdus, &pcc_pdus, &poc_pdus, &vcc_pdus, &sasc_pdus}) list->clear();
  waveform_coding_pdu.reset();
  state_ = std::move(state);
  bit_size_ = 0;
  accounts_.clear();
  signal_ = 0.0;
}

// Appends without clearing out. The order is fixed: waveform coding first, then lfe, sasc, vcc,
// pcc, poc. One lfe and two pcc entries add four in total. The first is pushed without a null
// check.
void Solution::append_pdus(PduList& out) const {
  out.push_back(waveform_coding_pdu);
  for (const PduList* list : {&lfe_pdus, &sasc_pdus, &vcc_pdus, &pcc_pdus, &poc_pdus}) {
    out.insert(out.end(), list->begin(), list->end());
  }
}

PduList Solution::pdus() const {
  PduList out;
  out.reserve(1 + lfe_pdus.size() + sasc_pdus.size() + vcc_pdus.size() + pcc_pdus.size() + poc_pdus.size());
  append_pdus(out);
  return out;
}

namespace {

// Stages the input of one sample type once per block: loaded from the
// block's frames, or silent streams when the block brings none.
template <typename S>
void stage_input(InputSignal& input, S& collection, bool& ready) {
  if (ready) return;
  // Set before loading, so a failed attempt is not repeated while the flag stays set.
  ready = true;
  if (!collection.set_block_size(input.block_size)) return;
  if (input.frames != nullptr) {
    (void)collection.configure(*input.frames);
    return;
  }
  if (!input.silent_input_allowed || input.block_size != collection.block_size() || input.bit_depth > 32) return;
  collection = S(input.block_size, static_cast<double>(input.sample_rate), input.bit_depth, collection.key_limit());
  // Keys run from 0, so two channels create streams 0 and 1.
  for (uint64_t c = 0; c < input.channel_count; ++c) (void)collection.get_or_create(c);
}

// A collection of views of the listed streams; silent streams stand in for
// those the input lacks.
template <typename S>
bool build_streams(S& input, const std::vector<uint64_t>& keys, S& out) {
  // Emptied in place: the collection's pools keep their objects for the
  // next unit.
  if (out.key_limit() != input.key_limit()) {
    out = S(input.block_size(), input.sample_rate(), input.bit_depth(), input.key_limit());
  } else {
    // Counts down through every slot: with three slots it erases 2, 1, 0, and with none the body
    // never runs.
    for (uint64_t key = out.slot_count(); key-- > 0;) out.erase(key);
    if (!out.set_block_size(input.block_size())) return false;
    out.set_sample_rate(input.sample_rate());
    out.set_bit_depth(input.bit_depth());
  }
  for (uint64_t key : keys) {
    auto* stream = input.get(key);
    // An existing stream is passed by pointer and size, so the input's samples must outlive the
    // views.
    auto* made = stream != nullptr ? out.emplace(key, stream->data(), stream->size()) : out.get_or_create(key);
    if (made == nullptr) return false;
  }
  return true;
}

// Stops at the first failure, leaving the remaining streams as they were.
template <typename S>
bool rebuild(S& input, const planner::UnitPlan& unit, SolutionSignal<S>& signal) {
  return build_streams(input, unit.lfe_streams, signal.lfe_streams) &&
         build_streams(input, unit.streams, signal.streams);
}

}  // namespace

// Shares int_ready with prepare_signal, so whichever runs first does the loading.
IntStreams& staged_int_input(InputSignal& input) {
  stage_input(input, input.int_streams, input.int_ready);
  return input.int_streams;
}

SolutionSet::SolutionSet(InputSignal& input, std::unique_ptr<model::waveform_coding::IState> state,
                         const planner::UnitPlan* unit)
    : unit_(unit), current_(std::move(state)) {
  (void)prepare_signal(input);
}

// Unlike the constructor, this reports whether the signal could be built. The unit is kept by
// pointer and must stay valid while the set uses it.
bool SolutionSet::reset(InputSignal& input, std::unique_ptr<model::waveform_coding::IState> state,
                        const planner::UnitPlan* unit) {
  unit_ = unit;
  clear_cache();
  current_.reset(std::move(state));
  // Only the flag drops; the best_ object stays allocated so keep_best can assign into it.
  has_best_ = false;
  return prepare_signal(input);
}

SolutionSet& SolutionSet::operator=(SolutionSet&& other) noexcept {
  if (this != &other) {
    unit_ = other.unit_;
    has_best_ = other.has_best_;
    cache_.clear();
    int_signal_ = std::move(other.int_signal_);
    float_signal_ = std::move(other.float_signal_);
    current_ = std::move(other.current_);
    best_ = std::move(other.best_);
  }
  return *this;
}

void SolutionSet::keep_best() {
  if (best_ == nullptr) {
    best_ = std::make_unique<Solution>(current_);
  } else {
    *best_ = current_;
  }
  has_best_ = true;
}

// Rebuilds only the signal matching the unit's mode; the other keeps its earlier contents.
bool SolutionSet::prepare_signal(InputSignal& input) {
  if (unit_ == nullptr) return false;
  if (unit_->is_lossless) {
    stage_input(input, input.int_streams, input.int_ready);
    return rebuild(input.int_streams, *unit_, int_signal_);
  }
  stage_input(input, input.float_streams, input.float_ready);
  return rebuild(input.float_streams, *unit_, float_signal_);
}

SignalFormat SolutionSet::signal_format() const {
  // Must pick the same signal prepare_signal filled. Without a unit, the float signal's shape is
  // returned.
  const bool lossless = unit_ != nullptr && unit_->is_lossless;
  const auto shape = [](const auto& s) {
    return SignalFormat{s.block_size(), s.sample_rate(), s.bit_depth(), s.size()};
  };
  return lossless ? shape(int_signal_.streams) : shape(float_signal_.streams);
}

}  // namespace vimo::zu::encoder
