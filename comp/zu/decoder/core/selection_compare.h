#pragma once
// Comparing the render selection of the last planned unit with a new one:
// three-way and lexicographic (counts before elements, absent before
// present), of which the decoder uses only equality. The layout-only form
// leaves out the first two words of every stream entry and variant (which
// only say what is claimed, used, present or usable).

#include <cstdint>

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

}  // namespace vimo::zu::decoder::v1
