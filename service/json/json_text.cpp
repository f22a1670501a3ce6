#include "service/json/json_text.h"

#include <cstddef>
#include <cstdint>

namespace io::swagger::server::model {

namespace {

constexpr std::uint32_t replacementCharacter = 0xFFFD;

// Decodes the well-formed UTF-8 sequence at `at`, or the longest prefix of
// one that is cut short (the maximal subpart), which stands for U+FFFD.
// Returns the code point; `length` receives the bytes taken, at least one.
std::uint32_t decodeUtf8(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = 1;
  if (lead < 0x80) return lead;

  std::size_t needed = 0;
  std::uint32_t value = 0;
  // The second byte's range excludes the overlong forms, the surrogates and
  // everything above U+10FFFF; later bytes are plain continuation bytes.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return replacementCharacter;  // a continuation byte, C0, C1 or F5..FF
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (at + k >= text.size()) return replacementCharacter;
    const unsigned char next = byte(at + k);
    if (next < low || next > high) return replacementCharacter;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
    length = k + 1;
  }
  return value;
}

void appendUnit(std::string& out, std::uint32_t unit) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

}  // namespace

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    const std::uint32_t cp = decodeUtf8(text, i, length);
    // U+FFFD is also what an ill-formed sequence decodes to: only the three
    // bytes of a replacement character that stood in the text are well-formed.
    if (cp == replacementCharacter && text.substr(i, length) != "\xEF\xBF\xBD") return false;
    i += length;
  }
  return true;
}

std::string wellFormedUtf8(std::string_view text) {
  if (isWellFormedUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    appendUtf8(out, decodeUtf8(text, i, length));
    i += length;
  }
  return out;
}

void appendJsonString(std::string& out, std::string_view text, json_text_form form) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // A run of printable ASCII other than the quote and the backslash is
    // written as it is in both forms: in one piece.
    std::size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) >= 0x20 &&
           static_cast<unsigned char>(text[run]) < 0x7F && text[run] != '"' && text[run] != '\\')
      ++run;
    if (run != i) {
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    std::size_t length = 1;
    const std::uint32_t cp = decodeUtf8(text, i, length);
    i += length;
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (cp < 0x20 || (form == json_text_form::ascii && cp >= 0x7F)) {
      if (cp >= 0x10000) {
        appendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
        appendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        appendUnit(out, cp);
      }
    } else {
      appendUtf8(out, cp);
    }
  }
  out += '"';
}

std::string jsonString(std::string_view text, json_text_form form) {
  std::string out;
  out.reserve(text.size() + 2);
  appendJsonString(out, text, form);
  return out;
}

}  // namespace io::swagger::server::model
