#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest value a log line quotes by default; a name is never printed longer.
inline constexpr std::size_t defaultLogTextBytes = 128;
// Paths are quoted further, so that the file they name stays recognisable.
inline constexpr std::size_t logPathBytes = 1024;

// Every value that goes into a log line passes through here, so that text
// from a request can never start a line of its own or steer the terminal:
// control characters (C0, DEL, C1), the Unicode line and paragraph
// separators and bytes that are not UTF-8 are written as escapes ("\n",
// "\x1b", "\u2028"), a backslash as "\\". A value longer than `maxBytes`
// is cut there and ends with "...(N bytes)", N the length of the whole value.
std::string logText(std::string_view value, std::size_t maxBytes = defaultLogTextBytes);
