#pragma once
// Readers of the parametric PDU payloads: the pcc payload (flag header, one
// LDC matrix of gain indices per parametric channel, the frame flags and the
// optional band flags) and the poc payload (flag header and one LDC matrix
// of level indices per object). Each frame's row of band values is one LDC
// row group.

#include <cstdint>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/decoder/poc/decoder.h"
#include "comp/zu/pcc/settings.h"

namespace vimo::zu::decoder::parametric {

// `planes` matrices of frames x bands unsigned values, plane after plane,
// into out[plane][frame][band].
[[nodiscard]] bool read_gain_planes(bitstream::Reader& reader, uint64_t planes, uint64_t frames, uint64_t bands,
                                    std::vector<uint32_t>& out);

struct PccPayload {
  pcc::Parameters parameters;
  pcc::Result gains;                 // [channel][frame][band] and [channel][frame]
  std::vector<uint32_t> band_flags;  // [carrier][frame][band], empty when absent
};

// Reads a pcc payload for a block of `frame_samples` at `base_rate` with
// `channels` parametric and `carriers` carrier channels; false (the payload
// unusable) for a frame length that does not divide the block, a rate
// without bands, no parametric channel or too few bits.
[[nodiscard]] bool read_pcc_payload(bitstream::Reader& reader, uint64_t frame_samples, uint64_t base_rate,
                                    uint64_t channels, uint64_t carriers, PccPayload& out);

// Reads a poc payload of `objects` objects; at a rate without band tables
// the matrices are empty.
[[nodiscard]] bool read_poc_payload(bitstream::Reader& reader, uint64_t frame_samples, uint64_t base_rate,
                                    uint64_t objects, poc::Payload& out);

}  // namespace vimo::zu::decoder::parametric

// The schema's names of the two payload records, as the processors hold them.
using vimo_zu_schema_pdu_pcc_Payload_t = vimo::zu::decoder::parametric::PccPayload;
using vimo_zu_schema_pdu_poc_Payload_t = vimo::zu::poc::Payload;
