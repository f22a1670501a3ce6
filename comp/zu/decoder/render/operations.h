#pragma once
// The render operations a pipeline runs once per access unit, each built
// from one render description: they move the unit's decoded beds into the
// five bed slots, create, free and combine slots, and apply the listener's
// headroom. The output slot's channels are the pipeline's output.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/decoder/planner/planner.h"
#include "comp/zu/decoder/render/description.h"
#include "comp/zu/stream/stream_pool.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1::render {

inline constexpr uint64_t kBedSlotCount = 5;
inline constexpr uint32_t kBinauralPair = 0x3000000u;  // channel ids 24 and 25

// One bed slot: the channels it holds (bit i: channel id i) and one block of
// samples per channel id.
struct BedBuffer {
  bool in_use = false;
  uint32_t channel_mask = 0;
  uint32_t unwritten = 0;  // channels opened but not written yet (their samples are stale)
  std::array<std::vector<float>, 31> channels;
};

class BedSlots {
 public:
  // Frees every slot; each channel holds n samples from now on, rendered
  // from streams on the grid of `rate_divisor` pool samples per sample.
  void start(uint64_t n, uint32_t rate_divisor = 1);
  // The slot of an index below 5, else null.
  BedBuffer* at(const description::BedSlot& index);
  uint64_t length() const { return length_; }
  uint32_t rate_divisor() const { return rate_divisor_; }

  // Makes `mask` part of the slot: a free slot is claimed with exactly that
  // set; channels new to the slot start silent (the first write stores, so
  // they are not cleared first). Existing channels keep their samples, so a
  // second writer adds to them.
  void open(BedBuffer& slot, uint32_t mask) const;
  // Adds the stream's samples, scaled, to a channel of the slot (stores
  // them into a channel not written yet); false, with nothing written, when
  // the stream is missing, shorter than the unit, not on the render grid or
  // of no known format.
  bool add_stream(StreamPool& pool, uint64_t index, float gain, BedBuffer& slot, uint32_t channel) const;
  // Silences the opened channels that nobody wrote.
  void finish(BedBuffer& slot) const;

 private:
  std::array<BedBuffer, kBedSlotCount> slots_;
  uint64_t length_ = 0;
  uint32_t rate_divisor_ = 1;
};

// What the operations see of one access unit.
struct RenderUnit {
  const Config* config = nullptr;  // the render configuration's beds
  StreamPool* pool = nullptr;      // the decoded streams
  uint64_t length = 0;             // samples of the unit
};

namespace operation {

class Interface {
 public:
  virtual ~Interface() = default;
  // Reads what the unit changes (mix entries, bed gains); 0 or 1.
  virtual vimo_ReturnCode_t update(const RenderUnit&) { return VIMO_RC_OK; }
  // Runs the operation over the unit's samples.
  virtual vimo_ReturnCode_t process(BedSlots& slots, const RenderUnit& unit) = 0;
  virtual const char* describe() const = 0;
};

class ChannelBedExtractor : public Interface {
 public:
  struct Entry {
    uint64_t stream = 0;
    int32_t target = 0;
    float gain = 0.0f;
  };
  explicit ChannelBedExtractor(const description::ChannelBedExtractor& d) : description_(d) {}
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(BedSlots& slots, const RenderUnit& unit) override;
  const char* describe() const override { return description_.name(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  description::ChannelBedExtractor description_;
  std::vector<Entry> entries_;
};

class AmbisonicsBedExtractor : public Interface {
 public:
  explicit AmbisonicsBedExtractor(const description::AmbisonicsBedExtractor& d) : description_(d) {}
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(BedSlots& slots, const RenderUnit& unit) override;
  const char* describe() const override { return description_.name(); }

 private:
  description::AmbisonicsBedExtractor description_;
  float gain_ = 1.0f;
  uint32_t channel_mask_ = 0;
  std::vector<std::pair<uint32_t, uint64_t>> entries_;  // ambisonic channel id, stream
};

class EmptyBedCreator : public Interface {
 public:
  explicit EmptyBedCreator(const description::EmptyBedCreator& d) : description_(d) {}
  vimo_ReturnCode_t process(BedSlots& slots, const RenderUnit& unit) override;
  const char* describe() const override { return description_.name(); }

 private:
  description::EmptyBedCreator description_;
};

class BedResetter : public Interface {
 public:
  explicit BedResetter(const description::BedResetter& d) : description_(d) {}
  vimo_ReturnCode_t process(BedSlots& slots, const RenderUnit& unit) override;
  const char* describe() const override { return description_.name(); }

 private:
  description::BedResetter description_;
};

// Copies the L and R channels of one slot into channels 24 and 25 of
// another. A missing L or R leaves its receiving channel silent.
class BinauralCombiner : public Interface {
 public:
  explicit BinauralCombiner(const description::BinauralCombiner& d) : description_(d) {}
  vimo_ReturnCode_t process(BedSlots& slots, const RenderUnit& unit) override;
  const char* describe() const override { return description_.name(); }

 private:
  description::BinauralCombiner description_;
};

// Lowers each listed channel of the slot by the listener's headroom, each
// channel's gain gliding to a new value through a one-pole smoother whose
// time constant (seconds to come within 60 dB of the target) the
// description gives. Values set before the first processed unit take effect
// at once.
class HeadroomProcessor : public Interface {
 public:
  struct Smoother {
    float value = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f;
  };
  explicit HeadroomProcessor(const description::HeadroomProcessor& d);
  // Sets the smoothing coefficients for the unit's sample rate.
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(BedSlots& slots, const RenderUnit& unit) override;
  const char* describe() const override { return description_.name(); }
  // Headroom in dB for a channel id; false, with nothing changed, for a
  // channel above 30.
  bool set_headroom(uint32_t channel, float db);
  const Smoother& smoother(uint32_t channel) const { return smoothers_[channel]; }

 private:
  description::HeadroomProcessor description_;
  std::array<Smoother, 31> smoothers_{};
  uint32_t rate_ = 0;
  bool immediate_ = true;
  std::vector<float> gain_buffer_;
};

// One operation per description of the chain, in order; 1 for a slot index
// that no slot has or a description its operation refuses.
vimo_ReturnCode_t build_operations(const description::Chain& chain, std::vector<std::unique_ptr<Interface>>& out);

}  // namespace operation

}  // namespace vimo::zu::decoder::v1::render
