// Composition of the Zu configuration from the production metadata: the id
// tables, the element conversions, the programme profiles and the header.
// Every id the metadata uses is resolved here once; later steps work with
// positions.

#include <algorithm>
#include <cstring>
#include <tuple>

#include "comp/base/zu/block_size.h"
#include "comp/vpm/copy.h"
#include "comp/zu/encoder/planner/planner.h"
#include "comp/zu/schema/managed_config.h"
#include "comp/zu/schema/vpm_conversions.h"
#include "core/std/debug_check.h"

namespace vimo::zu::encoder::planner {

namespace {

// The two channel ids that bed_weight leaves out of a plain or binaural sum, unless the bed
// belongs to an encode group whose coding counts them.
constexpr uint32_t kLfe = 3;
constexpr uint32_t kLfe2 = 20;

bool is_lfe(uint32_t id) { return id == kLfe || id == kLfe2; }

// Binaural rendering is allowed with modes 0 and 1, head movement
// compensated with mode 0 only.
void set_binaural_flags(int32_t mode, vimo_bool_t& allow, vimo_bool_t& compensate) {
  allow = mode == 0 || mode == 1 ? 1 : 0;
  compensate = mode == 0 ? 1 : 0;
}

vimo_zu_user_Range_t range(const vimo_vpm_v1_Range_t& r) { return {r.min, r.max}; }

// Maps each element's id to its position; a repeated id fails.
template <typename T>
bool index_ids(const vimo::Vector<T>& elements, Planner::IdTable& table) {
  table.clear();
  table.reserve(elements.count);
  // A failed emplace keeps the first entry and ends the build, which leaves the table partly
  // filled; callers must not use it after false. Ids 7 and 9 in this order give 7 -> 0 and 9 -> 1.
  for (uint64_t i = 0; i < elements.count; ++i)
    if (!table.emplace(elements.data[i].id, i).second) return false;
  return true;
}

// The channel list of a plain or carrier-codec variant; null for the other
// kinds.
const vimo::Vector<vimo_vpm_v1_Channel_t>* channel_list(const vimo_vpm_v1_BedVariant_t& variant) {
  switch (variant.channels.tag) {
    case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
      return &variant.channels.plain.channels;
    case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
      return &variant.channels.vimo_codec.channels;
    // Ambisonics and binaural variants end here; callers take null as the sign to look at the tag
    // themselves.
    default:
      return nullptr;
  }
}

// The optional variant id is part of the key, so one bed may hold the same channel id more than
// once as long as the variant ids differ, or one is absent. An exact repeat makes
// build_index_tables fail.
ChannelKey key_of(uint32_t bed, const vimo_vpm_v1_Channel_t& channel) {
  return {bed, static_cast<uint32_t>(channel.id),
          channel.variant_id.has_value() ? std::optional<uint32_t>(channel.variant_id.value) : std::nullopt};
}

}  // namespace

// The manager is acquired from pool_, so pool_ must be declared before manager_ in the class: the
// declaration order, not this list, decides which is built first.
Planner::Planner() : manager_(pool_.acquire()) { config_.header.nr_subblocks = 1; }

Planner::~Planner() = default;

std::optional<uint64_t> Planner::index_of(const IdTable& table, uint32_t id) {
  const auto it = table.find(id);
  return it == table.end() ? std::nullopt : std::optional<uint64_t>(it->second);
}

std::optional<uint64_t> Planner::find_node(const ChannelKey& key) const {
  const auto it = ids_.channels.find(key);
  return it == ids_.channels.end() ? std::nullopt : std::optional<uint64_t>(it->second);
}

// The pointer leads into document_ and is good only while that copy stays as it is. An unknown id
// gives null.
const vimo_vpm_v1_Source_t* Planner::source_(uint32_t id) const {
  const auto i = index_of(source_index_, id);
  return i.has_value() ? &document_.sources.data[*i] : nullptr;
}

// Resolves a source id to its stream and records the stream as used. The composition of beds and
// object groups goes through here, so stream_count_ is complete only after both are done.
bool Planner::stream_of_(uint32_t source_id, uint64_t& stream) {
  const vimo_vpm_v1_Source_t* source = source_(source_id);
  if (source == nullptr) return false;
  stream = source->audio_stream_idx;
  // A stream the input does not carry is refused before anything is sized
  // from it.
  if (channel_count_ != 0 && stream >= channel_count_) return false;
  // This is one past the highest stream seen, not the number of distinct streams: a single source
  // on stream 5 gives 6, as the index width must cover the highest index.
  stream_count_ = std::max(stream_count_, stream + 1);
  return true;
}

// Must succeed before compose_config, which looks ids up with at() and find_node and expects the
// positions assigned here.
bool Planner::build_index_tables() {
  if (!index_ids(document_.programs, ids_.programs) || !index_ids(document_.beds, ids_.beds) ||
      !index_ids(document_.object_groups, ids_.object_groups) ||
      !index_ids(document_.switch_groups, ids_.switch_groups) || !index_ids(document_.sources, source_index_))
    return false;
  // Object ids share one table over all groups, so an id repeated in another group fails as well.
  // The entry keeps both the group and the position within it.
  ids_.objects.clear();
  for (uint64_t g = 0; g < document_.object_groups.count; ++g) {
    const auto& objects = document_.object_groups.data[g].objects;
    for (uint64_t o = 0; o < objects.count; ++o)
      if (!ids_.objects.emplace(objects.data[o].id, ObjectPlace{objects.data[o].id, g, o}).second) return false;
  }
  ids_.channels.clear();
  for (const vimo_vpm_v1_Bed_t& bed : document_.beds) {
    // The position starts again at 0 for each bed but runs on across the bed's variants. With a
    // single variant, the positions are therefore exactly 0 to count - 1, which compose_bed relies
    // on.
    uint64_t next = 0;
    const auto add = [&](const ChannelKey& key) { return ids_.channels.emplace(key, next++).second; };
    for (const vimo_vpm_v1_BedVariant_t& variant : bed.variants) {
      if (const auto* list = channel_list(variant)) {
        // Two passes put channels without a variant id ahead of those with one, each set in
        // document order. If only the second of three channels has a variant id, the three get
        // positions 0, 2 and 1.
        for (int with_sub = 0; with_sub < 2; ++with_sub)
          for (const auto& channel : *list)
            if (channel.variant_id.has_value() == (with_sub == 1) && !add(key_of(bed.id, channel))) return false;
      } else if (variant.channels.tag == VIMO_VPM_V1_BED_CHANNELS_AMBISONICS) {
        // Components have no variant id to tell them apart, so a component id repeated within the
        // bed fails.
        for (const auto& component : variant.channels.ambisonics.channels)
          if (!add({bed.id, static_cast<uint32_t>(component.id), std::nullopt})) return false;
      } else if (variant.channels.tag == VIMO_VPM_V1_BED_CHANNELS_BINAURAL) {
        const auto& slots = variant.channels.binaural.channels;
        for (int with_sub = 0; with_sub < 2; ++with_sub)
          for (const auto& channel : slots)
            if (channel.variant_id.has_value() == (with_sub == 1) && !add(key_of(bed.id, channel))) return false;
      }
    }
  }
  return true;
}

// Fills one bed of the configuration from its metadata. On false, `out` may be half written, and
// compose_config gives up as a whole.
bool Planner::compose_bed(const vimo_vpm_v1_Bed_t& bed, vimo_zu_schema_Bed_t& out) {
  if (bed.gain_interactivity.has_value()) {
    const auto& g = bed.gain_interactivity.value;
    out.gain_interactivity = {1, {g.allow_mute, range(g.relative_range)}};
  }
  // Positions from find_node count over all variants of a bed, while the arrays below are sized
  // from one variant, so a bed with none or several is refused.
  if (bed.variants.count != 1) return false;
  const vimo_vpm_v1_BedVariant_t& variant = bed.variants.data[0];
  const uint32_t tag = variant.channels.tag;
  if (tag == VIMO_VPM_V1_BED_CHANNELS_AMBISONICS) {
    const auto& ambisonics = variant.channels.ambisonics;
    out.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    set_binaural_flags(ambisonics.binaural_rendering_mode, out.allow_binaural_rendering, out.compensate_head_movement);
    auto& target = out.config.ambisonics;
    target.channel_order = static_cast<vimo_zu_user_ChannelOrder_t>(ambisonics.channel_order);
    if (!schema::resize_elements16(target.channels, ambisonics.channels.count, manager_)) return false;
    for (const auto& component : ambisonics.channels) {
      const uint32_t id = static_cast<uint32_t>(component.id);
      const auto position = find_node({bed.id, id, std::nullopt});
      uint64_t stream = 0;
      // The id is checked before the shift below, as shifting a 32-bit value by 32 or more is
      // undefined. A negative id turns into a large unsigned one and is refused here too.
      // stream_of_ comes last, so a refused component does not raise the stream count.
      if (!position.has_value() || *position >= target.channels.count || id >= 32 ||
          !stream_of_(component.source_id, stream))
        return false;
      // Each component sets the bit of its id: ids 0 to 3 give 0xF.
      target.variants[0] |= 1u << id;
      target.channels.data[*position] = {component.id, stream};
    }
    return true;
  }
  // The channel kinds are reduced to a start pointer and a count, so that one loop below can serve
  // lists and the binaural pair alike.
  const vimo_vpm_v1_Channel_t* first = nullptr;
  uint64_t count = 0;
  out.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
  auto& target = out.config.channels;
  if (const auto* list = channel_list(variant)) {
    set_binaural_flags(variant.channels.plain.binaural_rendering_mode, out.allow_binaural_rendering,
                       out.compensate_head_movement);
    first = list->data;
    count = list->count;
  } else if (tag == VIMO_VPM_V1_BED_CHANNELS_BINAURAL) {
    // A bed that is binaural already gets neither rendering nor head movement compensation, and
    // its single variant is marked as the binauralized one.
    out.allow_binaural_rendering = 0;
    out.compensate_head_movement = 0;
    target.binauralized_variant = {1, VIMO_ZU_SCHEMA_VARIANT_Primary};
    first = variant.channels.binaural.channels;
    count = 2;
  } else {
    return false;
  }
  if (!schema::resize_elements224(target.channels, count, manager_)) return false;
  // Collects the variant's channel ids as bits: ids 0, 1 and 2 give 7.
  uint32_t mask = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const vimo_vpm_v1_Channel_t& channel = first[i];
    const uint32_t id = static_cast<uint32_t>(channel.id);
    const auto position = find_node(key_of(bed.id, channel));
    uint64_t stream = 0;
    if (!position.has_value() || *position >= count || id >= 32 || !stream_of_(channel.source_id, stream)) return false;
    // The target is the looked-up position, not i, because channels without a variant id come
    // first in the tables whatever their place in the document.
    vimo_zu_schema_Channel_t& c = target.channels.data[*position];
    c.id = channel.id;
    c.audio_stream_idx = stream;
    // Bit 0 stands for variants.data[0], the only variant set below.
    c.variant_mask = 1;
    c.is_on_screen = channel.is_on_screen;
    mask |= 1u << id;
  }
  target.variants.count = 1;
  target.variants.data[0] = mask;
  return true;
}

// Objects keep their document order, so the places that build_index_tables stored for them hold
// for the configuration as well.
bool Planner::compose_object_group(const vimo_vpm_v1_ObjectGroup_t& group, vimo_zu_schema_ObjectGroup_t& out) {
  if (!schema::resize_elements296(out.objects, group.objects.count, manager_)) return false;
  for (uint64_t i = 0; i < group.objects.count; ++i) {
    const vimo_vpm_v1_Object_t& object = group.objects.data[i];
    vimo_zu_schema_Object_t& o = out.objects.data[i];
    // Either a uid or a kind is enough to write the info; a missing uid then goes out as 0.
    if (object.uid.has_value() || object.kind != VIMO_VPM_V1_OBJECT_KIND_NONE)
      o.daw_info = {
          1, {object.uid.has_value() ? object.uid.value : 0, static_cast<vimo_zu_schema_ObjectKind_t>(object.kind)}};
    if (!stream_of_(object.source_id, o.audio_stream_idx)) return false;
    o.is_snapped_to_nearest_speaker = object.is_snapped_to_nearest_speaker;
    o.is_on_screen = object.is_on_screen;
  }
  if (group.language_code.has_value()) {
    out.language.valid = 1;
    // Exactly three bytes are copied; no terminator is looked for or added.
    std::memcpy(out.language.value, group.language_code.value, 3);
  }
  if (group.gain_interactivity.has_value()) {
    const auto& g = group.gain_interactivity.value;
    out.gain_interactivity = {1, {g.allow_mute, range(g.relative_range)}};
  }
  if (group.position_interactivity.has_value()) {
    const auto& p = group.position_interactivity.value;
    out.position_interactivity = {1, {range(p.relative_x), range(p.relative_y), range(p.relative_z)}};
  }
  set_binaural_flags(group.binaural_rendering_mode, out.allow_binaural_rendering, out.compensate_head_movement);
  return true;
}

namespace {

// A reference to object group `position`, interactive when the group is.
std::optional<vimo_zu_schema_ObjectGroupReference_t> group_reference(const vimo_zu_schema_Config_t& config,
                                                                     std::optional<uint64_t> position) {
  // The bound is the composed array, so a reference can be made only after the object groups are
  // in the configuration.
  if (!position.has_value() || *position >= config.data.object_groups.count) return std::nullopt;
  const auto& g = config.data.object_groups.data[*position];
  vimo_zu_schema_ObjectGroupReference_t r{};
  // One kind of interactivity, gain or position, is enough.
  r.allow_interactivity = g.gain_interactivity.has_value() || g.position_interactivity.has_value() ? 1 : 0;
  r.ref_idx = static_cast<uint32_t>(*position);
  return r;
}

}  // namespace

// Turns each object group id into an element holding one reference, then moves the default to the
// front, so the default is known by its place alone. Object groups must be composed first.
bool Planner::compose_switch_group(const vimo_vpm_v1_SwitchGroup_t& group, vimo_zu_schema_SwitchGroup_t& out) {
  if (!schema::resize_array(out.elements, group.object_group_ids.count, manager_)) return false;
  const auto default_position = index_of(ids_.object_groups, group.default_group_id);
  std::optional<uint64_t> default_element;
  for (uint64_t i = 0; i < group.object_group_ids.count; ++i) {
    const auto position = index_of(ids_.object_groups, group.object_group_ids.data[i]);
    const auto reference = group_reference(config_, position);
    auto& element = out.elements.data[i];
    if (!reference.has_value() || !schema::resize_elements16(element.object_groups, 1, manager_)) return false;
    element.object_groups.data[0] = *reference;
    // An unknown default id cannot match, since each position compared here has a value. If the
    // default is listed more than once, the first listing counts.
    if (!default_element.has_value() && position == default_position) default_element = i;
  }
  // A default that is unknown or not a member of the group fails. An empty group fails here too,
  // which keeps the swap below from touching element 0 of an empty array.
  if (!default_position.has_value() || !default_element.has_value()) return false;
  // A swap, not a rotation: with the default last in A, B, C the result is C, B, A.
  std::swap(out.elements.data[0], out.elements.data[*default_element]);
  return true;
}

bool Planner::compose_program(const vimo_vpm_v1_Program_t& program, vimo_zu_schema_Program_t& out) {
  uint64_t beds = 0;
  uint64_t groups = 0;
  uint64_t switches = 0;
  // The first pass only counts, so that each array can be sized once before it is filled. It also
  // rejects unknown types, which is why the last branch of the second pass can take the rest as
  // switch groups.
  for (const auto& reference : program.references) {
    switch (reference.type) {
      case VIMO_VPM_V1_GROUP_TYPE_BED:
        ++beds;
        break;
      case VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP:
        ++groups;
        break;
      case VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP:
        ++switches;
        break;
      default:
        return false;
    }
  }
  if (!schema::resize_elements16(out.beds, beds, manager_) ||
      !schema::resize_elements16(out.object_groups, groups, manager_) ||
      (switches != 0 && !schema::allocate_u32_array(out.switch_group_idxs, switches, manager_)))
    return false;
  // The counters start again as write positions for the second pass; both passes walk the same
  // references, so they end at the allocated sizes.
  beds = groups = switches = 0;
  for (const auto& reference : program.references) {
    if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED) {
      const auto position = index_of(ids_.beds, reference.value);
      // The bed's interactivity is read from the configuration, not the document, so the beds must
      // be composed by now.
      if (!position.has_value() || *position >= config_.data.beds.count) return false;
      auto& r = out.beds.data[beds++];
      r.allow_interactivity = config_.data.beds.data[*position].gain_interactivity.has_value() ? 1 : 0;
      r.ref_idx = static_cast<uint32_t>(*position);
    } else if (reference.type == VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP) {
      const auto r = group_reference(config_, index_of(ids_.object_groups, reference.value));
      if (!r.has_value()) return false;
      out.object_groups.data[groups++] = *r;
    } else {
      const auto position = index_of(ids_.switch_groups, reference.value);
      if (!position.has_value() || *position >= config_.data.switch_groups.count) return false;
      // Switch groups are referred to by a bare index; unlike beds and object groups they carry no
      // interactivity flag here.
      out.switch_group_idxs.data[switches++] = static_cast<uint32_t>(*position);
    }
  }
  if (program.downmix_mode.has_value()) {
    // The valid flag is raised only after the conversion has succeeded. An absent mode is no
    // failure and leaves the field untouched.
    if (!schema::convert_downmix_mode(program.downmix_mode.value, out.downmix_mode.value)) return false;
    out.downmix_mode.valid = 1;
  }
  if (program.kind.has_value()) {
    if (!schema::convert_program_kind(program.kind.value, out.kind.value)) return false;
    out.kind.valid = 1;
  }
  out.is_native_content = program.is_native_content;
  return true;
}

// True if at least one lossless or carrier-codec encode group refers to the bed directly; groups
// with other codings are passed over.
bool Planner::bed_coded_with_lfe_(uint32_t bed_id) const {
  if (settings_ == nullptr) return false;
  for (const auto& group : settings_->encode_groups) {
    if (group.waveform_coding_type != VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS &&
        group.waveform_coding_type != VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC)
      continue;
    for (const auto& reference : group.references)
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED && reference.value == bed_id) return true;
  }
  return false;
}

// Adds the sample rate factor once per counted channel and takes the smallest sum over the
// variants. With a factor of 1.0, a plain bed of six channels, one of them with id 3, weighs 5, or
// 6 if bed_coded_with_lfe_ holds.
Planner::Weight Planner::bed_weight(const vimo_vpm_v1_Bed_t& bed) const {
  const auto factor = sample_rate_factor(sample_rate_);
  if (!factor.has_value()) return {0.0F, VIMO_RC_ERROR};
  const bool count_lfe = bed_coded_with_lfe_(bed.id);
  std::optional<float> weight;
  for (const vimo_vpm_v1_BedVariant_t& variant : bed.variants) {
    float sum = 0.0F;
    const auto count = [&](const vimo_vpm_v1_Channel_t& channel, bool all) {
      // A skipped channel returns before its source is looked up, so an unknown source fails the
      // bed only for channels that count. `all` is set for carrier-codec variants, where no
      // channel is skipped.
      if (!all && !count_lfe && is_lfe(static_cast<uint32_t>(channel.id))) return true;
      if (source_(channel.source_id) == nullptr) return false;
      sum += *factor;
      return true;
    };
    switch (variant.channels.tag) {
      case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
        for (const auto& channel : variant.channels.plain.channels)
          if (!count(channel, false)) return {0.0F, VIMO_RC_ERROR};
        break;
      case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
        for (const auto& channel : variant.channels.vimo_codec.channels)
          if (!count(channel, true)) return {0.0F, VIMO_RC_ERROR};
        break;
      case VIMO_VPM_V1_BED_CHANNELS_BINAURAL:
        if (bed.variants.count < 2)
          for (const auto& channel : variant.channels.binaural.channels)
            if (!count(channel, false)) return {0.0F, VIMO_RC_ERROR};
        break;
      case VIMO_VPM_V1_BED_CHANNELS_AMBISONICS:
        // Not a failure for the caller: program_profile turns this code into profile 3, while
        // other error codes are passed on.
        return {0.0F, VIMO_RC_NOT_IMPLEMENTED};
      default:
        return {0.0F, VIMO_RC_ERROR};
    }
    weight = weight.has_value() ? std::min(*weight, sum) : sum;
  }
  // Reached without a weight only when the bed has no variants.
  if (!weight.has_value()) return {0.0F, VIMO_RC_ERROR};
  return {*weight, VIMO_RC_OK};
}

ValueOrCode Planner::program_profile(const vimo_vpm_v1_Program_t& program) const {
  const bool sasc =
      internal_ != nullptr && internal_->sasc.is_enabled.has_value() && internal_->sasc.is_enabled.value != 0;
  float w = 0.0F;
  for (const auto& reference : program.references) {
    // The first object or switch group settles the profile at 3, whatever the sum so far or the
    // references still to come. A reference ahead of it that cannot be resolved still fails the
    // programme.
    if (reference.type == VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP || reference.type == VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP)
      return ValueOrCode::of_value(3);
    if (reference.type != VIMO_VPM_V1_GROUP_TYPE_BED) return ValueOrCode::of_code(VIMO_RC_ERROR);
    if (sasc) {
      const auto factor = sample_rate_factor(sample_rate_);
      if (!factor.has_value()) return ValueOrCode::of_code(VIMO_RC_ERROR);
      // With sasc enabled, each bed counts as two channels with the factor capped at 1, however
      // many it has: a factor of 2.0 adds 2.0 and one of 0.5 adds 1.0. The bed id is not looked up
      // on this path.
      w += 2.0F * std::min(*factor, 1.0F);
      continue;
    }
    const auto position = index_of(ids_.beds, reference.value);
    if (!position.has_value()) return ValueOrCode::of_code(VIMO_RC_ERROR);
    const Weight weight = bed_weight(document_.beds.data[*position]);
    if (weight.code == VIMO_RC_NOT_IMPLEMENTED) return ValueOrCode::of_value(3);
    if (weight.code != VIMO_RC_OK) return ValueOrCode::of_code(weight.code);
    w += weight.value;
  }
  return profile_level(w, false);
}

// The binaural bed need not be the first reference: other references and single-variant beds of
// other kinds are passed over. An unknown bed, or one without exactly one variant, ends the search
// with false.
bool Planner::binaural_bed_first_(const vimo_vpm_v1_Program_t& program) const {
  for (const auto& reference : program.references) {
    if (reference.type != VIMO_VPM_V1_GROUP_TYPE_BED) continue;
    const auto position = index_of(ids_.beds, reference.value);
    if (!position.has_value()) return false;
    const auto& bed = document_.beds.data[*position];
    if (bed.variants.count != 1) return false;
    if (bed.variants.data[0].channels.tag == VIMO_VPM_V1_BED_CHANNELS_BINAURAL) return true;
  }
  return false;
}

// Reads header.default_program_idx and indexes the programmes with it, so compose_config must set
// it and rule out an empty programme list beforehand.
bool Planner::default_binaural_program() {
  auto& header = config_.header;
  if (document_.default_binaural_program_id.has_value()) {
    const auto position = index_of(ids_.programs, document_.default_binaural_program_id.value);
    if (!position.has_value()) return false;
    header.default_binaural_program_idx = static_cast<uint32_t>(*position);
    return true;
  }
  const uint64_t fallback = header.default_program_idx;
  if (binaural_bed_first_(document_.programs.data[fallback])) {
    header.default_binaural_program_idx = static_cast<uint32_t>(fallback);
    return true;
  }
  uint64_t chosen = fallback;
  // The loop does not stop at a match, so the last matching programme wins: if the default is 0
  // and programmes 1 and 3 match, 3 is chosen. Without a match the default programme stays.
  for (uint64_t p = 0; p < document_.programs.count; ++p)
    if (p != fallback && binaural_bed_first_(document_.programs.data[p])) chosen = p;
  header.default_binaural_program_idx = static_cast<uint32_t>(chosen);
  return true;
}

bool Planner::compose_config() {
  auto& header = config_.header;
  auto& data = config_.data;
  header.codec.version = 1;
  // Each array is composed once.
  if (data.beds.count != 0 || data.object_groups.count != 0 || data.switch_groups.count != 0 ||
      data.programs.count != 0)
    return false;

  // The order of the sections matters: switch groups read the composed object groups, and
  // programmes read all three arrays before them.
  if (!schema::resize_elements(data.beds, document_.beds.count, manager_)) return false;
  header.nr_beds = static_cast<uint32_t>(document_.beds.count);
  // at() cannot miss here, as the table was filled from these same beds; the same holds for the
  // other element kinds below.
  for (const vimo_vpm_v1_Bed_t& bed : document_.beds)
    if (!compose_bed(bed, data.beds.data[ids_.beds.at(bed.id)])) return false;

  if (!schema::resize_elements(data.object_groups, document_.object_groups.count, manager_)) return false;
  header.nr_object_groups = static_cast<uint32_t>(document_.object_groups.count);
  for (const vimo_vpm_v1_ObjectGroup_t& group : document_.object_groups)
    if (!compose_object_group(group, data.object_groups.data[ids_.object_groups.at(group.id)])) return false;

  if (!schema::resize_array(data.switch_groups, document_.switch_groups.count, manager_)) return false;
  header.nr_switch_groups = static_cast<uint32_t>(document_.switch_groups.count);
  for (const vimo_vpm_v1_SwitchGroup_t& group : document_.switch_groups)
    if (!compose_switch_group(group, data.switch_groups.data[ids_.switch_groups.at(group.id)])) return false;

  // Everything after this point needs a programme: the default index, the fallback for binaural
  // and the lowest profile.
  if (settings_ == nullptr || document_.programs.count == 0) return false;
  header.default_program_idx = 0;
  if (document_.default_program_id.has_value()) {
    const auto position = index_of(ids_.programs, document_.default_program_id.value);
    if (!position.has_value()) return false;
    header.default_program_idx = static_cast<uint32_t>(*position);
  }
  if (!default_binaural_program()) return false;

  if (!schema::resize_programs(data.programs, document_.programs.count, manager_)) return false;
  header.nr_programs = static_cast<uint32_t>(document_.programs.count);
  // The header carries the lowest programme profile; it is certain to be set after the loop, since
  // the list is not empty.
  std::optional<uint32_t> lowest;
  for (const vimo_vpm_v1_Program_t& program : document_.programs) {
    auto& out = data.programs.data[ids_.programs.at(program.id)];
    if (!compose_program(program, out)) return false;
    const ValueOrCode profile = program_profile(program);
    if (!profile.has_value()) return false;
    out.profile = {1, profile.value()};
    lowest = lowest.has_value() ? std::min(*lowest, profile.value()) : profile.value();
  }
  header.codec.profile = *lowest;
  const bool fixed = internal_ != nullptr && internal_->decoder_profile.has_value();
  // A programme keeps its own profile only where it differs from the header: profiles 3, 1, 3 give
  // a header of 1 and clear the second. A fixed decoder profile clears them all and replaces the
  // header's value.
  for (auto& program : data.programs)
    if (fixed || program.profile.value == *lowest) program.profile.valid = 0;
  if (fixed) header.codec.profile = internal_->decoder_profile.value;

  // Comes last because stream_count_ grows while beds and object groups are composed. Without an
  // explicit width it is derived: 9 streams give 4 bits.
  header.audio_stream_idx_bw =
      explicit_stream_idx_bw_.has_value() ? *explicit_stream_idx_bw_ : stream_index_width(stream_count_);
  return true;
}

// Gathers the extension settings and hands them, with the composed configuration, to the names and
// extensions. It dereferences settings_, which prepare has checked by then.
bool Planner::configure_block_state_() {
  ExtensionSettings settings;
  if (document_.vimo_matic.has_value()) {
    vimo_zu_user_ExtensionVimoMatic_t matic{};
    if (!schema::copy_matic(document_.vimo_matic.value, matic)) return false;
    settings.vimo_matic = matic;
  }
  if (document_.vimo_headphones.has_value()) {
    vimo_zu_user_ExtensionVimoHeadphones_t headphones{};
    if (!schema::convert_headphones(document_.vimo_headphones.value, headphones)) return false;
    settings.headphones = headphones;
  }
  // Stays true without internal parameters; a non-zero transmit-always setting turns it off.
  bool spread = true;
  if (internal_ != nullptr) {
    spread = internal_->transmit_vimo_extension_data_always == 0;
    settings.add_encoder_details = internal_->add_encoder_details_to_vimo_extension.has_value() &&
                                   internal_->add_encoder_details_to_vimo_extension.value != 0;
    if (internal_->add_encoding_date_time_to_vimo_extension.has_value())
      settings.add_encoding_date_time = internal_->add_encoding_date_time_to_vimo_extension.value != 0;
  }
  // The names are built first, and the extensions are left unconfigured if that fails.
  return names_.build(config_, document_, ids_, *settings_) && extensions_.configure(config_, spread, settings);
}

// Takes one encode from document to ready planner. The order is binding: copy the document, find
// the encode, store the input limits, build the tables, compose the configuration, then set up
// what works on it. A failure returns at once and leaves the members set so far as they are.
vimo_ReturnCode_t Planner::prepare(const vimo_vpm_v1_Config_t& document, const InputShape& input, uint32_t encode_id,
                                   std::optional<Delay> delay) {
  delay_ = delay.value_or(Delay{});
  block_count_ = 0;
  total_samples_ = 0;
  // The planner keeps its own copy: the caller's document need not outlive
  // the encode.
  if (!vpm::v1::copy_config(document_, document, manager_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the document could not be copied");
  // settings_ and internal_ point into document_, not into the caller's document, so the copy has
  // to come first and must not be replaced while they are in use.
  settings_ = find_zu_encode(document_, encode_id);
  if (settings_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no Zu encode of the encode id");
  internal_ = settings_->internal_parameters.has_value() ? &settings_->internal_parameters.value : nullptr;
  // Must be known before compose_config, which writes the width into the header.
  if (internal_ != nullptr && internal_->audio_stream_idx_bw.has_value())
    explicit_stream_idx_bw_ = internal_->audio_stream_idx_bw.value;
  // The header fields are narrower than the input's, so the ranges are checked before the casts
  // below could cut a value: a block size of 65536 would become 0.
  if (input.sample_rate > UINT32_MAX || input.block_size > UINT16_MAX || input.bit_depth > UINT8_MAX)
    return VIMO_FAIL(VIMO_RC_ERROR, "a sample rate, block size or bit depth beyond its field");
  sample_rate_ = static_cast<uint32_t>(input.sample_rate);
  // Set ahead of the composition, as stream_of_ checks each stream against it.
  channel_count_ = input.channel_count;

  // The tables come first: if they fail, the composition is not started, and its lookups depend on
  // them.
  if (!build_index_tables() || !compose_config())
    return VIMO_FAIL(VIMO_RC_ERROR, "the index tables or configuration could not be composed");

  // The block size in the settings is optional; when given, it must equal the input's.
  if (settings_->block_size.has_value() && settings_->block_size.value != input.block_size)
    return VIMO_FAIL(VIMO_RC_ERROR, "an input block size other than the encode's");
  auto& header = config_.header;
  header.block_size = static_cast<uint16_t>(input.block_size);
  header.bit_depth = static_cast<uint8_t>(input.bit_depth);
  header.sample_rate = sample_rate_;
  const uint32_t id =
      schema::block_size_to_id(static_cast<uint32_t>(input.block_size), settings_->is_block_size_alternating != 0);
  // Not each block size has an id, and the alternating setting takes part in the choice.
  if (id == schema::kNoBlockSizeId) return VIMO_FAIL(VIMO_RC_ERROR, "no block size id for the input block size");
  header.block_size_id = static_cast<vimo_zu_user_BlockSizeId_t>(id);

  // The objects' per-subblock values and the beds' settings come with the
  // block updates.
  if (!metadata_.prepare(config_, document_, ids_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the metadata could not be prepared");
  streams_ = {stream_count_, explicit_stream_idx_bw_};

  // Missing switch data, or data that init refuses, does not fail the preparation; it only leaves
  // the flag false.
  stream_switch_valid_ = false;
  if (settings_->stream_switch.data.has_value()) {
    const auto& s = settings_->stream_switch.data.value;
    stream_switch_valid_ = stream_switch_.init(s.a, s.b, s.n);
  }
  if (!configure_block_state_()) return VIMO_FAIL(VIMO_RC_ERROR, "the block state could not be configured");
  // An update time scale of zero passes unchecked; any other must equal the sample rate.
  if (document_.update_time_scale != 0 && document_.update_time_scale != input.sample_rate)
    return VIMO_FAIL(VIMO_RC_ERROR, "an update time scale other than the sample rate");
  // Drops what an earlier preparation may have left, so that no blocker remains when the new delay
  // is under one block.
  blocker_.reset();
  blocker_offset_.reset();
  if (delay_.blocks >= 1) {
    blocker_ = std::make_unique<vpm::v1::blocker::Blocker>();
    // The parameters are validated before they reach init, and either error is returned to the
    // caller as it is.
    vimo_vpm_v1_blocker_Static_t parameters{document_.update_time_scale, document_};
    VIMO_RETURN_IF_ERROR(vpm::v1::blocker::Static::validate(parameters));
    VIMO_RETURN_IF_ERROR(blocker_->init(parameters));
  }
  add_dynamic_range_control_ = internal_ != nullptr && internal_->add_dynamic_range_control != 0;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::encoder::planner
