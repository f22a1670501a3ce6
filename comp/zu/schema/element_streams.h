#pragma once
// The set of audio streams an element (object group, channel bed, ambisonics
// bed) carries, optionally only up to a level of its layout, and the growable
// bit set it is collected into.

#include <cstdint>
#include <optional>

#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/pdu_types.h"
#include "core/std/memory_handle.h"

namespace vimo::zu {

// A set of non-negative integers as a bit array. Members 0 to 63 live in two
// inline words; beyond that the words come from the manager and grow to
// exactly the word that holds the highest member.
class BitSet {
 public:
  explicit BitSet(memory::Manager manager) noexcept : manager_(std::move(manager)) {}
  BitSet(const BitSet&) = delete;
  BitSet& operator=(const BitSet&) = delete;
  ~BitSet();

  // Inserts (value true) or removes i; false only when the storage cannot
  // grow to hold i.
  [[nodiscard]] bool set(uint64_t i, bool value);
  [[nodiscard]] bool contains(uint64_t i) const;
  // 32-bit words held: 2 while inline.
  uint64_t word_count() const { return words_ == nullptr ? 2 : word_count_; }
  uint64_t count() const { return count_; }

 private:
  memory::Manager manager_;
  uint64_t count_ = 0;
  uint32_t* words_ = nullptr;
  uint32_t inline_[2] = {0, 0};
  uint64_t word_count_ = 0;
};

// Adds the streams of the element, up to the level, to the set. For a channel
// bed the level is 0 to 3 (absent: 3); for an ambisonics bed it is a channel
// mask within the bed's; an object group takes no level.
[[nodiscard]] bool collect_element_streams(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element,
                                           const schema::Composer& composer, std::optional<uint32_t> level,
                                           BitSet& set);
// The number of distinct streams of the element; absent when the collection
// fails.
std::optional<uint64_t> element_stream_count(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element,
                                             const schema::Composer& composer, std::optional<uint32_t> level,
                                             const memory::Manager& manager);

}  // namespace vimo::zu
