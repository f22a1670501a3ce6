#pragma once
// The component registry: every engine library publishes each of its
// interfaces as one statically allocated descriptor (a versioned function
// table), the registry links the built-in descriptors into one list, and
// clients find a table by library, interface, version and build identifier.

#include <cstdint>
#include <span>

#include "core/std/return_code.h"

extern "C" {

// Header of every component descriptor. The table type of an interface
// embeds this header as its first member and appends the interface's own
// operations (one function pointer each, null for an operation left out).
struct vimo_api_Descriptor_t {
  int32_t major;
  int32_t minor;
  int32_t patch;
  // VIMO_API_BETA_RELEASE marks a release; n >= 0 marks beta n.
  int32_t beta;
  // 8 lower-case hexadecimal characters naming the build; the same in every
  // descriptor of one build (vimo::api::git_hash()).
  const char* git_hash;
  const char* library;
  const char* interface;
  // Bytes an instance needs for the given static parameters; 0 for null.
  // Null in a descriptor whose interface has no instances.
  uint32_t (*instance_size)(const void* static_parameters);
  // Builds the instance in `memory` and returns `memory`; null when either
  // pointer is null or construction fails (nothing to destruct then).
  void* (*construct)(void* memory, const void* static_parameters);
  // Destroys the instance in place (the memory stays the caller's); ignores
  // null.
  void (*destruct)(void* instance);
  void* reserved;
  // Next descriptor of the registry list; written only by the registry.
  vimo_api_Descriptor_t* next;
};

// Looks a descriptor up in the built-in list (built on the first call).
// major has no wildcard; -1 is the wildcard ("any") for minor, patch and
// beta, where a wildcard minor needs wildcard patch and beta and a wildcard
// patch needs a wildcard beta. A null git_hash skips the build check.
// Results: 0 found (*out set); 38 not found (*out = null); 3, 7, 1, 34-37
// leave *out unchanged.
vimo_ReturnCode_t vimo_api_get(const vimo_api_Descriptor_t** out, const char* library, const char* interface,
                               int32_t major, int32_t minor, int32_t patch, int32_t beta, const char* git_hash);

// The lookup itself over any list: `registry` points to the variable that
// holds the list's head.
vimo_ReturnCode_t vimo_api_find(const vimo_api_Descriptor_t** out, const vimo_api_Descriptor_t* const* registry,
                                const char* library, const char* interface, int32_t major, int32_t minor, int32_t patch,
                                int32_t beta, const char* git_hash);

}  // extern "C"

inline constexpr int32_t VIMO_API_BETA_RELEASE = 0x7fffffff;

namespace vimo::api {

// The build identifier every descriptor of this build carries.
const char* git_hash() noexcept;

// A descriptor getter: returns the address of its interface's one static
// descriptor, filled on the first call under thread-safe one-time
// initialisation and never touched again.
using Getter = vimo_api_Descriptor_t* (*)();

// The getters the registry links, in list order (the head first). The
// library provides an empty default; the program that links the engine
// libraries defines this function (a strong definition in an object file
// that is always linked) listing the getters its build contains.
std::span<const Getter> linked_getters();

// Links `getters` into a list as the registry does: calls them from the last
// to the first, each descriptor's `next` pointing to the one obtained just
// before; returns the head. Null results are skipped.
vimo_api_Descriptor_t* link(std::span<const Getter> getters);

// The head of the built-in list, built on the first call.
const vimo_api_Descriptor_t* const& registry_head_();

// A Getter over a typed getter whose table starts with the header.
template <auto TypedGetter>
vimo_api_Descriptor_t* header_of() {
  return reinterpret_cast<vimo_api_Descriptor_t*>(TypedGetter());
}

// A header for a table of this build (git_hash = git_hash(), reserved and
// next null).
vimo_api_Descriptor_t make_header(int32_t major, int32_t minor, int32_t patch, int32_t beta, const char* library,
                                  const char* interface, uint32_t (*instance_size)(const void*),
                                  void* (*construct)(void*, const void*), void (*destruct)(void*)) noexcept;

}  // namespace vimo::api
