#pragma once
// Escaping and fencing of NAFT text. The caret is the escape character: a
// doubled caret stands for one caret, "^n" and "^r" for a line feed and a
// carriage return, and a caret before any other character is an inserted
// delimiter that stands for nothing. After escaping, the delimiters of a text
// are balanced, so a reader finds the end of a leaf or heading by counting.

#include <string>
#include <string_view>

namespace vimo::naft {

// Doubles every caret, writes line breaks as "^n"/"^r" (so no outside text can
// break a line of the output), then balances opener/closer pairs: an unmatched
// closer gets "^" + opener in front, every opener left open gets "^" + closer
// appended.
std::string escape(std::string_view text, char opener, char closer);

// A node name escaped for "[" and "]".
std::string escape_name(std::string_view name);

// The text between the parentheses of a leaf: the escaped key (wrapped in "^("
// and "^)" when it holds ':' at parenthesis depth 0), ':', the escaped value.
std::string make_pair(std::string_view key, std::string_view value);

// Fences a text like inline code with a run of `quote` one longer than the
// longest run inside it; a space separates a fence from a quote character at
// either end of the text. The empty text stays empty.
std::string fence_quote(std::string text, char quote);

}  // namespace vimo::naft
