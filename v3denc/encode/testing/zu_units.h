#pragma once
// Test support: an access unit read back with the decoder's configuration
// and unit readers, each unit kept with its bits.

#include <cstdint>
#include <vector>

#include "comp/zu/decoder/config_reader.h"
#include "comp/zu/decoder/packet_reader.h"
#include "comp/zu/decoder/pwc/payload.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/zu/frame_reader.h"

namespace vimo::v3denc::v1::encode::testing {

// One access unit as the decoder reads it: the configuration, then per
// unit its type and the bits from its header to the end of its payload.
struct ReadUnit {
  uint32_t type = 0;
  uint64_t first_stream = 0;
  uint64_t stream_count = 0;
  binary::BitWriter bits;
  // The header as read; its lists live in the reader's memory manager.
  vimo_zu_schema_pdu_Header_t header{};
  // The payload's bits alone.
  binary::BitWriter payload;
};
struct ReadBlock {
  vimo_zu_schema_Config_t config{};
  uint32_t index_bits = 0;
  std::vector<ReadUnit> units;
};

inline bool copy_bits(const std::vector<uint8_t>& payload, uint64_t from, uint64_t to, binary::BitWriter& out) {
  for (uint64_t p = from; p < to; ++p) {
    const uint32_t bit = (payload[p / 8] >> (p % 8)) & 1U;
    if (!out.write(bit, 1)) return false;
  }
  return true;
}

inline bool read_block(const std::vector<uint8_t>& blob, memory::Manager& manager, ReadBlock& out) {
  v1::zu::FrameReader frames(blob);
  std::vector<uint8_t> payload;
  v1::zu::FrameInfo info;
  if (frames.next(payload, info) != v1::zu::FrameReadStatus::kFrame) return false;
  const uint64_t total = payload.size();
  payload.resize(payload.size() + ::vimo::zu::bitstream::Reader::kZeroTail, 0);
  ::vimo::zu::bitstream::Reader r;
  if (!r.open({payload.data(), total, payload.size()})) return false;
  ::vimo::zu::decoder::ReadContext ctx;
  if (!::vimo::zu::decoder::read_config(r, out.config, manager, ctx)) return false;
  const auto k = ::vimo::zu::schema::derived_audio_stream_ix_bw(out.config);
  if (!k) return false;
  out.index_bits = *k;
  uint64_t count = 0;
  if (!r.read_rice(*k, count) || count > 64) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t start = r.bit_position();
    ::vimo::zu::decoder::Unit unit;
    if (!::vimo::zu::decoder::read_unit(r, out.config, ctx, manager, unit)) return false;
    ReadUnit& u = out.units.emplace_back();
    u.type = unit.type;
    u.header = unit.header;
    const auto& range =
        unit.type == 0 ? unit.header.awc.audio_stream_idx_range : unit.header.pwc.audio_stream_idx_range;
    u.first_stream = range.first;
    u.stream_count = range.last - range.first;
    if (!copy_bits(payload, start, unit.payload_position + unit.payload_bits, u.bits) ||
        !copy_bits(payload, unit.payload_position, unit.payload_position + unit.payload_bits, u.payload))
      return false;
  }
  // What is left is the padding to the next byte.
  return r.bit_position() <= total * 8 && total * 8 - r.bit_position() < 8;
}

// A perceptual waveform PDU's payload read as the decoder reads it.
inline bool read_pwc_payload(const ReadUnit& unit, uint64_t frames, uint32_t rate,
                             ::vimo::zu::decoder::pwc::Payload& out) {
  std::vector<uint8_t> bytes(unit.payload.byte_size() + ::vimo::zu::bitstream::Reader::kZeroTail, 0);
  if (unit.payload.copy_to_bytes(bytes.data(), bytes.size()) != VIMO_RC_OK) return false;
  ::vimo::zu::bitstream::Reader r;
  if (!r.open({bytes.data(), unit.payload.byte_size(), bytes.size()})) return false;
  r.bits_left = static_cast<int32_t>(unit.payload.total_bits());
  ::vimo::zu::decoder::pwc::ReadScratch scratch;
  const ::vimo::zu::decoder::pwc::ReadShape shape{unit.first_stream, unit.stream_count, frames, rate};
  return ::vimo::zu::decoder::pwc::read_payload(r, shape, out, scratch) && r.bits_left == 0;
}

// Runs `read` over a unit's payload bits; true when it succeeds and uses
// every bit.
template <class Read>
bool read_payload_bits(const ReadUnit& unit, Read&& read) {
  std::vector<uint8_t> bytes(unit.payload.byte_size() + ::vimo::zu::bitstream::Reader::kZeroTail, 0);
  if (unit.payload.copy_to_bytes(bytes.data(), bytes.size()) != VIMO_RC_OK) return false;
  ::vimo::zu::bitstream::Reader r;
  if (!r.open({bytes.data(), unit.payload.byte_size(), bytes.size()})) return false;
  r.bits_left = static_cast<int32_t>(unit.payload.total_bits());
  return read(r) && r.bits_left == 0;
}

}  // namespace vimo::v3denc::v1::encode::testing
