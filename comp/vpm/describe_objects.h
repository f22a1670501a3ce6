/*
 * Declares printing functions of three kinds that share one signature of scope, value pointer and
 * print options and return a Result. The plain form prints a record as a struct, the vector form
 * prints a count and then the indexed records, and the optional form prints a valid flag and then
 * the record if it is set. Updates are printed through the optional position and spread forms, so
 * a change to either shows up in update dumps too.
 */
#pragma once
// Describers of the metadata's objects, object updates and their positions,
// spreads and position interactivity.

#include "comp/naft/describe.h"
#include "comp/vpm/content.h"
#include "comp/vpm/update.h"

namespace vimo::naft {

Result describe_Object(Scope& scope, const vimo_vpm_v1_Object_t* value, const PrintOptions& options);
Result describe_vector_Object(Scope& scope, const vimo::Vector<vimo_vpm_v1_Object_t>* value,
                              const PrintOptions& options);
Result describe_Position(Scope& scope, const vimo_vpm_v1_Position_t* value, const PrintOptions& options);
Result describe_optional_Position(Scope& scope, const vimo::Optional<vimo_vpm_v1_Position_t>* value,
                                  const PrintOptions& options);
Result describe_Spread(Scope& scope, const vimo_vpm_v1_Spread_t* value, const PrintOptions& options);
Result describe_optional_Spread(Scope& scope, const vimo::Optional<vimo_vpm_v1_Spread_t>* value,
                                const PrintOptions& options);
Result describe_ObjectUpdate(Scope& scope, const vimo_vpm_v1_ObjectUpdate_t* value, const PrintOptions& options);
// With a null data pointer and a non-zero count, only the count is printed.
Result describe_vector_ObjectUpdate(Scope& scope, const vimo::Vector<vimo_vpm_v1_ObjectUpdate_t>* value,
                                    const PrintOptions& options);
Result describe_vpm_PositionInteractivity(Scope& scope, const vimo_vpm_v1_PositionInteractivity_t* value,
                                          const PrintOptions& options);
Result describe_optional_vpm_PositionInteractivity(Scope& scope,
                                                   const vimo::Optional<vimo_vpm_v1_PositionInteractivity_t>* value,
                                                   const PrintOptions& options);

}  // namespace vimo::naft
