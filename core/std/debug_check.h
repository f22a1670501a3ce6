#pragma once
// Checks that cost nothing in Release builds.
//
// VIMO_DASSERT(cond) states an invariant the code relies on (an index taken
// from a list the code built itself, a documented precondition). With checks
// on, a false condition prints "file:line: check failed: cond" and aborts;
// with checks off the condition is not evaluated.
//
// VIMO_FAIL(code) marks the place a failure starts: it evaluates to `code`
// and records the code, file and line for the calling thread, so that a
// failure seen far up the call chain can be traced back to where it was
// decided (vimo::debug::last_failure()). VIMO_FAIL(code, "why") also records a
// short reason (a string literal: it is kept, not copied) naming what was
// refused, say the port, count or value that was wrong. The record is made in
// every build, Release too: it is a few words stored on the failure path
// only, and it is how a caller far from the reader (a service log, a
// session's error text) says why a stream or file was refused.
//
// VIMO_DASSERT's checks are on in builds without NDEBUG (Debug) and in builds
// that define VIMO_DEBUG_CHECKS (the sanitizer builds do).

#include <cstdint>

#include "core/std/return_code.h"

#if !defined(NDEBUG) || defined(VIMO_DEBUG_CHECKS)
#define VIMO_DEBUG_CHECKS_ON 1
#else
#define VIMO_DEBUG_CHECKS_ON 0
#endif

namespace vimo::debug {

inline constexpr bool kChecksOn = VIMO_DEBUG_CHECKS_ON != 0;

// Where a failure was decided; file is null when nothing was recorded.
struct Failure {
  vimo_ReturnCode_t code = VIMO_RC_OK;
  const char* file = nullptr;
  uint32_t line = 0;
  const char* reason = nullptr;  // null when the place gave none
};

[[noreturn]] void check_failed(const char* condition, const char* file, uint32_t line) noexcept;

// Records the failure for the calling thread and hands the code back.
vimo_ReturnCode_t note_failure(vimo_ReturnCode_t code, const char* file, uint32_t line,
                               const char* reason = nullptr) noexcept;

// The calling thread's last recorded failure (empty when none was recorded
// since the thread started or last cleared it).
Failure last_failure() noexcept;
void clear_last_failure() noexcept;

}  // namespace vimo::debug

#if VIMO_DEBUG_CHECKS_ON
#define VIMO_DASSERT(cond) ((cond) ? static_cast<void>(0) : ::vimo::debug::check_failed(#cond, __FILE__, __LINE__))
#else
#define VIMO_DASSERT(cond) static_cast<void>(sizeof(!(cond)))
#endif

#define VIMO_FAIL(code, ...) (::vimo::debug::note_failure((code), __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__))
