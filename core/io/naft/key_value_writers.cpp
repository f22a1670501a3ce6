// The key/value writers of the encoder library's dumps: every leaf of one value
// type is formatted the same way and ends in Scope::write_key_value.

#include "core/io/naft/text.h"
#include "core/io/naft/writer.h"

namespace vimo::naft {

Scope& Scope::write_u64_value_for_literal_key(std::string_view key, const uint64_t& value, int32_t flag) {
  return write_key_value(to_text_chars(key), to_text_u64(value), flag != 0, nullptr);
}

Scope& Scope::write_string_value_for_literal_key(std::string_view key, const std::string& value, int32_t flag) {
  return write_key_value(to_text_chars(key), value, flag != 0, nullptr);
}

Scope& Scope::write_cstring_ptr_value_for_literal_key(std::string_view key, const char* const& value, int32_t flag) {
  return write_key_value(to_text_chars(key), to_text_cstring(value), flag != 0, nullptr);
}

Scope& Scope::write_float_value_for_key(const char* key, const float& value, int32_t flag) {
  return write_key_value(to_string(key), to_text_float(value), flag != 0, nullptr);
}

Scope& Scope::write_capacity_value(const char* key, const uint64_t& value, const char* extra) {
  return write_key_value(to_string(key), to_text_u64(value), false, extra);
}

Scope& Scope::write_u64_value_for_key(const char* key, const uint64_t& value, int32_t flag) {
  return write_key_value(to_string(key), to_text_u64(value), flag != 0, nullptr);
}

Scope& Scope::write_size_value_for_key(const char* key, const uint64_t& value, int32_t flag) {
  return write_key_value(to_string(key), to_text_size(value), flag != 0, nullptr);
}

Scope& Scope::write_u32_value_for_key(const char* key, const uint32_t& value, int32_t flag) {
  return write_key_value(to_string(key), to_text_u32(value), flag != 0, nullptr);
}

}  // namespace vimo::naft
