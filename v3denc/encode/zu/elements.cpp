// Object groups and programmes of the Zu configuration, built from the
// production metadata in the order of its lists.

#include "v3denc/encode/zu/elements.h"

#include <cstring>

#include "comp/zu/schema/vpm_conversions.h"
#include "v3denc/encode/zu/config_utilities.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

// Appends object groups and programmes to the Zu configuration, turning metadata ids into list
// indices. Each build function registers the id in the plan's map, takes the element at the list's
// current count, then fills it from the source. Programmes refer to beds and object groups through
// those maps, so these must be built before any programme that names them. A false return undoes
// nothing: the id stays registered and the element may be partly filled.
vimo_zu_user_Range_t range(const vimo_vpm_v1_Range_t& r) { return {r.min, r.max}; }

// Registers metadata id `id` as the next index of `map`; false for an id
// already there.
bool register_id(::vimo::zu::IndexMap& map, uint64_t id) {
  if (map.mode() != ::vimo::zu::IndexMap::kTable) map.reset(::vimo::zu::IndexMap::kTable);
  // The index is implied by insertion order: ids 40 then 12 in an empty table get indices 0 and 1.
  for (uint64_t i = 0; i < map.size(); ++i) {
    if (map.entry(i) == id) return false;
  }
  return map.push(id) == VIMO_RC_OK;
}

}  // namespace

bool build_object_group(ConcurrentConfig& config, uint64_t id, const vimo_vpm_v1_ObjectGroup_t& source) {
  if (config.plan == nullptr || config.zu == nullptr) return false;
  // Read before the element is added, so it is the new group's index; the map entry and the group
  // match only while both lists grow together.
  const uint64_t index = config.zu->config.data.object_groups.count;
  if (!register_id(config.plan->object_group_map, id)) return false;
  vimo_zu_schema_ObjectGroup_t* group = config.zu->object_group_at(index);
  if (group == nullptr || !copy_names(config, group->names, source.names)) return false;
  // Mode 0 sets both flags, mode 1 allows binaural rendering without head compensation, and any
  // other value clears both.
  const auto mode = static_cast<int32_t>(source.binaural_rendering_mode);
  group->allow_binaural_rendering = mode == 0 || mode == 1 ? 1 : 0;
  group->compensate_head_movement = mode == 0 ? 1 : 0;
  if (source.language_code.has_value()) {
    if (!is_language_code(source.language_code.value)) return false;
    group->language.valid = 1;
    // Copies exactly three bytes, with no terminator.
    std::memcpy(group->language.value, source.language_code.value, 3);
  }
  if (source.gain_interactivity.has_value()) {
    const auto& g = source.gain_interactivity.value;
    group->gain_interactivity = {1, {g.allow_mute, range(g.relative_range)}};
  }
  if (source.position_interactivity.has_value()) {
    const auto& p = source.position_interactivity.value;
    group->position_interactivity = {1, {range(p.relative_x), range(p.relative_y), range(p.relative_z)}};
  }
  if (!vimo::zu::schema::resize_elements296(group->objects, source.objects.count, config.zu->manager())) return false;
  for (uint64_t i = 0; i < source.objects.count; ++i) {
    const vimo_vpm_v1_Object_t& object = source.objects.data[i];
    // These ids are held in the config, not per group, so an object id repeated in another group
    // is refused too.
    if (!register_id(config.object_ids, object.id)) return false;
    const vimo_vpm_v1_Source_t* found = nullptr;
    if (config.metadata != nullptr) {
      for (const auto& s : config.metadata->sources) {
        if (s.id == object.source_id) found = &s;
      }
    }
    // Without metadata this fails on the first object, while a group with no objects still
    // succeeds.
    if (found == nullptr) return false;
    vimo_zu_schema_Object_t& out = group->objects.data[i];
    out.audio_stream_idx = config.plan->next_stream_index();
    // Objects sharing a source each take their own stream index, and those entries hold the same
    // input stream.
    config.plan->stream_table[out.audio_stream_idx] = found->audio_stream_idx;
    // Either field is enough to write the info; a kind without a uid is stored with uid 0.
    if (object.uid.has_value() || object.kind != VIMO_VPM_V1_OBJECT_KIND_NONE) {
      out.daw_info = {
          1, {object.uid.has_value() ? object.uid.value : 0, static_cast<vimo_zu_schema_ObjectKind_t>(object.kind)}};
    }
    out.is_snapped_to_nearest_speaker = object.is_snapped_to_nearest_speaker;
    out.is_on_screen = object.is_on_screen;
  }
  return true;
}

bool build_program(ConcurrentConfig& config, uint64_t id, const vimo_vpm_v1_Program_t& source) {
  if (config.plan == nullptr || config.zu == nullptr) return false;
  const uint64_t index = config.zu->config.data.programs.count;
  if (!register_id(config.plan->program_map, id)) return false;
  vimo_zu_schema_Program_t* program = config.zu->program_at(index);
  if (program == nullptr || !copy_names(config, program->names, source.names)) return false;
  // The first pass counts each type to size the lists and rejects other types, so the plain else
  // in the second pass can only mean an object group.
  uint64_t beds = 0, groups = 0;
  for (const auto& ref : source.references) {
    if (ref.type == VIMO_VPM_V1_GROUP_TYPE_BED)
      ++beds;
    else if (ref.type == VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP)
      ++groups;
    else
      return false;
  }
  if (!vimo::zu::schema::resize_elements16(program->beds, beds, config.zu->manager()) ||
      !vimo::zu::schema::resize_elements16(program->object_groups, groups, config.zu->manager()))
    return false;
  // The counters now serve as write positions: references bed, group, bed fill beds 0 and 1 and
  // group 0, keeping source order within each type.
  beds = groups = 0;
  for (const auto& ref : source.references) {
    if (ref.type == VIMO_VPM_V1_GROUP_TYPE_BED) {
      const auto bed = config.plan->bed_map.find_unique(ref.value);
      if (!bed || config.zu->bed(*bed) == nullptr) return false;
      program->beds.data[beds++] = {
          config.zu->bed(*bed)->gain_interactivity.has_value() ? 1 : 0, {0, 0}, static_cast<uint32_t>(*bed)};
    } else {
      const auto group = config.plan->object_group_map.find_unique(ref.value);
      if (!group || config.zu->object_group(*group) == nullptr) return false;
      const auto* g = config.zu->object_group(*group);
      // Gain or position interactivity sets the flag for a group, whereas a bed's flag depends on
      // gain alone.
      const bool interactive = g->gain_interactivity.has_value() || g->position_interactivity.has_value();
      program->object_groups.data[groups++] = {interactive ? 1 : 0, {0, 0}, static_cast<uint32_t>(*group)};
    }
  }
  if (source.downmix_mode.has_value()) {
    program->downmix_mode.valid = 1;
    if (!vimo::zu::schema::convert_downmix_mode(source.downmix_mode.value, program->downmix_mode.value)) return false;
  }
  if (source.kind.has_value()) {
    program->kind.valid = 1;
    if (!vimo::zu::schema::convert_program_kind(source.kind.value, program->kind.value)) return false;
  }
  program->is_native_content = source.is_native_content;
  return true;
}

}  // namespace vimo::v3denc::v1::encode::zu
