/*
 * Declares one describer for each record and, where records are kept in lists, one for the vector
 * of them. All share the same signature, so any of them can be handed on as the describer of a
 * member or an element. Definitions may come in any order, since every name is known from here.
 */
#pragma once
// Describers of the user block's records: names, references, quality,
// beds with their configuration union, object groups and switch groups.

#include "comp/base/zu/user_types.h"
#include "comp/naft/describe.h"

namespace vimo::naft {

// Pastes the name behind describe_, so user_Name with vimo_zu_user_Name_t declares
// describe_user_Name taking a const vimo_zu_user_Name_t pointer. It is undefined again below,
// which keeps it from reaching the code that includes this header.
#define VIMO_NAFT_DESCRIBER(name, type) \
  Result describe_##name(Scope& scope, const type* value, const PrintOptions& options)

VIMO_NAFT_DESCRIBER(user_Name, vimo_zu_user_Name_t);
VIMO_NAFT_DESCRIBER(vector_user_Name, vimo::Vector<vimo_zu_user_Name_t>);
VIMO_NAFT_DESCRIBER(user_BedReference, vimo_zu_user_BedReference_t);
VIMO_NAFT_DESCRIBER(vector_user_BedReference, vimo::Vector<vimo_zu_user_BedReference_t>);
VIMO_NAFT_DESCRIBER(user_ObjectGroupReference, vimo_zu_user_ObjectGroupReference_t);
VIMO_NAFT_DESCRIBER(vector_user_ObjectGroupReference, vimo::Vector<vimo_zu_user_ObjectGroupReference_t>);
VIMO_NAFT_DESCRIBER(user_Quality, vimo_zu_user_Quality_t);
VIMO_NAFT_DESCRIBER(user_BedConfigChannels, vimo_zu_user_BedConfigChannels_t);
VIMO_NAFT_DESCRIBER(user_BedConfigAmbisonics, vimo_zu_user_BedConfigAmbisonics_t);
VIMO_NAFT_DESCRIBER(user_BedConfig, vimo_zu_user_BedConfig_t);
VIMO_NAFT_DESCRIBER(user_Bed, vimo_zu_user_Bed_t);
VIMO_NAFT_DESCRIBER(vector_user_Bed, vimo::Vector<vimo_zu_user_Bed_t>);
VIMO_NAFT_DESCRIBER(user_ObjectGroup, vimo_zu_user_ObjectGroup_t);
VIMO_NAFT_DESCRIBER(vector_user_ObjectGroup, vimo::Vector<vimo_zu_user_ObjectGroup_t>);
VIMO_NAFT_DESCRIBER(user_SwitchGroupElement, vimo_zu_user_SwitchGroupElement_t);
VIMO_NAFT_DESCRIBER(vector_user_SwitchGroupElement, vimo::Vector<vimo_zu_user_SwitchGroupElement_t>);
VIMO_NAFT_DESCRIBER(user_SwitchGroup, vimo_zu_user_SwitchGroup_t);
VIMO_NAFT_DESCRIBER(vector_user_SwitchGroup, vimo::Vector<vimo_zu_user_SwitchGroup_t>);

#undef VIMO_NAFT_DESCRIBER

}  // namespace vimo::naft
