#pragma once

#include <string>
#include <vector>

// Name of the sub-folder of a session's output folder that receives the
// adaptive-bit-rate package.
inline const std::string abrFolderName = "ABR";

// Bit rates (kbit/s, ascending) a Zu encode may be given.
extern const std::vector<float> zuBitRateSteps;

// The first step strictly above `rate`; a rate at or above the last step is
// kept as it is (so a rate equal to a step moves to the next one).
float zuBitRateStepAbove(float rate);
