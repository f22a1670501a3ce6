#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/std/return_code.h"

namespace vimo::v3denc::v1::async {

// One unit of work for the job queue: a name, a run function and an inline
// copy of its arguments. Captures are plain data, so a job is never destroyed
// individually and job lists grow without allocating per job.
struct Job {
  static constexpr size_t kStorageSize = 80;

  using RunFn = bool (*)(void* storage);
  using CopyFn = void (*)(void* destination, const void* source);

  const char* name = nullptr;
  RunFn run = nullptr;
  CopyFn copy = nullptr;
  alignas(8) std::byte storage[kStorageSize]{};
  RunFn then_run = nullptr;
  CopyFn then_copy = nullptr;
  alignas(8) std::byte then_storage[kStorageSize]{};

  Job() = default;
  Job(const Job& other) { assign(other); }
  Job& operator=(const Job& other) {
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
  void assign(const Job& other) {
    run = nullptr;
    copy = nullptr;
    then_run = nullptr;
    then_copy = nullptr;
    name = other.name;
    run = other.run;
    copy = other.copy;
    if (copy != nullptr) copy(storage, other.storage);
    then_run = other.then_run;
    then_copy = other.then_copy;
    if (then_copy != nullptr) then_copy(then_storage, other.then_storage);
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
  Job job;
  job.name = name;
  job.run = &trampoline<Capture, Body>;
  job.copy = &copy_capture<sizeof(Capture)>;
  std::memcpy(job.storage, &capture, sizeof(Capture));
  return job;
}

}  // namespace vimo::v3denc::v1::async
