#pragma once
// Describers of the encodes a configuration asks for: Zu encodes with their
// groups, binaural renders, stream switch and tool tuning; VimoCodec v3 and
// headphone encodes with the codec and renderer parameters they embed; and
// the whole configuration and block that hold them.

#include "comp/naft/describe.h"
#include "comp/vpm/block.h"
#include "comp/vpm/config.h"
#include "comp/vpm/encode.h"

namespace vimo::naft {

#define VIMO_NAFT_DESCRIBER(name, type) \
  Result describe_##name(Scope& scope, const type* value, const PrintOptions& options)

// VimoCodec v3 and headphone encodes and what they embed.
VIMO_NAFT_DESCRIBER(BitLine, vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t);
VIMO_NAFT_DESCRIBER(optional_BitLine, vimo::Optional<vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t>);
VIMO_NAFT_DESCRIBER(Clustering, vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t);
VIMO_NAFT_DESCRIBER(optional_ClusterAlgo, vimo::Optional<vimo_codec_encoder_v3_unit_encoder_parameter_ClusterAlgo_t>);
VIMO_NAFT_DESCRIBER(DazaInstruction, vimo_codec_v3_metadata_DazaInstruction_t);
VIMO_NAFT_DESCRIBER(CarrierDazaInstruction, vimo_codec_v3_metadata_CarrierDazaInstruction_t);
VIMO_NAFT_DESCRIBER(vector_CarrierDazaInstruction, vimo::Vector<vimo_codec_v3_metadata_CarrierDazaInstruction_t>);
VIMO_NAFT_DESCRIBER(optional_RoomType, vimo::Optional<vimo_RoomType_t>);
VIMO_NAFT_DESCRIBER(VimoCodecV3InternalParameters, vimo_vpm_v1_VimoCodecV3InternalParameters_t);
VIMO_NAFT_DESCRIBER(optional_VimoCodecV3InternalParameters,
                    vimo::Optional<vimo_vpm_v1_VimoCodecV3InternalParameters_t>);
VIMO_NAFT_DESCRIBER(VimoCodecV3Encode, vimo_vpm_v1_VimoCodecV3Encode_t);
VIMO_NAFT_DESCRIBER(optional_UserPreset, vimo::Optional<vimo_headphones_v2_parameter_UserPreset_t>);
VIMO_NAFT_DESCRIBER(optional_HRTFPreset, vimo::Optional<vimo_headphones_v2_parameter_HRTFPreset_t>);
VIMO_NAFT_DESCRIBER(optional_PerformancePreset, vimo::Optional<vimo_headphones_v2_parameter_PerformancePreset_t>);
VIMO_NAFT_DESCRIBER(VimoHeadphonesV2Parameters, vimo_vpm_v1_VimoHeadphonesV2Parameters_t);
VIMO_NAFT_DESCRIBER(VimoHeadphonesV2Encode, vimo_vpm_v1_VimoHeadphonesV2Encode_t);
VIMO_NAFT_DESCRIBER(DownmixToInputLayout, vimo_vpm_v1_DownmixToInputLayout_t);
VIMO_NAFT_DESCRIBER(ZuV1VimoCodecV3Parameters, vimo_vpm_v1_ZuV1VimoCodecV3Parameters_t);

// The Zu encode.
VIMO_NAFT_DESCRIBER(ZuV1EncodeGroup, vimo_vpm_v1_ZuV1EncodeGroup_t);
VIMO_NAFT_DESCRIBER(vector_ZuV1EncodeGroup, vimo::Vector<vimo_vpm_v1_ZuV1EncodeGroup_t>);
VIMO_NAFT_DESCRIBER(ZuV1BinauralRenderedChannel, vimo_vpm_v1_ZuV1BinauralRenderedChannel_t);
using RenderedChannelPair = vimo_vpm_v1_ZuV1BinauralRenderedChannel_t[2];
VIMO_NAFT_DESCRIBER(array_ZuV1BinauralRenderedChannel, RenderedChannelPair);
VIMO_NAFT_DESCRIBER(ZuV1BinauralRenderedChannels, vimo_vpm_v1_ZuV1BinauralRenderedChannels_t);
VIMO_NAFT_DESCRIBER(ZuV1BinauralRenderConfig, vimo_vpm_v1_ZuV1BinauralRenderConfig_t);
VIMO_NAFT_DESCRIBER(ZuV1BinauralRender, vimo_vpm_v1_ZuV1BinauralRender_t);
VIMO_NAFT_DESCRIBER(vector_ZuV1BinauralRender, vimo::Vector<vimo_vpm_v1_ZuV1BinauralRender_t>);
VIMO_NAFT_DESCRIBER(ZuV1StreamSwitchData, vimo_vpm_v1_ZuV1StreamSwitchData_t);
VIMO_NAFT_DESCRIBER(optional_ZuV1StreamSwitchData, vimo::Optional<vimo_vpm_v1_ZuV1StreamSwitchData_t>);
VIMO_NAFT_DESCRIBER(ZuV1StreamSwitch, vimo_vpm_v1_ZuV1StreamSwitch_t);
VIMO_NAFT_DESCRIBER(ZuV1InternalPCAParameters, vimo_vpm_v1_ZuV1InternalPCAParameters_t);
VIMO_NAFT_DESCRIBER(ZuV1InternalPCCParameters, vimo_vpm_v1_ZuV1InternalPCCParameters_t);
VIMO_NAFT_DESCRIBER(ZuV1InternalPOCParameters, vimo_vpm_v1_ZuV1InternalPOCParameters_t);
VIMO_NAFT_DESCRIBER(ZuV1InternalPWCParameters, vimo_vpm_v1_ZuV1InternalPWCParameters_t);
VIMO_NAFT_DESCRIBER(ZuV1InternalBWEParameters, vimo_vpm_v1_ZuV1InternalBWEParameters_t);
VIMO_NAFT_DESCRIBER(ZuV1InternalLFEParameters, vimo_vpm_v1_ZuV1InternalLFEParameters_t);
VIMO_NAFT_DESCRIBER(ZuV1InternalSASCParameters, vimo_vpm_v1_ZuV1InternalSASCParameters_t);
VIMO_NAFT_DESCRIBER(ZuV1InternalFallbackBedParameters, vimo_vpm_v1_ZuV1InternalFallbackBedParameters_t);
VIMO_NAFT_DESCRIBER(ZuV1InternalNamesParameters, vimo_vpm_v1_ZuV1InternalNamesParameters_t);
VIMO_NAFT_DESCRIBER(optional_ZuV1InternalNamesParameters, vimo::Optional<vimo_vpm_v1_ZuV1InternalNamesParameters_t>);
VIMO_NAFT_DESCRIBER(ZuV1InternalConstantQualityParameters, vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t);
VIMO_NAFT_DESCRIBER(optional_ZuV1InternalConstantQualityParameters,
                    vimo::Optional<vimo_vpm_v1_ZuV1InternalConstantQualityParameters_t>);
VIMO_NAFT_DESCRIBER(ZuV1InternalParameters, vimo_vpm_v1_ZuV1InternalParameters_t);
VIMO_NAFT_DESCRIBER(optional_ZuV1InternalParameters, vimo::Optional<vimo_vpm_v1_ZuV1InternalParameters_t>);
VIMO_NAFT_DESCRIBER(ZuV1Encode, vimo_vpm_v1_ZuV1Encode_t);

// The encode union and the configuration's list of encodes.
VIMO_NAFT_DESCRIBER(EncodeParameters, vimo_vpm_v1_EncodeParameters_t);
VIMO_NAFT_DESCRIBER(Encode, vimo_vpm_v1_Encode_t);
VIMO_NAFT_DESCRIBER(vector_Encode, vimo::Vector<vimo_vpm_v1_Encode_t>);

// The configuration and the block.
VIMO_NAFT_DESCRIBER(Config, vimo_vpm_v1_Config_t);
VIMO_NAFT_DESCRIBER(vpm_Block, vimo_vpm_v1_Block_t);

#undef VIMO_NAFT_DESCRIBER

// A whole block into a node the caller opened: the scope is taken over and
// closed here, so closing the caller's handle afterwards writes nothing.
Result print_block(Scope& scope, const vimo_vpm_v1_Block_t* value, const PrintOptions& options);

}  // namespace vimo::naft
