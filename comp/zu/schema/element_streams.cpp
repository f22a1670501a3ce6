/*
 * Walks the audio streams of one element layer by layer and hands each to a visitor, which can
 * stop the walk. StreamElement::of turns an element description into the input of the walk, and
 * for_each_element_stream picks the routine for its kind. The collecting functions feed the
 * visited streams into a BitSet, which leaves the distinct ones. A walk can fail after some
 * streams were already visited, so callers must not use partial results. variant_mask_for goes the
 * other way, from a stream to the highest variant that uses it.
 */
#include "comp/zu/schema/element_streams.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "comp/base/layout_mask.h"
#include "comp/zu/mix/order_masks.h"
#include "comp/zu/schema/config_writer.h"

namespace vimo::zu {

BitSet::~BitSet() {
  if (words_ != nullptr) manager_.deallocate(words_);
}

// Any i beyond the storage makes it grow, even for a removal. For example, 100 lies in word 3, so
// the two inline words become four.
bool BitSet::set(uint64_t i, bool value) {
  const uint64_t word = i / 32;
  if (word >= word_count()) {
    const uint64_t new_count = word + 1;
    // The manager takes 32-bit sizes; a larger request fails there.
    if (new_count > (uint64_t{1} << 40)) return false;
    auto* grown = static_cast<uint32_t*>(manager_.allocate(new_count * 4, 4));
    if (grown == nullptr) return false;
    std::memset(grown, 0, new_count * 4);
    // word_count() depends on words_ and word_count_, so the old words are copied before either
    // changes and freed only after the copy. The zeroed rest makes the newly covered numbers
    // absent.
    const uint32_t* old = words_ == nullptr ? inline_ : words_;
    std::memcpy(grown, old, word_count() * 4);
    if (words_ != nullptr) manager_.deallocate(words_);
    words_ = grown;
    word_count_ = new_count;
  }
  uint32_t* words = words_ == nullptr ? inline_ : words_;
  const uint32_t bit = uint32_t{1} << (i % 32);
  // count_ moves only when the bit does, so a stream inserted twice counts once.
  // element_stream_count relies on this.
  if (((words[word] & bit) != 0) == value) return true;
  if (value) {
    words[word] |= bit;
    ++count_;
  } else {
    words[word] &= ~bit;
    --count_;
  }
  return true;
}

bool BitSet::contains(uint64_t i) const {
  if (i / 32 >= word_count()) return false;
  const uint32_t* words = words_ == nullptr ? inline_ : words_;
  return (words[i / 32] >> (i % 32)) & 1u;
}

namespace {

// The id is tested first because shifting a 32-bit value by 32 or more is undefined.
bool has(uint32_t mask, uint32_t id) { return id < 32 && ((mask >> id) & 1u) != 0; }

const vimo_zu_schema_Bed_t* bed_at(const vimo_zu_schema_Config_t& config, uint64_t index) {
  const auto& beds = config.data.beds;
  return index < beds.count && beds.data != nullptr ? &beds.data[index] : nullptr;
}

bool visit_group(const vimo_zu_schema_Config_t& config, uint64_t index, uint32_t layer, const StreamVisitor& visit) {
  const auto& groups = config.data.object_groups;
  if (index >= groups.count || groups.data == nullptr) return false;
  const auto& objects = groups.data[index].objects;
  if (!schema::readable(objects)) return false;
  for (const auto& object : objects)
    if (!visit(object.audio_stream_idx, layer)) return false;
  return true;
}

bool visit_ambisonics(const vimo_zu_schema_Config_t& config, uint64_t index, std::optional<uint32_t> level,
                      const StreamVisitor& visit) {
  const auto* b = bed_at(config, index);
  if (b == nullptr || b->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) return false;
  const auto& bed = b->config.ambisonics;
  if (!schema::readable(bed.channels)) return false;
  const uint32_t whole = bed.variants[0];
  const uint32_t mask = level.value_or(whole);
  // A level can only narrow the bed; a bit outside the bed's own mask fails before any visit.
  if ((mask & ~whole) != 0) return false;
  uint32_t below = 0;
  uint32_t layer = 0;
  // Each mask includes the channels of the orders before it, and below filters those out so that a
  // channel is visited only in its lowest layer. With masks 0xF and then 0x1FF, channels 0 to 3
  // come in layer 0 and channels 4 to 8 in layer 1.
  for (uint32_t order : contained_order_masks(mask)) {
    for (const auto& channel : bed.channels) {
      const auto id = static_cast<uint32_t>(channel.id);
      if (has(order, id) && !has(below, id) && !visit(channel.audio_stream_idx, layer)) return false;
    }
    below = order;
    ++layer;
  }
  return true;
}

bool visit_channel_bed(const StreamElement& element, const vimo_zu_schema_Config_t& config,
                       std::optional<uint32_t> level, const StreamVisitor& visit) {
  const uint32_t top = level.value_or(3);
  if (top > 3) return false;
  const auto* b = bed_at(config, element.index);
  if (b == nullptr || b->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
  const auto& bed = b->config.channels;
  // Cutting the count to the capacity lets the next check bound variant both as an index into the
  // masks and as a shift.
  const uint64_t variants = std::min<uint64_t>(bed.variants.count, bed.variants.capacity());
  if (element.variant >= variants || !schema::readable(bed.channels)) return false;
  const uint32_t variant = element.variant;
  const layout::MaskLayers m = layout::classify_mask(element.drop_lfe, bed.variants.data[variant]);
  const uint32_t masks[4] = {m.base, m.layer1, m.layer2, m.full};
  // All ids of the variant are checked before the first visit, so a bad one fails without
  // reporting any stream. The signed 64-bit value catches negative ids, and the range keeps the
  // shift by id below defined.
  for (const auto& channel : bed.channels) {
    const auto id = static_cast<int64_t>(channel.id);
    if (((channel.variant_mask >> variant) & 1u) != 0 && (id < 0 || id >= 32)) return false;
  }
  for (uint32_t layer = 0; layer <= top; ++layer) {
    // Whether an id has been met before, over the whole variant.
    uint32_t seen = 0;
    // seen starts empty for each layer, so every pass agrees on which channel is the first of its
    // id. Take core ids 0 and 1, a first layer that adds 2, and channels with ids 0, 1, 0, 2.
    // Layer 0 visits the first two channels; layer 1 visits the second 0 and the 2.
    for (const auto& channel : bed.channels) {
      if (((channel.variant_mask >> variant) & 1u) == 0) continue;
      const auto id = static_cast<uint32_t>(channel.id);
      const bool first = !has(seen, id);
      seen |= 1u << id;
      bool listed = false;
      if (layer == 0)
        listed = has(masks[0], id) && first;
      else if (layer == 1)
        listed = has(masks[1], id) && (!has(masks[0], id) || !first);
      else
        listed = has(masks[layer], id) && !has(masks[layer - 1], id);
      if (listed && !visit(channel.audio_stream_idx, layer)) return false;
    }
  }
  // Linked groups belong to the top layer, so lower levels do not look at them and succeed even if
  // a group is missing.
  if (top == 3)
    for (uint32_t group : element.groups)
      if (!visit_group(config, group, 3, visit)) return false;
  return true;
}

}  // namespace

StreamElement StreamElement::of(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element) {
  StreamElement out;
  out.kind = element.tag;
  switch (element.tag) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      out.index = element.object_group.schema_idx;
      break;
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed: {
      const auto& bed = element.channel_bed;
      out.index = bed.schema_idx;
      out.variant = bed.variant;
      out.drop_lfe = bed.skip_lfe != 0;
      // An unreadable list is given as one group that cannot exist.
      static constexpr uint32_t kMissing[] = {UINT32_MAX};
      // With an unreadable list the walk fails at layer 3 instead of silently leaving out the
      // linked objects. kMissing is static because the returned span still points at it after this
      // call.
      if (schema::readable(bed.linked_object_group_idxs))
        out.groups = {bed.linked_object_group_idxs.data, bed.linked_object_group_idxs.count};
      else
        out.groups = kMissing;
      break;
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed:
      out.index = element.ambisonics_bed.schema_idx;
      break;
    // Other tags keep index 0, but kind holds the tag, so for_each_element_stream refuses them.
    default:
      break;
  }
  return out;
}

bool for_each_element_stream(const StreamElement& element, const vimo_zu_schema_Config_t& config,
                             std::optional<uint32_t> level, const StreamVisitor& visit) {
  switch (element.kind) {
    case StreamElement::kObjectGroup:
      return !level.has_value() && visit_group(config, element.index, 0, visit);
    case StreamElement::kChannelBed:
      return visit_channel_bed(element, config, level, visit);
    case StreamElement::kAmbisonicsBed:
      return visit_ambisonics(config, element.index, level, visit);
    default:
      return false;
  }
}

bool collect_element_streams(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element,
                             const schema::Composer& composer, std::optional<uint32_t> level, BitSet& set) {
  const auto* config = composer.config();
  if (config == nullptr) return false;
  // Streams are positions below 2^audio_stream_idx_bw; anything larger comes
  // from a broken stream and must not size the set.
  const uint32_t bw = config->header.audio_stream_idx_bw;
  return for_each_element_stream(StreamElement::of(element), *config, level, [&](uint64_t stream, uint32_t) {
    // A width of 3 lets stream 7 through and stops 8. Testing for 64 first avoids shifting a
    // 64-bit value by its full width. Streams added before a failure stay in the set.
    return (bw >= 64 || (stream >> bw) == 0) && set.set(stream, true);
  });
}

std::optional<uint64_t> element_stream_count(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element,
                                             const schema::Composer& composer, std::optional<uint32_t> level,
                                             const memory::Manager& manager) {
  BitSet set(manager);
  // A failed walk may have filled part of the set, so no count is given for it.
  if (!collect_element_streams(element, composer, level, set)) return std::nullopt;
  return set.count();
}

std::optional<uint32_t> variant_mask_for(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t stream,
                                         std::optional<uint32_t> ignore) {
  uint32_t mask = 0;
  for (const auto& channel : bed.channels) {
    const uint32_t id = static_cast<uint32_t>(channel.id);
    if (channel.audio_stream_idx != stream) continue;
    if (ignore.has_value() && id < 32 && (*ignore >> id & 1u) != 0) continue;
    mask |= channel.variant_mask;
  }
  // Fills every position below the highest set bit, so that counting bits gives that position plus
  // one. A stream carried only by variant 2 has mask 0100, which becomes 0111: three bits, result
  // 2.
  mask |= mask >> 1 | mask >> 2 | mask >> 3;
  const int bits = std::popcount(mask & 0xFu);
  // Zero bits means that no channel matched. The shifts above never clear a bit, so a variant over
  // 3 is still visible here.
  if (bits < 1 || bits > 4 || (mask & ~0xFu) != 0) return std::nullopt;
  return static_cast<uint32_t>(bits - 1);
}

}  // namespace vimo::zu
