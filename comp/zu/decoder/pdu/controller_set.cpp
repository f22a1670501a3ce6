/*
 * Turns the units of a parsed list into element records, and keeps one controller for each record,
 * matched by index. A planning pass rebuilds the set, sizes an asset store from the last element's
 * range, has the controllers claim their streams in it and, given a configuration, marks what the
 * present variants need. Binding then hands each controller its PDU location and the shared
 * payload, and relies on a rebuild with as many elements having succeeded before. Errors pass
 * straight up to the caller, and work done by earlier controllers is not undone.
 */
#include "comp/zu/decoder/pdu/controller_set.h"

#include "comp/zu/decoder/planner/requirement_marker.h"
#include "comp/zu/decoder/sasc/processor.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu {

// The old controllers are destroyed while the manager they were made through is still held here;
// only then is it replaced.
vimo_ReturnCode_t ControllerSet::initialize(memory::Manager manager) {
  clear();
  controllers_.shrink_to_fit();
  manager_ = std::move(manager);
  return VIMO_RC_OK;
}

// Pops one at a time because the standard leaves the destruction order of a vector's own clear
// open, while this loop fixes it as last to first.
void ControllerSet::clear() {
  while (!controllers_.empty()) controllers_.pop_back();
}

// A failure leaves the set shorter than the element list: if the second of three elements fails to
// build, one controller remains, and configure or bind_processors with those three elements then
// fails on the count.
vimo_ReturnCode_t ControllerSet::rebuild(std::span<const Element> elements, const UnitContext& ctx) {
  clear();
  controllers_.reserve(elements.size());
  for (const Element& e : elements) {
    UniquePtr<Controller> c = make_controller(&e.description, ctx.assets, manager_);
    if (!c) return VIMO_FAIL(VIMO_RC_ERROR, "element kind without a controller");
    VIMO_RETURN_IF_ERROR(c->build(ctx));
    controllers_.push_back(std::move(c));
  }
  return VIMO_RC_OK;
}

// A false result may come after earlier controllers have accepted their new descriptions; nothing
// rolls them back.
bool ControllerSet::configure(std::span<const Element> elements, const UnitInfo& info, const AssetTable* assets) const {
  if (elements.size() != controllers_.size()) return false;
  for (uint64_t i = 0; i < elements.size(); ++i) {
    if (!controllers_[i] || !controllers_[i]->configure(elements[i].description, info, assets)) return false;
  }
  return true;
}

vimo_ReturnCode_t ControllerSet::bind_processors(std::span<const Element> elements, const bitstream::Span& payload,
                                                 const UnitContext& ctx) {
  if (elements.size() != controllers_.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "element count differs from the controller count");
  // Checking and binding alternate per element, so when element 2 is refused, elements 0 and 1
  // have already been bound.
  for (uint64_t i = 0; i < elements.size(); ++i) {
    Controller* c = controllers_[i].get();
    if (c == nullptr || !c->configure(elements[i].description, ctx.info, ctx.assets))
      return VIMO_FAIL(VIMO_RC_ERROR, "controller missing or refused its element description");
    VIMO_RETURN_IF_ERROR(c->bind(elements[i].location, payload, ctx));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ControllerSet::for_each_process(AssetStore& store, const UnitContext& ctx) {
  for (UniquePtr<Controller>& c : controllers_) {
    // rebuild rejects a null controller before storing it, so this check only guards the
    // dereference below.
    if (!c) return VIMO_FAIL(VIMO_RC_ERROR, "controller slot empty");
    VIMO_RETURN_IF_ERROR(c->claim_streams(store, ctx));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ControllerSet::for_each_update(const UnitContext& ctx) {
  for (UniquePtr<Controller>& c : controllers_) {
    if (!c) return VIMO_FAIL(VIMO_RC_ERROR, "controller slot empty");
    VIMO_RETURN_IF_ERROR(c->update(ctx));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ControllerSet::for_each_finish(const UnitContext& ctx) {
  for (UniquePtr<Controller>& c : controllers_) {
    if (!c) return VIMO_FAIL(VIMO_RC_ERROR, "controller slot empty");
    VIMO_RETURN_IF_ERROR(c->describe_streams(ctx));
  }
  return VIMO_RC_OK;
}

std::optional<std::vector<Element>> convert_element_descriptions(const UnitList& units) {
  std::vector<Element> out;
  out.reserve(units.count);
  for (uint64_t i = 0; i < units.count; ++i) {
    const Unit& u = units.units[i];
    const vimo_zu_schema_pdu_Header_t& h = u.header;
    Element e;
    switch (u.type) {
      case VIMO_ZU_SCHEMA_PDU_ASG_awc: {
        const auto& r = h.awc.audio_stream_idx_range;
        e.description = AwcRecord{{r.first, r.last}, h.awc.is_lossless != 0 ? 1u : 0u, h.awc.resample_factor};
        break;
      }
      case VIMO_ZU_SCHEMA_PDU_ASG_pwc: {
        const auto& r = h.pwc.audio_stream_idx_range;
        e.description = PwcRecord{{r.first, r.last}};
        break;
      }
      case VIMO_ZU_SCHEMA_PDU_ASG_lfe: {
        const auto& r = h.lfe.audio_stream_idx_range;
        LfeRecord rec{{r.first, r.last}, std::nullopt};
        // The factor stays empty unless the header carries its own, so later code can tell a
        // default from an explicit value.
        if (h.lfe.non_default_resample_factor != 0) rec.factor = h.lfe.resample_factor;
        e.description = rec;
        break;
      }
      case VIMO_ZU_SCHEMA_PDU_ASG_pcc: {
        const auto& r = h.pcc.audio_stream_idx_range;
        e.description = PccRecord{{r.first, r.last}, {h.pcc.bed_idx, h.pcc.original_variant, h.pcc.carrier_variant}};
        break;
      }
      case VIMO_ZU_SCHEMA_PDU_ASG_poc: {
        const auto& r = h.poc.audio_stream_idx_range;
        e.description = PocRecord{{r.first, r.last}, {h.poc.bed_idx, h.poc.variant}, {}};
        break;
      }
      case VIMO_ZU_SCHEMA_PDU_ASG_vcc: {
        const auto& r = h.vcc.audio_stream_idx_range;
        e.description = VccRecord{
            {r.first, r.last}, h.vcc.bed_idx, h.vcc.original_variant, h.vcc.carrier_variant, h.vcc.resample_factor};
        break;
      }
      case VIMO_ZU_SCHEMA_PDU_ASG_sasc: {
        e.description = transformation::sasc::record_of(h.sasc);
        break;
      }
      case VIMO_ZU_SCHEMA_PDU_ASG_ext: {
        const auto& r = h.ext.audio_stream_idx_range;
        ExtRecord rec;
        rec.range = {r.first, r.last};
        rec.track_id = h.ext.track_id;
        // Going through 32 unsigned bits first prevents sign extension: a value of -1 would become
        // 4294967295 rather than 2^64 - 1.
        for (uint64_t k = 0; k < h.ext.values.count; ++k)
          rec.streams.push_back(static_cast<uint64_t>(static_cast<uint32_t>(h.ext.values.data[k])));
        e.description = std::move(rec);
        break;
      }
      default:
        // One unknown kind discards the whole list, including the records already converted.
        return std::nullopt;
    }
    // A unit without a payload keeps the default location of its element.
    if (u.present != 0) e.location = {PduLocation::kBitPosition, u.payload_position};
    out.push_back(std::move(e));
  }
  return out;
}

// Only the last range is read, so elements must come in ascending stream order: ranges ending at 2
// and then 6 give 6.
uint64_t stream_count_of(std::span<const Element> elements) {
  if (elements.empty()) return 0;
  return range_of(elements.back().description).end;
}

vimo_ReturnCode_t assemble_unit_assets(ControllerSet& set, std::span<const Element> elements, const UnitContext& ctx,
                                       AssetStore& store) {
  // The controllers must exist before the store is filled, since they make the claims.
  VIMO_RETURN_IF_ERROR(set.rebuild(elements, ctx));
  const uint64_t n = stream_count_of(elements);
  const bool ready =
      ctx.config != nullptr ? store.initialize(*ctx.config, n) : store.initialize(ctx.info.sample_rate, n);
  if (!ready) return VIMO_FAIL(VIMO_RC_ERROR, "asset store not initialized for the unit's streams");
  VIMO_RETURN_IF_ERROR(set.for_each_process(store, ctx));
  if (ctx.config == nullptr) {
    // Without a configuration there are no variants to plan over: every
    // claimed stream is decoded.
    store.use_all_claimed();
    return VIMO_RC_OK;
  }
  if (store.finalize(*ctx.config) != 1)
    return VIMO_FAIL(VIMO_RC_ERROR, "bed or object stream beyond the elements' streams, or an asset variant not made");
  // Until a planner chooses, every present variant is rendered; the marker
  // finds the streams (and the variants) they need.
  for (auto rows : {store.bed_rows(), store.object_rows()})
    for (VariantRow& row : rows)
      for (Variant& v : row.variants) v.state = v.present != 0 ? 1 : 0;
  // Marking comes after the loop above because it works from the variant states set there.
  RequirementMarker marker;
  return marker.mark_required(store) ? VIMO_RC_OK
                                     : VIMO_FAIL(VIMO_RC_ERROR, "required streams of the present variants not marked");
}

}  // namespace vimo::zu::decoder::pdu
