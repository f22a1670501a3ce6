// The parser pulls in boost/bind.hpp, which warns unless asked for the old placeholders.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "service/json/json_tree.h"

#include "service/json/json_text.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>

namespace io::swagger::server::model::json_tree {
namespace {

namespace pt = boost::property_tree;

// The reader descends recursively; a body of a few hundred thousand brackets
// would exhaust the stack of a worker thread. No model nests beyond a handful
// of levels, so refuse anything deeper before parsing.
constexpr int kMaxDepth = 64;

void checkDepth(const std::string& text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  std::size_t line = 1;
  for (char c : text) {
    if (c == '\n') ++line;
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) throw parse_error("nesting too deep", "", line);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
}

std::string_view trim(std::string_view s) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A leading '+' is accepted as a stream extraction would; from_chars does not.
std::string_view dropPlus(std::string_view s) {
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  return s;
}

template <typename T>
bool parseInteger(std::string_view text, T& out) {
  std::string_view s = dropPlus(trim(text));
  if (s.empty()) return false;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = value;
  return true;
}

// Decimal or exponent notation only: no "inf", "nan" or hexadecimal.
template <typename T>
bool parseFloating(std::string_view text, T& out) {
  std::string_view s = dropPlus(trim(text));
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) return false;
  }
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = value;
  return true;
}

// printf's "%.*g" text: to_chars with a precision is specified to write
// exactly that, without printf's format parsing and long arithmetic (the
// model texts of every loudness value go through here).
std::string numberText(double value, int digits) {
  char buf[64];
  const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
  if (error != std::errc()) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, value);
    return buf;
  }
  return std::string(buf, end);
}

bool wellFormed(const Tree& tree) {
  if (!isWellFormedUtf8(tree.data())) return false;
  for (const auto& [key, child] : tree) {
    if (!isWellFormedUtf8(key) || !wellFormed(child)) return false;
  }
  return true;
}

}  // namespace

Tree parse(const std::string& text) {
  checkDepth(text);
  std::istringstream in(text);
  Tree tree;
  pt::read_json(in, tree);
  // The reader takes any bytes inside a string. A text that is not UTF-8
  // would be stored as it came and written back as U+FFFD, so that what was
  // answered and what a restart finds would name different things.
  if (!wellFormed(tree)) throw parse_error("a text that is not UTF-8", "", 1);
  return tree;
}

namespace {

// A copy whose keys and values are well-formed UTF-8: the library writes
// bytes above 0x7F as they are, and a text that is not UTF-8 would make an
// answer or a stored object that no JSON reader takes back.
Tree repaired(const Tree& tree) {
  Tree copy(wellFormedUtf8(tree.data()));
  for (const auto& [key, child] : tree) copy.push_back({wellFormedUtf8(key), repaired(child)});
  return copy;
}

// The library's compact writer, byte for byte, without its stream: every
// model's text goes through here, the state file's many of them at each save.
// A byte passes as it is unless JSON or the library escapes it: the
// library escapes '/' too, and writes other controls as upper-case \u00XX.
void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '/' || c == '\\') break;
      ++run;
    }
    out.append(text, i, run - i);
    if (run == text.size()) return;
    const auto c = static_cast<unsigned char>(text[run]);
    out += '\\';
    switch (c) {
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      case '/':
        out += '/';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += "u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
        break;
    }
    i = run + 1;
  }
}

// What the library refuses to write: a value at the top, or a node with
// both a value and children.
bool representable(const Tree& tree, int depth) {
  if (depth == 0 && !tree.data().empty()) return false;
  if (!tree.data().empty() && !tree.empty()) return false;
  for (const auto& entry : tree)
    if (!representable(entry.second, depth + 1)) return false;
  return true;
}

bool allKeysEmpty(const Tree& tree) {
  for (const auto& entry : tree)
    if (!entry.first.empty()) return false;
  return true;
}

// A leaf below the top is a string, a node whose keys are all empty an
// array, anything else an object.
void appendTree(std::string& out, const Tree& tree, int depth) {
  if (depth > 0 && tree.empty()) {
    out += '"';
    appendEscaped(out, tree.data());
    out += '"';
  } else if (depth > 0 && allKeysEmpty(tree)) {
    out += '[';
    for (auto it = tree.begin(); it != tree.end(); ++it) {
      if (it != tree.begin()) out += ',';
      appendTree(out, it->second, depth + 1);
    }
    out += ']';
  } else {
    out += '{';
    for (auto it = tree.begin(); it != tree.end(); ++it) {
      if (it != tree.begin()) out += ',';
      out += '"';
      appendEscaped(out, it->first);
      out += "\":";
      appendTree(out, it->second, depth + 1);
    }
    out += '}';
  }
}

std::string writeTree(const Tree& tree) {
  if (!representable(tree, 0))
    throw parse_error("ptree contains data that cannot be represented in JSON format", "", 0);
  std::string out;
  out.reserve(64 + 32 * tree.size());
  appendTree(out, tree, 0);
  out += '\n';
  return out;
}

}  // namespace

namespace {

// A key or value as the tree writer writes it: well-formed UTF-8 first.
void appendString(std::string& out, std::string_view text) {
  out += '"';
  if (isWellFormedUtf8(text))
    appendEscaped(out, text);
  else
    appendEscaped(out, wellFormedUtf8(text));
  out += '"';
}

}  // namespace

flat_text& flat_text::text(std::string_view key, std::string_view value) {
  body_ += body_.empty() ? '{' : ',';
  appendString(body_, key);
  body_ += ':';
  appendString(body_, value);
  return *this;
}

flat_text& flat_text::integer(std::string_view key, std::int64_t value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  static_cast<void>(error);
  return text(key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

flat_text& flat_text::real(std::string_view key, double value) { return text(key, doubleText(value)); }
flat_text& flat_text::single(std::string_view key, float value) { return text(key, floatText(value)); }
flat_text& flat_text::onOff(std::string_view key, bool value) { return text(key, value ? "on" : "off"); }
flat_text& flat_text::trueFalse(std::string_view key, bool value) { return text(key, value ? "true" : "false"); }

std::string flat_text::str() const { return body_.empty() ? std::string("{}\n") : body_ + "}\n"; }

std::string write(const Tree& tree) { return wellFormed(tree) ? writeTree(tree) : writeTree(repaired(tree)); }

const Tree* child(const Tree& tree, std::string_view key) {
  auto it = tree.find(std::string(key));
  if (it == tree.not_found()) return nullptr;
  return &it->second;
}

void putText(Tree& tree, std::string_view key, std::string_view value) {
  auto it = tree.find(std::string(key));
  if (it != tree.not_found()) {
    it->second = Tree(std::string(value));
    return;
  }
  tree.push_back(Tree::value_type(std::string(key), Tree(std::string(value))));
}

void putInt(Tree& tree, std::string_view key, std::int64_t value) { putText(tree, key, std::to_string(value)); }
void putDouble(Tree& tree, std::string_view key, double value) { putText(tree, key, doubleText(value)); }
void putFloat(Tree& tree, std::string_view key, float value) { putText(tree, key, floatText(value)); }
void putOnOff(Tree& tree, std::string_view key, bool value) { putText(tree, key, value ? "on" : "off"); }
void putTrueFalse(Tree& tree, std::string_view key, bool value) { putText(tree, key, value ? "true" : "false"); }

std::string doubleText(double value) { return numberText(value, 17); }
std::string floatText(float value) { return numberText(static_cast<double>(value), 9); }

bool parseInt32(std::string_view text, std::int32_t& out) { return parseInteger(text, out); }
bool parseInt64(std::string_view text, std::int64_t& out) { return parseInteger(text, out); }
bool parseDouble(std::string_view text, double& out) { return parseFloating(text, out); }
bool parseFloat(std::string_view text, float& out) { return parseFloating(text, out); }

std::string readText(const Tree& tree, std::string_view key, const std::string& fallback) {
  const Tree* c = child(tree, key);
  if (!c) return fallback;
  // An object or array has no text of its own.
  return c->data();
}

std::int32_t readInt(const Tree& tree, std::string_view key, std::int32_t fallback) {
  const Tree* c = child(tree, key);
  std::int32_t v = fallback;
  if (!c || !parseInt32(c->data(), v)) return fallback;
  return v;
}

std::int64_t readInt64(const Tree& tree, std::string_view key, std::int64_t fallback) {
  const Tree* c = child(tree, key);
  std::int64_t v = fallback;
  if (!c || !parseInt64(c->data(), v)) return fallback;
  return v;
}

double readDouble(const Tree& tree, std::string_view key, double fallback) {
  const Tree* c = child(tree, key);
  double v = fallback;
  if (!c || !parseDouble(c->data(), v)) return fallback;
  return v;
}

float readFloat(const Tree& tree, std::string_view key, float fallback) {
  const Tree* c = child(tree, key);
  float v = fallback;
  if (!c || !parseFloat(c->data(), v)) return fallback;
  return v;
}

bool readOnOff(const Tree& tree, std::string_view key, std::string_view fallbackText) {
  const Tree* c = child(tree, key);
  return (c ? std::string_view(c->data()) : fallbackText) == "on";
}

bool readTrueFalse(const Tree& tree, std::string_view key, bool fallback) {
  const Tree* c = child(tree, key);
  if (!c) return fallback;
  std::int32_t v = 0;
  if (parseInt32(c->data(), v)) return v == 0 ? false : v == 1 ? true : fallback;
  std::string_view word = trim(c->data());
  if (word == "true") return true;
  if (word == "false") return false;
  return fallback;
}

}  // namespace io::swagger::server::model::json_tree
