#pragma once
// The rules by which the transparent coder turns its search signal, a
// target signal-to-noise ratio in dB, into one scale-factor index per stream
// and subblock: the level a stream is coded against, the relief a poorly
// predictable stream gets, the silence test and the step search over the
// shared 257-step table (steps in 16-bit LSBs, index 256 the silence step).

#include <cstdint>

namespace vimo::zu::encoder::model::waveform_coding::transparent {

inline constexpr double kSignalMinimum = -150.0;
inline constexpr double kSignalMaximum = 150.0;
inline constexpr double kDefaultSignal = 30.0;
// The index whose step (2.0) quantises every full-scale value to 0.
inline constexpr uint32_t kSilenceIndex = 256;

// A subblock is silent when its loudest stream's RMS is below that of a sine
// of peak 3e-5. A NaN level is not silent.
bool is_silent(double max_rms);

// dB taken off the target for a stream whose prediction gain (dB) is low:
// 12.5 at 10 dB or less, falling linearly to 0 at 30 dB; none for NaN.
double relief_db(double prediction_gain_db);

// The level a stream is coded against: its own RMS, but not below a tenth
// of the subblock's loudest.
double coding_level(double rms, double max_rms);

// The step whose uniform quantiser leaves noise of RMS level / 10^((q - r) / 20):
// level x sqrt(12) / 10^((q - r) / 20).
double optimal_step(double level, double signal_db, double relief);

// The largest index whose step (as a float) is not above the step rounded
// to float: 0 below the first, 256 from 2.0 up.
uint32_t scale_factor_index(double step);

}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
