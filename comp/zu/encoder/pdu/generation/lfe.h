#pragma once
// The low-frequency-effects PDU: the LFE streams of a block, decimated, as
// plain two's-complement samples. Layout: the decimation offset, then per
// stream with samples its sample width less one in 4 bits and the samples.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/lfe_rate.h"

namespace vimo::zu::encoder::pdu::generation::lfe {

struct StreamSamples {
  std::vector<int32_t> samples;  // the block's decimated samples
};

struct Payload {
  uint32_t resample_offset = 0;        // below resample_factor, the same for all streams
  std::vector<StreamSamples> streams;  // in the order of the PDU's stream list
  // The factor differs from the default of the sample rate (and is then
  // carried in the header).
  bool non_default_resample_factor = false;
  uint64_t resample_factor = 1;  // 2, 4, 40, 80, 160, 320 or 640
};

using schema::default_resample_factor;

// The smallest two's-complement width holding every value; 0 for none or
// all zero.
uint32_t sample_width(std::span<const int32_t> samples);

// Writes the payload fields (offset, then per stream its width and samples)
// for a block of `block_size` samples at `sample_rate` onto a chunked
// writer; false, with part of the fields written, when the payload is
// inconsistent (as for PDU::write_payload).
[[nodiscard]] bool write_payload_fields(binary::BitWriter& out, const Payload& payload, uint64_t stream_count,
                                        uint32_t sample_rate, uint64_t block_size);

class PDU final : public ProtocolDataUnit<Payload, Type::lfe, vimo_zu_schema_pdu_lfe_Header_t> {
 public:
  PDU(Payload payload, std::span<const uint64_t> streams) : ProtocolDataUnit(std::move(payload), streams) {}

  // Empty exactly when write_payload fails. The view supplies the block
  // size and the sample rate the payload must match.
  std::optional<uint64_t> payload_bit_size(view::View& view, StreamIndexMapper mapper) override;
  bool write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper mapper) override;
  std::optional<vimo_zu_schema_pdu_lfe_Header_t> make_header(uint64_t base,
                                                             const memory::Manager& manager) const override;
};

}  // namespace vimo::zu::encoder::pdu::generation::lfe
