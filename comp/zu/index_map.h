#pragma once
// A small map between two index spaces (stream indices of the codec
// configuration and ids of the production metadata). In identity mode every
// index maps to itself and nothing is stored; in table mode entry i holds the
// value of index i, and an entry can exist without a value.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/std/return_code.h"

namespace vimo::zu {

class IndexMap {
 public:
  static constexpr uint8_t kIdentity = 0;
  static constexpr uint8_t kTable = 1;

  // Mode 1 gives an empty table; any other value the identity.
  explicit IndexMap(uint8_t mode = kIdentity);

  // Mode 0 or 1 discards the table and selects that mode; any other value
  // changes nothing.
  void reset(uint8_t mode);

  uint8_t mode() const { return mode_; }
  // The entry count; all ones in identity mode.
  uint64_t size() const;

  // Identity: i itself. Table: entry i as stored (possibly unset), unset past
  // the end.
  [[nodiscard]] std::optional<uint64_t> at(uint64_t i) const;
  // Identity: the value itself. Table: the position of the one set entry
  // holding the value; unset for none or several.
  [[nodiscard]] std::optional<uint64_t> find_unique(uint64_t value) const;
  // Replaces the index by its entry's value; 27 (index unchanged) when that
  // entry is missing or unset. The identity leaves it and answers 0.
  vimo_ReturnCode_t map(uint64_t& index) const;

  // Appending answers 1 and changes nothing in identity mode.
  vimo_ReturnCode_t push(uint64_t value);
  vimo_ReturnCode_t push_unset();
  vimo_ReturnCode_t push_optional(const std::optional<uint64_t>& value);

  // Entry i, growing the table with unset entries to i + 1 when needed.
  std::optional<uint64_t>& slot(uint64_t i);
  // Entry i without a bounds test: for callers that checked size().
  std::optional<uint64_t>& entry(uint64_t i) { return table_[i]; }
  const std::optional<uint64_t>& entry(uint64_t i) const { return table_[i]; }

  friend bool operator==(const IndexMap&, const IndexMap&) = default;

 private:
  std::vector<std::optional<uint64_t>> table_;
  uint8_t mode_ = kIdentity;
};

}  // namespace vimo::zu
