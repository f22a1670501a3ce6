#include "comp/api/registry.h"
#include "core/std/debug_check.h"

#include <cstring>

namespace {

// Byte-wise, case-sensitive; a null text equals nothing.
bool same_text(const char* a, const char* b) noexcept { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

namespace vimo::api {
namespace {}  // namespace

// Built once, on the first lookup (concurrent first lookups wait for the one
// that builds it); read-only afterwards.
const vimo_api_Descriptor_t* const& registry_head_() {
  static const vimo_api_Descriptor_t* const head = link(linked_getters());
  return head;
}

vimo_api_Descriptor_t* link(std::span<const Getter> getters) {
  vimo_api_Descriptor_t* head = nullptr;
  for (auto it = getters.rbegin(); it != getters.rend(); ++it) {
    vimo_api_Descriptor_t* d = *it != nullptr ? (*it)() : nullptr;
    if (d == nullptr) continue;
    d->next = head;
    head = d;
  }
  return head;
}

vimo_api_Descriptor_t make_header(int32_t major, int32_t minor, int32_t patch, int32_t beta, const char* library,
                                  const char* interface, uint32_t (*instance_size)(const void*),
                                  void* (*construct)(void*, const void*), void (*destruct)(void*)) noexcept {
  return vimo_api_Descriptor_t{major,     minor,         patch,     beta,     git_hash(), library,
                               interface, instance_size, construct, destruct, nullptr,    nullptr};
}

}  // namespace vimo::api

extern "C" {

vimo_ReturnCode_t vimo_api_find(const vimo_api_Descriptor_t** out, const vimo_api_Descriptor_t* const* registry,
                                const char* library, const char* interface, int32_t major, int32_t minor, int32_t patch,
                                int32_t beta, const char* git_hash) {
  if (registry == nullptr) return VIMO_RC_NULLPTR;
  if (out == nullptr || library == nullptr || interface == nullptr) return VIMO_RC_INVALID_ARGUMENT;
  if (beta < -1) return VIMO_API_RC_INVALID_BETA;
  if (patch < 0 && !(patch == -1 && beta == -1)) return VIMO_API_RC_INVALID_PATCH;
  if (minor < 0 && !(minor == -1 && patch == -1 && beta == -1)) return VIMO_API_RC_INVALID_MINOR;

  for (const vimo_api_Descriptor_t* d = *registry; d != nullptr; d = d->next) {
    if (d->library == nullptr || d->interface == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "a registered table without its library or interface name");
    if (!same_text(d->library, library) || !same_text(d->interface, interface) || d->major != major) {
      continue;
    }
    // The first entry of that identity decides: a version or build mismatch
    // is reported as such, never as "not found".
    if (minor >= 0 && minor != d->minor) return VIMO_API_RC_INVALID_MINOR;
    if (patch >= 0 && patch != d->patch) return VIMO_API_RC_INVALID_PATCH;
    if (beta >= 0 && beta != d->beta) return VIMO_API_RC_INVALID_BETA;
    if (git_hash != nullptr && !same_text(git_hash, d->git_hash)) return VIMO_API_RC_INVALID_GITHASH;
    *out = d;
    return VIMO_RC_OK;
  }
  *out = nullptr;
  return VIMO_API_RC_NOT_FOUND;
}

vimo_ReturnCode_t vimo_api_get(const vimo_api_Descriptor_t** out, const char* library, const char* interface,
                               int32_t major, int32_t minor, int32_t patch, int32_t beta, const char* git_hash) {
  // A getter that throws while the list is built must not cross this C entry.
  return vimo::guarded([&] {
    return vimo_api_find(out, &vimo::api::registry_head_(), library, interface, major, minor, patch, beta, git_hash);
  });
}

}  // extern "C"
