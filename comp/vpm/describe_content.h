#pragma once
// Describers of the metadata's programmes, group references, object and
// switch groups, sources, device settings and timed updates.

#include "comp/naft/describe.h"
#include "comp/vpm/config.h"
#include "comp/vpm/content.h"
#include "comp/vpm/update.h"

namespace vimo::naft {

#define VIMO_NAFT_DESCRIBER(name, type) \
  Result describe_##name(Scope& scope, const type* value, const PrintOptions& options)

VIMO_NAFT_DESCRIBER(GroupReference, vimo_vpm_v1_GroupReference_t);
VIMO_NAFT_DESCRIBER(vector_GroupReference, vimo::Vector<vimo_vpm_v1_GroupReference_t>);
VIMO_NAFT_DESCRIBER(DownmixMode, vimo_vpm_v1_DownmixMode_t);
VIMO_NAFT_DESCRIBER(optional_DownmixMode, vimo::Optional<vimo_vpm_v1_DownmixMode_t>);
// Programmes and object groups take the scope over and close it.
VIMO_NAFT_DESCRIBER(vpm_Program, vimo_vpm_v1_Program_t);
VIMO_NAFT_DESCRIBER(vector_vpm_Program, vimo::Vector<vimo_vpm_v1_Program_t>);
VIMO_NAFT_DESCRIBER(ProgramUpdate, vimo_vpm_v1_ProgramUpdate_t);
VIMO_NAFT_DESCRIBER(vector_ProgramUpdate, vimo::Vector<vimo_vpm_v1_ProgramUpdate_t>);
VIMO_NAFT_DESCRIBER(vpm_ObjectGroup, vimo_vpm_v1_ObjectGroup_t);
VIMO_NAFT_DESCRIBER(vector_vpm_ObjectGroup, vimo::Vector<vimo_vpm_v1_ObjectGroup_t>);
VIMO_NAFT_DESCRIBER(vpm_SwitchGroup, vimo_vpm_v1_SwitchGroup_t);
VIMO_NAFT_DESCRIBER(vector_vpm_SwitchGroup, vimo::Vector<vimo_vpm_v1_SwitchGroup_t>);
VIMO_NAFT_DESCRIBER(Source, vimo_vpm_v1_Source_t);
VIMO_NAFT_DESCRIBER(vector_Source, vimo::Vector<vimo_vpm_v1_Source_t>);
VIMO_NAFT_DESCRIBER(vpm_VimoMatic, vimo_vpm_v1_VimoMatic_t);
VIMO_NAFT_DESCRIBER(optional_vpm_VimoMatic, vimo::Optional<vimo_vpm_v1_VimoMatic_t>);
VIMO_NAFT_DESCRIBER(VimoHeadphones, vimo_vpm_v1_VimoHeadphones_t);
VIMO_NAFT_DESCRIBER(optional_VimoHeadphones, vimo::Optional<vimo_vpm_v1_VimoHeadphones_t>);

#undef VIMO_NAFT_DESCRIBER

// One timed update; never stops early, as no update holds a union.
Result print_update(Scope& scope, const vimo_vpm_v1_Update_t* value, const PrintOptions& options);
Result describe_vector_Update(Scope& scope, const vimo::Vector<vimo_vpm_v1_Update_t>* value,
                              const PrintOptions& options);

}  // namespace vimo::naft
