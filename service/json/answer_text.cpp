#include "service/json/answer_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace io::swagger::server::model {

namespace {

// A stream's default text of a double is printf's "%.6g" in the classic
// locale, which to_chars with that precision is specified to write, without
// a stream and its locale set up for every number of an answer.
void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) value = notMeasuredNumber;
  char buf[64];
  const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  if (error == std::errc()) {
    out.append(buf, end);
    return;
  }
  const int length = std::snprintf(buf, sizeof buf, "%.6g", value);
  out.append(buf, static_cast<std::size_t>(length > 0 ? length : 0));
}

template <typename Items, typename Append>
void appendArray(std::string& out, const Items& items, Append append) {
  out += "[ ";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += " , ";
    first = false;
    append(out, item);
  }
  out += " ] ";
}

}  // namespace

std::string streamNumberText(double value) {
  std::string text;
  appendNumber(text, value);
  return text;
}

std::string answer_text::array(const std::vector<std::string>& items) {
  std::string out;
  appendArray(out, items, [](std::string& o, const std::string& item) { o += item; });
  return out;
}

std::string& answer_text::member(std::string_view key) {
  if (text_.empty()) {
    text_ = "{ ";
  } else {
    text_ += " , ";
  }
  appendJsonString(text_, key, json_text_form::utf8);
  text_ += " : ";
  return text_;
}

answer_text& answer_text::raw(std::string_view key, std::string_view json) {
  member(key) += json;
  return *this;
}

answer_text& answer_text::text(std::string_view key, std::string_view value) {
  appendJsonString(member(key), value, json_text_form::utf8);
  return *this;
}

answer_text& answer_text::integer(std::string_view key, std::int64_t value) {
  char buf[24];
  const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value);
  member(key).append(buf, end);
  return *this;
}

answer_text& answer_text::number(std::string_view key, double value) {
  appendNumber(member(key), value);
  return *this;
}

answer_text& answer_text::textArray(std::string_view key, const std::vector<std::string>& values) {
  appendArray(member(key), values,
              [](std::string& o, const std::string& v) { appendJsonString(o, v, json_text_form::utf8); });
  return *this;
}

answer_text& answer_text::intArray(std::string_view key, const std::vector<std::int32_t>& values) {
  appendArray(member(key), values, [](std::string& o, std::int32_t v) {
    char buf[16];
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, v);
    o.append(buf, end);
  });
  return *this;
}

answer_text& answer_text::numberArray(std::string_view key, const std::vector<double>& values) {
  appendArray(member(key), values, [](std::string& o, double v) { appendNumber(o, v); });
  return *this;
}

answer_text& answer_text::rawArray(std::string_view key, const std::vector<std::string>& jsons) {
  appendArray(member(key), jsons, [](std::string& o, const std::string& item) { o += item; });
  return *this;
}

std::string answer_text::str() const {
  if (text_.empty()) return "{  }";
  std::string out;
  out.reserve(text_.size() + 2);
  out += text_;
  out += " }";
  return out;
}

}  // namespace io::swagger::server::model
