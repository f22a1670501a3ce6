#pragma once

// The flat property-tree JSON form shared by the REST models: every value is
// a JSON string, keys in put order, one compact line ending in a newline.
// Reading never throws for a bad or missing value (the caller's default is
// used); only text that is not JSON throws json_parser_error.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/ptree.hpp>

namespace io::swagger::server::model::json_tree {

using Tree = boost::property_tree::ptree;
// What every fromJsonString throws for text that is not JSON.
using parse_error = boost::property_tree::json_parser::json_parser_error;

// Parses a whole JSON text. Throws boost::property_tree::json_parser_error
// for text that is not JSON, that nests deeper than the reader allows, or
// whose keys or strings are not well-formed UTF-8.
Tree parse(const std::string& text);

// Compact form: {"k":"v",...} followed by one newline.
std::string write(const Tree& tree);

// Writers: each puts one key as a direct child, replacing an earlier value.
void putText(Tree& tree, std::string_view key, std::string_view value);
void putInt(Tree& tree, std::string_view key, std::int64_t value);
void putDouble(Tree& tree, std::string_view key, double value);  // 17 significant digits
void putFloat(Tree& tree, std::string_view key, float value);    // 9 significant digits
void putOnOff(Tree& tree, std::string_view key, bool value);
void putTrueFalse(Tree& tree, std::string_view key, bool value);

// The compact form of a flat object written straight from its members, the
// text `write` gives for a tree made with the puts above with these keys
// (each key once), without building the tree: for the models written at
// every save of the state file.
class flat_text {
 public:
  flat_text& text(std::string_view key, std::string_view value);
  flat_text& integer(std::string_view key, std::int64_t value);
  flat_text& real(std::string_view key, double value);   // as putDouble
  flat_text& single(std::string_view key, float value);  // as putFloat
  flat_text& onOff(std::string_view key, bool value);
  flat_text& trueFalse(std::string_view key, bool value);
  // The whole text, newline included.
  std::string str() const;

 private:
  std::string body_;
};

// Value conversions on their own (number texts in the written form).
std::string doubleText(double value);
std::string floatText(float value);
[[nodiscard]] bool parseInt32(std::string_view text, std::int32_t& out);
[[nodiscard]] bool parseInt64(std::string_view text, std::int64_t& out);
[[nodiscard]] bool parseDouble(std::string_view text, double& out);
[[nodiscard]] bool parseFloat(std::string_view text, float& out);

// Readers: the key's value from the top level of the tree, or `fallback`
// when the key is absent or its text does not convert.
const Tree* child(const Tree& tree, std::string_view key);
std::string readText(const Tree& tree, std::string_view key, const std::string& fallback);
std::int32_t readInt(const Tree& tree, std::string_view key, std::int32_t fallback);
std::int64_t readInt64(const Tree& tree, std::string_view key, std::int64_t fallback);
double readDouble(const Tree& tree, std::string_view key, double fallback);
float readFloat(const Tree& tree, std::string_view key, float fallback);
// Set exactly when the text is "on"; `fallbackText` is "on" or "off".
bool readOnOff(const Tree& tree, std::string_view key, std::string_view fallbackText);
// 0/1 first, then the words "true"/"false".
bool readTrueFalse(const Tree& tree, std::string_view key, bool fallback);

}  // namespace io::swagger::server::model::json_tree
