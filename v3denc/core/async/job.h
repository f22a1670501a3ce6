#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/std/return_code.h"

namespace vimo::v3denc::v1::async {

// One unit of work for the job queue: a name, a run function and an inline
// copy of its arguments. Captures are plain data, so a job is never destroyed
// individually and job lists grow without allocating per job.
struct Job {
  static constexpr size_t kStorageSize = 80;

  using RunFn = bool (*)(void* storage);
  using CopyFn = void (*)(void* destination, const void* source);

  // Builds a job whose captures are left unwritten, for a maker that writes
  // the one it sets at once (append_job): a job is 200 bytes, made for
  // every task's rows of every block, and zeroing them first doubled the
  // writes. A capture that is never set is never copied nor read.
  struct Blank {};

  const char* name = nullptr;
  RunFn run = nullptr;
  CopyFn copy = nullptr;
  alignas(8) std::byte storage[kStorageSize];
  RunFn then_run = nullptr;
  CopyFn then_copy = nullptr;
  alignas(8) std::byte then_storage[kStorageSize];

  Job() : storage{}, then_storage{} {}
  explicit Job(Blank /*unused*/) {}
  Job(const Job& other) : storage{}, then_storage{} { assign(other); }
  // A move (a job list growing, a made job appended) copies the captures
  // set, as a copy does, without zeroing the room first.
  Job(Job&& other) noexcept { assign(other); }
  Job& operator=(const Job& other) {
    if (this != &other) assign(other);
    return *this;
  }
  Job& operator=(Job&& other) noexcept {
    if (this != &other) assign(other);
    return *this;
  }

  // Runs the job as the queue does: the second step only after the first
  // succeeded. 0, or 152 when a step fails or there is nothing to run.
  vimo_ReturnCode_t execute() {
    if (run == nullptr || !run(storage)) return VIMO_V3DENC_V1_RC_JOB_FAILURE;
    if (then_run != nullptr && !then_run(then_storage)) return VIMO_V3DENC_V1_RC_JOB_FAILURE;
    return VIMO_RC_OK;
  }

 private:
  // A capture is copied whole, whatever its size: a fixed-size copy the
  // compiler inlines costs less than calling the capture's copy function
  // through its pointer, which every job taken from a queue would.
  void assign(const Job& other) {
    name = other.name;
    run = other.run;
    copy = other.copy;
    if (copy != nullptr) std::memcpy(storage, other.storage, kStorageSize);
    then_run = other.then_run;
    then_copy = other.then_copy;
    if (then_copy != nullptr) std::memcpy(then_storage, other.then_storage, kStorageSize);
  }
};

template <class Capture>
inline constexpr bool kFitsJob = std::is_trivially_copyable_v<Capture>&& std::is_trivially_destructible_v<Capture> &&
                                 sizeof(Capture) <= Job::kStorageSize && alignof(Capture) <= 8;

// One copy function per capture size.
template <size_t N>
void copy_capture(void* destination, const void* source) {
  std::memcpy(destination, source, N);
}

// One trampoline per job kind: read the capture, call the body, return its result.
template <class Capture, bool (*Body)(const Capture&)>
[[nodiscard]] bool trampoline(void* storage) {
  return Body(*static_cast<const Capture*>(static_cast<void*>(storage)));
}

// Builds a job that runs Body on a copy of capture.
template <class Capture, bool (*Body)(const Capture&)>
Job make_job(const char* name, const Capture& capture) {
  static_assert(kFitsJob<Capture>, "a job capture is plain data of at most 80 bytes");
  Job job{Job::Blank{}};
  job.name = name;
  job.run = &trampoline<Capture, Body>;
  job.copy = &copy_capture<sizeof(Capture)>;
  std::memcpy(job.storage, &capture, sizeof(Capture));
  return job;
}

// Appends to `jobs` a job that runs Body on a copy of capture, built where
// it lies: a job is 200 bytes, and a task's jobs are made on every block.
template <class Capture, bool (*Body)(const Capture&)>
void append_job(std::vector<Job>& jobs, const char* name, const Capture& capture) {
  static_assert(kFitsJob<Capture>, "a job capture is plain data of at most 80 bytes");
  Job& job = jobs.emplace_back(Job::Blank{});
  job.name = name;
  job.run = &trampoline<Capture, Body>;
  job.copy = &copy_capture<sizeof(Capture)>;
  std::memcpy(job.storage, &capture, sizeof(Capture));
}

// Gives `job` its second step: Body on a copy of capture, run after the
// first step succeeded (any earlier second step is replaced).
template <class Capture, bool (*Body)(const Capture&)>
void set_then(Job& job, const Capture& capture) {
  static_assert(kFitsJob<Capture>, "a job capture is plain data of at most 80 bytes");
  job.then_run = &trampoline<Capture, Body>;
  job.then_copy = &copy_capture<sizeof(Capture)>;
  std::memcpy(job.then_storage, &capture, sizeof(Capture));
}

// Most tasks split their block work by row (a stream, a pair, a position of
// their stream list) or do it in one piece: these jobs call the task's own
// member, so no task needs a capture type and trampoline of its own.
template <class T>
struct RowCapture {
  T* task;
  uint64_t row;
};

template <class T, bool (T::*Run)(uint64_t)>
[[nodiscard]] bool run_row(const RowCapture<T>& c) {
  return (c.task->*Run)(c.row);
}

template <class T, bool (T::*Run)()>
[[nodiscard]] bool run_whole(T* const& task) {
  return (task->*Run)();
}

// One job: Run on the whole task.
template <class T, bool (T::*Run)()>
void append_task_job(std::vector<Job>& jobs, const char* name, T* task) {
  append_job<T*, &run_whole<T, Run>>(jobs, name, task);
}

// One job per row 0 to rows - 1: Run(row).
template <class T, bool (T::*Run)(uint64_t)>
void append_row_jobs(std::vector<Job>& jobs, const char* name, T* task, uint64_t rows) {
  for (uint64_t r = 0; r < rows; ++r) append_job<RowCapture<T>, &run_row<T, Run>>(jobs, name, {task, r});
}

// One job per listed value (a stream index): Run(value).
template <class T, bool (T::*Run)(uint64_t)>
void append_value_jobs(std::vector<Job>& jobs, const char* name, T* task, const std::vector<uint64_t>& values) {
  for (uint64_t v : values) append_job<RowCapture<T>, &run_row<T, Run>>(jobs, name, {task, v});
}

}  // namespace vimo::v3denc::v1::async
