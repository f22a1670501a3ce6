/*
 * Declares describers with one common signature: the scope to write into, a pointer to the value
 * and the print options. The result tells the caller whether to go on with the next member,
 * kPrinted, or to end its own record too. Records, enumerations and optionals look alike from
 * outside, which lets describe_member take any of them. The user block's describers build on
 * several of these.
 */
#pragma once
// Describers of the user-level Zu records that the stream configuration
// shares with the user block: codec id, interactivity ranges, loudness, the
// programme kind, the channel order and the extensions.

#include "comp/base/zu/user_types.h"
#include "comp/naft/describe.h"

namespace vimo::naft {

// The function name has no user_ part, yet the printed type is vimo_zu_user_CodecId_t.
Result describe_CodecId(Scope& scope, const vimo_zu_user_CodecId_t* value, const PrintOptions& options);
Result describe_user_Range(Scope& scope, const vimo_zu_user_Range_t* value, const PrintOptions& options);
Result describe_user_GainInteractivity(Scope& scope, const vimo_zu_user_GainInteractivity_t* value,
                                       const PrintOptions& options);
// Takes a pointer to the optional itself, so a caller passes the member's address without first
// testing whether it holds a value.
Result describe_optional_user_GainInteractivity(Scope& scope,
                                                const vimo::Optional<vimo_zu_user_GainInteractivity_t>* value,
                                                const PrintOptions& options);
// Covers relative_x, relative_y and relative_z, each a range with its own minimum and maximum.
Result describe_user_PositionInteractivity(Scope& scope, const vimo_zu_user_PositionInteractivity_t* value,
                                           const PrintOptions& options);
Result describe_optional_user_PositionInteractivity(Scope& scope,
                                                    const vimo::Optional<vimo_zu_user_PositionInteractivity_t>* value,
                                                    const PrintOptions& options);
// Like the other enumeration describers here, it leaves the options unused and returns kPrinted
// even for a value without a name.
Result describe_user_ChannelOrder(Scope& scope, const vimo_zu_user_ChannelOrder_t* value, const PrintOptions& options);
Result describe_user_ProgramKind(Scope& scope, const vimo_zu_user_ProgramKind_t* value, const PrintOptions& options);
Result describe_optional_user_ProgramKind(Scope& scope, const vimo::Optional<vimo_zu_user_ProgramKind_t>* value,
                                          const PrintOptions& options);
Result describe_user_LoudnessStandard(Scope& scope, const vimo_zu_user_LoudnessStandard_t* value,
                                      const PrintOptions& options);
Result describe_user_LoudnessMethod(Scope& scope, const vimo_zu_user_LoudnessMethod_t* value,
                                    const PrintOptions& options);
Result describe_user_LoudnessNormalization(Scope& scope, const vimo_zu_user_LoudnessNormalization_t* value,
                                           const PrintOptions& options);
// The data set alone; describe_user_Loudness reaches it through the optional form, once for each
// of its four data sets.
Result describe_user_LoudnessDataSet(Scope& scope, const vimo_zu_user_LoudnessDataSet_t* value,
                                     const PrintOptions& options);
Result describe_optional_user_LoudnessDataSet(Scope& scope, const vimo::Optional<vimo_zu_user_LoudnessDataSet_t>* value,
                                              const PrintOptions& options);
Result describe_user_Loudness(Scope& scope, const vimo_zu_user_Loudness_t* value, const PrintOptions& options);
Result describe_optional_user_Loudness(Scope& scope, const vimo::Optional<vimo_zu_user_Loudness_t>* value,
                                       const PrintOptions& options);
// Prints the preset and the strength as plain 8-bit numbers, without giving the preset a name.
Result describe_ext_VimoMatic(Scope& scope, const vimo_zu_user_ExtensionVimoMatic_t* value,
                              const PrintOptions& options);
// The headphone room description an extension carries.
Result describe_Author(Scope& scope, const vimo_zu_user_ExtensionVimoHeadphones_t* value, const PrintOptions& options);
Result describe_VimoEncoderVersion(Scope& scope, const vimo_zu_user_ExtensionVimoEncoderVersion_t* value,
                                   const PrintOptions& options);
Result describe_VimoEncodingDateTime(Scope& scope, const vimo_zu_user_ExtensionVimoEncodingDateTime_t* value,
                                     const PrintOptions& options);
// For extensions that have no record type of their own: the vendor numbers are followed by the
// payload as a vector of bytes.
Result describe_Unknown(Scope& scope, const vimo_zu_user_ExtensionUnknown_t* value, const PrintOptions& options);
// Prints the tag and then only the union member that the tag selects. A tag outside the known
// alternatives gives kStopped after the head has been written, so some output exists even then.
Result describe_Extension(Scope& scope, const vimo_zu_user_Extension_t* value, const PrintOptions& options);
// Channel ids belong to the vimo_channel namespace, not to the user records, and their printed
// type name says so.
Result describe_channel_Id(Scope& scope, const vimo_channel_Id_t* value, const PrintOptions& options);
Result describe_ambisonics_channel_Id(Scope& scope, const vimo_ambisonics_channel_Id_t* value,
                                      const PrintOptions& options);
// Describes a list of extensions by calling describe_Extension for the elements.
Result describe_vector_Extension(Scope& scope, const vimo::Vector<vimo_zu_user_Extension_t>* value,
                                 const PrintOptions& options);

}  // namespace vimo::naft
