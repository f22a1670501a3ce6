/*
 * Connects the metadata's loudness types to the shared loudness describers. The layout of the
 * records is left to describe_loudness and describe_loudness_data_set; the functions here supply
 * the type names and the describers for the members. Optional values take the same route through
 * describe_optional.
 */
#include "comp/vpm/describe_loudness.h"

#include "comp/naft/loudness.h"
#include "comp/vpm/describe_enums.h"
#include "comp/vpm/enum_text.h"

namespace vimo::naft {

namespace {

// Expands the short name with vpm_type, and the type of value picks the text_of overload. Name and
// type are passed separately, so a caller has to keep them in step.
template <typename E>
Result named(Scope& scope, const char* short_name, const E* value) {
  describe_enum(scope, vpm_type(short_name), static_cast<int32_t>(*value), vpm::v1::text_of(*value));
  return kPrinted;
}

}  // namespace

Result describe_vpm_LoudnessStandard(Scope& scope, const vimo_vpm_v1_LoudnessStandard_t* v, const PrintOptions&) {
  return named(scope, "LoudnessStandard", v);
}

Result describe_vpm_LoudnessMethod(Scope& scope, const vimo_vpm_v1_LoudnessMethod_t* v, const PrintOptions&) {
  return named(scope, "LoudnessMethod", v);
}

Result describe_vpm_LoudnessNormalization(Scope& scope, const vimo_vpm_v1_LoudnessNormalization_t* v,
                                          const PrintOptions&) {
  return named(scope, "LoudnessNormalization", v);
}

Result describe_vpm_ProgramKind(Scope& scope, const vimo_vpm_v1_ProgramKind_t* v, const PrintOptions&) {
  return named(scope, "ProgramKind", v);
}

// The type name given here is the one of the content; the heading then reads optional of that
// type. The describer runs for the value inside.
Result describe_optional_vpm_ProgramKind(Scope& scope, const vimo::Optional<vimo_vpm_v1_ProgramKind_t>* v,
                                         const PrintOptions& o) {
  return describe_optional(scope, v, o, vpm_type("ProgramKind"), describe_vpm_ProgramKind);
}

Result describe_vpm_LoudnessDataSet(Scope& scope, const vimo_vpm_v1_LoudnessDataSet_t* v, const PrintOptions& o) {
  return describe_loudness_data_set(scope, v, o, vpm_type("LoudnessDataSet"));
}

Result describe_optional_vpm_LoudnessDataSet(Scope& scope, const vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t>* v,
                                             const PrintOptions& o) {
  return describe_optional(scope, v, o, vpm_type("LoudnessDataSet"), describe_vpm_LoudnessDataSet);
}

// The member describers go in as standard, method, normalization and data set. The last one is the
// optional form, because each of the record's four data sets may be absent.
Result describe_vpm_Loudness(Scope& scope, const vimo_vpm_v1_Loudness_t* v, const PrintOptions& o) {
  return describe_loudness(scope, v, o, vpm_type("Loudness"), describe_vpm_LoudnessStandard,
                           describe_vpm_LoudnessMethod, describe_vpm_LoudnessNormalization,
                           describe_optional_vpm_LoudnessDataSet);
}

Result describe_optional_vpm_Loudness(Scope& scope, const vimo::Optional<vimo_vpm_v1_Loudness_t>* v,
                                      const PrintOptions& o) {
  return describe_optional(scope, v, o, vpm_type("Loudness"), describe_vpm_Loudness);
}

}  // namespace vimo::naft
