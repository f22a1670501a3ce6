/*
 * Declares the functions that code configuration elements into a sink, each returning false when
 * its element cannot be coded. Bits appended before a refusal stay in the sink, so after a false
 * result its contents are no valid element. State travels down through the SizeContext: a writer
 * that takes it as non-const may set entries for the writers it calls, and one that takes it const
 * relies on its caller having set them.
 */
#pragma once
// The bit layouts of the configuration's elements: programmes with their
// references, loudness and downmix mode; beds with their channel or
// ambisonics configuration; object groups with their objects and per-subblock
// properties; switch-group elements; extensions. Each writer is a template
// over the sink (BitWriter appends, BitCounter counts), built for both in
// element_writer.cpp; the shared codings and the context are config_writer.h.

#include "comp/base/zu/schema_types.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/coding_state.h"
#include "comp/zu/schema/size_context.h"

namespace vimo::zu::schema {

// An index must name an element and not merely fit its width: with 3 beds the index takes 2 bits,
// yet 3 is refused, and so is a fallback bed index of 3.
template <typename Sink>
[[nodiscard]] bool write_Program(Sink& w, const vimo_zu_schema_Program_t& program, const SizeContext& ctx);
// With has_gains cleared in the coding state there is no place for a gain, so a reference with -3
// cB makes the programme fail instead of losing the gain.
template <typename Sink>
[[nodiscard]] bool write_BedReference(Sink& w, const vimo_zu_schema_BedReference_t& ref, const SizeContext& ctx);
template <typename Sink>
[[nodiscard]] bool write_ObjectGroupReference(Sink& w, const vimo_zu_schema_ObjectGroupReference_t& ref,
                                              const SizeContext& ctx);
// Takes no context, so the bits depend on the loudness value alone.
template <typename Sink>
[[nodiscard]] bool write_Loudness(Sink& w, const vimo_zu_user_Loudness_t& loudness);
template <typename Sink>
[[nodiscard]] bool write_Bed(Sink& w, const vimo_zu_schema_Bed_t& bed, SizeContext& ctx);
// Publishes the current channel and the variant count in ctx for the nested writers; both are
// empty again after a failure, so ctx can be reused.
template <typename Sink>
[[nodiscard]] bool write_BedConfig(Sink& w, const vimo_zu_schema_BedConfig_t& config, SizeContext& ctx);
// Needs ctx.current_channel to be the channel itself when a downmix follows.
template <typename Sink>
[[nodiscard]] bool write_Channel(Sink& w, const vimo_zu_schema_Channel_t& channel, SizeContext& ctx);
// The id of ctx.current_channel decides which downmix fields have bits; fields set for other kinds
// of channel are passed over. A null current channel is refused.
template <typename Sink>
[[nodiscard]] bool write_ChannelDownmix(Sink& w, const vimo_zu_schema_ChannelDownmix_t& downmix,
                                        const SizeContext& ctx);
// Needs ctx.current_group_coding.
template <typename Sink>
[[nodiscard]] bool write_ObjectGroup(Sink& w, const vimo_zu_schema_ObjectGroup_t& group, SizeContext& ctx);
// Needs ctx.current_group_coding and ctx.current_object_coding.
template <typename Sink>
[[nodiscard]] bool write_Object(Sink& w, const vimo_zu_schema_Object_t& object, const SizeContext& ctx);
template <typename Sink>
[[nodiscard]] bool write_SwitchGroupElement(Sink& w, const vimo_zu_schema_SwitchGroupElement_t& element,
                                            const SizeContext& ctx);
// The payload's byte length precedes it, so the payload is padded to whole bytes: 37 bits become 5
// bytes.
template <typename Sink>
[[nodiscard]] bool write_Extension(Sink& w, const vimo_zu_user_Extension_t& extension, const SizeContext& ctx);

// The minimum is stored as a magnitude in 5 bits, so it must lie between -31 and 0.
template <typename Sink>
[[nodiscard]] bool write_GainInteractivity(Sink& w, const vimo_zu_user_GainInteractivity_t& interactivity);
template <typename Sink>
[[nodiscard]] bool write_PositionInteractivity(Sink& w, const vimo_zu_user_PositionInteractivity_t& interactivity);
// A coded list needs exactly nr_subblocks entries, the first of them present; a default property
// is one bit.
template <typename Sink>
[[nodiscard]] bool write_gains_property(Sink& w, const Property<vimo_IntegralGain_t>& property, const SizeContext& ctx);
template <typename Sink>
[[nodiscard]] bool write_positions_property(Sink& w, const Property<QuantizedPosition>& property,
                                            const SizeContext& ctx);
template <typename Sink>
[[nodiscard]] bool write_spreads_property(Sink& w, const Property<QuantizedSpread>& property, const SizeContext& ctx);

// Suppresses implicit instantiation in files that include this header. A new writer needs a line
// here as well as its definition for both sinks in element_writer.cpp.
#define VIMO_ZU_SCHEMA_DECLARE_ELEMENT_SINKS(Sink)                                                                    \
  extern template bool write_Program<Sink>(Sink&, const vimo_zu_schema_Program_t&, const SizeContext&);               \
  extern template bool write_BedReference<Sink>(Sink&, const vimo_zu_schema_BedReference_t&, const SizeContext&);     \
  extern template bool write_ObjectGroupReference<Sink>(Sink&, const vimo_zu_schema_ObjectGroupReference_t&,          \
                                                        const SizeContext&);                                          \
  extern template bool write_Loudness<Sink>(Sink&, const vimo_zu_user_Loudness_t&);                                   \
  extern template bool write_Bed<Sink>(Sink&, const vimo_zu_schema_Bed_t&, SizeContext&);                             \
  extern template bool write_BedConfig<Sink>(Sink&, const vimo_zu_schema_BedConfig_t&, SizeContext&);                 \
  extern template bool write_Channel<Sink>(Sink&, const vimo_zu_schema_Channel_t&, SizeContext&);                     \
  extern template bool write_ChannelDownmix<Sink>(Sink&, const vimo_zu_schema_ChannelDownmix_t&, const SizeContext&); \
  extern template bool write_ObjectGroup<Sink>(Sink&, const vimo_zu_schema_ObjectGroup_t&, SizeContext&);             \
  extern template bool write_Object<Sink>(Sink&, const vimo_zu_schema_Object_t&, const SizeContext&);                 \
  extern template bool write_SwitchGroupElement<Sink>(Sink&, const vimo_zu_schema_SwitchGroupElement_t&,              \
                                                      const SizeContext&);                                            \
  extern template bool write_Extension<Sink>(Sink&, const vimo_zu_user_Extension_t&, const SizeContext&);             \
  extern template bool write_GainInteractivity<Sink>(Sink&, const vimo_zu_user_GainInteractivity_t&);                 \
  extern template bool write_PositionInteractivity<Sink>(Sink&, const vimo_zu_user_PositionInteractivity_t&);         \
  extern template bool write_gains_property<Sink>(Sink&, const Property<vimo_IntegralGain_t>&, const SizeContext&);   \
  extern template bool write_positions_property<Sink>(Sink&, const Property<QuantizedPosition>&, const SizeContext&); \
  extern template bool write_spreads_property<Sink>(Sink&, const Property<QuantizedSpread>&, const SizeContext&);
// Only these two sinks have instantiations to link against; a third sink type needs its own.
VIMO_ZU_SCHEMA_DECLARE_ELEMENT_SINKS(BitWriter)
VIMO_ZU_SCHEMA_DECLARE_ELEMENT_SINKS(BitCounter)
#undef VIMO_ZU_SCHEMA_DECLARE_ELEMENT_SINKS

}  // namespace vimo::zu::schema
