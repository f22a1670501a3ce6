#include "core/io/naft/escape.h"

#include <algorithm>
#include <cstddef>

namespace vimo::naft {

std::string escape(std::string_view text, char opener, char closer) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t open = 0;
  for (char c : text) {
    if (c == '^') {
      out += "^^";
    } else if (c == '\n') {
      out += "^n";
    } else if (c == '\r') {
      out += "^r";
    } else if (c == opener) {
      ++open;
      out += c;
    } else if (c == closer) {
      if (open > 0) {
        --open;
      } else {
        out += '^';
        out += opener;
      }
      out += c;
    } else {
      out += c;
    }
  }
  for (; open > 0; --open) {
    out += '^';
    out += closer;
  }
  return out;
}

std::string escape_name(std::string_view name) { return escape(name, '[', ']'); }

namespace {

bool has_colon_at_depth_zero(std::string_view escaped) {
  long depth = 0;
  for (char c : escaped) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ':' && depth == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string make_pair(std::string_view key, std::string_view value) {
  std::string escaped_key = escape(key, '(', ')');
  std::string out;
  if (has_colon_at_depth_zero(escaped_key)) {
    out = "^(" + escaped_key + "^)";
  } else {
    out = std::move(escaped_key);
  }
  out += ':';
  out += escape(value, '(', ')');
  return out;
}

std::string fence_quote(std::string text, char quote) {
  if (text.empty()) return text;
  if (text.front() == quote) text.insert(text.begin(), ' ');
  if (text.back() == quote) text.push_back(' ');
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = (c == quote) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, quote);
  return fence + text + fence;
}

}  // namespace vimo::naft
