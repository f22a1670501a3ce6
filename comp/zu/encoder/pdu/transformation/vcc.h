#pragma once
// The carrier codec compatibility PDU: for one channel bed, the records from
// which a decoder produces a VimoCodec-compatible output of the bed's
// carrier, one per carrier channel in the plan's channel order, and the coded
// entries. It carries no streams of its own; its header names the bed, the
// original and carrier variants and the resample factor.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/vcc/payload.h"
#include "comp/zu/vcc/plan.h"
#include "comp/zu/vcc/transcoder.h"

namespace vimo::zu::encoder::pdu::transformation::vcc {

class PDU final : public ProtocolDataUnit<zu::vcc::payload::Encoder, Type::vcc, vimo_zu_schema_pdu_vcc_Header_t> {
 public:
  PDU(zu::vcc::payload::Encoder payload, std::span<const uint64_t> streams)
      : ProtocolDataUnit(std::move(payload), streams) {}

  // The plan comes from the view's configuration and the mapper's stream
  // positions; the elements are measured and written in its order. Empty
  // exactly when write_payload would fail.
  std::optional<uint64_t> payload_bit_size(view::View& view, StreamIndexMapper mapper) override;
  bool write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper mapper) override;
  std::optional<vimo_zu_schema_pdu_vcc_Header_t> make_header(uint64_t base,
                                                             const memory::Manager& manager) const override;
};

}  // namespace vimo::zu::encoder::pdu::transformation::vcc

namespace vimo::zu::vcc {

// The VCC PDU of a unit: the transcoder's pending payload (an empty one when
// nothing is pending) with the streams only the original layout has. A PDU
// is made in every case.
std::shared_ptr<encoder::pdu::transformation::vcc::PDU> make_pdu(RingOfPayloads& state);

}  // namespace vimo::zu::vcc
