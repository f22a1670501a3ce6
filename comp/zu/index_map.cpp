/*
 * Translates indices through a stored table, or passes them through unchanged in identity mode.
 * Lookups test the mode first, and appends go through push_optional, which turns identity mode
 * away before it grows the table by way of slot.
 */
#include "comp/zu/index_map.h"
#include "core/std/debug_check.h"

#include <limits>

namespace vimo::zu {

IndexMap::IndexMap(uint8_t mode) : mode_(mode == kTable ? kTable : kIdentity) {}

void IndexMap::reset(uint8_t mode) {
  // Tested before the clear, so that an unknown mode does not cost the caller its entries.
  if (mode != kIdentity && mode != kTable) return;
  table_.clear();
  mode_ = mode;
}

uint64_t IndexMap::size() const { return mode_ == kTable ? table_.size() : std::numeric_limits<uint64_t>::max(); }

std::optional<uint64_t> IndexMap::at(uint64_t i) const {
  if (mode_ != kTable) return i;
  if (i >= table_.size()) return std::nullopt;
  return table_[i];
}

std::optional<uint64_t> IndexMap::find_unique(uint64_t value) const {
  if (mode_ != kTable) return value;
  std::optional<uint64_t> found;
  for (uint64_t i = 0; i < table_.size(); ++i) {
    // An unset entry equals no value, so it is passed over here.
    if (table_[i] != value) continue;
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

vimo_ReturnCode_t IndexMap::map(uint64_t& index) const {
  if (mode_ != kTable) return VIMO_RC_OK;
  if (index >= table_.size() || !table_[index]) return VIMO_RC_NOT_FOUND;
  index = *table_[index];
  return VIMO_RC_OK;
}

vimo_ReturnCode_t IndexMap::push(uint64_t value) { return push_optional(value); }

vimo_ReturnCode_t IndexMap::push_unset() { return push_optional(std::nullopt); }

vimo_ReturnCode_t IndexMap::push_optional(const std::optional<uint64_t>& value) {
  if (mode_ != kTable) return VIMO_FAIL(VIMO_RC_ERROR, "a value pushed to a map that is no table");
  slot(table_.size()) = value;
  return VIMO_RC_OK;
}

std::optional<uint64_t>& IndexMap::slot(uint64_t i) {
  // Growing can move the entries, so references taken from earlier calls may no longer be valid.
  if (i >= table_.size()) table_.resize(i + 1);
  return table_[i];
}

}  // namespace vimo::zu
