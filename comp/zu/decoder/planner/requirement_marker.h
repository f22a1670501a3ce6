#pragma once
// Which variants and streams a plan needs: starting from the variants the
// planner chose (state 1), every variant they link to or depend on and
// every stream any of them reads gets state 2.

#include <cstdint>
#include <vector>

#include "comp/zu/decoder/pdu/asset_store.h"

namespace vimo::zu::decoder {

class RequirementMarker {
 public:
  // Clears the marks of earlier runs (2 back to 0, roots stay 1), then marks
  // what the roots need. False on a stream index out of range or a
  // reference to a missing variant; the marks then show the work done.
  bool mark_required(AssetStore& store);

 private:
  bool push_roots(AssetStore& store, std::span<VariantRow> rows);
  bool visit(AssetStore& store, const Variant& node);

  std::vector<VariantRef> stack_;
};

// Decoding cost of a stream at a sample rate: 0 up to 1000 Hz, 0.5 up to
// 24 kHz, 1 up to 48 kHz, 2 up to 96 kHz, else 4 (bounds inclusive).
float rate_scale(float rate);

}  // namespace vimo::zu::decoder
