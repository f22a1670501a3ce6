#pragma once
// Jobs grouped in chunks by time range, kept in ascending range order, with a
// second list of emptied chunks kept for reuse so that steady-state
// scheduling allocates nothing.

#include <cstddef>
#include <list>
#include <vector>

#include "comp/base/time/range.h"
#include "v3denc/core/async/job.h"

namespace vimo::v3denc::v1::async {

// Order of chunk keys: by start, then stop (both signed), then sample rate.
bool key_less(const time::Range& a, const time::Range& b);

class JobQueue {
 public:
  struct Chunk {
    time::Range key{};
    std::vector<Job> jobs;  // never empty while the chunk is in the used list
  };

  // Number of jobs in all used chunks.
  std::size_t size() const { return size_; }
  bool has_chunks() const { return !used_.empty(); }

  // Moves every used chunk of `other`, in its order, behind the last chunk
  // whose key is not greater (equal keys keep their arrival order); then
  // hands back to `other` as many of this queue's spare chunks as were moved.
  void merge_from(JobQueue& other);
  // As merge_from, but every moved chunk goes before the chunks of an equal
  // key already here (the moved ones keep their own order): the newest
  // chunks of a key are taken first.
  void merge_in_front_from(JobQueue& other);

  // Empties every used chunk and moves it to the spare list.
  void clear();

  // Removes the last job of the first chunk (the smallest key) into `out`;
  // a chunk that becomes empty moves to the front of the spare list. False
  // when there is no job.
  bool take_newest(Job& out);
  // As take_newest, also giving the key of the job's chunk.
  bool take_newest(Job& out, time::Range& key);
  // Undoes take_newest for `count` jobs of one key, given in the order they
  // were taken: they are taken again first among the jobs of that key, in
  // the same order, after every job of a smaller key.
  void put_back(const time::Range& key, const Job* jobs, std::size_t count);

  // Appending, as a scheduler does it: fill the first spare chunk (created
  // when there is none), then use it; a chunk without jobs stays spare.
  Chunk& front_spare();
  void use_front_spare();

  // Sets a spare chunk's key, appends the jobs and uses the chunk.
  void append(const time::Range& key, const Job* jobs, std::size_t count);

  std::size_t spare_count() const { return spare_.size(); }
  const std::list<Chunk>& used() const { return used_; }

 private:
  // Insert position behind the last chunk whose key is not greater than `key`,
  // searching from `from`.
  std::list<Chunk>::iterator insert_position_(std::list<Chunk>::iterator from, const time::Range& key);
  // Insert position before the first chunk whose key is not smaller than `key`.
  std::list<Chunk>::iterator front_position_(std::list<Chunk>::iterator from, const time::Range& key);
  template <bool kInFront>
  void merge_(JobQueue& other);

  template <bool kWithKey>
  bool take_newest_(Job& out, time::Range* key) {
    if (used_.empty()) return false;
    auto first = used_.begin();
    if constexpr (kWithKey) *key = first->key;
    out = first->jobs.back();
    first->jobs.pop_back();
    --size_;
    if (first->jobs.empty()) spare_.splice(spare_.begin(), used_, first);
    return true;
  }

  std::list<Chunk> used_;
  std::list<Chunk> spare_;
  std::size_t size_ = 0;
};

}  // namespace vimo::v3denc::v1::async
