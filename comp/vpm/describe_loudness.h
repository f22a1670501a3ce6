/*
 * The functions share the Describer signature, so a record's describer can be built from those of
 * its members and passed on to generic helpers.
 */
#pragma once
// Describers of the metadata's loudness description and programme kind.

#include "comp/naft/describe.h"
#include "comp/vpm/content.h"
#include "comp/vpm/update.h"

namespace vimo::naft {

Result describe_vpm_LoudnessStandard(Scope& scope, const vimo_vpm_v1_LoudnessStandard_t* value,
                                     const PrintOptions& options);
Result describe_vpm_LoudnessMethod(Scope& scope, const vimo_vpm_v1_LoudnessMethod_t* value,
                                   const PrintOptions& options);
Result describe_vpm_LoudnessNormalization(Scope& scope, const vimo_vpm_v1_LoudnessNormalization_t* value,
                                          const PrintOptions& options);
Result describe_vpm_ProgramKind(Scope& scope, const vimo_vpm_v1_ProgramKind_t* value, const PrintOptions& options);
// An absent kind prints just its heading with valid:0; a present one adds a child node named
// value.
Result describe_optional_vpm_ProgramKind(Scope& scope, const vimo::Optional<vimo_vpm_v1_ProgramKind_t>* value,
                                         const PrintOptions& options);
Result describe_vpm_LoudnessDataSet(Scope& scope, const vimo_vpm_v1_LoudnessDataSet_t* value,
                                    const PrintOptions& options);
// The form a loudness record uses for its data sets, which are all optional.
Result describe_optional_vpm_LoudnessDataSet(Scope& scope, const vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t>* value,
                                             const PrintOptions& options);
// Prints standard, method and normalization first, then the data sets for programme, album,
// primary downmix and secondary downmix.
Result describe_vpm_Loudness(Scope& scope, const vimo_vpm_v1_Loudness_t* value, const PrintOptions& options);
Result describe_optional_vpm_Loudness(Scope& scope, const vimo::Optional<vimo_vpm_v1_Loudness_t>* value,
                                      const PrintOptions& options);

}  // namespace vimo::naft
