#pragma once
// NAFT value printers of the stream configuration: one printer per schema
// record, union and enumeration, each writing "type" and "kind" and then its
// members, in the shape every engine value is described in
// (comp/naft/describe.h). A printer answers 1 when it printed the whole
// value; a union whose tag names no alternative stops every enclosing
// printer with 0, after its "tag".

#include <string_view>

#include "comp/base/zu/schema_types.h"
#include "comp/naft/describe.h"

namespace vimo::zu::schema {

using naft::PrintOptions;
using naft::Result;
using naft::Scope;

Result print_Config(Scope& scope, const vimo_zu_schema_Config_t* value, const PrintOptions& options);
Result print_ConfigHeader(Scope& scope, const vimo_zu_schema_ConfigHeader_t* value, const PrintOptions& options);
Result print_ConfigData(Scope& scope, const vimo_zu_schema_ConfigData_t* value, const PrintOptions& options);
Result print_Bed(Scope& scope, const vimo_zu_schema_Bed_t* value, const PrintOptions& options);
Result print_BedConfig(Scope& scope, const vimo_zu_schema_BedConfig_t* value, const PrintOptions& options);
Result print_BedConfigChannels(Scope& scope, const vimo_zu_schema_BedConfigChannels_t* value,
                               const PrintOptions& options);
Result print_BedConfigAmbisonics(Scope& scope, const vimo_zu_schema_BedConfigAmbisonics_t* value,
                                 const PrintOptions& options);
Result print_Channel(Scope& scope, const vimo_zu_schema_Channel_t* value, const PrintOptions& options);
Result print_ChannelDownmix(Scope& scope, const vimo_zu_schema_ChannelDownmix_t* value, const PrintOptions& options);
Result print_MonoTopDownmix(Scope& scope, const vimo_zu_schema_MonoTopDownmix_t* value, const PrintOptions& options);
Result print_StereoTopDownmix(Scope& scope, const vimo_zu_schema_StereoTopDownmix_t* value,
                              const PrintOptions& options);
Result print_IntegralGain(Scope& scope, const vimo_IntegralGain_t* value, const PrintOptions& options);
Result print_ObjectGroup(Scope& scope, const vimo_zu_schema_ObjectGroup_t* value, const PrintOptions& options);
Result print_Object(Scope& scope, const vimo_zu_schema_Object_t* value, const PrintOptions& options);
Result print_Program(Scope& scope, const vimo_zu_schema_Program_t* value, const PrintOptions& options);
Result print_SwitchGroup(Scope& scope, const vimo_zu_schema_SwitchGroup_t* value, const PrintOptions& options);
Result print_Name(Scope& scope, const vimo_zu_schema_Name_t* value, const PrintOptions& options);
Result print_VariantId(Scope& scope, const vimo_zu_schema_VariantId_t* value, const PrintOptions& options);
Result print_ObjectKind(Scope& scope, const vimo_zu_schema_ObjectKind_t* value, const PrintOptions& options);

// The member `key` of a record: a child node holding the field's value,
// printed by the printer of the field's type.
template <typename T>
Result print_member(const PrintOptions& options, const T* value, Scope& parent, std::string_view key,
                    naft::Describer<T> print) {
  return naft::describe_member(parent, key, value, options, print);
}
// Element i of a vector or array, under the element limit.
template <typename T>
Result print_vector_element(const PrintOptions& options, uint64_t i, const T* value, Scope& parent,
                            naft::Describer<T> print) {
  return naft::describe_element(parent, i, value, options, print);
}

}  // namespace vimo::zu::schema
