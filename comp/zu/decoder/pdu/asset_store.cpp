/*
 * Tracks which decoded streams of a unit are claimed, and keeps for each bed and object group a
 * row of variants that can be rendered from them. Streams are claimed first; adding a variant then
 * finds a matching entry or appends one, and judges it by the stream entries as they stand at that
 * moment. Finalizing comes last, since it fills in missing variants and withdraws those with
 * unclaimed streams. Appending can move a row's entries, so pointers to variants are short-lived,
 * while a row and index keep naming the same entry because nothing here removes one.
 */
#include "comp/zu/decoder/pdu/asset_store.h"

#include <algorithm>

#include "comp/base/layout_mask.h"
#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/mix/order_masks.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

vimo_ReturnCode_t AssetTable::load(std::span<const TrackAsset> tracks) {
  entries_.assign(tracks.begin(), tracks.end());
  // The search in find_asset depends on this order. Being stable, the sort keeps tracks with equal
  // ids in the order they were handed in.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TrackAsset& a, const TrackAsset& b) { return a.id < b.id; });
  return VIMO_RC_OK;
}

const TrackAsset* AssetTable::find_asset(uint64_t id) const {
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), id, [](const TrackAsset& a, uint64_t v) { return a.id < v; });
  // lower_bound stops at the first id not less than the wanted one, which may be a larger id or
  // the end, so both are ruled out. Of several entries with the same id the first one supplied is
  // returned. The pointer holds until the next load.
  return it != entries_.end() && it->id == id ? &*it : nullptr;
}

bool AssetStore::initialize(uint32_t sample_rate, uint64_t stream_count) {
  // A second call would wipe claims that controllers already hold pointers to, so it fails before
  // anything is touched.
  if (initialized_) return false;
  sample_rate_ = sample_rate;
  streams_.assign(stream_count, StreamEntry{});
  initialized_ = true;
  return true;
}

StreamEntry* AssetStore::claim_stream(uint64_t i, uint32_t d) {
  // One claim per stream: a second claimant gets null and the first one's divisor stands. The
  // check on d also keeps the division below defined.
  if (i >= streams_.size() || d == 0 || streams_[i].claimed != 0) return nullptr;
  StreamEntry& e = streams_[i];
  e.claimed = 1;
  e.rate_divisor = d;
  // The rate is kept as a float: 48000 at divisor 2 gives 24000. fill_variant computes its own
  // rate by the same expression, so equal divisors compare exactly equal there.
  e.rate = static_cast<float>(sample_rate_) / static_cast<float>(d);
  return &e;
}

void AssetStore::use_all_claimed() {
  // Copies the claim in both directions, so a used mark on an unclaimed stream is cleared as well.
  for (StreamEntry& e : streams_) e.used = e.claimed;
}

bool AssetStore::initialize(const vimo_zu_schema_Config_t& config, uint64_t stream_count) {
  // The streams are set up first; when that is refused, the rows of the earlier initialisation
  // stay as they were.
  if (!initialize(config.header.sample_rate, stream_count)) return false;
  bed_rows_.resize(config.data.beds.count);
  for (uint64_t i = 0; i < bed_rows_.size(); ++i) bed_rows_[i].key = i;
  object_rows_.resize(config.data.object_groups.count);
  for (uint64_t i = 0; i < object_rows_.size(); ++i) object_rows_[i].key = i;
  return true;
}

namespace {

Variant* variant_at(std::vector<VariantRow>& rows, uint64_t row, uint64_t variant) {
  // The row is tested first, because the second test already indexes with it.
  if (row >= rows.size() || variant >= rows[row].variants.size()) return nullptr;
  return &rows[row].variants[variant];
}

// Shifting a 64-bit value by 64 or more is undefined, so a larger bit number simply counts as not
// set.
bool has_bit(uint64_t mask, uint64_t bit) { return bit < 64 && ((mask >> bit) & 1) != 0; }

// The last variant of the row that `match` accepts, or null.
template <typename Match>
Variant* find_last(std::vector<VariantRow>& rows, uint64_t row, Match&& match) {
  if (row >= rows.size()) return nullptr;
  std::vector<Variant>& v = rows[row].variants;
  // The index is tested before it is decremented, so the unsigned counter runs from size - 1 down
  // to 0 and an empty row is skipped.
  for (uint64_t k = v.size(); k-- > 0;)
    if (match(v[k])) return &v[k];
  return nullptr;
}

}  // namespace

Variant* AssetStore::bed_variant_at(uint64_t row, uint64_t variant) { return variant_at(bed_rows_, row, variant); }

Variant* AssetStore::object_variant_at(uint64_t row, uint64_t variant) {
  return variant_at(object_rows_, row, variant);
}

Variant* AssetStore::add_bed_variant_copy(const VariantCopy& ref) {
  // The lookup in the source table is bounds-checked and yields null for a missing table or index,
  // so a bad source is refused before the row grows.
  const Variant* source = ref.source.get_152();
  if (!ref.present || source == nullptr || ref.row >= bed_rows_.size()) return nullptr;
  const Variant copy = *source;  // the source may live in this very row
  Variant* v = append(bed_rows_, ref.row);
  *v = copy;
  return v;
}

Variant* AssetStore::add_object_variant_copy(const VariantCopy& ref) {
  const Variant* source = ref.source.get_112();
  if (!ref.present || source == nullptr || ref.row >= object_rows_.size()) return nullptr;
  // Taken by value for the same reason as for beds: appending may reallocate the row that holds
  // the source.
  const Variant copy = *source;
  Variant* v = append(object_rows_, ref.row);
  *v = copy;
  return v;
}

// Adds a default entry at the end of the row. Growth may move the row's other entries, so earlier
// pointers into this row must be looked up again; other rows are not affected.
Variant* AssetStore::append(std::vector<VariantRow>& rows, uint64_t row) {
  if (row >= rows.size()) return nullptr;
  rows[row].variants.emplace_back();
  return &rows[row].variants.back();
}

// Common last step of the add functions. A null variant passes straight through, so callers need
// not check what append returned.
template <typename Members>
Variant* AssetStore::fill_variant(Variant* v, uint32_t d, const Members& members) {
  if (v == nullptr) return nullptr;
  const float r = static_cast<float>(sample_rate_) / static_cast<float>(d);
  // An entry found again keeps the streams it has; the members are written only into an entry
  // without any.
  if (v->streams.empty()) {
    for (uint64_t index : members) {
      // A stream faster than the variant is refused: one claimed at 48000 cannot feed a variant at
      // 24000. An unclaimed stream has rate 0 and passes, so variants can be entered before their
      // streams are claimed.
      if (index >= streams_.size() || streams_[index].rate > r) return nullptr;
      v->streams.push_back(index);
    }
  }
  v->present = 1;
  v->rate = r;
  v->rate_divisor = d;
  // Worked out anew on each call, so finding an entry again after more streams were claimed or
  // flagged brings it up to date. One stream that is unclaimed or unflagged is enough to clear it.
  v->usable = 1;
  for (uint64_t index : v->streams)
    if (streams_[index].claimed == 0 || streams_[index].flag == 0) v->usable = 0;
  return v;
}

Variant* AssetStore::add_channel_bed_variant(uint64_t row, const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t d,
                                             uint32_t i, std::optional<uint32_t> mask, bool reuse) {
  // The divisor must divide the base rate exactly: at 48000, 2 is accepted and 7 is not. Testing d
  // against 0 first keeps the remainder defined.
  if (d == 0 || sample_rate_ % d != 0 || row >= bed_rows_.size() || i >= bed.variants.count) return nullptr;
  // Without a mask the variant carries the layout's own channels; with one, the mask itself
  // becomes part of the entry's identity, whether or not the bed has all of those channels.
  const uint32_t channel_mask = mask.has_value() ? *mask : bed.variants.data[i];
  std::vector<uint64_t> members;
  // Bit i of a channel's variant_mask says that it plays in layout variant i. A given mask narrows
  // this further by channel id.
  for (const vimo_zu_schema_Channel_t& c : bed.channels)
    if (has_bit(c.variant_mask, i) && (!mask.has_value() || has_bit(*mask, static_cast<uint64_t>(c.id))))
      members.push_back(c.audio_stream_idx);
  // With reuse off, an entry that transformation outputs already feed is passed over, and a
  // further one is appended with the same divisor, layout and mask.
  Variant* v = find_last(bed_rows_, row, [&](const Variant& x) {
    return x.rate_divisor == d && x.layout_variant == i && x.channel_mask == channel_mask &&
           (reuse || x.references == 0);
  });
  if (v == nullptr) v = append(bed_rows_, row);
  v = fill_variant(v, d, members);
  if (v != nullptr) {
    v->channel_mask = channel_mask;
    v->layout_variant = i;
  }
  return v;
}

Variant* AssetStore::add_ambisonics_variant(uint64_t row, const vimo_zu_schema_BedConfigAmbisonics_t& bed, uint32_t d,
                                            std::optional<uint32_t> mask, bool reuse) {
  if (d == 0 || sample_rate_ % d != 0 || row >= bed_rows_.size()) return nullptr;
  // The first variants word is the channel mask of the bed's full order, so asking without a mask
  // and asking with that mask find the same entry.
  const uint32_t channel_mask = mask.has_value() ? *mask : bed.variants[0];
  std::vector<uint64_t> members;
  for (const vimo_zu_schema_AmbisonicsChannel_t& c : bed.channels)
    if (!mask.has_value() || has_bit(*mask, static_cast<uint64_t>(c.id))) members.push_back(c.audio_stream_idx);
  Variant* v = find_last(bed_rows_, row, [&](const Variant& x) {
    return x.rate_divisor == d && x.channel_mask == channel_mask && (reuse || x.references == 0);
  });
  if (v == nullptr) v = append(bed_rows_, row);
  v = fill_variant(v, d, members);
  if (v != nullptr) v->channel_mask = channel_mask;
  return v;
}

std::optional<VariantRef> AssetStore::publish_channel(uint64_t row, const vimo_zu_schema_BedConfigAmbisonics_t& bed,
                                                      uint32_t d, std::optional<uint32_t> mask) {
  const Variant* v = add_ambisonics_variant(row, bed, d, mask, true);
  if (v == nullptr) return std::nullopt;
  // The entry was found in, or appended to, the row it is published under.
  VIMO_DASSERT(v >= bed_rows_[row].variants.data() &&
               v < bed_rows_[row].variants.data() + bed_rows_[row].variants.size());
  // Handing out the index instead of the pointer lets the reference survive later growth of the
  // row.
  return VariantRef{0, 0, row, static_cast<uint64_t>(v - bed_rows_[row].variants.data())};
}

// Unlike add_channel_bed_variant, this derives the channel mask from the channels actually picked:
// streams 0 to 2 of a 0x3F layout, with channel ids equal to stream indexes, give 0x7.
Variant* AssetStore::publish_bed_subset(uint64_t row, const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t d,
                                        uint32_t i, std::span<const uint64_t> streams) {
  if (d == 0 || sample_rate_ % d != 0 || row >= bed_rows_.size()) return nullptr;
  std::vector<uint64_t> members;
  uint32_t channel_mask = 0;
  for (const vimo_zu_schema_Channel_t& c : bed.channels) {
    const uint64_t s = c.audio_stream_idx;
    // The bitset holds 64 streams per word, so stream 70 is bit 6 of word 1. A stream past the
    // last word counts as not selected.
    if (!has_bit(c.variant_mask, i) || s / 64 >= streams.size() || !has_bit(streams[s / 64], s % 64)) continue;
    members.push_back(s);
    // Ids of 32 and up have no place in the mask, and shifting by them would be undefined; such a
    // channel still contributes its stream.
    if (static_cast<uint32_t>(c.id) < 32) channel_mask |= 1u << static_cast<uint32_t>(c.id);
  }
  // An entry that is linked, derived or layered already belongs to a chain:
  // a set whose layers carry the same channels (a stereo bed) gets one entry
  // per layer, never a layer linked to itself.
  Variant* v = find_last(bed_rows_, row, [&](const Variant& x) {
    return x.rate_divisor == d && x.layout_variant == i && x.channel_mask == channel_mask && x.streams == members &&
           x.links.empty() && !x.link.has_value() && x.layered == 0;
  });
  if (v == nullptr) v = append(bed_rows_, row);
  v = fill_variant(v, d, members);
  if (v != nullptr) {
    v->channel_mask = channel_mask;
    v->layout_variant = i;
  }
  return v;
}

Variant* AssetStore::add_object_variant(uint64_t row, const vimo_zu_schema_ObjectGroup_t& group, uint32_t d,
                                        bool reuse) {
  if (d == 0 || sample_rate_ % d != 0 || row >= object_rows_.size()) return nullptr;
  std::vector<uint64_t> members;
  for (const vimo_zu_schema_Object_t& o : group.objects) members.push_back(o.audio_stream_idx);
  // The divisor alone identifies an object entry, since a group is rendered with all its objects.
  Variant* v = find_last(object_rows_, row,
                         [&](const Variant& x) { return x.rate_divisor == d && (reuse || x.references == 0); });
  if (v == nullptr) v = append(object_rows_, row);
  return fill_variant(v, d, members);
}

std::optional<VariantRef> AssetStore::publish_object(uint64_t row, const vimo_zu_schema_ObjectGroup_t& group,
                                                     uint32_t d) {
  const Variant* v = add_object_variant(row, group, d, true);
  if (v == nullptr) return std::nullopt;
  VIMO_DASSERT(v >= object_rows_[row].variants.data() &&
               v < object_rows_[row].variants.data() + object_rows_[row].variants.size());
  return VariantRef{1, 0, row, static_cast<uint64_t>(v - object_rows_[row].variants.data())};
}

std::optional<VariantRef> AssetStore::bed_asset_range(const VariantRef& entry) {
  // The row is checked here because the next line already indexes with it; the variant index is
  // checked by the table lookup inside the copy.
  if (entry.kind != 0 || entry.row >= bed_rows_.size()) return std::nullopt;
  const Variant* v = add_bed_variant_copy({true, entry.row, {&bed_rows_[entry.row].variants, entry.variant}});
  if (v == nullptr) return std::nullopt;
  // The copy is the row's last entry.
  VIMO_DASSERT(!bed_rows_[entry.row].variants.empty() && v == &bed_rows_[entry.row].variants.back());
  return VariantRef{0, 0, entry.row, static_cast<uint64_t>(v - bed_rows_[entry.row].variants.data())};
}

Variant* AssetStore::entry(const VariantRef& ref) {
  if (ref.kind == 0) return bed_variant_at(ref.row, ref.variant);
  if (ref.kind == 1) return object_variant_at(ref.row, ref.variant);
  return nullptr;
}

bool AssetStore::forward_links(const VariantRef& ref) {
  // Every step moves links onward along derived bed entries; a chain longer
  // than the store's entries can only be a cycle.
  uint64_t budget = 0;
  // Bounds the walk. With three bed entries the loop takes at most four turns: one for each bed
  // entry and one more for a start at an object entry.
  for (const VariantRow& row : bed_rows_) budget += row.variants.size();
  VariantRef at = ref;
  for (uint64_t step = 0; step <= budget; ++step) {
    Variant* v = entry(at);
    if (v == nullptr) return false;
    uint64_t beds = 0;
    VariantRef target;
    for (const VariantRef& l : v->links)
      if (l.kind == 0) {
        ++beds;
        target = l;
      }
    // Without a single bed link there is no one place to hand the object links to, so the walk
    // ends here successfully and this entry stays as it is.
    if (beds != 1) return true;
    // The target is resolved before anything is moved, so a dangling bed link fails with this
    // entry's links intact. No row grows during the walk, so both pointers stay good.
    Variant* next = entry(target);
    if (next == nullptr) return false;
    std::vector<VariantRef> moved;
    for (const VariantRef& l : v->links)
      if (l.kind != 0) moved.push_back(l);
    // Nothing to move leaves the bed entry's own dependencies alone, so a
    // chain handed on once keeps what it got.
    if (!moved.empty()) {
      // The bed link remains, so a later call can walk the same chain again.
      std::erase_if(v->links, [](const VariantRef& l) { return l.kind != 0; });
      // The moved links replace the old dependencies and are not added to the target's links. The
      // next turn therefore passes on the target's own object links, not these.
      next->dependencies = std::move(moved);
    }
    at = target;
  }
  return false;
}

// Only ever lowers the present flag, which fill_variant sets regardless of claims. It must
// therefore run after the last variant of these rows was added.
void AssetStore::clear_unclaimed(std::vector<VariantRow>& rows) {
  for (VariantRow& row : rows)
    for (Variant& v : row.variants)
      for (uint64_t index : v.streams)
        if (index >= streams_.size() || streams_[index].claimed == 0) v.present = 0;
}

uint32_t AssetStore::finalize(const vimo_zu_schema_Config_t& config) {
  // The divisor of the fastest claimed stream among the indexes; 1 when none
  // is claimed (an element without a decoder, or a track not supplied), so
  // its variants exist but are not present. False for an index beyond the
  // streams.
  auto fastest = [&](const auto& indexes, uint32_t& d) {
    // The strict comparison against a start of 0 keeps the first of equally fast streams. With
    // streams claimed at divisors 2 and 1, the result is 1.
    float best = 0.0f;
    d = 1;
    for (uint64_t index : indexes) {
      if (index >= streams_.size()) return false;
      const StreamEntry& e = streams_[index];
      if (e.claimed != 0 && e.rate > best) {
        best = e.rate;
        d = e.rate_divisor;
      }
    }
    return true;
  };
  for (uint64_t row = 0; row < object_rows_.size(); ++row) {
    if (row >= config.data.object_groups.count) return 0;
    const vimo_zu_schema_ObjectGroup_t& group = config.data.object_groups.data[row];
    std::vector<uint64_t> indexes;
    for (const vimo_zu_schema_Object_t& o : group.objects) indexes.push_back(o.audio_stream_idx);
    uint32_t d = 1;
    if (!fastest(indexes, d)) return 0;
    // An object entry at this divisor that an element already published is left untouched;
    // otherwise one is appended.
    const bool exists = std::any_of(object_rows_[row].variants.begin(), object_rows_[row].variants.end(),
                                    [&](const Variant& v) { return v.rate_divisor == d; });
    if (!exists && add_object_variant(row, group, d, false) == nullptr) return 0;
  }
  clear_unclaimed(object_rows_);
  for (uint64_t row = 0; row < bed_rows_.size(); ++row) {
    if (row >= config.data.beds.count) return 0;
    const vimo_zu_schema_BedConfig_t& bed = config.data.beds.data[row].config;
    if (bed.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels) {
      for (uint32_t i = 0; i < bed.channels.variants.count; ++i) {
        std::vector<uint64_t> indexes;
        for (const vimo_zu_schema_Channel_t& c : bed.channels.channels)
          if (has_bit(c.variant_mask, i)) indexes.push_back(c.audio_stream_idx);
        uint32_t d = 1;
        // Reuse is on, so an entry published earlier for the same layout, mask and divisor is
        // refreshed instead of doubled.
        if (!fastest(indexes, d) || add_channel_bed_variant(row, bed.channels, d, i, std::nullopt, true) == nullptr)
          return 0;
      }
    } else if (bed.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) {
      std::vector<uint64_t> indexes;
      for (const vimo_zu_schema_AmbisonicsChannel_t& c : bed.ambisonics.channels) indexes.push_back(c.audio_stream_idx);
      uint32_t d = 1;
      if (!fastest(indexes, d)) return 0;
      // Each contained order gets an entry, all at the one divisor found over the whole bed. A
      // full mask of 0x1FF gives entries for 0x5, 0xF and 0x1FF.
      for (uint32_t mask : contained_order_masks(bed.ambisonics.variants[0]))
        if (add_ambisonics_variant(row, bed.ambisonics, d, mask, true) == nullptr) return 0;
    }
  }
  clear_unclaimed(bed_rows_);
  return 1;
}

std::optional<uint32_t> layout_kind(const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t i) {
  if (i >= bed.variants.count) return std::nullopt;
  // The kind follows from the variant's channel mask: 0x3F is kind 2 and 0x3 is kind 1.
  const uint32_t k = layout_kind_of(bed.variants.data[i]);
  if (k < 1 || k > 3) return std::nullopt;
  return k;
}

std::optional<vimo_IntegralGain_t> variant_gain(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t s, uint32_t e,
                                                uint32_t v) {
  const vimo_zu_schema_Channel_t* channel = nullptr;
  for (const vimo_zu_schema_Channel_t& c : bed.channels)
    if (c.audio_stream_idx == s && has_bit(c.variant_mask, v)) {
      channel = &c;
      break;
    }
  if (channel == nullptr) return std::nullopt;
  const std::optional<uint32_t> f = layout_kind(bed, v);
  if (!f.has_value()) return std::nullopt;
  vimo_IntegralGain_t unity{0, 0};
  if (!channel->downmix.has_value()) return unity;
  const vimo_zu_schema_ChannelDownmix_t& mix = channel->downmix.value;
  const vimo_IntegralGain_t primary = mix.primary_gain.has_value() ? mix.primary_gain.value : unity;
  // The distance between the reference kind e and the variant's own kind f picks the gains: one
  // step down applies the primary gain, two steps apply both, and other distances mean no change.
  if (e == *f + 1) return primary;
  if (e == *f + 2) {
    const vimo_IntegralGain_t secondary = mix.secondary_gain.has_value() ? mix.secondary_gain.value : unity;
    if (primary.is_mute != 0 || secondary.is_mute != 0) return vimo_IntegralGain_t{1, 0};
    // Adding centibels multiplies the linear gains: -30 and -30 make -60. A mute in either step
    // was dealt with above, because its centibel value says nothing.
    return vimo_IntegralGain_t{0, primary.value_in_cB + secondary.value_in_cB};
  }
  return unity;
}

std::optional<int64_t> apply_element_gain(const vimo_zu_schema_BedConfigChannels_t& bed, uint64_t s, uint32_t a,
                                          uint32_t b) {
  // Both gains are measured against the layout kind of variant 0, so their difference compares
  // like with like.
  const std::optional<uint32_t> k = layout_kind(bed, 0);
  if (!k.has_value()) return std::nullopt;
  const std::optional<vimo_IntegralGain_t> ga = variant_gain(bed, s, *k, a);
  const std::optional<vimo_IntegralGain_t> gb = variant_gain(bed, s, *k, b);
  if (!ga.has_value() || !gb.has_value()) return std::nullopt;
  // Nothing can be expressed relative to silence, so an audible b has no result. Two muted
  // variants are equal, which is unity: 0x800000 is 1.0 in Q23.
  if (ga->is_mute != 0) {
    if (gb->is_mute != 0) return int64_t{0x800000};
    return std::nullopt;
  }
  // A muted b against an audible a is silence, not the difference of their
  // centibel values.
  if (gb->is_mute != 0) return int64_t{0};
  // With a at 0 and b at -30 the ratio is -30 cB, or 3 dB down; swapping the two gives +30.
  return gain_to_linear_q23({0, gb->value_in_cB - ga->value_in_cB});
}

}  // namespace vimo::zu::decoder
