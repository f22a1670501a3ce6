#pragma once
// The configuration of a Zu encode run as a task plan: turns the encodes of
// the production metadata into a Zu configuration and the plan's entries.
// This header holds the members that the building steps use; the steps
// themselves are grouped by concern in the files beside it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/content.h"
#include "comp/zu/schema/managed_config.h"
#include "core/std/return_code.h"
#include "v3denc/core/msg/sender.h"

namespace vimo::v3denc::v1::encode::zu {

class ConcurrentConfig {
 public:
  ConcurrentConfig() = default;
  explicit ConcurrentConfig(msg::Sender sender, vimo::zu::schema::ManagedConfig* zu = nullptr)
      : sender_(std::move(sender)), zu_(zu) {}

  const msg::Sender& sender() const { return sender_; }
  vimo::zu::schema::ManagedConfig* zu() const { return zu_; }

  // ---- messages ----

  // An Error message about one element: pieces text, value, text (and
  // optionally value, text), with `code` as its return code.
  template <typename... Pieces>
  void send_element_error(vimo_ReturnCode_t code, const Pieces&... pieces) const {
    sender_.send_composed(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, code, pieces...);
  }

  // 0 when the condition holds; else an Error message with the text and
  // return code 1, and 1.
  vimo_ReturnCode_t require(bool condition, const char* text) const;

  // ---- names and texts ----

  // Fills an empty schema name list from the metadata names, one part per
  // name, storage from the Zu configuration's manager. False for a language
  // code that is not three letters, a list already filled, or no memory.
  [[nodiscard]] bool copy_names(vimo::Vector<vimo_zu_schema_Name_t>& names,
                                const vimo::Vector<vimo_vpm_v1_Name_t>& source) const;
  // n zeroed bytes from the Zu configuration's manager; null without one.
  char* allocate_text(uint64_t n) const;

  // ---- coverage checks and searches of the parametric set-up ----

  // Every channel of variant v has its stream in `streams` (an empty range
  // is covered); the second form leaves LFE and LFE2 out.
  static bool covers_variant(std::span<const vimo_zu_schema_Channel_t> channels, uint64_t v,
                             std::span<const uint64_t> streams);
  static bool covers_variant_without_lfe(std::span<const vimo_zu_schema_Channel_t> channels, uint64_t v,
                                         std::span<const uint64_t> streams);
  // Every object's stream is in `streams`; an empty object range is covered.
  static bool covers_objects(std::span<const vimo_zu_schema_Object_t> objects, std::span<const uint64_t> streams);

  // Bit k of an 8-bit variant mask (k modulo 32: from 8 on never set).
  static bool has_variant_bit(uint8_t mask, uint64_t k);
  // The first stream equal to the value; an empty value matches nothing.
  static const uint64_t* find_stream(std::span<const uint64_t> streams, const std::optional<uint64_t>& value);
  // The first channel with that id whose variant mask has bit v.
  static const vimo_zu_schema_Channel_t* find_channel(std::span<const vimo_zu_schema_Channel_t> channels,
                                                      vimo_channel_Id_t id, uint64_t v);
  // The first pair of `pairs` that `others` lacks.
  static const std::pair<uint64_t, uint64_t>* find_missing_pair(std::span<const std::pair<uint64_t, uint64_t>> pairs,
                                                                std::span<const std::pair<uint64_t, uint64_t>> others);
  // The first (optional id, value) record equal to `wanted`: two ids are
  // equal when both are empty or hold the same value.
  template <typename Record>
  static const Record* find_record(std::span<const Record> records, const Record& wanted) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const Record& r) { return r.id == wanted.id && r.value == wanted.value; });
    return it == records.end() ? nullptr : &*it;
  }
  template <typename Ref>
  static bool holds_ref(std::span<const Ref> refs, uint32_t ref_idx) {
    return std::any_of(refs.begin(), refs.end(), [&](const Ref& r) { return r.ref_idx == ref_idx; });
  }

  // ---- small utilities ----

  // Removes the records whose stream list is empty, keeping the order of
  // the others; how many were removed.
  template <typename Record>
  static uint64_t drop_empty_records(std::vector<Record>& records) {
    const auto removed = std::erase_if(records, [](const Record& r) { return r.streams.empty(); });
    return static_cast<uint64_t>(removed);
  }
  // Any element of the range holds a value.
  template <typename T>
  static bool any_set(std::span<const std::optional<T>> values) {
    return std::any_of(values.begin(), values.end(), [](const std::optional<T>& v) { return v.has_value(); });
  }
  // Marks a flagged optional record present and zeroes its value.
  template <typename T>
  static T& default_settings(vimo::Optional<T>& settings) {
    settings.valid = 1;
    std::memset(static_cast<void*>(&settings.value), 0, sizeof(T));
    return settings.value;
  }

 private:
  msg::Sender sender_;
  vimo::zu::schema::ManagedConfig* zu_ = nullptr;
};

}  // namespace vimo::v3denc::v1::encode::zu
