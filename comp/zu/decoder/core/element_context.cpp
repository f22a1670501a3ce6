/*
 * Turns the variants a plan picked (state 1) into working stages and runs them on the stream pool.
 * reset notes in a bit set which streams the picked variants read and marks the context; the next
 * run rebuilds the stage lists from that set and the store, frees the claimed streams nobody reads
 * and binds the stages, and later runs reuse the lists until another reset. The store given to run
 * therefore has to match the one last given to reset, while configuration and pool are looked at
 * afresh in each run. Separately, a test on Update decides whether a render update can do without
 * a new plan.
 */
#include "comp/zu/decoder/core/element_context.h"

#include <algorithm>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

namespace {

// The members of a set below `end`, ascending.
std::vector<uint64_t> members(const BitSet& set, uint64_t end) {
  std::vector<uint64_t> out;
  // Ends at `end` or once as many members as the set counts are found. A member at or past `end`
  // leaves the result short, which connect_set turns into its error: {1, 9} with 7 slots gives
  // {1}, one of two.
  for (uint64_t i = 0; i < end && out.size() < set.count(); ++i)
    if (set.contains(i)) out.push_back(i);
  return out;
}

vimo_ReturnCode_t connect_set(ElementNode& entry, StreamPool& pool, const BitSet& set, const memory::Manager& manager) {
  const std::vector<uint64_t> streams = members(set, pool.slots.size());
  if (streams.size() != set.count())
    return VIMO_FAIL(VIMO_RC_ERROR, "stream set member beyond the stream pool's slots");
  return entry.data->connect(pool, manager, std::span<const uint64_t>(streams), {});
}

}  // namespace

vimo_ReturnCode_t connect_bed_streams(ElementNode& entry, StreamPool& pool,
                                      const vimo_zu_schema_BedConfigAmbisonics_t& bed, std::optional<uint32_t> mask,
                                      const memory::Manager& manager) {
  // Collecting into a set drops the channel order: the stage gets the stream indices ascending,
  // and a stream named by two channels only once.
  BitSet set(manager);
  for (uint64_t k = 0; k < bed.channels.count; ++k) {
    const vimo_zu_schema_AmbisonicsChannel_t& c = bed.channels.data[k];
    const auto id = static_cast<uint32_t>(c.id);
    // Ids above 31 are dropped before the shift, which would be undefined on a 32-bit mask. Mask
    // 0x3 keeps ids 0 and 1; without a mask no id is turned away.
    if (mask.has_value() && (id > 31 || ((*mask >> id) & 1) == 0)) continue;
    if (!set.set(c.audio_stream_idx, true))
      return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics channel stream index beyond the stream set");
  }
  return connect_set(entry, pool, set, manager);
}

vimo_ReturnCode_t connect_group_streams(ElementNode& entry, StreamPool& pool, const vimo_zu_schema_ObjectGroup_t& group,
                                        const memory::Manager& manager) {
  BitSet set(manager);
  for (uint64_t k = 0; k < group.objects.count; ++k)
    if (!set.set(group.objects.data[k].audio_stream_idx, true))
      return VIMO_FAIL(VIMO_RC_ERROR, "object stream index beyond the stream set");
  return connect_set(entry, pool, set, manager);
}

vimo_ReturnCode_t ElementContext::reset(const AssetStore& store) {
  dirty_ = true;
  bed_stages_.clear();
  ambisonics_nodes_.clear();
  group_nodes_.clear();
  unused_streams_.clear();
  // A fresh set, because streams of the former picks would otherwise still count as read and never
  // be freed.
  used_streams_.emplace(manager_);
  if (!collect_streams(store.bed_rows()) || !collect_streams(store.object_rows()))
    return VIMO_FAIL(VIMO_RC_ERROR, "bed or object stream index beyond the stream set");
  return VIMO_RC_OK;
}

bool ElementContext::collect_streams(std::span<const VariantRow> rows) {
  for (const VariantRow& row : rows)
    for (const Variant& v : row.variants) {
      if (v.state != 1) continue;
      for (const uint64_t s : v.streams)
        if (!used_streams_->set(s, true)) return false;
    }
  return true;
}

uint32_t ElementContext::rebuild(const AssetStore& store, const vimo_zu_schema_Config_t& config, StreamPool& pool) {
  unused_streams_.clear();
  const std::span<const StreamEntry> streams = store.streams();
  for (uint64_t i = 0; i < streams.size(); ++i)
    if (streams[i].claimed != 0 && !used_streams_->contains(i)) unused_streams_.push_back(i);
  bed_stages_.clear();
  ambisonics_nodes_.clear();
  group_nodes_.clear();
  const std::span<const VariantRow> beds = store.bed_rows();
  for (uint64_t b = 0; b < beds.size(); ++b)
    for (const Variant& v : beds[b].variants) {
      if (v.state != 1) continue;
      // Tested per picked variant, so a store row past the configuration's beds fails the rebuild
      // only when something in it is picked.
      if (b >= config.data.beds.count) return 0;
      const vimo_zu_schema_Bed_t& bed = config.data.beds.data[b];
      if (bed.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels) {
        BedStage& entry = bed_stages_.emplace_back();
        entry.element = b;
        const transformation::ChannelFilter filter{v.channel_mask, v.channel_mask != 0};
        if (entry.stage.connect(pool, bed.config.channels, v.layout_variant, filter,
                                {pool.default_sample_count, pool.sample_rate}) != VIMO_RC_OK)
          return 0;
        continue;
      }
      if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) continue;
      ElementNode& node = ambisonics_nodes_.emplace_back();
      node.element = b;
      // Mask 0 stands for no restriction here, so it must become nullopt: passed on as a mask, it
      // would drop all channels.
      const std::optional<uint32_t> mask = v.channel_mask != 0 ? std::optional<uint32_t>(v.channel_mask) : std::nullopt;
      if (connect_bed_streams(node, pool, bed.config.ambisonics, mask, manager_) != VIMO_RC_OK) return 0;
    }
  const std::span<const VariantRow> groups = store.object_rows();
  for (uint64_t g = 0; g < groups.size(); ++g)
    for (const Variant& v : groups[g].variants) {
      if (v.state != 1) continue;
      if (g >= config.data.object_groups.count) return 0;
      ElementNode& node = group_nodes_.emplace_back();
      node.element = g;
      if (connect_group_streams(node, pool, config.data.object_groups.data[g], manager_) != VIMO_RC_OK) return 0;
    }
  return 1;
}

uint32_t ElementContext::run(const AssetStore& store, const vimo_zu_schema_Config_t& config, StreamPool& pool) {
  if (dirty_) {
    dirty_ = false;
    if (rebuild(store, config, pool) != 1) return 0;
  }
  for (const uint64_t i : unused_streams_)
    if (i < pool.slots.size()) pool.slots[i].used = 0;
  for (BedStage& entry : bed_stages_) {
    // The stages outlive the unit they were built for, so the bed's presence and kind are tested
    // again on this configuration before its channels are read.
    if (entry.element >= config.data.beds.count) return 0;
    const vimo_zu_schema_Bed_t& bed = config.data.beds.data[entry.element];
    if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return 0;
    if (!entry.stage.bind_and_scale(pool, bed.config.channels)) return 0;
  }
  for (const auto* nodes : {&ambisonics_nodes_, &group_nodes_})
    for (const ElementNode& node : *nodes) {
      // Both lists hold the same node type; the list's address tells whether the index counts beds
      // or object groups.
      const bool exists = nodes == &ambisonics_nodes_ ? node.element < config.data.beds.count
                                                      : node.element < config.data.object_groups.count;
      if (!exists || node.data->bind_streams(pool) != VIMO_RC_OK) return 0;
    }
  return 1;
}

uint8_t Update::applies_in_place(uint32_t render_mask) const {
  if (kind != 1) return kind;
  if (extra != 0 || count != 1 || target == nullptr) return 0;
  const Target& e = *target;
  // One bit outside the render mask is enough to refuse: 0x103f against 0xfff leaves 0x1000.
  if (e.disabled != 0 || !e.channel_bed || (e.channel_mask & ~render_mask) != 0) return 0;
  // The bound comes first because `selected` indexes the layouts.
  if (e.selected >= e.layouts.size() || e.layouts[e.selected] != e.channel_mask) return 0;
  if (e.changes[0] != 0 || e.changes[1] != 0) return 0;
  for (const auto& [a, b] : e.channel_changes)
    if (a != 0 || b != 0) return 0;
  return 1;
}

}  // namespace vimo::zu::decoder
