#pragma once
// vimo::memory::Managed<T>: a plain C value together with the memory that
// owns its arrays, so that the value can be passed around and copied as one
// self-contained object. How the memory is held and how a copy is made
// depend on the value type; each type that needs one specialises it.

namespace vimo::memory {

template <typename T>
class Managed;

}  // namespace vimo::memory
