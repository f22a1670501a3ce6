#include "service/core/log_text.h"

#include <cstdint>
#include <cstdio>

namespace {

void appendHexByte(std::string& out, unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  out += text;
}

// Length of the well-formed UTF-8 sequence at `at` (2 to 4), 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0u) != 0x80u) return 0;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3fu);
  }
  const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
  // The minimum rejects overlong forms: e0 80 80 has valid continuation bytes but decodes to 0,
  // below 0x800.
  if (codePoint < minimum || codePoint > 0x10ffff || surrogate) return 0;
  return length;
}

}  // namespace

std::string logText(std::string_view value, std::size_t maxBytes) {
  const std::string_view shown = value.substr(0, maxBytes);
  std::string out;
  out.reserve(shown.size());
  for (std::size_t at = 0; at < shown.size();) {
    const auto c = static_cast<unsigned char>(shown[at]);
    if (c < 0x80) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\\':
          out += "\\\\";
          break;
        default:
          if (c < 0x20 || c == 0x7f)
            appendHexByte(out, c);
          else
            out.push_back(static_cast<char>(c));
      }
      ++at;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = utf8SequenceLength(shown, at, codePoint);
    if (length == 0) {  // not UTF-8 (or cut by the length limit)
      // Consumes one byte only, so decoding resumes at the next: c3 41 gives \xc3 and then A.
      appendHexByte(out, c);
      ++at;
    } else if ((codePoint >= 0x80 && codePoint <= 0x9f) || codePoint == 0x2028 || codePoint == 0x2029) {
      // C1 controls and the Unicode line and paragraph separators are valid UTF-8, yet a viewer
      // may break the line at them.
      char text[12];
      std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(codePoint));
      out += text;
      at += length;
    } else {
      out.append(shown.substr(at, length));
      at += length;
    }
  }
  // The limit counts input bytes; escapes can make the output longer, up to four characters for
  // one byte.
  if (value.size() > maxBytes) out += "...(" + std::to_string(value.size()) + " bytes)";
  return out;
}
