#include "comp/zu/schema/element_streams.h"

#include <algorithm>
#include <cstring>

#include "comp/zu/schema/codec_metadata_builder.h"
#include "comp/zu/schema/config_writer.h"

namespace vimo::zu {

BitSet::~BitSet() {
  if (words_ != nullptr) manager_.deallocate(words_);
}

bool BitSet::set(uint64_t i, bool value) {
  const uint64_t word = i / 32;
  if (word >= word_count()) {
    const uint64_t new_count = word + 1;
    // The manager takes 32-bit sizes; a larger request fails there.
    if (new_count > (uint64_t{1} << 40)) return false;
    auto* grown = static_cast<uint32_t*>(manager_.allocate(new_count * 4, 4));
    if (grown == nullptr) return false;
    std::memset(grown, 0, new_count * 4);
    const uint32_t* old = words_ == nullptr ? inline_ : words_;
    std::memcpy(grown, old, word_count() * 4);
    if (words_ != nullptr) manager_.deallocate(words_);
    words_ = grown;
    word_count_ = new_count;
  }
  uint32_t* words = words_ == nullptr ? inline_ : words_;
  const uint32_t bit = uint32_t{1} << (i % 32);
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

// Streams are positions below 2^audio_stream_idx_bw; anything larger comes
// from a broken stream and must not size the set.
bool insert_stream(BitSet& set, uint64_t stream, const schema::Composer& composer) {
  const auto* config = composer.config();
  if (config == nullptr) return false;
  const uint32_t bw = config->header.audio_stream_idx_bw;
  if (bw < 64 && (stream >> bw) != 0) return false;
  return set.set(stream, true);
}

bool collect_group(uint64_t index, const schema::Composer& composer, BitSet& set) {
  const auto* group = composer.object_group_at(index);
  if (group == nullptr || !schema::readable(group->objects)) return false;
  for (const auto& object : group->objects)
    if (!insert_stream(set, object.audio_stream_idx, composer)) return false;
  return true;
}

bool collect_ambisonics(uint32_t index, const schema::Composer& composer, std::optional<uint32_t> level, BitSet& set) {
  const auto* bed = composer.ambisonics_bed_at(index);
  if (bed == nullptr || !schema::readable(bed->channels)) return false;
  const uint32_t bed_mask = bed->variants[0];
  const uint32_t mask = level.value_or(bed_mask);
  if ((mask & ~bed_mask) != 0) return false;
  static constexpr uint32_t kOrderMasks[] = {0x5, 0xF, 0x1FF, 0xFFFF};
  uint32_t done = 0;
  for (uint32_t order : kOrderMasks) {
    if ((order & ~mask) != 0) break;
    for (const auto& channel : bed->channels) {
      const uint32_t id = static_cast<uint32_t>(channel.id);
      if (id >= 32) continue;
      const uint32_t bit = uint32_t{1} << id;
      if ((order & bit) != 0 && (done & bit) == 0 && !insert_stream(set, channel.audio_stream_idx, composer))
        return false;
    }
    done |= order;
  }
  return true;
}

bool collect_channel_bed(const vimo_zu_schema_pdu_sasc_ChannelBedInfo_t& info, const schema::Composer& composer,
                         std::optional<uint32_t> level, BitSet& set) {
  const uint32_t top = level.value_or(3);
  if (top >= 4) return false;
  const auto* bed = composer.channel_bed_at(info.schema_idx);
  if (bed == nullptr || info.variant >= bed->variants.count || info.variant >= 4 || !schema::readable(bed->channels))
    return false;
  uint32_t c = bed->variants.data[info.variant];
  if (info.skip_lfe != 0) c &= ~((1u << 3) | (1u << 20));
  const auto classes = vpm::v1::model::classify_layout(c);
  const uint32_t parts[4] = {classes.base, classes.lower, classes.upper, c};
  const auto in_variant = [&](const vimo_zu_schema_Channel_t& ch) {
    return ((ch.variant_mask >> info.variant) & 1) != 0;
  };
  const auto bit_of = [](const vimo_zu_schema_Channel_t& ch) {
    const auto id = static_cast<uint32_t>(ch.id);
    return id < 32 ? uint32_t{1} << id : 0u;
  };
  // Level 0: the first channel of each id in P0; level 1 adds every other
  // channel of P1 (later duplicates of P0 ids included).
  uint32_t seen = 0;
  for (const auto& ch : bed->channels) {
    if (!in_variant(ch)) continue;
    const uint32_t bit = bit_of(ch);
    if ((parts[0] & bit) == 0) continue;
    const bool first = (seen & bit) == 0;
    seen |= bit;
    if (first && !insert_stream(set, ch.audio_stream_idx, composer)) return false;
  }
  if (top >= 1) {
    uint32_t seen_p0 = 0;
    for (const auto& ch : bed->channels) {
      if (!in_variant(ch)) continue;
      const uint32_t bit = bit_of(ch);
      if ((parts[1] & bit) == 0) continue;
      bool take = true;
      if ((parts[0] & bit) != 0) {
        take = (seen_p0 & bit) != 0;
        seen_p0 |= bit;
      }
      if (take && !insert_stream(set, ch.audio_stream_idx, composer)) return false;
    }
  }
  for (uint32_t l = 2; l <= top; ++l) {
    for (const auto& ch : bed->channels) {
      const uint32_t bit = bit_of(ch);
      if (in_variant(ch) && (parts[l] & bit) != 0 && (parts[l - 1] & bit) == 0 &&
          !insert_stream(set, ch.audio_stream_idx, composer))
        return false;
    }
  }
  if (top == 3) {
    if (!schema::readable(info.linked_object_group_idxs)) return false;
    for (uint32_t group : info.linked_object_group_idxs)
      if (!collect_group(group, composer, set)) return false;
  }
  return true;
}

}  // namespace

bool collect_element_streams(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element,
                             const schema::Composer& composer, std::optional<uint32_t> level, BitSet& set) {
  switch (element.tag) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      return !level.has_value() && collect_group(element.object_group.schema_idx, composer, set);
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed:
      return collect_channel_bed(element.channel_bed, composer, level, set);
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed:
      return collect_ambisonics(element.ambisonics_bed.schema_idx, composer, level, set);
    default:
      return false;
  }
}

std::optional<uint64_t> element_stream_count(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element,
                                             const schema::Composer& composer, std::optional<uint32_t> level,
                                             const memory::Manager& manager) {
  BitSet set(manager);
  if (!collect_element_streams(element, composer, level, set)) return std::nullopt;
  return set.count();
}

}  // namespace vimo::zu
