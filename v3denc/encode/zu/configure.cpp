// The configuration of one Zu encode run as a task plan: the order of its
// steps, the Zu configuration built from the metadata, the group table, the
// channel pairs and the final stream numbering.

#include "v3denc/encode/zu/concurrent_configure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <variant>

#include "core/std/debug_check.h"
#include "v3denc/core/data/grid_block.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/encode/zu/bit_rates.h"
#include "v3denc/encode/zu/coding_checks.h"
#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/elements.h"
#include "v3denc/encode/zu/entry_checks.h"
#include "v3denc/encode/zu/entry_construction.h"
#include "v3denc/encode/zu/grouping.h"
#include "v3denc/encode/zu/vc_checks.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using namespace algo::zu;

// The left channel comes first in each row, and find_channel_pairs passes that order on to the
// stream pairs. The size must match the number of rows: a larger one would add rows with id 0 on
// both sides, which could pair a stream with itself.
constexpr std::array<std::pair<vimo_channel_Id_t, vimo_channel_Id_t>, 11> kChannelPairs{{
    {VIMO_CHANNEL_ID_LEFT, VIMO_CHANNEL_ID_RIGHT},
    {VIMO_CHANNEL_ID_LEFT_SURROUND, VIMO_CHANNEL_ID_RIGHT_SURROUND},
    {VIMO_CHANNEL_ID_LEFT_BACK, VIMO_CHANNEL_ID_RIGHT_BACK},
    {VIMO_CHANNEL_ID_HEIGHT_LEFT, VIMO_CHANNEL_ID_HEIGHT_RIGHT},
    {VIMO_CHANNEL_ID_HEIGHT_LEFT_SURROUND, VIMO_CHANNEL_ID_HEIGHT_RIGHT_SURROUND},
    {VIMO_CHANNEL_ID_HEIGHT_LEFT_BACK, VIMO_CHANNEL_ID_HEIGHT_RIGHT_BACK},
    {VIMO_CHANNEL_ID_LEFT_CENTER, VIMO_CHANNEL_ID_RIGHT_CENTER},
    {VIMO_CHANNEL_ID_BOTTOM_LEFT, VIMO_CHANNEL_ID_BOTTOM_RIGHT},
    {VIMO_CHANNEL_ID_BOTTOM_LEFT_SURROUND, VIMO_CHANNEL_ID_BOTTOM_RIGHT_SURROUND},
    {VIMO_CHANNEL_ID_LEFT_WIDE, VIMO_CHANNEL_ID_RIGHT_WIDE},
    {VIMO_CHANNEL_ID_TOP_LEFT, VIMO_CHANNEL_ID_TOP_RIGHT},
}};

}  // namespace

// ---- sizes and lookups ----

const vimo_vpm_v1_ZuV1Encode_t* encode_of(const ConcurrentConfig& config) {
  // Looked up anew on each call by config.encode_id, so that id must be set before this function
  // or any of the size getters below is used.
  return config.metadata != nullptr ? vpm::find_zu_v1_encode(*config.metadata, config.encode_id) : nullptr;
}

bool sizes_valid(const ConcurrentConfig& config) {
  const auto* e = encode_of(config);
  // Zero counts as missing, which lets the getters below return 0 for "not valid" without hiding a
  // real value.
  return e != nullptr && e->block_size.has_value() && e->sample_rate.has_value() && e->block_size.value != 0 &&
         e->sample_rate.value != 0;
}
uint32_t block_size_of(const ConcurrentConfig& config) {
  return sizes_valid(config) ? encode_of(config)->block_size.value : 0;
}
bool alternating_of(const ConcurrentConfig& config) {
  // False stands both for a fixed block size and for invalid sizes; sizes_valid tells the two
  // apart.
  return sizes_valid(config) && encode_of(config)->is_block_size_alternating != 0;
}
uint32_t sample_rate_of(const ConcurrentConfig& config) {
  return sizes_valid(config) ? encode_of(config)->sample_rate.value : 0;
}

std::optional<uint64_t> new_bed_index(ConcurrentConfig& config) {
  auto& map = config.plan->bed_map;
  if (map.mode() != ::vimo::zu::IndexMap::kTable) return std::nullopt;
  // The size before the push is the new entry's index: with three beds mapped it returns 3 and the
  // map then holds four. The entry carries no metadata id. The variant maps do not grow here, and
  // add_variant_slot refuses an index beyond them.
  const uint64_t index = map.size();
  if (map.push_unset() != VIMO_RC_OK) return std::nullopt;
  return index;
}

// ---- the steps in order ----

vimo_ReturnCode_t configure(ConcurrentConfig& config, Plan& plan) {
  // The steps reach the plan both through `plan` and through config.plan, and the Zu configuration
  // both through config.zu and through the plan's kind. Were these different objects,
  // create_zu_config would map beds in one plan while add_variant_slot looked for them in another.
  if (&plan != config.plan || config.zu == nullptr || config.metadata == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a configuration without its plan, Zu configuration or metadata");
  const auto* own = std::get_if<Plan::ZuConcurrent>(&plan.kind);
  if (own == nullptr || own->config.get() != config.zu)
    return VIMO_FAIL(VIMO_RC_ERROR, "a plan that is not the configuration's own");

  // Comes before the first encode_of, which searches by this id.
  config.encode_id = static_cast<uint32_t>(plan.id);
  const auto* encode = encode_of(config);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no encode of the encode id");
  if (encode->internal_parameters.has_value()) {
    // Set only by an explicit 0; an absent value leaves the field as the caller had it.
    const auto& sasc = encode->internal_parameters.value.sasc.is_enabled;
    config.sasc_disabled = sasc.has_value() && sasc.value == 0;
  }
  VIMO_RETURN_IF_ERROR(check_vc_encode_shape(*encode));
  // build_group_table turns bed and object group ids into indices through the maps that this step
  // resets and fills, so it cannot run earlier.
  VIMO_RETURN_IF_ERROR(create_zu_config(config, plan));
  VIMO_RETURN_IF_ERROR(build_group_table(config, plan));
  VIMO_RETURN_IF_ERROR(group_streams(config, plan));
  VIMO_RETURN_IF_ERROR(check_vc_layouts(config, plan));
  VIMO_RETURN_IF_ERROR(derive_quality_bit_rates(config, plan));
  VIMO_RETURN_IF_ERROR(distribute_bit_rates(config, plan));

  // The rate is read from the header after create_zu_config has set it. Entries that later steps
  // insert get no divisor from this loop.
  const uint32_t rate = config.zu->config.header.sample_rate;
  for (Entry& entry : plan.entries) {
    if (!entry.content) continue;
    if (auto* t = std::get_if<Transparent>(&*entry.content))
      t->rate_divisor = vpm::coding_rate_divisor(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT, rate);
    if (auto* l = std::get_if<Lossy>(&*entry.content))
      l->rate_divisor = vpm::coding_rate_divisor(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, rate);
  }

  VIMO_RETURN_IF_ERROR(insert_audio_scaling(config, plan));
  VIMO_RETURN_IF_ERROR(check_coding_references(config, plan));
  VIMO_RETURN_IF_ERROR(add_lossless_side_entries(plan));
  VIMO_RETURN_IF_ERROR(plan_sample_rate_scaling(config, plan));
  VIMO_RETURN_IF_ERROR(prune_empty_entries(plan));
  VIMO_RETURN_IF_ERROR(assign_program_profiles(config, plan));
  VIMO_RETURN_IF_ERROR(add_fallback_bed(config, plan));
  VIMO_RETURN_IF_ERROR(add_binaural_render_beds(config, plan));
  VIMO_RETURN_IF_ERROR(check_qualities_and_totals(config, plan));

  // The pairs are taken from the beds as they stand now, after the steps above have had their
  // chance to change them; a bed added later would have no pairs in the entries.
  PairList pairs;
  if (!find_channel_pairs(config, pairs)) return VIMO_FAIL(VIMO_RC_ERROR, "the channel pairs could not be found");
  for (Entry& entry : plan.entries) assign_stream_pairs(entry, pairs);

  VIMO_RETURN_IF_ERROR(mark_low_rate_entries(config, plan));

  // The latency is the largest over both kinds of parametric set, and stays 0 when the plan has
  // neither.
  plan.sasc_latency = 0;
  plan.lossy_span = 0;
  for (const Entry& entry : plan.entries) {
    if (!entry.content) continue;
    if (const auto* set = std::get_if<ParametricSet14>(&*entry.content))
      plan.sasc_latency = std::max(plan.sasc_latency, set->latency);
    if (const auto* set = std::get_if<ParametricSet15>(&*entry.content))
      plan.sasc_latency = std::max(plan.sasc_latency, set->latency);
    if (const auto* lossy = std::get_if<Lossy>(&*entry.content)) plan.lossy_span = 512 * lossy->rate_divisor;
  }

  // Must follow the pairing and the other steps that match entries with channels by stream: from
  // here on the Zu configuration holds final stream numbers, while the plan's stream table still
  // goes by the earlier ones.
  VIMO_RETURN_IF_ERROR(renumber_streams(config, plan));
  return config.zu->complete();
}

// ---- the Zu configuration from the metadata ----

std::optional<uint64_t> add_variant_slot(ConcurrentConfig& config, uint64_t index, uint32_t variant_id, uint32_t mask) {
  // A variant's slot is its position in the bed's variant map, in the bed's variant masks and as a
  // bit in the channels' variant_mask, so the three must grow together. Slots run from 0 to 3. The
  // id is pushed before the limit is tested, so after a failure it stays in the map and the caller
  // has to give up the configuration.
  auto* bed = config.zu->channel_bed(index);
  if (bed == nullptr || index >= config.plan->bed_variant_maps.size()) return std::nullopt;
  auto& map = config.plan->bed_variant_maps[index];
  const uint64_t slot = map.size();
  if (map.push(variant_id) != VIMO_RC_OK || slot >= 4) return std::nullopt;
  // Grows the array when the slot lies beyond it, and never shrinks it.
  if (bed->variants.count < slot + 1 && !vimo::zu::schema::set_variant_count(*bed, slot + 1)) return std::nullopt;
  bed->variants.data[slot] = mask;
  return slot;
}

// Gives the channel a stream index from the plan rather than the source's own, so one source can
// feed several channels. The stream table keeps the way back to the source; an empty source marks
// a stream that no input channel supplies, and fill_input_requests passes over it.
vimo_zu_schema_Channel_t* add_channel(ConcurrentConfig& config, uint64_t index, uint32_t id,
                                      std::optional<uint64_t> source, uint8_t mask, bool on_screen) {
  auto* bed = config.zu->channel_bed(index);
  if (bed == nullptr) return nullptr;
  vimo_zu_schema_Channel_t channel{};
  channel.id = static_cast<vimo_channel_Id_t>(id);
  channel.audio_stream_idx = config.plan->next_stream_index();
  channel.variant_mask = mask;
  channel.is_on_screen = on_screen ? 1 : 0;
  auto* added = vimo::zu::schema::append_channel(*bed, channel, config.zu->manager());
  // Recorded only once the channel is in the bed, so a failed append leaves no table entry without
  // a channel.
  if (added != nullptr) config.plan->stream_table[channel.audio_stream_idx] = source;
  return added;
}

namespace {

const vimo_vpm_v1_Source_t* find_source(const vimo_vpm_v1_Config_t& config, uint32_t id) {
  for (const auto& s : config.sources)
    if (s.id == id) return &s;
  return nullptr;
}

uint32_t channel_mask_of(const vimo::Vector<vimo_vpm_v1_Channel_t>& channels) {
  uint32_t mask = 0;
  // Ids from 32 on are left out, since a shift by 32 or more is undefined; the cast also turns a
  // negative id into a large one. Ids 0, 1 and 3 give 1 + 2 + 8 = 11.
  for (const auto& c : channels)
    if (static_cast<uint32_t>(c.id) < 32) mask |= 1u << c.id;
  return mask;
}

}  // namespace

vimo_ReturnCode_t add_source_channels(ConcurrentConfig& config, uint64_t index,
                                      std::span<const vimo_vpm_v1_Channel_t> channels, uint64_t slot) {
  for (const auto& c : channels) {
    // The slot alone decides the variant of these channels, so a variant id on the channel itself
    // is refused.
    if (c.variant_id.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel with a variant id");
    const auto* source = find_source(*config.metadata, c.source_id);
    if (source == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel's source is missing");
    // Slot 2 gives mask 4. With slots from add_variant_slot the bit is at most 8 and fits the
    // eight-bit mask. Channels added before a failure stay in the bed.
    if (add_channel(config, index, static_cast<uint32_t>(c.id), source->audio_stream_idx,
                    static_cast<uint8_t>(1u << slot), c.is_on_screen != 0) == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel could not be added");
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t add_plain_variant(ConcurrentConfig& config, const vimo_vpm_v1_Bed_t& bed,
                                    const vimo_vpm_v1_BedVariant_t& variant, uint64_t index) {
  const auto& channels = variant.channels.plain.channels;
  // One group with the VIMO codec is enough to send the whole variant the other way, even if
  // further groups refer to the bed. That choice is made before a slot is taken, so the variant is
  // not entered here as well.
  const auto groups = vpm::encode_groups_referring_to(*config.metadata, config.encode_id, bed.id);
  for (const auto* g : groups) {
    if (g->waveform_coding_type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC)
      return add_vc_plain_variant(config, bed, variant, index, groups);
  }
  const auto slot = add_variant_slot(config, index, variant.id, channel_mask_of(channels));
  if (!slot) return VIMO_FAIL(VIMO_RC_ERROR, "a bed variant could not be added");
  VIMO_RETURN_IF_ERROR(add_source_channels(config, index, std::span(channels.data, channels.count), *slot));
  // No group would leave the bed uncoded, and two would leave its coding ambiguous.
  if (groups.size() != 1) return VIMO_FAIL(VIMO_RC_ERROR, "a bed variant not coded by exactly one encode group");
  return VIMO_RC_OK;
}

// Builds beds, then object groups, then programmes, and last the defaults, which need the
// programme map. Along the way it fills the maps from metadata ids to Zu indices that later steps
// look up.
vimo_ReturnCode_t create_zu_config(ConcurrentConfig& config, Plan& plan) {
  VIMO_RETURN_IF_ERROR(config.zu->set_bit_depth(static_cast<uint8_t>(plan.bit_depth)));
  if (!sizes_valid(config)) return VIMO_FAIL(VIMO_RC_ERROR, "no valid block size or sample rate");
  VIMO_RETURN_IF_ERROR(config.zu->set_sample_rate(sample_rate_of(config)));
  VIMO_RETURN_IF_ERROR(config.zu->set_block_size(block_size_of(config), alternating_of(config)));

  plan.bed_map.reset(::vimo::zu::IndexMap::kTable);
  // Variant maps left from an earlier run would shift the slots, so a plan is taken through here
  // only with none.
  if (!plan.bed_variant_maps.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "bed variants mapped already");
  plan.bed_variant_maps.resize(config.metadata->beds.count);
  for (auto& m : plan.bed_variant_maps) m.reset(::vimo::zu::IndexMap::kTable);

  for (const auto& bed : config.metadata->beds) {
    uint64_t index = 0;
    if (plan.bed_map.find_unique(bed.id)) {
      // The same bed twice: its Zu bed is built already.
      return VIMO_FAIL(VIMO_RC_ERROR, "the same bed twice");
    } else {
      // As duplicates are refused, the index equals the bed's position in the metadata: beds with
      // ids 7 and 3 get 0 and 1. bed_variant_maps, sized from the same list, is indexed the same
      // way.
      index = plan.bed_map.size();
      VIMO_RETURN_IF_ERROR(plan.bed_map.push(bed.id));
    }
    auto* zu_bed = config.zu->bed_of_kind(index, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
    if (zu_bed == nullptr || zu_bed->names.count != 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "a bed is no channel bed or is named already");
    if (bed.names.count != 0 && !copy_names(config, zu_bed->names, bed.names))
      return VIMO_FAIL(VIMO_RC_ERROR, "a bed's names could not be copied");
    // The binaural branch below uses channel_bed without a null test of its own and relies on this
    // one.
    if (config.zu->channel_bed(index) == nullptr || index >= plan.bed_variant_maps.size())
      return VIMO_FAIL(VIMO_RC_ERROR, "a bed has no channels or no variant map");

    for (const auto& variant : bed.variants) {
      const uint32_t kind = variant.channels.tag;
      if (kind == VIMO_VPM_V1_BED_CHANNELS_PLAIN || kind == VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC) {
        const auto mode = static_cast<int32_t>(variant.channels.plain.binaural_rendering_mode);
        // One variant with mode 0 or 1 allows rendering for the whole bed; a later variant with
        // another mode does not take it back.
        if (mode == 0 || mode == 1) zu_bed->allow_binaural_rendering = 1;
      } else if (kind != VIMO_VPM_V1_BED_CHANNELS_BINAURAL) {
        return VIMO_FAIL(VIMO_RC_ERROR, "a bed variant of an unknown channel kind");
      }
      const auto& map = plan.bed_variant_maps[index];
      // Has to run before the branches below, which enter the id in this map: afterwards a variant
      // would meet its own id and be refused.
      for (uint64_t i = 0; i < map.size(); ++i)
        if (map.entry(i) == variant.id) return VIMO_FAIL(VIMO_RC_ERROR, "the same bed variant twice");

      if (kind == VIMO_VPM_V1_BED_CHANNELS_BINAURAL) {
        const auto& pair = variant.channels.binaural.channels;
        uint32_t mask = 0;
        for (const auto& c : pair)
          if (static_cast<uint32_t>(c.id) < 32) mask |= 1u << c.id;
        const auto slot = add_variant_slot(config, index, variant.id, mask);
        if (!slot) return VIMO_FAIL(VIMO_RC_ERROR, "a bed variant could not be added");
        auto* channels = config.zu->channel_bed(index);
        // The bed has room for one binaural slot, so a second binaural variant would overwrite the
        // first.
        if (channels->binauralized_variant.has_value())
          return VIMO_FAIL(VIMO_RC_ERROR, "a bed with two binaural variants");
        // The leading 1 marks the optional value as present.
        channels->binauralized_variant = {1, static_cast<vimo_zu_schema_VariantId_t>(*slot)};
        VIMO_RETURN_IF_ERROR(add_source_channels(config, index, std::span(pair), *slot));
      } else if (kind == VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC) {
        VIMO_RETURN_IF_ERROR(add_vc_coded_variant(config, bed, variant, index));
      } else {
        VIMO_RETURN_IF_ERROR(add_plain_variant(config, bed, variant, index));
      }
    }
  }

  plan.object_group_map.reset(::vimo::zu::IndexMap::kTable);
  for (const auto& group : config.metadata->object_groups)
    if (!build_object_group(config, group.id, group))
      return VIMO_FAIL(VIMO_RC_ERROR, "an object group could not be built");
  plan.program_map.reset(::vimo::zu::IndexMap::kTable);
  for (const auto& program : config.metadata->programs)
    if (!build_program(config, program.id, program)) return VIMO_FAIL(VIMO_RC_ERROR, "a programme could not be built");

  // An explicit default wins, and otherwise the first programme in the metadata is taken. Metadata
  // with neither is refused. The header stores an index, so the id still has to be found in the
  // programme map.
  std::optional<uint32_t> default_id;
  if (config.metadata->default_program_id.has_value())
    default_id = config.metadata->default_program_id.value;
  else if (config.metadata->programs.count != 0)
    default_id = config.metadata->programs.data[0].id;
  if (!default_id) return VIMO_FAIL(VIMO_RC_ERROR, "no default programme");
  const auto default_idx = plan.program_map.find_unique(*default_id);
  if (!default_idx) return VIMO_FAIL(VIMO_RC_ERROR, "the default programme is unknown");
  config.zu->config.header.default_program_idx = static_cast<uint32_t>(*default_idx);
  // Without a binaural default of its own it falls back to the default just chosen, whether that
  // was explicit or the first programme.
  const uint32_t binaural_id = config.metadata->default_binaural_program_id.has_value()
                                   ? config.metadata->default_binaural_program_id.value
                                   : *default_id;
  const auto binaural_idx = plan.program_map.find_unique(binaural_id);
  if (!binaural_idx) return VIMO_FAIL(VIMO_RC_ERROR, "the default binaural programme is unknown");
  config.zu->config.header.default_binaural_program_idx = static_cast<uint32_t>(*binaural_idx);

  if (!config.zu->set_extensions(config.metadata->vimo_matic, config.metadata->vimo_headphones))
    return VIMO_FAIL(VIMO_RC_ERROR, "the extensions could not be set");
  // The count is read after set_extensions, so it covers what that call added.
  config.zu->config.header.nr_extensions = static_cast<uint32_t>(config.zu->config.data.extensions.count);
  return VIMO_RC_OK;
}

// ---- the group table ----

vimo_ReturnCode_t build_group_table(ConcurrentConfig& config, Plan& plan) {
  config.encode_id = static_cast<uint32_t>(plan.id);
  // Both tables start at group 0, so a 0 does not prove that a group refers to the bed or object
  // group. They are indexed by Zu index, not by metadata id.
  config.bed_groups.assign(config.metadata->beds.count, 0);
  config.object_group_groups.assign(config.metadata->object_groups.count, 0);
  const auto* encode = encode_of(config);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no encode of the encode id");
  config.group_table.assign(encode->encode_groups.count, {});
  for (uint64_t g = 0; g < encode->encode_groups.count; ++g) {
    const auto& group = encode->encode_groups.data[g];
    for (const auto& ref : group.references) {
      // Switch groups have no table here, so a reference to one is passed over rather than
      // refused.
      if (ref.type == VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP) continue;
      const bool is_bed = ref.type == VIMO_VPM_V1_GROUP_TYPE_BED;
      if (!is_bed && ref.type != VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP)
        return VIMO_FAIL(VIMO_RC_ERROR, "an encode group refers to other than a bed, object group or switch group");
      const auto index = (is_bed ? plan.bed_map : plan.object_group_map).find_unique(ref.value);
      auto& table = is_bed ? config.bed_groups : config.object_group_groups;
      if (!index || *index >= table.size())
        return VIMO_FAIL(VIMO_RC_ERROR, "an encode group refers to a bed or object group not in the plan");
      // If several groups refer to the same bed, the last one stays.
      table[*index] = g;
    }
    GroupSetting& setting = config.group_table[g];
    setting.waveform_coding_type = static_cast<int32_t>(group.waveform_coding_type);
    setting.quality = static_cast<int32_t>(group.quality);
    // Without a given rate the setting keeps its initial value, so "not given" stays distinct from
    // a number.
    if (group.bit_rate.has_value()) setting.bit_rate_kbps = group.bit_rate.value;
  }
  config.binaural_render_groups.clear();
  for (const auto& render : encode->binaural_renders) {
    // The row number is taken before the push. Renders follow the encode groups in the same table:
    // with three groups and two renders, the renders get rows 3 and 4.
    config.binaural_render_groups.push_back(config.group_table.size());
    GroupSetting setting;
    setting.waveform_coding_type = static_cast<int32_t>(render.waveform_coding_type);
    setting.quality = static_cast<int32_t>(render.quality);
    if (render.bit_rate.has_value()) setting.bit_rate_kbps = render.bit_rate.value;
    config.group_table.push_back(setting);
  }
  return VIMO_RC_OK;
}

// ---- entries inserted in front of others ----

vimo_ReturnCode_t insert_audio_scaling(ConcurrentConfig& config, Plan& plan) {
  const auto* encode = encode_of(config);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no encode of the encode id");
  // Any nonzero flag turns the whole step off, and the entries keep reading their streams
  // directly.
  if (vpm::internal_parameters_of(*encode).disable_audio_scaling != 0) return VIMO_RC_OK;
  for (auto it = plan.entries.begin(); it != plan.entries.end(); ++it) {
    if (!it->content) continue;
    const size_t kind = it->content->index();
    const StreamEntry* coded = stream_entry_of(*it->content);
    // Entries that code no streams are passed over, as are those that already have an input, which
    // must not get a second one.
    if (coded == nullptr || coded->input.has_value()) continue;
    // The kind of coding decides the sample format of the inserted input: integer for the VIMO
    // codec and lossless, float for transparent and lossy.
    if (kind == kVimoCodecGroup || kind == kLossless) {
      VIMO_RETURN_IF_ERROR(plan.insert_int_input(it, true));
    } else if (kind == kTransparent || kind == kLossy) {
      VIMO_RETURN_IF_ERROR(plan.insert_float_input(it));
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t add_lossless_side_entries(Plan& plan) {
  for (auto it = plan.entries.begin(); it != plan.entries.end(); ++it) {
    if (!it->content) continue;
    auto* lossless = std::get_if<Lossless>(&*it->content);
    if (lossless == nullptr) continue;
    // Tested before side_wanted, so a blocked entry fails the configuration even if it wants no
    // side entry.
    if (lossless->side_blocked)
      return VIMO_FAIL(VIMO_RC_ERROR, "audio scaling of a lossless entry whose side is blocked");
    if (!lossless->side_wanted) continue;
    // The new entry goes in front of the lossless one, so the loop does not visit it. `it` is used
    // again after the insertion, so the container of the entries must keep its iterators valid
    // across an emplace.
    auto stage = plan.entries.emplace(it);
    stage->id = plan.take_entry_id();
    VIMO_RETURN_IF_ERROR(insert_lossless_prestage(*stage, *it));
  }
  return VIMO_RC_OK;
}

// ---- channel pairs and the final numbering ----

bool find_channel_pairs(const ConcurrentConfig& config, PairList& pairs) {
  // Collects (left, right) stream pairs over every variant of every bed. It returns false without
  // a Zu configuration, for a bed that is no channel bed, or for a channel id that occurs twice in
  // one variant; `pairs` may then hold part of the result.
  pairs.clear();
  if (config.zu == nullptr) return false;
  std::set<uint64_t> paired;
  for (uint64_t b = 0; b < config.zu->config.data.beds.count; ++b) {
    const auto* bed = config.zu->channel_bed(b);
    if (bed == nullptr) return false;
    for (uint64_t j = 0; j < bed->variants.count; ++j) {
      std::map<vimo_channel_Id_t, uint64_t> streams;
      for (const auto& c : bed->channels) {
        // A channel shared by several variants is looked at in each of them.
        if (!has_variant_bit(c.variant_mask, j)) continue;
        if (!streams.emplace(c.id, c.audio_stream_idx).second) return false;
      }
      for (const auto& [left, right] : kChannelPairs) {
        const auto l = streams.find(left), r = streams.find(right);
        // A left channel without its right one, or the reverse, stays unpaired.
        if (l == streams.end() || r == streams.end()) continue;
        // A stream joins one pair at most, and the first variant wins. If variant 0 pairs streams
        // 4 and 5, and variant 1 has left 4 with right 9, the second pair is dropped and 9 stays
        // free for a later one.
        if (paired.count(l->second) != 0 || paired.count(r->second) != 0) continue;
        pairs.emplace_back(l->second, r->second);
        paired.insert(l->second);
        paired.insert(r->second);
      }
    }
  }
  return true;
}

vimo_ReturnCode_t renumber_streams(ConcurrentConfig& config, Plan& plan) {
  // Numbers given earlier stay: with two streams in the order already, the next new one gets 2.
  // The counter runs on across the output entries, so their order decides the numbering.
  uint64_t counter = plan.stream_order.size();
  for (uint64_t id : plan.output_entries) {
    const Entry* entry = plan.find_entry(id);
    if (entry == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "an output entry is not in the plan");
    bool error = false;
    number_streams(*entry, counter, plan.stream_order, error);
    if (error) return VIMO_FAIL(VIMO_RC_ERROR, "an output entry's streams could not be numbered");
  }
  const auto renumber = [&](uint64_t& stream) {
    // A stream without a final number is an error, as leaving it would mix two numberings in one
    // configuration. Each index may pass through here once: with 5 mapped to 0 and 0 mapped to 3,
    // a second pass would turn 5 into 3.
    const auto it = plan.stream_order.find(stream);
    if (it == plan.stream_order.end()) return false;
    stream = it->second;
    return true;
  };
  for (uint64_t b = 0; b < config.zu->config.data.beds.count; ++b) {
    auto* bed = config.zu->channel_bed(b);
    if (bed == nullptr) continue;
    for (auto& c : bed->channels)
      if (!renumber(c.audio_stream_idx))
        return VIMO_FAIL(VIMO_RC_ERROR, "a bed channel's stream could not be renumbered");
  }
  for (auto& group : config.zu->config.data.object_groups)
    for (auto& o : group.objects)
      if (!renumber(o.audio_stream_idx)) return VIMO_FAIL(VIMO_RC_ERROR, "an object's stream could not be renumbered");
  return VIMO_RC_OK;
}

// ---- the entry point of the initialisation ----

void fill_input_requests(Plan& plan) {
  // Every stream a source carries comes from that source's written channel.
  plan.requests.channel_pairs.clear();
  // The pairs use the plan's own stream indices, which renumber_streams leaves alone. A table of 0
  // from source stream 6 and 1 without a source gives the single pair (0, 6).
  for (const auto& [own, input] : plan.stream_table)
    if (input) plan.requests.channel_pairs.push_back({own, *input});
  // The LFE streams also come on their grid.
  plan.requests.lfe.clear();
  uint64_t factor = 0;
  const auto rate = plan.grid.sample_rate();
  // Without a rate or a factor the LFE list stays empty, while the channel pairs above are kept.
  if (!rate || lfe::default_resample_factor(*rate, factor) != VIMO_RC_OK) return;
  for (const Plan::Entry& entry : plan.entries)
    if (entry.content && entry.content->index() == algo::zu::kLfe)
      plan.requests.lfe.push_back({algo::zu::stream_entry_of(*entry.content)->streams, factor});
}

// Turns each coded-sources side entry into a request. In such an entry value_a is the bed id,
// value_b the variant id, settings[0] the mask of decoded channels and settings[2] the mask of
// carrier channels. The metadata must be the one the plan was configured from, or the ids will not
// be found.
vimo_ReturnCode_t fill_coded_bed_requests(Plan& plan, const vimo_vpm_v1_Config_t& config) {
  plan.requests.coded_beds.clear();
  for (const Plan::Entry& entry : plan.side_entries) {
    const auto* coded = entry.content ? std::get_if<algo::zu::CodedSources>(&*entry.content) : nullptr;
    if (coded == nullptr) continue;
    // The written channel of each carrier channel, by channel id.
    const vimo_vpm_v1_BedVariant_t* variant = nullptr;
    // The loops do not stop at a match; there can be only one, since create_zu_config refuses
    // repeated bed and variant ids.
    for (const auto& bed : config.beds)
      if (bed.id == coded->value_a)
        for (const auto& v : bed.variants)
          if (v.id == coded->value_b) variant = &v;
    if (variant == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a coded bed variant is not in the metadata");
    // Joins the entry's (input, source) pairs with the variant's channels by source id. The map
    // sorts by channel id, which fixes the order of request.channels. A channel without a pair
    // passes here and is caught by the count below.
    std::map<uint32_t, uint64_t> carried;
    for (const auto& ch : variant->channels.vimo_codec.channels)
      for (const auto& [input, source] : coded->pairs)
        if (source == ch.source_id && !carried.emplace(static_cast<uint32_t>(ch.id), input).second)
          return VIMO_FAIL(VIMO_RC_ERROR, "a channel carried twice");
    Plan::CodedBedRequest request;
    request.bed_id = static_cast<uint32_t>(coded->value_a);
    request.channel_mask = coded->settings[0];
    request.carrier_mask = coded->settings[2];
    request.variant_id = static_cast<uint32_t>(coded->value_b);
    for (const auto& [id, input] : carried) {
      // The range test comes first, since a shift by 32 or more is undefined.
      if (id >= 32 || (request.carrier_mask >> id & 1U) == 0)
        return VIMO_FAIL(VIMO_RC_ERROR, "a carried channel outside the carrier layout");
      request.channels.push_back(input);
    }
    // The ids are distinct and each lies in the mask, so equal counts mean an exact fill. Mask 11
    // has three bits: ids 0, 1 and 3 pass, 0 and 1 alone fail here, and id 2 has failed above.
    if (request.channels.size() != static_cast<size_t>(std::popcount(request.carrier_mask)))
      return VIMO_FAIL(VIMO_RC_ERROR, "the carried channels do not fill the carrier layout");
    // The decoded channels come in ascending channel id.
    std::map<uint64_t, uint64_t> decoded;
    // given_pairs holds (stream, channel id); turning it round makes the map sort by id.
    for (const auto& [stream, id] : coded->given_pairs)
      if (!decoded.emplace(id, stream).second) return VIMO_FAIL(VIMO_RC_ERROR, "a decoded channel given twice");
    for (const auto& [id, stream] : decoded) {
      if (id >= 32 || (request.channel_mask >> id & 1U) == 0)
        return VIMO_FAIL(VIMO_RC_ERROR, "a decoded channel outside the channel layout");
      request.streams.push_back(stream);
    }
    if (request.streams.size() != static_cast<size_t>(std::popcount(request.channel_mask)))
      return VIMO_FAIL(VIMO_RC_ERROR, "the decoded channels do not fill the channel layout");
    plan.requests.coded_beds.push_back(std::move(request));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t fill_render_requests(Plan& plan) {
  plan.requests.renders.clear();
  for (const Plan::Entry& entry : plan.side_entries) {
    const auto* render = entry.content ? std::get_if<algo::zu::EncodeGroupConfig>(&*entry.content) : nullptr;
    if (render == nullptr) continue;
    // The entry's value is the rate divisor of the group that codes the ear
    // signals: the render runs at that rate.
    Plan::RenderRequest request = render_request_of(*render, std::max<uint64_t>(render->flag, 1));
    // Each target is a stream with the ear it carries, 0 or 1.
    request.targets.assign(render->pairs.begin(), render->pairs.end());
    // The loop alone would let a third target with another ear number through: (5, 0), (6, 1), (7,
    // 2) has each ear once and fails only on the size test after it.
    for (uint64_t ear : {0U, 1U}) {
      const auto count = std::count_if(request.targets.begin(), request.targets.end(),
                                       [&](const auto& target) { return target.second == ear; });
      if (count != 1) return VIMO_FAIL(VIMO_RC_ERROR, "a binaural ear targeted other than once");
    }
    if (request.targets.size() != 2) return VIMO_FAIL(VIMO_RC_ERROR, "a binaural render of other than two targets");
    plan.requests.renders.push_back(std::move(request));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t configure_concurrent(Plan& plan, const vimo_vpm_v1_Config_t& config, uint32_t encode_id,
                                       const msg::Sender& sender) {
  auto* own = std::get_if<Plan::ZuConcurrent>(&plan.kind);
  if (own == nullptr || own->config == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a plan without a Zu configuration");
  // Set before configure, which takes its encode id from the plan.
  plan.id = encode_id;
  ConcurrentConfig configuration(plan, *own->config, &config, sender);
  vimo_ReturnCode_t rc = configure(configuration, plan);
  // The requests are read from the finished entries and stream table, so they are filled only
  // after configure has succeeded.
  if (rc == VIMO_RC_OK) {
    fill_input_requests(plan);
    rc = fill_coded_bed_requests(plan, config);
    if (rc == VIMO_RC_OK) rc = fill_render_requests(plan);
  }
  // Covers a failure of configure and of either request step. The Zu configuration is replaced in
  // place, so own->config still points to an object, now an empty one.
  if (rc != VIMO_RC_OK) {
    // Nothing half-built stays where a caller could use it.
    plan.entries.clear();
    plan.side_entries.clear();
    plan.output_entries.clear();
    plan.payload_entries.clear();
    plan.stream_order.clear();
    *own->config = ::vimo::zu::schema::ManagedConfig();
  }
  return rc;
}

}  // namespace vimo::v3denc::v1::encode::zu
