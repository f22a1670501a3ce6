#include "service/json/answer_text.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace io::swagger::server::model {

std::string streamNumberText(double value) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << (std::isfinite(value) ? value : notMeasuredNumber);
  return s.str();
}

std::string answer_text::array(const std::vector<std::string>& items) {
  std::string out = "[ ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += " , ";
    out += items[i];
  }
  out += " ] ";
  return out;
}

answer_text& answer_text::raw(std::string_view key, std::string_view json) {
  std::string m = quotedJsonText(key);
  m += " : ";
  m += json;
  members_.push_back(std::move(m));
  return *this;
}

answer_text& answer_text::text(std::string_view key, std::string_view value) { return raw(key, quotedJsonText(value)); }

answer_text& answer_text::integer(std::string_view key, std::int64_t value) { return raw(key, std::to_string(value)); }

answer_text& answer_text::number(std::string_view key, double value) { return raw(key, streamNumberText(value)); }

answer_text& answer_text::textArray(std::string_view key, const std::vector<std::string>& values) {
  std::vector<std::string> items;
  items.reserve(values.size());
  for (const auto& v : values) items.push_back(quotedJsonText(v));
  return raw(key, array(items));
}

answer_text& answer_text::intArray(std::string_view key, const std::vector<std::int32_t>& values) {
  std::vector<std::string> items;
  items.reserve(values.size());
  for (auto v : values) items.push_back(std::to_string(v));
  return raw(key, array(items));
}

answer_text& answer_text::numberArray(std::string_view key, const std::vector<double>& values) {
  std::vector<std::string> items;
  items.reserve(values.size());
  for (auto v : values) items.push_back(streamNumberText(v));
  return raw(key, array(items));
}

answer_text& answer_text::rawArray(std::string_view key, const std::vector<std::string>& jsons) {
  return raw(key, array(jsons));
}

std::string answer_text::str() const {
  std::string out = "{ ";
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i) out += " , ";
    out += members_[i];
  }
  out += " }";
  return out;
}

}  // namespace io::swagger::server::model
