/*
 * Holds the Zu bit rate steps and the search for the next one up.
 */
#include "service/core/session_core_constants.h"

const std::vector<float> zuBitRateSteps = {
    48,   64,    80,    96,    128,   160,   192,   256,   320,   384,   448,   512,  576,  640,  704,
    768,  832,   896,   960,   1024,  1152,  1280,  1408,  1536,  1664,  1792,  1920, 2048, 2176, 2304,
    2560, 2816,  3072,  3328,  3584,  3840,  4096,  4352,  4608,  4864,  5120,  5632, 6144, 7168, 8192,
    9216, 10240, 11264, 12288, 13312, 14336, 15360, 16384, 18432, 20480, 22528, 24576};

// The first hit is the nearest step only because the list ascends: 640 and 650 both give 704.
float zuBitRateStepAbove(float rate) {
  for (float step : zuBitRateSteps)
    if (step > rate) return step;
  return rate;
}
