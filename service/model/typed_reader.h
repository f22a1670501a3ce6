#pragma once

// Reads the flat property-tree form of a model from a request body or a
// stored text while checking each read member's JSON type. The property
// tree keeps every value as text, so null, true and an object's or array's
// absence of text would otherwise be read as the texts "null", "true" or ""
// (a null password became the password "null"). A member that holds a type
// its field cannot take makes the read throw json_tree::parse_error, which
// the handlers answer with 400 before anything is stored:
// - a text takes a JSON string only;
// - a number takes a number or a string (the service writes numbers as
//   strings; a string that is no number keeps the reading default);
// - an on/off or true/false flag takes a string, a number or a boolean.
// Null, objects and arrays are taken by none of them.

#include "service/json/json_tree.h"
#include "service/model/json_value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace io::swagger::server::model {

class typed_reader {
 public:
  // Throws json_tree::parse_error for text that is not JSON.
  explicit typed_reader(const std::string& text);

  const json_tree::Tree& tree() const { return tree_; }

  // The json_tree readers with the type check above; `fallback` when the
  // member is absent (or, for numbers, its text does not convert).
  std::string text(std::string_view key, const std::string& fallback);
  std::int32_t integer(std::string_view key, std::int32_t fallback);
  std::int64_t integer64(std::string_view key, std::int64_t fallback);
  double real(std::string_view key, double fallback);
  float real32(std::string_view key, float fallback);
  bool onOff(std::string_view key, std::string_view fallbackText);
  bool trueFalse(std::string_view key, bool fallback);
  // A flag's text as it stands ("on", "true", "1"), for fields that take
  // several spellings.
  std::string flagText(std::string_view key, const std::string& fallback);

  // Throws json_tree::parse_error when none of the members read so far was
  // present: a body that holds nothing of the model.
  void requireAnyPresent() const;

 private:
  enum class field { text, number, flag };
  // Throws when the member is present with a type `kind` cannot take.
  void check(std::string_view key, field kind);

  json_tree::Tree tree_;
  json_value typed_;
  bool anyPresent_ = false;
};

}  // namespace io::swagger::server::model
