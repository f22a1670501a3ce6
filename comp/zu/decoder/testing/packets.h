#pragma once
// Test helpers: framed packets and packet payloads as the encoder writes
// them, for the decoder's readers to take apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "comp/zu/bitstream/frame_sync.h"
#include "comp/zu/bitstream/reader.h"
#include "comp/zu/schema/audio_stream_group.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/testing/config_generator.h"

namespace vimo::zu::decoder::testing {

// One channel bed of six channels, streams 0 to 5, and no objects.
inline schema::testing::ConfigShape six_channel_shape() {
  schema::testing::ConfigShape s;
  s.beds = 1;
  s.channels_per_bed = 6;
  s.groups = 0;
  return s;
}

// A frame whose kind and size are the given number bytes (unmasked, as
// written or not), around the payload, masked with the given attempt.
inline std::vector<uint8_t> make_frame_of_numbers(const std::vector<uint8_t>& kind, const std::vector<uint8_t>& size,
                                                  const std::vector<uint8_t>& payload, uint32_t attempt = 0) {
  std::vector<uint8_t> f(8 + kind.size() + size.size() + payload.size(), 0);
  std::copy(frame::kSyncBytes.begin(), frame::kSyncBytes.end(), f.begin());
  auto at = std::copy(kind.begin(), kind.end(), f.begin() + 8);
  at = std::copy(size.begin(), size.end(), at);
  std::copy(payload.begin(), payload.end(), at);
  const uint32_t c = Fletcher32::update({}, f.data() + 8, f.data() + f.size()).finish();
  const auto key = frame::mask_key(c ^ frame::kMaskPatterns[attempt]);
  std::copy(key.begin(), key.end(), f.begin() + 4);
  frame::xor_with_word(key.data(), f.data() + 8, f.data() + f.size(), 0);
  return f;
}

// A frame around the payload, its numbers as the encoder writes them.
inline std::vector<uint8_t> make_frame(uint32_t kind, const std::vector<uint8_t>& payload, uint32_t attempt = 0) {
  uint8_t number[2][frame::kMaxVarLengthBytes];
  const std::size_t kind_bytes = frame::write_var_length(number[0], kind);
  const std::size_t size_bytes = frame::write_var_length(number[1], static_cast<uint32_t>(payload.size()));
  return make_frame_of_numbers({number[0], number[0] + kind_bytes}, {number[1], number[1] + size_bytes}, payload,
                               attempt);
}

// An audio stream group with its payload bytes.
struct Group {
  vimo_zu_schema_pdu_AudioStreamGroup_t group{};
  std::vector<uint8_t> payload;
};

inline Group make_group(uint32_t type, uint64_t first, uint64_t last, uint64_t payload_bits, uint8_t fill) {
  Group g;
  g.group.asg_type = type;
  g.group.header.awc.audio_stream_idx_range = {first, last};  // the range leads every header
  g.group.payload_size = payload_bits;
  g.payload.assign((payload_bits + 7) / 8, fill);
  if (payload_bits % 8 != 0) g.payload.back() &= static_cast<uint8_t>((1u << (payload_bits % 8)) - 1);
  return g;
}

inline void write_groups(schema::BitWriter& w, std::vector<Group>& groups, schema::SizeContext& ctx) {
  for (auto& g : groups) {
    g.group.payload.tag = VIMO_ZU_SCHEMA_PDU_PAYLOAD_Bytes;
    g.group.payload.bytes = {g.payload.size(), g.payload.empty() ? nullptr : g.payload.data()};
    EXPECT_TRUE(schema::write_audio_stream_group(w, g.group, ctx)) << g.group.asg_type;
  }
}

inline std::vector<uint8_t> bytes_of(const schema::BitWriter& w) { return {w.data(), w.data() + w.byte_size()}; }

// A configuration packet: the configuration, the Rice-coded group count and
// the groups.
inline std::vector<uint8_t> config_payload(const vimo_zu_schema_Config_t& config, std::vector<Group>& groups) {
  schema::BitWriter w;
  schema::SizeContext ctx = schema::SizeContext::with_identity_map();
  ctx.config = &config;
  EXPECT_TRUE(schema::write_Config(w, config, ctx));
  EXPECT_TRUE(w.write_rice(groups.size(), config.header.audio_stream_idx_bw));
  write_groups(w, groups, ctx);
  return bytes_of(w);
}

// An audio packet: the version pair, its index, its first stream, the group
// count and the groups.
inline std::vector<uint8_t> audio_payload(const vimo_zu_schema_Config_t& config, uint64_t index, uint64_t first,
                                          std::vector<Group>& groups) {
  schema::BitWriter w;
  schema::SizeContext ctx = schema::SizeContext::with_identity_map();
  ctx.config = &config;
  ctx.header = &config.header;
  ctx.update_widths();
  ctx.stream_position = first;
  const uint32_t bw = config.header.audio_stream_idx_bw;
  EXPECT_TRUE(w.write_unary(config.header.codec.version) && w.write_unary(config.header.codec.profile) &&
              w.write_varint(index, 2) && w.write_uint(first, bw) && w.write_rice(groups.size(), bw));
  write_groups(w, groups, ctx);
  return bytes_of(w);
}

// The bytes with the reader's zero tail behind them, as a span over the data.
struct Tailed {
  std::vector<uint8_t> bytes;
  explicit Tailed(std::vector<uint8_t> data) : bytes(std::move(data)) {
    bytes.resize(bytes.size() + bitstream::Reader::kZeroTail, 0);
  }
  bitstream::Span span() const { return {bytes.data(), bytes.size() - bitstream::Reader::kZeroTail, bytes.size()}; }
};

}  // namespace vimo::zu::decoder::testing
