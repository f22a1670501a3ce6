#pragma once
// One audio stream group of an access unit: its 3-bit type, the header of its
// PDU type, and for the coded types the payload size code and the payload.
// Also the small codings the headers and payloads share. Every writer is a
// template over the sink (BitWriter appends, BitCounter counts); both are
// built in audio_stream_group.cpp and make the same checks.
//
// A counted group carries no payload bytes: the counter adds payload_size
// bits, the writer copies the stored bytes, whose count must match.

#include <cstdint>

#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunk_sink.h"
#include "comp/zu/schema/pdu_types.h"
#include "comp/zu/schema/size_context.h"

namespace vimo::zu::schema {

// 0: bit 0; 1: bits 1, 0; 2: bits 1, 1.
template <typename Sink>
[[nodiscard]] bool write_three_value(Sink& w, uint32_t v);
// A factor of 1, 2 or 4 as the three-value code of its log2.
template <typename Sink>
[[nodiscard]] bool write_factor(Sink& w, uint32_t factor);
// A bit count s >= 1: with d = s - 1, q = (d >> 8) + 1, n = floor(log2 q):
// n one-bits, a zero, then the (n + 8)-bit value (d mod 256) + 256 (q - 2^n).
template <typename Sink>
[[nodiscard]] bool write_payload_size(Sink& w, uint64_t s);
// Bits of the payload size code of s (2n + 9); 0 when s is 0.
uint64_t payload_size_code_bits(uint64_t s);

// The header selected by asg_type (the type itself is not written).
template <typename Sink>
[[nodiscard]] bool write_asg_header(Sink& w, const vimo_zu_schema_pdu_AudioStreamGroup_t& group, SizeContext& ctx);
template <typename Sink>
[[nodiscard]] bool write_audio_stream_group(Sink& w, const vimo_zu_schema_pdu_AudioStreamGroup_t& group,
                                            SizeContext& ctx);

// The smallest two's-complement width holding every delta of the ext values
// (v0, then v[i] - v[i-1] - 1); 0 when all deltas are 0. False when a delta
// does not fit 32 bits.
[[nodiscard]] bool ext_delta_width(const int32_t* values, uint64_t count, uint32_t& width);

// The resample factors of an lfe header, by their 3-bit index.
inline constexpr uint32_t kLfeResampleFactors[] = {40, 80, 160, 320, 640};

#define VIMO_ZU_SCHEMA_DECLARE_ASG_SINKS(Sink)                                                                    \
  extern template bool write_three_value<Sink>(Sink&, uint32_t);                                                  \
  extern template bool write_factor<Sink>(Sink&, uint32_t);                                                       \
  extern template bool write_payload_size<Sink>(Sink&, uint64_t);                                                 \
  extern template bool write_asg_header<Sink>(Sink&, const vimo_zu_schema_pdu_AudioStreamGroup_t&, SizeContext&); \
  extern template bool write_audio_stream_group<Sink>(Sink&, const vimo_zu_schema_pdu_AudioStreamGroup_t&,        \
                                                      SizeContext&);
VIMO_ZU_SCHEMA_DECLARE_ASG_SINKS(BitWriter)
VIMO_ZU_SCHEMA_DECLARE_ASG_SINKS(BitCounter)
#undef VIMO_ZU_SCHEMA_DECLARE_ASG_SINKS
extern template bool write_three_value<ChunkSink>(ChunkSink&, uint32_t);
extern template bool write_factor<ChunkSink>(ChunkSink&, uint32_t);

}  // namespace vimo::zu::schema
