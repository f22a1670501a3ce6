#pragma once
// The poc element of a unit: recovers the objects that the encoder folded
// into a bed variant (decoded by earlier elements of the unit) from the bed
// streams and the element's parameters. The objects get the element's
// streams; the bed streams are rewritten with the objects taken out. Both
// leave 512 samples later than the bed streams came (their streams say so,
// and the render alignment delays the rest of the unit to match).

#include <cstdint>
#include <vector>

#include "comp/zu/decoder/pcc/processor.h"
#include "comp/zu/decoder/poc/decoder.h"

namespace vimo::zu::decoder::pdu::transformation::poc {

using Payload = ::vimo::zu::poc::Payload;
using pcc::ChannelStream;

// The object groups of the configuration whose objects, group after group,
// carry exactly the streams of the range in order; none when the range is
// not covered that way.
std::optional<std::vector<uint32_t>> object_groups_of(const vimo_zu_schema_Config_t& config, StreamRange range);

// The object streams of one step, as the core writes them.
struct ObjectStreamView {
  uint64_t samples = 0;
  uint32_t sample_rate = 0;  // the element's base rate
  int32_t bit_depth = 0;
  std::span<float* const> pointers;  // one per object, in the core's order
};

// Claims every object stream (the streams in the core's object order) with
// n float samples at the element's rate, as late as the parametric outputs
// of carriers that come `lead_in` late,
// and points `pointers` at their samples. None when a slot is taken
// already (an earlier element of the unit filled it) or a stream does not
// come out as asked.
std::optional<ObjectStreamView> bind_object_streams(const decoder::transformation::ParametricRate& rate,
                                                    uint32_t lead_in, uint64_t n, StreamPool& pool,
                                                    std::span<const uint64_t> objects, std::vector<float*>& pointers);

class Processor final : public Processor_CRTP<Processor, Payload, 4, vimo_zu_schema_pdu_poc_Header_t> {
 public:
  explicit Processor(const PocRecord& record) : record_(record) {}

  // 1 without a configuration, for an unsupported rate, a bed that is not a
  // channel bed, a missing variant, a bed channel without its stream, or a
  // range that the object groups do not cover.
  vimo_ReturnCode_t initialize(const UnitContext& ctx);

  bool deserialize(bitstream::Reader& reader, const UnitContext& ctx, Payload& p);
  vimo_ReturnCode_t execute(Payload& p, const UnitContext& ctx);
  // The end of the configuration: the objects and the restored bed
  // channels get the half sub-block the core still holds; bed channels
  // whose decoder handed samples over after their last block (it delays
  // them, or a seamless switch follows) then carry on with them, the bed's
  // added in front with the context's continuation flag.
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override;

  uint32_t bed() const { return record_.values[0]; }
  uint32_t variant() const { return record_.values[1]; }
  uint32_t carrier_mask() const { return carrier_mask_; }
  std::span<const ChannelStream> carrier_list() const { return carriers_; }
  std::span<const uint64_t> object_streams() const { return object_streams_; }

 private:
  PocRecord record_;
  decoder::transformation::ParametricRate rate_;
  SharedPtr<pxc::Table> table_;
  ::vimo::zu::poc::Decoder core_;
  std::vector<ChannelStream> carriers_;
  std::vector<uint64_t> object_streams_;
  std::vector<float*> object_buffers_;
  uint32_t carrier_mask_ = 0;
  // The carriers' lead-in in the last unit, and what they hand out at the
  // end of the configuration.
  uint32_t lead_in_ = 0;
  std::vector<std::vector<float>> carrier_tails_;
  decoder::transformation::ParametricStage stage_;
  uint8_t continuation_ = 0;
};

class Controller final : public Controller_CRTP<Controller, PocRecord> {
 public:
  using Controller_CRTP::Controller_CRTP;
  // Claims the object streams. The carrier variant is published with the
  // groups mixed in; beside it a copy derived from it without them (needing
  // the objects, so that the bed is restored), and each group's variant as
  // derived from the carrier.
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  UniquePtr<Processor> make_processor(const UnitContext& ctx);
};

}  // namespace vimo::zu::decoder::pdu::transformation::poc
