/*
 * Keeps deep copies of metadata updates in time order and cuts them into per-block lists that each
 * open with a complete state. push() checks and queues copies, extract_block() reads the queue
 * without removing anything, and pop_until() merges passed updates into the base state and drops
 * them. The covered and extracted ranges, both at the sample rate of the pushed ranges, decide
 * which later calls are refused. push() and extract_block() refuse until initialize() has
 * succeeded.
 */
#include "v3denc/core/vpm/update_queue.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "comp/vpm/copy.h"

namespace vimo::v3denc::v1::vpm {

using ::vimo::vpm::v1::copy_config;
using ::vimo::vpm::v1::copy_update;
using ::vimo::vpm::v1::model::State;

// ---- UpdateBlock ---------------------------------------------------------

vimo_ReturnCode_t UpdateBlock::reset(const memory::Manager& manager) {
  entries_.clear();
  range = {};
  // The same manager with a live pool is kept, so the block sizes the pool has learned survive
  // from one block to the next.
  if (manager_.get() != manager.get() || !pool_) {
    manager_ = manager;
    if (!manager_ || pool_.reset(manager_, 0, 0)) return VIMO_RC_ERROR;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UpdateBlock::append(const vimo_vpm_v1_Update_t& update) {
  Entry entry{pool_.acquire(), {}};
  if (!entry.manager) return VIMO_RC_ERROR;
  // Stored before copying, so the copy is made in its final place and a failed one goes together
  // with its manager.
  entries_.push_back(std::move(entry));
  Entry& added = entries_.back();
  if (!copy_update(added.update, update, added.manager.get())) {
    entries_.pop_back();
    return VIMO_RC_ERROR;
  }
  return VIMO_RC_OK;
}

void UpdateBlock::swap(UpdateBlock& other) noexcept {
  std::swap(range, other.range);
  manager_.swap(other.manager_);
  pool_.swap(other.pool_);
  entries_.swap(other.entries_);
}

// ---- UpdateQueue --------------------------------------------------------

namespace {
// Update times are unsigned; positions are signed.
bool before(uint64_t time, int64_t position) { return position > 0 && time < static_cast<uint64_t>(position); }
// A position of 0 or below has no time before it: a range starting at -512 accepts time 0, where a
// plain cast to unsigned would turn -512 into a huge bound.
bool at_or_after(uint64_t time, int64_t position) { return !before(time, position); }
}  // namespace

UpdateQueue::~UpdateQueue() { pending_.clear(); }

vimo_ReturnCode_t UpdateQueue::initialize(const vimo_vpm_v1_Config_t& config) {
  if (!heap_) heap_ = memory::Manager::heap();
  if (!heap_ || !copy_config(config_, config, heap_)) return VIMO_RC_ERROR;
  if (!State::build(config_, heap_, base_)) return VIMO_RC_ERROR;
  if (pool_.reset(memory::Manager::heap(), 0, 0)) return VIMO_RC_ERROR;
  time_scale_ = config_.update_time_scale;
  pending_.clear();
  // A sample rate of 0 marks both ranges as unset, so after a new initialize() pushes may start at
  // 0 again.
  covered_ = {};
  extracted_ = {};
  base_updated_ = false;
  initialized_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UpdateQueue::push(const vimo_vpm_v1_Update_t* updates, uint64_t count, const time::Range& r) {
  if (!initialized_) return VIMO_RC_ERROR;
  if (count > 0 && updates == nullptr) return VIMO_RC_ERROR;
  if (r.empty() || r.stop < r.start) return VIMO_RC_ERROR;
  if (count > 0 && (time_scale_ == 0 || time_scale_ != r.sample_rate)) return VIMO_RC_ERROR;
  const bool has_covered = covered_.sample_rate != 0;
  if (has_covered && covered_.sample_rate != r.sample_rate) return VIMO_RC_ERROR;
  if (has_covered && r.start < covered_.start) return VIMO_RC_ERROR;
  // Blocks up to extracted_.stop are already handed out and would miss new updates. After
  // extracting up to 1024, a push whose range starts at 1000 is refused, even one without updates.
  if (extracted_.sample_rate != 0 && r.start < extracted_.stop) return VIMO_RC_ERROR;

  // Every check before the first copy, so a refused push changes nothing.
  uint64_t last = pending_.empty() ? static_cast<uint64_t>(std::max<int64_t>(r.start, 0)) : pending_.back().update.time;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t t = updates[i].time;
    if (!at_or_after(t, r.start) || !before(t, r.stop)) return VIMO_RC_ERROR;
    if (i > 0 && t < updates[i - 1].time) return VIMO_RC_ERROR;
    // Older than what is already queued: it would be applied out of order.
    if (t < last) return VIMO_RC_ERROR;
    last = t;
  }

  // Rollback point: if a copy fails, the resize below drops what this call queued and leaves the
  // older entries.
  const size_t kept = pending_.size();
  for (uint64_t i = 0; i < count; ++i) {
    Entry entry{pool_.acquire(), {}};
    bool copied = static_cast<bool>(entry.manager);
    if (copied) {
      pending_.push_back(std::move(entry));
      copied = copy_update(pending_.back().update, updates[i], pending_.back().manager.get());
    }
    if (!copied) {
      pending_.resize(kept);
      return VIMO_RC_ERROR;
    }
  }

  if (!has_covered) {
    covered_ = r;
  } else {
    covered_.start = std::min(covered_.start, r.start);
    // A gap is absorbed: 0..1024 followed by a push of 2048..3072 covers 0..3072.
    covered_.stop = std::max(covered_.stop, r.stop);
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UpdateQueue::pop_until(int64_t p) {
  if (p < 0) return VIMO_RC_OK;
  if (p < covered_.start) return VIMO_RC_ERROR;
  // An update exactly at p stays pending, since it belongs to what starts there.
  while (!pending_.empty() && before(pending_.front().update.time, p)) {
    base_updated_ = true;
    if (!base_.apply_update(pending_.front().update)) return VIMO_RC_ERROR;
    pending_.pop_front();
  }
  covered_.start = p;
  // Releasing past the end moves the stop along: 500..1024 with p = 5000 becomes 5000..5000, and
  // later pushes must start at 5000 or after.
  if (p > covered_.stop) covered_.stop = p;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UpdateQueue::extract_block(UpdateBlock& out, const time::Range& block,
                                             const memory::Manager& manager) {
  if (!initialized_) return VIMO_RC_ERROR;
  const uint64_t q = covered_.sample_rate;
  if (q == 0 || block.sample_rate == 0 || q % block.sample_rate != 0) return VIMO_RC_ERROR;
  const auto d = static_cast<int64_t>(q / block.sample_rate);
  int64_t s = 0;
  int64_t e = 0;
  if (__builtin_mul_overflow(block.start, d, &s) || __builtin_mul_overflow(block.stop, d, &e)) return VIMO_RC_ERROR;
  // Updates before covered_.start may already be merged into the base, so the state at an earlier
  // s can no longer be built.
  if (s < 0 || covered_.stop == 0 || s < covered_.start) return VIMO_RC_ERROR;

  VIMO_RETURN_IF_ERROR(out.reset(manager));

  // The state at s: the base state with every earlier pending update merged,
  // built in scratch memory that goes when this call ends. While no update
  // ever reached the base and none precedes s, that is the base state
  // itself (the configuration's), and the build is skipped: a document
  // without updates builds no state per block.
  size_t i = 0;
  while (i < pending_.size() && before(pending_[i].update.time, s)) ++i;
  memory::Manager scratch;
  State state;
  vimo_vpm_v1_Update_t first{};
  if (i == 0 && !base_updated_) {
    first = base_.as_update();
  } else {
    scratch = pool_.acquire();
    if (!scratch) return VIMO_RC_ERROR;
    // Merging into a separate state leaves base_ and the queue untouched, so the same block can be
    // extracted again.
    if (!State::build(config_, scratch, state) || !state.apply_update(base_.as_update())) return VIMO_RC_ERROR;
    for (size_t k = 0; k < i; ++k)
      if (!state.apply_update(pending_[k].update)) return VIMO_RC_ERROR;
    first = state.as_update();
  }
  first.time = 0;
  VIMO_RETURN_IF_ERROR(out.append(first));

  // Continues at the first update not before s. With updates at 100, 512 and 1024, block 512..1024
  // gets the state including 100, then 512 at offset 0; 1024 is left for the next block.
  for (; i < pending_.size() && before(pending_[i].update.time, e); ++i) {
    VIMO_RETURN_IF_ERROR(out.append(pending_[i].update));
    vimo_vpm_v1_Update_t& added = out[out.size() - 1];
    // Rounds down to a block sample: at 96000 against 48000, d is 2 and a block start of 1000
    // gives s = 2000, so time 2003 becomes 3 / 2 = 1.
    added.time = (added.time - static_cast<uint64_t>(s)) / static_cast<uint64_t>(d);
  }

  out.range = block;
  // Kept in the update time scale, where pushes are compared with it.
  if (extracted_.sample_rate == 0) {
    extracted_ = {s, e, q};
  } else {
    extracted_.start = std::min(extracted_.start, s);
    extracted_.stop = std::max(extracted_.stop, e);
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::vpm
