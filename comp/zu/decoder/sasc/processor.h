#pragma once
// The sasc element of a unit: it carries no payload bits; its processor runs
// the element's stream coding group context (undoing the encoder's layer
// folds) and then the sample-rate decoder that puts half- and quarter-rate
// streams back at the full rate.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/decoder/pdu/framework.h"
#include "comp/zu/decoder/sasc/sample_rate_decoder.h"
#include "comp/zu/decoder/sasc/scg.h"

namespace vimo::zu::decoder::pdu::transformation::sasc {

// The element's header, rebuilt from its record with storage of its own.
class Layer {
 public:
  // False when the record's element words do not fit its kind.
  [[nodiscard]] bool assign(const SascRecord& record);
  const vimo_zu_schema_pdu_sasc_Header_t& header() const { return header_; }

 private:
  vimo_zu_schema_pdu_sasc_Header_t header_{};
  std::vector<uint32_t> groups_;
  std::vector<vimo::Optional<uint64_t>> lists_[2];
};

// The record of a sasc header: element words {index} or, for a channel bed,
// {index, variant, drop_lfe, object groups...}; one program per companion
// list with its factor in the program words.
SascRecord record_of(const vimo_zu_schema_pdu_sasc_Header_t& header);

struct Payload {};

// What the planned rendering asks of a sasc element: whether it is needed,
// the layers to undo and the factor to rebuild its streams by (1: the
// layer plays at its own rate).
struct Requirements {
  uint32_t needed = 0;
  uint32_t max_layer = 0;
  bool layer_found = false;
  uint32_t max_factor = 1;
  bool factor_found = false;
  bool valid = false;
};

// Read from the entries of the element's bed row that the planner chose
// or needs: the largest factor of a resampled entry (else 1). Only channel
// beds carry rate entries: not valid for another element or a bed the
// store lacks.
Requirements query_requirements(const vimo_zu_schema_pdu_sasc_Header_t& header, const AssetStore& store);

// The factor a processor of the element rebuilds its streams by under the
// context's plan: the planned entries' (query_requirements), else the
// header's.
uint32_t planned_factor(const vimo_zu_schema_pdu_sasc_Header_t& header, const UnitContext& ctx);

class Processor final : public Processor_CRTP<Processor, Payload, 6, vimo_zu_schema_pdu_sasc_Header_t> {
 public:
  explicit Processor(const SascRecord& record) : record_(record) {}

  // With the layers in use, a channel bed gets an SCG context; a rate
  // divisor above 1 (or companion stages) a sample-rate decoder, by the
  // factor the planned entries ask (1 when the layer plays at its own
  // rate: its level is corrected only). The layer limit is the top layer
  // (the renderers take the whole element). 1 without a configuration, for
  // an unreadable record, or when either cannot be made.
  vimo_ReturnCode_t initialize(const UnitContext& ctx);

  bool deserialize(bitstream::Reader&, const UnitContext&, Payload&) { return true; }
  vimo_ReturnCode_t execute(Payload& p, const UnitContext& ctx);
  // At the end: the context's delayed samples, then the decoder's tail.
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override;

  // The factor the streams are rebuilt by (1: the layer plays at its rate).
  uint32_t factor() const { return factor_; }
  decoder::context::SCG* scg() { return scg_.get(); }
  zu::sasc::sample_rate::decoder::Interface* sample_rate_decoder() { return decoder_.get(); }

 private:
  SascRecord record_;
  Layer layer_;
  uint32_t factor_ = 1;
  std::unique_ptr<decoder::context::SCG> scg_;
  std::unique_ptr<zu::sasc::sample_rate::decoder::Interface> decoder_;
};

class Controller final : public Controller_CRTP<Controller, SascRecord> {
 public:
  using Controller_CRTP::Controller_CRTP;
  // The element's streams are claimed by the elements that code them. A
  // channel bed sent below the rate in stages offers two entries: the
  // layer as sent, at its own rate, and the layer put back together with
  // its companion streams (the high bands) at the full rate, marked
  // resampled, whose streams include the companions so that whatever plays
  // it has them decoded too. 1 for a bed the configuration lacks, a channel
  // decoded at another divisor than the set's factor (a set whose layers
  // differ in rate) or a companion beyond the streams.
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  // The element owns no streams of its own (its range may be empty): it is
  // needed while the plan uses any stream of the bed variant, ambisonics
  // bed or object group it describes. 1 when that element cannot be walked.
  vimo_ReturnCode_t needed(const UnitContext& ctx, bool& out) const;
  // A re-plan that moves the element between its layer's own rate and the
  // rebuilt one needs a new processor.
  bool fits(const UnitContext& ctx) const;
  // The element carries no payload bits: its processor runs every unit,
  // whether or not the unit locates a PDU for it.
  vimo_ReturnCode_t bind(const PduLocation& location, const bitstream::Span& payload, const UnitContext& ctx) override;
  UniquePtr<Processor> make_processor(const UnitContext& ctx);
};

}  // namespace vimo::zu::decoder::pdu::transformation::sasc
