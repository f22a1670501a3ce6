/*
 * Turns Mersenne Twister output into stream-switch data. Both public functions share the drawing
 * code and differ in the engine: one for the whole process behind a mutex, or one per returned
 * function.
 */
#include "v3denc/encoder/stream_switch_random.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

namespace vimo::v3denc::v1::encoder {

namespace {

constexpr uint32_t kValues = 65520;

// Multiply-and-shift mapping of a 32-bit draw onto [0, kValues), rejecting
// the draws that would make the low values more likely.
uint32_t draw(std::mt19937& engine) {
  // This is 256: repeating draws whose low product half is smaller leaves exactly 65552 draws for
  // each value.
  constexpr uint32_t kThreshold = static_cast<uint32_t>((uint64_t{1} << 32) % kValues);
  for (;;) {
    const uint64_t product = static_cast<uint64_t>(engine()) * kValues;
    if (static_cast<uint32_t>(product) >= kThreshold) return static_cast<uint32_t>(product >> 32);
  }
}

StreamSwitchData drawn(std::mt19937& engine) {
  StreamSwitchData data;
  data.a = static_cast<uint16_t>(draw(engine) + 1);
  data.b = static_cast<uint16_t>(draw(engine) + 1);
  data.n = 0;
  return data;
}

}  // namespace

StreamSwitchData random_stream_switch_data() {
  static std::mutex lock;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  return drawn(engine);
}

std::function<StreamSwitchData()> seeded_stream_switch_data(uint32_t seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  // Copies of the returned function share this engine, so they continue one sequence.
  return [engine] { return drawn(*engine); };
}

}  // namespace vimo::v3denc::v1::encoder
