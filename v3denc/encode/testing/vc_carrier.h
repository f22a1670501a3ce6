#pragma once
// Test support: material that arrives already VimoCodec-coded. The codec's
// unit encoder folds an original layout into its carrier, unit by unit, and
// embeds each unit's data in the carrier's low bits.

#include <cstdint>
#include <vector>

#include "comp/api/instance.h"
#include "comp/codec/api/unit_encoder_api.h"

namespace vimo::v3denc::v1::encode::testing {

// The carrier channels (ascending channel id of the carrier layout) of
// `original` (24-bit samples, one vector per channel of `original_layout`
// in ascending channel id), in units of `unit` samples; the tail that fills
// no whole unit is dropped; every unit carries `metadata` when given. False
// when the codec refuses.
inline bool vc_carrier_of(const std::vector<std::vector<int32_t>>& original, uint32_t original_layout, uint32_t unit,
                          uint32_t rate, std::vector<std::vector<int32_t>>& carrier,
                          const vimo_codec_v3_Metadata_t* metadata = nullptr) {
  using Table = vimo_codec_encoder_v3_api_UnitEncoder_t;
  const Table* table = vimo_codec_encoder_v3_api_UnitEncoder_get();
  uint32_t carrier_layout = 0;
  if (table == nullptr || table->carrier_layout(&carrier_layout, original_layout) != VIMO_RC_OK) return false;
  vimo_codec_encoder_v3_unit_encoder_Parameters_t parameters{};
  parameters.sample_rate = rate;
  parameters.original_layout = original_layout;
  parameters.block_size = unit;
  parameters.quality = VIMO_CODEC_ENCODER_V3_QUALITY_DEFAULT;
  vimo::api::Instance<Table> encoder;
  if (encoder.create(table, &parameters) != VIMO_RC_OK) return false;
  if (metadata != nullptr && table->set_metadata(encoder.instance(), metadata) != VIMO_RC_OK) return false;

  std::vector<uint32_t> original_ids, carrier_ids;
  for (uint32_t id = 0; id < 32; ++id) {
    if ((original_layout >> id & 1U) != 0) original_ids.push_back(id);
    if ((carrier_layout >> id & 1U) != 0) carrier_ids.push_back(id);
  }
  if (original.size() != original_ids.size() || original.empty()) return false;
  const size_t units = original[0].size() / unit;
  carrier.assign(carrier_ids.size(), std::vector<int32_t>(units * unit));
  for (size_t u = 0; u < units; ++u) {
    vimo_Frames_const_int32_t mix{unit, rate, 24, static_cast<uint32_t>(original_ids.size()), {}};
    for (size_t c = 0; c < original_ids.size(); ++c) mix.channels[original_ids[c]] = original[c].data() + u * unit;
    vimo_Frames_void_t out{unit, rate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (size_t c = 0; c < carrier_ids.size(); ++c) out.channels[carrier_ids[c]] = carrier[c].data() + u * unit;
    if (table->encode(encoder.instance(), &out, &mix) != VIMO_RC_OK) return false;
  }
  return true;
}

}  // namespace vimo::v3denc::v1::encode::testing
