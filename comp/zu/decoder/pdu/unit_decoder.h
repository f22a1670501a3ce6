#pragma once
// The PDU stage of the decoder for a plan that renders every stream: a unit
// whose elements no longer fit the controllers is planned again (the
// planning set claims the streams, the decoding set is rebuilt and gets a
// processor per needed element), then every element's PDU is decoded into
// the stream pool.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/decoder/pdu/controller_set.h"
#include "comp/zu/decoder/sasc/scg.h"

namespace vimo::zu::decoder::pdu {

class UnitDecoder {
 public:
  // The pool must be configured for the unit's streams; it is reset to the
  // unit's sample count first.
  vimo_ReturnCode_t decode(std::span<const Element> elements, const bitstream::Span& payload, const UnitInfo& info,
                           const AssetTable* assets, StreamPool& pool, const vimo_zu_schema_Config_t* config = nullptr);

  // The closing step of the plan: the pool (reset to the unit's sample
  // count) takes what every processor still holds, and records() what each
  // stream handed over is. `continuing`: another configuration takes the
  // stream over seamlessly, so the processors hand over all they have up to
  // the switch rather than a fade to silence. 1 before any plan.
  vimo_ReturnCode_t finish(const UnitInfo& info, const AssetTable* assets, StreamPool& pool, bool continuing = false);

  // Plans the elements afresh: the controllers are rebuilt and the streams
  // claimed again; the next decode keeps this plan while it fits. Every
  // claimed stream counts as needed until use() says otherwise. The
  // context's shared tables serve every later step of the plan. The
  // context's seamless flag (a plan that takes a running stream over)
  // reaches every processor made for the plan until its first unit is
  // decoded.
  vimo_ReturnCode_t plan(std::span<const Element> elements, const UnitContext& ctx);
  // The current plan serves the elements (the controllers match them).
  bool fits(std::span<const Element> elements, const UnitInfo& info, const AssetTable* assets) const {
    return planned_ && decoding_.configure(elements, info, assets);
  }
  // Plans afresh only when the current plan no longer fits the elements.
  vimo_ReturnCode_t keep_or_plan(std::span<const Element> elements, const UnitContext& ctx);
  // The rendering's choice, one entry per stream of the store: an element
  // keeps (or gets) its processor while a stream it yields is needed, and
  // drops it otherwise; a new processor is set up for the context's unit.
  // 1 before any plan or for another stream count.
  vimo_ReturnCode_t use(std::span<const StreamEntry> needed, UnitContext ctx);
  // The same from the planned store, whose variant states (chosen, needed)
  // the elements read too.
  vimo_ReturnCode_t use(const AssetStore& planned, UnitContext ctx);

  const AssetStore& store() const { return store_; }
  std::span<const ResamplingRecord> records() const { return records_; }
  const ControllerSet& controllers() const { return decoding_; }
  // Planned again since creation.
  uint64_t plans() const { return plans_; }

 private:
  // Keeps the plans of the coding-group contexts the processors hold.
  void keep_scg_plans();
  vimo_ReturnCode_t use_streams(std::span<const StreamEntry> needed,
                                std::optional<std::reference_wrapper<const AssetStore>> planned, UnitContext ctx);

  ControllerSet planning_;
  ControllerSet decoding_;
  AssetStore store_;
  std::vector<ResamplingRecord> records_;
  // The plan's coding-group contexts, shared with the sasc processors.
  context::ScgContexts scgs_;
  std::vector<std::vector<context::PlanStep>*> scg_plans_;
  SharedPtr<lossy::synthesizer::Table> lossy_table_;
  SharedPtr<pxc::Table> pxc_table_;
  memory::Manager manager_;
  bool planned_ = false;
  uint8_t seamless_ = 0;
  uint64_t plans_ = 0;
};

}  // namespace vimo::zu::decoder::pdu
