/*
 * Prints the user block's records by pairing each member with a text key and the describer for its
 * type. Most records are a single describe_struct call over such a field list; the bed
 * configuration is a union and is handled by its tag instead. The records nest: beds and object
 * groups contain names, interactivity and quality, while switch groups contain elements that hold
 * only references. Members shared with the stream configuration go to the describers of zu_user.h.
 * No state is kept between calls; everything passes through the scope, the value and the options.
 */
#include "comp/naft/zu_block.h"

#include "comp/naft/enums.h"
#include "comp/naft/zu_user.h"

namespace vimo::naft {

namespace {

// Builds the printed C type name from the namespace parts and a short name: "Bed" gives
// vimo_zu_user_Bed_t. The text has to be kept in step by hand with the type that the describer
// takes.
std::string user_type(const char* short_name) { return c_type_name({"vimo", "zu", "user"}, short_name); }

// Gives the text of a known alternative and null for any other tag. The null matters:
// describe_user_BedConfig passes it on to describe_union_tag, and that is how an unknown tag ends
// the description before a union member is read.
const char* bed_config_tag_text(uint32_t tag) {
  switch (tag) {
    case VIMO_ZU_USER_BED_CONFIG_Channels:
      return "Channels";
    case VIMO_ZU_USER_BED_CONFIG_Ambisonics:
      return "Ambisonics";
    default:
      return nullptr;
  }
}

// Bed and object-group references have the same two members.
template <typename T>
Result describe_reference(Scope& s, const T* v, const PrintOptions& o, const char* short_name) {
  // The member pointers are taken from T, so a type without either member fails to compile.
  // short_name changes only the printed type name, which is why each caller has to pass the one
  // that matches its T.
  return describe_struct(s, v, o, user_type(short_name),
                         field("allow_interactivity", &T::allow_interactivity, describe_bool),
                         field("ref_idx", &T::ref_idx, describe_uint32));
}

}  // namespace

Result describe_user_Name(Scope& s, const vimo_zu_user_Name_t* v, const PrintOptions& o) {
  using T = vimo_zu_user_Name_t;
  // The language is a character array held in the record while the value is a C string, so the two
  // texts need different describers.
  return describe_struct(s, v, o, user_type("Name"), field("lang", &T::lang, describe_array_char),
                         field("value", &T::value, describe_cstring));
}

// Supplies describe_vector_user_Name, which the header declares. The type name given is that of
// one element, and the last argument is the describer for each element. The other vector
// definitions here follow the same pattern.
VIMO_NAFT_DEFINE_VECTOR(user_Name, vimo_zu_user_Name_t, user_type("Name"), describe_user_Name)

Result describe_user_BedReference(Scope& s, const vimo_zu_user_BedReference_t* v, const PrintOptions& o) {
  return describe_reference(s, v, o, "BedReference");
}

// References have their own vector describer, separate from the one for whole beds, because a
// switch group element lists the former.
VIMO_NAFT_DEFINE_VECTOR(user_BedReference, vimo_zu_user_BedReference_t, user_type("BedReference"),
                        describe_user_BedReference)

Result describe_user_ObjectGroupReference(Scope& s, const vimo_zu_user_ObjectGroupReference_t* v,
                                          const PrintOptions& o) {
  return describe_reference(s, v, o, "ObjectGroupReference");
}

VIMO_NAFT_DEFINE_VECTOR(user_ObjectGroupReference, vimo_zu_user_ObjectGroupReference_t,
                        user_type("ObjectGroupReference"), describe_user_ObjectGroupReference)

Result describe_user_Quality(Scope& s, const vimo_zu_user_Quality_t* v, const PrintOptions& o) {
  using T = vimo_zu_user_Quality_t;
  // The four flags are separate members and are described whatever their combination, so a dump
  // can show several of them set or none. quality_level is an enumeration whose describer is
  // declared in neither of the two zu headers.
  return describe_struct(s, v, o, user_type("Quality"), field("lossless", &T::lossless, describe_bool),
                         field("vimo_codec", &T::vimo_codec, describe_bool),
                         field("transparent", &T::transparent, describe_bool), field("lossy", &T::lossy, describe_bool),
                         field("quality_level", &T::quality_level, describe_QualityLevel));
}

Result describe_user_BedConfigChannels(Scope& s, const vimo_zu_user_BedConfigChannels_t* v, const PrintOptions& o) {
  using T = vimo_zu_user_BedConfigChannels_t;
  // Only the binauralized layout may be absent, so it takes the optional form of the describer.
  // The primary layout is a plain number that is described in every case.
  return describe_struct(s, v, o, user_type("BedConfigChannels"),
                         field("primary_layout", &T::primary_layout, describe_uint32),
                         field("binauralized_layout", &T::binauralized_layout, describe_optional_uint32));
}

Result describe_user_BedConfigAmbisonics(Scope& s, const vimo_zu_user_BedConfigAmbisonics_t* v, const PrintOptions& o) {
  using T = vimo_zu_user_BedConfigAmbisonics_t;
  // The channel order describer comes from zu_user.h and returns kPrinted for any value, so an
  // order without a name does not stop the dump.
  return describe_struct(s, v, o, user_type("BedConfigAmbisonics"), field("layout", &T::layout, describe_uint32),
                         field("channel_order", &T::channel_order, describe_user_ChannelOrder));
}

Result describe_user_BedConfig(Scope& s, const vimo_zu_user_BedConfig_t* v, const PrintOptions& o) {
  // The tag has to be settled before either alternative is touched, since reading the wrong union
  // member would print unrelated bytes. With an unknown tag the description ends here with
  // kStopped.
  if (!describe_union_tag(s, user_type("BedConfig"), bed_config_tag_text(v->tag))) return kStopped;
  // Only two tags get past the check above, so whatever is not Channels is Ambisonics. A new
  // alternative needs its text in bed_config_tag_text and a branch here as well; with the text
  // alone it would be read as Ambisonics.
  if (v->tag == VIMO_ZU_USER_BED_CONFIG_Channels)
    return describe_member(s, "channels", &v->channels, o, describe_user_BedConfigChannels);
  return describe_member(s, "ambisonics", &v->ambisonics, o, describe_user_BedConfigAmbisonics);
}

Result describe_user_Bed(Scope& s, const vimo_zu_user_Bed_t* v, const PrintOptions& o) {
  using T = vimo_zu_user_Bed_t;
  // The configuration and the quality are nested records held by value, whereas the gain
  // interactivity is optional and goes through a describer that also handles its absence. Each key
  // repeats the member's name as text, so renaming a member does not rename it in the dump.
  return describe_struct(s, v, o, user_type("Bed"), field("idx", &T::idx, describe_uint32),
                         field("names", &T::names, describe_vector_user_Name),
                         field("allow_binaural_rendering", &T::allow_binaural_rendering, describe_bool),
                         field("compensate_head_movement", &T::compensate_head_movement, describe_bool),
                         field("gain_interactivity", &T::gain_interactivity, describe_optional_user_GainInteractivity),
                         field("config", &T::config, describe_user_BedConfig),
                         field("quality", &T::quality, describe_user_Quality));
}

VIMO_NAFT_DEFINE_VECTOR(user_Bed, vimo_zu_user_Bed_t, user_type("Bed"), describe_user_Bed)

Result describe_user_ObjectGroup(Scope& s, const vimo_zu_user_ObjectGroup_t* v, const PrintOptions& o) {
  using T = vimo_zu_user_ObjectGroup_t;
  // Much like a bed, but with an object count, an optional content language and an optional
  // position interactivity in place of the configuration union. Interactivity along the three axes
  // therefore appears for object groups and not for beds.
  return describe_struct(
      s, v, o, user_type("ObjectGroup"), field("idx", &T::idx, describe_uint32),
      field("names", &T::names, describe_vector_user_Name), field("nr_objects", &T::nr_objects, describe_uint32),
      field("content_language", &T::content_language, describe_optional_array),
      field("gain_interactivity", &T::gain_interactivity, describe_optional_user_GainInteractivity),
      field("position_interactivity", &T::position_interactivity, describe_optional_user_PositionInteractivity),
      field("allow_binaural_rendering", &T::allow_binaural_rendering, describe_bool),
      field("compensate_head_movement", &T::compensate_head_movement, describe_bool),
      field("quality", &T::quality, describe_user_Quality));
}

VIMO_NAFT_DEFINE_VECTOR(user_ObjectGroup, vimo_zu_user_ObjectGroup_t, user_type("ObjectGroup"),
                        describe_user_ObjectGroup)

Result describe_user_SwitchGroupElement(Scope& s, const vimo_zu_user_SwitchGroupElement_t* v, const PrintOptions& o) {
  using T = vimo_zu_user_SwitchGroupElement_t;
  // Object groups and beds are listed through the reference describers, so an element shows
  // allow_interactivity and ref_idx for each entry and does not repeat the whole record. Switching
  // these to the full describers would not compile, because the vectors hold reference types.
  return describe_struct(s, v, o, user_type("SwitchGroupElement"), field("names", &T::names, describe_vector_user_Name),
                         field("language", &T::language, describe_optional_array),
                         field("idx", &T::idx, describe_uint32),
                         field("object_groups", &T::object_groups, describe_vector_user_ObjectGroupReference),
                         field("beds", &T::beds, describe_vector_user_BedReference));
}

VIMO_NAFT_DEFINE_VECTOR(user_SwitchGroupElement, vimo_zu_user_SwitchGroupElement_t, user_type("SwitchGroupElement"),
                        describe_user_SwitchGroupElement)

Result describe_user_SwitchGroup(Scope& s, const vimo_zu_user_SwitchGroup_t* v, const PrintOptions& o) {
  using T = vimo_zu_user_SwitchGroup_t;
  // The top of the nesting for switch groups: each group leads to its elements, and each element
  // to its names and references, where the descent ends.
  return describe_struct(s, v, o, user_type("SwitchGroup"), field("idx", &T::idx, describe_uint32),
                         field("names", &T::names, describe_vector_user_Name),
                         field("elements", &T::elements, describe_vector_user_SwitchGroupElement));
}

VIMO_NAFT_DEFINE_VECTOR(user_SwitchGroup, vimo_zu_user_SwitchGroup_t, user_type("SwitchGroup"),
                        describe_user_SwitchGroup)

}  // namespace vimo::naft
