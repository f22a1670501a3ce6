#pragma once
// Test support: the counters of the test binary's counting operator new
// (defined once, in the input preparation's allocation test). Allocations on
// every thread count while `counting_allocations` is set.

#include <atomic>
#include <cstdint>

namespace vimo::v3denc::v1::testing {

inline std::atomic<bool> counting_allocations{false};
inline std::atomic<uint64_t> allocations{0};

}  // namespace vimo::v3denc::v1::testing
