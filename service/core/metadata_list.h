#pragma once

#include "service/model/metadata_kv.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Edits of a key/value metadata list (sources and albums keep one). Keys stay
// unique as long as the list is changed only through these.

// The longest value a pair keeps (a title, an artist, lyrics): values go
// into the state file, every answer about their source or album and the
// tags of every output. Requests past it are refused; values read from a
// file's tags are cut to it.
inline constexpr std::size_t maxMetadataValueBytes = 4096;
// `value` cut to maxMetadataValueBytes at a UTF-8 character boundary.
std::string boundedMetadataValue(std::string_view value);

// The value of the first pair with the key, or the empty text.
std::string metadataValue(const std::vector<io::swagger::server::model::Metadata_kv>& list, const std::string& key);
// The first pair with the key takes the value (bounded as above); without
// one the pair is appended.
void setMetadataValue(std::vector<io::swagger::server::model::Metadata_kv>& list, const std::string& key,
                      const std::string& value);
// Appends the key with an empty value when no pair has it.
void addMetadataKey(std::vector<io::swagger::server::model::Metadata_kv>& list, const std::string& key);
// Removes the first pair with the key.
void removeMetadataKey(std::vector<io::swagger::server::model::Metadata_kv>& list, const std::string& key);
// Removes every pair whose value is empty.
void removeEmptyMetadata(std::vector<io::swagger::server::model::Metadata_kv>& list);
// Keeps only the pairs whose key is one of the comma-separated keys of
// `keyList` (white space around each key does not count; case counts).
void keepMetadataKeys(std::vector<io::swagger::server::model::Metadata_kv>& list, const std::string& keyList);
