// Programmes, object groups, objects, switch groups, sources, names, group
// references, interactivity and the decoder settings of a document.

#include <cstring>

#include "comp/vpm/detail/present.h"
#include "comp/vpm/reader/elements.h"
#include "comp/vpm/reader/value_names.h"

namespace vimo::vpm::v1::reader::xml {
namespace {

using detail::present;

// required_child makes the named child current while the callback runs, so the text read is that
// of the child and not of its parent.
bool read_unsigned_child(ElementContext& ctx, const char* name, uint32_t& out) {
  return ctx.required_child(name, [&] { return ctx.read_unsigned_text(out); });
}

bool read_float_child(ElementContext& ctx, const char* name, float& out) {
  return ctx.required_child(name, [&] { return ctx.read_float_text(out); });
}

}  // namespace

// Reads the program and the start of its update, tied together by the id. `is_default` is handed
// back separately because neither record receives it here.
bool read_program(ElementContext& ctx, vimo_vpm_v1_Program_t& program, vimo_vpm_v1_ProgramUpdate_t& update,
                  vimo_bool_t& is_default) {
  if (ctx.required_attribute("id") == nullptr || !ctx.read_unsigned_attribute("id", program.id)) return false;
  update.reference = program.id;
  is_default = 0;
  // The attribute is read just when it exists, so a program without it keeps the 0 set above.
  if (ctx.has_attribute("default") && !ctx.read_bool_attribute("default", is_default)) return false;
  if (!ctx.optional_child("Names", [&] { return read_names(ctx, program.names); })) return false;
  if (!ctx.optional_child("NativeContent", [&] { return ctx.read_bool_text(program.is_native_content); })) return false;
  // The 1 is the minimum length: a program has to refer to at least one group.
  return ctx.required_child("Refs", [&] { return read_references(ctx, program.references, 1); });
}

// `updates` belongs to the caller and must have room for one entry per Object child of this group;
// entry i goes with object i of the group.
bool read_object_group(ElementContext& ctx, vimo_vpm_v1_ObjectGroup_t& group, vimo_vpm_v1_ObjectUpdate_t* updates) {
  if (ctx.required_attribute("id") == nullptr || !ctx.read_unsigned_attribute("id", group.id)) return false;
  if (!ctx.optional_child("Names", [&] { return read_names(ctx, group.names); })) return false;
  // The chain stops at the first field that fails, leaving the later ones unread.
  if (!ctx.optional_field("Language", group.language_code, &read_language) ||
      !ctx.optional_field("GainInteractivity", group.gain_interactivity, &read_gain_interactivity) ||
      !read_binaural_rendering_mode(ctx, group.binaural_rendering_mode) ||
      !ctx.optional_field("PositionInteractivity", group.position_interactivity, &read_position_interactivity))
    return false;
  return ctx.required_child("Objects", [&] {
    if (!ctx.allocate(group.objects, ctx.count_children("Object"))) return false;
    return ctx.for_each_child("Object",
                              [&](uint64_t i) { return read_object(ctx, group.objects.data[i], updates[i]); });
  });
}

// Reads the lasting properties into `object` and the changeable ones into `update`. Gain,
// position, spread and LFE gain are first marked present with a default and then overwritten if
// the document gives them, so the update is complete even for an object that names nothing but its
// id and source.
bool read_object(ElementContext& ctx, vimo_vpm_v1_Object_t& object, vimo_vpm_v1_ObjectUpdate_t& update) {
  if (ctx.required_attribute("id") == nullptr || !ctx.read_unsigned_attribute("id", object.id)) return false;
  update.reference = object.id;
  // The lambda adapts the member function to the (context, value) form that optional_field calls,
  // as read_language and the others already have it.
  if (!ctx.optional_field("UID", object.uid,
                          [](ElementContext& c, uint32_t& uid) { return c.read_unsigned_text(uid); }))
    return false;
  update.gain = present(vimo_Gain_t{0, 0.0f});
  if (!ctx.optional_child("Gain", [&] { return read_gain(ctx, update.gain.value); })) return false;
  // Starting position is x = 0, y = 1, z = 0. Once a "Position" element exists, its X, Y and Z are
  // all required.
  update.position = present(vimo_vpm_v1_Position_t{0.0f, 1.0f, 0.0f});
  auto& p = update.position.value;
  if (!ctx.optional_child("Position", [&] { return read_xyz(ctx, p.x, p.y, p.z); })) return false;
  update.spread = present(vimo_vpm_v1_Spread_t{0.0f, 0.0f, 0.0f});
  auto& s = update.spread.value;
  if (!ctx.optional_child("Spread", [&] { return read_xyz(ctx, s.x, s.y, s.z); })) return false;
  // Starts muted, unlike the main gain: an object sends nothing to the LFE unless the document
  // asks for it.
  update.lfe_gain = present(vimo_Gain_t{1, 0.0f});
  if (!ctx.optional_child("LFEGain", [&] { return read_lfe_gain(ctx, update.lfe_gain.value); })) return false;
  if (!read_unsigned_child(ctx, "SourceIdRef", object.source_id)) return false;
  // Index 0 of object_kind_names is the kind of an object that states none. The index is cast
  // straight to the enum, so the table has to follow the enum's order.
  int32_t kind = 0;
  if (!ctx.optional_child("Kind", [&] { return ctx.read_enum_text(object_kind_names, kind); })) return false;
  object.kind = static_cast<vimo_vpm_v1_ObjectKind_t>(kind);
  if (!ctx.optional_child("SnapToNearestSpeaker",
                          [&] { return ctx.read_bool_text(object.is_snapped_to_nearest_speaker); }))
    return false;
  return ctx.optional_child("OnScreen", [&] { return ctx.read_bool_text(object.is_on_screen); });
}

// Reads the groups to switch between and the one chosen at first. The list must come before the
// default, because the default is taken from it.
bool read_switch_group(ElementContext& ctx, vimo_vpm_v1_SwitchGroup_t& group) {
  if (ctx.required_attribute("id") == nullptr || !ctx.read_unsigned_attribute("id", group.id)) return false;
  if (!ctx.optional_child("Names", [&] { return read_names(ctx, group.names); })) return false;
  const bool refs_ok = ctx.required_child("Refs", [&] {
    // Counts children of any name, so the minimum of two applies to the whole list; the next check
    // asks for ObjectGroupIdRef by name.
    const uint64_t count = ctx.count_children();
    if (count < 2) {
      ctx.error() << "Refs must have at least " << uint32_t{2} << " elements, not " << count;
      return false;
    }
    if (ctx.count_children("ObjectGroupIdRef") == 0) {
      ctx.error() << "Refs of SwitchGroup must hold ObjectGroupIdRef elements";
      return false;
    }
    if (!ctx.allocate(group.object_group_ids, count)) return false;
    return ctx.for_each_child("ObjectGroupIdRef",
                              [&](uint64_t i) { return ctx.read_unsigned_text(group.object_group_ids.data[i]); });
  });
  // Leaves before the list is used, since after a failure it may not have been allocated.
  if (!refs_ok) return false;
  // The first listed group is the default unless "DefaultGroupIdRef" names another. Index 0 exists
  // because the list was allocated with two or more entries.
  group.default_group_id = group.object_group_ids.data[0];
  return ctx.optional_child("DefaultGroupIdRef", [&] { return ctx.read_unsigned_text(group.default_group_id); });
}

bool read_source(ElementContext& ctx, vimo_vpm_v1_Source_t& source) {
  if (ctx.required_attribute("id") == nullptr || !ctx.read_unsigned_attribute("id", source.id)) return false;
  return ctx.optional_child("Names", [&] { return read_names(ctx, source.names); });
}

bool read_names(ElementContext& ctx, vimo::Vector<vimo_vpm_v1_Name_t>& names) {
  if (!ctx.allocate(names, ctx.count_children("Name"))) return false;
  return ctx.for_each_child("Name", [&](uint64_t i) { return read_name(ctx, names.data[i]); });
}

// Requires the attribute and a three-character code before anything is stored in the name.
bool read_name(ElementContext& ctx, vimo_vpm_v1_Name_t& name) {
  const tinyxml2::XMLAttribute* language = ctx.current()->FindAttribute("language");
  if (language == nullptr) {
    ctx.error() << "Name element must have a language attribute";
    return false;
  }
  if (std::strlen(language->Value()) != 3) {
    ctx.error() << "'language' attribute must be an ISO 639-3 code, not '" << language->Value() << "'";
    return false;
  }
  // Copies exactly three characters without a terminator, so language_code must not be handled as
  // a C string. The length test above keeps the copy inside the attribute's text.
  std::memcpy(name.language_code, language->Value(), 3);
  name.value = ctx.current()->GetText();
  return true;
}

// Used with optional_field, so it runs for a "Language" element that exists; an empty one is then
// an error and does not count as no language.
bool read_language(ElementContext& ctx, char (&code)[3]) {
  const char* text = ctx.current()->GetText();
  // Must come before strlen, which cannot take the null that GetText returns for an empty element.
  if (text == nullptr || *text == '\0') {
    ctx.error() << "Language must be an ISO 639-3 code and cannot be left empty";
    return false;
  }
  if (std::strlen(text) != 3) {
    ctx.error() << "Language must be an ISO 639-3 code, not '" << text << "'";
    return false;
  }
  // The array has room for the three letters and no terminator.
  std::memcpy(code, text, 3);
  return true;
}

// The caller sets the minimum; read_program passes 1. The order of the document is kept, as
// reference i comes from child i.
bool read_references(ElementContext& ctx, vimo::Vector<vimo_vpm_v1_GroupReference_t>& references, uint64_t minimum) {
  const uint64_t count = ctx.count_children();
  if (count < minimum) {
    ctx.error() << "Refs must have at least " << minimum << " elements, not " << count;
    return false;
  }
  if (!ctx.allocate(references, count)) return false;
  // A null name visits children of any name, matching the unfiltered count above. read_reference
  // then rejects the unknown ones.
  return ctx.for_each_child(nullptr, [&](uint64_t i) { return read_reference(ctx, references.data[i]); });
}

bool read_reference(ElementContext& ctx, vimo_vpm_v1_GroupReference_t& reference) {
  // The position of the element name becomes the vimo_vpm_v1_GroupType_t value, so the order must
  // match that enum: "ObjectGroupIdRef" gives 1.
  static constexpr const char* kKinds[] = {"BedIdRef", "ObjectGroupIdRef", "SwitchGroupIdRef"};
  // Stays -1 when no name matches, which the test below turns into an error.
  int32_t type = -1;
  for (int32_t i = 0; i < 3; ++i)
    if (std::strcmp(ctx.name(), kKinds[i]) == 0) type = i;
  if (type < 0) {
    ctx.error() << "Invalid reference '" << ctx.name() << "'";
    return false;
  }
  reference.type = static_cast<vimo_vpm_v1_GroupType_t>(type);
  // References start unmuted at 0 dB; the element itself supplies just the id.
  reference.gain = {0, 0.0f};
  return ctx.read_unsigned_text(reference.value);
}

// Muting is allowed unless the document forbids it, whereas both offsets have to be given. The
// negative one becomes the lower end of the range and the positive one the upper end, with no
// check of their order here.
bool read_gain_interactivity(ElementContext& ctx, vimo_vpm_v1_GainInteractivity_t& out) {
  out.allow_mute = 1;
  if (!ctx.optional_child("AllowMute", [&] { return ctx.read_bool_text(out.allow_mute); })) return false;
  return read_float_child(ctx, "GainOffsetNeg", out.relative_range.min) &&
         read_float_child(ctx, "GainOffsetPos", out.relative_range.max);
}

// Needs all six limits and stops at the first that is missing or unreadable.
bool read_position_interactivity(ElementContext& ctx, vimo_vpm_v1_PositionInteractivity_t& out) {
  return read_range(ctx, "PosRangeXMin", "PosRangeXMax", out.relative_x) &&
         read_range(ctx, "PosRangeYMin", "PosRangeYMax", out.relative_y) &&
         read_range(ctx, "PosRangeZMin", "PosRangeZMax", out.relative_z);
}

bool read_range(ElementContext& ctx, const char* min_name, const char* max_name, vimo_vpm_v1_Range_t& out) {
  return read_float_child(ctx, min_name, out.min) && read_float_child(ctx, max_name, out.max);
}

// Shared by positions and spreads. A failure at Y or Z leaves the components before it already
// written, so callers must give up on a false result.
bool read_xyz(ElementContext& ctx, float& x, float& y, float& z) {
  return read_float_child(ctx, "X", x) && read_float_child(ctx, "Y", y) && read_float_child(ctx, "Z", z);
}

bool read_vimo_matic(ElementContext& ctx, vimo_vpm_v1_VimoMatic_t& out) {
  uint32_t preset = 0;
  uint32_t strength = 0;
  // Both numbers are read into locals first, so a failure leaves `out` untouched.
  if (!read_unsigned_child(ctx, "Preset", preset) || !read_unsigned_child(ctx, "Strength", strength)) return false;
  out.preset = static_cast<uint8_t>(preset);
  out.strength = static_cast<uint8_t>(strength);
  return true;
}

bool read_vimo_headphones(ElementContext& ctx, vimo_vpm_v1_VimoHeadphones_t& out) {
  // A missing "Version" counts as version 0, the one layout read here. Any other number is refused
  // before the levels are looked at.
  out.version = 0;
  if (!ctx.optional_child("Version", [&] { return ctx.read_unsigned_text(out.version); })) return false;
  if (out.version != 0) return false;
  return read_float_child(ctx, "RoomSize", out.room_size) &&
         read_float_child(ctx, "SpeakerDistance", out.speaker_distance) &&
         read_float_child(ctx, "LFELevel", out.lfe_level) && read_float_child(ctx, "ERLevel", out.er_level) &&
         read_float_child(ctx, "LRLevel", out.lr_level) && read_float_child(ctx, "Damping", out.damping);
}

// Folds two optional switches, both on by default, into one mode. With neither given the result
// allows head tracking; "HeadTracking" off alone gives the mode without it; "Binaural" off
// disallows binaural rendering altogether.
bool read_binaural_rendering_mode(ElementContext& ctx, vimo_vpm_v1_BinauralRenderingMode_t& out) {
  out = VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITH_HEAD_TRACKING;
  if (ctx.has_child("Binaural")) {
    vimo_bool_t binaural = 1;
    if (!ctx.optional_child("Binaural", [&] { return ctx.read_bool_text(binaural); })) return false;
    if (!binaural) {
      // Returns without reading "HeadTracking", which has no meaning once binaural rendering is
      // off and would otherwise overwrite the mode.
      out = VIMO_VPM_V1_BINAURAL_RENDERING_MODE_DISALLOW;
      return true;
    }
  }
  vimo_bool_t head_tracking = 1;
  if (!ctx.optional_child("HeadTracking", [&] { return ctx.read_bool_text(head_tracking); })) return false;
  if (!head_tracking) out = VIMO_VPM_V1_BINAURAL_RENDERING_MODE_ALLOW_WITHOUT_HEAD_TRACKING;
  return true;
}

}  // namespace vimo::vpm::v1::reader::xml
