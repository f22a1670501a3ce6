/*
 * Parses JSON text into a tree of json_value nodes and converts nodes to integers, doubles or
 * text. json_value::parse runs a json_value_parser, which moves one position forward through the
 * text and reads nested values by recursion. Numbers keep their source spelling and are converted
 * when asked for, so parsing loses no digits. Bad syntax throws json_tree::parse_error, while the
 * conversions clamp or fall back to 0.
 */
#include "service/model/json_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

namespace {

// Bounds the recursion, and so the stack a body can use. The outermost value has depth 0, and 64
// is the last depth accepted.
constexpr int kMaxDepth = 64;

std::int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // The literal is 2^63. The largest int64, 2^63 - 1, has no exact double, so the test must
  // include equality; casting a double out of range is undefined.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);  // truncates toward zero
}

// Reads an optional sign and digits after leading blanks and ignores the rest: " -12abc" gives
// -12, "2.5" gives 2 and "abc" gives 0.
std::int64_t leadingInteger(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const int digit = s[i] - '0';
    // Tests before multiplying, as signed overflow is undefined. With v at 922337203685477580, a
    // digit 7 still fits and gives the maximum, while an 8 saturates.
    if (v > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
      return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    v = v * 10 + digit;
  }
  return negative ? -v : v;
}

}  // namespace

class json_value_parser {
 public:
  // Keeps a view, so the text must outlive the parser; the nodes copy what they need.
  explicit json_value_parser(std::string_view text) : s_(text) {}

  json_value document() {
    skipSpace();
    json_value v = value(0);
    skipSpace();
    if (pos_ != s_.size()) fail("garbage after data");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* message) const {
    std::size_t line = 1;
    // The line is 1 plus the newlines before the current position.
    for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
    throw json_tree::parse_error(message, "", line);
  }

  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void literal(std::string_view word, const char* message) {
    // Near the end substr returns fewer characters, so "tr" compares unequal and fails. In "truex"
    // the word passes and the caller then refuses the x.
    if (s_.substr(pos_, word.size()) != word) fail(message);
    pos_ += word.size();
  }

  // Expects the blanks before the value to be skipped already, and leaves pos_ just past its last
  // character.
  json_value value(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    if (pos_ >= s_.size()) fail("expected value");
    const std::size_t start = pos_;
    json_value v;
    switch (s_[pos_]) {
      case '{':
        object(v, depth);
        break;
      case '[':
        array(v, depth);
        break;
      case '"':
        v.kind_ = json_value::kind::string;
        v.text_ = string();
        break;
      case 't':
        literal("true", "expected 'true'");
        v.kind_ = json_value::kind::boolean;
        v.bool_ = true;
        break;
      case 'f':
        literal("false", "expected 'false'");
        v.kind_ = json_value::kind::boolean;
        break;
      case 'n':
        literal("null", "expected 'null'");
        break;
      default:
        number(v);
        break;
    }
    // Only objects are handed on as text; keeping every value's source would
    // copy a deeply nested body once per level.
    if (v.kind_ == json_value::kind::object) v.source_.assign(s_.substr(start, pos_ - start));
    return v;
  }

  void object(json_value& v, int depth) {
    v.kind_ = json_value::kind::object;
    ++pos_;
    skipSpace();
    if (take('}')) return;
    for (;;) {
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected key string");
      std::string key = string();
      skipSpace();
      if (!take(':')) fail("expected ':'");
      skipSpace();
      json_value member = value(depth + 1);
      // Duplicate keys are all kept, in source order.
      v.members_.emplace_back(std::move(key), std::move(member));
      skipSpace();
      if (take('}')) return;
      if (!take(',')) fail("expected '}' or ','");
    }
  }

  void array(json_value& v, int depth) {
    v.kind_ = json_value::kind::array;
    ++pos_;
    skipSpace();
    if (take(']')) return;
    for (;;) {
      skipSpace();
      // A value must follow each comma: in [1,] the bracket reaches number(), which fails with
      // "expected value".
      v.items_.push_back(value(depth + 1));
      skipSpace();
      if (take(']')) return;
      if (!take(',')) fail("expected ']' or ','");
    }
  }

  void number(json_value& v) {
    const std::size_t start = pos_;
    take('-');
    if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9')
      fail(pos_ > start ? "expected digits after -" : "expected value");
    // A leading zero ends the integer part, so in "01" the number is 0 and the caller fails on the
    // 1.
    if (!take('0')) {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    if (take('.')) {
      if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') fail("need at least one digit after '.'");
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') fail("need at least one digit in exponent");
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    v.kind_ = json_value::kind::number;
    v.text_.assign(s_.substr(start, pos_ - start));
  }

  std::uint32_t hex4() {
    if (pos_ + 4 > s_.size()) fail("invalid escape sequence");
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      u <<= 4;
      if (c >= '0' && c <= '9')
        u |= c - '0';
      else if (c >= 'a' && c <= 'f')
        u |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        u |= c - 'A' + 10;
      else
        fail("invalid escape sequence");
    }
    return u;
  }

  std::string string() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated string");
      const char c = s_[pos_++];
      // Escapes only ever add well-formed sequences; the raw bytes may not be.
      if (c == '"') {
        if (!isWellFormedUtf8(out)) fail("a text that is not UTF-8");
        return out;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("invalid code sequence");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) fail("unterminated string");
      switch (s_[pos_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!(take('\\') && take('u'))) fail("expected codepoint reference after high surrogate");
            const std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("expected low surrogate after high surrogate");
            // Joins the ten low bits of each half: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail("invalid codepoint, stray low surrogate");
          }
          appendUtf8(out, cp);
          break;
        }
        default:
          fail("invalid escape sequence");
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

json_value json_value::parse(std::string_view text) { return json_value_parser(text).document(); }

// The first of several equal keys wins. The pointer leads into this node and is valid only while
// the node lives unchanged.
const json_value* json_value::find(std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Null means the key is absent; a key that is present with a JSON null throws, as does an object
// or an array.
const json_value* json_value::scalar(std::string_view key) const {
  const json_value* value = find(key);
  if (value != nullptr && (value->kind_ == kind::null || value->kind_ == kind::object || value->kind_ == kind::array))
    throw json_tree::parse_error("member \"" + std::string(key) + "\" must be a text, a number or a flag", "", 1);
  return value;
}

std::int64_t json_value::toInt64() const {
  switch (kind_) {
    case kind::boolean:
      return bool_ ? 1 : 0;
    case kind::number: {
      std::int64_t i = 0;
      auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), i);
      // Plain integers take this path and stay exact above 2^53, where a double would not. "2.5",
      // "1e3" and numbers too long for int64 go on through the double, giving 2, 1000 and a
      // clamped limit.
      if (ec == std::errc() && end == text_.data() + text_.size()) return i;
      return saturate(toDouble());
    }
    case kind::string:
      return leadingInteger(text_);
    default:
      return 0;
  }
}

std::int32_t json_value::toInt() const {
  const std::int64_t v = toInt64();
  // Clamps where a bare cast would wrap: 3000000000 gives 2147483647.
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

double json_value::toDouble() const {
  switch (kind_) {
    case kind::boolean:
      return bool_ ? 1.0 : 0.0;
    case kind::number:
    case kind::string: {
      double d = 0;
      if (json_tree::parseDouble(text_, d)) return d;
      // Text that parseDouble refuses still yields its leading integer, or 0 if it has none.
      return static_cast<double>(leadingInteger(text_));
    }
    default:
      return 0.0;
  }
}

// A number comes back as it was spelled, so 1.50 stays "1.50"; null, objects and arrays give an
// empty text.
std::string json_value::toText() const {
  switch (kind_) {
    case kind::string:
    case kind::number:
      return text_;
    case kind::boolean:
      return bool_ ? "1" : "0";
    default:
      return {};
  }
}

}  // namespace io::swagger::server::model
