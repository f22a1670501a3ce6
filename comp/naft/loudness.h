/*
 * Prints a loudness record and its data sets for two families of types through one pair of
 * templates. The caller supplies the printed type name and its own describers. describe_loudness
 * writes the struct head, then three enumerations and four optional data sets, and for the user
 * block the data_set describer leads on to describe_loudness_data_set.
 */
#pragma once
// The loudness record's shape, shared by the metadata and the user block:
// both carry the same members and differ only in type names and in the
// enumeration describers.

#include <string>
#include <utility>

#include "comp/naft/describe.h"

namespace vimo::naft {

template <typename DataSet>
Result describe_loudness_data_set(Scope& scope, const DataSet* value, const PrintOptions& options,
                                  const std::string& type) {
  write_type_and_kind(scope, type, "Struct");
  // The levels are the only member, so their result is returned unchanged as the result of the
  // whole record.
  return describe_member(scope, "levels", &value->levels, options, describe_array_optional_float);
}

// Standard, Method, Normalization and DataSet are deduced from the describers passed in, so each
// describer has to take exactly the type of the member it is paired with.
template <typename Loudness, typename Standard, typename Method, typename Normalization, typename DataSet>
Result describe_loudness(Scope& scope, const Loudness* v, const PrintOptions& o, const std::string& type,
                         Describer<Standard> standard, Describer<Method> method, Describer<Normalization> normalization,
                         Describer<vimo::Optional<DataSet>> data_set) {
  write_type_and_kind(scope, type, "Struct");
  if (describe_member(scope, "standard", &v->standard, o, standard) != kPrinted ||
      describe_member(scope, "method", &v->method, o, method) != kPrinted ||
      describe_member(scope, "normalization", &v->normalization, o, normalization) != kPrinted)
    return kStopped;
  // A braced list needs a single element type, which works because all four members are optionals
  // of the same data set. The first one that does not print ends the record.
  for (const auto& [key, set] :
       {std::pair{"programme_data_set", &v->programme_data_set}, std::pair{"album_data_set", &v->album_data_set},
        std::pair{"primary_downmix_data_set", &v->primary_downmix_data_set},
        std::pair{"secondary_downmix_data_set", &v->secondary_downmix_data_set}})
    if (describe_member(scope, key, set, o, data_set) != kPrinted) return kStopped;
  return kPrinted;
}

}  // namespace vimo::naft
