#pragma once
// The waveform coders of the core encoder by kind, in the form the
// composite model takes as its factory.

#include <memory>

#include "comp/zu/encoder/model/config.h"
#include "comp/zu/encoder/model/waveform_coding.h"

namespace vimo::zu::encoder::model::waveform_coding {

// Kind 0 gives the lossless and kind 1 the transparent autoregressive coder,
// kind 2 the lossy coder of the unit's rate and band resolution; anything
// else gives none, which the composite model reports.
std::unique_ptr<Interface> make_waveform_coding(const WaveformCodingConfig& config, view::WaveformCodingFields* fields);

}  // namespace vimo::zu::encoder::model::waveform_coding
