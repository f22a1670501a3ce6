#pragma once

#include "service/sources/engines/v3denc_wrapper.h"

#include <cstdint>
#include <span>
#include <string>

// What a run hands the finishing of its outputs when it ends: its exporters
// and engine adapters closed, what they wrote and what its frames measured.
// The finishing reads it instead of the run: the outputs never reach into
// the run's encoders.
struct run_end {
  // Whether the encode began; one that never did finished no encoder.
  bool began = false;
  // The file the main WAV exporter wrote (empty without one, or once an
  // earlier end closed it), and whether every WAV exporter completed its file.
  std::string wavFile;
  bool exportsComplete = true;
  // The 3D encoder's report once it finished; none without a 3D encoder or
  // for an encode that never began. It points into the encoder, which
  // outlives the finishing.
  const v3dencWrapper::Report* zuReport = nullptr;
  // The samples of the range the encode wrote.
  std::int64_t totalSamples = 0;
  // The peak levels (linear) of the input by channel id and of the output by
  // encoder channel, and the clips before the limiter; they point into the
  // run, which outlives the finishing.
  std::span<const float> maxInputLevels;
  std::span<const float> maxLevels;
  std::int32_t clipCount = 0;
};
