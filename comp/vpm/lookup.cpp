/*
 * Answers queries over a configuration by scanning its lists, without building an index or
 * changing anything. Records refer to each other by id, and one template resolves programmes,
 * beds, variants, object groups, sources and encodes alike. The programme queries build on each
 * other: the default id leads to the default programme, which in turn is the fallback for binaural
 * rendering. Pointers and spans returned here point into the configuration's own arrays, so they
 * last only as long as those arrays do.
 */
#include "comp/vpm/lookup.h"

#include "comp/vpm/detail/items.h"

namespace vimo::vpm::v1 {
namespace {

using detail::items;

// Returns the address of the element itself, not of a copy; the loop must therefore bind by
// reference. With duplicate ids the later records are never reached.
template <typename T>
const T* find_by_id(const vimo::Vector<T>& list, uint32_t id) {
  for (const T& item : items(list))
    if (item.id == id) return &item;
  return nullptr;
}

// An empty result means that the source is unknown. It has to stay distinct from stream index 0,
// which is a valid answer.
std::optional<uint32_t> stream_of_source(const vimo_vpm_v1_Config_t& config, uint32_t source_id) {
  const vimo_vpm_v1_Source_t* source = find_by_id(config.sources, source_id);
  if (source == nullptr) return std::nullopt;
  return source->audio_stream_idx;
}

// The modulo keeps the shift below 32, since a wider shift of a 32-bit value is undefined. The
// cast comes first so that a negative id also gives a valid bit: -1 becomes 4294967295, and mod 32
// that is bit 31. Ids 32 apart share a bit, so 1 and 33 both give mask 2.
uint32_t channel_bit(int32_t id) { return 1u << (static_cast<uint32_t>(id) % 32u); }

template <typename T>
uint32_t mask_of(const vimo::Vector<T>& channels) {
  uint32_t mask = 0;
  for (const T& channel : items(channels)) mask |= channel_bit(channel.id);
  return mask;
}

}  // namespace

const vimo_vpm_v1_Program_t* find_program(const vimo_vpm_v1_Config_t& config, uint32_t id) {
  return find_by_id(config.programs, id);
}

const vimo_vpm_v1_Bed_t* find_bed(const vimo_vpm_v1_Config_t& config, uint32_t id) {
  return find_by_id(config.beds, id);
}

const vimo_vpm_v1_BedVariant_t* find_bed_variant(const vimo_vpm_v1_Config_t& config, uint32_t bed_id,
                                                 uint32_t variant_id) {
  const vimo_vpm_v1_Bed_t* bed = find_bed(config, bed_id);
  return bed == nullptr ? nullptr : find_by_id(bed->variants, variant_id);
}

const vimo_vpm_v1_ObjectGroup_t* find_object_group(const vimo_vpm_v1_Config_t& config, uint32_t id) {
  return find_by_id(config.object_groups, id);
}

std::optional<uint32_t> source_stream_index(const vimo_vpm_v1_Config_t& config, const vimo_vpm_v1_Channel_t& channel) {
  return stream_of_source(config, channel.source_id);
}

std::optional<uint32_t> source_stream_index(const vimo_vpm_v1_Config_t& config,
                                            const vimo_vpm_v1_AmbisonicsChannel_t& channel) {
  return stream_of_source(config, channel.source_id);
}

std::optional<uint32_t> source_stream_index(const vimo_vpm_v1_Config_t& config,
                                            const vimo_vpm_v1_ZuV1BinauralRenderedChannel_t& channel) {
  return stream_of_source(config, channel.source_id);
}

std::optional<uint32_t> source_stream_index(const vimo_vpm_v1_Config_t& config, const vimo_vpm_v1_Object_t& object) {
  return stream_of_source(config, object.source_id);
}

std::span<const vimo_vpm_v1_Source_t> source_range(const vimo_vpm_v1_Config_t& config) { return items(config.sources); }

uint32_t bed_channel_mask(const vimo_vpm_v1_BedVariant_t& variant) {
  // The tag tells which union member is live, so each case reads only its own. The binaural member
  // is a fixed array of two channels, not a counted list, and is therefore read by index.
  switch (variant.channels.tag) {
    case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
      return mask_of(variant.channels.plain.channels);
    case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
      return mask_of(variant.channels.vimo_codec.channels);
    case VIMO_VPM_V1_BED_CHANNELS_AMBISONICS:
      return mask_of(variant.channels.ambisonics.channels);
    case VIMO_VPM_V1_BED_CHANNELS_BINAURAL:
      return channel_bit(variant.channels.binaural.channels[0].id) |
             channel_bit(variant.channels.binaural.channels[1].id);
    default:
      return 0;
  }
}

uint32_t bed_channel_mask_of(const vimo_vpm_v1_Bed_t& bed) {
  // The null test covers a record that claims one variant but has no data, which would otherwise
  // be dereferenced below.
  if (bed.variants.count != 1 || bed.variants.data == nullptr) return 0;
  return bed_channel_mask(bed.variants.data[0]);
}

uint32_t total_object_count(const vimo_vpm_v1_Config_t& config) {
  uint32_t total = 0;
  // Adds up the stored counts without touching the objects, so the object pointers are not
  // followed.
  for (const vimo_vpm_v1_ObjectGroup_t& group : items(config.object_groups))
    total += static_cast<uint32_t>(group.objects.count);
  return total;
}

std::optional<uint32_t> default_program_id(const vimo_vpm_v1_Config_t& config) {
  // Presence is decided by the flag, not by the value, and the id is passed on unchecked: a stored
  // 9 is returned even if no programme has id 9.
  if (config.default_program_id.valid != 0) return config.default_program_id.value;
  const auto programs = items(config.programs);
  if (programs.empty()) return std::nullopt;
  return programs.front().id;
}

const vimo_vpm_v1_Program_t* find_default_program(const vimo_vpm_v1_Config_t& config) {
  if (items(config.programs).empty()) return nullptr;
  const std::optional<uint32_t> id = default_program_id(config);
  return id ? find_program(config, *id) : nullptr;
}

// An explicit binaural programme wins before the encode is looked up, so it is returned even for
// an unknown `encode_id`. After that, an unknown encode or an unresolvable default programme gives
// an empty result.
std::optional<uint32_t> binaural_program_id_of(const vimo_vpm_v1_Config_t& config, uint32_t encode_id) {
  if (config.default_binaural_program_id.valid != 0) return config.default_binaural_program_id.value;
  const vimo_vpm_v1_Encode_t* encode = find_by_id(config.encodes, encode_id);
  if (encode == nullptr) return std::nullopt;
  const vimo_vpm_v1_Program_t* fallback = find_default_program(config);
  if (fallback == nullptr) return std::nullopt;
  // Must come before the renders are read, because `vzuv1` is the live union member only under
  // this tag.
  if (encode->parameters.tag != VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1) return fallback->id;

  const auto renders = items(encode->parameters.vzuv1.binaural_renders);
  auto rendered = [&](uint32_t program_id) {
    for (const auto& render : renders)
      if (render.program_id == program_id) return true;
    return false;
  };
  // The default programme is preferred if the encode renders it. Otherwise the order of the
  // configuration's programmes decides, not that of the renders: with programmes 1, 2, 3, default
  // 1 and renders for 3 and 2, the result is 2. Render ids that match no programme are thereby
  // skipped.
  if (rendered(fallback->id)) return fallback->id;
  for (const vimo_vpm_v1_Program_t& program : items(config.programs))
    if (rendered(program.id)) return program.id;
  return fallback->id;
}

std::vector<std::size_t> encode_groups_with_reference(const vimo_vpm_v1_ZuV1Encode_t& encode, GroupKey key) {
  std::vector<std::size_t> positions;
  const auto groups = items(encode.encode_groups);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (const vimo_vpm_v1_GroupReference_t& reference : items(groups[i].references)) {
      if (reference.type == key.type && reference.value == key.id) {
        positions.push_back(i);
        // One match is enough; going on would list the group twice if it holds the same reference
        // with two gains.
        break;
      }
    }
  }
  return positions;
}

}  // namespace vimo::vpm::v1
