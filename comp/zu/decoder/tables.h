#pragma once
// The decoder's constant tables: built once when a decoder is configured,
// then only read, shared between decoders and stages through counted
// handles. Each table object lives in a control block taken from the
// manager the builder is given.

#include <array>
#include <cstdint>

#include "core/math/transform/dft_object.h"
#include "core/math/transform/window_set.h"
#include "core/std/managed_ctrl.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "core/std/shared_ptr.h"

namespace vimo::zu::lossy::synthesizer {

using WindowSet = filter_bank::lapped_transform::block_switching::window::SineSet;
using Dft = oourafft::DFT<float>;

// The tables of an N-point inverse lapped transform run through an N/4-point
// complex FFT: per k < N/4 the rotation exp(-i 2 pi (k + 1/8) / N) kept as
// the triple (-(c + s), c, s - c) that needs three real multiplications per
// complex product.
template <uint32_t N>
struct InverseTransform {
  static_assert(N == 2048 || N == 256, "only the long and the short block length");
  static constexpr float kScale = 1.4142135F;

  std::array<float, N / 2> output{};
  float scale = kScale;
  std::array<std::array<float, N / 4>, 4> work{};
  std::array<std::array<float, 3>, N / 4> twiddles{};
  SharedPtr<Dft> dft;

  // Takes the DFT of size N/4 and computes the twiddles; 1 without a DFT
  // of that size.
  vimo_ReturnCode_t initialize(SharedPtr<Dft> dft_of_quarter);
};

// Window set (2048, 256), the two inverse transforms and their DFTs.
struct Table {
  SharedPtr<WindowSet> window_set;
  SharedPtr<InverseTransform<2048>> long_transform;
  SharedPtr<InverseTransform<256>> short_transform;
  SharedPtr<Dft> dft512;
  SharedPtr<Dft> dft64;

  // Fills the members still empty, in the order window set, DFT 512, DFT 64,
  // long transform, short transform; stops with 1 at the first failure,
  // keeping what it built, so a second call completes the rest.
  vimo_ReturnCode_t initialize(const memory::Manager& manager);
  // The window set for exactly (2048, 256); empty for any other pair.
  SharedPtr<WindowSet> transform_for(uint64_t long_length, uint64_t short_length) const;
};

}  // namespace vimo::zu::lossy::synthesizer

namespace vimo::table {

template <typename T>
struct Trigonometric;

// A quarter wave of sin over a period of 1024 points, both ends included.
template <>
struct Trigonometric<float> {
  uint32_t period = 1024;
  uint32_t half_period = 512;
  uint32_t quarter_period = 256;
  float points_per_radian = 162.97466F;
  std::array<float, 257> values{};

  Trigonometric();
};

}  // namespace vimo::table

namespace vimo::zu::pxc {

using SineWindow = std::array<float, 1024>;
using Dft = oourafft::DFT<float>;

// 1024 sine-window values, times 2/1024 when `scaled`; empty when the
// manager cannot give the memory.
SharedPtr<SineWindow> make_sine_window(bool scaled, const memory::Manager& manager);
// A DFT of size 2n in the given direction (0 forward, 1 inverse); empty on
// failure.
SharedPtr<Dft> make_dft(uint64_t n, uint32_t direction, const memory::Manager& manager);

// The tables of the parametric decoders' short-time transform.
struct Table {
  SharedPtr<SineWindow> window;
  SharedPtr<SineWindow> scaled_window;
  SharedPtr<Dft> inverse_dft;  // direction 1
  SharedPtr<Dft> forward_dft;  // direction 0
  SharedPtr<table::Trigonometric<float>> trigonometric;

  // Fills the missing members in the order window, scaled window, forward
  // DFT, inverse DFT, trigonometric table; 1 at the first failure.
  vimo_ReturnCode_t initialize(const memory::Manager& manager);
  // Size 1024 only; empty for any other size or direction.
  SharedPtr<Dft> dft_for(uint64_t size, uint32_t direction) const;
  SharedPtr<SineWindow> window_for(uint64_t size, bool scaled) const;
};

}  // namespace vimo::zu::pxc

namespace vimo::zu::decoder::v1::multi_mode::transition {

using HannCurve = std::array<float, 8192>;

// One Hann period of 8192 values for the cross-fades of stream switches.
struct Table {
  SharedPtr<HannCurve> curve;

  // 0 (and nothing done) when the curve exists; 1 when it cannot be
  // allocated.
  vimo_ReturnCode_t initialize(const memory::Manager& manager);
};

}  // namespace vimo::zu::decoder::v1::multi_mode::transition
