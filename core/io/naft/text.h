#pragma once
// Values formatted as NAFT text. Every function formats through an output
// string stream of its own that lives once per thread: it is built on the
// thread's first call, emptied before every use and never has its default
// settings changed (decimal integers, six significant digits for floats).
// Because no two functions share a stream, they nest freely in one expression.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vimo::naft {

// The characters up to the terminating NUL; a null pointer gives "".
std::string to_text_cstring(const char* const& text);
std::string to_string(const char* text);

// A key given as a character-array literal: its characters up to the NUL.
std::string to_text_chars(std::string_view literal);

std::string to_text_u16(const uint16_t& value);
std::string to_text_u32(const uint32_t& value);
std::string to_text_u64(const uint64_t& value);
std::string to_text_i32(const int32_t& value);

// General notation with at most 6 significant digits (0.1 -> "0.1",
// 1000000 -> "1e+06", 1e-5 -> "1e-05", infinity -> "inf").
std::string to_text_float(const float& value);

// Unsigned decimal text of a size or count.
std::string to_text_size(uint64_t value);

// "1" for true, "0" for false.
std::string to_text_bool(const bool* value);

}  // namespace vimo::naft
