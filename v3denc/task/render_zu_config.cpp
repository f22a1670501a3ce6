/*
 * Builds a codec configuration with one programme out of the beds and object groups selected from
 * the metadata. Everything is reset first, then beds, object groups and finally the programme that
 * refers to them are added. Along the way the maps record which metadata id stands at each
 * position of the configuration, and `indices` records where the selected items landed, with
 * channel and object totals. Map entries and configuration entries are added in step, so one
 * position is valid in both. An error returns at once and leaves the outputs partly filled.
 */
#include "v3denc/task/render_zu_config.h"

#include <algorithm>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task {

namespace {

using ::vimo::zu::IndexMap;
namespace schema = ::vimo::zu::schema;

// Linear search; the first match wins if an id occurs twice. The pointer leads into the list
// itself, so it holds only while the list is unchanged.
template <class T>
const T* find_id(const vimo::Vector<T>& list, uint64_t id) {
  for (const T& item : list)
    if (item.id == id) return &item;
  return nullptr;
}

// The preparation's stream that carries a source: the first stream of the
// written channel the source names.
std::optional<uint64_t> stream_of_source(const vimo_vpm_v1_Config_t& metadata, uint32_t source_id,
                                         const std::map<uint64_t, std::optional<uint64_t>>& streams) {
  const auto* source = find_id(metadata.sources, source_id);
  if (source == nullptr) return std::nullopt;
  // The map is walked in ascending key order, so the lowest stream wins when several carry the
  // channel. A stream without a channel never matches, as an empty optional is unequal to any
  // value. With streams 0: 3, 1: empty, 2: 5, a source on channel 5 gives stream 2.
  for (const auto& [id, channel] : streams)
    if (channel == source->audio_stream_idx) return id;
  return std::nullopt;
}

// Adds one bed with a single variant, however many the metadata lists. The caller has to rule out
// a bed already added, since this always makes a new one.
vimo_ReturnCode_t add_bed(schema::ManagedConfig& zu, spec::zu::ExtractGPS::Maps& maps, RenderIndices& indices,
                          const vimo_vpm_v1_Config_t& metadata, const algo::zu::BedChoice& choice,
                          const std::map<uint64_t, std::optional<uint64_t>>& streams) {
  const auto* bed = find_id(metadata.beds, choice.bed);
  if (bed == nullptr || bed->variants.count == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "bed not in the metadata, or without variants");
  // Without an explicit choice the first variant is taken; the count check above makes that
  // element exist. A chosen id that is not found turns the pointer null instead of falling back to
  // the first.
  const vimo_vpm_v1_BedVariant_t* variant = &bed->variants.data[0];
  if (choice.variant) variant = find_id(bed->variants, *choice.variant);
  if (variant == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "chosen bed variant not in the metadata");
  const auto listed = render_channels_of(*variant);
  if (listed.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "bed variant lists no channels");

  // Read before the bed is made, so the count is the new bed's position.
  const uint64_t index = zu.config.data.beds.count;
  auto* made = zu.bed_of_kind(index, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
  if (made == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "bed configuration not made");
  auto& channels = made->config.channels;
  if (!schema::set_variant_count(channels, 1)) return VIMO_FAIL(VIMO_RC_ERROR, "bed variant count not set");
  for (const auto& c : listed) {
    const auto stream = stream_of_source(metadata, c.source_id, streams);
    if (!stream) return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel's source has no stream");
    vimo_zu_schema_Channel_t ch{};
    ch.id = c.id;
    ch.audio_stream_idx = *stream;
    // Bit 0 stands for the only variant. The variant's own mask below goes the other way, with one
    // bit per channel id: ids 0, 1 and 2 give 1 | 2 | 4 = 7. The shift needs ids below 32.
    ch.variant_mask = 1;
    if (schema::append_channel(channels, ch, zu.manager()) == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "bed channel not appended");
    channels.variants.data[0] |= 1u << static_cast<uint32_t>(c.id);
  }
  // Pushed only once all channels are in. The bed's id and its variant map must go in together,
  // because the position found in `maps.beds` is also used to index `maps.bed_variants`.
  VIMO_RETURN_IF_ERROR(maps.beds.push(bed->id));
  IndexMap variants(IndexMap::kTable);
  VIMO_RETURN_IF_ERROR(variants.push(variant->id));
  maps.bed_variants.push_back(std::move(variants));
  indices.channel_count += listed.size();
  indices.beds.push_back({index, 0});
  return VIMO_RC_OK;
}

// Copies one object group with all its objects, replacing each object's source by the stream that
// carries it. One object without a stream fails the whole group.
vimo_ReturnCode_t add_object_group(schema::ManagedConfig& zu, spec::zu::ExtractGPS::Maps& maps, RenderIndices& indices,
                                   const vimo_vpm_v1_Config_t& metadata, uint64_t id,
                                   const std::map<uint64_t, std::optional<uint64_t>>& streams) {
  const auto* group = find_id(metadata.object_groups, id);
  if (group == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "object group not in the metadata");
  const uint64_t index = zu.config.data.object_groups.count;
  auto* made = zu.object_group_at(index);
  if (made == nullptr || !schema::resize_elements296(made->objects, group->objects.count, zu.manager()))
    return VIMO_FAIL(VIMO_RC_ERROR, "object group not made or not resized to its objects");
  // Filled in the same order as the objects, so entry k is the metadata id of object k.
  IndexMap objects(IndexMap::kTable);
  for (uint64_t k = 0; k < group->objects.count; ++k) {
    const auto& o = group->objects.data[k];
    const auto stream = stream_of_source(metadata, o.source_id, streams);
    if (!stream) return VIMO_FAIL(VIMO_RC_ERROR, "an object's source has no stream");
    made->objects.data[k].audio_stream_idx = *stream;
    made->objects.data[k].is_snapped_to_nearest_speaker = o.is_snapped_to_nearest_speaker;
    made->objects.data[k].is_on_screen = o.is_on_screen;
    VIMO_RETURN_IF_ERROR(objects.push(o.id));
  }
  // `maps.object_groups` and `maps.objects` grow together, which keeps a group and its object ids
  // at the same position.
  VIMO_RETURN_IF_ERROR(maps.object_groups.push(group->id));
  maps.objects.push_back(std::move(objects));
  indices.object_groups.push_back(index);
  indices.object_count += group->objects.count;
  return VIMO_RC_OK;
}

}  // namespace

// Returns a view into the variant, valid only as long as the variant is. The binaural form has no
// count and always gives two channels; an unknown tag gives an empty span, which `add_bed` reports
// as an error.
std::span<const vimo_vpm_v1_Channel_t> render_channels_of(const vimo_vpm_v1_BedVariant_t& variant) {
  const auto& c = variant.channels;
  switch (c.tag) {
    case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
      return {c.plain.channels.data, static_cast<size_t>(c.plain.channels.count)};
    case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
      return {c.vimo_codec.channels.data, static_cast<size_t>(c.vimo_codec.channels.count)};
    case VIMO_VPM_V1_BED_CHANNELS_BINAURAL:
      return {c.binaural.channels, 2};
    default:
      return {};
  }
}

vimo_ReturnCode_t render_zu_config(spec::zu::ExtractGPS& out, RenderIndices& indices, uint64_t block_size,
                                   uint64_t sample_rate, const vimo_vpm_v1_Config_t& metadata,
                                   const RenderSelection& selection,
                                   const std::map<uint64_t, std::optional<uint64_t>>& streams) {
  // Starting from empty maps and an empty configuration is what makes their positions agree later.
  // Only the address of the metadata is kept, so it must outlive `out`.
  out.config = schema::ManagedConfig();
  out.maps = {};
  out.metadata_config = &metadata;
  indices = {};
  auto& zu = out.config;
  VIMO_RETURN_IF_ERROR(zu.set_sample_rate(static_cast<uint32_t>(sample_rate)));
  VIMO_RETURN_IF_ERROR(zu.set_block_size(static_cast<uint32_t>(block_size), false));

  // A bed named twice (once with the objects, once on its own) is one bed.
  for (const auto& choice : selection.beds) {
    // A repeated bed may leave its variant open or name the one already used. If bed 7 was added
    // with variant 1, a second choice of 7 without a variant or with 1 reuses it, while 7 with
    // variant 2 fails.
    const auto known = out.maps.beds.find_unique(choice.bed);
    if (known) {
      const auto variant = out.maps.bed_variants[*known].at(0);
      if (choice.variant && variant != choice.variant)
        return VIMO_FAIL(VIMO_RC_ERROR, "bed chosen twice with different variants");
      // The repeat still gets its own entry, so `indices.beds` matches `selection.beds` one to
      // one. The channel total is left alone, as no channels were added.
      indices.beds.push_back({*known, 0});
      continue;
    }
    VIMO_RETURN_IF_ERROR(add_bed(zu, out.maps, indices, metadata, choice, streams));
  }
  // Sorting comes first because `std::unique` drops only neighbouring duplicates. Groups 12, 11,
  // 12 become 11, 12, so the configuration holds them in ascending id order, not in the order
  // selected.
  std::vector<uint64_t> groups = selection.object_groups;
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  for (uint64_t id : groups) VIMO_RETURN_IF_ERROR(add_object_group(zu, out.maps, indices, metadata, id, streams));

  auto* program = zu.program_at(0);
  if (program == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no programme in the configuration");
  // Taken from the configuration and not from `indices.beds`, which counts a repeated bed twice;
  // the programme lists each bed once.
  const uint64_t bed_count = zu.config.data.beds.count;
  if (!schema::resize_elements16(program->beds, bed_count, zu.manager()) ||
      !schema::resize_elements16(program->object_groups, indices.object_groups.size(), zu.manager()))
    return VIMO_FAIL(VIMO_RC_ERROR, "programme beds or object groups not resized");
  for (uint64_t b = 0; b < bed_count; ++b) program->beds.data[b] = {0, {0, 0}, static_cast<uint32_t>(b)};
  for (uint64_t g = 0; g < indices.object_groups.size(); ++g)
    program->object_groups.data[g] = {0, {0, 0}, static_cast<uint32_t>(indices.object_groups[g])};
  // The first entry in the emptied map, so position 0 there belongs to programme 0 filled above.
  return out.maps.programs.push(selection.program_id);
}

}  // namespace vimo::v3denc::v1::task
