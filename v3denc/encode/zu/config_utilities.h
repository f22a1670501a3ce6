#pragma once
// Small utilities the configuration steps share: messages, names and texts,
// coverage checks and searches over the Zu configuration, and helpers on
// records.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// 0 when the condition holds; else an Error message with the text and
// return code 1, and 1, with the text (a literal: it is kept, not copied) as
// the refusal's reason.
vimo_ReturnCode_t require(const ConcurrentConfig& config, bool condition, const char* text);

// Fills an empty schema name list from the metadata names, one part per
// name, storage from the Zu configuration's manager. False for a language
// code that is not three letters, a list already filled, or no memory.
[[nodiscard]] bool copy_names(const ConcurrentConfig& config, vimo::Vector<vimo_zu_schema_Name_t>& names,
                              const vimo::Vector<vimo_vpm_v1_Name_t>& source);

// n zeroed bytes from the Zu configuration's manager; null without one.
char* allocate_text(const ConcurrentConfig& config, uint64_t n);

// Every channel of variant v has its stream in `streams` (an empty range
// is covered); the second form leaves LFE and LFE2 out.
bool covers_variant(std::span<const vimo_zu_schema_Channel_t> channels, uint64_t v, std::span<const uint64_t> streams);

bool covers_variant_without_lfe(std::span<const vimo_zu_schema_Channel_t> channels, uint64_t v,
                                std::span<const uint64_t> streams);

// Every object's stream is in `streams`; an empty object range is covered.
bool covers_objects(std::span<const vimo_zu_schema_Object_t> objects, std::span<const uint64_t> streams);

// A transparent or lossy waveform coding: one that codes to a bit rate.
bool is_rated(int32_t type);

// Bit k of an 8-bit variant mask (k modulo 32: from 8 on never set).
bool has_variant_bit(uint8_t mask, uint64_t k);

// The first stream equal to the value; an empty value matches nothing.
const uint64_t* find_stream(std::span<const uint64_t> streams, const std::optional<uint64_t>& value);

// The first channel with that id whose variant mask has bit v.
const vimo_zu_schema_Channel_t* find_channel(std::span<const vimo_zu_schema_Channel_t> channels, vimo_channel_Id_t id,
                                             uint64_t v);

// The first pair of `pairs` that `others` lacks.
const std::pair<uint64_t, uint64_t>* find_missing_pair(std::span<const std::pair<uint64_t, uint64_t>> pairs,
                                                       std::span<const std::pair<uint64_t, uint64_t>> others);

// Three letters, as a language code must be.
bool is_language_code(const char (&code)[3]);

// An Error message about one element: pieces text, value, text (and
// optionally value, text), with `code` as its return code.
template <typename... Pieces>
void send_element_error(const ConcurrentConfig& config, vimo_ReturnCode_t code, const Pieces&... pieces) {
  config.sender.send_composed(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, code, pieces...);
}

// The first (optional id, value) record equal to `wanted`: two ids are
// equal when both are empty or hold the same value.
template <typename Record>
const Record* find_record(std::span<const Record> records, const Record& wanted) {
  const auto it = std::find_if(records.begin(), records.end(),
                               [&](const Record& r) { return r.id == wanted.id && r.value == wanted.value; });
  return it == records.end() ? nullptr : &*it;
}

template <typename Ref>
bool holds_ref(std::span<const Ref> refs, uint32_t ref_idx) {
  return std::any_of(refs.begin(), refs.end(), [&](const Ref& r) { return r.ref_idx == ref_idx; });
}

// Keeps the larger value with its two lists.
template <typename Value, typename List>
void keep_maximum(Value& stored, List& a, List& b, const Value& candidate, const List& candidate_a,
                  const List& candidate_b) {
  if (!(stored < candidate)) return;
  stored = candidate;
  a = candidate_a;
  b = candidate_b;
}

// Sorts the records into their order.
inline void order_settings(std::vector<SettingsRecord>& records) { std::sort(records.begin(), records.end()); }

// Removes the records whose stream list is empty, keeping the order of
// the others; how many were removed.
template <typename Record>
uint64_t drop_empty_records(std::vector<Record>& records) {
  const auto removed = std::erase_if(records, [](const Record& r) { return r.streams.empty(); });
  return static_cast<uint64_t>(removed);
}

// Any element of the range holds a value.
template <typename T>
bool any_set(std::span<const std::optional<T>> values) {
  return std::any_of(values.begin(), values.end(), [](const std::optional<T>& v) { return v.has_value(); });
}

// Marks a flagged optional record present and zeroes its value.
template <typename T>
T& default_settings(vimo::Optional<T>& settings) {
  settings.valid = 1;
  std::memset(static_cast<void*>(&settings.value), 0, sizeof(T));
  return settings.value;
}

}  // namespace vimo::v3denc::v1::encode::zu
