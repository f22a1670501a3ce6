#pragma once
// Comparing the render selection of the last planned unit with a new one:
// three-way and lexicographic (counts before elements, absent before
// present), of which the decoder uses only equality. The layout-only form
// leaves out the first two words of every stream entry and variant (which
// only say what is claimed, used, present or usable).

#include <cstdint>
#include <optional>

#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/decoder/planner/program_selection.h"

namespace vimo::zu::decoder::v1 {

int compare_reference(const VariantRef& a, const VariantRef& b);
// Floats within 1e-5 of each other are equal.
int compare_stream_entries(const StreamEntry& a, const StreamEntry& b, bool layout_only);
int compare_bed_variant(const Variant& a, const Variant& b, bool layout_only);
int compare_object_group_variant(const Variant& a, const Variant& b, bool layout_only);

bool same_unit_description(const AssetStore& stored, const AssetStore& next);
// Every field of the two programme selections the same (floats compared as
// values).
bool same_program_selection(const ProgramSelection& a, const ProgramSelection& b);
bool same_unit_layout(const AssetStore& stored, const AssetStore& next);

// The two answers a unit asks about the current store, kept for the units
// after it: whether it has the layout of the store offered, and whether it
// is the store planned, whole. An answer is taken again only where the
// caller vouches that the store it asks about is the one the answer was
// found for (the comparisons read values only), and is kept only then.
// Forgotten once the current store is replaced.
class StoreRecall {
 public:
  // `offers_kept()` tells whether `offered` is exactly the store the kept
  // answer was found for; asked only where an answer could be taken or kept.
  template <typename OffersKept>
  bool same_layout(const AssetStore& current, const AssetStore& offered, OffersKept&& offers_kept) {
    if (layout_.has_value() && offers_kept()) return *layout_;
    const bool same = same_unit_layout(current, offered);
    if (offers_kept()) layout_ = same;
    return same;
  }
  // `kept_plan` tells that `planned` is the store the kept answer was found
  // for.
  bool same_description(const AssetStore& current, const AssetStore& planned, bool kept_plan) {
    if (kept_plan && whole_.has_value()) return *whole_;
    const bool same = same_unit_description(current, planned);
    if (kept_plan) whole_ = same;
    return same;
  }
  void forget() {
    layout_.reset();
    whole_.reset();
  }

 private:
  std::optional<bool> layout_;
  std::optional<bool> whole_;
};

}  // namespace vimo::zu::decoder::v1
