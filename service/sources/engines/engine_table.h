#pragma once
// Shared pieces of the engine adapters: the registry lookup of one function
// table of this build, and instance memory suitably aligned for any engine
// instance.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "comp/api/registry.h"

// The table of an exact released version of an interface, or null when the
// registry has none.
// `code` receives the registry's result.
template <typename Table>
const Table* lookUpEngineTable(const char* library, const char* interface, int32_t major, int32_t minor, int32_t patch,
                               int32_t* code = nullptr) {
  const vimo_api_Descriptor_t* d = nullptr;
  const vimo_ReturnCode_t rc =
      vimo_api_get(&d, library, interface, major, minor, patch, VIMO_API_BETA_RELEASE, vimo::api::git_hash());
  if (code != nullptr) *code = static_cast<int32_t>(rc);
  if (rc != VIMO_RC_OK) return nullptr;
  return reinterpret_cast<const Table*>(d);
}

// Zeroed memory of at least `bytes` (and at least one unit).
inline std::unique_ptr<std::max_align_t[]> engineInstanceMemory(std::size_t bytes) {
  const std::size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  return std::make_unique<std::max_align_t[]>(std::max<std::size_t>(units, 1));
}
