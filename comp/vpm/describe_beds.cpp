/*
 * Describes gains, channels, beds and bed updates by walking each record through a Scope under the
 * given PrintOptions. Nearly every function hands describe_struct a type name and a list of
 * fields, where a field joins a printed name, a member pointer and the function that describes
 * that member. Small records come first and larger ones reuse them, from gain to channel to
 * variant to bed. The macros generate the describe_optional_ and describe_vector_ functions that
 * later fields refer to by name. The channels of a bed variant are a union, so there the tag picks
 * the one member to describe.
 */
#include "comp/vpm/describe_beds.h"

#include <iterator>

#include "comp/naft/zu_user.h"
#include "comp/vpm/describe_enums.h"
#include "comp/vpm/enum_text.h"

namespace vimo::naft {

namespace {

// Gain belongs to vimo itself and not to the vpm types, so its name is built here instead of with
// vpm_type(). The functions for single, optional and static vector gains share this one spelling.
std::string gain_type() { return c_type_name({"vimo"}, "Gain"); }

}  // namespace

// The mute flag and the level are described side by side, so a muted gain still shows its level.
Result describe_Gain(Scope& s, const vimo_Gain_t* v, const PrintOptions& o) {
  return describe_struct(s, v, o, gain_type(), field("is_mute", &vimo_Gain_t::is_mute, describe_bool),
                         field("value_in_dB", &vimo_Gain_t::value_in_dB, describe_float));
}

// Generates describe_optional_Gain, which the channel and bed updates below use for their gain
// member.
VIMO_NAFT_DEFINE_OPTIONAL(Gain, vimo_Gain_t, gain_type(), describe_Gain)

Result describe_static_vector_Gain_4(Scope& s, const GainVector4* v, const PrintOptions& o) {
  // Capacity is part of a static vector's type, so the vectors of four and of two gains need a
  // function each although the bodies are the same. This one serves the gains of TopDownmix.
  return describe_static_vector(s, v, o, gain_type(), describe_Gain);
}

Result describe_static_vector_Gain_2(Scope& s, const GainVector2* v, const PrintOptions& o) {
  // The two-gain form, used for the values of IntraLayerGains.
  return describe_static_vector(s, v, o, gain_type(), describe_Gain);
}

Result describe_vpm_Name(Scope& s, const vimo_vpm_v1_Name_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Name_t;
  // The two texts need different describers. The language code is a fixed character array that
  // need not end in a terminator, so it must not be read as a C string; the value is a pointer to
  // a terminated text.
  return describe_struct(s, v, o, vpm_type("Name"), field("language_code", &T::language_code, describe_array_char),
                         field("value", &T::value, describe_cstring));
}

// The first argument makes the function name, here describe_vector_vpm_Name, while the third is
// the type name given to the describer. That is why only the former carries the vpm_ prefix.
VIMO_NAFT_DEFINE_VECTOR(vpm_Name, vimo_vpm_v1_Name_t, vpm_type("Name"), describe_vpm_Name)

Result describe_vpm_Range(Scope& s, const vimo_vpm_v1_Range_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Range_t;
  // Both limits are plain floats and are passed on as stored, with no check that min lies below
  // max.
  return describe_struct(s, v, o, vpm_type("Range"), field("min", &T::min, describe_float),
                         field("max", &T::max, describe_float));
}

Result describe_vpm_GainInteractivity(Scope& s, const vimo_vpm_v1_GainInteractivity_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_GainInteractivity_t;
  // The range is described as a nested record, so {1, {-6, 3}} gives allow_mute, then
  // relative_range with its own min and max.
  return describe_struct(s, v, o, vpm_type("GainInteractivity"), field("allow_mute", &T::allow_mute, describe_bool),
                         field("relative_range", &T::relative_range, describe_vpm_Range));
}

// A bed may leave its interactivity out, so the field in describe_Bed needs this optional form.
VIMO_NAFT_DEFINE_OPTIONAL(vpm_GainInteractivity, vimo_vpm_v1_GainInteractivity_t, vpm_type("GainInteractivity"),
                          describe_vpm_GainInteractivity)

Result describe_VimoCodecInputBedConfig(Scope& s, const vimo_vpm_v1_VimoCodecInputBedConfig_t* v,
                                        const PrintOptions& o) {
  using T = vimo_vpm_v1_VimoCodecInputBedConfig_t;
  // The layout is described as a bare number, not as a name from an enumeration.
  return describe_struct(s, v, o, vpm_type("VimoCodecInputBedConfig"),
                         field("original_layout", &T::original_layout, describe_uint32),
                         field("block_size", &T::block_size, describe_uint32),
                         field("is_transcoding_allowed", &T::is_transcoding_allowed, describe_bool));
}

Result describe_optional_VimoCodecInputBedConfig(Scope& s,
                                                 const vimo::Optional<vimo_vpm_v1_VimoCodecInputBedConfig_t>* v,
                                                 const PrintOptions& o) {
  // Does by hand what the macros do for the other optionals, and keeps to the same naming pattern
  // so that describe_BedVariant can refer to it in the same way.
  return describe_optional(s, v, o, vpm_type("VimoCodecInputBedConfig"), describe_VimoCodecInputBedConfig);
}

// The element is an enumeration and not a record, yet the optional form is made in the same way:
// only the element's describer differs.
VIMO_NAFT_DEFINE_OPTIONAL(TopDownmixMovement, vimo_vpm_v1_TopDownmixMovement_t, vpm_type("TopDownmixMovement"),
                          describe_TopDownmixMovement)

Result describe_AmbisonicsChannel(Scope& s, const vimo_vpm_v1_AmbisonicsChannel_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_AmbisonicsChannel_t;
  // Ambisonics channels have an id type of their own, so this uses another id describer than
  // describe_Channel does.
  return describe_struct(s, v, o, vpm_type("AmbisonicsChannel"), field("id", &T::id, describe_ambisonics_channel_Id),
                         field("source_id", &T::source_id, describe_uint32));
}

// Gives the list form that the ambisonics alternative of a bed uses for its channels.
VIMO_NAFT_DEFINE_VECTOR(AmbisonicsChannel, vimo_vpm_v1_AmbisonicsChannel_t, vpm_type("AmbisonicsChannel"),
                        describe_AmbisonicsChannel)

Result describe_ChannelDownmix(Scope& s, const vimo_vpm_v1_ChannelDownmix_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ChannelDownmix_t;
  // Here the two members hold an optional movement setting. ChannelDownmixUpdate has members with
  // the same names, but those hold gains, so the describers of the two records can't be swapped.
  return describe_struct(s, v, o, vpm_type("ChannelDownmix"),
                         field("top_to_height", &T::top_to_height, describe_optional_TopDownmixMovement),
                         field("top_to_lower", &T::top_to_lower, describe_optional_TopDownmixMovement));
}

Result describe_Channel(Scope& s, const vimo_vpm_v1_Channel_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Channel_t;
  // The variant id is optional while the source id is always there, which is why two fields that
  // both hold a number use different describers.
  return describe_struct(s, v, o, vpm_type("Channel"), field("id", &T::id, describe_channel_Id),
                         field("variant_id", &T::variant_id, describe_optional_uint32),
                         field("is_on_screen", &T::is_on_screen, describe_bool),
                         field("source_id", &T::source_id, describe_uint32),
                         field("downmix", &T::downmix, describe_ChannelDownmix));
}

// For channel lists of variable length, as in BedConfigurationChannels; the fixed pair has its own
// function next.
VIMO_NAFT_DEFINE_VECTOR(Channel, vimo_vpm_v1_Channel_t, vpm_type("Channel"), describe_Channel)

Result describe_array_Channel(Scope& s, const ChannelPair* v, const PrintOptions& o) {
  // The length comes from the array type, so there is no count to read and no empty case, unlike
  // the list form.
  return describe_array(s, v, o, vpm_type("Channel"), describe_Channel);
}

Result describe_ChannelDownmixGain(Scope& s, const vimo_vpm_v1_ChannelDownmixGain_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ChannelDownmixGain_t;
  // The value is described even when is_default is set; the flag does not hide it.
  return describe_struct(s, v, o, vpm_type("ChannelDownmixGain"), field("is_default", &T::is_default, describe_bool),
                         field("value", &T::value, describe_Gain));
}

// One generated function serves both primary_gain and secondary_gain.
VIMO_NAFT_DEFINE_OPTIONAL(ChannelDownmixGain, vimo_vpm_v1_ChannelDownmixGain_t, vpm_type("ChannelDownmixGain"),
                          describe_ChannelDownmixGain)

Result describe_TopDownmix(Scope& s, const vimo_vpm_v1_TopDownmix_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_TopDownmix_t;
  // Holds up to four gains stored inside the record. The vector has its own count, so fewer than
  // four can be in use, for example two.
  return describe_struct(s, v, o, vpm_type("TopDownmix"), field("is_default", &T::is_default, describe_bool),
                         field("gains", &T::gains, describe_static_vector_Gain_4));
}

// Needed twice in ChannelDownmixUpdate, for top_to_height and top_to_lower.
VIMO_NAFT_DEFINE_OPTIONAL(TopDownmix, vimo_vpm_v1_TopDownmix_t, vpm_type("TopDownmix"), describe_TopDownmix)

Result describe_IntraLayerGains(Scope& s, const vimo_vpm_v1_IntraLayerGains_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_IntraLayerGains_t;
  // Follows the same pattern as TopDownmix, but the member is called values and the capacity is
  // two.
  return describe_struct(s, v, o, vpm_type("IntraLayerGains"), field("is_default", &T::is_default, describe_bool),
                         field("values", &T::values, describe_static_vector_Gain_2));
}

VIMO_NAFT_DEFINE_OPTIONAL(IntraLayerGains, vimo_vpm_v1_IntraLayerGains_t, vpm_type("IntraLayerGains"),
                          describe_IntraLayerGains)

Result describe_ChannelDownmixUpdate(Scope& s, const vimo_vpm_v1_ChannelDownmixUpdate_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ChannelDownmixUpdate_t;
  // All five members are optional and independent, so an update can carry just one of them, for
  // example only top_to_height.
  return describe_struct(s, v, o, vpm_type("ChannelDownmixUpdate"),
                         field("top_to_height", &T::top_to_height, describe_optional_TopDownmix),
                         field("top_to_lower", &T::top_to_lower, describe_optional_TopDownmix),
                         field("primary_gain", &T::primary_gain, describe_optional_ChannelDownmixGain),
                         field("secondary_gain", &T::secondary_gain, describe_optional_ChannelDownmixGain),
                         field("intra_layer_gains", &T::intra_layer_gains, describe_optional_IntraLayerGains));
}

// The whole downmix part of a channel update can be absent as well, which adds a second level of
// optionals above the five inside.
VIMO_NAFT_DEFINE_OPTIONAL(ChannelDownmixUpdate, vimo_vpm_v1_ChannelDownmixUpdate_t, vpm_type("ChannelDownmixUpdate"),
                          describe_ChannelDownmixUpdate)

Result describe_ChannelUpdate(Scope& s, const vimo_vpm_v1_ChannelUpdate_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_ChannelUpdate_t;
  // The id, with the optional variant id, tells which channel is meant. Gain and downmix are
  // optional, so a change to one can be given without the other.
  return describe_struct(s, v, o, vpm_type("ChannelUpdate"), field("id", &T::id, describe_channel_Id),
                         field("variant_id", &T::variant_id, describe_optional_uint32),
                         field("gain", &T::gain, describe_optional_Gain),
                         field("downmix", &T::downmix, describe_optional_ChannelDownmixUpdate));
}

// Used by describe_BedUpdate for the channels nested inside a bed update.
VIMO_NAFT_DEFINE_VECTOR(ChannelUpdate, vimo_vpm_v1_ChannelUpdate_t, vpm_type("ChannelUpdate"), describe_ChannelUpdate)

Result describe_BedConfigurationChannels(Scope& s, const vimo_vpm_v1_BedConfigurationChannels_t* v,
                                         const PrintOptions& o) {
  using T = vimo_vpm_v1_BedConfigurationChannels_t;
  // Serves two alternatives of the bed channels, plain and vimo_codec, which share this record
  // type. A field added here shows up under both.
  return describe_struct(s, v, o, vpm_type("BedConfigurationChannels"),
                         field("binaural_rendering_mode", &T::binaural_rendering_mode, describe_BinauralRenderingMode),
                         field("channels", &T::channels, describe_vector_Channel));
}

Result describe_BedConfigurationAmbisonicsChannels(Scope& s, const vimo_vpm_v1_BedConfigurationAmbisonicsChannels_t* v,
                                                   const PrintOptions& o) {
  using T = vimo_vpm_v1_BedConfigurationAmbisonicsChannels_t;
  // Besides the rendering mode this has the order and the channel order, and its list holds
  // ambisonics channels with their own id type.
  return describe_struct(s, v, o, vpm_type("BedConfigurationAmbisonicsChannels"),
                         field("binaural_rendering_mode", &T::binaural_rendering_mode, describe_BinauralRenderingMode),
                         field("order", &T::order, describe_uint8),
                         field("channel_order", &T::channel_order, describe_vpm_ChannelOrder),
                         field("channels", &T::channels, describe_vector_AmbisonicsChannel));
}

Result describe_BedConfigurationBinauralChannels(Scope& s, const vimo_vpm_v1_BedConfigurationBinauralChannels_t* v,
                                                 const PrintOptions& o) {
  using T = vimo_vpm_v1_BedConfigurationBinauralChannels_t;
  // Has a fixed pair of channels and no rendering mode, so the array describer is used in place of
  // the list one.
  return describe_struct(s, v, o, vpm_type("BedConfigurationBinauralChannels"),
                         field("channels", &T::channels, describe_array_Channel));
}

Result describe_BedChannels(Scope& s, const vimo_vpm_v1_BedChannels_t* v, const PrintOptions& o) {
  // The tag goes out before any member is touched. If the scope reports a stop here, nothing of
  // the union is read and the stop is passed up to the caller.
  if (!describe_union_tag(s, vpm_type("BedChannels"), vpm::v1::bed_channels_tag_text(v->tag))) return kStopped;
  // Just one member of the union holds valid data, and the tag is the sole sign of which. Binaural
  // has no case of its own and is reached through default, so an alternative added to the union
  // needs a case above it or it would be described as binaural.
  switch (v->tag) {
    case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
      return describe_member(s, "plain", &v->plain, o, describe_BedConfigurationChannels);
    case VIMO_VPM_V1_BED_CHANNELS_AMBISONICS:
      return describe_member(s, "ambisonics", &v->ambisonics, o, describe_BedConfigurationAmbisonicsChannels);
    case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
      // Same describer as for plain; the member name is what tells the two apart in the result.
      return describe_member(s, "vimo_codec", &v->vimo_codec, o, describe_BedConfigurationChannels);
    default:
      return describe_member(s, "binaural", &v->binaural, o, describe_BedConfigurationBinauralChannels);
  }
}

Result describe_BedVariant(Scope& s, const vimo_vpm_v1_BedVariant_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_BedVariant_t;
  // The channels field goes through the union describer, so the fields that appear under it depend
  // on the variant's tag.
  return describe_struct(s, v, o, vpm_type("BedVariant"), field("id", &T::id, describe_uint32),
                         field("channels", &T::channels, describe_BedChannels),
                         field("vc_bed_config", &T::vc_bed_config, describe_optional_VimoCodecInputBedConfig));
}

// A bed holds its variants as a list, for example one ambisonics and one binaural variant of the
// same bed.
VIMO_NAFT_DEFINE_VECTOR(BedVariant, vimo_vpm_v1_BedVariant_t, vpm_type("BedVariant"), describe_BedVariant)

Result describe_Bed(Scope& s, const vimo_vpm_v1_Bed_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Bed_t;
  // Top of the static bed tree: names, interactivity and id are described directly, and everything
  // about channels is reached through the variants.
  return describe_struct(s, v, o, vpm_type("Bed"), field("names", &T::names, describe_vector_vpm_Name),
                         field("gain_interactivity", &T::gain_interactivity, describe_optional_vpm_GainInteractivity),
                         field("id", &T::id, describe_uint32),
                         field("variants", &T::variants, describe_vector_BedVariant));
}

// The list form for a configuration's beds.
VIMO_NAFT_DEFINE_VECTOR(Bed, vimo_vpm_v1_Bed_t, vpm_type("Bed"), describe_Bed)

Result describe_Bed_Variant(Scope& s, const vimo_vpm_v1_Bed_Variant_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_Bed_Variant_t;
  // One underscore apart from BedVariant but a different record: this is a pair of ids that points
  // at a variant, such as bed 2, variant 2, and holds no channels itself.
  return describe_struct(s, v, o, vpm_type("Bed_Variant"), field("bed_id", &T::bed_id, describe_uint32),
                         field("variant_id", &T::variant_id, describe_uint32));
}

// Generates describe_vector_Bed_Variant, which differs from describe_vector_BedVariant only by the
// underscore, so take care which one a field names.
VIMO_NAFT_DEFINE_VECTOR(Bed_Variant, vimo_vpm_v1_Bed_Variant_t, vpm_type("Bed_Variant"), describe_Bed_Variant)

Result describe_BedUpdate(Scope& s, const vimo_vpm_v1_BedUpdate_t* v, const PrintOptions& o) {
  using T = vimo_vpm_v1_BedUpdate_t;
  // The bed is named by reference and variant id. The optional gain belongs to the bed as a whole,
  // while the gains of single channels sit inside the channels list.
  return describe_struct(s, v, o, vpm_type("BedUpdate"), field("reference", &T::reference, describe_uint32),
                         field("variant_id", &T::variant_id, describe_uint32),
                         field("gain", &T::gain, describe_optional_Gain),
                         field("channels", &T::channels, describe_vector_ChannelUpdate));
}

// The list form for the beds of an update, the counterpart of the Bed list for a configuration.
VIMO_NAFT_DEFINE_VECTOR(BedUpdate, vimo_vpm_v1_BedUpdate_t, vpm_type("BedUpdate"), describe_BedUpdate)

}  // namespace vimo::naft
