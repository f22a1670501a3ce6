/*
 * Turns a PDU header into a tree of NAFT nodes by naming, for each struct, its fields and the
 * function that prints each one. print_Header starts the descent: the generic describe helpers
 * call the given printer for every field, and the element's tag selects which of three info
 * structs is printed. The printers keep no state of their own; output goes to the Scope passed
 * down, and the options travel with it. They are defined from the leaves up, because each one
 * names those it relies on.
 */
#include "comp/zu/sasc/printers.h"

namespace vimo::zu::sasc {

namespace {

using naft::describe_struct;
using naft::field;

// Qualifies a name with the path of the sasc schema types. Types that live higher up, such as
// VariantId and AudioStreamIndexRange, spell out their shorter path instead.
std::string sasc_type(const char* short_name) {
  return naft::c_type_name({"vimo", "zu", "schema", "pdu", "sasc"}, short_name);
}

Result print_ObjectGroupInfo(Scope& s, const vimo_zu_schema_pdu_sasc_ObjectGroupInfo_t* v, const PrintOptions& o) {
  using T = vimo_zu_schema_pdu_sasc_ObjectGroupInfo_t;
  return describe_struct(s, v, o, sasc_type("ObjectGroupInfo"),
                         field("schema_idx", &T::schema_idx, naft::describe_uint32));
}

Result print_AmbisonicsBedInfo(Scope& s, const vimo_zu_schema_pdu_sasc_AmbisonicsBedInfo_t* v, const PrintOptions& o) {
  using T = vimo_zu_schema_pdu_sasc_AmbisonicsBedInfo_t;
  return describe_struct(s, v, o, sasc_type("AmbisonicsBedInfo"),
                         field("schema_idx", &T::schema_idx, naft::describe_uint32));
}

// Has the same signature as the other printers so that it can serve as a field's printer, though
// it needs no options. The schema stores the variant as a plain uint32_t, which is shown here as
// an enum.
Result print_Variant(Scope& s, const uint32_t* v, const PrintOptions&) {
  static constexpr const char* kNames[] = {"Primary", "Secondary", "Ternary", "Quaternary"};
  // The bound check guards the table: 3 gives "Quaternary", while 4 or more gives an empty name
  // and still passes the number on.
  naft::describe_enum(s, naft::c_type_name({"vimo", "zu", "schema"}, "VariantId"), *v, *v < 4 ? kNames[*v] : "");
  return naft::kPrinted;
}

Result print_ChannelBedInfo(Scope& s, const vimo_zu_schema_pdu_sasc_ChannelBedInfo_t* v, const PrintOptions& o) {
  using T = vimo_zu_schema_pdu_sasc_ChannelBedInfo_t;
  return describe_struct(
      s, v, o, sasc_type("ChannelBedInfo"), field("schema_idx", &T::schema_idx, naft::describe_uint32),
      field("variant", &T::variant, print_Variant), field("skip_lfe", &T::skip_lfe, naft::describe_bool),
      field("linked_object_group_idxs", &T::linked_object_group_idxs, naft::describe_vector_uint32));
}

// Fixes the element type's name and printer, which leaves the three-argument form that
// describe_vector calls for each element.
Result print_OptionalStream(Scope& s, const vimo::Optional<uint64_t>* v, const PrintOptions& o) {
  return naft::describe_optional(s, v, o, "uint64_t", naft::describe_uint64);
}

Result print_Streams(Scope& s, const vimo::Vector<vimo::Optional<uint64_t>>* v, const PrintOptions& o) {
  return naft::describe_vector(s, v, o, "optional of uint64_t", print_OptionalStream);
}

Result print_UpsampleLevel(Scope& s, const vimo_zu_schema_pdu_sasc_UpsampleLevel_t* v, const PrintOptions& o) {
  using T = vimo_zu_schema_pdu_sasc_UpsampleLevel_t;
  return describe_struct(s, v, o, sasc_type("UpsampleLevel"), field("factor", &T::factor, naft::describe_uint32),
                         field("streams", &T::streams, print_Streams));
}

Result print_UpsampleLevels(Scope& s, const vimo::StaticVector<vimo_zu_schema_pdu_sasc_UpsampleLevel_t, 2>* v,
                            const PrintOptions& o) {
  return naft::describe_static_vector(s, v, o, sasc_type("UpsampleLevel"), print_UpsampleLevel);
}

}  // namespace

Result print_AudioStreamIndexRange(Scope& s, const vimo_zu_schema_pdu_AudioStreamIndexRange_t* v,
                                   const PrintOptions& o) {
  using T = vimo_zu_schema_pdu_AudioStreamIndexRange_t;
  return describe_struct(s, v, o, naft::c_type_name({"vimo", "zu", "schema", "pdu"}, "AudioStreamIndexRange"),
                         field("first", &T::first, naft::describe_uint64),
                         field("last", &T::last, naft::describe_uint64));
}

Result print_ElementDescription(Scope& s, const vimo_zu_schema_pdu_sasc_ElementDescription_t* v,
                                const PrintOptions& o) {
  // Indexed by the tag's value, so the names must stay in the order of the enum. A new alternative
  // needs an entry here, a higher bound in the check below and a case of its own in the switch.
  static constexpr const char* kTags[] = {"ObjectGroup", "ChannelBed", "AmbisonicsBed"};
  // A tag of 3 or more has no name, and passing null leads to the stop here. The switch must not
  // see such a tag, since its default case would read the union as an ambisonics bed.
  if (!naft::describe_union_tag(s, sasc_type("ElementDescription"), v->tag < 3 ? kTags[v->tag] : nullptr))
    return naft::kStopped;
  switch (v->tag) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      return naft::describe_member(s, "object_group", &v->object_group, o, print_ObjectGroupInfo);
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed:
      return naft::describe_member(s, "channel_bed", &v->channel_bed, o, print_ChannelBedInfo);
    default:
      return naft::describe_member(s, "ambisonics_bed", &v->ambisonics_bed, o, print_AmbisonicsBedInfo);
  }
}

Result print_Header(Scope& s, const vimo_zu_schema_pdu_sasc_Header_t* v, const PrintOptions& o) {
  using T = vimo_zu_schema_pdu_sasc_Header_t;
  return describe_struct(s, v, o, sasc_type("Header"),
                         field("audio_stream_idx_range", &T::audio_stream_idx_range, print_AudioStreamIndexRange),
                         field("element", &T::element, print_ElementDescription),
                         field("downsample_factor", &T::downsample_factor, naft::describe_uint32),
                         field("process_scg", &T::process_scg, naft::describe_bool),
                         field("upsample_info", &T::upsample_info, print_UpsampleLevels));
}

}  // namespace vimo::zu::sasc
