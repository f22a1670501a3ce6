/*
 * Implements the option table lookups: the find functions return a pointer into the table or null,
 * and textOf and idOf turn that null into a fallback value.
 */
#include "service/tables/table_lookup.h"

const std::string& textOf(const IdTextMap& table, int32_t id) {
  // Static, so the returned reference stays valid after the call.
  static const std::string empty;
  const std::string* text = findText(table, id);
  return text ? *text : empty;
}

int32_t idOf(const TextIdMap& table, std::string_view text) {
  const int32_t* id = findId(table, text);
  return id ? *id : 0;
}

const std::string* findText(const IdTextMap& table, int32_t id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : &it->second;
}

const int32_t* findId(const TextIdMap& table, std::string_view text) {
  auto it = table.find(text);
  return it == table.end() ? nullptr : &it->second;
}

const std::string* findText(const TextTextMap& table, std::string_view key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

TextIdMap inverseOf(const IdTextMap& names) {
  TextIdMap ids;
  // emplace keeps the first pair, so of ids 1 and 2 sharing a text, 1 wins.
  for (const auto& [id, name] : names) ids.emplace(name, id);
  return ids;
}
