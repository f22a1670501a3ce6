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

// Read from the entries the planner chose or needs: with the coding groups
// in use, the highest layer among the bed's layered entries of the
// element's variant; with companion stages, the largest factor of a
// resampled entry of the element (else 1) — an object group's entries, the
// bed's entries of the variant, or every entry of an ambisonics bed. Not
// valid for coding groups on anything but a channel bed, or an element the
// store lacks.
Requirements query_requirements(const vimo_zu_schema_pdu_sasc_Header_t& header, const AssetStore& store);

// The layer limit and factor a processor of the element works with under
// the context's plan (query_requirements); without a plan, the top layer
// and the header's factor.
struct Plan {
  uint32_t layer = 3;
  uint32_t factor = 1;
  friend bool operator==(const Plan&, const Plan&) = default;
};
Plan planned(const vimo_zu_schema_pdu_sasc_Header_t& header, const UnitContext& ctx);

// What the companion lists add to the element's entries: the position of
// each of the element's streams in the lists, and the bed channels the
// coding groups leave out (they take no position).
struct StageLists {
  const SascRecord* record = nullptr;
  std::vector<std::pair<uint64_t, uint64_t>> positions;  // (stream, position), by stream
  std::vector<uint64_t> excluded;                        // sorted

  // False when the element cannot be walked.
  [[nodiscard]] bool build(const SascRecord& record, const vimo_zu_schema_pdu_sasc_Header_t& header,
                           const vimo_zu_schema_Config_t& config);
  std::optional<uint64_t> position(uint64_t stream) const;
  bool is_excluded(uint64_t stream) const;
};

// A new entry beside the bed entry `entry`: the same
// streams rebuilt at stage j's rate, `entry`'s divisor divided by the
// stage's factor and marked resampled by it, its stream list grown by the
// companions of stages 0 to j. The entries linked from `entry` get their
// resampled entries alike, linked in the same way. Its index in the row, or
// none for a stage beyond the lists, a factor that does not divide the
// divisor, a stream without a position, a companion beyond the streams or
// a link that fails; none for an object-group entry.
std::optional<uint64_t> mark_resampled(AssetStore& store, const StageLists& lists, const VariantRef& entry,
                                       uint32_t stage);
// The same for an object-group entry; none for a bed entry.
std::optional<uint64_t> mark_resampled_object(AssetStore& store, const StageLists& lists, const VariantRef& entry,
                                              uint32_t stage);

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
  uint32_t factor() const { return plan_.factor; }
  const Plan& plan() const { return plan_; }
  decoder::context::SCG* scg() { return scg_.get(); }
  zu::sasc::sample_rate::decoder::Interface* sample_rate_decoder() { return decoder_.get(); }

 private:
  SascRecord record_;
  Layer layer_;
  Plan plan_;
  SharedPtr<decoder::context::SCG> scg_;  // shared with the plan
  std::unique_ptr<zu::sasc::sample_rate::decoder::Interface> decoder_;
};

class Controller final : public Controller_CRTP<Controller, SascRecord> {
 public:
  using Controller_CRTP::Controller_CRTP;
  // The element's streams are claimed by the elements that code them; its
  // claim declares what it makes of them. A channel bed with coding groups
  // offers one entry per layer (0 to 3), each derived from the one below;
  // the lower three mix the element's object groups in, the top one leaves
  // them to object-group entries derived from layer 2. Without coding
  // groups the bed variant is offered as sent. Every companion stage adds
  // the same entries again at its rate, marked resampled, whose streams
  // include the companions so that whatever plays them has them decoded
  // too. An object group or an ambisonics bed (per order) is offered as
  // sent and per stage alike. 1 for an element the configuration lacks, a
  // channel decoded at another divisor than the set's (a set whose layers
  // differ in rate), or an entry or link that cannot be made.
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  // Needed when the planned entries ask for a layer or a rate of the
  // element (query_requirements); 1 when the answer is not valid.
  vimo_ReturnCode_t needed(const UnitContext& ctx, bool& out) const;
  // A re-plan that moves the element to another layer or rate needs a new
  // processor.
  bool fits(const UnitContext& ctx) const;
  // The element carries no payload bits: its processor runs every unit,
  // whether or not the unit locates a PDU for it.
  vimo_ReturnCode_t bind(const PduLocation& location, const bitstream::Span& payload, const UnitContext& ctx) override;
  UniquePtr<Processor> make_processor(const UnitContext& ctx);
};

}  // namespace vimo::zu::decoder::pdu::transformation::sasc
