#include "core/std/debug_check.h"

#include <cstdio>
#include <cstdlib>

namespace vimo::debug {
namespace {

thread_local Failure t_last_failure;

}  // namespace

void check_failed(const char* condition, const char* file, uint32_t line) noexcept {
  std::fprintf(stderr, "%s:%u: check failed: %s\n", file, static_cast<unsigned>(line), condition);
  std::fflush(stderr);
  std::abort();
}

vimo_ReturnCode_t note_failure(vimo_ReturnCode_t code, const char* file, uint32_t line, const char* reason) noexcept {
  t_last_failure = Failure{code, file, line, reason};
  return code;
}

Failure last_failure() noexcept { return t_last_failure; }

void clear_last_failure() noexcept { t_last_failure = Failure{}; }

}  // namespace vimo::debug
