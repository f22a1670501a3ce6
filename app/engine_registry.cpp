// The engine tables this program links, in the registry's list order (the
// head first). The registry's library only carries an empty default; this
// definition replaces it because the executable always links this file.

#include <array>
#include <span>

#include "comp/api/registry.h"
#include "comp/audio/compressor/compressor_api.h"
#include "comp/audio/loudness/loudness_api.h"
#include "comp/codec/api/encoder_api.h"
#include "comp/codec/api/format_detector_api.h"
#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/api/unit_decoder_api.h"
#include "comp/codec/api/unit_encoder_api.h"
#include "comp/headphones/api.h"
#include "comp/headphones/v1_api.h"
#include "comp/lyrpan/node_panner.h"
#include "comp/lyrpan/position_transformation.h"
#include "comp/lyrpan/room_centric_panner.h"
#include "comp/lyrpan/speaker_layout.h"
#include "comp/vpm/blocker/blocker_api.h"
#include "comp/vpm/reader/reader_api.h"
#include "comp/zu/decoder/api/decoder_api.h"
#include "comp/zu/mp4/api.h"
#include "v3denc/encode/zu/encoder_api.h"
#include "v3denc/encoder/encoder_api.h"

namespace vimo::api {

std::span<const Getter> linked_getters() {
  static constexpr std::array<Getter, 30> kGetters{
      &header_of<&vimo_loudness_v1_api_Calculator_get>,
      &header_of<&vimo_vpm_v1_api_Blocker_get>,
      &header_of<&vimo_vpm_v1_api_Reader_get>,
      &header_of<&vimo_compressor_v1_api_Processor_get>,
      &header_of<&vimo_lyrpan_ref_v3_api_RoomCentricPanner_get>,
      &header_of<&vimo_lyrpan_v2_api_RoomCentricPanner_get>,
      &header_of<&vimo_lyrpan_v1_api_SpeakerLayout_get>,
      &header_of<&vimo_lyrpan_v1_api_RoomCentricPanner_get>,
      &header_of<&vimo_lyrpan_v1_api_PositionTransformation_get>,
      &header_of<&vimo_headphones_v1_api_SpeakerLayout_get>,
      &header_of<&vimo_headphones_v1_api_Personalization_get>,
      &header_of<&vimo_headphones_v1_api_Presets_get>,
      &header_of<&vimo_headphones_v1_api_Renderer_get>,
      &header_of<&vimo_headphones_v1_api_PCABank_get>,
      &header_of<&vimo_headphones_v2_api_Renderer_get>,
      &header_of<&vimo_headphones_v2_api_Configurator_get>,
      &header_of<&vimo_zu_mp4_v1_api_Writer_get>,
      &header_of<&vimo_zu_mp4_v1_api_Aligner_get>,
      &header_of<&vimo_zu_mp4_v1_api_Serde_get>,
      &header_of<&vimo_zu_mp4_v1_api_HDMI_get>,
      &header_of<&vimo_zu_encoder_v1_api_Encoder_get>,
      &header_of<&vimo_zu_decoder_v1_api_UserBlockParser_get>,
      &header_of<&vimo_zu_decoder_v1_api_Decoder_get>,
      &header_of<&vimo_codec_decoder_v3_api_UnitDecoder_get>,
      &header_of<&vimo_codec_decoder_v3_api_StreamDecoder_get>,
      &header_of<&vimo_codec_decoder_v3_api_FormatDetector_get>,
      &header_of<&vimo_codec_encoder_v3_api_UnitEncoder_get>,
      &header_of<&vimo_codec_encoder_v3_api_StreamEncoder_get>,
      &header_of<&vimo_codec_encoder_v3_api_StreamResampler_get>,
      &header_of<&vimo_v3denc_v1_api_Encoder_get>,
  };
  return kGetters;
}

}  // namespace vimo::api
