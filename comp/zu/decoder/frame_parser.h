#pragma once
// Finding the framed packets of a Zu byte stream fed in slices of any size.
// A frame is the sync word, a mask word, two masked variable-length numbers
// (packet kind and payload size) and the masked payload. The parser keeps its
// place between feeds, asks its owner for a buffer of exactly the payload's
// size, copies the payload there once, unmasking it and adding it to the
// checksum in the same pass, checks it, then tells the owner the packet is
// complete, or reports what was lost.

#include <cstdint>

#include "comp/zu/bitstream/frame_sync.h"
#include "core/std/inplace_function.h"

namespace vimo::zu::decoder {

// A writable payload buffer handed out by the owner; invalid or empty drops
// the packet.
struct ByteSpan {
  uint8_t* begin = nullptr;
  uint8_t* end = nullptr;
  bool valid = false;

  uint64_t size() const { return static_cast<uint64_t>(end - begin); }
};

// Input of a feed; `begin` advances over what was consumed.
struct InputSpan {
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
  bool valid = false;
};

class FrameParser {
 public:
  enum class State : uint32_t { SeekSync = 0, Mask = 1, Header = 2, Size = 3, Payload = 4 };
  // Report codes.
  static constexpr uint32_t kReportLostSync = 0;  // bytes discarded while seeking a sync word
  static constexpr uint32_t kReportBadCheck = 1;  // a payload failed its check
  // A larger payload is dropped before any buffer is asked for, so a damaged
  // size field cannot make the owner allocate gigabytes.
  static constexpr uint64_t kMaxPayload = uint64_t{64} << 20;

  // (packet kind, payload size) -> the payload buffer.
  InplaceFunction<ByteSpan(uint32_t, uint64_t)> request_buffer;
  // (matching attempt value, attempt number, checksum): the payload in the
  // buffer is complete and unmasked.
  InplaceFunction<void(uint32_t, uint32_t, uint32_t)> packet_complete;
  InplaceFunction<void(uint32_t)> report;

  // Runs until the input is used up (0) or the owner handed a buffer of the
  // wrong length (1; input.begin then points at the first unconsumed byte and
  // the next feed asks again). Callbacks run inside.
  int feed(InputSpan& input);

  State state() const { return state_; }
  bool report_lost_sync() const { return report_lost_sync_; }

 private:
  struct Number {
    uint8_t bytes[frame::kMaxVarLengthBytes] = {};
    uint32_t count = 0;
    uint32_t value = 0;
    bool done = false;
  };
  enum class NumberStatus { Waiting, Done, Malformed };

  void enter(State state);
  void seek_sync(InputSpan& input);
  void collect_mask(InputSpan& input);
  NumberStatus read_number(InputSpan& input);
  // False when the owner's buffer has the wrong length.
  bool take_size(InputSpan& input);
  void copy_payload(InputSpan& input);
  void finish_payload();

  State state_ = State::SeekSync;
  uint64_t consumed_ = 0;
  bool report_lost_sync_ = false;
  uint32_t sync_matched_ = 0;
  uint8_t mask_[4] = {};
  uint64_t mask_index_ = 0;
  Number number_;
  uint32_t packet_kind_ = 0;
  uint64_t payload_size_ = 0;
  ByteSpan payload_;
  Fletcher32 checksum_;
};

}  // namespace vimo::zu::decoder
