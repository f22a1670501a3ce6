#pragma once

// The one writer of JSON string literals. Both forms escape the quote, the
// backslash and every control character, and read every byte sequence that
// is not well-formed UTF-8 (a stray or missing continuation byte, an overlong
// form, a surrogate, a code point above U+10FFFF) as U+FFFD, so that what is
// written is always valid JSON that reads back.

#include <cstdint>
#include <string>
#include <string_view>

namespace io::swagger::server::model {

enum class json_text_form {
  utf8,   // characters outside ASCII stay UTF-8
  ascii,  // every character outside printable ASCII as \uXXXX (UTF-16 units)
};

// `text` between double quotes, escaped as described above.
std::string jsonString(std::string_view text, json_text_form form);
// The same, appended to `out`.
void appendJsonString(std::string& out, std::string_view text, json_text_form form);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD; well-formed
// text comes back unchanged.
std::string wellFormedUtf8(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool isWellFormedUtf8(std::string_view text);

// Appends one code point (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, std::uint32_t codePoint);

// The answers' form: UTF-8 kept.
inline std::string quotedJsonText(std::string_view text) { return jsonString(text, json_text_form::utf8); }

// The saved-object form: plain ASCII.
inline std::string jsonAsciiString(std::string_view text) { return jsonString(text, json_text_form::ascii); }

}  // namespace io::swagger::server::model
