/*
 * Queues timed updates and hands them out in blocks whose length the reader chooses. push shifts
 * each time by an origin and stores a copy; read and skip remove the entries before the block end
 * and move the rest back, so time 0 in the queue is where the next read starts. base_ is the
 * origin of the last push on that same clock: a push adds its offset and a read subtracts its
 * length. init has to succeed before a push, and a push before a read.
 */
#include "comp/vpm/blocker/blocker.h"

#include <cstring>
#include <limits>

#include "comp/vpm/copy.h"
#include "core/std/debug_check.h"

namespace vimo::vpm::v1::blocker {

vimo_ReturnCode_t Static::validate(const vimo_vpm_v1_blocker_Static_t& parameters) noexcept {
  // No conversion between time scales exists here, so the two have to be equal.
  return parameters.time_scale == parameters.config.update_time_scale ? VIMO_RC_OK : VIMO_RC_NOT_IMPLEMENTED;
}

Blocker::Blocker() noexcept : heap_(vimo::memory::Manager::heap()) {}

Blocker::~Blocker() {
  // Entries first: their managers hand their blocks back to the pool, which
  // then goes with the last reference. The configuration copy goes with the
  // heap manager.
  queue_.clear();
}

vimo_ReturnCode_t Blocker::init(const vimo_vpm_v1_blocker_Static_t& parameters) {
  time_scale_ = parameters.time_scale;
  if (!heap_ || !copy_config(config_, parameters.config, heap_.get()))
    return VIMO_FAIL(VIMO_RC_ERROR, "the blocker's configuration could not be copied");
  const vimo::memory::Manager parent = vimo::memory::Manager::heap();
  if (!parent || pool_.reset(parent, 0, 0)) return VIMO_RC_OUT_OF_MEMORY;
  // Set last, so that after a failed first init push still answers VIMO_RC_NOT_INITIALIZED.
  initialised_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Blocker::push(const vimo_vpm_v1_Update_t* updates, uint64_t count, int64_t offset) {
  if (!initialised_) return VIMO_RC_NOT_INITIALIZED;
  if (count > 0 && updates == nullptr) return VIMO_RC_NULLPTR;
  // The first push has no earlier one to be offset from, so its offset is ignored.
  if (!pushed_) offset = 0;
  int64_t base = 0;
  // After a push at origin 0 and a read of 150, base_ is -150. An offset of 1024 then gives origin
  // 874, while an offset of 100 gives -50, a time already read, and is refused.
  if (__builtin_add_overflow(base_, offset, &base) || base < 0) return VIMO_VPM_V1_BLOCKER_RC_WRITE_AFTER_READ;
  const uint64_t origin = static_cast<uint64_t>(base);
  // Keeps the queue in time order. Equality is refused too: with a last entry at 50, the new
  // origin must be at least 51.
  if (!queue_.empty() && queue_.back().update.time >= origin) return VIMO_VPM_V1_BLOCKER_RC_BLOCK_OVERLAP;
  // Every update is checked before the first is queued, so these returns leave nothing to undo.
  // Equal times are allowed.
  for (uint64_t i = 0; i < count; ++i) {
    if (i > 0 && updates[i].time < updates[i - 1].time) return VIMO_VPM_V1_BLOCKER_RC_BLOCK_OVERLAP;
    uint64_t time = 0;
    if (__builtin_add_overflow(updates[i].time, origin, &time))
      return VIMO_FAIL(VIMO_RC_ERROR, "an update time that overflows");
  }

  const std::size_t before = queue_.size();
  auto roll_back = [&] {
    while (queue_.size() > before) queue_.pop_back();
  };
  for (uint64_t i = 0; i < count; ++i) {
    Entry entry{pool_.acquire(), {}};
    if (!entry.manager) {
      roll_back();
      return VIMO_FAIL(VIMO_RC_ERROR, "no memory for a queued update");
    }
    queue_.push_back(std::move(entry));
    Entry& queued = queue_.back();
    // The entry is already queued when the copy starts, so roll_back also removes a partly copied
    // one.
    if (!copy_update(queued.update, updates[i], queued.manager.get())) {
      roll_back();
      return VIMO_FAIL(VIMO_RC_ERROR, "an update could not be copied");
    }
    queued.update.time += origin;
  }
  // Also reached with a count of 0: an empty push moves the origin and permits reading.
  pushed_ = true;
  base_ = base;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Blocker::push_range(const vimo_vpm_v1_Update_t* first, const vimo_vpm_v1_Update_t* last,
                                      int64_t offset) {
  // A null or reversed range becomes an empty push, which still applies the offset.
  if (first == nullptr || last < first) return push(first, 0, offset);
  return push(first, static_cast<uint64_t>(last - first), offset);
}

vimo_ReturnCode_t Blocker::push_dynamic(const vimo_vpm_v1_Block_t& block, int64_t offset) {
  if (block.config.update_time_scale != config_.update_time_scale)
    return VIMO_FAIL(VIMO_RC_ERROR, "a block of another update time scale");
  return push(block.updates.data, block.updates.count, offset);
}

// Works out what a block would take without changing the blocker, so read can still fail before
// consume_ runs.
vimo_ReturnCode_t Blocker::take_(uint64_t length, std::size_t& n, int64_t& new_base) const {
  if (!pushed_) return VIMO_VPM_V1_BLOCKER_RC_READ_BEFORE_WRITE;
  // The length is subtracted from a signed base, so it has to fit in 63 bits.
  if (length == 0 || length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return VIMO_FAIL(VIMO_RC_ERROR, "a block length of 0 or beyond 63 bits");
  if (__builtin_sub_overflow(base_, static_cast<int64_t>(length), &new_base))
    return VIMO_FAIL(VIMO_RC_ERROR, "a block that starts before time 0");
  // The block end is exclusive: with times 0, 99 and 100, a length of 100 takes two entries.
  n = 0;
  while (n < queue_.size() && queue_[n].update.time < length) ++n;
  return VIMO_RC_OK;
}

// The arguments have to come from take_ for the same length.
void Blocker::consume_(std::size_t n, uint64_t length, int64_t new_base) {
  for (std::size_t i = 0; i < n; ++i) queue_.pop_front();
  // Entries are in time order, so every remaining one lies at or after the
  // block end and the subtraction cannot wrap.
  for (Entry& entry : queue_) entry.update.time -= length;
  base_ = new_base;
}

vimo_ReturnCode_t Blocker::read(vimo_vpm_v1_Update_t** updates, uint64_t* count, uint64_t length,
                                const vimo::memory::Manager& manager) {
  if (updates == nullptr || count == nullptr) return VIMO_RC_NULLPTR;
  std::size_t n = 0;
  int64_t new_base = 0;
  VIMO_RETURN_IF_ERROR(take_(length, n, new_base));
  *count = n;
  *updates = nullptr;
  if (n > 0) {
    auto* out = static_cast<vimo_vpm_v1_Update_t*>(manager.allocate(uint64_t{n} * sizeof(vimo_vpm_v1_Update_t), 8));
    if (out == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the block's updates");
    std::memset(static_cast<void*>(out), 0, n * sizeof(vimo_vpm_v1_Update_t));
    *updates = out;
    // Nothing is consumed until all copies succeed, so a failure here leaves the queue as it was.
    for (std::size_t i = 0; i < n; ++i)
      if (!copy_update(out[i], queue_[i].update, manager.get()))
        return VIMO_FAIL(VIMO_RC_ERROR, "an update could not be copied");
  }
  consume_(n, length, new_base);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Blocker::read_dynamic(vimo_vpm_v1_Block_t* block, uint64_t length,
                                        const vimo::memory::Manager& manager) {
  if (block == nullptr) return VIMO_RC_NULLPTR;
  // Copied before the read, because read consumes entries that a later failure could not bring
  // back.
  if (!copy_config(block->config, config_, manager.get()))
    return VIMO_FAIL(VIMO_RC_ERROR, "the blocker's configuration could not be copied");
  return read(&block->updates.data, &block->updates.count, length, manager);
}

vimo_ReturnCode_t Blocker::skip(uint64_t length) {
  std::size_t n = 0;
  int64_t new_base = 0;
  VIMO_RETURN_IF_ERROR(take_(length, n, new_base));
  consume_(n, length, new_base);
  return VIMO_RC_OK;
}

}  // namespace vimo::vpm::v1::blocker
