#include "core/io/naft/text.h"

#include <sstream>

namespace vimo::naft {

namespace {

// One stream per thread and per Tag: the tags keep the functions' streams
// apart so that a formatter never clears a text another one is building.
template <typename Tag, typename T>
std::string format(const T& value) {
  thread_local std::ostringstream stream;
  stream.str(std::string());
  stream.clear();
  stream << value;
  return stream.str();
}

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
  return format<CStringTag>(text != nullptr ? text : "");
}

std::string to_string(const char* text) { return format<StringTag>(text != nullptr ? text : ""); }

std::string to_text_chars(std::string_view literal) {
  // Up to the NUL, also when the view was built from a whole array.
  const auto nul = literal.find('\0');
  return format<CharsTag>(literal.substr(0, nul));
}

std::string to_text_u16(const uint16_t& value) { return format<U16Tag>(value); }
std::string to_text_u32(const uint32_t& value) { return format<U32Tag>(value); }
std::string to_text_u64(const uint64_t& value) { return format<U64Tag>(value); }
std::string to_text_i32(const int32_t& value) { return format<I32Tag>(value); }
std::string to_text_float(const float& value) { return format<FloatTag>(value); }
std::string to_text_size(uint64_t value) { return format<SizeTag>(value); }

std::string to_text_bool(const bool* value) {
  // Inserting a bool with default flags gives 1 or 0, never "true".
  return format<BoolTag>(value != nullptr && *value);
}

}  // namespace vimo::naft
