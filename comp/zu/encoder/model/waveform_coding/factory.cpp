/*
 * Turns the configured kind into a newly built coder that the caller owns; kind 2 also passes the
 * configuration on, because its own factory picks a variant from it and may itself return null.
 */
#include "comp/zu/encoder/model/waveform_coding/factory.h"

#include "comp/zu/encoder/model/waveform_coding/lossless/model.h"
#include "comp/zu/encoder/model/waveform_coding/lossy/model.h"
#include "comp/zu/encoder/model/waveform_coding/transparent/model.h"

namespace vimo::zu::encoder::model::waveform_coding {

std::unique_ptr<Interface> make_waveform_coding(const WaveformCodingConfig& config,
                                                view::WaveformCodingFields* fields) {
  switch (config.kind) {
    case 0:
      return std::make_unique<lossless::Model>(fields);
    case 1:
      return std::make_unique<transparent::Model>(fields);
    case 2:
      return lossy::make_model(config, fields);
    default:
      return nullptr;
  }
}

}  // namespace vimo::zu::encoder::model::waveform_coding
