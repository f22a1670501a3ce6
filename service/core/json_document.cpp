#include "service/core/json_document.h"

#include "service/json/json_text.h"
#include "service/model/json_value.h"
#include "service/model/multiline_object.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <typeinfo>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the JSON number token at `begin` (sign, digits, fraction,
// exponent); `integerDigits` and `exponentDigits` count those parts.
std::size_t numberEnd(const std::string& text, std::size_t begin, std::size_t& integerDigits,
                      std::size_t& exponentDigits) {
  std::size_t i = begin;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t integerStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  integerDigits = i - integerStart;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  exponentDigits = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponentStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    exponentDigits = i - exponentStart;
  }
  return i;
}

// JUCE's reader gathers an integer's digits, and an exponent's, in fixed-width
// integers that overflow on long ones. Such numbers (an integer part beyond
// 64 bits, an exponent of more than three digits) are handed to it as the
// double they stand for, which it reads as it reads every number with a
// fraction or an exponent; every other number stays as it is written.
std::string withWideNumbersAsDoubles(const std::string& text) {
  static constexpr std::string_view largestInteger = "9223372036854775807";
  std::string out;
  bool changed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text, i, j - i);
      i = j;
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      out += c;
      ++i;
      continue;
    }
    std::size_t integerDigits = 0;
    std::size_t exponentDigits = 0;
    const std::size_t end = numberEnd(text, i, integerDigits, exponentDigits);
    const std::string_view token(text.data() + i, end - i);
    const std::string_view integer = token.substr(token.front() == '-' ? 1 : 0, integerDigits);
    const bool wide = integerDigits > largestInteger.size() ||
                      (integerDigits == largestInteger.size() && integer > largestInteger) || exponentDigits > 3;
    if (!wide) {
      out.append(token);
    } else {
      double value = 0.0;
      const auto [next, error] = std::from_chars(token.data(), token.data() + token.size(), value);
      (void)next;
      if (error == std::errc::result_out_of_range) {
        // Beyond the double range one way or the other: infinity or zero.
        const auto e = token.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < token.size() && token[e + 1] == '-';
        out += tiny ? "0" : (token.front() == '-' ? "-1e999" : "1e999");
      } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        out += buffer;
      }
      changed = true;
    }
    i = end;
  }
  return changed ? out : text;
}

// The value of the four hex digits at `at`, or -1.
long hexQuad(const std::string& text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char h = text[k];
    const int digit = h >= '0' && h <= '9'   ? h - '0'
                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The code point of the surrogate pair escaped at `at` ("\ud83d\ude00"),
// or -1 when no pair is there.
long surrogatePairAt(const std::string& text, std::size_t at) {
  if (at + 12 > text.size() || text[at + 1] != 'u' || text[at + 6] != '\\' || text[at + 7] != 'u') return -1;
  const long high = hexQuad(text, at + 2);
  const long low = hexQuad(text, at + 8);
  if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return -1;
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

void appendUtf8(std::string& out, long codePoint) {
  out += static_cast<char>(0xF0 | (codePoint >> 18));
  out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (codePoint & 0x3F));
}

// Two escapes JUCE writes that its own reader, or JSON, does not take back:
// - the bell character as "\a", which JSON does not have; state files it
//   wrote hold it; read as the "\u0007" it stands for;
// - a character beyond the 16-bit range (an emoji in a name) as its escaped
//   surrogate pair, which JUCE's reader decodes half by half into two
//   invalid characters; read as the character's own UTF-8 bytes.
// Only inside strings; every other byte stays as it is.
std::string withJuceEscapesAsJson(const std::string& text) {
  if (text.find("\\a") == std::string::npos && text.find("\\ud") == std::string::npos &&
      text.find("\\uD") == std::string::npos)
    return text;
  std::string out;
  out.reserve(text.size() + 16);
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      out += c;
      continue;
    }
    if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == 'a') {
        out += "\\u0007";
      } else if (const long codePoint = surrogatePairAt(text, i); codePoint >= 0) {
        appendUtf8(out, codePoint);
        i += 11;
        continue;
      } else {
        out += c;
        out += text[i + 1];
      }
      ++i;
      continue;
    }
    if (c == '"') inString = false;
    out += c;
  }
  return out;
}

}  // namespace

juce::var parseJsonDocument(const std::string& text) {
  // JUCE's reader descends recursively and would exhaust a worker's stack on
  // a few hundred thousand brackets; the model reader refuses deep nesting
  // (and every text that is not JSON) before JUCE sees it.
  const std::string standard = withJuceEscapesAsJson(text);
  try {
    (void)io::swagger::server::model::json_value::parse(standard);
  } catch (const std::exception&) {
    return {};
  }
  const std::string safe = withWideNumbersAsDoubles(standard);
  return juce::JSON::parse(juce::String::fromUTF8(safe.data(), static_cast<int>(safe.size())));
}

juce::var parseStateDocument(const std::string& text) {
  return parseJsonDocument(io::swagger::server::model::wellFormedUtf8(text));
}

namespace {

constexpr int kIndentStep = 2;
constexpr std::string_view kLineEnd = "\r\n";

// The bytes written as they are: printable ASCII but the quote and the
// backslash (the zero byte ends the text).
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 32; c < 127; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

void appendEscape(std::string& out, unsigned value) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// A character the way JUCE escapes it: its own escape for seven controls,
// printable ASCII as it is, everything else as \u escapes of its UTF-16
// units (lower-case hex). The string's bytes are decoded as JUCE decodes
// them, so that even a malformed sequence comes out as it always did.
void appendQuoted(std::string& out, const juce::String& text) {
  out += '"';
  const char* bytes = text.toRawUTF8();
  for (;;) {
    // Runs of plain characters go in one piece.
    const char* run = bytes;
    while (kPlainByte[static_cast<unsigned char>(*bytes)]) ++bytes;
    out.append(run, static_cast<std::size_t>(bytes - run));
    juce::CharPointer_UTF8 at(bytes);
    const juce::juce_wchar c = at.getAndAdvance();
    bytes = at.getAddress();
    switch (c) {
      case 0:
        out += '"';
        return;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (juce::CharPointer_UTF16::getBytesRequiredFor(c) > 2) {
          juce::CharPointer_UTF16::CharType units[2];
          juce::CharPointer_UTF16 utf16(units);
          utf16.write(c);
          appendEscape(out, static_cast<unsigned short>(units[0]));
          appendEscape(out, static_cast<unsigned short>(units[1]));
        } else {
          appendEscape(out, static_cast<unsigned short>(c));
        }
        break;
    }
  }
}

void appendInteger(std::string& out, std::int64_t value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  static_cast<void>(error);
  out.append(digits, end);
}

// A finite number as JUCE prints it (the multi-line writer's number text,
// which gives JUCE's digits without its stream and locale), what is not
// finite as null.
void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  out += io::swagger::server::model::multilineNumberText(value);
}

void appendValue(std::string& out, const juce::var& value, int indent);

void appendObject(std::string& out, juce::DynamicObject& object, int indent) {
  out += '{';
  out += kLineEnd;
  const juce::NamedValueSet& properties = object.getProperties();
  const int count = properties.size();
  for (int i = 0; i < count; ++i) {
    out.append(static_cast<std::size_t>(indent + kIndentStep), ' ');
    appendQuoted(out, properties.getName(i).toString());
    out += ": ";
    appendValue(out, properties.getValueAt(i), indent + kIndentStep);
    if (i < count - 1) out += ',';
    out += kLineEnd;
  }
  out.append(static_cast<std::size_t>(indent), ' ');
  out += '}';
}

void appendArray(std::string& out, const juce::Array<juce::var>& array, int indent) {
  out += '[';
  if (!array.isEmpty()) {
    out += kLineEnd;
    for (int i = 0; i < array.size(); ++i) {
      out.append(static_cast<std::size_t>(indent + kIndentStep), ' ');
      appendValue(out, array.getReference(i), indent + kIndentStep);
      if (i < array.size() - 1) out += ',';
      out += kLineEnd;
    }
    out.append(static_cast<std::size_t>(indent), ' ');
  }
  out += ']';
}

// The kinds in the order JUCE's formatter asks for them.
void appendValue(std::string& out, const juce::var& value, int indent) {
  if (value.isString()) {
    appendQuoted(out, value.toString());
  } else if (value.isVoid()) {
    out += "null";
  } else if (value.isUndefined()) {
    out += "undefined";
  } else if (value.isBool()) {
    out += static_cast<bool>(value) ? "true" : "false";
  } else if (value.isDouble()) {
    appendDouble(out, static_cast<double>(value));
  } else if (value.isInt() || value.isInt64()) {
    appendInteger(out, static_cast<juce::int64>(value));
  } else if (const juce::Array<juce::var>* array = value.getArray()) {
    appendArray(out, *array, indent);
  } else if (value.isObject()) {
    // Only objects of JUCE's own kind have a JSON form (a subclass writes
    // its own); anything else writes nothing.
    if (juce::DynamicObject* object = value.getDynamicObject()) {
      if (typeid(*object) == typeid(juce::DynamicObject)) {
        appendObject(out, *object, indent);
      } else {
        juce::MemoryOutputStream own;
        object->writeAsJSON(own, indent, false, 15);
        out += own.toString().toStdString();
      }
    }
  } else {
    out += value.toString().toStdString();
  }
}

}  // namespace

std::string jsonDocumentText(const juce::var& document) {
  // Room for a document as large as the last one, so that the text is not
  // copied as it grows: the state file changes little from save to save.
  static std::atomic<std::size_t> lastSize{4096};
  std::string out;
  out.reserve(lastSize.load(std::memory_order_relaxed) + 1024);
  appendValue(out, document, 0);
  lastSize.store(out.size(), std::memory_order_relaxed);
  return out;
}

juce::var jsonText(const std::string& text) {
  // JUCE decodes a malformed sequence into whatever its lead byte's low bits
  // say (a control character, often): such bytes are written as U+FFFD.
  const std::string wellFormed = io::swagger::server::model::wellFormedUtf8(text);
  return juce::String::fromUTF8(wellFormed.data(), static_cast<int>(wellFormed.size()));
}

std::string jsonTextOf(const juce::var& value) { return value.toString().toStdString(); }

namespace {

const juce::var* member(const juce::var& object, const char* key) {
  auto* dynamic = object.getDynamicObject();
  if (dynamic == nullptr) return nullptr;
  return dynamic->getProperties().getVarPointer(juce::Identifier(key));
}

// Numbers of a hand-edited file may be anything: fractions truncate, values
// beyond the 64-bit range saturate, and what is not a number reads as 0.
std::int64_t toInt64(const juce::var& value) {
  if (value.isDouble()) {
    const double d = static_cast<double>(value);
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  if (value.isString()) return value.toString().getLargeIntValue();
  return static_cast<juce::int64>(value);
}

}  // namespace

std::string readJsonText(const juce::var& object, const char* key, const std::string& fallback) {
  const juce::var* value = member(object, key);
  return value ? jsonTextOf(*value) : fallback;
}

std::int64_t readJsonInt64(const juce::var& object, const char* key, std::int64_t fallback) {
  const juce::var* value = member(object, key);
  return value ? toInt64(*value) : fallback;
}

std::int32_t readJsonInt(const juce::var& object, const char* key, std::int32_t fallback) {
  const juce::var* value = member(object, key);
  return value ? jsonInt(*value) : fallback;
}

bool readJsonBool(const juce::var& object, const char* key, bool fallback) {
  const juce::var* value = member(object, key);
  return value ? static_cast<bool>(*value) : fallback;
}

double readJsonNumber(const juce::var& object, const char* key, double fallback) {
  const juce::var* value = member(object, key);
  return value ? jsonNumber(*value) : fallback;
}

float readJsonFloat(const juce::var& object, const char* key, float fallback) {
  const juce::var* value = member(object, key);
  return value ? jsonFloat(*value) : fallback;
}

std::int32_t jsonInt(const juce::var& value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(toInt64(value), std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

double jsonNumber(const juce::var& value) {
  const double d = static_cast<double>(value);
  return std::isfinite(d) ? d : 0.0;
}

float jsonFloat(const juce::var& value) {
  const double d = jsonNumber(value);
  constexpr double most = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(d, -most, most));
}
