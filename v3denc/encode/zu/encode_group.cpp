/*
 * Turns production metadata into plan entries for the Zu encoder. For a headphone render,
 * add_carrier_group_entry finds the encode and build_encode_group resolves its programme into
 * beds, object groups, audio streams, a channel mask and render settings; a successful build also
 * leaves a render request in the plan. The other two entry points append simpler entries: a plain
 * id list, and a float input covering the sources' streams. Entries go to the plan's main list in
 * call order.
 */
#include "v3denc/encode/zu/encode_group.h"

#include <algorithm>

#include "comp/vpm/lookup.h"
#include "core/std/debug_check.h"
#include "v3denc/task/list_util.h"

namespace vimo::vpm::v1 {

void copy_id_list(const std::vector<uint64_t>& ids, std::vector<uint64_t>& destination) {
  if (&ids != &destination) destination = ids;
}

}  // namespace vimo::vpm::v1

namespace vimo::v3denc::v1::encode::zu {

namespace {

// L, R, C, LFE, Ls, Rs, Lb, Rb, HL, HR, HLs, HRs.
constexpr uint32_t kRenderChannels = 0x67BF;

bool renders_binaurally(int32_t mode) {
  return mode == VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITH_HEAD_TRACKING ||
         mode == VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITHOUT_HEAD_TRACKING;
}

// Plain, ambisonic and VimoCodec variants carry a mode of their own; for another kind there is
// none, which the caller must tell apart from a mode that forbids binaural rendering.
std::optional<int32_t> variant_mode(const vimo_vpm_v1_BedVariant_t& variant) {
  switch (variant.channels.tag) {
    case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
      return variant.channels.plain.binaural_rendering_mode;
    case VIMO_VPM_V1_BED_CHANNELS_AMBISONICS:
      return variant.channels.ambisonics.binaural_rendering_mode;
    case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
      return variant.channels.vimo_codec.binaural_rendering_mode;
    default:
      return std::nullopt;
  }
}

// The bed's variant named by the settings, else its only one.
const vimo_vpm_v1_BedVariant_t* choose_variant(const vimo_vpm_v1_Bed_t& bed,
                                               const vimo_vpm_v1_VimoHeadphonesV2Parameters_t& settings) {
  // The first choice for this bed decides. If it names a variant the bed lacks, the result is
  // null, with no fallback to a sole variant: choice {1, 3} on a bed with variants 1 and 2 fails.
  for (const auto& choice : settings.bed_variants) {
    if (choice.bed_id != bed.id) continue;
    for (const auto& variant : bed.variants)
      if (variant.id == choice.variant_id) return &variant;
    return nullptr;
  }
  // Without a choice the bed must be unambiguous, so zero variants or two give null.
  return bed.variants.count == 1 ? &bed.variants.data[0] : nullptr;
}

// Keeps an absent setting absent instead of turning it into 0, so the two stay distinguishable in
// the group.
template <typename T>
std::optional<float> optional_of(const vimo::Optional<T>& value) {
  if (!value.has_value()) return std::nullopt;
  return static_cast<float>(value.value);
}

}  // namespace

// Stops at the first channel whose source is missing, and the indices appended before it stay in
// `destination`. Repeated indices are kept too; the caller removes them.
bool collect_variant_streams(const vimo_vpm_v1_BedVariant_t& variant, const vimo_vpm_v1_Config_t& config,
                             std::vector<uint64_t>& destination) {
  auto add = [&](const vimo_vpm_v1_Channel_t& channel) {
    const auto index = ::vimo::vpm::v1::source_stream_index(config, channel);
    if (!index) return false;
    destination.push_back(*index);
    return true;
  };
  switch (variant.channels.tag) {
    case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
      for (const auto& channel : variant.channels.plain.channels)
        if (!add(channel)) return false;
      return true;
    case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
      for (const auto& channel : variant.channels.vimo_codec.channels)
        if (!add(channel)) return false;
      return true;
    case VIMO_VPM_V1_BED_CHANNELS_BINAURAL:
      return add(variant.channels.binaural.channels[0]) && add(variant.channels.binaural.channels[1]);
    default:
      return false;
  }
}

bool build_encode_group(EncodeGroupConfig& group, const vimo_vpm_v1_Config_t& config,
                        std::optional<uint32_t> program_id, const vimo_vpm_v1_VimoHeadphonesV2Parameters_t& settings,
                        uint64_t flag) {
  // All work happens on a copy, so an early return leaves the caller's group as it was. The copy
  // starts from the group's present content and the lists below are appended to, so beds or
  // streams already in it are kept.
  EncodeGroupConfig built = group;
  built.flag = flag;
  if (!program_id) {
    // With no id given, the programme must be the only one; none or several is a failure, not a
    // pick of the first.
    if (config.programs.count != 1) return false;
    program_id = config.programs.data[0].id;
  }
  built.program_id = *program_id;
  const auto* program = ::vimo::vpm::v1::find_program(config, *program_id);
  if (program == nullptr) return false;

  // First pass: resolve each element and sort it by binaural mode into the `a` lists (rendered
  // binaurally) or the `b` lists (the rest). Streams and mask follow once the lists are complete.
  for (const auto& element : program->references) {
    if (element.type == VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP) {
      const auto* object_group = ::vimo::vpm::v1::find_object_group(config, element.value);
      if (object_group == nullptr) return false;
      (renders_binaurally(object_group->binaural_rendering_mode) ? built.object_groups_a : built.object_groups_b)
          .push_back(object_group->id);
    } else if (element.type == VIMO_VPM_V1_GROUP_TYPE_BED) {
      const auto* bed = ::vimo::vpm::v1::find_bed(config, element.value);
      if (bed == nullptr) return false;
      const auto* variant = choose_variant(*bed, settings);
      if (variant == nullptr) return false;
      const algo::zu::BedChoice choice{bed->id, variant->id};
      const auto mode = variant_mode(*variant);
      // This comparison depends on the numeric order of the tags: a kind placed after BINAURAL
      // goes to `a` whatever its mode. A new tag value would therefore change the sorting here.
      const bool to_a =
          variant->channels.tag > VIMO_VPM_V1_BED_CHANNELS_BINAURAL || (mode && renders_binaurally(*mode));
      (to_a ? built.beds_a : built.beds_b).push_back(choice);
    } else {
      return false;
    }
  }

  // Second pass: both bed lists supply audio streams, but only beds in `a` add their channels to
  // the mask.
  uint32_t mask = 0;
  for (const auto* beds : {&built.beds_a, &built.beds_b})
    for (const auto& choice : *beds) {
      const auto* variant =
          ::vimo::vpm::v1::find_bed_variant(config, choice.bed, static_cast<uint32_t>(choice.variant.value_or(0)));
      if (variant == nullptr) return false;
      // collect_variant_streams would accept a binaural variant, so this check is what keeps it
      // out of an encode group.
      if (variant->channels.tag == VIMO_VPM_V1_BED_CHANNELS_AMBISONICS ||
          variant->channels.tag == VIMO_VPM_V1_BED_CHANNELS_BINAURAL)
        return false;
      if (!collect_variant_streams(*variant, config, built.stream_indices)) return false;
      if (beds == &built.beds_a) mask |= ::vimo::vpm::v1::bed_channel_mask(*variant);
    }
  for (const auto* groups : {&built.object_groups_a, &built.object_groups_b})
    for (uint64_t id : *groups) {
      const auto* object_group = ::vimo::vpm::v1::find_object_group(config, static_cast<uint32_t>(id));
      // An id found in the first pass resolves again here; one that does not is skipped, whereas
      // an unresolved bed fails the build.
      if (object_group == nullptr) continue;
      for (const auto& object : object_group->objects) {
        const auto index = ::vimo::vpm::v1::source_stream_index(config, object);
        if (!index) return false;
        built.stream_indices.push_back(*index);
      }
    }
  // Channels and objects may share a source, so an index can occur twice: {0, 0, 1} becomes {0,
  // 1}.
  util::sort_unique(built.stream_indices);

  // Objects are not tied to a bed's channels, so one object group in `a` opens the whole rendered
  // set: a 5.1 bed alone gives 0x3F, with such a group 0x67BF.
  if (!built.object_groups_a.empty()) mask = kRenderChannels;
  // Drops bed channels outside the rendered set: channels 0, 1 and 12 give 0x1003, of which 0x3
  // remains.
  built.channel_mask = mask & kRenderChannels;

  built.headphones.user_preset =
      settings.user_preset.has_value() ? static_cast<uint32_t>(settings.user_preset.value) : 0;
  built.headphones.hrtf_preset =
      settings.hrtf_preset.has_value() ? static_cast<uint32_t>(settings.hrtf_preset.value) : 0;
  // An absent performance preset becomes 2, unlike the two presets above, which become 0.
  built.headphones.performance_preset =
      settings.performance_preset.has_value() ? static_cast<uint32_t>(settings.performance_preset.value) : 2;
  built.headphones.head_size = optional_of(settings.head_size);
  built.headphones.room_size = optional_of(settings.room_size);
  built.headphones.speaker_distance = optional_of(settings.speaker_distance);
  built.headphones.lfe_level = optional_of(settings.lfe_level);
  built.headphones.er_level = optional_of(settings.er_level);
  built.headphones.lr_level = optional_of(settings.lr_level);
  built.headphones.damping = optional_of(settings.damping);
  built.enable_limiter = settings.enable_limiter != 0;
  group = std::move(built);
  return true;
}

vimo_ReturnCode_t add_element_id_entry(Plan& plan, const std::vector<uint64_t>& elements) {
  Plan::Entry& entry = plan.append_entry_with_id(plan.entries);
  auto& list = entry.content.emplace().emplace<algo::zu::ElementIds>();
  ::vimo::vpm::v1::copy_id_list(elements, list.ids);
  // An id already in the stream map has its earlier target replaced by itself.
  for (uint64_t id : elements) plan.stream_table[id] = id;
  return VIMO_RC_OK;
}

void request_source_input(Plan& plan, const vimo_vpm_v1_Config_t& config) {
  auto& pairs = plan.requests.channel_pairs;
  // Channel pairs requested earlier are discarded; the list ends up holding the sources' indices
  // alone, in order of first appearance. Indices 3, 0, 3, 7 give 3, 0, 7.
  pairs.clear();
  algo::zu::FloatInput input;
  for (const auto& source : config.sources) {
    const uint64_t index = source.audio_stream_idx;
    const bool known =
        std::any_of(pairs.begin(), pairs.end(), [index](const Plan::ChannelPair& p) { return p.stream == index; });
    if (known) continue;
    pairs.push_back({index, index});
    input.streams.push_back(index);
  }
  plan.append_entry_with_id(plan.entries).content = std::move(input);
}

vimo_ReturnCode_t add_carrier_group_entry(Plan& plan, const vimo_vpm_v1_Config_t& config, uint32_t encode_id,
                                          bool& failed) {
  const vimo_vpm_v1_VimoHeadphonesV2Encode_t* render = nullptr;
  // The first encode with this id settles the search, even when it is no headphone render.
  for (const auto& encode : config.encodes)
    if (encode.id == encode_id) {
      if (encode.parameters.tag == VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2) render = &encode.parameters.vhpv2;
      break;
    }
  // Checked before the entry is appended, so this error leaves the plan untouched.
  if (render == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no render for the encode group");

  Plan::Entry& entry = plan.append_entry_with_id(plan.entries);
  auto& group = entry.content.emplace().emplace<EncodeGroupConfig>();
  // Set ahead of the build because a failed or skipped build does not write the group, and the
  // entry must carry flag 1 regardless.
  group.flag = 1;
  if (!failed) {
    std::optional<uint32_t> program_id;
    if (render->program_id.has_value()) program_id = render->program_id.value;
    // A failed build is reported through `failed` alone: the entry stays in the plan and the
    // return code is still OK, so callers have to look at both.
    if (!build_encode_group(group, config, program_id, render->parameters, 1)) failed = true;
  }
  group.pairs.emplace_back(0, 0);
  group.pairs.emplace_back(1, 1);
  // The input preparation renders the ear signals this plan hands out; it
  // learns of the render only through the plan's requests.
  if (!failed) {
    Plan::RenderRequest request = render_request_of(group, 1);
    // The targets are copied from the pairs, so the two pairs have to be in the group before this
    // point.
    request.targets.assign(group.pairs.begin(), group.pairs.end());
    plan.requests.renders.push_back(std::move(request));
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
