/*
 * Writes the schema's configuration records as descriptive text, descending from print_Config into
 * each nested field. A struct printer writes its type line with begin_struct, then hands its
 * fields to member, which picks Printer<T> from the field's C++ type; container printers pass the
 * element's printer on to naft. The output position travels in the Scope and the settings in
 * PrintOptions, both handed down through the calls. A field that does not report kPrinted ends the
 * chain, and the struct printer returns kStopped. Printer specialisations have to stand before the
 * member calls that use them.
 */
#include "comp/zu/schema/printers.h"

#include <string>

#include "comp/base/zu/block_size_id_name.h"
#include "comp/naft/zu_user.h"
#include "comp/vpm/enum_text.h"

namespace vimo::zu::schema {

namespace {

using naft::kPrinted;
using naft::kStopped;

// Builds the full type text for a name in the vimo zu schema namespace, so the printers below pass
// just the short name. Types from other namespaces, such as IntegralGain, call naft::c_type_name
// themselves.
std::string schema_type(const char* short_name) { return naft::c_type_name({"vimo", "zu", "schema"}, short_name); }

// The printer and type text of every field type; containers compose theirs.
template <typename T>
struct Printer;

// Makes one full specialisation of Printer. The static print wrapper gives each type a function of
// the same shape, whose address containers and member can pass on. type_text becomes the body of
// name(), so it may be a call and is evaluated each time. The primary template has no body, so a
// field type without an entry fails to compile. Two entries for typedefs of one C type would be a
// redefinition, which is why int32_t has no entry beside vimo_bool_t.
#define VIMO_SCHEMA_PRINTER(Type, type_text, printer)                                                \
  template <>                                                                                        \
  struct Printer<Type> {                                                                             \
    static std::string name() { return type_text; }                                                  \
    static Result print(Scope& s, const Type* v, const PrintOptions& o) { return printer(s, v, o); } \
  };

// Defined ahead of the table because the BlockSizeId entry refers to it. The number comes from the
// value itself and its name from user::block_size_id_name, so the two are passed side by side.
Result print_BlockSizeId(Scope& s, const vimo_zu_user_BlockSizeId_t* v, const PrintOptions&) {
  naft::describe_enum(s, naft::c_type_name({"vimo", "zu", "user"}, "BlockSizeId"), *v,
                      user::block_size_id_name(*v, ""));
  return kPrinted;
}

// Type texts are composed by recursion: an Optional of a Vector of uint8_t is named "optional of
// vector of uint8_t". The describe call gets the element's name and printer, not those of the
// container, since naft supplies the container's own part.
template <typename T>
struct Printer<vimo::Optional<T>> {
  static std::string name() { return "optional of " + Printer<T>::name(); }
  static Result print(Scope& s, const vimo::Optional<T>* v, const PrintOptions& o) {
    return naft::describe_optional(s, v, o, Printer<T>::name(), &Printer<T>::print);
  }
};

// The nested case works the same way at any depth: for a Vector of Vectors, Printer<T>::print is
// itself a vector printer, instantiated when its address is taken here.
template <typename T>
struct Printer<vimo::Vector<T>> {
  static std::string name() { return "vector of " + Printer<T>::name(); }
  static Result print(Scope& s, const vimo::Vector<T>* v, const PrintOptions& o) {
    return naft::describe_vector(s, v, o, Printer<T>::name(), &Printer<T>::print);
  }
};

// The capacity N is matched so that each size finds this printer, but it is left out of the type
// text: capacities 2 and 8 of one element type share the same name.
template <typename T, std::size_t N>
struct Printer<vimo::StaticVector<T, N>> {
  static std::string name() { return "static_vector of " + Printer<T>::name(); }
  static Result print(Scope& s, const vimo::StaticVector<T, N>* v, const PrintOptions& o) {
    return naft::describe_static_vector(s, v, o, Printer<T>::name(), &Printer<T>::print);
  }
};

// Catches plain C arrays. member takes its field by reference, so an array field keeps its type
// T[N] instead of decaying to a pointer, and &field is a pointer to the whole array. That is why v
// has the type const T (*)[N] and the length is not passed separately.
template <typename T, std::size_t N>
struct Printer<T[N]> {
  static std::string name() { return "array of " + Printer<T>::name(); }
  static Result print(Scope& s, const T (*v)[N], const PrintOptions& o) {
    return naft::describe_array(s, v, o, Printer<T>::name(), &Printer<T>::print);
  }
};

// The table below expands to ordinary, non-template member functions, whose calls are looked up
// where they stand. The printers it names must therefore be declared by then, although their
// bodies follow later. A new printer in this unnamed namespace needs a line here before it can
// have a table entry.
Result print_BlockSizeId(Scope& s, const vimo_zu_user_BlockSizeId_t* v, const PrintOptions&);
Result print_SurroundDownmixMode(Scope& s, const vimo_zu_schema_SurroundDownmixMode_t* v, const PrintOptions&);
Result print_StereoDownmixMode(Scope& s, const vimo_zu_schema_StereoDownmixMode_t* v, const PrintOptions&);
Result print_AmbisonicsChannel(Scope& s, const vimo_zu_schema_AmbisonicsChannel_t* v, const PrintOptions& o);
Result print_ObjectDAWInfo(Scope& s, const vimo_zu_schema_ObjectDAWInfo_t* v, const PrintOptions& o);
Result print_ExtGain(Scope& s, const vimo_zu_schema_ExtGain_t* v, const PrintOptions& o);
Result print_ExtPosition(Scope& s, const vimo_zu_schema_ExtPosition_t* v, const PrintOptions& o);
Result print_ExtSpread(Scope& s, const vimo_zu_schema_ExtSpread_t* v, const PrintOptions& o);
Result print_Position(Scope& s, const vimo_zu_schema_Position_t* v, const PrintOptions& o);
Result print_Spread(Scope& s, const vimo_zu_schema_Spread_t* v, const PrintOptions& o);
Result print_BedReference(Scope& s, const vimo_zu_schema_BedReference_t* v, const PrintOptions& o);
Result print_ObjectGroupReference(Scope& s, const vimo_zu_schema_ObjectGroupReference_t* v, const PrintOptions& o);
Result print_Txt(Scope& s, const vimo_zu_schema_Txt_t* v, const PrintOptions& o);
Result print_SwitchGroupElement(Scope& s, const vimo_zu_schema_SwitchGroupElement_t* v, const PrintOptions& o);
Result print_DownmixMode(Scope& s, const vimo_zu_schema_DownmixMode_t* v, const PrintOptions& o);
Result print_DynamicRangeControl(Scope& s, const vimo_zu_schema_DynamicRangeControl_t* v, const PrintOptions& o);

// Field types with their type texts and printers.
VIMO_SCHEMA_PRINTER(char, "char", naft::describe_char)
VIMO_SCHEMA_PRINTER(uint8_t, "uint8_t", naft::describe_uint8)
VIMO_SCHEMA_PRINTER(uint16_t, "uint16_t", naft::describe_uint16)
VIMO_SCHEMA_PRINTER(uint32_t, "uint32_t", naft::describe_uint32)
VIMO_SCHEMA_PRINTER(uint64_t, "uint64_t", naft::describe_uint64)
VIMO_SCHEMA_PRINTER(float, "float", naft::describe_float)
VIMO_SCHEMA_PRINTER(vimo_bool_t, "vimo_bool_t", naft::describe_bool)
VIMO_SCHEMA_PRINTER(vimo_channel_Id_t, naft::c_type_name({"vimo", "channel"}, "Id"), naft::describe_channel_Id)
VIMO_SCHEMA_PRINTER(vimo_ambisonics_channel_Id_t, naft::c_type_name({"vimo", "ambisonics", "channel"}, "Id"),
                    naft::describe_ambisonics_channel_Id)
VIMO_SCHEMA_PRINTER(vimo_zu_user_CodecId_t, naft::c_type_name({"vimo", "zu", "user"}, "CodecId"),
                    naft::describe_CodecId)
VIMO_SCHEMA_PRINTER(vimo_zu_user_BlockSizeId_t, naft::c_type_name({"vimo", "zu", "user"}, "BlockSizeId"),
                    print_BlockSizeId)
VIMO_SCHEMA_PRINTER(vimo_zu_user_ChannelOrder_t, naft::c_type_name({"vimo", "zu", "user"}, "ChannelOrder"),
                    naft::describe_user_ChannelOrder)
VIMO_SCHEMA_PRINTER(vimo_zu_user_ProgramKind_t, naft::c_type_name({"vimo", "zu", "user"}, "ProgramKind"),
                    naft::describe_user_ProgramKind)
VIMO_SCHEMA_PRINTER(vimo_zu_user_Loudness_t, naft::c_type_name({"vimo", "zu", "user"}, "Loudness"),
                    naft::describe_user_Loudness)
VIMO_SCHEMA_PRINTER(vimo_zu_user_GainInteractivity_t, naft::c_type_name({"vimo", "zu", "user"}, "GainInteractivity"),
                    naft::describe_user_GainInteractivity)
VIMO_SCHEMA_PRINTER(vimo_zu_user_PositionInteractivity_t,
                    naft::c_type_name({"vimo", "zu", "user"}, "PositionInteractivity"),
                    naft::describe_user_PositionInteractivity)
VIMO_SCHEMA_PRINTER(vimo_zu_user_Extension_t, naft::c_type_name({"vimo", "zu", "user"}, "Extension"),
                    naft::describe_Extension)
VIMO_SCHEMA_PRINTER(vimo_IntegralGain_t, naft::c_type_name({"vimo"}, "IntegralGain"), print_IntegralGain)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_VariantId_t, schema_type("VariantId"), print_VariantId)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ObjectKind_t, schema_type("ObjectKind"), print_ObjectKind)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_SurroundDownmixMode_t, schema_type("SurroundDownmixMode"), print_SurroundDownmixMode)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_StereoDownmixMode_t, schema_type("StereoDownmixMode"), print_StereoDownmixMode)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_Config_t, schema_type("Config"), print_Config)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ConfigHeader_t, schema_type("ConfigHeader"), print_ConfigHeader)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ConfigData_t, schema_type("ConfigData"), print_ConfigData)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_Bed_t, schema_type("Bed"), print_Bed)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_BedConfig_t, schema_type("BedConfig"), print_BedConfig)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_BedConfigChannels_t, schema_type("BedConfigChannels"), print_BedConfigChannels)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_BedConfigAmbisonics_t, schema_type("BedConfigAmbisonics"), print_BedConfigAmbisonics)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_AmbisonicsChannel_t, schema_type("AmbisonicsChannel"), print_AmbisonicsChannel)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_Channel_t, schema_type("Channel"), print_Channel)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ChannelDownmix_t, schema_type("ChannelDownmix"), print_ChannelDownmix)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_MonoTopDownmix_t, schema_type("MonoTopDownmix"), print_MonoTopDownmix)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_StereoTopDownmix_t, schema_type("StereoTopDownmix"), print_StereoTopDownmix)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_BedReference_t, schema_type("BedReference"), print_BedReference)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ObjectGroupReference_t, schema_type("ObjectGroupReference"),
                    print_ObjectGroupReference)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ObjectGroup_t, schema_type("ObjectGroup"), print_ObjectGroup)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_Object_t, schema_type("Object"), print_Object)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ObjectDAWInfo_t, schema_type("ObjectDAWInfo"), print_ObjectDAWInfo)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ExtGain_t, schema_type("ExtGain"), print_ExtGain)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ExtPosition_t, schema_type("ExtPosition"), print_ExtPosition)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_ExtSpread_t, schema_type("ExtSpread"), print_ExtSpread)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_Position_t, schema_type("Position"), print_Position)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_Spread_t, schema_type("Spread"), print_Spread)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_Program_t, schema_type("Program"), print_Program)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_SwitchGroup_t, schema_type("SwitchGroup"), print_SwitchGroup)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_SwitchGroupElement_t, schema_type("SwitchGroupElement"), print_SwitchGroupElement)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_Name_t, schema_type("Name"), print_Name)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_Txt_t, schema_type("Txt"), print_Txt)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_DownmixMode_t, schema_type("DownmixMode"), print_DownmixMode)
VIMO_SCHEMA_PRINTER(vimo_zu_schema_DynamicRangeControl_t, schema_type("DynamicRangeControl"), print_DynamicRangeControl)
#undef VIMO_SCHEMA_PRINTER

// A member printed by the printer of its type. vimo_bool_t and int32_t are
// one C type: int32_t fields print as booleans unless given a printer.
template <typename T>
bool member(Scope& s, const PrintOptions& o, std::string_view key, const T& field) {
  // Turns the result into a bool so that callers can join fields with &&. Only kPrinted counts as
  // success; any other result becomes false, and the short circuit keeps later fields from being
  // visited. The address of the field itself is passed, not that of a copy.
  return print_member(o, &field, s, key, &Printer<T>::print) == kPrinted;
}

// For a field whose C type would select the wrong printer. The caller names the describer, and
// Printer<T> is not consulted. value_in_cB needs this form: it is an int32_t, so the shorter
// overload would print -30 as a boolean.
template <typename T>
bool member(Scope& s, const PrintOptions& o, std::string_view key, const T& field, naft::Describer<T> print) {
  return print_member(o, &field, s, key, print) == kPrinted;
}

// Has to run before the first member call, because the type and the kind "Struct" head the record.
// It returns nothing, so a printer can stop only at a field.
void begin_struct(Scope& s, const char* short_name) { naft::write_type_and_kind(s, schema_type(short_name), "Struct"); }

Result enum_value(Scope& s, const char* short_name, int64_t value, const char* const* names, std::size_t count) {
  // The names table is indexed by the value, so the range is tested first: with a count of 4, the
  // value 2 reads names[2], while 4 and -1 never touch the table. The number itself is passed to
  // describe_enum in both cases, so an unknown value is still reported as a number.
  naft::describe_enum(s, schema_type(short_name), value,
                      value >= 0 && static_cast<uint64_t>(value) < count ? names[value] : "");
  return kPrinted;
}

// The schema keeps the metadata's numbering of these enumerations, and so
// their names.
Result print_SurroundDownmixMode(Scope& s, const vimo_zu_schema_SurroundDownmixMode_t* v, const PrintOptions&) {
  // The cast affects only the lookup of the name; the number passed beside it is the schema's own.
  // If one of the two enumerations were renumbered alone, this would still compile but pair
  // numbers with the wrong names.
  naft::describe_enum(s, schema_type("SurroundDownmixMode"), *v,
                      vpm::v1::text_of(static_cast<vimo_vpm_v1_SurroundDownmixMode_t>(*v)));
  return kPrinted;
}

Result print_StereoDownmixMode(Scope& s, const vimo_zu_schema_StereoDownmixMode_t* v, const PrintOptions&) {
  // Depends on equal numbering in the same way as the surround mode. The cast also selects the
  // text_of overload, so it must name the matching metadata enumeration.
  naft::describe_enum(s, schema_type("StereoDownmixMode"), *v,
                      vpm::v1::text_of(static_cast<vimo_vpm_v1_StereoDownmixMode_t>(*v)));
  return kPrinted;
}

Result print_AmbisonicsChannel(Scope& s, const vimo_zu_schema_AmbisonicsChannel_t* v, const PrintOptions& o) {
  begin_struct(s, "AmbisonicsChannel");
  // The pattern of the struct printers here: && evaluates from left to right, so the order of the
  // calls is the order of the output. If id does not print, audio_stream_idx is not attempted and
  // the result is kStopped.
  return member(s, o, "id", v->id) && member(s, o, "audio_stream_idx", v->audio_stream_idx) ? kPrinted : kStopped;
}

// Defines a printer for a struct made up of gains. short_name is used twice, pasted into the
// function name and turned into the type text, so the two cannot drift apart. Each further
// argument is a pair of key and address; the commas inside the braces split the pairs into
// separate macro arguments, and __VA_ARGS__ joins them again. The address expressions use v, the
// parameter of the generated function, so that parameter cannot be renamed alone.
#define VIMO_GAIN_RECORD(Type, short_name, ...)                                                  \
  Result print_##short_name(Scope& s, const Type* v, const PrintOptions& o) {                    \
    begin_struct(s, #short_name);                                                                \
    for (const auto& [key, gain] :                                                               \
         std::initializer_list<std::pair<const char*, const vimo_IntegralGain_t*>>{__VA_ARGS__}) \
      if (print_member(o, gain, s, key, print_IntegralGain) != kPrinted) return kStopped;        \
    return kPrinted;                                                                             \
  }
// The pairs are visited in the order given, and the loop leaves at the first gain that does not
// print. A gain added to one of these structs stays out of the text until it is listed here. These
// types have no Printer entry; the top downmix printers below pass the generated functions to
// print_member directly.
VIMO_GAIN_RECORD(vimo_zu_schema_MonoTopToCornersDownmix_t, MonoTopToCornersDownmix, {"ch_L", &v->ch_L},
                 {"ch_R", &v->ch_R}, {"ch_Ls", &v->ch_Ls}, {"ch_Rs", &v->ch_Rs})
VIMO_GAIN_RECORD(vimo_zu_schema_MonoTopToTrioDownmix_t, MonoTopToTrioDownmix, {"ch_C", &v->ch_C}, {"ch_Ls", &v->ch_Ls},
                 {"ch_Rs", &v->ch_Rs})
VIMO_GAIN_RECORD(vimo_zu_schema_MonoTopToFrontDownmix_t, MonoTopToFrontDownmix, {"ch_C", &v->ch_C})
VIMO_GAIN_RECORD(vimo_zu_schema_StereoTopToCornersDownmix_t, StereoTopToCornersDownmix, {"ch_X", &v->ch_X},
                 {"ch_Xs", &v->ch_Xs})
VIMO_GAIN_RECORD(vimo_zu_schema_StereoTopToFrontDownmix_t, StereoTopToFrontDownmix, {"ch_X", &v->ch_X})
VIMO_GAIN_RECORD(vimo_zu_schema_StereoTopToMidDownmix_t, StereoTopToMidDownmix, {"ch_T", &v->ch_T})
#undef VIMO_GAIN_RECORD

template <typename V>
Result print_xyz(Scope& s, const V* v, const PrintOptions& o, const char* short_name) {
  // Shared by Position and Spread, which need only have fields named x, y and z. Each coordinate
  // finds its printer from its own type in V, so the two records may store coordinates
  // differently.
  begin_struct(s, short_name);
  return member(s, o, "x", v->x) && member(s, o, "y", v->y) && member(s, o, "z", v->z) ? kPrinted : kStopped;
}
Result print_Position(Scope& s, const vimo_zu_schema_Position_t* v, const PrintOptions& o) {
  return print_xyz(s, v, o, "Position");
}
Result print_Spread(Scope& s, const vimo_zu_schema_Spread_t* v, const PrintOptions& o) {
  return print_xyz(s, v, o, "Spread");
}

template <typename V>
Result print_ext(Scope& s, const V* v, const PrintOptions& o, const char* short_name) {
  // Shared by the three Ext records. The type of value may differ between them, and Printer<T> is
  // resolved anew for each instantiation, so ExtGain and ExtPosition can print different kinds of
  // value under the same key.
  begin_struct(s, short_name);
  return member(s, o, "value", v->value) && member(s, o, "is_interpolated", v->is_interpolated) ? kPrinted : kStopped;
}
Result print_ExtGain(Scope& s, const vimo_zu_schema_ExtGain_t* v, const PrintOptions& o) {
  return print_ext(s, v, o, "ExtGain");
}
Result print_ExtPosition(Scope& s, const vimo_zu_schema_ExtPosition_t* v, const PrintOptions& o) {
  return print_ext(s, v, o, "ExtPosition");
}
Result print_ExtSpread(Scope& s, const vimo_zu_schema_ExtSpread_t* v, const PrintOptions& o) {
  return print_ext(s, v, o, "ExtSpread");
}

Result print_ObjectDAWInfo(Scope& s, const vimo_zu_schema_ObjectDAWInfo_t* v, const PrintOptions& o) {
  begin_struct(s, "ObjectDAWInfo");
  // kind goes through Printer by its type, so if it is an ObjectKind its text comes from
  // print_ObjectKind with number and name.
  return member(s, o, "uid", v->uid) && member(s, o, "kind", v->kind) ? kPrinted : kStopped;
}

template <typename R>
Result print_reference(Scope& s, const R* v, const PrintOptions& o, const char* short_name) {
  begin_struct(s, short_name);
  // A reference prints ref_idx as stored and does not follow it, since the bed or object group it
  // points at is not reachable from v. Both reference types need these three field names for the
  // template to compile.
  return member(s, o, "allow_interactivity", v->allow_interactivity) && member(s, o, "gain", v->gain) &&
                 member(s, o, "ref_idx", v->ref_idx)
             ? kPrinted
             : kStopped;
}
Result print_BedReference(Scope& s, const vimo_zu_schema_BedReference_t* v, const PrintOptions& o) {
  return print_reference(s, v, o, "BedReference");
}
Result print_ObjectGroupReference(Scope& s, const vimo_zu_schema_ObjectGroupReference_t* v, const PrintOptions& o) {
  return print_reference(s, v, o, "ObjectGroupReference");
}

Result print_Txt(Scope& s, const vimo_zu_schema_Txt_t* v, const PrintOptions& o) {
  begin_struct(s, "Txt");
  // The two flags come before the text so that a reader sees whether part is a whole string or a
  // fragment: both true means that one part holds it all.
  return member(s, o, "is_first_part", v->is_first_part) && member(s, o, "is_last_part", v->is_last_part) &&
                 member(s, o, "part", v->part)
             ? kPrinted
             : kStopped;
}

Result print_SwitchGroupElement(Scope& s, const vimo_zu_schema_SwitchGroupElement_t* v, const PrintOptions& o) {
  begin_struct(s, "SwitchGroupElement");
  // Object groups come before beds here, while ConfigData and Program print beds first. Changing
  // the order changes the text, so anything that compares output would notice.
  return member(s, o, "names", v->names) && member(s, o, "language", v->language) &&
                 member(s, o, "object_groups", v->object_groups) && member(s, o, "beds", v->beds)
             ? kPrinted
             : kStopped;
}

Result print_DownmixMode(Scope& s, const vimo_zu_schema_DownmixMode_t* v, const PrintOptions& o) {
  begin_struct(s, "DownmixMode");
  // Both modes are enumerations with names borrowed from the metadata, printed by the two
  // functions above.
  return member(s, o, "surround", v->surround) && member(s, o, "stereo", v->stereo) ? kPrinted : kStopped;
}

Result print_DynamicRangeControl(Scope& s, const vimo_zu_schema_DynamicRangeControl_t* v, const PrintOptions& o) {
  begin_struct(s, "DynamicRangeControl");
  // With a single field the conditional still matters: it maps any result other than kPrinted to
  // kStopped, as the longer chains do.
  return member(s, o, "payload", v->payload) ? kPrinted : kStopped;
}

}  // namespace

Result print_Config(Scope& s, const vimo_zu_schema_Config_t* v, const PrintOptions& o) {
  begin_struct(s, "Config");
  // The entry point for a whole configuration. The header comes first, so the counts in it precede
  // the lists in data, and a stop inside the header means that data is not visited.
  return member(s, o, "header", v->header) && member(s, o, "data", v->data) ? kPrinted : kStopped;
}

Result print_ConfigHeader(Scope& s, const vimo_zu_schema_ConfigHeader_t* v, const PrintOptions& o) {
  begin_struct(s, "ConfigHeader");
  // One chain over twenty fields, kept in a named bool for legibility. Counts such as nr_beds are
  // printed as stored and are not compared with the lists in ConfigData, so the text can show a
  // mismatch between the two.
  const bool ok =
      member(s, o, "codec", v->codec) && member(s, o, "is_supplemental_abr_block", v->is_supplemental_abr_block) &&
      member(s, o, "sample_rate", v->sample_rate) && member(s, o, "bit_depth", v->bit_depth) &&
      member(s, o, "block_size_id", v->block_size_id) && member(s, o, "block_size", v->block_size) &&
      member(s, o, "nr_subblocks", v->nr_subblocks) && member(s, o, "truncated_block_size", v->truncated_block_size) &&
      member(s, o, "audio_stream_idx_bw", v->audio_stream_idx_bw) && member(s, o, "txt_size_bw", v->txt_size_bw) &&
      member(s, o, "stream_switch", v->stream_switch) && member(s, o, "is_transport_mode", v->is_transport_mode) &&
      member(s, o, "nr_programs", v->nr_programs) && member(s, o, "nr_beds", v->nr_beds) &&
      member(s, o, "nr_object_groups", v->nr_object_groups) && member(s, o, "nr_switch_groups", v->nr_switch_groups) &&
      member(s, o, "default_program_idx", v->default_program_idx) &&
      member(s, o, "default_binaural_program_idx", v->default_binaural_program_idx) &&
      member(s, o, "position_high_resolution", v->position_high_resolution) &&
      member(s, o, "nr_extensions", v->nr_extensions);
  return ok ? kPrinted : kStopped;
}

Result print_ConfigData(Scope& s, const vimo_zu_schema_ConfigData_t* v, const PrintOptions& o) {
  begin_struct(s, "ConfigData");
  // Each list is a field of its own and passes its elements to the printer of their type. The
  // chain crosses lists: a stop among the beds leaves object_groups, switch_groups and extensions
  // unvisited.
  return member(s, o, "programs", v->programs) && member(s, o, "beds", v->beds) &&
                 member(s, o, "object_groups", v->object_groups) && member(s, o, "switch_groups", v->switch_groups) &&
                 member(s, o, "extensions", v->extensions)
             ? kPrinted
             : kStopped;
}

Result print_Bed(Scope& s, const vimo_zu_schema_Bed_t* v, const PrintOptions& o) {
  begin_struct(s, "Bed");
  // config comes last because it holds the nested part of the bed; the short settings are out
  // before print_BedConfig starts on the channel lists.
  return member(s, o, "names", v->names) && member(s, o, "gain_interactivity", v->gain_interactivity) &&
                 member(s, o, "allow_binaural_rendering", v->allow_binaural_rendering) &&
                 member(s, o, "compensate_head_movement", v->compensate_head_movement) &&
                 member(s, o, "config", v->config)
             ? kPrinted
             : kStopped;
}

Result print_BedConfig(Scope& s, const vimo_zu_schema_BedConfig_t* v, const PrintOptions& o) {
  // Indexed by the tag, so the order has to follow the numbering of the bed configuration tags. A
  // new alternative needs a name here, a larger bound in the test below and a branch of its own.
  static constexpr const char* kTags[] = {"Channels", "Ambisonics"};
  // The bound is checked before the lookup: tag 1 yields "Ambisonics", while tag 2 passes nullptr
  // and leaves kTags unread. When the call returns false, the function returns before it reads a
  // union member.
  if (!naft::describe_union_tag(s, schema_type("BedConfig"), v->tag < 2 ? kTags[v->tag] : nullptr)) return kStopped;
  // Only the live alternative may be read. Both calls go through member, but each selects a
  // different printer, because channels and ambisonics have different types.
  const bool ok = v->tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels ? member(s, o, "channels", v->channels)
                                                               : member(s, o, "ambisonics", v->ambisonics);
  return ok ? kPrinted : kStopped;
}

Result print_BedConfigChannels(Scope& s, const vimo_zu_schema_BedConfigChannels_t* v, const PrintOptions& o) {
  begin_struct(s, "BedConfigChannels");
  // binauralized_variant stands between the list of variants and the channels, so the variants are
  // known to the reader before the per-channel data.
  return member(s, o, "variants", v->variants) && member(s, o, "binauralized_variant", v->binauralized_variant) &&
                 member(s, o, "channels", v->channels)
             ? kPrinted
             : kStopped;
}

Result print_BedConfigAmbisonics(Scope& s, const vimo_zu_schema_BedConfigAmbisonics_t* v, const PrintOptions& o) {
  begin_struct(s, "BedConfigAmbisonics");
  // The keys variants and channels also occur in BedConfigChannels, yet the printers are not tied
  // to keys. Each is chosen by the type of the field, so the same key can lead to another element
  // printer here.
  return member(s, o, "variants", v->variants) && member(s, o, "channel_order", v->channel_order) &&
                 member(s, o, "channels", v->channels)
             ? kPrinted
             : kStopped;
}

Result print_Channel(Scope& s, const vimo_zu_schema_Channel_t* v, const PrintOptions& o) {
  begin_struct(s, "Channel");
  // variant_mask is printed by the printer of its type as one value, without being split into the
  // variants it covers. downmix comes last, as it opens the nested ChannelDownmix record.
  return member(s, o, "id", v->id) && member(s, o, "audio_stream_idx", v->audio_stream_idx) &&
                 member(s, o, "variant_mask", v->variant_mask) && member(s, o, "gain", v->gain) &&
                 member(s, o, "is_on_screen", v->is_on_screen) && member(s, o, "downmix", v->downmix)
             ? kPrinted
             : kStopped;
}

Result print_ChannelDownmix(Scope& s, const vimo_zu_schema_ChannelDownmix_t* v, const PrintOptions& o) {
  begin_struct(s, "ChannelDownmix");
  // The key strings are separate from the field expressions, and the compiler checks only the
  // latter. With names as close as mono_top_to_height and mono_top_to_lower, a swapped key would
  // compile and mislabel the output, so change both halves of a call together.
  return member(s, o, "mono_top_to_height", v->mono_top_to_height) &&
                 member(s, o, "mono_top_to_lower", v->mono_top_to_lower) &&
                 member(s, o, "stereo_top_to_height", v->stereo_top_to_height) &&
                 member(s, o, "stereo_top_to_lower", v->stereo_top_to_lower) &&
                 member(s, o, "primary_gain", v->primary_gain) && member(s, o, "secondary_gain", v->secondary_gain) &&
                 member(s, o, "intra_layer_gains", v->intra_layer_gains)
             ? kPrinted
             : kStopped;
}

Result print_MonoTopDownmix(Scope& s, const vimo_zu_schema_MonoTopDownmix_t* v, const PrintOptions& o) {
  // Names the four tags that the mono and stereo unions share, although each union has just three
  // alternatives. The name is therefore looked up by the shared numbering, and the switch decides
  // which alternatives are valid here.
  static constexpr const char* kTags[] = {"Corners", "Trio", "Front", "Mid"};
  const std::string type = schema_type("MonoTopDownmix");
  if (!naft::describe_union_tag(s, type, v->tag < 4 ? kTags[v->tag] : nullptr)) return kStopped;
  // The alternatives have no Printer entries, so their printers are named outright. The result of
  // print_member is returned unchanged, without the reduction to kPrinted or kStopped that member
  // callers apply. For tag 1, kTags gives "Trio".
  switch (v->tag) {
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
      return print_member(o, &v->corners, s, "corners", print_MonoTopToCornersDownmix);
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio:
      return print_member(o, &v->trio, s, "trio", print_MonoTopToTrioDownmix);
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
      return print_member(o, &v->front, s, "front", print_MonoTopToFrontDownmix);
    default:
      return kStopped;  // "Mid" is no alternative of the mono union
  }
}

Result print_StereoTopDownmix(Scope& s, const vimo_zu_schema_StereoTopDownmix_t* v, const PrintOptions& o) {
  // The same four names as for the mono union, so that one tag number reads alike in both. Here it
  // is "Mid" that has a member and "Trio" that has none.
  static constexpr const char* kTags[] = {"Corners", "Trio", "Front", "Mid"};
  if (!naft::describe_union_tag(s, schema_type("StereoTopDownmix"), v->tag < 4 ? kTags[v->tag] : nullptr))
    return kStopped;
  // Runs only after the tag text was accepted. A stereo union tagged Trio passes the bound test
  // and has its name handed to describe_union_tag, but then reaches the default case and reads no
  // member.
  switch (v->tag) {
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
      return print_member(o, &v->corners, s, "corners", print_StereoTopToCornersDownmix);
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
      return print_member(o, &v->front, s, "front", print_StereoTopToFrontDownmix);
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid:
      return print_member(o, &v->mid, s, "mid", print_StereoTopToMidDownmix);
    default:
      return kStopped;  // "Trio" is no alternative of the stereo union
  }
}

Result print_IntegralGain(Scope& s, const vimo_IntegralGain_t* v, const PrintOptions& o) {
  // IntegralGain belongs to the vimo namespace itself, so begin_struct, which adds zu and schema,
  // would give it the wrong type text.
  naft::write_type_and_kind(s, naft::c_type_name({"vimo"}, "IntegralGain"), "Struct");
  // is_mute and value_in_cB share one C type, since vimo_bool_t is an int32_t. The first takes the
  // default boolean printer, and the second names describe_int32 so that it appears as a number.
  // The value is printed even when is_mute is set.
  return member(s, o, "is_mute", v->is_mute) && member(s, o, "value_in_cB", v->value_in_cB, naft::describe_int32)
             ? kPrinted
             : kStopped;
}

Result print_ObjectGroup(Scope& s, const vimo_zu_schema_ObjectGroup_t* v, const PrintOptions& o) {
  begin_struct(s, "ObjectGroup");
  // The settings of the group precede its objects, so a stop in one of them, such as
  // position_interactivity, means that no object is printed.
  return member(s, o, "names", v->names) && member(s, o, "language", v->language) &&
                 member(s, o, "gain_interactivity", v->gain_interactivity) &&
                 member(s, o, "position_interactivity", v->position_interactivity) &&
                 member(s, o, "allow_binaural_rendering", v->allow_binaural_rendering) &&
                 member(s, o, "compensate_head_movement", v->compensate_head_movement) &&
                 member(s, o, "objects", v->objects)
             ? kPrinted
             : kStopped;
}

Result print_Object(Scope& s, const vimo_zu_schema_Object_t* v, const PrintOptions& o) {
  begin_struct(s, "Object");
  // If gains does not print, positions, spreads and zone_exclusion are skipped, and the object
  // reports kStopped although its earlier fields are already written. The text is thus a prefix in
  // field order, not a selection of the fields that succeeded.
  return member(s, o, "daw_info", v->daw_info) && member(s, o, "audio_stream_idx", v->audio_stream_idx) &&
                 member(s, o, "is_snapped_to_nearest_speaker", v->is_snapped_to_nearest_speaker) &&
                 member(s, o, "is_on_screen", v->is_on_screen) && member(s, o, "lfe_gain", v->lfe_gain) &&
                 member(s, o, "gains", v->gains) && member(s, o, "positions", v->positions) &&
                 member(s, o, "spreads", v->spreads) && member(s, o, "zone_exclusion", v->zone_exclusion)
             ? kPrinted
             : kStopped;
}

Result print_Program(Scope& s, const vimo_zu_schema_Program_t* v, const PrintOptions& o) {
  begin_struct(s, "Program");
  // Indices such as fallback_bed_idx are written as numbers. Only the program is passed in, not
  // the ConfigData around it, so the bed behind an index cannot be looked up or checked here.
  return member(s, o, "profile", v->profile) && member(s, o, "names", v->names) && member(s, o, "kind", v->kind) &&
                 member(s, o, "is_native_content", v->is_native_content) && member(s, o, "beds", v->beds) &&
                 member(s, o, "object_groups", v->object_groups) &&
                 member(s, o, "switch_group_idxs", v->switch_group_idxs) && member(s, o, "loudness", v->loudness) &&
                 member(s, o, "dynamic_range_control", v->dynamic_range_control) &&
                 member(s, o, "downmix_mode", v->downmix_mode) && member(s, o, "fallback_bed_idx", v->fallback_bed_idx)
             ? kPrinted
             : kStopped;
}

Result print_SwitchGroup(Scope& s, const vimo_zu_schema_SwitchGroup_t* v, const PrintOptions& o) {
  begin_struct(s, "SwitchGroup");
  // Each element in turn prints its names, language and references through
  // print_SwitchGroupElement, which lies in the unnamed namespace and is reached by way of the
  // Printer table.
  return member(s, o, "names", v->names) && member(s, o, "elements", v->elements) ? kPrinted : kStopped;
}

Result print_Name(Scope& s, const vimo_zu_schema_Name_t* v, const PrintOptions& o) {
  begin_struct(s, "Name");
  // The language goes first, so that entries in a list of names can be told apart before their
  // text.
  return member(s, o, "lang", v->lang) && member(s, o, "value", v->value) ? kPrinted : kStopped;
}

Result print_VariantId(Scope& s, const vimo_zu_schema_VariantId_t* v, const PrintOptions&) {
  static constexpr const char* kNames[] = {"Primary", "Secondary", "Ternary", "Quaternary"};
  // The count must equal the length of kNames, as enum_value cannot see the array's size through a
  // pointer. The value 3 gives "Quaternary"; 4 is beyond the table and is passed on without one of
  // these names.
  return enum_value(s, "VariantId", *v, kNames, 4);
}

Result print_ObjectKind(Scope& s, const vimo_zu_schema_ObjectKind_t* v, const PrintOptions&) {
  // Has no table of its own: like the downmix modes, it borrows the metadata's names and so
  // depends on both enumerations using the same numbers.
  naft::describe_enum(s, schema_type("ObjectKind"), *v, vpm::v1::text_of(static_cast<vimo_vpm_v1_ObjectKind_t>(*v)));
  return kPrinted;
}

}  // namespace vimo::zu::schema
