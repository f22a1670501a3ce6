#pragma once
// Decodes the first-order part (W, X, Y, Z) of an ambisonic bed held in one
// bed slot into the speakers of another slot. The speakers are those of the
// first of thirteen built-in layouts (largest first) that the requested
// channel set contains; each has a fixed row of coefficients.

#include <array>
#include <cstdint>
#include <optional>

#include "comp/zu/decoder/render/operations.h"

namespace vimo::zu::decoder::v1::render::operation {

namespace ambisonics {

inline constexpr uint32_t kLayoutCount = 13;
inline constexpr uint32_t kMaxSpeakers = 22;

struct Layout {
  uint32_t mask = 0;
  uint32_t speaker_count = 0;
  // One row per speaker in ascending channel id: W, Y, Z, X (AmbiX order,
  // W at full level).
  std::array<std::array<float, 4>, kMaxSpeakers> rows{};
};

// The built-in layouts in search order.
const std::array<Layout, kLayoutCount>& layouts();
// The first built-in layout all of whose channels are in `target`.
std::optional<uint32_t> choose_layout(uint32_t target);

// The fixed gains of one configuration: per speaker of the chosen layout the
// weights of the four input slots (FuMa: W X Y Z with W raised by the square
// root of 2; AmbiX: W Y Z X).
class Core {
 public:
  // 1 for an empty target, no fitting layout or an order other than 0
  // (FuMa) and 1 (AmbiX).
  vimo_ReturnCode_t configure(uint32_t channel_order, uint32_t target_mask);
  // output[speaker] += sum over slots of gain x input[slot]; false when a
  // speaker has no output or an input slot no samples.
  [[nodiscard]] bool run(const std::array<float*, 31>& output, const std::array<const float*, 4>& input,
                         uint64_t n) const;
  // The ambisonic channel id each input slot reads.
  const std::array<uint32_t, 4>& slot_channels() const { return slot_channels_; }
  uint32_t layout_mask() const { return layout_mask_; }
  const std::array<std::array<float, 4>, kMaxSpeakers>& gains() const { return gains_; }

 private:
  uint32_t channel_order_ = 0;
  uint32_t layout_mask_ = 0;
  uint32_t speaker_count_ = 0;
  std::array<uint32_t, kMaxSpeakers> speakers_{};
  std::array<std::array<float, 4>, kMaxSpeakers> gains_{};
  std::array<uint32_t, 4> slot_channels_{};
  uint32_t target_mask_ = 0;
};

}  // namespace ambisonics

class AmbisonicsDecoder : public Interface {
 public:
  explicit AmbisonicsDecoder(const description::AmbisonicsDecoder& d) : description_(d) {}
  // 1 for equal or missing slots, an unknown channel order or a target no
  // built-in layout fits.
  vimo_ReturnCode_t initialize();
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  vimo_ReturnCode_t describe(BedTimings& beds, const TimingTable& streams) const override;
  const ambisonics::Core& core() const { return core_; }

 private:
  description::AmbisonicsDecoder description_;
  ambisonics::Core core_;
};

}  // namespace vimo::zu::decoder::v1::render::operation
