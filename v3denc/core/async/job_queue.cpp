/*
 * Keeps jobs in chunks sorted by time range and moves whole list nodes between the used list, the
 * spare list and another queue, so jobs are not copied when chunks move. A chunk is filled while
 * it is spare and then spliced to its sorted place; once emptied it returns to the spares. The job
 * total is kept by hand beside these moves, so code that adds or removes jobs must adjust size_
 * too. Nothing here takes a lock: callers that share a queue must serialise their calls.
 */
#include "v3denc/core/async/job_queue.h"

#include <algorithm>

namespace vimo::v3denc::v1::async {

bool key_less(const time::Range& a, const time::Range& b) {
  if (a.start != b.start) return a.start < b.start;
  if (a.stop != b.stop) return a.stop < b.stop;
  return a.sample_rate < b.sample_rate;
}

std::list<JobQueue::Chunk>::iterator JobQueue::insert_position_(std::list<Chunk>::iterator from,
                                                                const time::Range& key) {
  while (from != used_.end() && !key_less(key, from->key)) ++from;
  return from;
}

std::list<JobQueue::Chunk>::iterator JobQueue::front_position_(std::list<Chunk>::iterator from,
                                                               const time::Range& key) {
  while (from != used_.end() && key_less(from->key, key)) ++from;
  return from;
}

void JobQueue::merge_from(JobQueue& other) { merge_<false>(other); }

void JobQueue::merge_in_front_from(JobQueue& other) { merge_<true>(other); }

template <bool kInFront>
void JobQueue::merge_(JobQueue& other) {
  std::size_t moved = 0;
  // The other queue's chunks arrive in ascending order, so the insert
  // position only ever moves forward.
  auto position = used_.begin();
  while (!other.used_.empty()) {
    auto chunk = other.used_.begin();
    if constexpr (kInFront) {
      position = front_position_(position, chunk->key);
    } else {
      position = insert_position_(position, chunk->key);
    }
    size_ += chunk->jobs.size();
    // Splicing before position leaves that iterator valid and behind the moved chunk, so a second
    // chunk of the same key lands after the first in both modes.
    used_.splice(position, other.used_, chunk);
    ++moved;
  }
  other.size_ = 0;
  // With 2 chunks moved and 3 spares here, 2 go back and 1 stays; with 4 moved and 1 spare, only
  // that one goes.
  const std::size_t back = std::min(moved, spare_.size());
  auto last = spare_.begin();
  std::advance(last, static_cast<std::ptrdiff_t>(back));
  other.spare_.splice(other.spare_.end(), spare_, spare_.begin(), last);
}

void JobQueue::clear() {
  for (auto& chunk : used_) chunk.jobs.clear();
  spare_.splice(spare_.end(), used_);
  size_ = 0;
}

bool JobQueue::take_newest(Job& out) { return take_newest_<false>(out, nullptr); }

bool JobQueue::take_newest(Job& out, time::Range& key) { return take_newest_<true>(out, &key); }

void JobQueue::put_back(const time::Range& key, const Job* jobs, std::size_t count) {
  if (count == 0) return;
  auto chunk = used_.begin();
  while (chunk != used_.end() && key_less(chunk->key, key)) ++chunk;
  // The loop stopped at the first chunk whose key is not smaller. If key is not smaller than that
  // one either, the two are equal and the jobs go onto this chunk, the first of its key to be
  // taken from.
  if (chunk == used_.end() || key_less(key, chunk->key)) {
    // No job of the key is left: a chunk of its own, before the greater keys.
    front_spare().key = key;
    const auto spare = spare_.begin();
    used_.splice(chunk, spare_, spare);
    chunk = spare;
  }
  // A chunk's newest job is its last: the first taken goes back last.
  for (std::size_t i = count; i-- != 0;) chunk->jobs.push_back(jobs[i]);
  size_ += count;
}

JobQueue::Chunk& JobQueue::front_spare() {
  if (spare_.empty()) spare_.emplace_front();
  return spare_.front();
}

void JobQueue::use_front_spare() {
  if (spare_.empty() || spare_.front().jobs.empty()) return;
  auto chunk = spare_.begin();
  size_ += chunk->jobs.size();
  used_.splice(insert_position_(used_.begin(), chunk->key), spare_, chunk);
}

void JobQueue::append(const time::Range& key, const Job* jobs, std::size_t count) {
  Chunk& chunk = front_spare();
  chunk.key = key;
  // Relies on the front spare being empty: jobs left in it would be filed under the new key as
  // well.
  chunk.jobs.insert(chunk.jobs.end(), jobs, jobs + count);
  use_front_spare();
}

}  // namespace vimo::v3denc::v1::async
