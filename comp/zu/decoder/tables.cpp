/*
 * Computes the values in the decoder's constant tables and builds the objects that hold them. Each
 * table's initialize skips members that are already set and stores a new object only once it is
 * complete, so a call that failed can be repeated to finish the work. In the lossy table the DFTs
 * come first, because the inverse transforms take counted handles to them. The lookup methods hand
 * out further handles to the same objects, and an empty handle for a size that is not held.
 */
#include "comp/zu/decoder/tables.h"

#include <cmath>
#include <numbers>

#include "core/std/debug_check.h"

namespace vimo::zu::lossy::synthesizer {

template <uint32_t N>
vimo_ReturnCode_t InverseTransform<N>::initialize(SharedPtr<Dft> dft_of_quarter) {
  // The length is checked before anything is stored, so a refused DFT leaves the object unchanged.
  // N = 2048 needs 512 points and N = 256 needs 64.
  if (!dft_of_quarter || dft_of_quarter->size() != N / 4)
    return VIMO_FAIL(VIMO_RC_ERROR, "inverse transform without a quarter-length DFT");
  dft = std::move(dft_of_quarter);
  scale = kScale;
  for (uint32_t k = 0; k < N / 4; ++k) {
    // This is -2 pi (k + 1/8) / N over a common denominator: for N = 2048, k = 0 gives -pi/8192
    // and k = 511 gives -4089 pi/8192. The angle is rounded to float before the sine and cosine
    // are taken, which fixes the last bits of the twiddles.
    const auto theta = static_cast<float>(-std::numbers::pi * (8.0 * k + 1.0) / (4.0 * N));
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // With t = c(x + y), the product (x + iy)(c + is) has real part t - y(c + s) and imaginary
    // part t + x(s - c), hence these three factors.
    twiddles[k] = {-(c + s), c, s - c};
  }
  return VIMO_RC_OK;
}

// The member template is defined in this source file, so other sources can link only to the
// lengths instantiated here.
template struct InverseTransform<2048>;
template struct InverseTransform<256>;

namespace {

// Here n is the full DFT size, whereas make_dft in the pxc namespace doubles its argument.
SharedPtr<Dft> new_dft(uint64_t n, uint32_t direction, const memory::Manager& manager) {
  auto dft = make_managed<Dft>(manager);
  if (!dft || dft->initialize(n, direction, manager) != VIMO_RC_OK) return {};
  return dft;
}

template <uint32_t N>
vimo_ReturnCode_t fill_transform(SharedPtr<InverseTransform<N>>& slot, const SharedPtr<Dft>& dft,
                                 const memory::Manager& manager) {
  if (slot) return VIMO_RC_OK;
  auto transform = make_managed<InverseTransform<N>>(manager);
  if (!transform) return VIMO_FAIL(VIMO_RC_ERROR, "inverse transform not made");
  // The handle is copied into the by-value parameter, so the transform and the table share one DFT
  // object.
  VIMO_RETURN_IF_ERROR(transform->initialize(dft));
  slot = std::move(transform);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t fill_dft(SharedPtr<Dft>& slot, uint64_t n, uint32_t direction, const memory::Manager& manager) {
  if (slot) return VIMO_RC_OK;
  slot = new_dft(n, direction, manager);
  return slot ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "DFT not made");
}

}  // namespace

vimo_ReturnCode_t Table::initialize(const memory::Manager& manager) {
  if (!window_set) {
    auto set = make_managed<WindowSet>(manager);
    if (!set) return VIMO_FAIL(VIMO_RC_ERROR, "window set not made");
    VIMO_RETURN_IF_ERROR(set->initialize(2048, 256, manager));
    window_set = std::move(set);
  }
  // Both DFTs must exist before the transforms below, whose initialize refuses an empty handle.
  VIMO_RETURN_IF_ERROR(fill_dft(dft512, 512, 0, manager));
  VIMO_RETURN_IF_ERROR(fill_dft(dft64, 64, 0, manager));
  VIMO_RETURN_IF_ERROR(fill_transform(long_transform, dft512, manager));
  return fill_transform(short_transform, dft64, manager);
}

SharedPtr<WindowSet> Table::transform_for(uint64_t long_length, uint64_t short_length) const {
  return long_length == 2048 && short_length == 256 ? window_set : SharedPtr<WindowSet>();
}

}  // namespace vimo::zu::lossy::synthesizer

namespace vimo::table {

Trigonometric<float>::Trigonometric() {
  // The inclusive bound fills all 257 entries: entry 128 is sin(pi/4) and entry 256 is sin(pi/2) =
  // 1.
  for (uint32_t j = 0; j <= 256; ++j)
    values[j] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(j) / 1024.0));
}

}  // namespace vimo::table

namespace vimo::zu::pxc {

SharedPtr<SineWindow> make_sine_window(bool scaled, const memory::Manager& manager) {
  auto window = make_managed<SineWindow>(manager);
  if (!window) return window;
  // The gain is 1/512, a power of two, so scaling adds no rounding error.
  const float gain = scaled ? 2.0F / 1024.0F : 1.0F;
  const auto step = static_cast<float>(std::numbers::pi / 1024.0);
  for (uint64_t n = 0; n < 1024; ++n)
    (*window)[n] = filter_bank::lapped_transform::block_switching::window::folded_sine(n, 1024, step) * gain;
  return window;
}

SharedPtr<Dft> make_dft(uint64_t n, uint32_t direction, const memory::Manager& manager) {
  // Tested before the doubling below, so 2 * n cannot overflow.
  if (n > (uint64_t{1} << 40)) return {};
  auto dft = make_managed<Dft>(manager);
  if (!dft || dft->initialize(2 * n, direction, manager) != VIMO_RC_OK) return {};
  return dft;
}

vimo_ReturnCode_t Table::initialize(const memory::Manager& manager) {
  // The assignment inside the condition runs only for an empty member; a failed build leaves it
  // empty for the next call.
  if (!window && !(window = make_sine_window(false, manager))) return VIMO_FAIL(VIMO_RC_ERROR, "sine window not made");
  if (!scaled_window && !(scaled_window = make_sine_window(true, manager)))
    return VIMO_FAIL(VIMO_RC_ERROR, "scaled sine window not made");
  // The argument is half the size: both DFTs have 1024 points, the size dft_for accepts.
  if (!forward_dft && !(forward_dft = make_dft(512, 0, manager)))
    return VIMO_FAIL(VIMO_RC_ERROR, "forward 512-point DFT not made");
  if (!inverse_dft && !(inverse_dft = make_dft(512, 1, manager)))
    return VIMO_FAIL(VIMO_RC_ERROR, "inverse 512-point DFT not made");
  if (!trigonometric && !(trigonometric = make_managed<table::Trigonometric<float>>(manager)))
    return VIMO_FAIL(VIMO_RC_ERROR, "trigonometric table not made");
  return VIMO_RC_OK;
}

SharedPtr<Dft> Table::dft_for(uint64_t size, uint32_t direction) const {
  if (size != 1024) return {};
  if (direction == 1) return inverse_dft;
  if (direction == 0) return forward_dft;
  return {};
}

SharedPtr<SineWindow> Table::window_for(uint64_t size, bool scaled) const {
  if (size != 1024) return {};
  return scaled ? scaled_window : window;
}

}  // namespace vimo::zu::pxc

namespace vimo::zu::decoder::v1::multi_mode::transition {

vimo_ReturnCode_t Table::initialize(const memory::Manager& manager) {
  if (curve) return VIMO_RC_OK;
  auto values = make_managed<HannCurve>(manager);
  if (!values) return VIMO_FAIL(VIMO_RC_ERROR, "Hann curve not made");
  // The step is rounded to float and widened again, so the curve is very slightly asymmetric.
  const auto delta = static_cast<double>(static_cast<float>(std::numbers::pi / 4096.0));
  // Samples sit at half steps: i = 0 gives about 3.7e-8 rather than 0, and the peak falls between
  // i = 4095 and i = 4096.
  for (uint32_t i = 0; i < values->size(); ++i)
    (*values)[i] = static_cast<float>(0.5 * (1.0 - std::cos((i + 0.5) * delta)));
  curve = std::move(values);
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::v1::multi_mode::transition
