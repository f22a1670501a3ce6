/*
 * Looks up and edits pairs in a vector the caller owns, by linear search with an exact,
 * case-sensitive key match. Lookups and single edits stop at the first match, while the two
 * filters go through the whole list and leave the remaining pairs in order. Nothing here locks, so
 * callers sharing a list have to guard it themselves.
 */
#include "service/core/metadata_list.h"

#include <algorithm>

using io::swagger::server::model::Metadata_kv;

namespace {

// The predicate refers to the caller's key and must not outlive it, so use it only within the call
// it is passed to.
auto withKey(const std::string& key) {
  return [&key](const Metadata_kv& pair) { return pair.getId() == key; };
}

std::string trimmed(const std::string& text) {
  constexpr const char* blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string boundedMetadataValue(std::string_view value) {
  if (value.size() <= maxMetadataValueBytes) return std::string(value);
  // value[keep] is the first byte dropped. While it is a continuation byte the cut moves back:
  // with a two-byte character at 4095 and 4096, keep goes from 4096 to 4095 and the whole
  // character is left out.
  std::size_t keep = maxMetadataValueBytes;
  while (keep > 0 && (static_cast<unsigned char>(value[keep]) & 0xC0u) == 0x80u) --keep;
  return std::string(value.substr(0, keep));
}

std::string metadataValue(const std::vector<Metadata_kv>& list, const std::string& key) {
  const auto found = std::find_if(list.begin(), list.end(), withKey(key));
  return found == list.end() ? std::string() : found->getValue();
}

void setMetadataValue(std::vector<Metadata_kv>& list, const std::string& key, const std::string& value) {
  const auto found = std::find_if(list.begin(), list.end(), withKey(key));
  if (found != list.end())
    found->setValue(boundedMetadataValue(value));
  else
    list.emplace_back(key, boundedMetadataValue(value));
}

void addMetadataKey(std::vector<Metadata_kv>& list, const std::string& key) {
  if (std::none_of(list.begin(), list.end(), withKey(key))) list.emplace_back(key, "");
}

void removeMetadataKey(std::vector<Metadata_kv>& list, const std::string& key) {
  const auto found = std::find_if(list.begin(), list.end(), withKey(key));
  if (found != list.end()) list.erase(found);
}

void removeEmptyMetadata(std::vector<Metadata_kv>& list) {
  std::erase_if(list, [](const Metadata_kv& pair) { return pair.getValue().empty(); });
}

void keepMetadataKeys(std::vector<Metadata_kv>& list, const std::string& keyList) {
  std::vector<std::string> keys;
  // The piece after the last comma is taken before the loop ends, so "a, b," gives "a", "b" and
  // "". An empty keyList gives just the empty key, which removes every pair that has a non-empty
  // one.
  for (std::size_t start = 0;;) {
    const std::size_t comma = keyList.find(',', start);
    keys.push_back(trimmed(keyList.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::erase_if(list, [&keys](const Metadata_kv& pair) {
    return std::find(keys.begin(), keys.end(), pair.getId()) == keys.end();
  });
}
