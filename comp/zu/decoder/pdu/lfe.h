#pragma once
// Decoding low-frequency-effects PDUs: plain two's-complement samples at a
// strongly reduced rate, turned into float streams of the unit.

#include <cstdint>
#include <vector>

#include "comp/zu/decoder/pdu/framework.h"
#include "comp/zu/schema/pdu_types.h"

namespace vimo::zu::decoder::pdu::generation::lfe {

// The explicit factor when the record has one, else the rate's default
// (160 at 48 kHz, 1 for a rate without one).
uint32_t resample_factor(const LfeRecord& record, uint32_t sample_rate);

struct Payload {
  uint32_t offset = 0;
  uint32_t samples = 0;         // per stream
  std::vector<int32_t> values;  // [stream * samples + sample]
};

class Processor final : public Processor_CRTP<Processor, Payload, 2, vimo_zu_schema_pdu_lfe_Header_t> {
 public:
  Processor(const LfeRecord& record, uint32_t factor) : record_(record), factor_(factor) {}

  bool deserialize(bitstream::Reader& r, const UnitContext& ctx, Payload& p);
  vimo_ReturnCode_t execute(Payload& p, const UnitContext& ctx);
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override;

  uint32_t factor() const { return factor_; }
  uint32_t carried_phase() const { return carried_phase_; }

 private:
  LfeRecord record_;
  uint32_t factor_ = 1;
  uint32_t carried_phase_ = 0;
};

class Controller final : public Controller_CRTP<Controller, LfeRecord> {
 public:
  using Controller_CRTP::Controller_CRTP;
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  UniquePtr<Processor> make_processor(const UnitContext& ctx);
};

}  // namespace vimo::zu::decoder::pdu::generation::lfe
