#pragma once
// The pcc element of a unit: rebuilds the channels of a bed's target
// variant that its carrier variant (decoded by earlier elements of the unit)
// leaves out, from the carrier streams and the element's parameters. The
// rebuilt channels leave 512 samples later than the carriers came (their
// streams say so, and the render alignment delays the rest of the unit to
// match).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/decoder/pcc/decoder.h"
#include "comp/zu/decoder/pcc/payload.h"
#include "comp/zu/decoder/pdu/framework.h"
#include "comp/zu/decoder/transformation/parametric.h"
#include "comp/zu/decoder/transformation/stage.h"
#include "comp/zu/schema/pdu_types.h"

namespace vimo::zu::decoder::pdu::transformation::pcc {

using Payload = decoder::parametric::PccPayload;

// A channel of the core's lists and the stream that carries it. A rebuilt
// channel that the carrier also holds shares its stream: it is rebuilt in
// place (`carrier` is then its index among the carriers).
struct ChannelStream {
  uint64_t stream = 0;
  uint32_t id = 0;
  std::optional<uint64_t> carrier;
};

class Processor final : public Processor_CRTP<Processor, Payload, 3, vimo_zu_schema_pdu_pcc_Header_t> {
 public:
  explicit Processor(const PccRecord& record) : record_(record) {}

  // 1 without a configuration, for an unsupported rate, a bed that is not a
  // channel bed, a missing variant, or a core channel without its stream
  // (a rebuilt channel's stream is the element's own or a carrier's).
  vimo_ReturnCode_t initialize(const UnitContext& ctx);

  bool deserialize(bitstream::Reader& reader, const UnitContext& ctx, Payload& p);
  vimo_ReturnCode_t execute(Payload& p, const UnitContext& ctx);
  // The end of the configuration: the rebuilt channels get the half
  // sub-block the core still holds (their streams claimed afresh); when
  // the carriers outlast the core (their decoder delays them, or the
  // context's continuation flag says a seamless switch follows) the
  // carriers' static upmix fades in under it and carries on over what the
  // carriers handed over.
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override;

  uint32_t bed() const { return record_.values[0]; }
  uint32_t target_variant() const { return record_.values[1]; }
  uint32_t carrier_variant() const { return record_.values[2]; }
  std::span<const ChannelStream> carrier_list() const { return carriers_; }
  uint32_t carrier_mask() const { return carrier_mask_; }
  const decoder::transformation::ParametricRate& rate() const { return rate_; }

 private:
  PccRecord record_;
  decoder::transformation::ParametricRate rate_;
  SharedPtr<pxc::Table> table_;
  ::vimo::zu::pcc::Decoder core_;
  std::vector<ChannelStream> carriers_;
  std::vector<ChannelStream> outputs_;
  // Copies of the carriers rebuilt in place, read while their streams are
  // written.
  std::vector<std::vector<float>> carrier_copies_;
  uint32_t carrier_mask_ = 0;
  // The carriers' lead-in in the last unit, and what they hand out at the
  // end of the configuration.
  uint32_t lead_in_ = 0;
  std::vector<std::vector<float>> carrier_tails_;
  decoder::transformation::ParametricStage stage_;
  uint8_t continuation_ = 0;
};

class Controller final : public Controller_CRTP<Controller, PccRecord> {
 public:
  using Controller_CRTP::Controller_CRTP;
  // Claims the rebuilt streams; the target variant is published as derived
  // from the carrier variant, so a plan that renders it decodes the carrier.
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  UniquePtr<Processor> make_processor(const UnitContext& ctx);
};

}  // namespace vimo::zu::decoder::pdu::transformation::pcc
