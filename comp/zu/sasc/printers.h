#pragma once
// NAFT value printers of the sample-rate scalable coding PDU header: each
// value writes "type" and "kind", then its fields as child nodes.

#include "comp/naft/describe.h"
#include "comp/zu/schema/pdu_types.h"

namespace vimo::zu::sasc {

using naft::PrintOptions;
using naft::Result;
using naft::Scope;

Result print_AudioStreamIndexRange(Scope& scope, const vimo_zu_schema_pdu_AudioStreamIndexRange_t* value,
                                   const PrintOptions& options);
Result print_Header(Scope& scope, const vimo_zu_schema_pdu_sasc_Header_t* value, const PrintOptions& options);
// A tag without an alternative prints the empty tag and stops.
Result print_ElementDescription(Scope& scope, const vimo_zu_schema_pdu_sasc_ElementDescription_t* value,
                                const PrintOptions& options);

}  // namespace vimo::zu::sasc
