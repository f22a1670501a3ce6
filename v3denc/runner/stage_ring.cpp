#include "v3denc/runner/stage_ring.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <mutex>
#include <set>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task {

StageRing::~StageRing() {
  {
    std::lock_guard<async::SpinLock> guard(lock_);
    status_ = VIMO_RC_INVALID_INSTANCE;  // 2: the ring is going away
  }
}

vimo_ReturnCode_t StageRing::status() {
  std::lock_guard<async::SpinLock> guard(lock_);
  return status_;
}

vimo_ReturnCode_t StageRing::set_up(const schedule::Map& map, const std::map<uint64_t, uint64_t>& groups, uint64_t a,
                                    const std::vector<uint64_t>& followers) {
  vimo_ReturnCode_t rc;
  {
    std::lock_guard<async::SpinLock> guard(lock_);
    rc = set_up_locked_(map, groups, a, followers);
    status_ = rc;
    owner_work_count_ = 0;
    publish_();
  }
  return rc;
}

vimo_ReturnCode_t StageRing::set_up_locked_(const schedule::Map& map, const std::map<uint64_t, uint64_t>& groups,
                                            uint64_t a, const std::vector<uint64_t>& followers) {
  if (map.empty()) return VIMO_RC_ERROR;
  const uint64_t e_count = schedule::max_entry(map) + 1;
  if (const auto rc = schedule::validate(map); rc != VIMO_RC_OK) return rc;
  if (!followers.empty() && followers.size() != e_count) return VIMO_RC_ERROR;
  followers_.assign(e_count, kNoFollower);
  for (uint64_t k = 0; k < followers.size(); ++k) {
    // A follower waits for the task it follows, and follows one task only
    // (so no chain of followers closes on itself).
    const uint64_t f = followers[k];
    if (f == kNoFollower) continue;
    const auto node = map.find(schedule::Key{map.begin()->first.block, f});
    if (f >= e_count || node == map.end() ||
        std::find(node->second.begin(), node->second.end(), schedule::Key{node->first.block, k}) ==
            node->second.end() ||
        std::count(followers.begin(), followers.end(), f) != 1)
      return VIMO_RC_ERROR;
    followers_[k] = f;
  }

  const int64_t n_block = map.begin()->first.block;
  if (n_block < 0) return VIMO_RC_ERROR;
  const uint64_t c = std::max(a, schedule::latency_span(map) + 1);
  const uint64_t n = static_cast<uint64_t>(n_block) + c;
  task_count_ = e_count;
  history_ = static_cast<uint64_t>(n_block);
  max_in_flight_ = c;
  size_ = n;

  // The flat arrays hold slots, entries, counts and offsets in 32 bits.
  const uint64_t edges = [&] {
    uint64_t total = 0;
    for (const auto& node : map) total += node.second.size();
    return total;
  }();
  if (n > UINT32_MAX / std::max<uint64_t>(e_count, 1) || edges > INT32_MAX / n) return VIMO_RC_ERROR;
  dependency_count_.assign(e_count, 0);
  for (const auto& [key, deps] : map) {
    VIMO_DASSERT(key.entry < e_count);
    dependency_count_[key.entry] = static_cast<int32_t>(deps.size());
  }
  roots_.clear();
  for (uint64_t k = 0; k < e_count; ++k)
    if (dependency_count_[k] == 0) roots_.push_back(k);
  // Built per slot and entry first, flattened once complete.
  std::vector<std::vector<std::vector<Pair>>> dependents(n, std::vector<std::vector<Pair>>(e_count));

  auto add_edges = [&](bool lookahead) {
    for (const auto& [key, deps] : map)
      for (uint64_t i = 0; i < n; ++i)
        for (const schedule::Key& d : deps) {
          if ((d.block > n_block) != lookahead) continue;
          const uint64_t consumer_slot = schedule::slot_of(static_cast<int64_t>(i) + n_block, n);
          const uint64_t producer_slot = schedule::slot_of(static_cast<int64_t>(i) + d.block, n);
          VIMO_DASSERT(d.entry < e_count && consumer_slot < n && producer_slot < n);
          dependents[producer_slot][d.entry].emplace_back(consumer_slot, key.entry);
        }
  };
  add_edges(false);

  slots_.assign(n, Slot{0, 0, false, {}});
  satisfied_counts_.assign(n * e_count, 0);
  taken_early_flags_.assign(n * e_count, 0);
  ready_.assign(n, {});
  first_ = 0;
  count_ = 0;

  // The N blocks before block 0 count as completed: they notify their
  // consumers, then their own slots start clean.
  for (uint64_t m = n - history_; m < n; ++m) {
    for (uint64_t entry = 0; entry < e_count; ++entry)
      for (const auto& [s, e] : dependents[m][entry]) {
        VIMO_DASSERT(s < n && e < e_count);
        ++satisfied_(s, e);
      }
    slots_[m].done = 0;
    std::fill_n(satisfied_counts_.begin() + static_cast<std::ptrdiff_t>(m * e_count), e_count, 0);
  }

  // Look-ahead edges come after, so the virtual blocks do not satisfy them.
  add_edges(true);

  // Early blocks will notify look-ahead consumers in blocks before 0, whose
  // slots by then belong to later blocks: take those notifications back now.
  const int64_t reach = schedule::max_block(map) - n_block;
  for (int64_t i = 0; i < reach; ++i)
    for (const auto& [key, deps] : map)
      for (const schedule::Key& d : deps)
        if (d.block >= n_block + i + 1) {
          const int64_t at =
              (n_block + static_cast<int64_t>(schedule::slot_of(i, n))) - d.block + static_cast<int64_t>(n);
          VIMO_DASSERT(key.entry < e_count);
          --satisfied_(schedule::slot_of(at, n), key.entry);
        }

  ready_bits_ = 0;
  open_bits_ = 0;
  for (uint64_t j = 0; j < n; ++j)
    for (uint64_t k = 0; k < e_count; ++k)
      if (dependency_count_[k] > 0 && satisfied_(j, k) == dependency_count_[k]) {
        ready_[j].push_back(k);
        ready_bits_ |= bit_(j);
      }

  dependents_.clear();
  dependent_start_.assign(n * e_count + 1, 0);
  for (uint64_t j = 0; j < n; ++j)
    for (uint64_t k = 0; k < e_count; ++k) {
      for (const auto& [s, e] : dependents[j][k])
        dependents_.push_back({static_cast<uint32_t>(s), static_cast<uint32_t>(e)});
      dependent_start_[j * e_count + k + 1] = static_cast<uint32_t>(dependents_.size());
    }

  VIMO_RETURN_IF_ERROR(build_groups_(map, groups, n_block));
  for (const Group& g : groups_)
    for (const uint64_t m : g.members) {
      followers_[m] = kNoFollower;
      for (uint64_t& f : followers_)
        if (f == m) f = kNoFollower;
    }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t StageRing::build_groups_(const schedule::Map& map, const std::map<uint64_t, uint64_t>& group_map,
                                           int64_t n_block) {
  groups_.clear();
  for (const auto& group_entry : group_map) {
    // Named copies rather than a structured binding: the search below
    // captures the target.
    const uint64_t head = group_entry.first;
    const uint64_t target = group_entry.second;
    // Entries on a same-block path from the head back to the target.
    std::map<uint64_t, bool> reaches;
    std::set<uint64_t> on_stack;
    std::function<bool(uint64_t)> visit = [&](uint64_t entry) -> bool {
      if (entry == target) return reaches[entry] = true;
      if (const auto it = reaches.find(entry); it != reaches.end()) return it->second;
      const auto node = map.find(schedule::Key{n_block, entry});
      if (node == map.end() || !on_stack.insert(entry).second) return false;
      bool any = false;
      for (const schedule::Key& d : node->second)
        if (d.block == n_block && visit(d.entry)) any = true;
      on_stack.erase(entry);
      return reaches[entry] = any;
    };
    Group group{{}, target, head};
    if (head != target && visit(head))
      for (const auto& [entry, yes] : reaches)
        if (yes) group.members.push_back(entry);
    // 6: a group needs a path of at least two entries from its head back to its target.
    if (group.members.size() < 2) return VIMO_RC_BUFFER_TOO_SMALL;
    groups_.push_back(std::move(group));
  }

  for (std::size_t i = 0; i < groups_.size(); ++i)
    for (std::size_t j = i + 1; j < groups_.size(); ++j) {
      const auto& a = groups_[i].members;
      const auto& b = groups_[j].members;
      std::vector<uint64_t> common;
      std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
      if (!common.empty() && common.size() != a.size() && common.size() != b.size())
        return VIMO_RC_BUFFER_TOO_SMALL;  // 6: groups must be disjoint or nested
    }

  for (const Group& g : groups_) {
    // A head with a group reached its target through the map: it is an entry.
    VIMO_DASSERT(g.head < task_count_);
    const auto head_consumers = dependents_of_(0, g.head);
    for (uint64_t m : g.members)
      for (const Dependent& p : dependents_of_(0, m)) {
        const bool outside = p.slot != 0 || !std::binary_search(g.members.begin(), g.members.end(), p.entry);
        if (outside && std::find(head_consumers.begin(), head_consumers.end(), p) == head_consumers.end())
          return VIMO_RC_INVALID_ARGUMENT;  // 7: only the head may feed tasks outside its group
      }
  }
  return VIMO_RC_OK;
}

bool StageRing::claim_slot(uint64_t& slot) {
  bool claimed = false;
  {
    std::lock_guard<async::SpinLock> guard(lock_);
    if (status_ == VIMO_RC_OK && count_ < max_in_flight_) {
      slot = (first_ + count_) % size_;
      VIMO_DASSERT(slot < ready_.size() && dependency_count_.size() == task_count_);
      ++count_;
      ready_[slot].insert(ready_[slot].end(), roots_.begin(), roots_.end());
      if (!ready_[slot].empty()) ready_bits_ |= bit_(slot);
      // Tasks made ready before the claim (by an earlier block) count from
      // now on too, and the slot waits to be opened.
      owner_work_count_ += ready_[slot].size() + (slots_[slot].open ? 0 : 1);
      claimed = true;
      publish_();
    }
  }
  return claimed;
}

bool StageRing::has_ready(uint64_t slot) {
  std::lock_guard<async::SpinLock> guard(lock_);
  return slot < ready_.size() && !ready_[slot].empty();
}

bool StageRing::pop_ready(uint64_t slot, uint64_t& id) {
  std::lock_guard<async::SpinLock> guard(lock_);
  if (slot >= ready_.size() || ready_[slot].empty()) return false;
  id = ready_[slot].back();
  ready_[slot].pop_back();
  if (ready_[slot].empty()) ready_bits_ &= ~bit_(slot);
  count_taken_(slot, id);
  count_ready_removed_(slot, 1);
  publish_();
  return true;
}

bool StageRing::pop_all_ready(uint64_t slot, std::vector<uint64_t>& ids) {
  std::lock_guard<async::SpinLock> guard(lock_);
  if (slot >= ready_.size() || ready_[slot].empty()) return false;
  auto& list = ready_[slot];
  count_ready_removed_(slot, list.size());
  for (; !list.empty(); list.pop_back()) {
    ids.push_back(list.back());
    count_taken_(slot, list.back());
  }
  ready_bits_ &= ~bit_(slot);
  publish_();
  return true;
}

inline void StageRing::notify_(uint64_t slot, uint64_t entry) {
  VIMO_DASSERT(slot < slots_.size() && entry < task_count_);
  for (const auto& [s, e] : dependents_of_(slot, entry)) {
    VIMO_DASSERT(s < slots_.size() && e < task_count_);
    if (++satisfied_(s, e) == dependency_count_[e] && taken_early_(s, e) == 0) push_ready_(s, e);
  }
}

inline void StageRing::count_taken_(uint64_t slot, uint64_t entry) {
  ++slots_[slot].queued;
  for (uint64_t f = followers_[entry]; f != kNoFollower; f = followers_[f]) {
    ++slots_[slot].queued;
    taken_early_(slot, f) = 1;
  }
}

inline void StageRing::push_ready_(uint64_t slot, uint64_t entry) {
  ready_[slot].push_back(entry);
  ready_bits_ |= bit_(slot);
  if (in_flight_(slot)) ++owner_work_count_;
}

inline void StageRing::count_ready_removed_(uint64_t slot, uint64_t n) {
  if (!in_flight_(slot)) return;
  VIMO_DASSERT(owner_work_count_ >= n);
  owner_work_count_ -= std::min(owner_work_count_, n);
}

inline void StageRing::publish_() {
  // Stored only when they change: the owner reads them on every poll, and a
  // store would take their line from it each time a task completes.
  if (owner_work_.load(std::memory_order_relaxed) != owner_work_count_)
    owner_work_.store(owner_work_count_, std::memory_order_release);
  const bool oldest = count_ > 0 && slots_[first_].done == task_count_;
  if (oldest_complete_.load(std::memory_order_relaxed) != oldest)
    oldest_complete_.store(oldest, std::memory_order_release);
}

bool StageRing::open_claimed() {
  std::lock_guard<async::SpinLock> guard(lock_);
  for (uint64_t i = 0; i < count_; ++i)
    if (!ready_[(first_ + i) % size_].empty()) return false;
  for (uint64_t i = 0; i < count_; ++i) {
    Slot& s = slots_[(first_ + i) % size_];
    if (!s.open) count_ready_removed_((first_ + i) % size_, 1);
    s.open = true;
    open_bits_ |= bit_((first_ + i) % size_);
  }
  publish_();
  return true;
}

void StageRing::take_ready_(uint64_t slot, std::vector<Pair>& take) {
  auto& list = ready_[slot];
  count_ready_removed_(slot, list.size());
  for (; !list.empty(); list.pop_back()) {
    take.emplace_back(slot, list.back());
    count_taken_(slot, list.back());
  }
  ready_bits_ &= ~bit_(slot);
}

void StageRing::take_open_ready_(std::vector<Pair>& take) {
  if (size_ > kMaxBitSlots) {
    for (uint64_t i = 0; i < count_; ++i) {
      const uint64_t other = (first_ + i) % size_;
      if (slots_[other].open && !ready_[other].empty()) take_ready_(other, take);
    }
    return;
  }
  // Only the slots that hold ready tasks and are open, in block order (from
  // the oldest claimed slot round the ring): the ring's other slots are not
  // looked at, so that their lines stay on the cores that last wrote them.
  // Every open slot is claimed.
  const uint64_t candidates = ready_bits_ & open_bits_;
  if (candidates == 0) return;
  const uint64_t from_first = candidates >> first_;
  const uint64_t before_first = first_ == 0 ? 0 : candidates & ((uint64_t{1} << first_) - 1);
  for (uint64_t bits = from_first; bits != 0; bits &= bits - 1)
    take_ready_(first_ + static_cast<uint64_t>(std::countr_zero(bits)), take);
  for (uint64_t bits = before_first; bits != 0; bits &= bits - 1)
    take_ready_(static_cast<uint64_t>(std::countr_zero(bits)), take);
}

bool StageRing::job_done(uint64_t slot, uint64_t entry, bool repeat, std::vector<Pair>* take) {
  bool ok = false;
  {
    std::lock_guard<async::SpinLock> guard(lock_);
    if (slot < slots_.size() && entry < task_count_ && slots_[slot].queued != 0) {
      Slot& s = slots_[slot];
      --s.queued;
      ++s.done;
      ++satisfied_(slot, entry);
      notify_(slot, entry);
      ok = !repeat || rerun_group_(slot, entry);
      if (ok && take != nullptr) {
        // The slot of a running task is open. Of the other slots only those
        // whose input the owner handed over: a slot may already belong to a
        // block the owner is still preparing.
        take_ready_(slot, *take);
        take_open_ready_(*take);
      }
      publish_();
    }
  }
  return ok;
}

inline bool StageRing::in_flight_(uint64_t slot) const {
  // Without a division: it is asked for every task that becomes ready.
  if (slot >= size_) return false;
  const uint64_t distance = slot >= first_ ? slot - first_ : slot + size_ - first_;
  return distance < count_;
}

bool StageRing::rerun_group_(uint64_t slot, uint64_t head) {
  if (!in_flight_(slot)) return false;
  const auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.head == head; });
  if (group == groups_.end()) return false;
  VIMO_DASSERT(head < task_count_);
  Slot& here = slots_[slot];
  auto completed = [&](uint64_t s, uint64_t e) {
    VIMO_DASSERT(s < slots_.size() && e < task_count_);
    return satisfied_(s, e) == dependency_count_[e] + 1;
  };
  for (uint64_t m : group->members)
    if (!completed(slot, m)) return false;
  for (const auto& [s, e] : dependents_of_(slot, head))
    if (completed(s, e)) return false;

  const uint64_t g = group->target;
  if (!completed(slot, g) || here.done == 0) return false;
  --here.done;
  satisfied_(slot, g) = dependency_count_[g];
  push_ready_(slot, g);

  for (uint64_t m : group->members)
    for (const auto& [s, e] : dependents_of_(slot, m)) {
      int32_t& c = satisfied_(s, e);
      const int32_t d = dependency_count_[e];
      if (c < 1 || d == 0) return false;
      if (c == d + 1) {
        if (slots_[s].done == 0) return false;
        --slots_[s].done;
        c -= 2;
      } else if (c == d) {
        auto& list = ready_[s];
        const auto it = std::find(list.begin(), list.end(), e);
        if (it == list.end()) return false;
        list.erase(it);
        if (list.empty()) ready_bits_ &= ~bit_(s);
        count_ready_removed_(s, 1);
        c -= 1;
      } else {
        c -= 1;
      }
    }
  return true;
}

bool StageRing::is_block_complete(uint64_t slot) {
  std::lock_guard<async::SpinLock> guard(lock_);
  return slot < slots_.size() && slots_[slot].done == task_count_;
}

bool StageRing::advance() {
  bool advanced = false;
  {
    std::lock_guard<async::SpinLock> guard(lock_);
    VIMO_DASSERT(count_ == 0 || first_ < slots_.size());
    if (status_ == VIMO_RC_OK && count_ > 0 && slots_[first_].done == task_count_) {
      Slot& s = slots_[first_];
      // A complete block has nothing ready and is open; whatever it still
      // counts leaves with it.
      count_ready_removed_(first_, ready_[first_].size() + (s.open ? 0 : 1));
      s.done = 0;
      s.queued = 0;
      s.open = false;
      open_bits_ &= ~bit_(first_);
      std::fill_n(satisfied_counts_.begin() + static_cast<std::ptrdiff_t>(first_ * task_count_), task_count_, 0);
      std::fill_n(taken_early_flags_.begin() + static_cast<std::ptrdiff_t>(first_ * task_count_), task_count_, 0);
      first_ = (first_ + 1) % size_;
      --count_;
      advanced = true;
      publish_();
    }
  }
  return advanced;
}

StageRing::Slot StageRing::slot_state(uint64_t slot) {
  std::lock_guard<async::SpinLock> guard(lock_);
  if (slot >= slots_.size()) return Slot{};
  Slot copy = slots_[slot];
  const auto from = satisfied_counts_.begin() + static_cast<std::ptrdiff_t>(slot * task_count_);
  copy.satisfied.assign(from, from + static_cast<std::ptrdiff_t>(task_count_));
  return copy;
}

std::vector<uint64_t> StageRing::ready_list(uint64_t slot) {
  std::lock_guard<async::SpinLock> guard(lock_);
  return slot < ready_.size() ? ready_[slot] : std::vector<uint64_t>{};
}

}  // namespace vimo::v3denc::v1::task
