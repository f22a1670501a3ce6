#pragma once
// The block-switching window set of the lapped transform: long, short,
// long-start and long-stop sine windows with the non-zero stretch of each.
// The window mode of a block (0 to 3) indexes the lists.

#include <array>
#include <cstdint>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::frequency_transform::window {

// A sine window: w[k] = sin((k + 0.5) x angle_step), angle_step = pi / length.
template <typename T>
struct Sine {
  uint64_t length = 0;
  T angle_step = 0;
};

}  // namespace vimo::frequency_transform::window

namespace vimo::filter_bank::lapped_transform::block_switching::window {

enum Mode : uint32_t { kLong = 0, kShort = 1, kLongStart = 2, kLongStop = 3 };

struct Span {
  uint64_t begin = 0;
  uint64_t end = 0;  // exclusive
};

template <typename T, typename Window>
struct Set;

template <>
struct Set<float, frequency_transform::window::Sine<float>> {
  static constexpr uint64_t kCapacity = 4;

  uint64_t long_length = 0;   // N
  uint64_t short_length = 0;  // M
  uint64_t transition = 0;    // T = 3N/4 + M/4, where the start window ends
  uint64_t window_count = 0;
  std::array<vector::Dynamic<float>, kCapacity> windows;
  uint64_t span_count = 0;
  std::array<Span, kCapacity> spans{};
  frequency_transform::window::Sine<float> long_window;
  frequency_transform::window::Sine<float> short_window;

  // Builds the set once: 1 when N or M is not a multiple of 4 (set
  // untouched), when the set was already built, or when an allocation fails.
  vimo_ReturnCode_t initialize(uint64_t n, uint64_t m, const memory::Manager& manager);
};

using SineSet = Set<float, frequency_transform::window::Sine<float>>;

// The sine window of `length` values, each pair k, length-1-k computed from
// the same argument so that it is exactly symmetric.
float folded_sine(uint64_t k, uint64_t length, float angle_step);

}  // namespace vimo::filter_bank::lapped_transform::block_switching::window
