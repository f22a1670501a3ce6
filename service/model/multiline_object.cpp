#include "service/model/multiline_object.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

#include "service/json/json_text.h"
#include "service/model/json_value.h"

namespace io::swagger::server::model {
namespace {

// A stream's text of `value` in `format` (fixed or scientific) with
// `precision` digits: printf's "%.*f" / "%.*e", which to_chars with a
// precision is specified to write, without a stream per number.
std::string streamed(double value, std::ios_base::fmtflags format, int precision) {
  char buf[128];
  const auto [end, error] = std::to_chars(
      buf, buf + sizeof buf, value,
      format == std::ios_base::fixed ? std::chars_format::fixed : std::chars_format::scientific, precision);
  if (error == std::errc()) return std::string(buf, end);
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s.setf(format, std::ios_base::floatfield);
  s.precision(precision);
  s << value;
  return s.str();
}

// Drops trailing zeros after the decimal point but keeps one digit there.
std::string trimFraction(std::string digits) {
  const auto point = digits.find('.');
  if (point == std::string::npos) return digits;
  auto last = digits.find_last_not_of('0');
  if (last == point) ++last;
  digits.erase(last + 1);
  return digits;
}

// "1.500000000000000e+07" -> "1.5e7"; a zero exponent is left out.
std::string compactExponent(const std::string& scientific) {
  const auto e = scientific.find('e');
  std::string out = trimFraction(scientific.substr(0, e));
  std::string exponent = scientific.substr(e + 1);
  bool negative = false;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.erase(0, 1);
  }
  exponent.erase(0, exponent.find_first_not_of('0'));
  if (exponent.empty()) return out;
  return out + 'e' + (negative ? "-" : "") + exponent;
}

// Decimal places that leave about 16 significant digits for the magnitude.
int fractionDigits(double magnitude) {
  if (magnitude < 1.0) {
    if (magnitude >= 1.0e-1) return 16;
    if (magnitude >= 1.0e-2) return 17;
    if (magnitude >= 1.0e-3) return 18;
    if (magnitude >= 1.0e-4) return 19;
    return 20;
  }
  if (magnitude < 1.0e1) return 15;
  if (magnitude < 1.0e2) return 14;
  if (magnitude < 1.0e3) return 13;
  if (magnitude < 1.0e4) return 12;
  if (magnitude < 1.0e5) return 11;
  return 10;
}

}  // namespace

std::string multilineNumberText(double value) {
  if (!std::isfinite(value)) return "null";
  const double magnitude = std::fabs(value);
  if (magnitude >= 1.0e6 || magnitude <= 1.0e-5) {
    return compactExponent(streamed(value, std::ios_base::scientific, 15));
  }
  if (static_cast<double>(static_cast<std::int32_t>(value)) == value) {
    return streamed(value, std::ios_base::fixed, 1);
  }
  return trimFraction(streamed(value, std::ios_base::fixed, fractionDigits(magnitude)));
}

void multiline_object::integer(const char* key, std::int64_t value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  member(key).append(digits, end);
}

void multiline_object::number(const char* key, double value) { member(key) += multilineNumberText(value); }

void multiline_object::text(const char* key, const std::string& value) {
  appendJsonString(member(key), value, json_text_form::ascii);
}

void multiline_object::textList(const char* key, const std::vector<std::string>& values) {
  std::string& out = member(key);
  if (values.empty()) {
    out += "[]";
    return;
  }
  out += "[\r\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += "    ";
    appendJsonString(out, values[i], json_text_form::ascii);
    out += i + 1 < values.size() ? ",\r\n" : "\r\n";
  }
  out += "  ]";
}

std::string multiline_object::str() const { return body_.empty() ? "{\r\n}" : "{\r\n" + body_ + "\r\n}"; }

std::string& multiline_object::member(const char* key) {
  if (!body_.empty()) body_ += ",\r\n";
  body_ += "  ";
  appendJsonString(body_, key, json_text_form::ascii);
  body_ += ": ";
  return body_;
}

}  // namespace io::swagger::server::model
