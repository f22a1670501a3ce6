#include "comp/naft/describe.h"

#include <utility>

namespace vimo::naft {

namespace {

template <typename T>
Result primitive(Scope& scope, const char* type, const T& value) {
  write_type_and_kind(scope, type, "Primitive");
  if constexpr (std::is_same_v<T, float>) {
    scope.write_float_value("value", value, nullptr);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    scope.write_u64_value("value", value, nullptr);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    scope.write_u32_value("value", value, nullptr);
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    scope.write_u16_value("value", value, nullptr);
  } else {
    // char with its sign, uint8_t without, int32_t: all as signed numbers.
    scope.write_small_int_value("value", static_cast<int32_t>(value), nullptr);
  }
  return kPrinted;
}

}  // namespace

std::string c_type_name(std::initializer_list<const char*> pieces, const char* short_name) {
  std::string name;
  bool first = true;
  for (const char* piece : pieces) {
    if (!first) name += '_';
    name += piece;
    first = false;
  }
  return name + "_" + short_name + "_t";
}

void write_type_and_kind(Scope& scope, const std::string& type, const char* kind) {
  scope.write_string_value("type", type, nullptr);
  scope.write_string_value("kind", kind, nullptr);
}

void describe_enum(Scope& scope, const std::string& type, int64_t value, const char* name) {
  write_type_and_kind(scope, type, "Enum");
  scope.write_string_value("value", std::to_string(value), nullptr);
  scope.write_string_value("str", name != nullptr ? name : "", nullptr);
}

bool describe_union_tag(Scope& scope, const std::string& type, const char* tag_name) {
  write_type_and_kind(scope, type, "Union");
  scope.write_string_value("tag", tag_name != nullptr ? tag_name : "", nullptr);
  return tag_name != nullptr;
}

Result describe_char(Scope& scope, const char* value, const PrintOptions&) {
  return describe_inline(
      scope, value, {}, +[](Scope& s, const char* v, const PrintOptions&) { return primitive(s, "char", *v); });
}

Result describe_uint8(Scope& scope, const uint8_t* value, const PrintOptions&) {
  return describe_inline(
      scope, value, {}, +[](Scope& s, const uint8_t* v, const PrintOptions&) { return primitive(s, "uint8_t", *v); });
}

Result describe_uint16(Scope& scope, const uint16_t* value, const PrintOptions&) {
  return describe_inline(
      scope, value, {}, +[](Scope& s, const uint16_t* v, const PrintOptions&) { return primitive(s, "uint16_t", *v); });
}

Result describe_uint32(Scope& scope, const uint32_t* value, const PrintOptions&) {
  return describe_inline(
      scope, value, {}, +[](Scope& s, const uint32_t* v, const PrintOptions&) { return primitive(s, "uint32_t", *v); });
}

Result describe_int32(Scope& scope, const int32_t* value, const PrintOptions&) {
  return primitive(scope, "int32_t", *value);
}

Result describe_uint64(Scope& scope, const uint64_t* value, const PrintOptions&) {
  return primitive(scope, "uint64_t", *value);
}

Result describe_inline_uint64(Scope& scope, const uint64_t* value, const PrintOptions& options) {
  return describe_inline(scope, value, options, describe_uint64);
}

Result describe_float(Scope& scope, const float* value, const PrintOptions&) {
  return describe_inline(
      scope, value, {}, +[](Scope& s, const float* v, const PrintOptions&) { return primitive(s, "float", *v); });
}

Result describe_cstring(Scope& scope, const char* const* value, const PrintOptions&) {
  write_type_and_kind(scope, "cstring", "CString");
  const char* text = *value;
  if (text == nullptr) {
    scope.write_string_value("value", "NULL", nullptr);
    return kPrinted;
  }
  const std::string s(text);
  scope.write_string_value("value", s, nullptr);
  scope.write_u64_value("strlen", s.size(), nullptr);
  return kPrinted;
}

Result describe_inline_cstring(Scope& scope, const char* const* value, const PrintOptions& options) {
  return describe_inline(scope, value, options, describe_cstring);
}

Result describe_bool(Scope& scope, const vimo_bool_t* value, const PrintOptions&) {
  const uint32_t v = *value;
  describe_enum(scope, "vimo_bool_t", v, v == 1 ? "True" : v == 0 ? "False" : "");
  return kPrinted;
}

Result describe_inline_bool(Scope& scope, const vimo_bool_t* value, const PrintOptions& options) {
  return describe_inline(scope, value, options, describe_bool);
}

Result describe_optional_uint8(Scope& scope, const vimo::Optional<uint8_t>* value, const PrintOptions& options) {
  return describe_optional(scope, value, options, "uint8_t", describe_uint8);
}

Result describe_optional_uint16(Scope& scope, const vimo::Optional<uint16_t>* value, const PrintOptions& options) {
  return describe_optional(scope, value, options, "uint16_t", describe_uint16);
}

Result describe_optional_uint32(Scope& scope, const vimo::Optional<uint32_t>* value, const PrintOptions& options) {
  return describe_optional(scope, value, options, "uint32_t", describe_uint32);
}

Result describe_optional_float(Scope& scope, const vimo::Optional<float>* value, const PrintOptions& options) {
  return describe_optional(scope, value, options, "float", describe_float);
}

Result describe_optional_bool(Scope& scope, const vimo::Optional<vimo_bool_t>* value, const PrintOptions& options) {
  return describe_optional(scope, value, options, "vimo_bool_t", describe_bool);
}

Result describe_optional_cstring(Scope& scope, const vimo::Optional<const char*>* value, const PrintOptions& options) {
  return describe_optional(scope, value, options, "cstring", describe_cstring);
}

Result describe_optional_array(Scope& scope, const vimo::Optional<char[3]>* value, const PrintOptions& options) {
  return describe_optional(scope, value, options, "array of char", describe_array_char);
}

Result describe_vector_uint8(Scope& scope, const vimo::Vector<uint8_t>* value, const PrintOptions& options) {
  return describe_vector(scope, value, options, "uint8_t", describe_uint8);
}

Result describe_vector_uint32(Scope& scope, const vimo::Vector<uint32_t>* value, const PrintOptions& options) {
  return describe_vector(scope, value, options, "uint32_t", describe_uint32);
}

Result describe_vector_char(Scope& scope, const vimo::Vector<char>* value, const PrintOptions& options) {
  return describe_vector(scope, value, options, "char", describe_char);
}

Result describe_array_char(Scope& scope, const char (*value)[3], const PrintOptions& options) {
  return describe_array(scope, value, options, "char", describe_char);
}

Result describe_inline_array(Scope& scope, const char (*value)[3], const PrintOptions& options) {
  return describe_inline(scope, value, options, describe_array_char);
}

Result describe_array_optional_float(Scope& scope, const vimo::Optional<float> (*value)[9],
                                     const PrintOptions& options) {
  return describe_array(scope, value, options, "optional of float", describe_optional_float);
}

}  // namespace vimo::naft
