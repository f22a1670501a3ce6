/*
 * Resolves which program of a configuration is played and which beds and object groups it brings
 * in, then turns those picks into render lists with gains and offsets. ProgramSelector::select
 * checks a user's selection against the block and fills a ProgramSelection with one pick per
 * reference, kept apart for the program itself and for its switch groups. The render list methods
 * follow each pick back into the configuration and apply the user's settings within the limits
 * found there. The selector remembers the last selection that succeeded, so select_current can
 * resolve it again for another block; configure forgets it.
 */
#include "comp/zu/decoder/planner/program_selection.h"

#include <algorithm>
#include <cmath>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1 {

namespace {

// Returns the first setting with this index, or an empty one that carries the index and so counts
// as no change. Repeated indices are not noticed here; select refuses them at its end.
template <typename Setting>
Setting setting_for(const std::vector<Setting>& settings, uint64_t index) {
  for (const Setting& s : settings)
    if (s.index == index) return s;
  Setting none{};
  none.index = index;
  return none;
}

// A setting that names an index but holds no value is not a change, so it is accepted even for a
// reference that is not interactive.
bool has_change(const BedSetting& s) { return s.gain.has_value(); }
bool has_change(const ObjectGroupSetting& s) { return s.gain.has_value() || s.position.has_value(); }

// Drops the values but keeps the index, so the setting still belongs to its pick.
template <typename Setting>
void clear(Setting& s) {
  const uint64_t index = s.index;
  s = Setting{};
  s.index = index;
}

// Appends one pick per reference; false when a reference or its setting is
// refused.
bool append_beds(const user::Block& block, const vimo::Vector<user::BedReference>& refs, uint64_t owner,
                 uint64_t element, const UserSelection& selection, bool permitted, std::vector<BedPick>& out) {
  // Picks are appended as the loop goes, so a refusal leaves the earlier ones in out.
  for (uint64_t j = 0; j < refs.count; ++j) {
    const user::BedReference& r = refs.data[j];
    if (r.ref_idx >= block.beds.count) return false;
    BedPick pick{owner, element, j, r.ref_idx, setting_for(selection.beds, r.ref_idx), false};
    // The reference and the bed must both allow it: the same bed can be interactive through one
    // reference and fixed through another.
    pick.interactive = r.allow_interactivity != 0 && block.beds.data[r.ref_idx].gain_interactivity.has_value();
    // Must come before the clearing below. A change to a fixed bed is an error even when
    // interaction is switched off, while a change to an interactive bed is then silently dropped.
    if (has_change(pick.setting) && !pick.interactive) return false;
    if (!permitted) {
      clear(pick.setting);
      pick.interactive = false;
    }
    out.push_back(pick);
  }
  return true;
}

bool append_groups(const user::Block& block, const vimo::Vector<user::ObjectGroupReference>& refs, uint64_t owner,
                   uint64_t element, const UserSelection& selection, bool permitted,
                   std::vector<ObjectGroupPick>& out) {
  for (uint64_t j = 0; j < refs.count; ++j) {
    const user::ObjectGroupReference& r = refs.data[j];
    if (r.ref_idx >= block.object_groups.count) return false;
    ObjectGroupPick pick{owner, element, j, r.ref_idx, setting_for(selection.object_groups, r.ref_idx), false};
    const user::ObjectGroup& g = block.object_groups.data[r.ref_idx];
    // Either kind of interactivity is enough here, whichever value the setting changes. The render
    // list looks at gain and position separately and skips a value whose limits the group lacks.
    pick.interactive =
        r.allow_interactivity != 0 && (g.gain_interactivity.has_value() || g.position_interactivity.has_value());
    if (has_change(pick.setting) && !pick.interactive) return false;
    if (!permitted) {
      clear(pick.setting);
      pick.interactive = false;
    }
    out.push_back(pick);
  }
  return true;
}

template <typename Pick>
bool names(const std::vector<Pick>& a, const std::vector<Pick>& b, uint64_t index, uint32_t Pick::*field) {
  // The 32-bit field is widened for the comparison, so an index above 0xffffffff matches no pick.
  auto match = [&](const Pick& p) { return p.*field == index; };
  return std::any_of(a.begin(), a.end(), match) || std::any_of(b.begin(), b.end(), match);
}

template <typename T, typename Key>
bool has_duplicates(const std::vector<T>& v, Key key) {
  for (uint64_t i = 0; i < v.size(); ++i)
    for (uint64_t k = i + 1; k < v.size(); ++k)
      if (key(v[i]) == key(v[k])) return true;
  return false;
}

}  // namespace

// Fits a requested gain into the allowed range. With limits of -6 to 3 dB, 10 becomes 3 and -20
// becomes -6; a mute that is not allowed becomes -6 dB, unmuted.
pdu::DbGain clamp_gain_setting(const pdu::DbGain& setting, const user::GainInteractivity& limits) {
  pdu::DbGain out = setting;
  const float lo = limits.relative_range.min;
  const float hi = limits.relative_range.max;
  if (setting.is_mute != 0) {
    if (limits.allow_mute != 0) return out;
    out.value_in_db = lo;
    // A lower limit of minus infinity amounts to silence, so the mute flag stays set. That also
    // keeps the infinity away from the integer conversion in apply_gain_setting, which returns
    // early on a mute.
    out.is_mute = std::isinf(lo) && lo < 0 ? 1 : 0;
    return out;
  }
  out.value_in_db = std::min(hi, std::max(lo, setting.value_in_db));
  return out;
}

vimo_IntegralGain_t apply_gain_setting(const vimo_IntegralGain_t& gain, const pdu::DbGain& setting) {
  if (gain.is_mute != 0 || setting.is_mute != 0) return {1, 0};
  const float sum = setting.value_in_db * 10.0f + static_cast<float>(gain.value_in_cB);
  return {0, static_cast<int32_t>(sum)};
}

vimo_ReturnCode_t ProgramSelector::configure(uint32_t target_device, uint32_t profile_level, bool interactive) {
  target_device_ = target_device;
  profile_level_ = profile_level;
  interactive_ = interactive;
  // A selection made under the old settings may not be valid under the new ones, so select_current
  // starts again from the default program.
  stored_ = UserSelection{};
  return VIMO_RC_OK;
}

// Changes only out, never the stored selection. The checks run in a fixed order and the first that
// fails decides the return code; out may then be partly filled and should not be used.
vimo_ReturnCode_t ProgramSelector::select(const user::Block& block, const UserSelection& selection,
                                          ProgramSelection& out) const {
  out = ProgramSelection{};
  // In transport mode the selection is not examined at all: the result is empty and the call
  // succeeds.
  if (block.is_transport_mode != 0) return VIMO_RC_OK;
  const uint64_t d = target_device_ == 3 ? block.default_binaural_program_idx : block.default_program_idx;
  const uint64_t count = block.programs.count;
  uint64_t chosen = d;
  if (selection.program.has_value()) {
    // Naming the default program explicitly is allowed without interactivity. It does switch off
    // the fallback below, so a default above the profile level is then refused.
    if (*selection.program != d) {
      if (!interactive_) return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_PROGRAM_INVALID;
      chosen = *selection.program;
    }
  } else {
    if (d >= count) return VIMO_FAIL(VIMO_RC_ERROR, "default program index beyond the program count");
    if (block.programs.data[d].profile > profile_level_) {
      // Falls back to the first program, in list order, that fits the level. With program profiles
      // {3, 2, 1}, default 0 and level 2, program 1 is chosen.
      uint64_t k = 0;
      while (k < count && block.programs.data[k].profile > profile_level_) ++k;
      if (k == count) return VIMO_FAIL(VIMO_RC_ERROR, "no program within the profile level");
      chosen = k;
    }
  }
  // Matters for explicit requests, as the default path has already met both conditions. The count
  // is tested first because the second test indexes the list.
  if (chosen >= count || block.programs.data[chosen].profile > profile_level_)
    return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_PROGRAM_INVALID;
  const user::Program& program = block.programs.data[chosen];
  out.program = chosen;

  const auto& groups = program.switch_group_idxs;
  for (const SwitchGroupChoice& c : selection.switch_choices) {
    // A choice must name a switch group of the chosen program, not merely one that exists in the
    // block.
    if (std::find(groups.begin(), groups.end(), c.switch_group) == groups.end())
      return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_SWITCH_GROUP_INVALID;
    if (c.switch_group >= block.switch_groups.count)
      return VIMO_FAIL(VIMO_RC_ERROR, "switch group index beyond the configuration's");
    if (c.element >= block.switch_groups.data[c.switch_group].elements.count || (!interactive_ && c.element != 0))
      return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_SWITCH_GROUP_INVALID;
  }
  // Stored in the picks in place of the list position; reference() later uses it to index the
  // programs of the configuration.
  const uint64_t owner = program.idx;
  if (!append_beds(block, program.beds, owner, 0, selection, interactive_, out.program_beds))
    return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_BED_INTERACTIVITY_NOT_SUPPORTED;
  if (!append_groups(block, program.object_groups, owner, 0, selection, interactive_, out.program_object_groups))
    return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_OBJECT_GROUP_INTERACTIVITY_NOT_SUPPORTED;
  for (uint32_t g : groups) {
    if (g >= block.switch_groups.count)
      return VIMO_FAIL(VIMO_RC_ERROR, "switch group index beyond the configuration's");
    const user::SwitchGroup& group = block.switch_groups.data[g];
    // A group without a choice plays its first element.
    uint64_t element = 0;
    for (const SwitchGroupChoice& c : selection.switch_choices)
      if (c.switch_group == g) element = c.element;
    // Choices were bounded above, so this catches a group that has no elements and was given no
    // choice.
    if (element >= group.elements.count) return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_SWITCH_GROUP_INVALID;
    const user::SwitchGroupElement& e = group.elements.data[element];
    if (!append_beds(block, e.beds, g, element, selection, interactive_, out.switch_beds))
      return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_BED_INTERACTIVITY_NOT_SUPPORTED;
    if (!append_groups(block, e.object_groups, g, element, selection, interactive_, out.switch_object_groups))
      return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_OBJECT_GROUP_INTERACTIVITY_NOT_SUPPORTED;
  }
  // Each setting must reach something that is played. A gain for a bed found only in element 1 of
  // a switch group is refused while element 0 is selected.
  for (const BedSetting& s : selection.beds)
    if (!names(out.program_beds, out.switch_beds, s.index, &BedPick::bed))
      return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_BED_INVALID;
  for (const ObjectGroupSetting& s : selection.object_groups)
    if (!names(out.program_object_groups, out.switch_object_groups, s.index, &ObjectGroupPick::object_group))
      return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_OBJECT_GROUP_INVALID;
  // Two entries for one index are refused even if they are equal, so a successful result never
  // depends on which of them the lookups above took.
  if (has_duplicates(selection.beds, [](const BedSetting& s) { return s.index; }))
    return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_BED_INVALID;
  if (has_duplicates(selection.object_groups, [](const ObjectGroupSetting& s) { return s.index; }))
    return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_OBJECT_GROUP_INVALID;
  if (has_duplicates(selection.switch_choices, [](const SwitchGroupChoice& c) { return c.switch_group; }))
    return VIMO_ZU_V1_DECODER_RC_USER_SELECTED_SWITCH_GROUP_INVALID;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ProgramSelector::select_default(const user::Block& block, ProgramSelection& out) {
  // The stored selection changes only after success; a failed call leaves the earlier one in
  // force.
  VIMO_RETURN_IF_ERROR(select(block, UserSelection{}, out));
  stored_ = UserSelection{};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ProgramSelector::select_user(const UserSelection& selection, const user::Block& block,
                                               ProgramSelection& out) {
  VIMO_RETURN_IF_ERROR(select(block, selection, out));
  // Keeps the selection as the user gave it, not the resolved picks, because indices have to be
  // checked again for each new block.
  stored_ = selection;
  return VIMO_RC_OK;
}

// Can fail although the selection was accepted before, if the new block no longer offers what it
// names.
vimo_ReturnCode_t ProgramSelector::select_current(const user::Block& block, ProgramSelection& out) const {
  return select(block, stored_, out);
}

namespace {

// The reference list a pick points into, or null when the configuration
// lacks it.
template <typename Ref>
const Ref* reference(const vimo_zu_schema_Config_t& config, bool of_program, uint64_t owner, uint64_t element,
                     uint64_t j) {
  // owner is a program index or a switch group index depending on of_program; element counts only
  // for switch groups. Every index is bounded before it is used.
  const vimo::Vector<Ref>* list = nullptr;
  if (of_program) {
    if (owner >= config.data.programs.count) return nullptr;
    const vimo_zu_schema_Program_t& p = config.data.programs.data[owner];
    // Has to be resolved at compile time: beds and object_groups are vectors of different types,
    // and only one of them can be assigned to list.
    if constexpr (std::is_same_v<Ref, vimo_zu_schema_BedReference_t>) {
      list = &p.beds;
    } else {
      list = &p.object_groups;
    }
  } else {
    if (owner >= config.data.switch_groups.count) return nullptr;
    const vimo_zu_schema_SwitchGroup_t& g = config.data.switch_groups.data[owner];
    if (element >= g.elements.count) return nullptr;
    if constexpr (std::is_same_v<Ref, vimo_zu_schema_BedReference_t>) {
      list = &g.elements.data[element].beds;
    } else {
      list = &g.elements.data[element].object_groups;
    }
  }
  return j < list->count ? &list->data[j] : nullptr;
}

}  // namespace

vimo_ReturnCode_t ProgramSelection::bed_render_list(const vimo_zu_schema_Config_t& config,
                                                    std::vector<BedRenderEntry>& out) const {
  out.clear();
  // Pass 0 takes the program's own picks and pass 1 those of the switch groups, which fixes the
  // output order. The pass also tells reference() how to read owner.
  for (int list = 0; list < 2; ++list) {
    for (const BedPick& p : list == 0 ? program_beds : switch_beds) {
      const auto* ref = reference<vimo_zu_schema_BedReference_t>(config, list == 0, p.owner, p.element, p.j);
      // The picks were made from a block, not from this config, so their indices are checked
      // again. On failure out keeps the entries added so far.
      if (ref == nullptr || p.bed >= config.data.beds.count)
        return VIMO_FAIL(VIMO_RC_ERROR, "bed reference missing or bed index beyond the configuration's");
      BedRenderEntry e{p.interactive, p.bed, ref->gain};
      const vimo_zu_schema_Bed_t& bed = config.data.beds.data[p.bed];
      // The limits come from this config. If the bed has none here, the setting is ignored and the
      // gain of the reference stands.
      if (p.setting.gain.has_value() && bed.gain_interactivity.has_value())
        e.gain = apply_gain_setting(e.gain, clamp_gain_setting(*p.setting.gain, bed.gain_interactivity.value));
      out.push_back(e);
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ProgramSelection::object_group_render_list(const vimo_zu_schema_Config_t& config,
                                                             std::vector<ObjectGroupRenderEntry>& out) const {
  out.clear();
  for (int list = 0; list < 2; ++list) {
    for (const ObjectGroupPick& p : list == 0 ? program_object_groups : switch_object_groups) {
      const auto* ref = reference<vimo_zu_schema_ObjectGroupReference_t>(config, list == 0, p.owner, p.element, p.j);
      if (ref == nullptr || p.object_group >= config.data.object_groups.count)
        return VIMO_FAIL(VIMO_RC_ERROR,
                         "object group reference missing or object group index beyond the configuration's");
      ObjectGroupRenderEntry e;
      e.interactive = p.interactive;
      e.object_group = p.object_group;
      e.gain = ref->gain;
      const vimo_zu_schema_ObjectGroup_t& g = config.data.object_groups.data[p.object_group];
      if (p.setting.gain.has_value() && g.gain_interactivity.has_value())
        e.gain = apply_gain_setting(e.gain, clamp_gain_setting(*p.setting.gain, g.gain_interactivity.value));
      // Without both a position setting and limits for it, x, y and z keep the defaults of the
      // entry.
      if (p.setting.position.has_value() && g.position_interactivity.has_value()) {
        const user::PositionInteractivity& r = g.position_interactivity.value;
        const vimo_zu_schema_Position_t& v = *p.setting.position;
        // Each axis is clamped on its own: with a range of -0.25 to 0.25, a request of 0.4 gives
        // 0.25 and leaves the other two axes alone.
        e.x = std::min(r.relative_x.max, std::max(r.relative_x.min, v.x));
        e.y = std::min(r.relative_y.max, std::max(r.relative_y.min, v.y));
        e.z = std::min(r.relative_z.max, std::max(r.relative_z.min, v.z));
      }
      out.push_back(e);
    }
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::v1
