#include "core/io/naft/text.h"

#include "core/io/naft/thread_format.h"

namespace vimo::naft {

namespace {

struct CStringTag {};
struct StringTag {};
struct CharsTag {};
struct U16Tag {};
struct U32Tag {};
struct U64Tag {};
struct I32Tag {};
struct FloatTag {};
struct SizeTag {};
struct BoolTag {};

}  // namespace

std::string to_text_cstring(const char* const& text) {
  return format_in_thread_stream<CStringTag>(text != nullptr ? text : "");
}

std::string to_string(const char* text) { return format_in_thread_stream<StringTag>(text != nullptr ? text : ""); }

std::string to_text_chars(std::string_view literal) {
  // Up to the NUL, also when the view was built from a whole array.
  const auto nul = literal.find('\0');
  return format_in_thread_stream<CharsTag>(literal.substr(0, nul));
}

std::string to_text_u16(const uint16_t& value) { return format_in_thread_stream<U16Tag>(value); }
std::string to_text_u32(const uint32_t& value) { return format_in_thread_stream<U32Tag>(value); }
std::string to_text_u64(const uint64_t& value) { return format_in_thread_stream<U64Tag>(value); }
std::string to_text_i32(const int32_t& value) { return format_in_thread_stream<I32Tag>(value); }
std::string to_text_float(const float& value) { return format_in_thread_stream<FloatTag>(value); }
std::string to_text_size(uint64_t value) { return format_in_thread_stream<SizeTag>(value); }

std::string to_text_bool(const bool* value) {
  // Inserting a bool with default flags gives 1 or 0, never "true".
  return format_in_thread_stream<BoolTag>(value != nullptr && *value);
}

}  // namespace vimo::naft
