#pragma once
// Finds units in carrier PCM by watching the three low bits of every sample
// of up to nine carrier channels (ids 0 to 8), 32 samples at a time: a run of
// at least 16 samples whose bit 0 is set in every channel followed by a clear
// one is a preamble, the bit-2 header that every channel shares gives the
// unit length, and bit 0 of every 16th sample inside the unit must stay
// clear. It reports unit start, unit complete and sync lost, and keeps each
// channel's CRC word, flag and audio-bit count for the decoders.

#include <cstdint>

namespace vimo::codec::v3::format {

inline constexpr uint32_t kSyncBlock = 32;

enum EventKind : int32_t { kUnitStart = 0, kUnitComplete = 1, kSyncLost = 2 };

// (user data, kind, offset relative to the current block, unit length)
using EventFunction = void (*)(void* user, int32_t kind, int32_t offset, uint32_t length);

struct ChannelHeader {
  uint16_t crc = 0;
  uint32_t flag_1 = 0;
  uint32_t audio_bits = 0;  // depth code + 10
};

struct UnitHeader {
  uint32_t flag_0 = 0;
  uint32_t flag_2 = 1;
  uint32_t native_content = 0;
  uint32_t length = 0;
};

class ChannelState {
 public:
  ChannelState() { reset(); }

  void reset();
  // A null function installs a no-op.
  void set_callback(EventFunction function, void* user);
  // Watches a new layout (bits 7 and 8 included when given); a unit in
  // progress is reported as sync lost. A mask with a bit above 8 watches
  // nothing.
  void set_layout(uint32_t mask);
  // One block of 32 samples; channels[i] null for absent channels.
  void process(const int32_t* const* channels);

  // While inside a unit: the header values of a watched channel / the unit.
  const ChannelHeader* channel_header(uint32_t id) const;
  const UnitHeader* unit_header() const;

  uint32_t layout() const { return layout_; }
  uint32_t entry_count() const { return entry_count_; }
  // Samples at the end of the last block whose bit 0 was set in every
  // watched channel.
  uint32_t run() const { return run_; }

 private:
  struct Entry {
    uint32_t id = 0;
    ChannelHeader header;
    uint32_t previous_bit1 = 0;
    uint32_t previous_bit2 = 0;
    uint32_t bit1 = 0;
    uint32_t bit2 = 0;
  };

  void collect_low_bits(const int32_t* const* channels);
  void collect_bit1(const int32_t* const* channels);
  bool try_start(uint32_t i, uint32_t a);
  bool skip_block();
  void run_samples();

  uint32_t state_ = 0;
  uint32_t run_ = 0;
  uint32_t history2_ = 0;
  uint32_t agreement2_ = 0;
  uint32_t count_ = 0;
  void* user_ = nullptr;
  EventFunction callback_ = nullptr;
  uint32_t layout_ = 0;
  uint32_t watchable_ = 0;
  Entry entries_[9];
  uint32_t entry_count_ = 0;
  UnitHeader unit_;
  // Per-block agreement words (sample 0 in bit 31).
  uint32_t all0_set_ = 0, any0_set_ = 0, all2_set_ = 0, any2_set_ = 0;
};

}  // namespace vimo::codec::v3::format
