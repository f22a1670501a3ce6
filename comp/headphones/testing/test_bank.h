/*
 * Serialises a bank into one byte vector, strictly in reading order: header, then filters by
 * component and order, then grid cells. No offsets are stored, so adding or moving a write shifts
 * everything after it. Delays and weights come from formulas, which makes the image the same for
 * the same arguments.
 */
#pragma once
// A small bank image for tests: K components, the given filter orders, one
// rate, a 24 x 13 grid with a spherical-head delay.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace vimo::headphones::testing {

class ImageWriter {
 public:
  void u8(uint8_t v) { bytes.push_back(v); }
  void i32(int32_t v) {
    // Low byte first on any host: 48000 is written as 80 BB 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  void f32(float v) {
    int32_t i;
    std::memcpy(&i, &v, 4);
    i32(i);
  }
  std::vector<uint8_t> bytes;
};

// A gentle first-order low-pass and identity second-order sections.
inline std::vector<uint8_t> small_bank_image(uint8_t components, const std::vector<uint8_t>& orders,
                                             int32_t rate = 48000, float warping = 0.3f) {
  ImageWriter w;
  // Stored as count minus one, so components must be at least 1.
  w.u8(uint8_t(components - 1));
  w.u8(uint8_t(orders.size()));
  for (uint8_t o : orders) w.u8(o);
  w.u8(1);
  w.i32(rate);
  w.u8(24);
  w.u8(13);
  w.f32(warping);
  for (uint32_t c = 0; c < components; ++c) {
    for (uint8_t o : orders) {
      w.u8(o);
      for (int ear = 0; ear < 2; ++ear) {
        // An odd order puts one four-float section before the six-float ones: order 9 writes 4 + 4
        // * 6 = 28 floats per ear.
        if (o % 2 != 0) {
          for (float v : {0.5f, 0.0f, 1.0f, -0.5f}) w.f32(v);
        }
        for (int s = 0; s < o / 2; ++s) {
          for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) w.f32(v);
        }
      }
    }
  }
  for (int e = 0; e < 13; ++e) {
    for (int a = 0; a < 24; ++a) {
      const double az = a * 15.0 * std::numbers::pi / 180.0;
      const double el = (-90.0 + 15.0 * e) * std::numbers::pi / 180.0;
      const double lateral = std::asin(std::sin(az) * std::cos(el));
      // Negative on the left: at 48000, azimuth 90 and elevation 0 give -12.35 * (1.571 + 1),
      // rounded to -32.
      w.i32(int32_t(std::lround(-rate * 0.0875 / 340.0 * (lateral + std::sin(lateral)))));
      for (int ear = 0; ear < 2; ++ear) {
        for (uint32_t c = 0; c < components; ++c) {
          const double side = ear == 0 ? std::sin(lateral) : -std::sin(lateral);
          w.f32(c == 0 ? float(1.0 + 0.4 * side) : float(0.1 * std::cos(c * az)));
        }
      }
    }
  }
  return w.bytes;
}

}  // namespace vimo::headphones::testing
