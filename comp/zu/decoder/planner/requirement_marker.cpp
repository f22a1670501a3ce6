/*
 * Rates the decoding cost of a sample rate and spreads need through the variants of an asset
 * store. Marking first resets old marks, then visits the roots, then works off a stack of
 * references to which each newly reached variant adds its own link and dependencies.
 */
#include "comp/zu/decoder/planner/requirement_marker.h"

namespace vimo::zu::decoder {

float rate_scale(float rate) {
  if (rate <= 1000.0f) return 0.0f;
  if (rate <= 24000.0f) return 0.5f;
  if (rate <= 48000.0f) return 1.0f;
  if (rate <= 96000.0f) return 2.0f;
  return 4.0f;  // and for a rate that is not a number
}

bool RequirementMarker::visit(AssetStore& store, const Variant& node) {
  std::span<StreamEntry> streams = store.streams();
  for (uint64_t s : node.streams) {
    if (s >= streams.size()) return false;
    // Only an unused stream is marked, so another nonzero value stays.
    if (streams[s].used == 0) streams[s].used = 2;
  }
  if (node.link.has_value()) stack_.push_back(*node.link);
  stack_.insert(stack_.end(), node.dependencies.begin(), node.dependencies.end());
  return true;
}

bool RequirementMarker::push_roots(AssetStore& store, std::span<VariantRow> rows) {
  for (VariantRow& row : rows)
    for (const Variant& v : row.variants)
      if (v.state == 1 && !visit(store, v)) return false;
  return true;
}

bool RequirementMarker::mark_required(AssetStore& store) {
  for (StreamEntry& s : store.streams())
    if (s.used == 2) s.used = 0;
  for (auto rows : {store.bed_rows(), store.object_rows()})
    for (VariantRow& row : rows)
      for (Variant& v : row.variants)
        if (v.state == 2) v.state = 0;
  // A run that returned false may have left references behind.
  stack_.clear();
  if (!push_roots(store, store.bed_rows()) || !push_roots(store, store.object_rows())) return false;
  while (!stack_.empty()) {
    const VariantRef ref = stack_.back();
    stack_.pop_back();
    if (ref.kind != 0 && ref.kind != 1) return false;
    std::span<VariantRow> rows = ref.kind == 0 ? store.bed_rows() : store.object_rows();
    if (ref.row >= rows.size() || ref.variant >= rows[ref.row].variants.size()) return false;
    Variant& v = rows[ref.row].variants[ref.variant];
    if (v.state != 0) continue;  // a root, or reached already: cycles end here
    if (!visit(store, v)) return false;
    // Set before the references that visit pushed are popped, so a variant that leads back to
    // itself is skipped when its turn comes.
    rows[ref.row].variants[ref.variant].state = 2;
  }
  return true;
}

}  // namespace vimo::zu::decoder
