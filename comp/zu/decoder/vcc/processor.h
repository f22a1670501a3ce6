#pragma once
// The vcc element of a unit: side information that turns the carrier
// variant of a channel bed (decoded as streams by earlier elements) into its
// restored variant. When the plan asks for the restored variant the
// processor rebuilds it (the Extrapolator); when it asks only for the
// carrier, the carrier channels get the VimoCodec unit data embedded (the
// Composer).

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/decoder/pdu/framework.h"
#include "comp/zu/decoder/vcc/engine.h"
#include "comp/zu/schema/pdu_types.h"
#include "comp/zu/vcc/payload.h"

namespace vimo::zu::decoder::pdu::transformation::vcc {

using Payload = vimo_zu_schema_pdu_vcc_Payload_t;

// The element's record: values {bed, restored variant, carrier variant,
// rate divisor}.
decoder::vcc::Parameters parameters_of(const VccRecord& record);

// The engine the plan asks for: 0 (Extrapolator) when a requested variant
// of the bed is the restored one, 1 (Composer) when only the carrier is
// requested by the plan itself, else 0; none when the bed lies beyond the
// store's bed rows.
std::optional<uint32_t> query_mode(const VccRecord& record, const AssetStore& store);

// The hand-over of a read payload to the processor's held slot.
using pdu::move_payload;

class Processor final : public Processor_CRTP<Processor, Payload, 5, vimo_zu_schema_pdu_vcc_Header_t> {
 public:
  // The engine takes the payload's content, also when it then fails.
  static constexpr bool kConsumesPayload = true;

  explicit Processor(const VccRecord& record) : record_(record), parameters_(parameters_of(record)) {}

  // 1 without a configuration or store, for a bed beyond the store's rows,
  // a carrier variant that is not a VimoCodec carrier order, or an engine
  // that cannot be made.
  vimo_ReturnCode_t initialize(const UnitContext& ctx);

  bool deserialize(bitstream::Reader& reader, const UnitContext& ctx, Payload& p);
  vimo_ReturnCode_t execute(Payload& p, const UnitContext& ctx);
  // At the end: the unit data still held is applied to the audio still to
  // come out.
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override;

  uint32_t mode() const { return mode_; }
  std::span<const uint32_t> carrier_channels() const { return {carrier_channels_.data(), carrier_channels_.size()}; }
  decoder::vcc::Interface* engine() { return engine_.get(); }

 private:
  VccRecord record_;
  decoder::vcc::Parameters parameters_;
  uint32_t mode_ = 0;
  std::vector<uint32_t> carrier_channels_;
  UniquePtr<decoder::vcc::Interface> engine_;
};

class Controller final : public Controller_CRTP<Controller, VccRecord> {
 public:
  using Controller_CRTP::Controller_CRTP;
  // Claims the element's streams (the restored variant's own channels),
  // publishes the carrier and restored variants and links the restored one
  // to the carrier. 1 for a bed that is not a channel bed, a missing
  // variant, a stream that cannot be claimed, or a carrier another vcc
  // element restores already.
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  // The element is needed while its bed has a row in the plan.
  vimo_ReturnCode_t needed(const UnitContext& ctx, bool& out) const;
  UniquePtr<Processor> make_processor(const UnitContext& ctx);
};

}  // namespace vimo::zu::decoder::pdu::transformation::vcc
