#pragma once

// A typed JSON document for the request bodies that carry nested objects and
// arrays (configs, output settings, programmes, group edits, albums). Unlike
// the flat property-tree form it keeps each value's JSON type, so an empty
// object, an empty string and null stay apart, and it converts values the
// lenient way those bodies are read (true as 1, "12" as 12, 7.9 as 7).

#include "service/json/json_text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace io::swagger::server::model {

class json_value {
 public:
  enum class kind { null, boolean, number, string, array, object };

  // Parses a whole text. Throws json_tree::parse_error (the same error the
  // property-tree readers throw) for text that is not JSON, nests too deep,
  // or holds a key or string that is not well-formed UTF-8.
  // Empty member keys are accepted.
  static json_value parse(std::string_view text);

  kind type() const { return kind_; }
  bool isObject() const { return kind_ == kind::object; }
  bool isArray() const { return kind_ == kind::array; }
  bool isString() const { return kind_ == kind::string; }

  // First member with this key of an object; nullptr when absent or not an object.
  const json_value* find(std::string_view key) const;
  // find() for a member a text, number or flag field reads: throws
  // json_tree::parse_error naming the key when it holds null, an object or an
  // array, which no such field takes (null would read as 0 or "").
  const json_value* scalar(std::string_view key) const;
  const std::vector<json_value>& items() const { return items_; }
  const std::vector<std::pair<std::string, json_value>>& members() const { return members_; }
  // The exact source text of an object (for handing a member object to a model
  // reader); empty for other kinds.
  const std::string& sourceText() const { return source_; }

  // Conversions: numbers truncate toward zero, true/false give 1/0, a string
  // gives the integer it starts with (0 when none), anything else 0.
  std::int32_t toInt() const;
  std::int64_t toInt64() const;
  double toDouble() const;
  // A string's characters, a number's literal, true/false as "1"/"0", else empty.
  std::string toText() const;

 private:
  friend class json_value_parser;
  kind kind_ = kind::null;
  bool bool_ = false;
  std::string text_;  // string content or number literal
  std::string source_;
  std::vector<json_value> items_;
  std::vector<std::pair<std::string, json_value>> members_;
};

}  // namespace io::swagger::server::model
