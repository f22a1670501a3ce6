/*
 * Declares functions of one shared shape: a scope to print into, a pointer to the value and the
 * print options, with a Result handed back. That shape lets one describer serve as the field or
 * element printer of another, so a dump runs from a bed through its variants to channels and
 * gains. Names with an optional, vector, static_vector or array prefix take the container; the
 * plain name, where declared, takes the record inside it.
 */
#pragma once
// Describers of the metadata's beds and channels, and of the small records
// beds share with the rest of the metadata: gains, names, ranges and gain
// interactivity.

#include "comp/naft/describe.h"
#include "comp/vpm/content.h"
#include "comp/vpm/encode.h"
#include "comp/vpm/update.h"

namespace vimo::naft {

using GainVector4 = vimo::StaticVector<vimo_Gain_t, 4>;
using GainVector2 = vimo::StaticVector<vimo_Gain_t, 2>;
using ChannelPair = vimo_vpm_v1_Channel_t[2];

// A type with a bare comma in its template list would be split into two macro arguments, so the
// StaticVector types need the aliases above. ChannelPair needs one too, since a star written after
// a raw array type does not form a pointer to the array.
#define VIMO_NAFT_DESCRIBER(name, type) \
  Result describe_##name(Scope& scope, const type* value, const PrintOptions& options)

VIMO_NAFT_DESCRIBER(Gain, vimo_Gain_t);
VIMO_NAFT_DESCRIBER(optional_Gain, vimo::Optional<vimo_Gain_t>);
// The capacity is part of the type, so the sizes 4 and 2 need a describer each.
VIMO_NAFT_DESCRIBER(static_vector_Gain_4, GainVector4);
VIMO_NAFT_DESCRIBER(static_vector_Gain_2, GainVector2);
VIMO_NAFT_DESCRIBER(vpm_Name, vimo_vpm_v1_Name_t);
VIMO_NAFT_DESCRIBER(vector_vpm_Name, vimo::Vector<vimo_vpm_v1_Name_t>);
VIMO_NAFT_DESCRIBER(vpm_Range, vimo_vpm_v1_Range_t);
VIMO_NAFT_DESCRIBER(vpm_GainInteractivity, vimo_vpm_v1_GainInteractivity_t);
VIMO_NAFT_DESCRIBER(optional_vpm_GainInteractivity, vimo::Optional<vimo_vpm_v1_GainInteractivity_t>);
VIMO_NAFT_DESCRIBER(VimoCodecInputBedConfig, vimo_vpm_v1_VimoCodecInputBedConfig_t);
VIMO_NAFT_DESCRIBER(optional_VimoCodecInputBedConfig, vimo::Optional<vimo_vpm_v1_VimoCodecInputBedConfig_t>);
VIMO_NAFT_DESCRIBER(optional_TopDownmixMovement, vimo::Optional<vimo_vpm_v1_TopDownmixMovement_t>);
VIMO_NAFT_DESCRIBER(AmbisonicsChannel, vimo_vpm_v1_AmbisonicsChannel_t);
VIMO_NAFT_DESCRIBER(vector_AmbisonicsChannel, vimo::Vector<vimo_vpm_v1_AmbisonicsChannel_t>);
VIMO_NAFT_DESCRIBER(ChannelDownmix, vimo_vpm_v1_ChannelDownmix_t);
VIMO_NAFT_DESCRIBER(Channel, vimo_vpm_v1_Channel_t);
VIMO_NAFT_DESCRIBER(vector_Channel, vimo::Vector<vimo_vpm_v1_Channel_t>);
// Takes a pointer to the whole array of two, so the length comes from the type and no count is
// passed.
VIMO_NAFT_DESCRIBER(array_Channel, ChannelPair);
VIMO_NAFT_DESCRIBER(ChannelDownmixGain, vimo_vpm_v1_ChannelDownmixGain_t);
VIMO_NAFT_DESCRIBER(optional_ChannelDownmixGain, vimo::Optional<vimo_vpm_v1_ChannelDownmixGain_t>);
VIMO_NAFT_DESCRIBER(TopDownmix, vimo_vpm_v1_TopDownmix_t);
VIMO_NAFT_DESCRIBER(optional_TopDownmix, vimo::Optional<vimo_vpm_v1_TopDownmix_t>);
VIMO_NAFT_DESCRIBER(IntraLayerGains, vimo_vpm_v1_IntraLayerGains_t);
VIMO_NAFT_DESCRIBER(optional_IntraLayerGains, vimo::Optional<vimo_vpm_v1_IntraLayerGains_t>);
VIMO_NAFT_DESCRIBER(ChannelDownmixUpdate, vimo_vpm_v1_ChannelDownmixUpdate_t);
VIMO_NAFT_DESCRIBER(optional_ChannelDownmixUpdate, vimo::Optional<vimo_vpm_v1_ChannelDownmixUpdate_t>);
VIMO_NAFT_DESCRIBER(ChannelUpdate, vimo_vpm_v1_ChannelUpdate_t);
VIMO_NAFT_DESCRIBER(vector_ChannelUpdate, vimo::Vector<vimo_vpm_v1_ChannelUpdate_t>);
VIMO_NAFT_DESCRIBER(BedConfigurationChannels, vimo_vpm_v1_BedConfigurationChannels_t);
VIMO_NAFT_DESCRIBER(BedConfigurationAmbisonicsChannels, vimo_vpm_v1_BedConfigurationAmbisonicsChannels_t);
VIMO_NAFT_DESCRIBER(BedConfigurationBinauralChannels, vimo_vpm_v1_BedConfigurationBinauralChannels_t);
// A tag without an alternative prints an empty "tag" and stops the dump.
VIMO_NAFT_DESCRIBER(BedChannels, vimo_vpm_v1_BedChannels_t);
// A stop in the channels comes back through here and ends the list of variants, so later variants
// of the bed are not printed.
VIMO_NAFT_DESCRIBER(BedVariant, vimo_vpm_v1_BedVariant_t);
VIMO_NAFT_DESCRIBER(vector_BedVariant, vimo::Vector<vimo_vpm_v1_BedVariant_t>);
VIMO_NAFT_DESCRIBER(Bed, vimo_vpm_v1_Bed_t);
VIMO_NAFT_DESCRIBER(vector_Bed, vimo::Vector<vimo_vpm_v1_Bed_t>);
// A different type from BedVariant above; only the underscore tells the two names apart.
VIMO_NAFT_DESCRIBER(Bed_Variant, vimo_vpm_v1_Bed_Variant_t);
VIMO_NAFT_DESCRIBER(vector_Bed_Variant, vimo::Vector<vimo_vpm_v1_Bed_Variant_t>);
VIMO_NAFT_DESCRIBER(BedUpdate, vimo_vpm_v1_BedUpdate_t);
VIMO_NAFT_DESCRIBER(vector_BedUpdate, vimo::Vector<vimo_vpm_v1_BedUpdate_t>);

#undef VIMO_NAFT_DESCRIBER

}  // namespace vimo::naft
