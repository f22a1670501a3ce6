#pragma once

// The multi-line JSON object layout of the application framework's writer,
// which clients and stored state files already hold:
//   {\r\n  "key": value,\r\n  "key": value\r\n}
// CR LF line ends, two blanks of indent, no newline after the closing brace.
// Texts go through jsonAsciiString, so every byte outside printable ASCII is
// a \u escape and the result is plain ASCII.

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// A double the way the framework's writer puts it into JSON: integral values
// below 1e6 keep ".0" (364.0), other values are shortened to the digits that
// matter (0.5, 0.1000000014901161), magnitudes from 1e6 up and down to 1e-5
// use a compact exponent (1.0e7, 2.5e-7); infinities and NaN give null.
std::string multilineNumberText(double value);

class multiline_object {
 public:
  void integer(const char* key, std::int64_t value);
  void number(const char* key, double value);
  void text(const char* key, const std::string& value);
  // An array of texts, one item per line; an empty list is written [].
  void textList(const char* key, const std::vector<std::string>& values);
  std::string str() const;

 private:
  // Starts the next member (its separator and key); its value is appended.
  std::string& member(const char* key);
  std::string body_;
};

}  // namespace io::swagger::server::model
