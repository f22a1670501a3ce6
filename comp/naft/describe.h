#pragma once
// The value description protocol: every engine value is dumped as NAFT text
// by a describer that writes the leaves "type" (its C type name) and "kind"
// into the node it is given, then its content by kind; members and elements
// are child nodes. A describer answers 1 when it printed the whole value and
// 0 when a union inside held a tag without an alternative; a 0 ends every
// enclosing description, whose nodes are all still closed.
//
// Here: the options, the type names, the protocol's building blocks (member
// wrapper, element printer with its limit, optional, vector, static vector,
// array, enumeration and union shapes) as templates over a describer, and
// the describers of the primitives and of their containers.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/io/naft/writer.h"
#include "core/std/records.h"
#include "core/std/types.h"

namespace vimo::naft {

struct PrintOptions {
  // At most this many elements of every vector, static vector and array.
  std::optional<uint64_t> element_limit;
};

using Result = uint8_t;
inline constexpr Result kPrinted = 1;
inline constexpr Result kStopped = 0;

template <typename T>
using Describer = Result (*)(Scope& scope, const T* value, const PrintOptions& options);

// The namespace pieces joined by "_", then "_", the short name and "_t".
std::string c_type_name(std::initializer_list<const char*> pieces, const char* short_name);

// The two opening leaves.
void write_type_and_kind(Scope& scope, const std::string& type, const char* kind);

// A child node `key` holding the description of `value`.
template <typename T>
Result describe_member(Scope& parent, std::string_view key, const T* value, const PrintOptions& options,
                       Describer<T> describe) {
  Scope child = parent.open_member(key, true);
  const Result result = describe(child, value, options);
  child.close();
  return result;
}

// Element i of a collection: the child "[i]", or nothing beyond the limit,
// with the notice line at the first index the limit cuts.
template <typename T>
Result describe_element(Scope& collection, uint64_t i, const T* value, const PrintOptions& options,
                        Describer<T> describe) {
  if (options.element_limit && i >= *options.element_limit) {
    if (i == *options.element_limit)
      (void)collection.write_text_line("... only '" + std::to_string(i) + "' elements printed", true);
    return kPrinted;
  }
  return describe_member(collection, std::to_string(i), value, options, describe);
}

template <typename T>
Result describe_elements(Scope& scope, const T* items, uint64_t count, const PrintOptions& options,
                         Describer<T> describe) {
  // A count without a list prints the count and no elements.
  if (items == nullptr) return kPrinted;
  for (uint64_t i = 0; i < count; ++i) {
    const Result r = describe_element(scope, i, &items[i], options, describe);
    if (r != kPrinted) return r;
  }
  return kPrinted;
}

template <typename T>
Result describe_optional(Scope& scope, const vimo::Optional<T>* value, const PrintOptions& options,
                         const std::string& value_type, Describer<T> describe) {
  write_type_and_kind(scope, "optional of " + value_type, "Optional");
  scope.write_u32_value("valid", value->valid, nullptr);
  if (value->valid == 0) return kPrinted;
  return describe_member(scope, "value", &value->value, options, describe);
}

template <typename T>
Result describe_vector(Scope& scope, const vimo::Vector<T>* value, const PrintOptions& options,
                       const std::string& element_type, Describer<T> describe) {
  write_type_and_kind(scope, "vector of " + element_type, "Vector");
  scope.write_u64_value("size", value->count, nullptr);
  return describe_elements(scope, value->data, value->count, options, describe);
}

template <typename T, std::size_t N>
Result describe_static_vector(Scope& scope, const vimo::StaticVector<T, N>* value, const PrintOptions& options,
                              const std::string& element_type, Describer<T> describe) {
  write_type_and_kind(scope, "static_vector of " + element_type, "StaticVector");
  scope.write_u64_value("capacity", N, nullptr);
  scope.write_u64_value("size", value->count, nullptr);
  // Never past the room the record has.
  return describe_elements(scope, value->data, value->count < N ? value->count : N, options, describe);
}

template <typename T, std::size_t N>
Result describe_array(Scope& scope, const T (*value)[N], const PrintOptions& options, const std::string& element_type,
                      Describer<T> describe) {
  write_type_and_kind(scope, "array of " + element_type, "Array");
  scope.write_u64_value("size", N, nullptr);
  return describe_elements(scope, *value, N, options, describe);
}

// One member of a record: its key, where it sits and its describer.
template <typename T, typename M>
struct Field {
  const char* key;
  M T::*member;
  Describer<M> describe;
};

template <typename T, typename M>
constexpr Field<T, M> field(const char* key, M T::*member, Describer<std::type_identity_t<M>> describe) {
  return {key, member, describe};
}

// A record: "type", kind "Struct", then its members in order up to the
// first one that does not print whole.
template <typename T, typename... M>
Result describe_struct(Scope& scope, const T* value, const PrintOptions& options, const std::string& type,
                       const Field<T, M>&... fields) {
  write_type_and_kind(scope, type, "Struct");
  Result result = kPrinted;
  ((result = result == kPrinted ? describe_member(scope, fields.key, &(value->*fields.member), options, fields.describe)
                                : result),
   ...);
  return result;
}

// Definitions of the named optional and vector describers over a value's
// describer.
#define VIMO_NAFT_DEFINE_OPTIONAL(name, T, type_text, inner)                                                   \
  Result describe_optional_##name(Scope& scope, const vimo::Optional<T>* value, const PrintOptions& options) { \
    return describe_optional(scope, value, options, type_text, inner);                                         \
  }
#define VIMO_NAFT_DEFINE_VECTOR(name, T, type_text, inner)                                                 \
  Result describe_vector_##name(Scope& scope, const vimo::Vector<T>* value, const PrintOptions& options) { \
    return describe_vector(scope, value, options, type_text, inner);                                       \
  }

// "value" as a signed number and "str" its name (empty when it has none).
void describe_enum(Scope& scope, const std::string& type, int64_t value, const char* name);

// "tag" with the alternative's name; the caller then prints the member. A
// tag without an alternative (null name) prints an empty "tag" and stops.
[[nodiscard]] bool describe_union_tag(Scope& scope, const std::string& type, const char* tag_name);

// Runs a plain describer on a scope it takes over and closes.
template <typename T>
Result describe_inline(Scope& scope, const T* value, const PrintOptions& options, Describer<T> describe) {
  Scope taken = std::move(scope);
  const Result r = describe(taken, value, options);
  taken.close();
  return r;
}

Result describe_char(Scope& scope, const char* value, const PrintOptions& options);
Result describe_uint8(Scope& scope, const uint8_t* value, const PrintOptions& options);
Result describe_uint16(Scope& scope, const uint16_t* value, const PrintOptions& options);
Result describe_uint32(Scope& scope, const uint32_t* value, const PrintOptions& options);
Result describe_int32(Scope& scope, const int32_t* value, const PrintOptions& options);
Result describe_uint64(Scope& scope, const uint64_t* value, const PrintOptions& options);
Result describe_inline_uint64(Scope& scope, const uint64_t* value, const PrintOptions& options);
Result describe_float(Scope& scope, const float* value, const PrintOptions& options);
Result describe_cstring(Scope& scope, const char* const* value, const PrintOptions& options);
Result describe_inline_cstring(Scope& scope, const char* const* value, const PrintOptions& options);
Result describe_bool(Scope& scope, const vimo_bool_t* value, const PrintOptions& options);
Result describe_inline_bool(Scope& scope, const vimo_bool_t* value, const PrintOptions& options);
Result describe_optional_uint8(Scope& scope, const vimo::Optional<uint8_t>* value, const PrintOptions& options);
Result describe_optional_uint16(Scope& scope, const vimo::Optional<uint16_t>* value, const PrintOptions& options);
Result describe_optional_uint32(Scope& scope, const vimo::Optional<uint32_t>* value, const PrintOptions& options);
Result describe_optional_float(Scope& scope, const vimo::Optional<float>* value, const PrintOptions& options);
Result describe_optional_bool(Scope& scope, const vimo::Optional<vimo_bool_t>* value, const PrintOptions& options);
Result describe_optional_cstring(Scope& scope, const vimo::Optional<const char*>* value, const PrintOptions& options);
// An optional three-letter code.
Result describe_optional_array(Scope& scope, const vimo::Optional<char[3]>* value, const PrintOptions& options);
Result describe_vector_uint8(Scope& scope, const vimo::Vector<uint8_t>* value, const PrintOptions& options);
Result describe_vector_uint32(Scope& scope, const vimo::Vector<uint32_t>* value, const PrintOptions& options);
Result describe_vector_char(Scope& scope, const vimo::Vector<char>* value, const PrintOptions& options);
// A three-letter code.
Result describe_array_char(Scope& scope, const char (*value)[3], const PrintOptions& options);
Result describe_inline_array(Scope& scope, const char (*value)[3], const PrintOptions& options);
Result describe_array_optional_float(Scope& scope, const vimo::Optional<float> (*value)[9],
                                     const PrintOptions& options);

}  // namespace vimo::naft
