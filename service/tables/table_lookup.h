#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

// The two shapes of the option tables: id -> text and text -> id. Text keys compare
// byte by byte and case-sensitively; the transparent comparator lets callers look up
// a string_view or a literal without building a string.
using IdTextMap = std::map<int32_t, std::string>;
using TextIdMap = std::map<std::string, int32_t, std::less<>>;
using TextTextMap = std::map<std::string, std::string, std::less<>>;

// Lookups never add an entry and never throw; each gives its documented fallback.

// The text of an id, or the empty text when the table lacks the id.
const std::string& textOf(const IdTextMap& table, int32_t id);

// The id of a text, or 0 when the table lacks the text.
int32_t idOf(const TextIdMap& table, std::string_view text);

// The text of an id, or null when the table lacks the id.
const std::string* findText(const IdTextMap& table, int32_t id);

// The id of a text, or null when the table lacks the text.
const int32_t* findId(const TextIdMap& table, std::string_view text);

// The text -> id table of an id -> text table (every pair turned round).
TextIdMap inverseOf(const IdTextMap& names);

// The text stored under a text key, or null when the table lacks the key.
const std::string* findText(const TextTextMap& table, std::string_view key);
