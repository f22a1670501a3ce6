#pragma once

// The hand-written JSON object text of the REST answers:
//   { "key" : value , "key" : value }
// with arrays written as "[ " items joined by " , " and " ] " (the trailing
// blank is part of the form clients compare). Texts are escaped so that a
// quote, backslash or control character in a name still gives valid JSON.

#include "service/json/json_text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace io::swagger::server::model {

// What a number of an answer that is not finite is written as: JSON has no
// infinity nor NaN, and such a value (a level of a file with infinite
// samples, say) is one that could not be measured.
constexpr double notMeasuredNumber = -145.0;

// A double as a text stream writes it by default (6 significant digits);
// one that is not finite as `notMeasuredNumber`.
std::string streamNumberText(double value);

// The toJsonString texts of a list of models, in order.
template <typename Model>
std::vector<std::string> modelTexts(const std::vector<Model>& models) {
  std::vector<std::string> texts;
  texts.reserve(models.size());
  for (const auto& m : models) texts.push_back(m.toJsonString());
  return texts;
}

class answer_text {
 public:
  answer_text& text(std::string_view key, std::string_view value);
  answer_text& integer(std::string_view key, std::int64_t value);
  answer_text& number(std::string_view key, double value);
  // A value that is already JSON text (a nested model's text), inserted unchanged.
  answer_text& raw(std::string_view key, std::string_view json);
  answer_text& textArray(std::string_view key, const std::vector<std::string>& values);
  answer_text& intArray(std::string_view key, const std::vector<std::int32_t>& values);
  answer_text& numberArray(std::string_view key, const std::vector<double>& values);
  answer_text& rawArray(std::string_view key, const std::vector<std::string>& jsons);

  // "{ " + members joined by " , " + " }".
  std::string str() const;

  // "[ " + items joined by " , " + " ] ".
  static std::string array(const std::vector<std::string>& items);

 private:
  // Starts the next member ("{ " or " , ", then its key): the answer is
  // written into one text as it is built.
  std::string& member(std::string_view key);

  std::string text_;  // "{ " and the members so far; empty before the first
};

}  // namespace io::swagger::server::model
