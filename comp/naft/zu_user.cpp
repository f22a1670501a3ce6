/*
 * Prints the shared user records as text: each describer writes the type and kind, then hands its
 * members one by one to describe_member. A member that does not print ends its record with
 * kStopped, and the callers pass that result upwards. Enumerations behave differently: they print
 * the number with a name, or with an empty name, and report kPrinted. Extensions are a union, so
 * their tag is checked first and then selects the one member to read. Loudness goes through the
 * templates of loudness.h, with the describers defined here as arguments.
 */
#include "comp/naft/zu_user.h"

#include <iterator>

#include "comp/base/name_tables.h"
#include "comp/naft/loudness.h"
#include "core/audio/channel_names.h"

namespace vimo::naft {

namespace {

// Joins the parts with underscores and adds the _t ending, as in vimo_zu_user_Extension_t.
std::string user_type(const char* short_name) { return c_type_name({"vimo", "zu", "user"}, short_name); }
// The printed name of an extension record differs from its C++ type:
// vimo_zu_user_ExtensionUnknown_t is shown as vimo_zu_user_ext_Unknown_t.
std::string ext_type(const char* short_name) { return c_type_name({"vimo", "zu", "user", "ext"}, short_name); }

// The array length is deduced from the table, so the bounds check follows when entries are added.
// For the four normalizations, value 1 gives "FileBased" and value 4 gives the empty text.
template <std::size_t N>
const char* name_of(const char* const (&names)[N], uint32_t value) {
  return value < N ? names[value] : "";
}

// Has to run before the first member, because the type and kind stand ahead of the members in the
// output.
void begin_struct(Scope& scope, const std::string& type) { write_type_and_kind(scope, type, "Struct"); }

// Indexed by the enumeration's value, so the order is part of the meaning; the last entry keeps a
// text for value 3.
constexpr const char* kNormalizations[] = {"None", "FileBased", "Live", "_reserved"};
// Indexed by the union tag. The order has to match the VIMO_ZU_USER_EXTENSION constants, or the
// printed tag and the member chosen in describe_Extension would disagree.
constexpr const char* kExtensionTags[] = {"VimoMatic", "VimoHeadphones", "VimoEncoderVersion", "VimoEncodingDateTime",
                                          "Unknown"};

}  // namespace

Result describe_CodecId(Scope& scope, const vimo_zu_user_CodecId_t* v, const PrintOptions& o) {
  begin_struct(scope, user_type("CodecId"));
  // Anything but kPrinted is turned into kStopped here, while the last member's result is returned
  // as it is. The other two-member records below use the same form.
  if (describe_member(scope, "version", &v->version, o, describe_uint16) != kPrinted) return kStopped;
  return describe_member(scope, "profile", &v->profile, o, describe_uint32);
}

Result describe_user_Range(Scope& scope, const vimo_zu_user_Range_t* v, const PrintOptions& o) {
  begin_struct(scope, user_type("Range"));
  if (describe_member(scope, "min", &v->min, o, describe_float) != kPrinted) return kStopped;
  return describe_member(scope, "max", &v->max, o, describe_float);
}

Result describe_user_GainInteractivity(Scope& scope, const vimo_zu_user_GainInteractivity_t* v, const PrintOptions& o) {
  begin_struct(scope, user_type("GainInteractivity"));
  if (describe_member(scope, "allow_mute", &v->allow_mute, o, describe_bool) != kPrinted) return kStopped;
  // The range is a record of its own, so its minimum and maximum appear one level deeper, under
  // relative_range.
  return describe_member(scope, "relative_range", &v->relative_range, o, describe_user_Range);
}

Result describe_optional_user_GainInteractivity(Scope& scope, const vimo::Optional<vimo_zu_user_GainInteractivity_t>* v,
                                                const PrintOptions& o) {
  // The type name passed is that of the inner record, and the describer after it takes the
  // contained value, not the optional. The other optional describers are built in the same way.
  return describe_optional(scope, v, o, user_type("GainInteractivity"), describe_user_GainInteractivity);
}

Result describe_user_PositionInteractivity(Scope& scope, const vimo_zu_user_PositionInteractivity_t* v,
                                           const PrintOptions& o) {
  begin_struct(scope, user_type("PositionInteractivity"));
  // The three ranges share one type, which the braced list requires. The pairs hold pointers into
  // the record, so no range is copied, and the axes are printed in the order x, y, z.
  for (const auto& [key, range] : {std::pair{"relative_x", &v->relative_x}, std::pair{"relative_y", &v->relative_y},
                                   std::pair{"relative_z", &v->relative_z}})
    if (describe_member(scope, key, range, o, describe_user_Range) != kPrinted) return kStopped;
  return kPrinted;
}

Result describe_optional_user_PositionInteractivity(Scope& scope,
                                                    const vimo::Optional<vimo_zu_user_PositionInteractivity_t>* v,
                                                    const PrintOptions& o) {
  return describe_optional(scope, v, o, user_type("PositionInteractivity"), describe_user_PositionInteractivity);
}

Result describe_user_ChannelOrder(Scope& scope, const vimo_zu_user_ChannelOrder_t* v, const PrintOptions&) {
  // The last argument of text_at is the text to use when the table has none for the value. The
  // number is passed separately, so an unnamed order can still be told apart in the dump.
  describe_enum(scope, user_type("ChannelOrder"), *v, names::text_at(names::kChannelOrders, *v, ""));
  return kPrinted;
}

Result describe_user_ProgramKind(Scope& scope, const vimo_zu_user_ProgramKind_t* v, const PrintOptions&) {
  describe_enum(scope, user_type("ProgramKind"), *v, names::text_at(names::kProgramKinds, *v, ""));
  // The result does not depend on whether a name was found, so an unnamed kind does not end the
  // record around it.
  return kPrinted;
}

Result describe_optional_user_ProgramKind(Scope& scope, const vimo::Optional<vimo_zu_user_ProgramKind_t>* v,
                                          const PrintOptions& o) {
  return describe_optional(scope, v, o, user_type("ProgramKind"), describe_user_ProgramKind);
}

Result describe_user_LoudnessStandard(Scope& scope, const vimo_zu_user_LoudnessStandard_t* v, const PrintOptions&) {
  describe_enum(scope, user_type("LoudnessStandard"), *v, names::text_at(names::kLoudnessStandards, *v, ""));
  return kPrinted;
}

Result describe_user_LoudnessMethod(Scope& scope, const vimo_zu_user_LoudnessMethod_t* v, const PrintOptions&) {
  describe_enum(scope, user_type("LoudnessMethod"), *v, names::text_at(names::kLoudnessMethods, *v, ""));
  return kPrinted;
}

Result describe_user_LoudnessNormalization(Scope& scope, const vimo_zu_user_LoudnessNormalization_t* v,
                                           const PrintOptions&) {
  // Uses the local table with name_of, unlike the standard and the method, whose texts come from
  // the shared name tables.
  describe_enum(scope, user_type("LoudnessNormalization"), *v, name_of(kNormalizations, *v));
  return kPrinted;
}

Result describe_user_LoudnessDataSet(Scope& scope, const vimo_zu_user_LoudnessDataSet_t* v, const PrintOptions& o) {
  // Only the printed type name is specific to the user block; the member itself is described by
  // the template.
  return describe_loudness_data_set(scope, v, o, user_type("LoudnessDataSet"));
}

Result describe_optional_user_LoudnessDataSet(Scope& scope, const vimo::Optional<vimo_zu_user_LoudnessDataSet_t>* v,
                                              const PrintOptions& o) {
  return describe_optional(scope, v, o, user_type("LoudnessDataSet"), describe_user_LoudnessDataSet);
}

Result describe_user_Loudness(Scope& scope, const vimo_zu_user_Loudness_t* v, const PrintOptions& o) {
  // The order of these describers follows the template's parameters: standard, method,
  // normalization, then the optional data set. Since each parameter's type is tied to a member,
  // swapping two different ones is rejected at compile time.
  return describe_loudness(scope, v, o, user_type("Loudness"), describe_user_LoudnessStandard,
                           describe_user_LoudnessMethod, describe_user_LoudnessNormalization,
                           describe_optional_user_LoudnessDataSet);
}

Result describe_optional_user_Loudness(Scope& scope, const vimo::Optional<vimo_zu_user_Loudness_t>* v,
                                       const PrintOptions& o) {
  return describe_optional(scope, v, o, user_type("Loudness"), describe_user_Loudness);
}

Result describe_ext_VimoMatic(Scope& scope, const vimo_zu_user_ExtensionVimoMatic_t* v, const PrintOptions& o) {
  begin_struct(scope, ext_type("VimoMatic"));
  if (describe_member(scope, "preset", &v->preset, o, describe_uint8) != kPrinted) return kStopped;
  return describe_member(scope, "strength", &v->strength, o, describe_uint8);
}

Result describe_Author(Scope& scope, const vimo_zu_user_ExtensionVimoHeadphones_t* v, const PrintOptions& o) {
  // The printed name comes from the headphones namespace, not from the extension struct the
  // function takes, giving vimo_headphones_v2_parameter_meta_Author_t. Calling ext_type here would
  // change existing dumps.
  begin_struct(scope, c_type_name({"vimo", "headphones", "v2", "parameter", "meta"}, "Author"));
  // All six values are floats, so one loop with one describer serves them. A new member of another
  // type would need its own describe_member call after the loop.
  for (const auto& [key, value] :
       {std::pair{"room_size", &v->room_size}, std::pair{"speaker_distance", &v->speaker_distance},
        std::pair{"lfe_level_dB", &v->lfe_level_dB}, std::pair{"er_level_dB", &v->er_level_dB},
        std::pair{"lr_level_dB", &v->lr_level_dB}, std::pair{"damping", &v->damping}})
    if (describe_member(scope, key, value, o, describe_float) != kPrinted) return kStopped;
  return kPrinted;
}

Result describe_VimoEncoderVersion(Scope& scope, const vimo_zu_user_ExtensionVimoEncoderVersion_t* v,
                                   const PrintOptions& o) {
  begin_struct(scope, ext_type("VimoEncoderVersion"));
  // The three version numbers are 8 bits wide and can share the list. git_hash is 16 bits wide, so
  // its pointer type differs and it has to be described separately.
  for (const auto& [key, value] :
       {std::pair{"major", &v->major}, std::pair{"minor", &v->minor}, std::pair{"patch", &v->patch}})
    if (describe_member(scope, key, value, o, describe_uint8) != kPrinted) return kStopped;
  return describe_member(scope, "git_hash", &v->git_hash, o, describe_uint16);
}

Result describe_VimoEncodingDateTime(Scope& scope, const vimo_zu_user_ExtensionVimoEncodingDateTime_t* v,
                                     const PrintOptions& o) {
  begin_struct(scope, ext_type("VimoEncodingDateTime"));
  // Printed as the raw count, with no conversion to a calendar date.
  return describe_member(scope, "minutes_since_2023", &v->minutes_since_2023, o, describe_uint32);
}

Result describe_Unknown(Scope& scope, const vimo_zu_user_ExtensionUnknown_t* v, const PrintOptions& o) {
  begin_struct(scope, ext_type("Unknown"));
  // The short-circuit keeps the order: the category is tried only when the vendor has printed, and
  // the payload only after both.
  if (describe_member(scope, "vendor", &v->vendor, o, describe_uint32) != kPrinted ||
      describe_member(scope, "vendor_category", &v->vendor_category, o, describe_uint32) != kPrinted)
    return kStopped;
  return describe_member(scope, "payload", &v->payload, o, describe_vector_uint8);
}

Result describe_Extension(Scope& scope, const vimo_zu_user_Extension_t* v, const PrintOptions& o) {
  // The bound is the table's own size, so with five texts a tag of 9 yields null rather than a
  // read past the end.
  const char* tag = v->tag < std::size(kExtensionTags) ? kExtensionTags[v->tag] : nullptr;
  // With a null text the output ends in an empty "(tag:)" and the function stops, as no union
  // member can be chosen for an unknown tag. This is stricter than for enumerations, where the
  // number alone is enough to print.
  if (!describe_union_tag(scope, user_type("Extension"), tag)) return kStopped;
  switch (v->tag) {
    case VIMO_ZU_USER_EXTENSION_VimoMatic:
      return describe_member(scope, "vimo_matic", &v->vimo_matic, o, describe_ext_VimoMatic);
    case VIMO_ZU_USER_EXTENSION_VimoHeadphones:
      return describe_member(scope, "vimo_headphones", &v->vimo_headphones, o, describe_Author);
    case VIMO_ZU_USER_EXTENSION_VimoEncoderVersion:
      return describe_member(scope, "vimo_encoder_version", &v->vimo_encoder_version, o, describe_VimoEncoderVersion);
    case VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime:
      return describe_member(scope, "vimo_encoding_date_time", &v->vimo_encoding_date_time, o,
                             describe_VimoEncodingDateTime);
    // Reached for the Unknown alternative, since tags beyond the table were turned away above. An
    // extension added to the table without its own case would also land here and be read as an
    // Unknown record.
    default:
      // The member key of this alternative is spelled so in every dump.
      return describe_member(scope, "unkown", &v->unknown, o, describe_Unknown);
  }
}

Result describe_channel_Id(Scope& scope, const vimo_channel_Id_t* v, const PrintOptions&) {
  // An id without a long name is printed with an empty text: 31 appears as "(value:31)(str:)".
  describe_enum(scope, c_type_name({"vimo", "channel"}, "Id"), *v, channel::long_name(*v, ""));
  return kPrinted;
}

Result describe_ambisonics_channel_Id(Scope& scope, const vimo_ambisonics_channel_Id_t* v, const PrintOptions&) {
  // Ambisonic channels have their own id type and their own name lookup, so the same number can
  // stand for different channels in the two describers.
  describe_enum(scope, c_type_name({"vimo", "ambisonics", "channel"}, "Id"), *v, channel::ambisonic_name(*v, ""));
  return kPrinted;
}

Result describe_vector_Extension(Scope& scope, const vimo::Vector<vimo_zu_user_Extension_t>* v, const PrintOptions& o) {
  // Each element is a union with its own tag, so one vector can mix different extension records.
  return describe_vector(scope, v, o, user_type("Extension"), describe_Extension);
}

}  // namespace vimo::naft
