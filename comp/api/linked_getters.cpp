#include "comp/api/registry.h"

namespace vimo::api {

// Default for builds without engine libraries: an empty list. A strong
// definition elsewhere in the program replaces it.
__attribute__((weak)) std::span<const Getter> linked_getters() { return {}; }

}  // namespace vimo::api
