#pragma once
// Shared pieces of the engine adapters: the registry lookup of one function
// table of this build, instance memory suitably aligned for any engine
// instance, and the report of a failed engine call.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "comp/api/registry.h"
#include "core/std/debug_check.h"
#include "core/std/return_code.h"

// The line printed for a failed engine call: the adapter, the
// call, its code and text, and where the engine decided the failure (the
// calling thread's vimo::debug::last_failure(), with the code and reason
// recorded there), or that this thread recorded no place (the engine decided it
// without VIMO_FAIL, or on another thread).
inline std::string engineFailureText(const char* adapter, const char* call, int32_t code,
                                     const vimo::debug::Failure& failure) {
  std::string text = std::string(adapter) + ": " + call + " failed with " + std::to_string(code) + " (" +
                     vimo::return_code_text(static_cast<uint32_t>(code)) + ")";
  if (failure.file == nullptr) return text + ", no failure place recorded on this thread";
  text += std::string(", decided at ") + failure.file + ":" + std::to_string(failure.line) + " (" +
          std::to_string(static_cast<int32_t>(failure.code)) + ")";
  if (failure.reason != nullptr) text += std::string(": ") + failure.reason;
  return text;
}

// The first engine refusal with a reason on this thread since it was last
// cleared: the adapter and the engine's reason. A session clears it before
// it hands a frame to an engine and gives it in its error text when the
// frame fails, so that the client reads why the engine refused; the first is
// kept because the calls an adapter makes after a failure (its clean-up)
// may fail for the same cause and would hide it.
inline thread_local std::string engineRefusalText;

inline void clearEngineRefusal() { engineRefusalText.clear(); }

// The refusal recorded on this thread (empty when none), cleared.
inline std::string takeEngineRefusal() {
  std::string text;
  text.swap(engineRefusalText);
  return text;
}

// Hands back the code of an engine call, printing its failure on standard
// error first. Used through VIMO_ENGINE_CALL.
template <typename Code>
Code reportEngineCall(const char* adapter, const char* call, Code code) {
  if (static_cast<int32_t>(code) != VIMO_RC_OK) {
    const vimo::debug::Failure failure = vimo::debug::last_failure();
    const std::string text = engineFailureText(adapter, call, static_cast<int32_t>(code), failure);
    std::fprintf(stderr, "%s\n", text.c_str());
    if (engineRefusalText.empty() && failure.reason != nullptr)
      engineRefusalText = std::string(adapter) + ": " + failure.reason;
  }
  return code;
}

// VIMO_ENGINE_CALL(adapter, call) evaluates an engine call that returns a
// return code and gives its code. Every build clears the thread's recorded
// failure before the call, so that an older one is not taken for its place,
// and prints a failure with the engine's reason on standard error (the
// service's log; reportEngineCall). Until the thread's next engine call,
// vimo::debug::last_failure() still holds the place and reason the engine
// recorded, for a caller that says why in its own error text.
#define VIMO_ENGINE_CALL(adapter, call) \
  (::vimo::debug::clear_last_failure(), ::reportEngineCall((adapter), #call, (call)))

// The table of an exact released version of an interface, or null when the
// registry has none.
// `code` receives the registry's result.
template <typename Table>
const Table* lookUpEngineTable(const char* library, const char* interface, int32_t major, int32_t minor, int32_t patch,
                               int32_t* code = nullptr) {
  const vimo_api_Descriptor_t* d = nullptr;
  if constexpr (vimo::debug::kChecksOn) vimo::debug::clear_last_failure();
  const vimo_ReturnCode_t rc =
      vimo_api_get(&d, library, interface, major, minor, patch, VIMO_API_BETA_RELEASE, vimo::api::git_hash());
  if constexpr (vimo::debug::kChecksOn)
    static_cast<void>(
        reportEngineCall("engine registry", (std::string("lookup of ") + library + " " + interface).c_str(), rc));
  if (code != nullptr) *code = static_cast<int32_t>(rc);
  if (rc != VIMO_RC_OK) return nullptr;
  return reinterpret_cast<const Table*>(d);
}

// Zeroed memory of at least `bytes` (and at least one unit).
inline std::unique_ptr<std::max_align_t[]> engineInstanceMemory(std::size_t bytes) {
  const std::size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  return std::make_unique<std::max_align_t[]>(std::max<std::size_t>(units, 1));
}
