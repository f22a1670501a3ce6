// Timed updates of beds, channels, objects and programme loudness.

#include "comp/vpm/detail/present.h"
#include "comp/vpm/reader/elements.h"
#include "comp/vpm/reader/value_names.h"

namespace vimo::vpm::v1::reader::xml {
namespace {

using detail::present;

// The one "<name>" child of "Refs" of "<owner>".
bool read_update_reference(ElementContext& ctx, const char* name, const char* owner, uint32_t& out) {
  return ctx.required_child("Refs", [&] {
    if (ctx.count_children(name) != 1) {
      ctx.error() << "Only one " << name << " supported in " << owner;
      return false;
    }
    return ctx.optional_child(name, [&] { return ctx.read_unsigned_text(out); });
  });
}

}  // namespace

bool read_update(ElementContext& ctx, vimo_vpm_v1_Update_t& update) {
  update = {};
  if (ctx.required_attribute("time") == nullptr) return false;
  uint32_t time = 0;
  if (!ctx.read_unsigned_attribute("time", time)) return false;
  update.time = time;
  return ctx.read_list("BedUpdate", update.beds, &read_bed_update) &&
         ctx.read_list("ObjectUpdate", update.objects, &read_object_update) &&
         ctx.read_list("ProgramUpdate", update.programs, &read_program_update);
}

bool read_bed_update(ElementContext& ctx, vimo_vpm_v1_BedUpdate_t& update) {
  if (!read_update_reference(ctx, "BedIdRef", "BedUpdate", update.reference)) return false;
  if (!ctx.optional_field("Gain", update.gain, &read_gain)) return false;
  return ctx.optional_child("Channels", [&] {
    if (ctx.count_children("Channel") == 0) return false;
    return ctx.read_list("Channel", update.channels, &read_channel_update);
  });
}

bool read_channel_update(ElementContext& ctx, vimo_vpm_v1_ChannelUpdate_t& update) {
  if (ctx.required_attribute("target") == nullptr) return false;
  // An unknown name stays as "no channel" for the update check to reject.
  update.id = channel_id_of(ctx.current()->Attribute("target"));
  return ctx.optional_field("Gain", update.gain, &read_gain) &&
         ctx.optional_field("Downmix", update.downmix, &read_channel_downmix_update);
}

bool read_object_update(ElementContext& ctx, vimo_vpm_v1_ObjectUpdate_t& update) {
  auto xyz = [](ElementContext& c, auto& p) { return read_xyz(c, p.x, p.y, p.z); };
  return read_update_reference(ctx, "ObjectIdRef", "ObjectUpdate", update.reference) &&
         ctx.optional_field("Gain", update.gain, &read_gain) &&
         ctx.optional_field("LFEGain", update.lfe_gain, &read_lfe_gain) &&
         ctx.optional_field("Position", update.position, xyz) && ctx.optional_field("Spread", update.spread, xyz);
}

bool read_program_update(ElementContext& ctx, vimo_vpm_v1_ProgramUpdate_t& update) {
  return read_update_reference(ctx, "ProgramIdRef", "ProgramUpdate", update.reference) &&
         ctx.optional_field("Loudness", update.loudness, &read_loudness);
}

bool read_loudness(ElementContext& ctx, vimo_vpm_v1_Loudness_t& loudness) {
  int32_t standard = 0;
  int32_t method = 0;
  int32_t normalization = 0;
  if (!ctx.required_child("Standard", [&] { return ctx.read_enum_text(loudness_standard_names, standard); }) ||
      !ctx.required_child("Method", [&] { return ctx.read_enum_text(loudness_method_names, method); }) ||
      !ctx.required_child("Normalization",
                          [&] { return ctx.read_enum_text(loudness_normalization_names, normalization); }))
    return false;
  loudness.standard = static_cast<vimo_vpm_v1_LoudnessStandard_t>(standard);
  loudness.method = static_cast<vimo_vpm_v1_LoudnessMethod_t>(method);
  loudness.normalization = static_cast<vimo_vpm_v1_LoudnessNormalization_t>(normalization);
  return ctx.required_child("LoudnessDataSets", [&] {
    if (ctx.count_children("LoudnessDataSet") == 0) {
      ctx.error() << "At least one LoudnessDataSet is required";
      return false;
    }
    // Each set is stored whole at its target as soon as it is read: a later
    // set of the same target replaces an earlier one.
    return ctx.for_each_child("LoudnessDataSet", [&](uint64_t) {
      vimo_vpm_v1_LoudnessDataSet_t set{};
      int32_t target = 0;
      if (!read_loudness_data_set(ctx, set, target)) return false;
      auto& slot = target == 0   ? loudness.programme_data_set
                   : target == 1 ? loudness.primary_downmix_data_set
                                 : loudness.secondary_downmix_data_set;
      slot = present(set);
      return true;
    });
  });
}

bool read_loudness_data_set(ElementContext& ctx, vimo_vpm_v1_LoudnessDataSet_t& set, int32_t& target) {
  if (!ctx.required_child("Target", [&] { return ctx.read_enum_text(loudness_target_names, target); })) return false;
  // A "Levels" without any "Level" leaves the set empty.
  return ctx.required_child(
      "Levels", [&] { return ctx.for_each_child("Level", [&](uint64_t) { return read_loudness_level(ctx, set); }); });
}

bool read_loudness_level(ElementContext& ctx, vimo_vpm_v1_LoudnessDataSet_t& set) {
  if (ctx.required_attribute("selection") == nullptr) return false;
  int32_t selection = 0;
  float value = 0.0f;
  if (!ctx.read_enum_attribute("selection", loudness_level_names, selection) || !ctx.read_float_text(value))
    return false;
  set.levels[selection] = present(value);
  return true;
}

}  // namespace vimo::vpm::v1::reader::xml
