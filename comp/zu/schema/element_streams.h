#pragma once
// The audio streams an element (object group, channel bed, ambisonics bed)
// carries, layer by layer and optionally only up to a level of its layout:
// one walk that the access unit, the planner and the decoder all use, and
// the growable bit set the access unit collects them into.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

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

// An element of a stream coding group, as the walk needs it.
struct StreamElement {
  static constexpr uint32_t kObjectGroup = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  static constexpr uint32_t kChannelBed = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  static constexpr uint32_t kAmbisonicsBed = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed;

  uint32_t kind = kObjectGroup;
  uint64_t index = 0;
  uint32_t variant = 0;              // channel beds
  bool drop_lfe = false;             // channel beds: classify without LFE and LFE2
  std::span<const uint32_t> groups;  // object groups of a channel bed's top layer

  // The element a sasc header describes; its group list points into it.
  static StreamElement of(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element);
};

// Receives each stream with its layer; false stops the walk.
using StreamVisitor = std::function<bool(uint64_t stream, uint32_t layer)>;

// Visits the element's streams in layer order:
// - an object group: its objects (layer 0); it takes no level;
// - a channel bed variant, layers 0 to `level` (0 to 3, 3 when absent) from
//   the classification of its mask: layer 0 the first channel of each core
//   id, layer 1 the rest of the first mask (a core id again only from its
//   second channel on), layers 2 and 3 the ids each mask adds; after layer 3
//   the objects of the element's groups (layer 3);
// - an ambisonics bed: order by order (layer = order - 1) within `level`, a
//   channel mask inside the bed's (the bed's whole mask when absent).
// False for an element, variant or group that does not exist, a level out of
// range, an unreadable channel list, a channel id outside the 32-bit mask,
// or when visit answers false. Elements are looked up in the configuration's
// data.
[[nodiscard]] bool for_each_element_stream(const StreamElement& element, const vimo_zu_schema_Config_t& config,
                                           std::optional<uint32_t> level, const StreamVisitor& visit);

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

// The highest variant (0 to 3) that carries the stream, from the variant
// masks of the channels on it (channels whose id is in `ignore` left out);
// none when no channel carries it or a mask names a variant above 3.
std::optional<uint32_t> variant_mask_for(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t stream,
                                         std::optional<uint32_t> ignore = std::nullopt);

}  // namespace vimo::zu
