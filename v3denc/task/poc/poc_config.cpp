/*
 * Builds the POC task's configuration for one group: it checks the bed and variant, maps the bed's
 * channels and the objects to block streams, and copies the Zu configuration in last. A failed
 * lookup or copy returns nothing, so a caller does not see a half-filled result.
 */
#include "v3denc/task/poc/poc_config.h"

#include <algorithm>

namespace vimo::v3denc::v1::task::zu::poc {

std::optional<spec::zu::poc::POC> make_poc_config(const ::vimo::zu::schema::ManagedConfig& zu, const PocGroup& group,
                                                  const std::map<uint64_t, uint64_t>* block_stream_of) {
  const auto block_stream = [&](uint64_t s) -> std::optional<uint64_t> {
    if (block_stream_of == nullptr) return s;
    const auto it = block_stream_of->find(s);
    if (it == block_stream_of->end()) return std::nullopt;
    return it->second;
  };
  const auto* bed = zu.channel_bed(group.bed_ix);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (bed == nullptr || group.variant_ix < 0 || static_cast<uint64_t>(group.variant_ix) >= bed->variants.count)
    return std::nullopt;

  spec::zu::poc::POC c;
  c.sample_rate = group.sample_rate;
  c.block_size = group.block_size;
  c.schema_bed_ix = group.bed_ix;
  c.schema_bed_variant_ix = group.variant_ix;
  c.bed_ixs = {group.bed_ix};
  c.object_group_ixs.assign(group.object_groups.begin(), group.object_groups.end());
  c.parameters = group.parameters;
  c.silence_objects = group.silence_objects;
  const uint32_t variant_bit = 1U << group.variant_ix;
  for (const auto& channel : bed->channels) {
    const auto s = block_stream(channel.audio_stream_idx);
    if (!s) return std::nullopt;
    c.stream_map.emplace(*s, spec::zu::poc::MappedChannel{group.bed_ix, channel.id, true});
    // All channels of the bed enter the stream map, but only those whose mask has the variant's
    // bit become carrier streams; variant 1 tests bit value 2.
    if ((channel.variant_mask & variant_bit) != 0) c.carrier_bed_stream_ixs.push_back(*s);
  }
  for (const uint32_t g : group.object_groups) {
    const auto* objects = zu.object_group(g);
    if (objects == nullptr) return std::nullopt;
    for (const auto& object : objects->objects) {
      const auto s = block_stream(object.audio_stream_idx);
      if (!s) return std::nullopt;
      // The slot keeps the Zu stream index even when the block renumbers its streams: Zu stream 3
      // on block stream 20 gives {20, 3}.
      c.objects.push_back({*s, object.audio_stream_idx});
    }
  }
  c.config = zu;
  if (c.config.copy_failed()) return std::nullopt;
  return c;
}

}  // namespace vimo::v3denc::v1::task::zu::poc
